#include "viewer/ControlKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace tevrolan {

ControlKeys::ControlKeys(QWidget *control) : QObject(control), m_control(control)
{
    control->installEventFilter(this);
}

QWidget *ControlKeys::neighbour(QWidget *from, bool next)
{
    QWidget *window = from->window();
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w == window || from->isAncestorOf(w) || !w->isVisibleTo(window) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus)) {
            continue;
        }
        // A control that hands its focus on is reached through the one it hands it to.
        if (w->focusProxy() != nullptr) {
            continue;
        }
        return w;
    }
    return nullptr;
}

bool ControlKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control || event->type() != QEvent::KeyPress) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        Q_EMIT returnPressed();
        return true;
    }
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        const bool next = key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
        if (QWidget *target = neighbour(m_control, next)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }
    return false;
}

} // namespace tevrolan
