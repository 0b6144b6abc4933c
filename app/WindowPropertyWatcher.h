#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

class QWindow;

namespace tevrolan {

// Tells, on X11, when a property of `window` changes: the window manager
// announces the extents of the frame it draws around a window that way.
// Qt learns the new frame from it but sends the window no event, and what it
// reported before may have been taken while the frame was still being made.
// `changed` runs from the event loop, after Qt has seen the change.
class WindowPropertyWatcher final : public QObject, public QAbstractNativeEventFilter
{
public:
    WindowPropertyWatcher(QWindow *window, std::function<void()> changed);
    ~WindowPropertyWatcher() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWindow *m_window;
    std::function<void()> m_changed;
};

} // namespace tevrolan
