#include "viewer/ResultList.h"

#include "viewer/RecordIndicatorHeader.h"

#include <QApplication>
#include <QPainter>
#include <QTableView>

namespace tevrolan {

void setUpResultList(QTableView *grid, QAbstractItemModel *model)
{
    auto *indicator = new RecordIndicatorHeader(grid);
    grid->setVerticalHeader(indicator);
    indicator->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    // A title stays on one line and is cut with an ellipsis where it is too long.
    grid->setWordWrap(false);
    grid->setItemDelegate(new ResultListDelegate(grid));
    grid->setModel(model);
    grid->horizontalHeader()->setDefaultSectionSize(313);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, indicator,
                     [indicator] { indicator->viewport()->update(); });
}

namespace {

constexpr int kKeptTitles = 2000;

// Cells the standard drawing draws as background, then text, and nothing
// over the text. The focus frame goes over it, so the one cell with the
// focus is left to the standard drawing too.
bool onlyPlainText(const QStyleOptionViewItem &option)
{
    return option.features == QStyleOptionViewItem::HasDisplay && option.icon.isNull()
        && !(option.state & (QStyle::State_Editing | QStyle::State_HasFocus))
        && option.backgroundBrush.style() == Qt::NoBrush;
}

} // namespace

ResultListDelegate::ResultListDelegate(QObject *parent) : QStyledItemDelegate(parent), m_texts(kKeptTitles) {}

void ResultListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (!onlyPlainText(cell)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = std::exchange(cell.text, QString());
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    // Background and selection, as for any cell.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    // Where and in which colour the style puts the text of a cell without
    // decoration: inside the focus frame's margin, aligned as the cell says.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    if (text.isEmpty() || textRect.width() <= 0) {
        return;
    }
    QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) {
        group = QPalette::Inactive;
    }
    const QStaticText &shown = laidOut(text, cell, textRect.width());
    const QRect place = QStyle::alignedRect(cell.direction, cell.displayAlignment, shown.size().toSize(), textRect);
    painter->save();
    painter->setPen(cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
    painter->setFont(cell.font);
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->drawStaticText(place.topLeft(), shown);
    painter->restore();
}

const QStaticText &ResultListDelegate::laidOut(const QString &text, const QStyleOptionViewItem &option,
                                               int width) const
{
    if (option.font != m_font || width != m_width || option.textElideMode != m_elide) {
        m_texts.clear();
        m_font = option.font;
        m_width = width;
        m_elide = option.textElideMode;
    }
    if (QStaticText *kept = m_texts.object(text)) {
        return *kept;
    }
    auto *made = new QStaticText(option.fontMetrics.elidedText(text, option.textElideMode, width));
    made->setTextFormat(Qt::PlainText);
    made->setPerformanceHint(QStaticText::AggressiveCaching);
    made->prepare(QTransform(), option.font);
    m_texts.insert(text, made);
    return *made;
}

} // namespace tevrolan
