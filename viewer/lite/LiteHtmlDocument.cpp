#include "viewer/lite/LiteHtmlDocument.h"

#include "viewer/AtlasFile.h"
#include "viewer/PageComplexity.h"
#include "viewer/PageEncoding.h"
#include "viewer/PictureLink.h"
#include "viewer/lite/LiteHtmlView.h"
#include "viewer/lite/LitePage.h"
#include "viewer/lite/PageBreaks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

constexpr qreal kCssDpi = 96.0;

QUrl withoutFragment(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

QString unreadablePageHtml(const QUrl &location, const QString &reason)
{
    const QString where = location.isLocalFile() ? location.toLocalFile() : location.toDisplayString();
    return u"<html><head><meta charset=\"utf-8\"><title>Страница не открылась</title></head>"
           "<body><h2>Страница не открылась</h2><p>Не удалось прочитать файл <b>%1</b>.</p><p>%2</p></body></html>"_s
               .arg(where.toHtmlEscaped(), reason.toHtmlEscaped());
}

QString tooComplexPageHtml(const QUrl &location, const PassedLimit &limit)
{
    const QString where = location.isLocalFile() ? location.toLocalFile() : location.toDisplayString();
    return u"<html><head><meta charset=\"utf-8\"><title>Страница слишком сложна для показа</title></head>"
           "<body><h2>Страница слишком сложна для показа</h2><p>Страница <b>%1</b> не показана: %2</p></body></html>"_s
               .arg(where.toHtmlEscaped(), passedLimitText(limit).toHtmlEscaped());
}

LiteHtmlDocument::LiteHtmlDocument(QWidget *parent, const QString &atlasFolder, Events events,
                                   std::function<void(const QUrl &)> followLink)
    : m_view(new LiteHtmlView(parent)), m_events(std::move(events)), m_followLink(std::move(followLink)),
      m_atlasFolder(atlasFolder)
{
    QObject::connect(m_view, &LiteHtmlView::pictureRequested, m_view, [this](const PictureRequest &request) {
        if (m_events.pictureRequested) {
            m_events.pictureRequested(request);
        }
    });
    QObject::connect(m_view, &LiteHtmlView::linkActivated, m_view, [this](const QUrl &href) { linkClicked(href); });
    m_budget = new QTimer(m_view);
    m_budget->setSingleShot(true);
    QObject::connect(m_budget, &QTimer::timeout, m_view, [this] {
        // The layout runs on, unseen: its page is dropped when it ends.
        ++m_generation;
        const auto budget = qint64(m_layoutBudget.count());
        m_html = tooComplexPageHtml(m_url, PassedLimit{PassedLimit::Time, budget, budget});
        show(std::make_unique<LitePage>(m_html, m_url, m_atlasFolder, pageLoader(m_url, m_atlasFolder), hooks()),
             false);
    });
    QObject::connect(m_view, &LiteHtmlView::findRequested, m_view, [this] {
        if (m_events.findRequested) {
            m_events.findRequested();
        }
    });
    QObject::connect(m_view, &LiteHtmlView::previewRequested, m_view, [this] {
        if (m_events.previewRequested) {
            m_events.previewRequested();
        }
    });
}

LiteHtmlDocument::~LiteHtmlDocument()
{
    delete m_view.data();
}

QWidget *LiteHtmlDocument::widget() const
{
    return m_view;
}

void LiteHtmlDocument::setUrl(const QUrl &url)
{
    if (m_view->page() && withoutFragment(url) == withoutFragment(m_url) && url.hasFragment()) {
        m_url = url;
        m_view->scrollToFragment(url.fragment());
        return;
    }
    m_url = url;
    m_refusal.reset();
    scheduleLoad();
}

void LiteHtmlDocument::showTooComplex(const QUrl &url, const PassedLimit &limit)
{
    m_url = url;
    m_refusal = limit;
    scheduleLoad();
}

void LiteHtmlDocument::scheduleLoad()
{
    // Laid out once the event loop is free: of quick clicks only the last page is laid out.
    if (!std::exchange(m_loadScheduled, true)) {
        QTimer::singleShot(0, m_view, [this] { load(); });
    }
}

void LiteHtmlDocument::load()
{
    m_loadScheduled = false;
    bool ok = true;
    std::optional<PassedLimit> refusal = std::exchange(m_refusal, std::nullopt);
    if (refusal) {
        ok = false;
    } else if (!m_url.isLocalFile()) {
        ok = false;
        m_html = unreadablePageHtml(m_url, u"Этот адрес открывается только в браузере."_s);
    } else if (const AtlasFile file = readAtlasFile(m_url.toLocalFile(), kLightLimits.bytes);
               file.problem == AtlasFile::TooLarge) {
        // Not even read: past its size, nothing else about the page matters.
        ok = false;
        refusal = PassedLimit{PassedLimit::Bytes, file.size, kLightLimits.bytes};
    } else if (!file.ok()) {
        ok = false;
        m_html = unreadablePageHtml(m_url, file.reason());
    } else {
        // The one guard before layout: whatever routed the page here, litehtml
        // lays out nothing it would take seconds over, or recurse past the
        // stack on. Measured as litehtml is given it: decoded.
        refusal = passedLimit(measurePageAt(m_url, file.bytes, m_atlasFolder), kLightLimits);
        ok = !refusal;
        m_html = ok ? decodePage(file.bytes) : QString();
    }
    if (refusal) {
        m_html = tooComplexPageHtml(m_url, *refusal);
    }
    if (ok) {
        layOutElsewhere(m_html);
        return;
    }
    // Our own pages are a few lines: laid out at once.
    ++m_generation;
    m_budget->stop();
    show(std::make_unique<LitePage>(m_html, m_url, m_atlasFolder, pageLoader(m_url, m_atlasFolder), hooks()), false);
}

LitePage::Hooks LiteHtmlDocument::hooks()
{
    LitePage::Hooks hooks;
    hooks.linkClicked = [this](const QUrl &href) {
        // The page goes away when a link opens another: leave its click handler first.
        QTimer::singleShot(0, m_view, [this, href] { linkClicked(href); });
    };
    hooks.cursorChanged = [this](Qt::CursorShape shape) { m_view->viewport()->setCursor(shape); };
    return hooks;
}

namespace {

// The threads the pages are laid out on. Never destroyed: a layout past its
// budget cannot be stopped, and the program does not wait for it at exit.
QThreadPool *layoutPool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(4);
        return threads;
    }();
    return pool;
}

std::atomic<int> runningLayouts{0};

} // namespace

int LiteHtmlDocument::layoutsRunning()
{
    return runningLayouts.load();
}

void LiteHtmlDocument::layOutElsewhere(const QString &html)
{
    const quint64 generation = ++m_generation;
    // The width the view will lay it out at, so that it need not again.
    const int width = qMax(1, int(m_view->viewport()->width() / m_view->zoom()));
    QPointer<LiteHtmlView> view = m_view;
    ++runningLayouts;
    layoutPool()->start([this, view, generation, width, html, url = m_url, folder = m_atlasFolder,
                         loader = pageLoader(m_url, m_atlasFolder), hooks = hooks()]() mutable {
        auto page = std::make_unique<LitePage>(html, url, folder, loader, hooks);
        page->layOut(width);
        --runningLayouts;
        // Back on the window's thread, where a page no longer wanted goes too.
        auto laidOut = std::make_shared<std::unique_ptr<LitePage>>(std::move(page));
        QMetaObject::invokeMethod(
            qApp,
            [this, view = std::move(view), generation, laidOut] {
                if (!view || generation != m_generation) {
                    return;
                }
                m_budget->stop();
                show(std::move(*laidOut), true);
            },
            Qt::QueuedConnection);
    });
    m_budget->start(m_layoutBudget);
}

void LiteHtmlDocument::show(std::unique_ptr<LitePage> page, bool ok)
{
    m_view->setPage(std::move(page), m_url.fragment());
#if defined(__GLIBC__)
    // The page let go of just now held its pictures and layout in the middle
    // of the heap, which the allocator keeps for itself. After 200 pages the
    // program held 38.6-39.8 MiB without this and 37.5-37.9 MiB with it,
    // against 35.3 MiB at the start page (the target is at most 1.1 times
    // that); it takes 0.1-0.5 ms a page.
    malloc_trim(0);
#endif
    if (m_events.loadFinished) {
        m_events.loadFinished(ok);
    }
}

void LiteHtmlDocument::linkClicked(const QUrl &href)
{
    if (href.isLocalFile() && isPictureLink(href)) {
        // A picture is looked at in the micrograph window, never as a bare file in the pane.
        if (m_events.pictureRequested) {
            m_events.pictureRequested(linkedPictureRequest(href));
        }
        return;
    }
    const QString scheme = href.scheme().toLower();
    if (href.isLocalFile() || scheme == u"http"_s || scheme == u"https"_s) {
        if (href.hasFragment() && withoutFragment(href) == withoutFragment(m_url)) {
            m_url = href;
            m_view->scrollToFragment(href.fragment());
        } else if (m_followLink) {
            m_followLink(href);
        }
        return;
    }
    QDesktopServices::openUrl(href);
}

PictureRequest LiteHtmlDocument::linkedPictureRequest(const QUrl &href) const
{
    PictureRequest request{href, {}, {}, true};
    if (const LitePage *page = m_view ? m_view->page() : nullptr) {
        request.pageText = page->plainText();
        // The caption of the page picture the link wraps, which names the same picture or its original.
        for (const LitePage::Picture &picture : page->pictures()) {
            if (picture.source == href || originalPictureOf(picture.source) == href) {
                request.caption = picture.caption;
                break;
            }
        }
    }
    return request;
}

void LiteHtmlDocument::find(const QString &text, bool backward)
{
    const FindResult result = m_view->find(text, backward);
    if (m_events.findFinished) {
        m_events.findFinished(result);
    }
}

void LiteHtmlDocument::print(QPrinter *printer)
{
    // Printing runs after the request returns, as the pane expects of every engine.
    QTimer::singleShot(0, m_view, [this, printer] {
        const bool ok = printNow(printer);
        if (m_events.printFinished) {
            m_events.printFinished(ok);
        }
    });
}

// Lays the page out afresh for the paper and prints it sheet by sheet, cutting
// between lines and pictures. Text goes to the printer as text.
bool LiteHtmlDocument::printNow(QPrinter *printer)
{
    const QRectF paper = printer->pageLayout().paintRectPixels(printer->resolution());
    const qreal scale = printer->resolution() / kCssDpi;
    const int sheetWidth = int(paper.width() / scale);
    const int sheetHeight = int(paper.height() / scale);
    LitePage page(m_html, m_url, m_atlasFolder, pageLoader(m_url, m_atlasFolder));
    page.layOut(sheetWidth, true);
    // The page's title names the printout: the PDF's title, the print queue's job.
    printer->setDocName(page.title().isEmpty() ? QFileInfo(m_url.path()).fileName() : page.title());
    QList<QRect> boxes = page.pictureBoxes();
    for (const LitePage::TextRun &run : page.textRuns()) {
        boxes << run.box;
    }
    QList<int> tops = pageBreaks(boxes, page.height(), sheetHeight);
    tops.prepend(0);
    QPainter painter;
    if (!painter.begin(printer)) {
        return false;
    }
    for (qsizetype i = 0; i < tops.size(); ++i) {
        if (i > 0 && !printer->newPage()) {
            return false;
        }
        const int top = tops.at(i);
        const int bottom = i + 1 < tops.size() ? tops.at(i + 1) : page.height();
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -top);
        const QRect sheet(0, top, sheetWidth, bottom - top);
        painter.setClipRect(sheet);
        page.paint(&painter, sheet);
        painter.restore();
    }
    return painter.end();
}

} // namespace tevrolan
