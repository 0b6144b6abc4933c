/*
 * Turns a magnification into a labelled scale bar of a round length. The search measures candidate
 * lengths in pixels, keeps the best fit and throws when none fits; the label is then made from the
 * stored micrometres.
 */
#include "tools/micrograph/ScaleBar.h"

#include "content/AtlasError.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

double ScaleBar::micrometresPerPixel(double magnification)
{
    return 1000.0 / (magnification * pixelsPerPrintMillimetre);
}

ScaleBar ScaleBar::forMagnification(double magnification)
{
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(magnification > 0.0)) {
        throw AtlasError(u"Увеличение должно быть положительным"_s);
    }
    ScaleBar best;
    double bestScore = 0.0;
    for (int exponent = -3; exponent <= 6; ++exponent) {
        for (const int step : {1, 2, 5}) {
            const double length = step * std::pow(10.0, exponent);
            const int pixels = int(std::lround(length / micrometresPerPixel(magnification)));
            if (pixels < shortest || pixels > longest) {
                continue;
            }
            // The logarithm compares ratios: at magnification 1750, 10 µm gives 70 pixels and 20
            // µm gives 140, and 140 wins with 0.34 against 0.36.
            const double score = std::abs(std::log(pixels / 100.0));
            if (best.m_pixels == 0 || score < bestScore) {
                best.m_micrometres = length;
                best.m_pixels = pixels;
                bestScore = score;
            }
        }
    }
    if (best.m_pixels == 0) {
        throw AtlasError(u"Для увеличения %1 не подобрать линейку"_s.arg(magnification));
    }
    return best;
}

QString ScaleBar::label() const
{
    const bool millimetres = m_micrometres >= 1000.0;
    const double value = millimetres ? m_micrometres / 1000.0 : m_micrometres;
    QString number = QString::number(value, 'g', 6);
    number.replace(u'.', u',');
    return number + (millimetres ? u" мм"_s : u" мкм"_s);
}

} // namespace tevrolan
