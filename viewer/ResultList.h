#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStaticText>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>

#include <optional>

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
// - once the list has been drawn, the pictures of its other titles are made
//   a few at a time while the program is idle, as far as they all fit: the
//   first keystrokes then show titles already made, instead of laying out
//   and drawing every title that the filter brings up for the first time;
// - with drawGridLines() on, the delegate draws each cell's share of the
//   table's solid grid lines itself, as filled lines and within a kept
//   cell's picture, where the table's own lines are drawn point by point.
class ResultListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResultListDelegate(QObject *parent = nullptr);

    // The grid lines along a cell's bottom and right edges, which the table
    // leaves free when it shows its grid. The table's own lines should then be off.
    void drawGridLines(bool on) { m_gridLines = on; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // The pictures of every title in the list have been made ahead.
    void warmedUp();

private:
    // What a kept cell's picture depends on besides its title and size.
    struct Look
    {
        QFont font;
        QPalette palette;
        QRgb background = 0;
        QRgb grid = 0;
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

    // What a picture takes from the painter it is drawn for.
    struct Canvas
    {
        qreal ratio = 1;
        QPainter::RenderHints hints;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QFont font;
        QPen pen;
    };
    // The titles of a column still to be made, drawn as `option` draws one.
    struct WarmUp
    {
        QPointer<const QAbstractItemModel> model;
        QPointer<const QWidget> widget;
        QStyleOptionViewItem option;
        Canvas canvas;
        CellKey kind; // of the cells it makes, without their titles
        int column = 0;
        int rows = 0; // how many there were when it began
        int next = 0;
        quint64 generation = 0; // of the kept pictures it adds to
        bool done = false;
    };

    void drawPlainCell(QPainter *painter, const QStyleOptionViewItem &cell, const QString &text) const;
    static std::optional<Canvas> canvasOf(const QPainter *painter);
    static CellKey keyOf(const QStyleOptionViewItem &cell, const QString &text);
    const QImage *keptCell(const Canvas &canvas, const QStyleOptionViewItem &cell, const QString &text) const;
    void warmUpAfter(const QStyleOptionViewItem &option, const QModelIndex &index, const QStyleOptionViewItem &cell,
                     const Canvas &canvas) const;
    void warmUpSome();
    const QStaticText &laidOut(const QString &text, const QStyleOptionViewItem &option, int width) const;
    static QColor gridColor(const QStyleOptionViewItem &option);
    static void drawGrid(QPainter *painter, const QRect &rect, const QColor &color, Qt::LayoutDirection direction);

    // Valid for one font, width and elision; a change of any starts afresh.
    mutable QCache<QString, QStaticText> m_texts;
    mutable QFont m_font;
    mutable int m_width = -1;
    mutable Qt::TextElideMode m_elide = Qt::ElideRight;

    // Valid for one look; a change of it starts afresh.
    mutable QCache<CellKey, QImage> m_cells;
    mutable Look m_look;
    mutable quint64 m_generation = 0;
    mutable WarmUp m_warmUp;
    mutable QTimer m_warmUpTimer;

    bool m_gridLines = false;
};

} // namespace tevrolan
