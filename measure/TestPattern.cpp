/*
 * Lays out the straight and the circular test patterns in picture pixels and measures their
 * length. The pattern functions depend on the picture's size alone. Straight lines are summed by
 * totalLineLength, while pathLength takes one circle's polygon at a time.
 */
#include "measure/TestPattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tevrolan {

QList<QLineF> testPatternLines(QSizeF size)
{
    QList<QLineF> lines;
    for (int i = 1; i <= 4; ++i) {
        const double y = size.height() * i / 5.0;
        lines.append(QLineF(size.width() * 0.05, y, size.width() * 0.95, y));
    }
    for (int i = 1; i <= 3; ++i) {
        const double x = size.width() * i / 4.0;
        lines.append(QLineF(x, size.height() * 0.05, x, size.height() * 0.95));
    }
    return lines;
}

double totalLineLength(const QList<QLineF> &lines)
{
    double length = 0.0;
    for (const QLineF &line : lines) {
        length += line.length();
    }
    return length;
}

QList<QPolygonF> testPatternCircles(QSizeF size)
{
    QList<QPolygonF> circles;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double largest = 0.9 * std::min(size.width(), size.height());
    for (const double diameter : {79.58, 53.05, 26.53}) {
        // With a shorter side of 1000 pixels the radii come to 450, 299.98 and 150.02.
        const double radius = largest * diameter / 79.58 / 2.0;
        // A circumference of 2πr cut into πr pieces gives two pixels a piece: radius 450 takes
        // 1414. The floor of 64 keeps small circles round.
        const int pieces = std::max(64, int(std::ceil(std::numbers::pi * radius)));
        QPolygonF circle;
        for (int i = 0; i <= pieces; ++i) {
            // The remainder brings the last angle back to exactly 0, so the polygon closes without
            // a rounding gap.
            const double angle = 2.0 * std::numbers::pi * (i % pieces) / pieces;
            circle.append(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
        }
        circles.append(circle);
    }
    return circles;
}

double pathLength(const QPolygonF &path)
{
    double length = 0.0;
    // An empty path or a single point has no piece and gives 0.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        length += QLineF(path[i], path[i + 1]).length();
    }
    return length;
}

} // namespace tevrolan
