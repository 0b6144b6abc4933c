#pragma once

#include <QLineF>
#include <QList>

#include <cmath>

namespace tevrolan::test {

// The true count of intercepts: how often `lines` pass from one cell of a
// known label map to another, read every twentieth of a pixel so that no
// cell a line cuts is stepped over.
template <typename CellAt> int cellCrossings(const QList<QLineF> &lines, CellAt cellAt)
{
    int crossings = 0;
    for (const QLineF &line : lines) {
        const int steps = int(std::ceil(line.length() * 20.0));
        int previous = cellAt(line.p1());
        for (int i = 1; i <= steps; ++i) {
            const int cell = cellAt(line.pointAt(double(i) / steps));
            if (cell != previous) {
                ++crossings;
                previous = cell;
            }
        }
    }
    return crossings;
}

} // namespace tevrolan::test
