#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace tevrolan {

class HistogramView;
class Measurements;

// The share of a phase: by a grey threshold over the whole picture (ASTM E1245), its tint over the picture, the
// histogram beside the threshold and the carbon it suggests; and by a grid of points counted (ASTM E562).
class PhasePanel final : public QWidget
{
    Q_OBJECT

public:
    explicit PhasePanel(Measurements *measurements, QWidget *parent = nullptr);

    // What reads the picture's pixels waits for its whole decode.
    void setPixelWorkEnabled(bool enabled);

private:
    QWidget *buildThresholdBox();
    QWidget *buildPointsBox();
    void thresholdMoved(int threshold);
    void refresh();

    Measurements *m_measurements;
    QCheckBox *m_showPhase = nullptr;
    QComboBox *m_phase = nullptr;
    QSlider *m_thresholdSlider = nullptr;
    QSpinBox *m_thresholdBox = nullptr;
    QPushButton *m_otsu = nullptr;
    HistogramView *m_histogram = nullptr;
    QLabel *m_phaseResult = nullptr;
    QCheckBox *m_carbonSteel = nullptr;
    QLabel *m_carbonScope = nullptr;
    QPushButton *m_grid = nullptr;
    QLabel *m_pointsResult = nullptr;
};

} // namespace tevrolan
