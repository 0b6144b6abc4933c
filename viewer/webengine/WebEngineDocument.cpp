#include "viewer/webengine/WebEngineDocument.h"

#include "viewer/PdfTitle.h"
#include "viewer/webengine/AtlasPageScheme.h"
#include "viewer/webengine/AtlasWebPage.h"
#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"
#include "viewer/webengine/WebEnginePictureRequests.h"

#include <QApplication>
#include <QPrinter>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {
// Local pages load in milliseconds; one still running after this is taken for hung.
constexpr qint64 kLoadPatienceMs = 2000;
} // namespace

WebEngineDocument::WebEngineDocument(QWidget *parent, const QString &atlasFolder, Events events)
    : m_events(std::move(events))
{
    const bool schemeRegistered = AtlasPageScheme::registerScheme();
    m_view = new QWebEngineView(parent);
    if (schemeRegistered) {
        // A profile of the view's own, as the atlas folder the pages are
        // found in is the view's own. Like the default one it keeps nothing on disk.
        auto *profile = new QWebEngineProfile;
        m_pages = new AtlasPageScheme(profile);
        profile->installUrlSchemeHandler(AtlasPageScheme::name, m_pages);
        auto *page = new AtlasWebPage(profile, m_view);
        // The page goes first, then the profile it was made in.
        profile->setParent(page);
        m_view->setPage(page);
    } else {
        m_view->setPage(new AtlasWebPage(m_view));
    }
    QWebEngineSettings *settings = m_view->settings();
    // Atlas pages are local files; they may not reach out to the network, and
    // their scripts may not open windows.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // The atlas's own pages reach the engine through AtlasPageScheme, which
    // decides their encoding; this default is for pages from elsewhere that
    // declare none, which for Russian sites of that era means windows-1251.
    settings->setDefaultTextEncoding(u"windows-1251"_s);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    setAtlasFolder(atlasFolder);
    QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, [this] {
        // Loads the page starts itself (a link followed) count as well; the
        // program asked for none of them.
        if (!std::exchange(m_loading, true)) {
            m_loadClock.start();
            m_asked = QUrl();
        }
    });
    QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
        m_loading = false;
        if (!m_queued.isEmpty()) {
            // Only the page that ends up on show reports its end.
            startLoad(std::exchange(m_queued, QUrl()));
            return;
        }
        if (m_events.loadFinished) {
            m_events.loadFinished(ok);
        }
    });
    QObject::connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, m_view,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int /*exitCode*/) {
                         if (status != QWebEnginePage::NormalTerminationStatus) {
                             showRendererDied();
                         }
                     });
    QObject::connect(m_view, &QWebEngineView::printFinished, m_view, [this](bool ok) {
        if (m_events.printFinished) {
            m_events.printFinished(ok);
        }
    });
    QObject::connect(m_view->page(), &QWebEnginePage::findTextFinished, m_view,
                     [this](const QWebEngineFindTextResult &result) {
                         if (m_events.findFinished) {
                             m_events.findFinished({result.numberOfMatches(), result.activeMatch()});
                         }
                     });
    // The engine makes the widget that shows a page anew for some pages, and
    // the focus that was in the old one is lost with it: the keyboard would
    // reach nothing in the window. It comes back to the view.
    m_focusBack = QObject::connect(qApp, &QApplication::focusChanged, m_view, [this](QWidget *old, QWidget *now) {
        if (now != nullptr || old == nullptr || (old != m_view && !m_view->isAncestorOf(old))) {
            return;
        }
        QTimer::singleShot(0, m_view, [this] {
            if (QApplication::focusWidget() == nullptr && m_view->isVisible() && m_view->window()->isActiveWindow()) {
                m_view->setFocus(Qt::OtherFocusReason);
            }
        });
    });
    // A child of the view, so it goes with it.
    auto *pictures = new WebEnginePictureRequests(m_view, [this](PictureRequest request) {
        // The page names its pictures in the page scheme; the window reads the file.
        request.picture = AtlasPageScheme::toFileUrl(request.picture);
        if (m_events.pictureRequested) {
            m_events.pictureRequested(request);
        }
    });
    QObject::connect(pictures, &WebEnginePictureRequests::findRequested, m_view, [this] {
        if (m_events.findRequested) {
            m_events.findRequested();
        }
    });
    QObject::connect(pictures, &WebEnginePictureRequests::previewRequested, m_view, [this] {
        if (m_events.previewRequested) {
            m_events.previewRequested();
        }
    });
}

WebEngineDocument::~WebEngineDocument()
{
    QObject::disconnect(m_focusBack);
    delete m_view.data();
}

QWidget *WebEngineDocument::widget() const
{
    return m_view;
}

void WebEngineDocument::setUrl(const QUrl &url)
{
    // The engine keeps memory for every load it is made to drop half-way and
    // never gives it back, so a load runs to its end and only the last page
    // asked for meanwhile follows it. A load that hangs does not hold the view.
    if (!m_loading || m_loadClock.hasExpired(kLoadPatienceMs)) {
        m_queued = QUrl();
        startLoad(url);
    } else if (url == m_asked) {
        m_queued = QUrl();
    } else {
        m_queued = url;
    }
}

void WebEngineDocument::showRendererDied()
{
    // The engine leaves the pane blank when the process drawing the page
    // dies (a script that fills memory without end brings it down): our page
    // in its place, which a new process draws.
    const QUrl page = m_asked.isEmpty() ? AtlasPageScheme::toFileUrl(m_view->url()) : m_asked;
    const QString where = page.isLocalFile() ? page.toLocalFile() : page.toDisplayString();
    m_loading = false;
    m_queued = QUrl();
    m_view->setHtml(u"<html><head><meta charset=\"utf-8\"><title>Страница не показана</title></head><body>"
                    "<h2>Страница не показана</h2><p>Браузерный движок не смог показать страницу <b>%1</b>: "
                    "процесс, который её рисовал, завершился — вероятно, её сценарий занял всю память, которую "
                    "ему можно дать.</p></body></html>"_s.arg(where.toHtmlEscaped()),
                    QUrl(u"about:blank"_s));
}

void WebEngineDocument::startLoad(const QUrl &url)
{
    m_loading = true;
    m_loadClock.start();
    m_asked = url;
    m_view->setUrl(m_pages ? AtlasPageScheme::fromFileUrl(url) : url);
}

QUrl WebEngineDocument::url() const
{
    if (!m_queued.isEmpty()) {
        return m_queued;
    }
    // Until the engine commits a requested page, its url() already names it.
    return AtlasPageScheme::toFileUrl(m_view->url());
}

void WebEngineDocument::print(QPrinter *printer)
{
    // The page's title names the printout: the PDF's title, the print queue's job.
    printer->setDocName(m_view->title());
    // To a PDF file the engine writes the PDF itself, with the page's text as
    // text; its print to a QPrinter draws every sheet as one picture.
    // The engine leaves the PDF's title out; it is added to what it wrote.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QString file = printer->outputFileName();
        const QString title = m_view->title();
        m_view->page()->printToPdf(
            [this, file, title](const QByteArray &pdf) {
                QSaveFile out(file);
                const bool ok = !pdf.isEmpty() && out.open(QIODevice::WriteOnly) &&
                                out.write(pdfWithTitle(pdf, title)) >= 0 && out.commit();
                if (m_events.printFinished) {
                    m_events.printFinished(ok);
                }
            },
            printer->pageLayout(), printer->pageRanges());
        return;
    }
    m_view->print(printer);
}

void WebEngineDocument::find(const QString &text, bool backward)
{
    // The engine's own matching ignores letter case, and (as the search box)
    // reads ё as е and е as ё: it compares letters without their accents,
    // while й stays apart from и. The text goes to it as typed.
    m_view->page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void WebEngineDocument::setAtlasFolder(const QString &folder)
{
    if (!folder.isEmpty()) {
        const AtlasUrlResolver resolver(folder);
        m_view->page()->setUrlRequestInterceptor(new CaseInsensitiveFileInterceptor(resolver, m_view));
        if (m_pages) {
            m_pages->setResolver(resolver);
        }
    }
}

} // namespace tevrolan
