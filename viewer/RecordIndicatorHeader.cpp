#include "viewer/RecordIndicatorHeader.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace tevrolan {

RecordIndicatorHeader::RecordIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
}

QSize RecordIndicatorHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setWidth(12);
    return size;
}

void RecordIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const auto *view = qobject_cast<const QAbstractItemView *>(parentWidget());
    if (!view || !view->currentIndex().isValid() || view->currentIndex().row() != logicalIndex) {
        return;
    }
    const QPointF c = QRectF(rect).center();
    QPainterPath triangle;
    triangle.moveTo(c.x() - 2.5, c.y() - 4.0);
    triangle.lineTo(c.x() + 2.5, c.y());
    triangle.lineTo(c.x() - 2.5, c.y() + 4.0);
    triangle.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(triangle, palette().color(QPalette::WindowText));
    painter->restore();
}

} // namespace tevrolan
