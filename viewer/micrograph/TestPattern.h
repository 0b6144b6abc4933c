#pragma once

#include <QLineF>
#include <QList>
#include <QSizeF>

namespace tevrolan {

// The standard pattern of test lines for the intercept method over a picture of `size` pixels: four horizontal
// and three vertical lines, clear of a 5 % margin where a printed scale bar and labels usually sit.
QList<QLineF> testPatternLines(QSizeF size);

// Summed length of the lines, in the lines' own unit.
double totalLineLength(const QList<QLineF> &lines);

} // namespace tevrolan
