#pragma once

#include "viewer/PictureRequest.h"

#include <QString>
#include <QUrl>

#include <functional>

class QPrinter;
class QWidget;

namespace tevrolan {

// The answer to a search in the page: how many matches there are, and which
// of them (from 1) is shown now; 0 when there is none.
struct FindResult
{
    int matches = 0;
    int current = 0;
};

// What the document pane needs of an engine that shows pages: the light one
// in viewer/lite, and the web engine, which lives in a module of its own,
// loaded only for a page that needs a browser: its libraries alone take
// longer to map and relocate than the whole window takes to appear.
class DocumentEngine
{
public:
    struct Events
    {
        std::function<void(bool ok)> loadFinished;
        std::function<void(bool ok)> printFinished;
        std::function<void(const PictureRequest &request)> pictureRequested;
        std::function<void(const FindResult &result)> findFinished;
        // The reader asked to find in the page (the page's context menu).
        std::function<void()> findRequested;
        // The reader asked to see the page as it will print (the page's context menu).
        std::function<void()> previewRequested;
    };

    virtual ~DocumentEngine() = default;

    // The view, a child of the parent the engine was made for.
    virtual QWidget *widget() const = 0;
    virtual void setUrl(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    // `printer` must outlive the print; Events::printFinished tells its end.
    virtual void print(QPrinter *printer) = 0;
    // Pages of this folder may name their pictures and links in any letter case.
    virtual void setAtlasFolder(const QString &folder) = 0;
    // Finds `text` in the page, highlights every match and brings one into
    // view: the first, or for the text of the last search the next (with
    // `backward` the previous) one, round from the last to the first.
    // Events::findFinished tells the result. An empty text clears the highlights.
    virtual void find(const QString &text, bool backward) = 0;
};

// The module's one entry point. Raise the version whenever this interface changes:
// a module of another version refuses to make an engine.
inline constexpr int kDocumentEngineVersion = 4;
inline constexpr char kDocumentEngineEntry[] = "tevrolan_create_document_engine";
using CreateDocumentEngine = DocumentEngine *(*)(int version, QWidget *parent, const QString &atlasFolder,
                                                 const DocumentEngine::Events &events);

} // namespace tevrolan
