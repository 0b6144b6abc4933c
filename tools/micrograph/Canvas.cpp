#include "tools/micrograph/Canvas.h"

#include "tools/micrograph/ScaleBar.h"

#include <cmath>

namespace tevrolan {

Canvas::Canvas(int width, int height, double magnification, quint32 seed, double scale)
    : m_field(width, height, 0.5f), m_magnification(magnification),
      m_micrometresPerPixel(ScaleBar::micrometresPerPixel(magnification) / scale), m_scale(scale),
      m_lineScale(std::sqrt(scale)), m_random(seed)
{}

QImage Canvas::layer() const
{
    QImage image(width(), height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Canvas::composite(const QImage &layer)
{
    for (int y = 0; y < height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (alpha == 0) {
                continue;
            }
            float &v = m_field.at(x, y);
            // Premultiplied "over": the colour already carries its coverage.
            v = float(qRed(p)) / 255.0f + v * (1.0f - float(alpha) / 255.0f);
        }
    }
}

} // namespace tevrolan
