#pragma once

#include <QObject>
#include <QPointer>

class QWindow;
class QWidget;

namespace tevrolan {

// Decides when the main window's activation handler runs: when the window
// first becomes active, and when focus comes back to it from a form of the
// program that asks for it (the exit question). Not after the platform's own
// dialogs (error box, About box, print dialog), and not when the user comes
// back from another application: the previous active window of the program
// tells these apart.
class ActivationTracker final : public QObject
{
    Q_OBJECT

public:
    // Marks a window whose closing hands activation back to the main window.
    static void markReturnsActivation(QWidget *window);

    explicit ActivationTracker(QWidget *mainWindow);

    // The main window was shown for the first time: it is the program's active
    // form now, whether or not the platform hands it the focus at once.
    void firstShown();

Q_SIGNALS:
    void activated();

private:
    void focusWindowChanged(QWindow *now);

    QWidget *m_main;
    QPointer<QWindow> m_lastProgramWindow;
    bool m_returnsActivation = false;
    bool m_everActive = false;
};

} // namespace tevrolan
