#pragma once

#include <QString>

namespace tevrolan {

// When a number the bench gives means little, in the words the window, the report and the command line all print
// beside it. Each is empty when the number stands.

// ASTM E112 asks of a field at least 50 intercepts (or 50 grains in a Jeffries region).
constexpr int kFewestIntercepts = 50;
constexpr int kFewestGrains = 50;
// Grains whose mean intercept is this few pixels: their boundaries, a few pixels wide, merge on the picture.
constexpr double kSmallestInterceptPixels = 8.0;
// Fewer fields than this leave a 95 % interval resting on a poor guess of the spread.
constexpr int kFewestFields = 5;

QString fewInterceptsWarning(double intercepts);
QString fewGrainsWarning(double grains);
QString smallGrainsWarning(double interceptPixels);
QString fewFieldsWarning(int fields);

// Where the carbon estimate would stand when the user has not said the picture is of a steel it holds for.
QString carbonNotGiven();

} // namespace tevrolan
