#pragma once

#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/Viewport.h"

#include <QLineF>
#include <QList>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tevrolan {

// Shows a micrograph: zoom about the pointer with the wheel, pan by dragging
// (the right button always, the left one with the pan tool) and with the arrow
// keys, lines and marks drawn with the other tools. Each step draws only the
// part of the picture in view, from the copy nearest the scale, and smooths
// it only once the view has been still for a moment.
class MicrographView final : public QWidget
{
    Q_OBJECT

public:
    enum class Tool
    {
        Pan,
        Measure,
        TestLine,
        Intercept,
        Calibrate,
        Region,        // the Jeffries region, dragged corner to corner
        Grains,        // a click corrects the grains counted in it
        Points,        // a click flips a point of the grid
        Particles,     // a click leaves a graphite particle out of the cast-iron rating or puts it back
        PartParticles, // a line parts touching particles
        // Corrections of the grain map, each a stroke (a click is a stroke of no length):
        MapBoundary, // a boundary drawn, freehand (straight with Shift held)
        MapErase,    // a false boundary erased, clicked or stroked over freehand (straight with Shift held)
        MapLeaveOut, // a rectangle left out, dragged corner to corner
        MapPutBack   // a left-out thing clicked is put back
    };

    explicit MicrographView(QWidget *parent = nullptr);

    void setPicture(const MicrographPicture &picture);
    // The same picture drawn from a better copy (the whole one in place of a reduced one): zoom and pan stay.
    void fillInPicture(const MicrographPicture &picture);
    const MicrographPicture &picture() const { return m_picture; }
    // What is measured on the picture: drawn over it, and the view repaints whenever it changes.
    // The view starts with a model of its own; one set here is not owned.
    void setMeasurements(Measurements *measurements);
    Measurements *measurements() const { return m_measurements; }
    // Micrometres per picture pixel; none until calibrated.
    std::optional<double> calibration() const { return m_measurements->calibration(); }

    void setTool(Tool tool);
    // The shape the region tool drags.
    void setRegionShape(CountingRegion::Shape shape) { m_regionShape = shape; }
    Tool tool() const { return m_tool; }

    const MicrographOverlay &overlay() const { return m_measurements->overlay(); }

    const Viewport &viewport() const { return m_viewport; }
    void zoomAbout(QPointF viewPoint, double factor);
    void zoomStep(int steps); // about the view's centre
    void fitToView();
    void actualSize();
    void panBy(QPointF viewDelta);
    void follow(const Viewport &other, double pixelRatio = 1.0);
    // See Viewport::setLowestScale().
    void setLowestScale(double scale);

    // Draws the picture part in view, the overlay and the scale bar as this view shows them.
    static void drawScene(QPainter &painter, const MicrographPicture &picture, const Viewport &viewport,
                          const MicrographOverlay &overlay, std::optional<double> calibration, bool smooth,
                          bool scaleBar = true);
    static void drawScaleBar(QPainter &painter, const QRectF &area, double micrometresPerScreenPixel);

Q_SIGNALS:
    void viewportChanged();
    void lineDrawn(tevrolan::MicrographView::Tool tool, const QLineF &pictureLine);
    // A freehand stroke of the boundary tools, simplified to a polyline (picture pixels); a click is its point twice.
    void strokeDrawn(tevrolan::MicrographView::Tool tool, const QPolygonF &pictureStroke);
    // A click with the intercept, grains or points tool.
    void pointClicked(tevrolan::MicrographView::Tool tool, const QPointF &picturePoint);
    // The pointer moved over the picture (picture pixels), or left it (none).
    void cursorMoved(std::optional<QPointF> picturePoint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void viewMoved();
    bool isFreehand() const { return m_tool == Tool::MapBoundary || m_tool == Tool::MapErase; }

    MicrographPicture m_picture;
    Viewport m_viewport;
    Measurements *m_measurements = nullptr;
    Tool m_tool = Tool::Pan;
    CountingRegion::Shape m_regionShape = CountingRegion::Shape::Circle;
    // A drag in progress: panning, or a line from m_dragStart (picture pixels).
    bool m_panning = false;
    bool m_drawing = false;
    QPointF m_lastMouse;
    QPointF m_dragStart;
    QPointF m_dragEnd;
    // The freehand tools' path so far, picture pixels; drawn straight from m_dragStart while Shift is held.
    QPolygonF m_stroke;
    bool m_straight = false;
    QTimer m_settle; // smooth drawing once the view is still
    bool m_smooth = true;
};

} // namespace tevrolan
