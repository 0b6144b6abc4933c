#include "viewer/DocumentEngineLoader.h"

#include "content/AtlasError.h"
#include "content/ProgramFiles.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>

using namespace Qt::StringLiterals;

// The web engine draws through OpenGL contexts that share with one context of
// the whole program, which Qt makes while the application object is built
// when Qt::AA_ShareOpenGLContexts is set, and the engine crashes without one.
// Made there, it costs every run: the program with its start page shown took
// 38-43 MiB PSS instead of 17-20 MiB (Xvfb, Mesa llvmpipe, three runs each),
// over Qt Assistant's 34 MiB. So it is made through Qt's own hook for it, the
// first time a page needs the web engine. Where the hook is not known to be
// there, the program sets the attribute before the application is built.
#if QT_CONFIG(opengl) && QT_VERSION < QT_VERSION_CHECK(7, 0, 0)
#define TEVROLAN_LATE_SHARE_CONTEXT 1
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE
#endif

namespace tevrolan {

namespace {

const QString moduleName = u"tevrolan-webengine.so"_s;

#ifdef TEVROLAN_LATE_SHARE_CONTEXT
void makeShareContext()
{
    if (qt_gl_global_share_context()) {
        return;
    }
    // As Qt does it: the context stays in place even where OpenGL is missing,
    // and the engine then draws in software.
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        QOpenGLContext *made = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete made;
    });
}
#endif

CreateDocumentEngine loadEntry()
{
#ifdef TEVROLAN_LATE_SHARE_CONTEXT
    makeShareContext();
#endif
    const QString path = programFile(moduleName);
    if (path.isEmpty()) {
        throw AtlasError(u"Не удалось загрузить модуль просмотра документов: нет файла "_s + moduleName);
    }
    QLibrary library(path);
    if (!library.load()) {
        throw AtlasError(u"Не удалось загрузить модуль просмотра документов: "_s + library.errorString());
    }
    // The module stays mapped for the rest of the process: the engine cannot be unloaded.
    auto create = reinterpret_cast<CreateDocumentEngine>(library.resolve(kDocumentEngineEntry));
    if (!create) {
        throw AtlasError(u"Не удалось загрузить модуль просмотра документов: "_s + library.errorString());
    }
    return create;
}

} // namespace

void DocumentEngineLoader::prepareApplication()
{
#ifndef TEVROLAN_LATE_SHARE_CONTEXT
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    // On Linux the browser engine shows a page's contents to a screen reader
    // only when told so; it still builds them only while a reader listens.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    }
}

std::unique_ptr<DocumentEngine> DocumentEngineLoader::create(QWidget *parent, const QString &atlasFolder,
                                                             const DocumentEngine::Events &events)
{
    static const CreateDocumentEngine create = loadEntry();
    std::unique_ptr<DocumentEngine> engine(create(kDocumentEngineVersion, parent, atlasFolder, events));
    if (!engine) {
        throw AtlasError(u"Модуль просмотра документов другой версии: "_s + moduleName);
    }
    return engine;
}

} // namespace tevrolan
