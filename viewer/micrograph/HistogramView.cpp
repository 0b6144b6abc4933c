#include "viewer/micrograph/HistogramView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

HistogramView::HistogramView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(70);
}

void HistogramView::setHistogram(const GreyHistogram &histogram)
{
    if (histogram != m_histogram) {
        m_histogram = histogram;
        update();
    }
}

void HistogramView::setThreshold(std::optional<int> threshold, Phase phase)
{
    if (threshold != m_threshold || phase != m_phase) {
        m_threshold = threshold;
        m_phase = phase;
        update();
    }
}

void HistogramView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(area, palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(area);
    // Square-root heights: a thin phase's peak stays visible beside the matrix's.
    double tallest = 0.0;
    for (const qint64 count : m_histogram) {
        tallest = std::max(tallest, std::sqrt(double(count)));
    }
    if (tallest <= 0.0) {
        return;
    }
    const double barWidth = area.width() / 256.0;
    for (int level = 0; level < 256; ++level) {
        const double height = std::sqrt(double(m_histogram[std::size_t(level)])) / tallest * (area.height() - 2);
        const bool phase = m_threshold && (m_phase == Phase::Dark ? level <= *m_threshold : level > *m_threshold);
        painter.fillRect(QRectF(area.left() + level * barWidth, area.bottom() - height, barWidth + 0.3, height),
                         phase ? QColor(200, 30, 130) : palette().text().color());
    }
    if (m_threshold) {
        const double x = area.left() + (*m_threshold + 0.5) * barWidth;
        painter.setPen(QPen(QColor(0, 120, 215), 2));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

} // namespace tevrolan
