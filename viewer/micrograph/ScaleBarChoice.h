#pragma once

#include "viewer/micrograph/MeasureFormat.h"

namespace tevrolan {

// The scale bar drawn over the picture: a round length (1, 2 or 5 × 10ⁿ µm)
// whose bar on screen is as long as it may be without passing `longest`
// pixels. The steps of 1, 2, 5 are at most 2.5 apart, so the bar is never
// shorter than longest / 2.5.
struct ScaleBarChoice
{
    double micrometres = 0.0;
    double screenPixels = 0.0;
};

inline constexpr double kScaleBarLongest = 150.0;

// `micrometresPerScreenPixel` must be positive and finite.
ScaleBarChoice chooseScaleBar(double micrometresPerScreenPixel, double longest = kScaleBarLongest);

} // namespace tevrolan
