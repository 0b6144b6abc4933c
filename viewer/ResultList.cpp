#include "viewer/ResultList.h"

#include "viewer/ColumnTitles.h"
#include "viewer/RecordIndicatorHeader.h"
#include "viewer/WholePixels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include <utility>

namespace tevrolan {

void setUpResultList(QTableView *grid, QAbstractItemModel *model)
{
    // The column titles as the window definition set them up, in a header that keeps its measure.
    const QHeaderView *defined = grid->horizontalHeader();
    auto *titles = new ColumnTitles(grid);
    titles->setHighlightSections(defined->highlightSections());
    titles->setStretchLastSection(defined->stretchLastSection());
    titles->setSectionsClickable(defined->sectionsClickable());
    titles->setDefaultAlignment(defined->defaultAlignment());
    titles->setVisible(!defined->isHidden());
    grid->setHorizontalHeader(titles);
    auto *indicator = new RecordIndicatorHeader(grid);
    grid->setVerticalHeader(indicator);
    indicator->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    // A title stays on one line and is cut with an ellipsis where it is too long.
    grid->setWordWrap(false);
    auto *delegate = new ResultListDelegate(grid);
    grid->setItemDelegate(delegate);
    if (grid->showGrid() && grid->gridStyle() == Qt::SolidLine) {
        // The table keeps the room for its lines and the delegate draws them.
        grid->setGridStyle(Qt::NoPen);
        delegate->drawGridLines(true);
    }
    grid->setModel(model);
    grid->horizontalHeader()->setDefaultSectionSize(313);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, indicator,
                     [indicator] { indicator->viewport()->update(); });
    // A refilled list is laid out at once. The table puts that off to a
    // timer, and when the paint comes first the whole list is drawn twice:
    // once with the old row count, then again with the new one. The headers
    // go first: laying out an empty one sets the table's timer again.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid] {
        grid->horizontalHeader()->doItemsLayout();
        grid->verticalHeader()->doItemsLayout();
        grid->doItemsLayout();
        // The grid's current row is the list's current record, the first one
        // after every opening and filtering; a reset leaves the view without one.
        const QModelIndex first = grid->model()->index(0, 0);
        if (first.isValid()) {
            grid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        }
    });
}

namespace {

constexpr int kLaidOutTitles = 2000;
// About seven pages of the list at its usual size.
constexpr qsizetype kCachedCellBytes = qsizetype(4) << 20;

// Cells the standard drawing draws as background, then text, and nothing
// over the text. The focus frame goes over it, so the one cell with the
// focus is left to the standard drawing too. Right to left, the standard
// drawing cuts a title at its start, so it draws those cells as well.
bool onlyPlainText(const QStyleOptionViewItem &option)
{
    return (option.features & ~QStyleOptionViewItem::Alternate) == QStyleOptionViewItem::HasDisplay &&
           option.icon.isNull() && option.direction == Qt::LeftToRight &&
           !(option.state & (QStyle::State_Editing | QStyle::State_HasFocus)) &&
           option.backgroundBrush.style() == Qt::NoBrush;
}

} // namespace

ResultListDelegate::ResultListDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_texts(kLaidOutTitles), m_cells(kCachedCellBytes)
{}

void ResultListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (onlyPlainText(cell)) {
        const QString text = std::exchange(cell.text, QString());
        cell.features &= ~QStyleOptionViewItem::HasDisplay;
        if (const QImage *cached = cachedCell(painter, cell, text)) {
            // Its grid lines included.
            painter->drawImage(cell.rect.topLeft(), *cached);
            return;
        }
        drawPlainCell(painter, cell, text);
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    if (m_gridLines) {
        drawGrid(painter, option.rect, gridColor(option), option.direction);
    }
}

// `cell` without its text, which comes apart.
void ResultListDelegate::drawPlainCell(QPainter *painter, const QStyleOptionViewItem &cell, const QString &text) const
{
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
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
    painter->setPen(
        cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(cell.font);
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->drawStaticText(place.topLeft(), shown);
    painter->restore();
}

ResultListDelegate::CellKey ResultListDelegate::keyOf(const QStyleOptionViewItem &cell, const QString &text)
{
    return CellKey{text,
                   cell.rect.size(),
                   uint(cell.state),
                   uint(cell.features),
                   uint(cell.displayAlignment),
                   int(cell.textElideMode),
                   int(cell.direction),
                   int(cell.viewItemPosition),
                   cell.showDecorationSelected};
}

// The picture of what the table shows at `cell`, for `painter`: its
// viewport's background, the row's, then the cell's. Null where the
// background is not one solid colour, or where the painter does not land on
// whole pixels, as a picture could differ from drawing in place.
const QImage *ResultListDelegate::cachedCell(const QPainter *painter, const QStyleOptionViewItem &cell,
                                             const QString &text) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(cell.widget);
    if (!view || cell.rect.isEmpty() || !drawsWholePixels(painter)) {
        return nullptr;
    }
    const QWidget *viewport = view->viewport();
    const QBrush &background = viewport->palette().brush(viewport->backgroundRole());
    if (!viewport->autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque()) {
        return nullptr;
    }
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::AlternateBase}) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (cell.palette.brush(group, role).style() != Qt::SolidPattern) {
                return nullptr;
            }
        }
    }

    const qreal ratio = painter->device()->devicePixelRatio();
    const Appearance appearance{cell.font, cell.palette, background.color().rgba(),
                                m_gridLines ? gridColor(cell).rgba() : 0, ratio};
    if (!(appearance == m_appearance)) {
        m_cells.clear();
        m_appearance = appearance;
    }
    const CellKey key = keyOf(cell, text);
    if (const QImage *cached = m_cells.find(key)) {
        return cached;
    }

    // The grid lines along the bottom and trailing edges go with the cell.
    const QSize size = cell.rect.size() + (m_gridLines ? QSize(1, 1) : QSize(0, 0));
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background.color());
    {
        QPainter picture(&image);
        picture.setRenderHints(painter->renderHints());
        picture.setLayoutDirection(painter->layoutDirection());
        picture.setFont(painter->font());
        picture.setPen(painter->pen());
        QStyleOptionViewItem placed = cell;
        placed.rect.moveTopLeft(QPoint(0, 0));
        // What the table draws under every cell before its delegate.
        const QWidget *widget = cell.widget;
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &placed, &picture, widget);
        drawPlainCell(&picture, placed, text);
        if (m_gridLines) {
            drawGrid(&picture, placed.rect, QColor::fromRgba(appearance.grid), placed.direction);
        }
    }
    const qsizetype bytes = image.sizeInBytes();
    return m_cells.keep(key, std::move(image), bytes);
}

// The table's grid colour for a cell like `option`.
QColor ResultListDelegate::gridColor(const QStyleOptionViewItem &option)
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return QColor::fromRgba(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
}

// The grid lines the table would draw over the room it leaves at the bottom
// and trailing edges of a cell at `rect`, corner included.
void ResultListDelegate::drawGrid(QPainter *painter, const QRect &rect, const QColor &color,
                                  Qt::LayoutDirection direction)
{
    const bool rightToLeft = direction == Qt::RightToLeft;
    const int side = rightToLeft ? rect.left() - 1 : rect.right() + 1;
    painter->fillRect(QRect(rightToLeft ? side : rect.left(), rect.bottom() + 1, rect.width() + 1, 1), color);
    painter->fillRect(QRect(side, rect.top(), 1, rect.height() + 1), color);
}

const QStaticText &ResultListDelegate::laidOut(const QString &text, const QStyleOptionViewItem &option, int width) const
{
    if (option.font != m_font || width != m_width || option.textElideMode != m_elide) {
        m_texts.clear();
        m_font = option.font;
        m_width = width;
        m_elide = option.textElideMode;
    }
    if (QStaticText *cached = m_texts.object(text)) {
        return *cached;
    }
    auto *made = new QStaticText(option.fontMetrics.elidedText(text, option.textElideMode, width));
    made->setTextFormat(Qt::PlainText);
    made->setPerformanceHint(QStaticText::AggressiveCaching);
    made->prepare(QTransform(), option.font);
    m_texts.insert(text, made);
    return *made;
}

} // namespace tevrolan
