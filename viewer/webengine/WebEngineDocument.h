#pragma once

#include "viewer/DocumentEngine.h"

#include <QElapsedTimer>
#include <QPointer>

class QWebEngineView;

namespace tevrolan {

class AtlasPageScheme;

// The document pane's engine: one QWebEngineView set up for local atlas pages.
class WebEngineDocument final : public DocumentEngine
{
public:
    WebEngineDocument(QWidget *parent, const QString &atlasFolder, Events events);
    ~WebEngineDocument() override;

    QWidget *widget() const override;
    void setUrl(const QUrl &url) override;
    QUrl url() const override;
    void print(QPrinter *printer) override;
    void setAtlasFolder(const QString &folder) override;
    void find(const QString &text, bool backward) override;

private:
    void startLoad(const QUrl &url);
    void showRendererDied();

    QPointer<QWebEngineView> m_view;
    // Undone before the view goes: a view being destroyed hands its focus on, and is no view by then.
    QMetaObject::Connection m_focusBack;
    AtlasPageScheme *m_pages = nullptr; // null when the scheme came too late to register
    Events m_events;
    QUrl m_asked;  // the page of the running load, when the program asked for it
    QUrl m_queued; // asked for while a load runs; started when it ends
    bool m_loading = false;
    QElapsedTimer m_loadClock;
};

} // namespace tevrolan
