#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace tevrolan {

// The picture file a drag brings, if it brings one: the first local file
// whose suffix names a picture kind Qt reads (JPEG, PNG, BMP, TIFF, …).
// Whether it really is one is found out when it is opened.
std::optional<QString> droppedPictureFile(const QMimeData *mime);

// Catches a drag that brings a picture file before it reaches a widget that takes every drop itself: the browser
// engine's view would show the picture in place of the page. The picture goes to `dropped` instead, to be opened for
// measuring as a drop anywhere else in the window is. Watches the widget and each widget later put inside it.
class PictureDropCatcher final : public QObject
{
public:
    // The catcher lives as long as `widget`.
    static void install(QWidget *widget, std::function<void(const QString &file)> dropped);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PictureDropCatcher(QWidget *widget, std::function<void(const QString &file)> dropped);
    void watch(QWidget *widget);

    std::function<void(const QString &file)> m_dropped;
};

} // namespace tevrolan
