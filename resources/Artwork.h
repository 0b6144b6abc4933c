#pragma once

#include <QIcon>
#include <QString>

namespace tevrolan {

// The program's own pictures, compiled into the program as Qt resources.
class Artwork final
{
public:
    Artwork() = delete;

    static QString bannerPath() { return QStringLiteral(":/tevrolan/banner.jpg"); } // 1000 x 80
    static QString fillerPath() { return QStringLiteral(":/tevrolan/filler.jpg"); } // 45 x 80
    static QString iconPath() { return QStringLiteral(":/tevrolan/icon.png"); }     // 64 x 64
    static QString iconSvgPath() { return QStringLiteral(":/tevrolan/icon.svg"); }

    // The clipboard icon in every size drawn, for the window and the desktop.
    static QIcon windowIcon();
};

} // namespace tevrolan
