#pragma once

#include <QPointF>
#include <QRectF>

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
};

} // namespace tevrolan
