#include "viewer/ResultList.h"

#include "viewer/RecordIndicatorHeader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTableView>

#include <cmath>
#include <memory>

namespace tevrolan {

void setUpResultList(QTableView *grid, QAbstractItemModel *model)
{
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
}

namespace {

constexpr int kKeptTitles = 2000;
// About seven pages of the list at its usual size.
constexpr qsizetype kKeptCellBytes = qsizetype(4) << 20;

// Cells the standard drawing draws as background, then text, and nothing
// over the text. The focus frame goes over it, so the one cell with the
// focus is left to the standard drawing too. Right to left, the standard
// drawing cuts a title at its start, so it draws those cells as well.
bool onlyPlainText(const QStyleOptionViewItem &option)
{
    return (option.features & ~QStyleOptionViewItem::Alternate) == QStyleOptionViewItem::HasDisplay
        && option.icon.isNull()
        && option.direction == Qt::LeftToRight
        && !(option.state & (QStyle::State_Editing | QStyle::State_HasFocus))
        && option.backgroundBrush.style() == Qt::NoBrush;
}

} // namespace

ResultListDelegate::ResultListDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_texts(kKeptTitles), m_cells(kKeptCellBytes)
{
}

void ResultListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (onlyPlainText(cell)) {
        const QString text = std::exchange(cell.text, QString());
        cell.features &= ~QStyleOptionViewItem::HasDisplay;
        if (const QImage *kept = keptCell(painter, cell, text)) {
            painter->drawImage(cell.rect.topLeft(), *kept);
        } else {
            drawPlainCell(painter, cell, text);
        }
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    if (m_gridLines) {
        drawGrid(painter, option);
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
    painter->setPen(cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
    painter->setFont(cell.font);
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->drawStaticText(place.topLeft(), shown);
    painter->restore();
}

// The picture of what the table shows at `cell`: its viewport's background,
// the row's, then the cell's. Null where a picture could differ from drawing
// in place: a background that is not one solid colour, or a painter that does
// not map whole pixels to whole pixels.
const QImage *ResultListDelegate::keptCell(QPainter *painter, const QStyleOptionViewItem &cell,
                                           const QString &text) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(cell.widget);
    if (!view || cell.rect.isEmpty()) {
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
    const QTransform transform = painter->deviceTransform();
    const qreal ratio = painter->device()->devicePixelRatio();
    const auto whole = [](qreal value) { return value == std::floor(value); };
    if (transform.type() > QTransform::TxTranslate || !whole(transform.dx()) || !whole(transform.dy())
        || !whole(ratio) || painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
        return nullptr;
    }

    const Look look{cell.font, cell.palette, background.color().rgba(), ratio};
    if (!(look == m_look)) {
        m_cells.clear();
        m_look = look;
    }
    const CellKey key{text,
                      cell.rect.size(),
                      uint(cell.state),
                      uint(cell.features),
                      uint(cell.displayAlignment),
                      int(cell.textElideMode),
                      int(cell.direction),
                      int(cell.viewItemPosition),
                      cell.showDecorationSelected};
    if (const QImage *kept = m_cells.object(key)) {
        return kept;
    }

    auto image = std::make_unique<QImage>(cell.rect.size() * ratio, QImage::Format_RGB32);
    image->setDevicePixelRatio(ratio);
    image->fill(background.color());
    {
        QPainter picture(image.get());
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
    }
    const qsizetype bytes = image->sizeInBytes();
    const QImage *made = image.get();
    // The cache takes the picture even when it cannot keep it, and then deletes it.
    return m_cells.insert(key, image.release(), bytes) ? made : nullptr;
}

// The grid lines the table would draw over the room it leaves at the cell's
// bottom and trailing edges, corner included, in the table's grid colour.
void ResultListDelegate::drawGrid(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QColor color = QColor::fromRgba(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
    const QRect &rect = option.rect;
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const int side = rightToLeft ? rect.left() - 1 : rect.right() + 1;
    painter->fillRect(QRect(rightToLeft ? side : rect.left(), rect.bottom() + 1, rect.width() + 1, 1), color);
    painter->fillRect(QRect(side, rect.top(), 1, rect.height() + 1), color);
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
