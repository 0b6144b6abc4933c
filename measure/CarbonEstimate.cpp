/*
 * Turns a pearlite fraction into a carbon percentage and supplies the Russian wording that limits
 * its use.
 */
#include "measure/CarbonEstimate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

double carbonFromPearlite(double pearliteFraction)
{
    // Half pearlite gives 0.02 + 0.39 = 0.41 %.
    return 0.02 + 0.78 * std::clamp(pearliteFraction, 0.0, 1.0);
}

QString carbonEstimateScope()
{
    return u"Оценка по правилу рычага верна для отожжённой или нормализованной доэвтектоидной стали (до 0,8 % C), "
           "где перлит после травления ниталем тёмный, а феррит светлый; для закалённой стали и для заэвтектоидной "
           "стали с сеткой цементита она неприменима."_s;
}

} // namespace tevrolan
