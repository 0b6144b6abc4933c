#include "app/KeyboardLayout.h"

#include <QGuiApplication>
#if defined(Q_OS_LINUX)
#include <QtGui/qguiapplication_platform.h>
#endif

#if defined(Q_OS_WIN)
#include <windows.h>
#elif __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>
#define TEVROLAN_HAVE_XKB 1
#endif

#include <cstring>

namespace tevrolan {

#if defined(TEVROLAN_HAVE_XKB)
namespace {

bool isRussianGroupName(const char *name)
{
    // XKB names groups by the layout's description ("Russian", "Russian (phonetic)").
    return name != nullptr && std::strncmp(name, "Russian", 7) == 0;
}

bool lockRussianGroup(Display *display)
{
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) {
        return false;
    }
    bool locked = false;
    if (XkbGetNames(display, XkbGroupNamesMask, keyboard) == Success && keyboard->names != nullptr) {
        for (int group = 0; group < XkbNumKbdGroups && !locked; ++group) {
            const Atom atom = keyboard->names->groups[group];
            if (atom == None) {
                continue;
            }
            char *name = XGetAtomName(display, atom);
            if (isRussianGroupName(name)) {
                locked = XkbLockGroup(display, XkbUseCoreKbd, unsigned(group)) == True;
            }
            if (name != nullptr) {
                XFree(name);
            }
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return locked;
}

} // namespace
#endif

bool activateRussianLayout()
{
#if defined(Q_OS_WIN)
    HKL layout = LoadKeyboardLayoutA("00000419", 0);
    return layout != nullptr && ActivateKeyboardLayout(layout, 0) != nullptr;
#elif defined(TEVROLAN_HAVE_XKB)
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) {
        return false;
    }
    return lockRussianGroup(x11->display());
#else
    return false;
#endif
}

} // namespace tevrolan
