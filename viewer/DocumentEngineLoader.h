#pragma once

#include "viewer/DocumentEngine.h"

#include <memory>

namespace tevrolan {

// Loads the browser engine module beside the program and makes its views.
//
// The engine's views are drawn through OpenGL contexts that share with one
// context of the whole program. Qt makes that context while the application
// object is built when asked to, and setting up OpenGL there is the single
// largest cost before a first window. Here it is made on a thread of its own
// while the window is built, where the platform allows that (else when the
// first view is made), and the module is mapped on that thread too.
class DocumentEngineLoader final
{
public:
    // Starts loading the module in the background, once per process.
    static void prepare();
    // Waits for prepare() and makes an engine view in `parent`.
    // Throws AtlasError when there is no usable module.
    static std::unique_ptr<DocumentEngine> create(QWidget *parent, const QString &atlasFolder,
                                                  const DocumentEngine::Events &events);
    // Waits for prepare() to finish, so that nothing runs in the background
    // while the application object goes.
    static void waitForPreparation();
};

} // namespace tevrolan
