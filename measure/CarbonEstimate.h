#pragma once

#include <QString>

namespace tevrolan {

// Carbon of an annealed hypoeutectoid steel by the lever rule: ferrite holds 0.02 %, pearlite 0.8 %, so
// C ≈ 0.02 + 0.78·P % for the pearlite fraction P (0..1, clamped).
double carbonFromPearlite(double pearliteFraction);

// When the estimate holds, in the words the window and the report show beside it.
QString carbonEstimateScope();

} // namespace tevrolan
