#pragma once

#include <QObject>

class QWidget;

namespace tevrolan {

// The keyboard's way through a control: Return or Enter on it opens what is
// current as a click does, and Ctrl+Tab (Ctrl+Shift+Tab) leaves it for the
// next (previous) control of the window, where its own Tab walks within it.
class ControlKeys final : public QObject
{
    Q_OBJECT

public:
    // Watches `control`; the watcher belongs to it.
    explicit ControlKeys(QWidget *control);

    // The next or previous control in the window's tab order from `from`,
    // outside it and its children, that takes the focus by Tab; null when none does.
    static QWidget *neighbour(QWidget *from, bool next);

Q_SIGNALS:
    // Return or Enter, alone, on the control.
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_control;
};

} // namespace tevrolan
