#include "app/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// One tab of a tab bar: selected while its page is on show; pressing it shows its page.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(QTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return !m_bar.isNull() && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid()) {
            return {};
        }
        if (kind == QAccessible::Name) {
            return QString(m_bar->tabText(m_index)).remove(u'&');
        }
        if (kind == QAccessible::Description) {
            return m_bar->tabToolTip(m_index);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect tab = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_bar->currentIndex() == m_index;
        state.selectable = true;
        state.selected = current;
        state.focusable = true;
        state.focused = current && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isTabVisible(m_index);
        state.offscreen = !m_bar->rect().intersects(m_bar->tabRect(m_index));
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && m_bar->isTabEnabled(m_index)) {
            m_bar->setCurrentIndex(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// A tab bar: its tabs, then its own buttons (the scroll arrows).
class TabBarAccessible final : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(QTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
        // The selection of the tabs moves with the page on show.
        QObject::connect(bar, &QTabBar::currentChanged, bar, [bar](int index) {
            if (QAccessibleInterface *self = QAccessible::queryAccessibleInterface(bar)) {
                if (QAccessibleInterface *tab = self->child(index)) {
                    QAccessible::State changed;
                    changed.selected = true;
                    QAccessibleStateChangeEvent event(tab, changed);
                    QAccessible::updateAccessibility(&event);
                }
            }
        });
    }
    ~TabBarAccessible() override
    {
        for (const QAccessible::Id id : m_tabs) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text kind) const override
    {
        // Named after its control (the page control's accessible name), not after the tab on show.
        if (kind == QAccessible::Name && bar()->parentWidget()) {
            return bar()->parentWidget()->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return tabs() + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int count = tabs();
        if (index >= 0 && index < count) {
            return QAccessible::accessibleInterface(m_tabs[std::size_t(index)]);
        }
        return QAccessibleWidget::child(index - count);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int count = tabs();
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
        const auto found = std::find(m_tabs.begin(), m_tabs.end(), id);
        if (found != m_tabs.end()) {
            return int(std::distance(m_tabs.begin(), found));
        }
        const int own = QAccessibleWidget::indexOfChild(child);
        return own < 0 ? -1 : own + count;
    }

private:
    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }
    // The tabs' interfaces, one to a tab; made when the count of tabs changes.
    int tabs() const
    {
        const auto count = std::size_t(bar()->count());
        while (m_tabs.size() > count) {
            QAccessible::deleteAccessibleInterface(m_tabs.back());
            m_tabs.pop_back();
        }
        while (m_tabs.size() < count) {
            m_tabs.push_back(QAccessible::registerAccessibleInterface(new TabAccessible(bar(), int(m_tabs.size()))));
        }
        return int(count);
    }

    mutable std::vector<QAccessible::Id> m_tabs;
};

// The program: its windows as Qt lists them, and the popup open, which Qt leaves out.
class ApplicationAccessible final : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) {
            return QAccessibleApplication::child(index);
        }
        const std::vector<QWidget *> open = popups();
        const auto at = std::size_t(index - windows);
        return at < open.size() ? QAccessible::queryAccessibleInterface(open[at]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int own = QAccessibleApplication::indexOfChild(child);
        if (own >= 0 || child == nullptr) {
            return own;
        }
        const std::vector<QWidget *> open = popups();
        const auto found = std::find(open.begin(), open.end(), child->object());
        return found == open.end() ? -1
                                   : QAccessibleApplication::childCount() + int(std::distance(open.begin(), found));
    }

private:
    static std::vector<QWidget *> popups()
    {
        std::vector<QWidget *> open;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->windowType() == Qt::Popup && window->isVisible()) {
                open.push_back(window);
            }
        }
        return open;
    }
};

QAccessibleInterface *controlsFactory(const QString &className, QObject *object)
{
    if (className == u"QTabBar"_s && object && object->isWidgetType()) {
        return new TabBarAccessible(static_cast<QTabBar *>(object));
    }
    if (className == u"QApplication"_s && object == qApp) {
        return new ApplicationAccessible;
    }
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    static const bool installed = [] {
        QAccessible::installFactory(&controlsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tevrolan
