// The module's entry point, the one symbol it exports.

#include "viewer/webengine/WebEngineDocument.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace {

// Whether OpenGL is known to be drawn by the processor here (Mesa's
// llvmpipe, softpipe or swrast, as in virtual machines and on X servers
// without a graphics card). Drawing the engine's frames through such an
// OpenGL only adds work: every frame is drawn, then composed with the whole
// window and copied out again, all on the processor, while its own software
// drawing paints just what changed. When the renderer cannot be asked, the
// answer is no and OpenGL is used as before.
bool openGLIsSoftware()
{
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid()) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!surface.isValid() || !shared->makeCurrent(&surface)) {
        return false;
    }
    const auto *renderer = reinterpret_cast<const char *>(shared->functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer).toLower();
    shared->doneCurrent();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast") ||
           name.contains("software rasterizer");
}

} // namespace

extern "C" __attribute__((visibility("default"))) tevrolan::DocumentEngine *
tevrolan_create_document_engine(int version, QWidget *parent, const QString &atlasFolder,
                                const tevrolan::DocumentEngine::Events &events)
{
    if (version != tevrolan::kDocumentEngineVersion) {
        return nullptr;
    }
    // What the engine would have asked of Qt Quick, had it been linked into
    // the program: its views are drawn through OpenGL, unless that OpenGL is
    // software, when Qt Quick and the engine draw in software themselves.
    static const bool software = openGLIsSoftware();
    // A script's heap stops at 192 MiB, so that a page that allocates without
    // end ends its own process (which the pane then says) long before the
    // machine runs short: unbounded, the renderer grew to 3.7 GiB. Read by the
    // engine when it starts, which is after this.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--js-flags")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.append(" --js-flags=--max-old-space-size=192").trimmed());
    }
    QQuickWindow::setGraphicsApi(software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGLRhi);
    return new tevrolan::WebEngineDocument(parent, atlasFolder, events);
}
