#pragma once

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class QTableView;

namespace tevrolan {

// Gives the result list its columns and record indicator and shows `model`
// in it: one column of titles, 313 pixels wide, resizable.
void setUpResultList(QTableView *grid, QAbstractItemModel *model);

// Draws a cell's title as the style does, from a laid-out copy kept per
// title. Every keystroke in the search box refills the list, and laying out
// the same titles again was most of what a keystroke cost. Cells with
// anything but plain text, and the cell with the focus, are left to the
// standard drawing.
class ResultListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResultListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const QStaticText &laidOut(const QString &text, const QStyleOptionViewItem &option, int width) const;

    // Valid for one font, width and elision; a change of any starts afresh.
    mutable QCache<QString, QStaticText> m_texts;
    mutable QFont m_font;
    mutable int m_width = -1;
    mutable Qt::TextElideMode m_elide = Qt::ElideRight;
};

} // namespace tevrolan
