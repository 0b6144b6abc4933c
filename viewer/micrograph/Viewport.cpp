#include "viewer/micrograph/Viewport.h"

#include <algorithm>

namespace tevrolan {

void Viewport::setPictureSize(QSize size)
{
    m_picture = size.expandedTo(QSize(1, 1));
    fitToView();
}

void Viewport::setViewSize(QSize size)
{
    const QPointF centre = toPicture(QPointF(m_view.width(), m_view.height()) / 2.0);
    const bool fitted = m_scale <= fitScale() + 1e-12;
    m_view = size.expandedTo(QSize(1, 1));
    if (fitted) {
        fitToView();
        return;
    }
    m_scale = std::clamp(m_scale, smallestScale(), kLargestScale);
    m_origin = QPointF(m_view.width(), m_view.height()) / 2.0 - centre * m_scale;
    bound();
}

double Viewport::fitScale() const
{
    return std::min(double(m_view.width()) / m_picture.width(), double(m_view.height()) / m_picture.height());
}

double Viewport::smallestScale() const
{
    const double whole = std::min(fitScale(), 1.0);
    return m_lowest > 0.0 ? std::min(whole, m_lowest) : whole;
}

QRectF Viewport::visiblePicture() const
{
    const QRectF view(toPicture(QPointF(0, 0)), toPicture(QPointF(m_view.width(), m_view.height())));
    return view.intersected(QRectF(QPointF(0, 0), QSizeF(m_picture)));
}

void Viewport::zoomAbout(QPointF viewPoint, double factor)
{
    setScaleAbout(viewPoint, m_scale * factor);
}

void Viewport::setScaleAbout(QPointF viewPoint, double scale)
{
    const QPointF anchor = toPicture(viewPoint);
    m_scale = std::clamp(scale, smallestScale(), kLargestScale);
    m_origin = viewPoint - anchor * m_scale;
    bound();
}

void Viewport::fitToView()
{
    m_scale = std::min(fitScale(), 1.0);
    m_origin = QPointF();
    bound();
}

void Viewport::panBy(QPointF viewDelta)
{
    m_origin += viewDelta;
    bound();
}

void Viewport::follow(const Viewport &other, double pixelRatio)
{
    m_scale = std::clamp(other.m_scale * pixelRatio, smallestScale(), kLargestScale);
    // The other view's corner in this picture's pixels; unclamped, the origin comes out the other's.
    const QPointF corner = other.toPicture(QPointF(0, 0)) / pixelRatio;
    m_origin = -corner * m_scale;
    bound();
}

void Viewport::bound()
{
    const auto axis = [](double origin, double scaled, double view) {
        if (scaled <= view) {
            return (view - scaled) / 2.0;
        }
        return std::clamp(origin, view - scaled, 0.0);
    };
    m_origin.setX(axis(m_origin.x(), m_picture.width() * m_scale, m_view.width()));
    m_origin.setY(axis(m_origin.y(), m_picture.height() * m_scale, m_view.height()));
}

} // namespace tevrolan
