#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

#include <vector>

namespace tevrolan {

class LiteHtmlView;

// What a screen reader asks of the light engine's view over AT-SPI: the
// page's title as its name, the page's text in document order through the
// text interface, and as its children the page's headings, links (each with
// a press action that follows it) and pictures (named by their caption or
// alternative text), in document order.
class LiteHtmlAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LiteHtmlAccessible(LiteHtmlView *view);
    ~LiteHtmlAccessible() override;

    // Makes the accessible interface of every LiteHtmlView; installed once.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    // The view shows another page: its parts are made afresh when next asked for.
    void pageChanged();
    // The part that stands for the page's link `linkIndex` (among its links), null for none.
    QAccessibleInterface *linkPart(int linkIndex) const;

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    LiteHtmlView *view() const;
    QString pageText() const;
    // The parts' interfaces, registered with Qt's cache, for the page on show.
    const std::vector<QAccessible::Id> &parts() const;
    void dropParts() const;

    mutable std::vector<QAccessible::Id> m_parts;
    mutable int m_partsOf = -1; // the page generation they were made for
};

} // namespace tevrolan
