/*
 * Reduces a picture to one grey byte per pixel by its format: null and 8-bit grey pass through,
 * 16-bit grey takes a two-pass stretch, the rest goes to Qt.
 */
#include "measure/GreyImage.h"

#include <algorithm>

namespace tevrolan {

namespace {

QImage stretchedGrey16(const QImage &image)
{
    quint16 darkest = 0xffff;
    quint16 lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint16 *>(image.constScanLine(y));
        // Dereferencing needs a row of at least one pixel; the caller has already returned null
        // images.
        const auto [low, high] = std::minmax_element(line, line + image.width());
        darkest = std::min(darkest, *low);
        lightest = std::max(lightest, *high);
    }
    QImage grey(image.size(), QImage::Format_Grayscale8);
    const int range = int(lightest) - int(darkest);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint16 *>(image.constScanLine(y));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Adding half the range rounds to nearest: for greys 1000 to 1510, 1101 gives (101 *
            // 255 + 255) / 510 = 51, not 50.
            out[x] = range == 0 ? uchar(128) : uchar((int(line[x] - darkest) * 255 + range / 2) / range);
        }
    }
    // A newly built QImage does not take over the source's resolution.
    grey.setDotsPerMeterX(image.dotsPerMeterX());
    grey.setDotsPerMeterY(image.dotsPerMeterY());
    return grey;
}

} // namespace

QImage greyForAnalysis(const QImage &image)
{
    if (image.isNull() || image.format() == QImage::Format_Grayscale8) {
        return image;
    }
    if (image.format() == QImage::Format_Grayscale16) {
        return stretchedGrey16(image);
    }
    // Qt's own conversion weighs the channels as qGray does, and is vectorised.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace tevrolan
