#pragma once

#include <QFont>
#include <QHeaderView>
#include <QList>
#include <QVariant>

#include <optional>

class QStyle;

namespace tevrolan {

// The column titles of the result list. Every refilling of the list resets
// its model, and a reset header measures its titles again through the text
// shaper before the table can lay itself out. At 76 records that was 0.3 to
// 0.4 ms of the first keystroke after a pause (the search's handler with the
// table's layout 0.71-0.75 ms, 0.32-0.35 ms with the hint kept; the whole
// keystroke 1.94-2.23 ms, 1.47-1.82 ms), against a target of 2 ms. So the
// header keeps its size hint for as long as what the hint is made of stays
// the same.
class ColumnTitles final : public QHeaderView
{
    Q_OBJECT

public:
    explicit ColumnTitles(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    // A style sheet's change can keep the style object and change its measures.
    void changeEvent(QEvent *event) override;

private:
    // What the standard hint is measured from: the header's font and style,
    // its sort indicator and, for each section, whether it shows and the
    // model's title, font, decoration, alignment and size hint for it.
    struct Measured
    {
        QFont font;
        const QStyle *style = nullptr;
        bool sortIndicatorShown = false;
        int sortIndicatorSection = -1;
        QList<bool> hidden;
        QVariantList titles;
        friend bool operator==(const Measured &, const Measured &) = default;
    };
    Measured measured() const;

    mutable std::optional<Measured> m_measured;
    mutable QSize m_hint;
};

} // namespace tevrolan
