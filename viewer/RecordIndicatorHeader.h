#pragma once

#include <QHeaderView>

namespace tevrolan {

// The record indicator column of the result list: a narrow vertical header
// that marks the current record with a triangle.
class RecordIndicatorHeader final : public QHeaderView
{
    Q_OBJECT

public:
    explicit RecordIndicatorHeader(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sizeHint() const override;
};

} // namespace tevrolan
