#include "viewer/webengine/WebEngineDocument.h"

#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tevrolan {

WebEngineDocument::WebEngineDocument(QWidget *parent, const QString &atlasFolder, Events events)
    : m_view(new QWebEngineView(parent)), m_events(std::move(events))
{
    QWebEngineSettings *settings = m_view->settings();
    // Atlas pages are local files; they may not reach out to the network, and
    // their scripts may not open windows.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Russian atlas pages of that era declare no charset and are windows-1251.
    settings->setDefaultTextEncoding(u"windows-1251"_s);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    setAtlasFolder(atlasFolder);
    QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
        if (m_events.loadFinished) {
            m_events.loadFinished(ok);
        }
    });
    QObject::connect(m_view, &QWebEngineView::printFinished, m_view, [this](bool ok) {
        if (m_events.printFinished) {
            m_events.printFinished(ok);
        }
    });
}

WebEngineDocument::~WebEngineDocument()
{
    delete m_view.data();
}

QWidget *WebEngineDocument::widget() const
{
    return m_view;
}

void WebEngineDocument::setUrl(const QUrl &url)
{
    m_view->setUrl(url);
}

QUrl WebEngineDocument::url() const
{
    // Until the engine commits a requested page, its url() already names it.
    return m_view->url();
}

void WebEngineDocument::print(QPrinter *printer)
{
    m_view->print(printer);
}

void WebEngineDocument::setAtlasFolder(const QString &folder)
{
    if (!folder.isEmpty()) {
        m_view->page()->setUrlRequestInterceptor(new CaseInsensitiveFileInterceptor(folder, m_view));
    }
}

} // namespace tevrolan
