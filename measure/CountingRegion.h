#pragma once

#include <QPointF>
#include <QRectF>

#include <utility>

namespace tevrolan {

// The region grains are counted in by the planimetric method: a circle inscribed in `bounds`, or the rectangle
// itself. Picture pixels.
struct CountingRegion
{
    enum class Shape
    {
        Circle,
        Rectangle
    };

    Shape shape = Shape::Circle;
    QRectF bounds;

    bool contains(QPointF point) const;
    double areaPixels() const;
    // The pixels of row y (of a picture `width` wide) whose middles the region holds, [first, last); {0, 0} when
    // none.
    std::pair<int, int> rowSpan(int y, int width) const;
};

} // namespace tevrolan
