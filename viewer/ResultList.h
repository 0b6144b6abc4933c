#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QStaticText>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class QTableView;

namespace tevrolan {

// Gives the result list its columns and record indicator and shows `model`
// in it: one column of titles, 313 pixels wide, resizable.
void setUpResultList(QTableView *grid, QAbstractItemModel *model);

// Draws a result list's cells as the style and the table draw them, faster.
// Every keystroke in the search box refills the list and the whole list is
// drawn again, mostly with the titles it showed a moment before:
// - a cell with plain text is kept as a picture, per title and look, and
//   copied out again; a cell seen for the first time is laid out once;
// - cells with anything but plain text, and the cell with the focus, are
//   left to the standard drawing;
// - with drawGridLines() on, the delegate draws each cell's share of the
//   table's solid grid lines itself, as filled lines, where the table's own
//   lines are drawn point by point.
class ResultListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResultListDelegate(QObject *parent = nullptr);

    // The grid lines along a cell's bottom and right edges, which the table
    // leaves free when it shows its grid. The table's own lines should then be off.
    void drawGridLines(bool on) { m_gridLines = on; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // What a kept cell's picture depends on besides its title and size.
    struct Look
    {
        QFont font;
        QPalette palette;
        QRgb background = 0;
        qreal pixelRatio = 1;
        friend bool operator==(const Look &, const Look &) = default;
    };
    struct CellKey
    {
        QString text;
        QSize size;
        uint state = 0;
        uint features = 0;
        uint alignment = 0;
        int elision = 0;
        int direction = 0;
        int position = 0; // in the row
        bool decorationSelected = false;
        friend bool operator==(const CellKey &, const CellKey &) = default;
        friend size_t qHash(const CellKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.state, key.features);
        }
    };

    void drawPlainCell(QPainter *painter, const QStyleOptionViewItem &cell, const QString &text) const;
    const QImage *keptCell(QPainter *painter, const QStyleOptionViewItem &cell, const QString &text) const;
    const QStaticText &laidOut(const QString &text, const QStyleOptionViewItem &option, int width) const;
    void drawGrid(QPainter *painter, const QStyleOptionViewItem &option) const;

    // Valid for one font, width and elision; a change of any starts afresh.
    mutable QCache<QString, QStaticText> m_texts;
    mutable QFont m_font;
    mutable int m_width = -1;
    mutable Qt::TextElideMode m_elide = Qt::ElideRight;

    // Valid for one look; a change of it starts afresh.
    mutable QCache<CellKey, QImage> m_cells;
    mutable Look m_look;

    bool m_gridLines = false;
};

} // namespace tevrolan
