#pragma once

#include "viewer/DocumentEngine.h"
#include "viewer/PageLimits.h"
#include "viewer/lite/LitePage.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#include <functional>
#include <optional>

namespace tevrolan {

class LiteHtmlView;

// The document pane's light engine: litehtml, for the static pages an atlas
// is made of. A page is parsed and laid out off the window's thread, so that
// a page the measure misjudged cannot stop the window; one that is not laid
// out within the budget is given up for our «Страница слишком сложна» page.
// It is painted on the window's thread. A link it cannot show itself goes
// back to the pane through `followLink`.
class LiteHtmlDocument final : public DocumentEngine
{
public:
    LiteHtmlDocument(QWidget *parent, const QString &atlasFolder, Events events,
                     std::function<void(const QUrl &)> followLink);
    ~LiteHtmlDocument() override;

    QWidget *widget() const override;
    // Pages past the light engine's limits are not laid out: a page of ours says which limit they passed.
    void setUrl(const QUrl &url) override;
    // Shows, in place of the page at `url`, that it passed `limit`.
    void showTooComplex(const QUrl &url, const PassedLimit &limit);
    QUrl url() const override { return m_url; }
    void print(QPrinter *printer) override;
    void setAtlasFolder(const QString &folder) override { m_atlasFolder = folder; }
    void find(const QString &text, bool backward) override;

    // How long a page may take to be parsed and laid out. Ordinary pages take
    // well under a second on the slowest machine we measured (bench/pages.py).
    static constexpr std::chrono::milliseconds kLayoutBudget{5000};
    void setLayoutBudget(std::chrono::milliseconds budget) { m_layoutBudget = budget; }
    // Layouts still running off the window's thread, given up or not: one past
    // its budget cannot be stopped and runs to its end.
    static int layoutsRunning();

private:
    void scheduleLoad();
    void load();
    void layOutElsewhere(const QString &html);
    void show(std::unique_ptr<LitePage> page, bool ok);
    LitePage::Hooks hooks();
    void linkClicked(const QUrl &href);
    PictureRequest linkedPictureRequest(const QUrl &href) const;
    bool printNow(QPrinter *printer);

    QPointer<LiteHtmlView> m_view;
    Events m_events;
    std::function<void(const QUrl &)> m_followLink;
    QString m_atlasFolder;
    QUrl m_url;
    QString m_html;                       // the page on show, decoded, for printing
    std::optional<PassedLimit> m_refusal; // why the page asked for is not to be laid out
    bool m_loadScheduled = false;
    quint64 m_generation = 0; // of the page asked for last: a layout of an earlier one is dropped
    std::chrono::milliseconds m_layoutBudget = kLayoutBudget;
    QTimer *m_budget = nullptr;
};

// The page a browser would show in place of one it could not read.
QString unreadablePageHtml(const QUrl &location, const QString &reason);
// Ours in place of a page past an engine's limits: «Страница слишком сложна для показа».
QString tooComplexPageHtml(const QUrl &location, const PassedLimit &limit);

} // namespace tevrolan
