#include "viewer/DocumentPane.h"

#include "content/AtlasError.h"
#include "viewer/AtlasFile.h"
#include "viewer/DocumentEngineLoader.h"
#include "viewer/DroppedPicture.h"
#include "viewer/FindBar.h"
#include "viewer/PageEncoding.h"
#include "viewer/PictureLink.h"
#include "viewer/lite/LiteHtmlDocument.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// The route of the page at `location`, read once before either engine sees it.
PageRoute routeOf(EngineChoice choice, const QUrl &location, const QString &atlasFolder)
{
    if (!location.isLocalFile()) {
        return routeFor(choice, location, false, {});
    }
    // Past every size limit a page is not read, which alone would hold the window for seconds.
    const AtlasFile file = readAtlasFile(location.toLocalFile(), std::max(kLightLimits.bytes, kWebLimits.bytes));
    if (file.problem == AtlasFile::TooLarge) {
        PageComplexity measured;
        measured.bytes = file.size;
        return routeFor(choice, location, false, measured);
    }
    if (!file.ok()) {
        // Each engine says in Russian why there is nothing to show.
        return routeFor(choice, location, false, {});
    }
    // Measured and looked through as the engines read it: decoded, so that a
    // UTF-16 page is no simpler than its markup.
    return routeFor(choice, location, pageNeedsBrowser(decodePage(file.bytes).toUtf8()),
                    measurePageAt(location, file.bytes, atlasFolder));
}

} // namespace

DocumentPane::DocumentPane(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedLayout), m_findBar(new FindBar(this)), m_closeFind(new QAction(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(m_stack, 1);
    column->addWidget(m_findBar);
    m_findBar->hide();
    setFocusPolicy(Qt::StrongFocus);

    connect(m_findBar, &FindBar::findRequested, this, &DocumentPane::find);
    // The window's own keys for finding: Ctrl+F, F3 and Shift+F3 wherever the focus is in it.
    const auto addKey = [this](QKeySequence::StandardKey key, Qt::ShortcutContext context,
                               void (DocumentPane::*run)()) {
        auto *action = new QAction(this);
        action->setShortcuts(key);
        action->setShortcutContext(context);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
        return action;
    };
    addKey(QKeySequence::Find, Qt::WindowShortcut, &DocumentPane::openFind);
    addKey(QKeySequence::FindNext, Qt::WindowShortcut, &DocumentPane::findNext);
    addKey(QKeySequence::FindPrevious, Qt::WindowShortcut, &DocumentPane::findPrevious);
    // Esc only while the bar is open, and from the pane: elsewhere it is the window's.
    m_closeFind->setShortcut(Qt::Key_Escape);
    m_closeFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_closeFind->setEnabled(false);
    connect(m_closeFind, &QAction::triggered, this, &DocumentPane::closeFind);
    addAction(m_closeFind);
    // Alt+Left and Alt+Right go back and forward from anywhere in the window, as in a browser: the tree would
    // otherwise take Alt+Left for Left and move its selection to the parent. Backspace only from the pane: in the
    // window's other controls it is theirs, and a text field (the find bar's) takes it first.
    const auto addHistoryKey = [this](const QList<QKeySequence> &keys, Qt::ShortcutContext context,
                                      void (DocumentPane::*run)()) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(context);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
    };
    addHistoryKey({QKeySequence(Qt::AltModifier | Qt::Key_Left), QKeySequence(Qt::Key_Back)}, Qt::WindowShortcut,
                  &DocumentPane::back);
    addHistoryKey({QKeySequence(Qt::Key_Backspace)}, Qt::WidgetWithChildrenShortcut, &DocumentPane::back);
    addHistoryKey({QKeySequence(Qt::AltModifier | Qt::Key_Right), QKeySequence(Qt::Key_Forward)}, Qt::WindowShortcut,
                  &DocumentPane::forward);
}

DocumentPane::~DocumentPane()
{
    // The views go before the pane they live in.
    m_shown = nullptr;
    m_light.reset();
    m_web.reset();
}

void DocumentPane::ensureView()
{
    if (m_pending.isEmpty()) {
        if (!m_shown) {
            // Asked for a view before any page: the pane's own engine, empty.
            m_pendingKind = m_choice == EngineChoice::Web ? EngineKind::Web : EngineKind::Light;
        } else {
            return;
        }
    }
    std::unique_ptr<DocumentEngine> &slot = engineSlot(m_pendingKind);
    if (!slot) {
        DocumentEngine::Events events;
        events.loadFinished = [this](bool ok) { pageLoaded(ok); };
        events.printFinished = [this](bool ok) {
            m_printing = false;
            Q_EMIT printFinished(ok);
        };
        events.pictureRequested = [this](const PictureRequest &request) {
            // A double-click on a linked picture follows the link, then asks again for the same picture
            // (or its original): one window. Only asks right after a link's are dropped, so Ctrl+M after
            // a double-click on a picture without a link still opens another window.
            const QUrl picture = originalPictureOf(request.picture);
            if (picture == m_linkedPicture && m_linkedPictureClock.isValid() &&
                m_linkedPictureClock.elapsed() < 2 * QApplication::doubleClickInterval()) {
                return;
            }
            if (request.fromLink) {
                m_linkedPicture = picture;
                m_linkedPictureClock.start();
            }
            Q_EMIT pictureRequested(request);
        };
        events.findFinished = [this](const FindResult &result) { findResult(result); };
        events.findRequested = [this] { openFind(); };
        // Once the context menu it came from is closed and gone.
        events.previewRequested = [this] { QTimer::singleShot(0, this, &DocumentPane::preview); };
        if (m_pendingKind == EngineKind::Light) {
            slot = std::make_unique<LiteHtmlDocument>(this, m_atlasFolder, events,
                                                      [this](const QUrl &location) { followLink(location); });
        } else {
            try {
                slot = DocumentEngineLoader::create(this, m_atlasFolder, events);
            } catch (const AtlasError &error) {
                if (m_pendingRoute.pastLight) {
                    // It went to the web engine only for being past the light engine's limits.
                    m_pendingKind = EngineKind::Light;
                    m_pendingRoute = {EngineKind::Light, m_pendingRoute.pastLight, std::nullopt};
                    ensureView();
                    return;
                }
                const QUrl page = std::exchange(m_pending, QUrl());
                throw AtlasError(u"Страницу «%1» можно показать только в браузере. "_s.arg(
                                     page.isLocalFile() ? page.toLocalFile() : page.toDisplayString()) +
                                 error.message());
            }
        }
        m_stack->addWidget(slot->widget());
        PictureDropCatcher::install(slot->widget(), [this](const QString &file) { Q_EMIT pictureFileDropped(file); });
    }
    bringToFront(slot.get());
    if (!m_pending.isEmpty()) {
        deliver(slot.get(), std::exchange(m_pending, QUrl()), m_pendingRoute);
    }
}

void DocumentPane::deliver(DocumentEngine *engine, const QUrl &location, const PageRoute &route)
{
    if (route.refused) {
        // Only the light engine is sent a page it is to refuse.
        static_cast<LiteHtmlDocument *>(engine)->showTooComplex(location, *route.refused);
    } else {
        engine->setUrl(location);
    }
}

void DocumentPane::bringToFront(DocumentEngine *engine)
{
    if (m_shown == engine) {
        return;
    }
    const bool hadFocus = hasFocus() || (m_shown && m_shown->widget()->hasFocus());
    m_shown = engine;
    m_stack->setCurrentWidget(engine->widget());
    setFocusProxy(engine->widget());
    if (hadFocus) {
        engine->widget()->setFocus();
    }
}

void DocumentPane::startDeferred()
{
    m_startScheduled = false;
    try {
        ensureView();
    } catch (const AtlasError &error) {
        Q_EMIT engineFailed(error.message());
    }
}

void DocumentPane::followLink(const QUrl &location)
{
    try {
        navigate(location);
    } catch (const AtlasError &error) {
        Q_EMIT engineFailed(error.message());
    }
}

void DocumentPane::setAtlasFolder(const QString &folder)
{
    m_atlasFolder = folder;
    for (const auto *slot : {&m_light, &m_web}) {
        if (*slot) {
            (*slot)->setAtlasFolder(folder);
        }
    }
}

QWidget *DocumentPane::view()
{
    ensureView();
    return m_shown->widget();
}

void DocumentPane::navigate(const QUrl &location)
{
    if (!location.isValid() || location.isEmpty() || location.isRelative()) {
        throw AtlasError(u"Не удалось открыть документ: неверный адрес «%1»"_s.arg(location.toString()));
    }
    const PageRoute route = routeOf(m_choice, location, m_atlasFolder);
    if (DocumentEngine *engine = engineSlot(route.engine).get(); engine && !m_startScheduled) {
        bringToFront(engine);
        deliver(engine, location, route);
        return;
    }
    m_pending = location;
    m_pendingKind = route.engine;
    m_pendingRoute = route;
    if (m_startScheduled) {
        return;
    }
    m_startScheduled = true;
    // Starting an engine holds the event loop for a while; a pane on its way
    // to the screen is painted first, so the window appears before that.
    if (isVisible() && !m_painted && !size().isEmpty()) {
        m_startAfterPaint = true;
    } else {
        QTimer::singleShot(0, this, &DocumentPane::startDeferred);
    }
}

void DocumentPane::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    m_painted = true;
    if (std::exchange(m_startAfterPaint, false)) {
        // Queued, so the frame being painted reaches the screen before the start.
        QTimer::singleShot(0, this, &DocumentPane::startDeferred);
    }
}

void DocumentPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A pane with no room is never painted: its page is not held back for it.
    if (size().isEmpty() && std::exchange(m_startAfterPaint, false)) {
        QTimer::singleShot(0, this, &DocumentPane::startDeferred);
    }
}

QUrl DocumentPane::url() const
{
    if (!m_pending.isEmpty() || !m_shown) {
        return m_pending;
    }
    return m_shown->url();
}

bool DocumentPane::print(QPrinter *printer)
{
    if (m_printing) {
        return false;
    }
    ensureView();
    m_printing = true;
    m_shown->print(printer);
    return true;
}

void DocumentPane::preview()
{
    if (m_printing || !m_shown) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, window());
    dialog.setObjectName(u"PrintPreview"_s);
    dialog.setWindowTitle(u"Предварительный просмотр"_s);
    // The preview asks for its sheets at once; the engine prints them once the
    // event loop is free, so the request waits for the end of that print here.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *sheets) {
        if (m_printing || !m_shown) {
            return;
        }
        QEventLoop printed;
        const QMetaObject::Connection done = connect(this, &DocumentPane::printFinished, &printed, &QEventLoop::quit);
        m_printing = true;
        m_shown->print(sheets);
        if (m_printing) {
            printed.exec();
        }
        disconnect(done);
    });
    dialog.exec();
}

void DocumentPane::pageLoaded(bool ok)
{
    if (m_shown) {
        remember(m_shown->url());
    }
    // A new page starts with nothing found; the bar, left open, looks for its text in it at once.
    m_findText.clear();
    m_findBar->clearResult();
    Q_EMIT loadFinished(ok);
    if (m_shown && m_findBar->isVisible() && !m_findBar->text().isEmpty()) {
        find(m_findBar->text(), false);
    }
}

void DocumentPane::remember(const QUrl &shown)
{
    // A step back or forward lands on the page it was sent to: nothing new to remember.
    if (shown.isEmpty() || (m_historyAt >= 0 && m_history.at(m_historyAt) == shown)) {
        return;
    }
    // Asked for a page on its way from the new one's: the pages ahead are dropped, as a browser drops them.
    m_history.resize(m_historyAt + 1);
    m_history.append(shown);
    m_historyAt = m_history.size() - 1;
    // A long session keeps the last thousand pages, not every one.
    constexpr qsizetype kKept = 1000;
    if (m_history.size() > kKept) {
        m_history.remove(0, m_history.size() - kKept);
        m_historyAt = m_history.size() - 1;
    }
}

void DocumentPane::back()
{
    stepHistory(-1);
}

void DocumentPane::forward()
{
    stepHistory(1);
}

void DocumentPane::stepHistory(qsizetype step)
{
    const qsizetype to = m_historyAt + step;
    if (to < 0 || to >= m_history.size()) {
        return;
    }
    m_historyAt = to;
    followLink(m_history.at(to));
}

void DocumentPane::openFind()
{
    m_findBar->open();
    m_closeFind->setEnabled(true);
}

void DocumentPane::findNext()
{
    if (m_findBar->text().isEmpty()) {
        openFind();
        return;
    }
    find(m_findBar->text(), false);
}

void DocumentPane::findPrevious()
{
    if (m_findBar->text().isEmpty()) {
        openFind();
        return;
    }
    find(m_findBar->text(), true);
}

void DocumentPane::closeFind()
{
    const bool hadFocus = m_findBar->isAncestorOf(focusWidget());
    m_findBar->hide();
    m_closeFind->setEnabled(false);
    m_findBar->clearResult();
    m_findText.clear();
    if (m_shown) {
        m_shown->find(QString(), false);
        if (hadFocus) {
            m_shown->widget()->setFocus();
        }
    }
}

void DocumentPane::find(const QString &text, bool backward)
{
    if (!m_shown) {
        return;
    }
    m_findText = text;
    if (text.isEmpty()) {
        m_findBar->clearResult();
    }
    m_shown->find(text, backward);
}

void DocumentPane::findResult(const FindResult &result)
{
    // Clearing the highlights answers too; that answer is not shown.
    if (m_findText.isEmpty()) {
        return;
    }
    m_findBar->showResult(result.matches, result.current);
    Q_EMIT findFinished(result.matches, result.current);
}

} // namespace tevrolan
