#include "app/Diagnostics.h"

#include "viewer/ContentsTree.h"
#include "viewer/DocumentPane.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <ctime>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTiming, "tevrolan.timing", QtWarningMsg)

namespace tevrolan::Diagnostics {

namespace {

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The first paint event of a window comes before its frame is flushed to the
// screen; the moment is taken when the event loop runs next, after the flush.
class FirstPaintWatcher final : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint) {
            m_window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { report(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report()
    {
        qCInfo(lcTiming, "painted %.3f", monotonicMs());
        if (const auto *tree = m_window->findChild<QTreeView *>(u"sTreeView1"_s)) {
            const QModelIndex first = tree->model() ? tree->model()->index(0, 0) : QModelIndex();
            const QRect row = tree->visualRect(first);
            const QPoint centre = tree->viewport()->mapToGlobal(row.center());
            qCInfo(lcTiming, "contents %d %d %d", centre.x(), centre.y(), row.height());
        }
        if (const auto *pane = m_window->findChild<DocumentPane *>(u"WebBrowser1"_s)) {
            qCInfo(lcTiming, "pane %d %d", pane->width(), pane->height());
        }
        auto *exit = m_window->findChild<QAction *>(u"N2"_s);
        if (const auto *menu = m_window->findChild<QMenuBar *>(); exit && menu) {
            const QPoint centre = menu->mapTo(m_window, menu->actionGeometry(exit).center());
            qCInfo(lcTiming, "exit %d %d", centre.x(), centre.y());
        }
    }

    QWidget *m_window;
};

// Where the layout rule put the document pane and how tall it made the tree.
class LayoutWatcher final : public QObject
{
public:
    LayoutWatcher(QWidget *pane, QWidget *tree) : QObject(pane), m_pane(pane), m_tree(tree)
    {
        pane->installEventFilter(this);
        tree->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            const QRect pane = m_pane->geometry();
            qCInfo(lcTiming, "layout %d %d %d %d %d", pane.x(), pane.y(), pane.width(), pane.height(),
                   m_tree->height());
        }
        return false;
    }

private:
    QWidget *m_pane;
    QWidget *m_tree;
};

// The window's control that `widget` is part of: the nearest of its own and
// its parents' names that Qt did not give (a tab bar's, a viewport's).
QString controlOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"_s)) {
            return w->objectName();
        }
    }
    return QString::fromLatin1(widget->metaObject()->className());
}

// The contents tree's selected entry (its id, 0 for none) and the result list's current row (-1 for none).
void reportSelection(const QWidget *window)
{
    const auto *tree = window->findChild<QTreeWidget *>(u"sTreeView1"_s);
    const auto *grid = window->findChild<QTableView *>(u"DBGrid1"_s);
    if (tree == nullptr || grid == nullptr) {
        return;
    }
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    const int id = selected.isEmpty() ? 0 : selected.first()->data(0, ContentsTree::IdRole).toInt();
    qCInfo(lcTiming, "selection %d %d", id, grid->currentIndex().row());
}

} // namespace

void watch(QWidget *window)
{
    if (!lcTiming().isInfoEnabled()) {
        return;
    }
    window->installEventFilter(new FirstPaintWatcher(window));
    auto *tree = window->findChild<QTreeView *>(u"sTreeView1"_s);
    if (auto *pane = window->findChild<DocumentPane *>(u"WebBrowser1"_s); pane && tree) {
        new LayoutWatcher(pane, tree);
    }
    if (auto *pane = window->findChild<DocumentPane *>(u"WebBrowser1"_s)) {
        QObject::connect(pane, &DocumentPane::loadFinished, pane, [pane, window](bool ok) {
            qCInfo(lcTiming, "loaded %.3f %s %s", monotonicMs(), ok ? "ok" : "failed",
                   qUtf8Printable(pane->url().toString(QUrl::FullyEncoded)));
            reportSelection(window);
        });
    }
    QObject::connect(qApp, &QApplication::focusChanged, window, [window](QWidget *old, QWidget *now) {
        if (now != nullptr && now->window() == window) {
            qCInfo(lcTiming, "focus %s", qUtf8Printable(controlOf(now)));
        } else if (now == nullptr && old != nullptr && old->window() == window) {
            qCInfo(lcTiming, "focus -");
        }
    });
}

} // namespace tevrolan::Diagnostics
