#include "measure/CountingRegion.h"

#include <numbers>

namespace tevrolan {

bool CountingRegion::contains(QPointF point) const
{
    if (shape == Shape::Rectangle) {
        return point.x() >= bounds.left() && point.x() <= bounds.right() && point.y() >= bounds.top() &&
               point.y() <= bounds.bottom();
    }
    const double rx = bounds.width() / 2.0;
    const double ry = bounds.height() / 2.0;
    if (rx <= 0.0 || ry <= 0.0) {
        return false;
    }
    const double dx = (point.x() - bounds.center().x()) / rx;
    const double dy = (point.y() - bounds.center().y()) / ry;
    return dx * dx + dy * dy <= 1.0;
}

double CountingRegion::areaPixels() const
{
    const double area = bounds.width() * bounds.height();
    return shape == Shape::Rectangle ? area : area * std::numbers::pi / 4.0;
}

} // namespace tevrolan
