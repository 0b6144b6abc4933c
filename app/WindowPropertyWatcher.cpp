#include "app/WindowPropertyWatcher.h"

#include <QCoreApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace tevrolan {

WindowPropertyWatcher::WindowPropertyWatcher(QWindow *window, std::function<void()> changed)
    : QObject(window), m_window(window), m_changed(std::move(changed))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowPropertyWatcher::~WindowPropertyWatcher()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowPropertyWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event another client sent.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window == m_window->winId()) {
        // Queued: the filter runs before Qt handles the event itself.
        QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
    }
    return false;
}

} // namespace tevrolan
