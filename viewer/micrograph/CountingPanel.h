#pragma once

#include "measure/CountingRegion.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace tevrolan {

class Measurements;

// The assisted counts of one picture, shown from its Measurements and
// edited through it: the Jeffries count in a region, the phase by a
// threshold with its tint over the picture and the carbon it suggests, the
// point count, and the list of fields of view with their statistics.
class CountingPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit CountingPanel(Measurements *measurements, QWidget *parent = nullptr);

    CountingRegion::Shape regionShape() const;
    // Fits the controls to the model; run on its changed().
    void refresh();

Q_SIGNALS:
    void regionShapeChanged(tevrolan::CountingRegion::Shape shape);
    void message(const QString &text);

private:
    QWidget *buildJeffriesBox();
    QWidget *buildPhaseBox();
    QWidget *buildPointsBox();
    QWidget *buildFieldsBox();
    void thresholdMoved(int threshold);
    void refreshFields();

    Measurements *m_measurements = nullptr;
    QComboBox *m_shape = nullptr;
    QLabel *m_jeffries = nullptr;
    QCheckBox *m_showPhase = nullptr;
    QComboBox *m_phase = nullptr;
    QSlider *m_thresholdSlider = nullptr;
    QSpinBox *m_thresholdBox = nullptr;
    QLabel *m_phaseResult = nullptr;
    QCheckBox *m_carbonSteel = nullptr;
    QLabel *m_carbonScope = nullptr;
    QLabel *m_pointsResult = nullptr;
    QTableWidget *m_fields = nullptr;
    QLabel *m_statistics = nullptr;
};

} // namespace tevrolan
