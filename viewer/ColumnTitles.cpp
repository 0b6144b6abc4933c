#include "viewer/ColumnTitles.h"

#include <QEvent>

namespace tevrolan {

ColumnTitles::ColumnTitles(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

ColumnTitles::Measured ColumnTitles::measured() const
{
    Measured what{font(), style(), isSortIndicatorShown(), sortIndicatorSection(), {}, {}};
    const int sections = count();
    what.hidden.reserve(sections);
    for (int section = 0; section < sections; ++section) {
        what.hidden.append(isSectionHidden(section));
        if (model()) {
            for (const int role :
                 {Qt::DisplayRole, Qt::FontRole, Qt::DecorationRole, Qt::TextAlignmentRole, Qt::SizeHintRole}) {
                what.titles.append(model()->headerData(section, orientation(), role));
            }
        }
    }
    return what;
}

QSize ColumnTitles::sizeHint() const
{
    Measured now = measured();
    if (!m_measured || !(*m_measured == now)) {
        m_hint = QHeaderView::sizeHint();
        m_measured = std::move(now);
    }
    return m_hint;
}

void ColumnTitles::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_measured.reset();
    }
    QHeaderView::changeEvent(event);
}

} // namespace tevrolan
