#pragma once

#include "viewer/DocumentEngine.h"

#include <QPointer>

#include <functional>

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
    LiteHtmlView *view() const;
    void setUrl(const QUrl &url) override;
    QUrl url() const override { return m_url; }
    void print(QPrinter *printer) override;
    void setAtlasFolder(const QString &folder) override { m_atlasFolder = folder; }
    void find(const QString &text, bool backward) override;

private:
    void load();
    void linkClicked(const QUrl &href);
    PictureRequest linkedPictureRequest(const QUrl &href) const;
    bool printNow(QPrinter *printer);

    QPointer<LiteHtmlView> m_view;
    Events m_events;
    std::function<void(const QUrl &)> m_followLink;
    QString m_atlasFolder;
    QUrl m_url;
    QString m_html; // the page on show, decoded, for printing
    bool m_loadScheduled = false;
};

// The page a browser would show in place of one it could not read.
QString unreadablePageHtml(const QUrl &location, const QString &reason);

} // namespace tevrolan
