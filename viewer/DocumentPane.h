#pragma once

#include "viewer/DocumentEngine.h"
#include "viewer/EngineChoice.h"
#include "viewer/PictureRequest.h"

#include <QElapsedTimer>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

class QAction;
class QPrinter;
class QStackedLayout;

namespace tevrolan {

class DocumentEngine;
class FindBar;

// The document pane. Static pages are shown by the light engine; a page that
// needs a browser, or is past the light engine's limits, by the web engine,
// whose module is loaded only then. A page past the limits of every engine it
// may go to is shown as a page of ours that says which limit it passed. The
// pane holds at most one engine of each kind and shows the one of the page on
// show. An engine comes up once the pane has something to show and the event
// loop is free again: the window is on screen first, and a navigation asked
// for before that is kept and carried out then. Under the page the pane keeps
// the find bar: Ctrl+F opens it, F3 and Shift+F3 step through the matches,
// Esc closes it; the keys work anywhere in the window. The pane remembers the
// pages it showed, as a browser does: Alt+Left (or Backspace) and Alt+Right
// step back and forward through them while the focus is in the pane.
class DocumentPane final : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentPane(QWidget *parent = nullptr);
    ~DocumentPane() override;

    // Which engine shows the pages; set before the first navigation.
    void setEngineChoice(EngineChoice choice) { m_choice = choice; }
    EngineChoice engineChoice() const { return m_choice; }

    // Pages of this folder may name their pictures and links in any letter case.
    void setAtlasFolder(const QString &folder);

    // Throws AtlasError, keeping the page on show, for a location that names no page at all.
    void navigate(const QUrl &location);
    // The page on show, or the one asked for while its engine starts.
    QUrl url() const;

    // The view of the page on show (or asked for), its engine started now if
    // it was not yet. Throws AtlasError when the engine cannot be loaded.
    QWidget *view();
    bool hasView() const { return m_shown != nullptr; }
    // Whether the web engine was ever started in this pane.
    bool hasWebEngine() const { return m_web != nullptr; }

    // Prints the page on show to `printer`, which must outlive the print.
    // Returns false, changing nothing, while an earlier print is running.
    // Throws like view().
    bool print(QPrinter *printer);
    bool isPrinting() const { return m_printing; }
    // Shows the page on show as it will print, in Qt's preview window, from
    // which it can be printed. Does nothing while a print is running.
    void preview();

    // Find in page. openFind shows the bar with its text selected; findNext
    // and findPrevious step to the next or previous match of its text (the
    // bar opens when it holds none); closeFind hides it and drops the highlights.
    void openFind();
    void findNext();
    void findPrevious();
    void closeFind();
    FindBar *findBar() const { return m_findBar; }

    // The pages shown, oldest first, and which of them is on show.
    bool canGoBack() const { return m_historyAt > 0; }
    bool canGoForward() const { return m_historyAt + 1 < m_history.size(); }
    void back();
    void forward();

Q_SIGNALS:
    void loadFinished(bool ok);
    void printFinished(bool ok);
    // The reader asked to look at a picture of the page closely.
    void pictureRequested(const tevrolan::PictureRequest &request);
    // A picture file was dropped on the page, to be measured: the page stays.
    void pictureFileDropped(const QString &file);
    // The engine could not be started for a page asked for earlier.
    void engineFailed(const QString &message);
    // A search in the page ended: `matches` found, the `current` one (from 1) on show.
    void findFinished(int matches, int current);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<DocumentEngine> &engineSlot(EngineKind kind) { return kind == EngineKind::Light ? m_light : m_web; }
    void ensureView();
    void startDeferred();
    void bringToFront(DocumentEngine *engine);
    void deliver(DocumentEngine *engine, const QUrl &location, const PageRoute &route);
    void followLink(const QUrl &location);
    void find(const QString &text, bool backward);
    void findResult(const FindResult &result);
    void pageLoaded(bool ok);
    void remember(const QUrl &shown);
    void stepHistory(qsizetype step);

    EngineChoice m_choice = EngineChoice::PerPage;
    QStackedLayout *m_stack = nullptr;
    FindBar *m_findBar = nullptr;
    QAction *m_closeFind = nullptr;
    QString m_findText; // of the search under way, whose result is awaited
    std::unique_ptr<DocumentEngine> m_light;
    std::unique_ptr<DocumentEngine> m_web;
    DocumentEngine *m_shown = nullptr;
    QString m_atlasFolder;
    QUrl m_pending;
    EngineKind m_pendingKind = EngineKind::Light;
    PageRoute m_pendingRoute;
    bool m_startScheduled = false;
    bool m_startAfterPaint = false;
    bool m_painted = false;
    bool m_printing = false;
    // The last picture asked for and when: a double-click on a picture that is also a link asks twice.
    QUrl m_linkedPicture;
    QElapsedTimer m_linkedPictureClock;
    QList<QUrl> m_history;
    qsizetype m_historyAt = -1;
};

} // namespace tevrolan
