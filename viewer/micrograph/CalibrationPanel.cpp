#include "viewer/micrograph/CalibrationPanel.h"

#include "content/AtlasError.h"
#include "measure/Calibration.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/NumberBox.h"
#include "viewer/micrograph/PanelWidgets.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

QHash<QUrl, SessionCalibration> &sessionCalibrations()
{
    static QHash<QUrl, SessionCalibration> calibrations;
    return calibrations;
}

} // namespace

std::optional<SessionCalibration> sessionCalibration(const QUrl &picture)
{
    const auto found = sessionCalibrations().constFind(picture);
    return found == sessionCalibrations().cend() ? std::nullopt : std::optional<SessionCalibration>(*found);
}

CalibrationPanel::CalibrationPanel(Measurements *measurements, QWidget *parent)
    : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *drawn = new QGroupBox(u"По масштабной метке"_s, this);
    auto *drawnLayout = new QVBoxLayout(drawn);
    auto *how = new QLabel(u"Режим «Калибровка» (K): проведите линию вдоль масштабной метки снимка, введите ее "
                           "длину и нажмите «Применить калибровку»."_s,
                           drawn);
    how->setWordWrap(true);
    drawnLayout->addWidget(how);
    m_line = selectableLabel(drawn, u"CalibrationLine"_s, u"Линия калибровки"_s);
    drawnLayout->addWidget(m_line);
    auto *form = new QFormLayout;
    m_barLength = new NumberBox(drawn);
    nameControl(m_barLength, u"BarLength"_s, u"Длина масштабной метки в микрометрах"_s);
    m_barLength->setRange(0.0, 1000000.0);
    m_barLength->setDecimals(4);
    m_barLength->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    m_barLength->setValue(10.0);
    form->addRow(u"Длина метки, мкм:"_s, m_barLength);
    form->addRow(m_barLength->note());
    drawnLayout->addLayout(form);
    auto *apply = panelButton(drawn, u"Применить калибровку"_s, u"ApplyCalibration"_s);
    connect(apply, &QPushButton::clicked, this, [this] { applyDrawn(); });
    connect(m_barLength, &QAbstractSpinBox::editingFinished, this, [this] {
        // Enter in the box applies what it holds, as the button would.
        if (m_barLength->hasFocus() && m_measurements->overlay().calibrationLine) {
            applyDrawn();
        }
    });
    drawnLayout->addWidget(apply);
    layout->addWidget(drawn);

    auto *typed = new QGroupBox(u"Известный масштаб"_s, this);
    auto *typedForm = new QFormLayout(typed);
    m_typedScale = new NumberBox(typed);
    nameControl(m_typedScale, u"TypedScale"_s, u"Микрометров в пикселе снимка"_s);
    m_typedScale->setRange(0.0, 1000000.0);
    // Five decimals: a scale drawn along a bar and shown here comes back from «Задать масштаб» within 0.02 % down to
    // 0.025 µm a pixel.
    m_typedScale->setDecimals(5);
    // A scale is corrected by a share of itself: 2 % a step, where a fixed 0.1 would be twice a fine scale itself.
    m_typedScale->setRelativeStep(0.02);
    m_typedScale->setValue(1.0);
    typedForm->addRow(u"Мкм в пикселе:"_s, m_typedScale);
    typedForm->addRow(m_typedScale->note());
    auto *setTyped = panelButton(typed, u"Задать масштаб"_s, u"ApplyTypedScale"_s);
    connect(setTyped, &QPushButton::clicked, this, [this] { applyTyped(); });
    typedForm->addRow(setTyped);
    connect(m_typedScale, &QAbstractSpinBox::editingFinished, this, [this] {
        // Enter in the box sets the scale it holds, as the button would.
        if (m_typedScale->hasFocus()) {
            applyTyped();
        }
    });
    layout->addWidget(typed);
    layout->addStretch(1);

    connect(m_measurements, &Measurements::changed, this, &CalibrationPanel::refresh);
    refresh();
}

void CalibrationPanel::refresh()
{
    const std::optional<QLineF> line = m_measurements->overlay().calibrationLine;
    showResult(m_line, line ? u"Линия калибровки: %1 пикс."_s.arg(russianNumber(line->length(), 1))
                            : u"Линия калибровки не проведена."_s);
    const std::optional<double> calibration = m_measurements->calibration();
    // A typed correction starts from the scale in force; what the student is typing stays until the scale moves.
    if (calibration && calibration != m_scaleInTypedBox) {
        m_scaleInTypedBox = calibration;
        m_typedScale->setValue(*calibration);
    }
}

void CalibrationPanel::askBarLength()
{
    m_barLength->setFocus(Qt::OtherFocusReason);
    m_barLength->selectAll();
}

bool CalibrationPanel::applyDrawn()
{
    m_barLength->commitTyped();
    const std::optional<QLineF> line = m_measurements->overlay().calibrationLine;
    if (!line) {
        Q_EMIT message(u"Сначала в режиме «Калибровка» проведите линию вдоль масштабной метки снимка."_s);
        return false;
    }
    try {
        const double calibration = calibrationFromLine(*line, m_barLength->value());
        sessionCalibrations().insert(m_picture, {calibration, kFromSession});
        // The line and the scale it gave are one step to undo.
        m_measurements->calibrateFromLine(calibration, kFromSession);
        Q_EMIT message({});
        return true;
    } catch (const AtlasError &error) {
        Q_EMIT message(error.message());
        return false;
    }
}

bool CalibrationPanel::applyTyped()
{
    m_typedScale->commitTyped();
    const double micrometresPerPixel = m_typedScale->value();
    if (!(micrometresPerPixel > 0.0)) {
        Q_EMIT message(u"Масштаб должен быть больше нуля микрометров в пикселе."_s);
        return false;
    }
    sessionCalibrations().insert(m_picture, {micrometresPerPixel, kTyped});
    m_measurements->setCalibration(micrometresPerPixel, kTyped);
    Q_EMIT message({});
    return true;
}

} // namespace tevrolan
