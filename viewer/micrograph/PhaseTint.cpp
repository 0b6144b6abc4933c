#include "viewer/micrograph/PhaseTint.h"

#include "measure/GreyImage.h"

#include <array>

namespace tevrolan {

void paintPhaseTint(const QImage &grey, int threshold, Phase phase, QColor colour, QImage *into)
{
    const QImage source = greyForAnalysis(grey);
    if (into->size() != source.size() || into->format() != QImage::Format_ARGB32_Premultiplied) {
        *into = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One look-up per pixel: 256 entries decide the whole picture.
    const QRgb tint = qPremultiply(colour.rgba());
    std::array<QRgb, 256> table{};
    for (int level = 0; level < 256; ++level) {
        const bool dark = level <= threshold;
        table[std::size_t(level)] = dark == (phase == Phase::Dark) ? tint : 0u;
    }
    for (int y = 0; y < source.height(); ++y) {
        const uchar *in = source.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(into->scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            out[x] = table[in[x]];
        }
    }
}

QImage phaseTint(const QImage &grey, int threshold, Phase phase, QColor colour)
{
    QImage tint;
    paintPhaseTint(grey, threshold, phase, colour, &tint);
    return tint;
}

} // namespace tevrolan
