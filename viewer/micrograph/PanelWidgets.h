#pragma once

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace tevrolan {

// The micrograph window's side panels name every control for tests and for a
// screen reader alike.
inline void nameControl(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

inline QPushButton *panelButton(QWidget *parent, const QString &text, const QString &objectName,
                                const QString &accessibleName = {})
{
    auto *push = new QPushButton(text, parent);
    nameControl(push, objectName, accessibleName.isEmpty() ? text : accessibleName);
    return push;
}

// A result a student copies into a report: selectable, and reached by Tab so a
// screen reader reads it, by its title and its value (see showResult()).
inline QLabel *selectableLabel(QWidget *parent, const QString &objectName, const QString &accessibleName)
{
    auto *label = new QLabel(parent);
    nameControl(label, objectName, accessibleName);
    label->setProperty("resultTitle", accessibleName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}

// Shows a result and tells a screen reader its value, not only its title, when it changes.
inline void showResult(QLabel *label, const QString &text)
{
    if (label->text() == text) {
        return;
    }
    label->setText(text);
    QString spoken = text;
    spoken.replace(QLatin1Char('\n'), QLatin1String("; "));
    label->setAccessibleName(label->property("resultTitle").toString() + QLatin1String(": ") + spoken);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// Keeps the wheel from changing a choice or a slider that has not the keyboard focus: scrolling over a panel
// never edits what happens to lie under the pointer. The wheel goes on to the panel.
class WheelOnlyWithFocus final : public QObject
{
public:
    static void install(QWidget *control)
    {
        static auto *guard = new WheelOnlyWithFocus;
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(guard);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget *>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace tevrolan
