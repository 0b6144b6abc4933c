#pragma once

#ifdef QT_GUI_LIB
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: report it and stop, so that
// libFuzzer keeps the input that showed it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// A target's own preparation, run once the application object is there; a
// target that needs none defines none.
void fuzzSetUp() __attribute__((weak));

// Every target runs inside one application object of Qt, made before the
// first input: a QGuiApplication on the offscreen platform where the target
// draws or reads pictures, else a QCoreApplication. Each target includes this
// header from its one source file, so the definition is made once per target.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
#ifdef QT_GUI_LIB
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
#else
    static QCoreApplication application(*argc, *argv);
#endif
    if (fuzzSetUp) {
        fuzzSetUp();
    }
    return 0;
}
