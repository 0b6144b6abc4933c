#include "viewer/DocumentEngineLoader.h"

#include "content/AtlasError.h"
#include "content/ProgramFiles.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <future>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

// Qt's own hook for the context that every OpenGL context of the program
// shares with; the same one Qt fills when the application is built with
// Qt::AA_ShareOpenGLContexts set.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace tevrolan {

namespace {

const QString moduleName = u"tevrolan-webengine.so"_s;

struct Loaded
{
    CreateDocumentEngine create = nullptr;
    QString error;
};

Loaded load(const QString &path)
{
    if (path.isEmpty()) {
        return {nullptr, u"нет файла "_s + moduleName};
    }
    QLibrary library(path);
    if (!library.load()) {
        return {nullptr, library.errorString()};
    }
    // The module stays mapped for the rest of the process: the engine cannot be unloaded.
    auto create = reinterpret_cast<CreateDocumentEngine>(library.resolve(kDocumentEngineEntry));
    if (!create) {
        return {nullptr, library.errorString()};
    }
    return {create, {}};
}

// The share context: in place, not yet made, before anything else happens, so
// that the engine finds the program prepared for it when it is mapped. It is
// made on the loading thread where the platform allows OpenGL off the main
// thread (nothing on the main thread touches OpenGL before the first view,
// which waits for the loading), else when the first view is made.
QOpenGLContext *g_shareContext = nullptr;
bool g_shareContextMade = false; // on the main thread, or before the loading ends

void makeShareContext()
{
    // As Qt does it: the context stays in place even where OpenGL is missing,
    // and the engine then draws in software.
    g_shareContext->setFormat(QSurfaceFormat::defaultFormat());
    g_shareContext->create();
    g_shareContextMade = true;
}

Loaded prepareInBackground(const QString &modulePath)
{
    if (g_shareContext && QOpenGLContext::supportsThreadedOpenGL()) {
        makeShareContext();
    }
    return load(modulePath);
}

void installShareContext()
{
    if (qt_gl_global_share_context()) {
        return; // Qt made one already
    }
    g_shareContext = new QOpenGLContext;
    qt_gl_set_global_share_context(g_shareContext);
    qAddPostRoutine([] {
        if (qt_gl_global_share_context() == g_shareContext) {
            qt_gl_set_global_share_context(nullptr);
        }
        delete std::exchange(g_shareContext, nullptr);
    });
}

std::mutex g_mutex;
std::shared_future<Loaded> g_loaded;

std::shared_future<Loaded> loaded()
{
    const std::lock_guard lock(g_mutex);
    return g_loaded;
}

} // namespace

void DocumentEngineLoader::prepare()
{
    const std::lock_guard lock(g_mutex);
    if (g_loaded.valid()) {
        return;
    }
    installShareContext();
    g_loaded = std::async(std::launch::async, prepareInBackground, programFile(moduleName)).share();
}

void DocumentEngineLoader::waitForPreparation()
{
    if (const auto state = loaded(); state.valid()) {
        state.wait();
    }
}

std::unique_ptr<DocumentEngine> DocumentEngineLoader::create(QWidget *parent, const QString &atlasFolder,
                                                             const DocumentEngine::Events &events)
{
    prepare();
    const Loaded result = loaded().get();
#if defined(__GLIBC__)
    // Setting up OpenGL and mapping the engine ran on a thread that has ended;
    // the heap it used is free but still held, until given back with the first view.
    static const bool trimmed = malloc_trim(0) >= 0;
    Q_UNUSED(trimmed);
#endif
    if (!result.create) {
        throw AtlasError(u"Не удалось загрузить модуль просмотра документов: "_s + result.error);
    }
    if (g_shareContext && !g_shareContextMade) {
        makeShareContext();
    }
    std::unique_ptr<DocumentEngine> engine(result.create(kDocumentEngineVersion, parent, atlasFolder, events));
    if (!engine) {
        throw AtlasError(u"Модуль просмотра документов другой версии: "_s + moduleName);
    }
    return engine;
}

} // namespace tevrolan
