#include "viewer/micrograph/ScaleBarChoice.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

ScaleBarChoice chooseScaleBar(double micrometresPerScreenPixel, double longest)
{
    const double fits = longest * micrometresPerScreenPixel;
    // Start one decade above what fits, so rounding in log10 cannot skip the best step.
    const int decade = int(std::floor(std::log10(fits))) + 1;
    ScaleBarChoice choice;
    for (int exponent = decade; exponent >= decade - 2 && choice.micrometres == 0.0; --exponent) {
        for (const int step : {5, 2, 1}) {
            const double length = step * std::pow(10.0, exponent);
            if (length <= fits * (1.0 + 1e-9)) {
                choice.micrometres = length;
                break;
            }
        }
    }
    choice.screenPixels = choice.micrometres / micrometresPerScreenPixel;
    return choice;
}

} // namespace tevrolan
