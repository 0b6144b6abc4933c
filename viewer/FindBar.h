#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tevrolan {

// The bar under the page that finds text in it: what to find, the next and
// the previous match, and how many there are. It asks for the search and
// shows the answer; the pane runs it in the engine on show, and closes it.
class FindBar final : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    QString text() const;
    // Shows the bar with its text selected, for typing over it.
    void open();
    // The answer to the last search: `matches` found, the `current` one (from 1) shown.
    void showResult(int matches, int current);
    // No answer on show: the page changed or the text was emptied.
    void clearResult();
    QString resultText() const;

Q_SIGNALS:
    // The reader asked for the next match of `text`, or the previous one.
    void findRequested(const QString &text, bool backward);

private:
    QLineEdit *m_edit;
    QPushButton *m_next;
    QPushButton *m_previous;
    QLabel *m_result;
};

} // namespace tevrolan
