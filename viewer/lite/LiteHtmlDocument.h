#pragma once

#include "viewer/DocumentEngine.h"
#include "viewer/PageLimits.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace tevrolan {

class LiteHtmlView;

// The document pane's light engine: litehtml laid out and painted on the UI
// thread, for the static pages an atlas is made of. A link it cannot show
// itself goes back to the pane through `followLink`.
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

private:
    void scheduleLoad();
    void load();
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
};

// The page a browser would show in place of one it could not read.
QString unreadablePageHtml(const QUrl &location, const QString &reason);
// Ours in place of a page past an engine's limits: «Страница слишком сложна для показа».
QString tooComplexPageHtml(const QUrl &location, const PassedLimit &limit);

} // namespace tevrolan
