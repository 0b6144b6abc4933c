#pragma once

#include "viewer/DocumentEngine.h"

#include <QPointer>

class QWebEngineView;

namespace tevrolan {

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

private:
    QPointer<QWebEngineView> m_view;
    Events m_events;
};

} // namespace tevrolan
