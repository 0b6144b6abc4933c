#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>

namespace tevrolan {

// Where the picture lies in the view: view point = picture point · scale + origin.
// A picture smaller than the view on an axis is centred on it; a larger one
// always covers the view on that axis, so panning stops at its edges.
class Viewport final
{
public:
    static constexpr double kLargestScale = 32.0;

    void setPictureSize(QSize size);
    void setViewSize(QSize size);
    QSize viewSize() const { return m_view; }

    double scale() const { return m_scale; }
    QPointF origin() const { return m_origin; }
    // The smallest scale: the whole picture in view, but never below 1:1 for a picture smaller than the view; lower
    // when a lowest scale is set.
    double smallestScale() const;
    // Lets the view zoom out to `scale` (0 for no more than the whole picture): a view linked to a picture of
    // another magnification goes as far as the other needs to show whole.
    void setLowestScale(double scale) { m_lowest = scale; }
    double fitScale() const;

    QPointF toView(QPointF picturePoint) const { return picturePoint * m_scale + m_origin; }
    QPointF toPicture(QPointF viewPoint) const { return (viewPoint - m_origin) / m_scale; }
    // The part of the picture in view, in picture pixels, clipped to the picture.
    QRectF visiblePicture() const;

    // Keeps the picture point under `viewPoint` there, as far as the bounds allow.
    void zoomAbout(QPointF viewPoint, double factor);
    void setScaleAbout(QPointF viewPoint, double scale);
    void fitToView();
    void panBy(QPointF viewDelta);
    // For a linked second view, at the same micrometres per screen pixel: `pixelRatio` is this
    // picture's micrometres per pixel over the other's (1 for the same scale), so this scale is the
    // other's times it, and the specimen point at the view's corner is the same; bounded for its own picture.
    void follow(const Viewport &other, double pixelRatio = 1.0);

private:
    void bound();

    QSize m_picture{1, 1};
    QSize m_view{1, 1};
    double m_scale = 1.0;
    double m_lowest = 0.0;
    QPointF m_origin;
};

} // namespace tevrolan
