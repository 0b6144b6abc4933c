#include "viewer/micrograph/GraphiteCommand.h"

#include "measure/GraphiteRating.h"
#include "measure/ParticleAnalysis.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

const QList<GraphiteColumn> &graphiteColumns()
{
    static const QList<GraphiteColumn> columns{
        {u"мкм/пиксель"_s, 6},
        {u"Степень сфероидизации по числу, %"_s, 1},
        {u"Степень сфероидизации по площади, %"_s, 1},
        {u"Шаровидных включений на мм²"_s, 1},
        {u"Включений графита на мм²"_s, 1},
        {u"Площадная доля графита, %"_s, 2},
        {u"Класс размера (ISO 945-1)"_s, 0},
    };
    return columns;
}

QList<double> graphiteRow(const QImage &image, double micrometresPerPixel, QString *note)
{
    const GraphiteRating rating = rateGraphite(analyseParticles(image), micrometresPerPixel);
    const double nan = std::nan("");
    if (rating.darkGround) {
        *note = u"тёмное занимает больше половины снимка: это не графит на светлом поле нетравленого шлифа, "
                "снимок не оценён."_s;
        return {micrometresPerPixel, nan, nan, nan, nan, nan, nan};
    }
    if (!rating.valid) {
        *note = u"нет ни одного включения графита не меньше 10 мкм целиком в поле: форма и размер не оценены."_s;
        return {micrometresPerPixel, nan, nan, nan, nan, rating.graphiteSharePercent, nan};
    }
    return {micrometresPerPixel,
            rating.nodularityByNumber,
            rating.nodularityByArea,
            rating.nodulesPerSquareMillimetre,
            rating.particlesPerSquareMillimetre,
            rating.graphiteSharePercent,
            double(rating.sizeClass)};
}

} // namespace tevrolan
