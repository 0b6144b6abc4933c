// Draws the program's artwork into a folder of the build tree: the header
// banner and filler (progressive JPEG), the window icon rendered from its SVG
// source, and the pictures of the skin. Deterministic, so builds agree.
//
//   tevrolan_artgen <output folder> <icon.svg>

#include "HeaderArt.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool save(const QImage &image, const QString &fileName, const QByteArray &format)
{
    QImageWriter writer(fileName, format);
    if (format == "jpeg") {
        writer.setQuality(92);
        writer.setOptimizedWrite(true);
        writer.setProgressiveScanWrite(true);
    }
    if (!writer.write(image)) {
        std::fprintf(stderr, "artgen: %s: %s\n", qPrintable(fileName), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

QImage renderIcon(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: tevrolan_artgen <output folder> <icon.svg>\n");
        return 2;
    }
    const QDir out(arguments.at(1));
    if (!out.mkpath(u"skin"_s)) {
        std::fprintf(stderr, "artgen: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    QSvgRenderer icon(arguments.at(2));
    if (!icon.isValid()) {
        std::fprintf(stderr, "artgen: %s is not a usable SVG picture\n", qPrintable(arguments.at(2)));
        return 1;
    }

    using namespace tevrolan::artgen;
    bool ok = save(paintBanner(), out.filePath(u"banner.jpg"_s), "jpeg");
    ok = save(paintFiller(), out.filePath(u"filler.jpg"_s), "jpeg") && ok;
    ok = save(paintPanelTexture(), out.filePath(u"skin/panel.png"_s), "png") && ok;
    ok = save(paintStatusBarTexture(), out.filePath(u"skin/statusbar.png"_s), "png") && ok;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        ok = save(renderIcon(icon, size), out.filePath(u"icon-%1.png"_s.arg(size)), "png") && ok;
    }
    // The window's own icon is the 64 x 64 one.
    ok = save(renderIcon(icon, 64), out.filePath(u"icon.png"_s), "png") && ok;
    return ok ? 0 : 1;
}
