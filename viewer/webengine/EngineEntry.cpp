// The module's entry point, the one symbol it exports.

#include "viewer/webengine/WebEngineDocument.h"

#include <QQuickWindow>

extern "C" __attribute__((visibility("default"))) tevrolan::DocumentEngine *
tevrolan_create_document_engine(int version, QWidget *parent, const QString &atlasFolder,
                                const tevrolan::DocumentEngine::Events &events)
{
    if (version != tevrolan::kDocumentEngineVersion) {
        return nullptr;
    }
    // What the engine would have asked of Qt Quick, had it been linked into
    // the program: its views are drawn through OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    return new tevrolan::WebEngineDocument(parent, atlasFolder, events);
}
