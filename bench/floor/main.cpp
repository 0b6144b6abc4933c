// tevrolan-floor <start url> <width> <height> <next url>
//
// The floor every figure of the benchmark is held against: Qt and one browser
// view of the document pane's size, nothing else. It shows the start page, and
// the first click anywhere in its window loads the next page directly, on the
// button's release, as the viewer's contents tree acts on a click.
// It reports its moments in the viewer's own diagnostic format.

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebEngineView>

#include <ctime>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTiming, "tevrolan.timing", QtWarningMsg)

namespace {

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class Watcher final : public QObject
{
public:
    Watcher(QWebEngineView *view, const QUrl &next) : m_view(view), m_next(next) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view itself is never painted: the first paint of any widget in its window is its first frame.
        if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_painted = true;
            QMetaObject::invokeMethod(
                this, [this] { reportPainted(); }, Qt::QueuedConnection);
        } else if (!m_clicked && m_started && event->type() == QEvent::MouseButtonRelease) {
            m_clicked = true;
            m_view->setUrl(m_next);
        }
        return false;
    }

private:
    void reportPainted()
    {
        qCInfo(lcTiming, "painted %.3f", monotonicMs());
        const QPoint centre = m_view->mapToGlobal(m_view->rect().center());
        qCInfo(lcTiming, "target %d %d", centre.x(), centre.y());
    }

public:
    void loaded(bool ok)
    {
        m_started = true;
        qCInfo(lcTiming, "loaded %.3f %s %s", monotonicMs(), ok ? "ok" : "failed",
               qUtf8Printable(m_view->url().toString(QUrl::FullyEncoded)));
    }

private:
    QWebEngineView *m_view;
    QUrl m_next;
    bool m_painted = false;
    bool m_started = false;
    bool m_clicked = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        qFatal("usage: tevrolan-floor <start url> <width> <height> <next url>");
    }
    QWebEngineView view;
    Watcher watcher(&view, QUrl(arguments.at(4)));
    app.installEventFilter(&watcher);
    QObject::connect(&view, &QWebEngineView::loadFinished, &watcher, &Watcher::loaded);
    view.resize(arguments.at(2).toInt(), arguments.at(3).toInt());
    view.setUrl(QUrl(arguments.at(1)));
    view.show();
    return app.exec();
}
