#include "viewer/micrograph/MicrographView.h"

#include "measure/GrainMapEdit.h"
#include "viewer/micrograph/ScaleBarChoice.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// One wheel notch or Ctrl+plus multiplies the scale by this.
constexpr double kZoomStep = 1.25;
// The view turns smooth this long after its last move.
constexpr int kSettleMs = 150;

const QColor kLengthColour(255, 210, 0);
const QColor kTestLineColour(0, 200, 255);
const QColor kInterceptColour(255, 60, 60);
const QColor kCalibrationColour(80, 255, 80);
const QColor kRegionColour(255, 160, 0);
const QColor kWholeGrainColour(60, 230, 60);
const QColor kCutGrainColour(255, 160, 0);
const QColor kHitColour(255, 40, 160);

void drawRegion(QPainter &painter, const QRectF &bounds, CountingRegion::Shape shape)
{
    for (const auto &[pen, width] : {std::pair{QColor(0, 0, 0, 160), 4.0}, std::pair{kRegionColour, 2.0}}) {
        painter.setPen(QPen(pen, width));
        painter.setBrush(Qt::NoBrush);
        if (shape == CountingRegion::Shape::Circle) {
            painter.drawEllipse(bounds);
        } else {
            painter.drawRect(bounds);
        }
    }
}

void drawDot(QPainter &painter, QPointF at, const QColor &colour, bool filled, double radius)
{
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    painter.drawEllipse(at, radius + 1.0, radius + 1.0);
    painter.setPen(QPen(colour, 2.0));
    painter.drawEllipse(at, radius, radius);
}

void drawOutlinedLine(QPainter &painter, const QLineF &line, const QColor &colour)
{
    painter.setPen(QPen(QColor(0, 0, 0, 160), 4.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(line);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(line);
}

void drawOutlinedPolyline(QPainter &painter, const QPolygonF &polyline, const QColor &colour)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(polyline);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(polyline);
}

void drawLabel(QPainter &painter, QPointF at, const QString &text)
{
    const QRectF box = painter.fontMetrics().boundingRect(text).adjusted(-3, -1, 3, 1);
    const QRectF placed = box.translated(at - box.center() + QPointF(0, -box.height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRect(placed);
    painter.setPen(Qt::white);
    painter.drawText(placed, Qt::AlignCenter, text);
}

void drawOverlay(QPainter &painter, const Viewport &viewport, const MicrographOverlay &overlay,
                 std::optional<double> calibration)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto onScreen = [&viewport](const QLineF &line) {
        return QLineF(viewport.toView(line.p1()), viewport.toView(line.p2()));
    };
    for (const QLineF &line : overlay.testLines) {
        drawOutlinedLine(painter, onScreen(line), kTestLineColour);
    }
    if (overlay.region) {
        const QRectF bounds(viewport.toView(overlay.region->bounds.topLeft()),
                            viewport.toView(overlay.region->bounds.bottomRight()));
        drawRegion(painter, bounds, overlay.region->shape);
    }
    for (const QPointF &grain : overlay.grainsInside) {
        drawDot(painter, viewport.toView(grain), kWholeGrainColour, true, 3.5);
    }
    for (const QPointF &grain : overlay.grainsCut) {
        drawDot(painter, viewport.toView(grain), kCutGrainColour, false, 3.5);
    }
    for (const GridPoint &point : overlay.gridPoints) {
        drawDot(painter, viewport.toView(point.position), kHitColour, point.hit, 3.0);
    }
    for (const QPointF &point : overlay.intercepts) {
        const QPointF at = viewport.toView(point);
        painter.setPen(QPen(Qt::black, 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, 5.0, 5.0);
        painter.setPen(QPen(kInterceptColour, 2.0));
        painter.drawEllipse(at, 5.0, 5.0);
    }
    // A triple point, counted 1½: the intercept's ring with a dot in it.
    for (const QPointF &point : overlay.triplePoints) {
        const QPointF at = viewport.toView(point);
        painter.setPen(QPen(Qt::black, 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, 6.0, 6.0);
        painter.setPen(QPen(kInterceptColour, 2.0));
        painter.drawEllipse(at, 6.0, 6.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kInterceptColour);
        painter.drawEllipse(at, 2.5, 2.5);
    }
    for (qsizetype i = 0; i < overlay.lengths.size(); ++i) {
        const QLineF line = onScreen(overlay.lengths.at(i));
        drawOutlinedLine(painter, line, kLengthColour);
        drawLabel(painter, line.center(),
                  u"%1: %2"_s.arg(i + 1).arg(lineLengthLabel(overlay.lengths.at(i), calibration)));
    }
    if (overlay.calibrationLine) {
        drawOutlinedLine(painter, onScreen(*overlay.calibrationLine), kCalibrationColour);
    }
}

} // namespace

MicrographView::MicrographView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Tracked for the status line's cursor position and grey value.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setMeasurements(new Measurements(this));
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_smooth = true;
        update();
    });
}

void MicrographView::setMeasurements(Measurements *measurements)
{
    if (m_measurements != nullptr) {
        disconnect(m_measurements, nullptr, this, nullptr);
    }
    m_measurements = measurements;
    connect(m_measurements, &Measurements::changed, this, qOverload<>(&QWidget::update));
    update();
}

void MicrographView::setPicture(const MicrographPicture &picture)
{
    m_picture = picture;
    m_viewport.setViewSize(size());
    m_viewport.setPictureSize(picture.size());
    viewMoved();
}

void MicrographView::fillInPicture(const MicrographPicture &picture)
{
    if (picture.size() != m_picture.size()) {
        setPicture(picture);
        return;
    }
    m_picture = picture;
    update();
}

void MicrographView::setTool(Tool tool)
{
    m_tool = tool;
    m_drawing = false;
    setCursor(tool == Tool::Pan ? Qt::OpenHandCursor : Qt::CrossCursor);
    update();
}

void MicrographView::viewMoved()
{
    m_smooth = false;
    m_settle.start();
    update();
    Q_EMIT viewportChanged();
}

void MicrographView::zoomAbout(QPointF viewPoint, double factor)
{
    m_viewport.zoomAbout(viewPoint, factor);
    viewMoved();
}

void MicrographView::zoomStep(int steps)
{
    zoomAbout(QPointF(width(), height()) / 2.0, std::pow(kZoomStep, steps));
}

void MicrographView::setLowestScale(double scale)
{
    m_viewport.setLowestScale(scale);
    m_viewport.setViewSize(size());
    viewMoved();
}

void MicrographView::fitToView()
{
    m_viewport.fitToView();
    viewMoved();
}

void MicrographView::actualSize()
{
    m_viewport.setScaleAbout(QPointF(width(), height()) / 2.0, 1.0);
    viewMoved();
}

void MicrographView::panBy(QPointF viewDelta)
{
    m_viewport.panBy(viewDelta);
    viewMoved();
}

void MicrographView::follow(const Viewport &other, double pixelRatio)
{
    m_viewport.follow(other, pixelRatio);
    m_smooth = false;
    m_settle.start();
    update();
}

void MicrographView::drawScaleBar(QPainter &painter, const QRectF &area, double micrometresPerScreenPixel)
{
    const ScaleBarChoice bar = chooseScaleBar(micrometresPerScreenPixel);
    const QString label = lengthLabel(bar.micrometres);
    const QFontMetricsF metrics(painter.font());
    const double boxWidth = std::max(bar.screenPixels, metrics.horizontalAdvance(label)) + 16.0;
    const double boxHeight = metrics.height() + 22.0;
    const QRectF box(area.left() + 10.0, area.bottom() - boxHeight - 10.0, boxWidth, boxHeight);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRect(box);
    painter.setBrush(Qt::black);
    painter.drawRect(QRectF(box.left() + 8.0, box.bottom() - 14.0, bar.screenPixels, 6.0));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(box.left() + 8.0, box.top() + 3.0, boxWidth - 16.0, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

void MicrographView::drawScene(QPainter &painter, const MicrographPicture &picture, const Viewport &viewport,
                               const MicrographOverlay &overlay, std::optional<double> calibration, bool smooth,
                               bool scaleBar)
{
    const QRectF area(QPointF(0, 0), QSizeF(viewport.viewSize()));
    painter.fillRect(area, QColor(64, 64, 64));
    if (picture.isNull()) {
        return;
    }
    const QRectF visible = viewport.visiblePicture();
    if (!visible.isEmpty()) {
        int factor = 1;
        const QImage &level = picture.levelFor(viewport.scale(), &factor);
        // Whole source pixels of the copy, so that a step never resamples the picture's edge.
        const QRectF sourceInLevel(QPointF(std::floor(visible.left() / factor), std::floor(visible.top() / factor)),
                                   QPointF(std::ceil(visible.right() / factor), std::ceil(visible.bottom() / factor)));
        const QRectF source = sourceInLevel.intersected(QRectF(QPointF(0, 0), QSizeF(level.size())));
        const QRectF target(viewport.toView(source.topLeft() * factor), viewport.toView(source.bottomRight() * factor));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth && viewport.scale() < 4.0);
        painter.drawImage(target, level, source);
        if (!overlay.phaseTint.isNull()) {
            // Unsmoothed: the tint marks whole picture pixels, and its edge should stay where the threshold put it.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QRectF tintSource(source.topLeft() * factor, source.bottomRight() * factor);
            painter.drawImage(target, overlay.phaseTint, tintSource.intersected(QRectF(overlay.phaseTint.rect())));
        }
        if (!overlay.grainMap.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QRectF mapSource(source.topLeft() * factor, source.bottomRight() * factor);
            painter.drawImage(target, overlay.grainMap, mapSource.intersected(QRectF(overlay.grainMap.rect())));
        }
        if (!overlay.particleTint.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QRectF tintSource(source.topLeft() * factor, source.bottomRight() * factor);
            painter.drawImage(target, overlay.particleTint,
                              tintSource.intersected(QRectF(overlay.particleTint.rect())));
        }
    }
    drawOverlay(painter, viewport, overlay, calibration);
    if (calibration && scaleBar) {
        drawScaleBar(painter, area, *calibration / viewport.scale());
    }
}

void MicrographView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    drawScene(painter, m_picture, m_viewport, overlay(), calibration(), m_smooth);
    if (m_drawing) {
        const QLineF line(m_viewport.toView(m_dragStart), m_viewport.toView(m_dragEnd));
        if (m_tool == Tool::Region) {
            drawRegion(painter, QRectF(line.p1(), line.p2()).normalized(), m_regionShape);
        } else if (m_tool == Tool::MapLeaveOut) {
            drawRegion(painter, QRectF(line.p1(), line.p2()).normalized(), CountingRegion::Shape::Rectangle);
        } else if (isFreehand() && !m_straight) {
            QPolygonF onScreen;
            onScreen.reserve(m_stroke.size());
            for (const QPointF &point : std::as_const(m_stroke)) {
                onScreen.append(m_viewport.toView(point));
            }
            painter.setRenderHint(QPainter::Antialiasing, true);
            drawOutlinedPolyline(painter, onScreen, kLengthColour);
        } else {
            drawOutlinedLine(painter, line,
                             m_tool == Tool::Calibrate  ? kCalibrationColour
                             : m_tool == Tool::TestLine ? kTestLineColour
                                                        : kLengthColour);
        }
        if (m_tool == Tool::Measure) {
            drawLabel(painter, line.center(), lineLengthLabel(QLineF(m_dragStart, m_dragEnd), calibration()));
        }
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void MicrographView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_viewport.setViewSize(size());
    viewMoved();
}

void MicrographView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0.0) {
        zoomAbout(event->position(), std::pow(kZoomStep, notches));
    }
    event->accept();
}

void MicrographView::mousePressEvent(QMouseEvent *event)
{
    m_lastMouse = event->position();
    const bool drawsLine = m_tool == Tool::Measure || m_tool == Tool::TestLine || m_tool == Tool::Calibrate ||
                           m_tool == Tool::Region || m_tool == Tool::PartParticles || m_tool == Tool::MapBoundary ||
                           m_tool == Tool::MapErase || m_tool == Tool::MapLeaveOut || m_tool == Tool::MapPutBack;
    const bool clicks =
        m_tool == Tool::Intercept || m_tool == Tool::Grains || m_tool == Tool::Points || m_tool == Tool::Particles;
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && m_tool == Tool::Pan)) {
        m_panning = true;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton && drawsLine) {
        m_drawing = true;
        m_dragStart = m_dragEnd = m_viewport.toPicture(event->position());
        m_stroke = QPolygonF(QList<QPointF>{m_dragStart});
        m_straight = event->modifiers().testFlag(Qt::ShiftModifier);
    } else if (event->button() == Qt::LeftButton && clicks) {
        Q_EMIT pointClicked(m_tool, m_viewport.toPicture(event->position()));
    }
    event->accept();
}

void MicrographView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        panBy(event->position() - m_lastMouse);
    } else if (m_drawing) {
        const QRectF bounds(QPointF(0, 0), QSizeF(m_picture.size()));
        const QPointF at = m_viewport.toPicture(event->position());
        m_dragEnd = QPointF(std::clamp(at.x(), bounds.left(), bounds.right()),
                            std::clamp(at.y(), bounds.top(), bounds.bottom()));
        m_straight = event->modifiers().testFlag(Qt::ShiftModifier);
        if (isFreehand() && m_dragEnd != m_stroke.constLast()) {
            m_stroke.append(m_dragEnd);
        }
        update();
    }
    m_lastMouse = event->position();
    const QPointF at = m_viewport.toPicture(event->position());
    if (QRectF(QPointF(0, 0), QSizeF(m_picture.size())).contains(at)) {
        Q_EMIT cursorMoved(at);
    } else {
        Q_EMIT cursorMoved(std::nullopt);
    }
    event->accept();
}

void MicrographView::leaveEvent(QEvent *event)
{
    Q_EMIT cursorMoved(std::nullopt);
    QWidget::leaveEvent(event);
}

void MicrographView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_panning) {
        m_panning = false;
        setCursor(m_tool == Tool::Pan ? Qt::OpenHandCursor : Qt::CrossCursor);
    } else if (m_drawing && event->button() == Qt::LeftButton) {
        m_drawing = false;
        update();
        if (isFreehand()) {
            // Simplified within a picture pixel, or half a screen pixel when zoomed out so far that the mouse's own
            // steps are coarser: the polyline kept is the curve drawn, without the steps of the pointer's pixels.
            QPolygonF stroke = m_straight || event->modifiers().testFlag(Qt::ShiftModifier)
                                   ? QPolygonF(QList<QPointF>{m_dragStart, m_dragEnd})
                                   : simplifiedStroke(m_stroke, std::max(1.0, 0.5 / m_viewport.scale()));
            m_stroke.clear();
            Q_EMIT strokeDrawn(m_tool, stroke);
        } else {
            Q_EMIT lineDrawn(m_tool, QLineF(m_dragStart, m_dragEnd));
        }
    }
    event->accept();
}

void MicrographView::keyPressEvent(QKeyEvent *event)
{
    const double stepX = std::max(20.0, width() / 10.0);
    const double stepY = std::max(20.0, height() / 10.0);
    switch (event->key()) {
    case Qt::Key_Left:
        panBy(QPointF(stepX, 0));
        break;
    case Qt::Key_Right:
        panBy(QPointF(-stepX, 0));
        break;
    case Qt::Key_Up:
        panBy(QPointF(0, stepY));
        break;
    case Qt::Key_Down:
        panBy(QPointF(0, -stepY));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace tevrolan
