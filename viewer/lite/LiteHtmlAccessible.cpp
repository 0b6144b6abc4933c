#include "viewer/lite/LiteHtmlAccessible.h"

#include <algorithm>
#include <utility>

#include "viewer/lite/LiteHtmlView.h"
#include "viewer/lite/LitePage.h"

#include <QPointer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// One heading, link or picture of the page on show. It holds what the page
// said of it when asked, and stands for it until the view shows another page.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PartAccessible(LiteHtmlView *view, LitePage::Part part)
        : m_view(view), m_part(std::move(part)), m_generation(view->pageGeneration())
    {}

    int link() const { return m_part.link; }

    bool isValid() const override { return !m_view.isNull() && m_view->pageGeneration() == m_generation; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            return m_part.text;
        }
        if (kind == QAccessible::Value && m_part.kind == LitePage::Part::Link) {
            return m_part.href.toString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        QWidget *viewport = m_view->viewport();
        const QRect shown = m_view->viewportRect(m_part.box);
        return QRect(viewport->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::Role role() const override
    {
        switch (m_part.kind) {
        case LitePage::Part::Heading:
            return QAccessible::Heading;
        case LitePage::Part::Link:
            return QAccessible::Link;
        case LitePage::Part::Picture:
            break;
        }
        return QAccessible::Graphic;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown = m_view->viewportRect(m_part.box);
        state.offscreen = !m_view->viewport()->rect().intersects(shown);
        state.invisible = false;
        if (m_part.kind == LitePage::Part::Link) {
            state.focusable = true;
            state.linked = true;
            state.focused = m_view->hasFocus() && m_view->focusedLink() == m_part.link;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && m_part.kind == LitePage::Part::Link) {
            return static_cast<QAccessibleActionInterface *>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return m_part.kind == LitePage::Part::Link ? QStringList{pressAction()} : QStringList();
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == pressAction() ? u"Перейти по ссылке"_s : QString();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && m_part.kind == LitePage::Part::Link) {
            m_view->followLink(m_part.href);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<LiteHtmlView> m_view;
    LitePage::Part m_part;
    int m_generation;
};

} // namespace

LiteHtmlAccessible::LiteHtmlAccessible(LiteHtmlView *view) : QAccessibleWidget(view, QAccessible::Document) {}

LiteHtmlAccessible::~LiteHtmlAccessible()
{
    dropParts();
}

LiteHtmlView *LiteHtmlAccessible::view() const
{
    return static_cast<LiteHtmlView *>(widget());
}

void LiteHtmlAccessible::pageChanged()
{
    dropParts();
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void LiteHtmlAccessible::dropParts() const
{
    for (const QAccessible::Id id : std::exchange(m_parts, {})) {
        QAccessible::deleteAccessibleInterface(id);
    }
    m_partsOf = -1;
}

const std::vector<QAccessible::Id> &LiteHtmlAccessible::parts() const
{
    const LitePage *page = view()->page();
    if (page == nullptr) {
        dropParts();
        return m_parts;
    }
    if (m_partsOf == view()->pageGeneration()) {
        return m_parts;
    }
    dropParts();
    m_partsOf = view()->pageGeneration();
    for (LitePage::Part &part : page->parts()) {
        m_parts.push_back(QAccessible::registerAccessibleInterface(new PartAccessible(view(), std::move(part))));
    }
    return m_parts;
}

QAccessibleInterface *LiteHtmlAccessible::linkPart(int linkIndex) const
{
    for (const QAccessible::Id id : parts()) {
        auto *part = static_cast<PartAccessible *>(QAccessible::accessibleInterface(id));
        if (part && linkIndex >= 0 && part->link() == linkIndex) {
            return part;
        }
    }
    return nullptr;
}

int LiteHtmlAccessible::childCount() const
{
    return int(parts().size());
}

QAccessibleInterface *LiteHtmlAccessible::child(int index) const
{
    const std::vector<QAccessible::Id> &ids = parts();
    return index >= 0 && index < int(ids.size()) ? QAccessible::accessibleInterface(ids[std::size_t(index)]) : nullptr;
}

int LiteHtmlAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const std::vector<QAccessible::Id> &ids = parts();
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : int(std::distance(ids.begin(), found));
}

QAccessibleInterface *LiteHtmlAccessible::childAt(int x, int y) const
{
    for (const QAccessible::Id id : parts()) {
        QAccessibleInterface *part = QAccessible::accessibleInterface(id);
        if (part && part->rect().contains(x, y)) {
            return part;
        }
    }
    return nullptr;
}

QAccessibleInterface *LiteHtmlAccessible::factory(const QString &className, QObject *object)
{
    if (className == u"tevrolan::LiteHtmlView"_s && object && object->isWidgetType()) {
        return new LiteHtmlAccessible(static_cast<LiteHtmlView *>(object));
    }
    return nullptr;
}

void *LiteHtmlAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString LiteHtmlAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) {
        return widget()->accessibleName();
    }
    return QAccessibleWidget::text(kind);
}

QString LiteHtmlAccessible::pageText() const
{
    const LitePage *page = view()->page();
    return page ? page->plainText() : QString();
}

void LiteHtmlAccessible::selection(int /*selectionIndex*/, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

int LiteHtmlAccessible::selectionCount() const
{
    return 0;
}

void LiteHtmlAccessible::addSelection(int /*startOffset*/, int /*endOffset*/) {}

void LiteHtmlAccessible::removeSelection(int /*selectionIndex*/) {}

void LiteHtmlAccessible::setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) {}

int LiteHtmlAccessible::cursorPosition() const
{
    return 0;
}

void LiteHtmlAccessible::setCursorPosition(int /*position*/) {}

QString LiteHtmlAccessible::text(int startOffset, int endOffset) const
{
    const QString all = pageText();
    const int start = qBound(0, startOffset, int(all.size()));
    const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
    return all.mid(start, end - start);
}

int LiteHtmlAccessible::characterCount() const
{
    return int(pageText().size());
}

QRect LiteHtmlAccessible::characterRect(int /*offset*/) const
{
    return {};
}

int LiteHtmlAccessible::offsetAtPoint(const QPoint & /*point*/) const
{
    return -1;
}

void LiteHtmlAccessible::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

QString LiteHtmlAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace tevrolan
