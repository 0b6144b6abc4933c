#include "app/ActivationTracker.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace tevrolan {

namespace {
constexpr char kReturnsActivation[] = "tevrolanReturnsActivation";
}

void ActivationTracker::markReturnsActivation(QWidget *window)
{
    window->setProperty(kReturnsActivation, true);
}

ActivationTracker::ActivationTracker(QWidget *mainWindow) : QObject(mainWindow), m_main(mainWindow)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ActivationTracker::focusWindowChanged);
}

void ActivationTracker::firstShown()
{
    if (m_everActive) {
        return;
    }
    m_everActive = true;
    m_lastProgramWindow = m_main->windowHandle();
    Q_EMIT activated();
}

void ActivationTracker::focusWindowChanged(QWindow *now)
{
    if (now == nullptr) {
        // Another application took the focus; the program's last window stays what it was.
        return;
    }
    const bool isMain = m_main->windowHandle() == now;
    const bool cameFromOther = m_lastProgramWindow != now;
    const bool runActivation = isMain && (!m_everActive || (cameFromOther && m_returnsActivation));
    m_lastProgramWindow = now;
    // Remember the mark now: by the time focus returns, the window may be gone.
    m_returnsActivation = false;
    if (!isMain) {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *widget : windows) {
            if (widget->windowHandle() == now) {
                m_returnsActivation = widget->property(kReturnsActivation).toBool();
                break;
            }
        }
    }
    if (isMain) {
        m_everActive = true;
    }
    if (runActivation) {
        Q_EMIT activated();
    }
}

} // namespace tevrolan
