#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace tevrolan {

// The micrograph window's side panels name every control for tests and for a
// screen reader alike.
inline void nameControl(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

// A result a student copies into a report: selectable, and reached by Tab so a
// screen reader reads it.
inline QLabel *selectableLabel(QWidget *parent, const QString &objectName, const QString &accessibleName)
{
    auto *label = new QLabel(parent);
    nameControl(label, objectName, accessibleName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}

} // namespace tevrolan
