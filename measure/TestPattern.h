#pragma once

#include <QLineF>
#include <QList>
#include <QPolygonF>
#include <QSizeF>

namespace tevrolan {

// The standard pattern of test lines for the intercept method over a picture of `size` pixels: four horizontal
// and three vertical lines, clear of a 5 % margin where a printed scale bar and labels usually sit.
QList<QLineF> testPatternLines(QSizeF size);

// Summed length of the lines, in the lines' own unit.
double totalLineLength(const QList<QLineF> &lines);

// The circular pattern of ASTM E112: three concentric circles whose diameters stand as 79.58 : 53.05 : 26.53 (the
// standard's 500 mm of line at ×100), the largest filling 90 % of the picture's shorter side. Each circle is a closed
// polygon of pieces about two pixels long (its last point is its first), so that its length is its circumference
// within 0.01 %.
QList<QPolygonF> testPatternCircles(QSizeF size);

// Length of a path of straight pieces.
double pathLength(const QPolygonF &path);

} // namespace tevrolan
