/*
 * Shows the share of a phase and lets the user steer it, with Measurements holding the values.
 * Controls write to Measurements, directly or through thresholdMoved, and its changed signal
 * brings refresh, which sets the widgets and result texts from it again. Because refresh writes to
 * the same widgets that report edits, it blocks their signals meanwhile. The enabled state of
 * m_showPhase also serves as the mark that the picture's pixels may be read, and refresh consults
 * it before asking for the histogram.
 */
#include "viewer/micrograph/PhasePanel.h"

#include "measure/CarbonEstimate.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/HistogramView.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/PanelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// The grid of the point count: 100 points, the usual first grid of ASTM E562.
constexpr int kGridSide = 10;

} // namespace

// Both boxes are built before the connection and the first refresh, since refresh uses widgets
// from each without checking for null. The measurements are not owned here and must be there for
// as long as the panel can refresh.
PhasePanel::PhasePanel(Measurements *measurements, QWidget *parent) : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildThresholdBox());
    layout->addWidget(buildPointsBox());
    layout->addStretch(1);
    connect(m_measurements, &Measurements::changed, this, &PhasePanel::refresh);
    refresh();
}

QWidget *PhasePanel::buildThresholdBox()
{
    auto *box = new QGroupBox(u"Доля фазы по порогу яркости (ASTM E1245)"_s, this);
    auto *layout = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    m_showPhase = new QCheckBox(u"Показать фазу"_s, box);
    nameControl(m_showPhase, u"ShowPhase"_s, u"Показать фазу цветом поверх снимка"_s);
    connect(m_showPhase, &QCheckBox::toggled, m_measurements, &Measurements::setTintShown);
    m_phase = new QComboBox(box);
    nameControl(m_phase, u"PhaseSide"_s, u"Какая фаза измеряется"_s);
    // The order is a contract: thresholdMoved and refresh take index 1 as light and 0 as dark.
    // Filling an empty combo box selects its first item and signals that, so the items go in
    // before the connection; otherwise building the panel would already set a threshold.
    m_phase->addItems({u"темная"_s, u"светлая"_s});
    WheelOnlyWithFocus::install(m_phase);
    // A change of phase goes the same way as a change of threshold, with the current level passed
    // again, because setThreshold takes the two together.
    connect(m_phase, &QComboBox::currentIndexChanged, this, [this] { thresholdMoved(m_measurements->threshold()); });
    row->addWidget(m_showPhase);
    row->addWidget(m_phase);
    layout->addLayout(row);
    m_histogram = new HistogramView(box);
    nameControl(m_histogram, u"Histogram"_s, u"Гистограмма яркости снимка с порогом"_s);
    layout->addWidget(m_histogram);
    auto *thresholdRow = new QHBoxLayout;
    m_thresholdSlider = new QSlider(Qt::Horizontal, box);
    nameControl(m_thresholdSlider, u"ThresholdSlider"_s, u"Порог яркости"_s);
    // The range matches the 256 grey levels of the histogram, and the spin box below must keep the
    // same one for both to show any threshold alike.
    m_thresholdSlider->setRange(0, 255);
    WheelOnlyWithFocus::install(m_thresholdSlider);
    m_thresholdBox = new QSpinBox(box);
    nameControl(m_thresholdBox, u"Threshold"_s, u"Порог яркости"_s);
    m_thresholdBox->setRange(0, 255);
    WheelOnlyWithFocus::install(m_thresholdBox);
    // Slider and spin box are not connected to each other. Either one reports to thresholdMoved,
    // and refresh sets both from the one stored threshold.
    connect(m_thresholdSlider, &QSlider::valueChanged, this, &PhasePanel::thresholdMoved);
    connect(m_thresholdBox, &QSpinBox::valueChanged, this, &PhasePanel::thresholdMoved);
    // The phase share's own threshold: Otsu's, or, where the histogram is one hump, halfway up the step of grey
    // at the phases' edges.
    m_otsu = panelButton(box, u"Авто"_s, u"OtsuThreshold"_s, u"Порог, найденный по снимку"_s);
    m_otsu->setToolTip(
        u"Порог по методу Оцу, а если у гистограммы один горб — посередине перепада серого на границах фаз"_s);
    connect(m_otsu, &QPushButton::clicked, m_measurements, &Measurements::useOtsuThreshold);
    thresholdRow->addWidget(m_thresholdSlider, 1);
    thresholdRow->addWidget(m_thresholdBox);
    thresholdRow->addWidget(m_otsu);
    layout->addLayout(thresholdRow);
    m_phaseResult = selectableLabel(box, u"PhaseResult"_s, u"Доля фазы и углерод"_s);
    layout->addWidget(m_phaseResult);
    // Two lines: the whole condition on one would widen the side panel past the window at 1366 × 768.
    m_carbonSteel = new QCheckBox(u"Отожжённая или нормализованная\nдоэвтектоидная углеродистая сталь"_s, box);
    nameControl(m_carbonSteel, u"CarbonSteel"_s, u"Оценивать углерод по доле перлита"_s);
    connect(m_carbonSteel, &QCheckBox::toggled, m_measurements, &Measurements::setCarbonSteel);
    layout->addWidget(m_carbonSteel);
    // The text is fixed here; refresh only hides or shows it, together with the check box above
    // it.
    m_carbonScope = new QLabel(carbonEstimateScope(), box);
    m_carbonScope->setObjectName(u"CarbonScope"_s);
    m_carbonScope->setWordWrap(true);
    m_carbonScope->setStyleSheet(u"color: palette(mid);"_s);
    layout->addWidget(m_carbonScope);
    return box;
}

QWidget *PhasePanel::buildPointsBox()
{
    auto *box = new QGroupBox(u"Точечный подсчет (ASTM E562)"_s, this);
    auto *layout = new QVBoxLayout(box);
    // A single arg call replaces both %1 markers, so the label reads 10 × 10.
    m_grid = panelButton(box, u"Сетка %1 × %1 точек"_s.arg(kGridSide), u"PointGrid"_s);
    connect(m_grid, &QPushButton::clicked, this, [this] { m_measurements->addPointGrid(kGridSide, kGridSide); });
    layout->addWidget(m_grid);
    m_pointsResult = selectableLabel(box, u"PointsResult"_s, u"Точечный подсчет"_s);
    layout->addWidget(m_pointsResult);
    return box;
}

// Switches what depends on the picture's pixels. Enabling turns on the slider and spin box too,
// even if there is no threshold yet, so refresh must follow to switch them off again in that case
// and to fill the histogram. Disabling does not refresh: the texts and the histogram stay as they
// were until the next change.
void PhasePanel::setPixelWorkEnabled(bool enabled)
{
    for (QWidget *control :
         std::initializer_list<QWidget *>{m_showPhase, m_phase, m_thresholdSlider, m_thresholdBox, m_otsu, m_grid}) {
        control->setEnabled(enabled);
    }
    if (enabled) {
        refresh();
    }
}

// The slider and the spin box pass their new value, the phase box the old one; the side is read
// from the combo box at the moment of the call.
void PhasePanel::thresholdMoved(int threshold)
{
    m_measurements->setThreshold(threshold, m_phase->currentIndex() == 1 ? Phase::Light : Phase::Dark);
}

// Brings the widgets into line with Measurements. A grid of points without a tint is enough to
// show the threshold and the histogram, but the phase share needs the tint.
void PhasePanel::refresh()
{
    const MicrographOverlay &overlay = m_measurements->overlay();
    const bool tinted = !overlay.phaseTint.isNull();
    // The threshold is the picture's only once it has been looked at: Otsu's, or the one set since.
    const bool thresholded = tinted || !overlay.gridPoints.isEmpty();
    // setHidden, not setVisible: a panel not yet shown must not show its children.
    m_carbonScope->setHidden(m_measurements->isCastIron());
    m_carbonSteel->setHidden(m_measurements->isCastIron());
    {
        // Without the blockers each setter below could signal an edit and so call back into
        // Measurements from the middle of this update, for instance with the new phase and a
        // threshold not yet shown. They end with this scope, before the histogram and the texts
        // are written.
        const QSignalBlocker carbonBlock(m_carbonSteel);
        m_carbonSteel->setChecked(m_measurements->isCarbonSteel());
        const QSignalBlocker sliderBlock(m_thresholdSlider);
        const QSignalBlocker boxBlock(m_thresholdBox);
        const QSignalBlocker showBlock(m_showPhase);
        const QSignalBlocker phaseBlock(m_phase);
        m_showPhase->setChecked(tinted);
        m_phase->setCurrentIndex(m_measurements->phase() == Phase::Light ? 1 : 0);
        // While pixel work is off, setPixelWorkEnabled has disabled these two, and a change
        // arriving meanwhile must not enable them again.
        if (m_showPhase->isEnabled()) {
            m_thresholdSlider->setEnabled(thresholded);
            m_thresholdBox->setEnabled(thresholded);
        }
        // Without a threshold of the picture's own the two controls keep their last values, greyed
        // out if pixel work is on.
        if (thresholded) {
            const int threshold = m_measurements->threshold();
            m_thresholdSlider->setValue(threshold);
            m_thresholdBox->setValue(threshold);
        }
    }
    // Asked for only when the pixels may be read; otherwise an empty histogram and no threshold
    // replace what an earlier state has left in the view.
    if (thresholded && m_showPhase->isEnabled()) {
        m_histogram->setHistogram(m_measurements->phaseHistogram());
        m_histogram->setThreshold(m_measurements->threshold(), m_measurements->phase());
    } else {
        m_histogram->setHistogram({});
        m_histogram->setThreshold(std::nullopt, m_measurements->phase());
    }
    if (tinted) {
        const double fraction = m_measurements->areaFraction();
        if (m_measurements->isCastIron()) {
            // The lever rule of steel says nothing of a cast iron's carbon, most of which is in its graphite.
            showResult(m_phaseResult, u"Доля фазы A_A = %1 при пороге %2\nЧугун: углерод по доле перлита не "
                                      "оценивается."_s.arg(percentLabel(fraction))
                                          .arg(m_measurements->threshold()));
        } else {
            // The first arg call fills %1 and %2 together, and each later call takes the lowest
            // marker left, so the threshold lands in %3 and the carbon line in %4. Changing the
            // order of the calls would swap the values in the text.
            showResult(
                m_phaseResult,
                u"Доля %1 фазы A_A = %2 при пороге %3\n%4"_s
                    .arg(m_measurements->phase() == Phase::Dark ? u"темной"_s : u"светлой"_s, percentLabel(fraction))
                    .arg(m_measurements->threshold())
                    .arg(m_measurements->isCarbonSteel() ? u"Углерод ≈ %1 % (если темная фаза — перлит)"_s.arg(
                                                               russianNumber(carbonFromPearlite(fraction), 2))
                                                         : carbonNotGiven()));
        }
    } else {
        showResult(
            m_phaseResult,
            u"Отметьте «Показать фазу»: порог найдётся по снимку (по методу Оцу или по границам фаз), его можно двигать."_s);
    }

    // The point count is independent of the tint and the threshold, so it is shown in either case;
    // until the result is valid, a hint on how to get one takes its place.
    const PointCountResult points = m_measurements->pointCount();
    showResult(m_pointsResult,
               points.valid ? u"P_P = %1/%2 = %3; s = %4; 95 % ДИ %5…%6; относительная точность %7 %"_s.arg(points.hits)
                                  .arg(points.points)
                                  .arg(percentLabel(points.fraction), percentLabel(points.standardDeviation),
                                       percentLabel(points.low), percentLabel(points.high),
                                       russianNumber(points.relativeAccuracyPercent, 0))
                            : u"Наложите сетку точек; щелчок в режиме «Точки» меняет отметку точки."_s);
}

} // namespace tevrolan
