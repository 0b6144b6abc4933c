#include "viewer/micrograph/GraphiteCommand.h"

#include "measure/GraphiteRating.h"
#include "measure/ParticleAnalysis.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

const QList<MeasureColumn> &graphiteColumns()
{
    // A size class is a rank, not a quantity: its mean over fields would be no class at all.
    static const QList<MeasureColumn> columns{
        {u"Степень сфероидизации по числу, %"_s, 1, true}, {u"Степень сфероидизации по площади, %"_s, 1, true},
        {u"Шаровидных включений на мм²"_s, 1, true},       {u"Включений графита на мм²"_s, 1, true},
        {u"Площадная доля графита, %"_s, 2, true},         {u"Класс размера (ISO 945-1)"_s, 0, false},
    };
    return columns;
}

MeasuredRow graphiteRow(const SpecimenFile &specimen, std::optional<double> micrometresPerPixel)
{
    Q_ASSERT(micrometresPerPixel);
    const GraphiteRating rating = rateGraphite(analyseParticles(specimen.image), micrometresPerPixel.value_or(1.0));
    const double nan = std::nan("");
    if (rating.darkGround) {
        return {{nan, nan, nan, nan, nan, nan},
                {u"тёмное занимает больше половины снимка: это не графит на светлом поле нетравленого шлифа"_s}};
    }
    if (!rating.valid) {
        return {{nan, nan, nan, nan, rating.graphiteSharePercent, nan},
                {u"нет ни одного включения графита не меньше 10 мкм целиком в поле: форма и размер не оценены"_s}};
    }
    return {{rating.nodularityByNumber, rating.nodularityByArea, rating.nodulesPerSquareMillimetre,
             rating.particlesPerSquareMillimetre, rating.graphiteSharePercent, double(rating.sizeClass)},
            {}};
}

} // namespace tevrolan
