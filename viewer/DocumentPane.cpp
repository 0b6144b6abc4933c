#include "viewer/DocumentPane.h"

#include "viewer/CaseInsensitiveFileInterceptor.h"

#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tevrolan {

DocumentPane::DocumentPane(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
}

DocumentPane::~DocumentPane() = default;

void DocumentPane::ensureView()
{
    if (m_view) {
        return;
    }
    m_view = new QWebEngineView(this);
    QWebEngineSettings *settings = m_view->settings();
    // Atlas pages are local files; they may not reach out to the network, and
    // their scripts may not open windows.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Russian atlas pages of that era declare no charset and are windows-1251.
    settings->setDefaultTextEncoding(u"windows-1251"_s);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    if (!m_atlasFolder.isEmpty()) {
        m_view->page()->setUrlRequestInterceptor(new CaseInsensitiveFileInterceptor(m_atlasFolder, m_view));
    }
    layout()->addWidget(m_view);
    setFocusProxy(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &DocumentPane::loadFinished);
    connect(m_view, &QWebEngineView::printFinished, this, [this](bool ok) {
        m_printing = false;
        Q_EMIT printFinished(ok);
    });
    if (!m_pending.isEmpty()) {
        m_view->setUrl(std::exchange(m_pending, QUrl()));
    }
}

void DocumentPane::setAtlasFolder(const QString &folder)
{
    m_atlasFolder = folder;
    if (m_view) {
        m_view->page()->setUrlRequestInterceptor(new CaseInsensitiveFileInterceptor(m_atlasFolder, m_view));
    }
}

QWebEngineView *DocumentPane::view()
{
    ensureView();
    return m_view;
}

void DocumentPane::navigate(const QUrl &location)
{
    if (m_view) {
        m_view->setUrl(location);
        return;
    }
    m_pending = location;
    if (m_startScheduled) {
        return;
    }
    m_startScheduled = true;
    // Starting the engine holds the event loop for a long while; a pane on its
    // way to the screen is painted first, so the window appears before that.
    if (isVisible() && !m_painted) {
        m_startAfterPaint = true;
    } else {
        QTimer::singleShot(0, this, &DocumentPane::ensureView);
    }
}

void DocumentPane::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    m_painted = true;
    if (std::exchange(m_startAfterPaint, false)) {
        // Queued, so the frame being painted reaches the screen before the start.
        QTimer::singleShot(0, this, &DocumentPane::ensureView);
    }
}

QUrl DocumentPane::url() const
{
    if (!m_view) {
        return m_pending;
    }
    // Until the engine commits a requested page, its url() already names it.
    return m_view->url();
}

bool DocumentPane::print(QPrinter *printer)
{
    if (m_printing) {
        return false;
    }
    ensureView();
    m_printing = true;
    m_view->print(printer);
    return true;
}

} // namespace tevrolan
