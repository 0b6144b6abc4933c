#pragma once

#include <QWidget>

class QTableWidget;

namespace tevrolan {

class Measurements;

// The lengths measured on the picture, in micrometres once it is calibrated: listed, removed, copied.
class LengthsPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit LengthsPanel(Measurements *measurements, QWidget *parent = nullptr);

    void removeSelected();
    void copy();
    // Selects the length measured last, as after it is drawn.
    void selectLast();

Q_SIGNALS:
    void message(const QString &text);

private:
    void refresh();

    Measurements *m_measurements;
    QTableWidget *m_lengths = nullptr;
};

} // namespace tevrolan
