#include "viewer/micrograph/CountingPanel.h"
#include "viewer/micrograph/PanelWidgets.h"

#include "measure/CarbonEstimate.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// The grid of the point count: 100 points, the usual first grid of ASTM E562.
constexpr int kGridSide = 10;

QPushButton *button(QWidget *parent, const QString &text, const QString &objectName)
{
    auto *push = new QPushButton(text, parent);
    nameControl(push, objectName, text);
    return push;
}

} // namespace

CountingPanel::CountingPanel(Measurements *measurements, QWidget *parent)
    : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildJeffriesBox());
    layout->addWidget(buildPhaseBox());
    layout->addWidget(buildPointsBox());
    layout->addWidget(buildFieldsBox());
    refresh();
}

QWidget *CountingPanel::buildJeffriesBox()
{
    auto *box = new QGroupBox(u"Подсчет зерен (метод Джеффриса)"_s, this);
    auto *layout = new QVBoxLayout(box);
    m_shape = new QComboBox(box);
    nameControl(m_shape, u"RegionShape"_s, u"Форма области подсчета"_s);
    m_shape->addItems({u"Круг"_s, u"Прямоугольник"_s});
    connect(m_shape, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT regionShapeChanged(regionShape()); });
    layout->addWidget(m_shape);
    m_jeffries = selectableLabel(box, u"JeffriesResult"_s, u"Подсчет зерен"_s);
    layout->addWidget(m_jeffries);
    return box;
}

QWidget *CountingPanel::buildPhaseBox()
{
    auto *box = new QGroupBox(u"Доля фазы (порог яркости)"_s, this);
    auto *layout = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    m_showPhase = new QCheckBox(u"Показать фазу"_s, box);
    nameControl(m_showPhase, u"ShowPhase"_s, u"Показать фазу цветом поверх снимка"_s);
    connect(m_showPhase, &QCheckBox::toggled, m_measurements, &Measurements::setTintShown);
    m_phase = new QComboBox(box);
    nameControl(m_phase, u"PhaseSide"_s, u"Какая фаза измеряется"_s);
    m_phase->addItems({u"темная"_s, u"светлая"_s});
    connect(m_phase, &QComboBox::currentIndexChanged, this, [this] { thresholdMoved(m_measurements->threshold()); });
    row->addWidget(m_showPhase);
    row->addWidget(m_phase);
    layout->addLayout(row);
    auto *thresholdRow = new QHBoxLayout;
    m_thresholdSlider = new QSlider(Qt::Horizontal, box);
    nameControl(m_thresholdSlider, u"ThresholdSlider"_s, u"Порог яркости"_s);
    m_thresholdSlider->setRange(0, 255);
    m_thresholdBox = new QSpinBox(box);
    nameControl(m_thresholdBox, u"Threshold"_s, u"Порог яркости"_s);
    m_thresholdBox->setRange(0, 255);
    connect(m_thresholdSlider, &QSlider::valueChanged, this, &CountingPanel::thresholdMoved);
    connect(m_thresholdBox, &QSpinBox::valueChanged, this, &CountingPanel::thresholdMoved);
    auto *otsu = button(box, u"Оцу"_s, u"OtsuThreshold"_s);
    otsu->setToolTip(u"Порог по методу Оцу"_s);
    connect(otsu, &QPushButton::clicked, m_measurements, &Measurements::useOtsuThreshold);
    thresholdRow->addWidget(m_thresholdSlider, 1);
    thresholdRow->addWidget(m_thresholdBox);
    thresholdRow->addWidget(otsu);
    layout->addLayout(thresholdRow);
    m_phaseResult = selectableLabel(box, u"PhaseResult"_s, u"Доля фазы и углерод"_s);
    layout->addWidget(m_phaseResult);
    m_carbonSteel = new QCheckBox(u"Отожжённая или нормализованная доэвтектоидная углеродистая сталь"_s, box);
    nameControl(m_carbonSteel, u"CarbonSteel"_s, u"Оценивать углерод по доле перлита"_s);
    connect(m_carbonSteel, &QCheckBox::toggled, m_measurements, &Measurements::setCarbonSteel);
    layout->addWidget(m_carbonSteel);
    m_carbonScope = new QLabel(carbonEstimateScope(), box);
    m_carbonScope->setObjectName(u"CarbonScope"_s);
    m_carbonScope->setWordWrap(true);
    m_carbonScope->setStyleSheet(u"color: palette(mid);"_s);
    layout->addWidget(m_carbonScope);
    return box;
}

QWidget *CountingPanel::buildPointsBox()
{
    auto *box = new QGroupBox(u"Точечный подсчет (ASTM E562)"_s, this);
    auto *layout = new QVBoxLayout(box);
    auto *grid = button(box, u"Сетка %1 × %1 точек"_s.arg(kGridSide), u"PointGrid"_s);
    connect(grid, &QPushButton::clicked, this, [this] { m_measurements->addPointGrid(kGridSide, kGridSide); });
    layout->addWidget(grid);
    m_pointsResult = selectableLabel(box, u"PointsResult"_s, u"Точечный подсчет"_s);
    layout->addWidget(m_pointsResult);
    return box;
}

QWidget *CountingPanel::buildFieldsBox()
{
    auto *box = new QGroupBox(u"Поля зрения"_s, this);
    auto *layout = new QVBoxLayout(box);
    auto *buttons = new QHBoxLayout;
    auto *add = button(box, u"Добавить это поле"_s, u"AddField"_s);
    connect(add, &QPushButton::clicked, m_measurements, &Measurements::addField);
    auto *clear = button(box, u"Очистить список"_s, u"ClearFields"_s);
    connect(clear, &QPushButton::clicked, m_measurements, &Measurements::clearFields);
    buttons->addWidget(add);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    m_fields = new QTableWidget(0, int(fieldMethods().size()), box);
    nameControl(m_fields, u"Fields"_s, u"Поля зрения"_s);
    QStringList headings;
    for (const FieldMethod &method : fieldMethods()) {
        headings.append(method.title);
    }
    m_fields->setHorizontalHeaderLabels(headings);
    m_fields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fields->setMinimumHeight(110);
    layout->addWidget(m_fields);
    m_statistics = selectableLabel(box, u"FieldStatistics"_s, u"Статистика по полям"_s);
    layout->addWidget(m_statistics);
    return box;
}

CountingRegion::Shape CountingPanel::regionShape() const
{
    return m_shape->currentIndex() == 1 ? CountingRegion::Shape::Rectangle : CountingRegion::Shape::Circle;
}

void CountingPanel::thresholdMoved(int threshold)
{
    m_measurements->setThreshold(threshold, m_phase->currentIndex() == 1 ? Phase::Light : Phase::Dark);
}

void CountingPanel::refresh()
{
    const MicrographOverlay &overlay = m_measurements->overlay();
    if (!overlay.region) {
        m_jeffries->setText(u"Обведите область подсчета (режим «Область»): зерна внутри отмечаются сами, щелчок в "
                            "режиме «Зерна» исправляет отметку."_s);
    } else {
        const PlanimetricResult result = m_measurements->planimetricResult();
        QString text = u"Зерен внутри: %1, пересеченных границей: %2"_s.arg(overlay.grainsInside.size())
                           .arg(overlay.grainsCut.size());
        if (result.valid) {
            text += u"\nN_A = %1 зерен/мм², G (ASTM E112) = %2"_s.arg(
                russianNumber(result.grainsPerSquareMillimetre, 1), russianNumber(result.astmGrainNumber, 1));
            if (const QString warning =
                    fewGrainsWarning(double(overlay.grainsInside.size()) + double(overlay.grainsCut.size()) / 2.0);
                !warning.isEmpty()) {
                text += u'\n' + warning;
            }
        } else if (!m_measurements->calibration()) {
            text += u"\nЧтобы получить номер зерна, откалибруйте снимок."_s;
        }
        m_jeffries->setText(text);
    }

    const bool tinted = !overlay.phaseTint.isNull();
    {
        const QSignalBlocker sliderBlock(m_thresholdSlider);
        const QSignalBlocker boxBlock(m_thresholdBox);
        const QSignalBlocker showBlock(m_showPhase);
        m_showPhase->setChecked(tinted);
        // The threshold is the picture's only once it has been looked at: Otsu's, or the one set since.
        const bool thresholded = tinted || !overlay.gridPoints.isEmpty();
        m_thresholdSlider->setEnabled(thresholded);
        m_thresholdBox->setEnabled(thresholded);
        if (thresholded) {
            const int threshold = m_measurements->threshold();
            m_thresholdSlider->setValue(threshold);
            m_thresholdBox->setValue(threshold);
        }
    }
    if (tinted) {
        const double fraction = m_measurements->areaFraction();
        m_phaseResult->setText(
            u"Доля %1 фазы A_A = %2 при пороге %3\n%4"_s
                .arg(m_measurements->phase() == Phase::Dark ? u"темной"_s : u"светлой"_s, percentLabel(fraction))
                .arg(m_measurements->threshold())
                .arg(m_measurements->isCarbonSteel() ? u"Углерод ≈ %1 % (если темная фаза — перлит)"_s.arg(
                                                           russianNumber(carbonFromPearlite(fraction), 2))
                                                     : carbonNotGiven()));
    } else {
        m_phaseResult->setText(u"Отметьте «Показать фазу»: порог по методу Оцу, его можно двигать."_s);
    }

    const PointCountResult points = m_measurements->pointCount();
    m_pointsResult->setText(
        points.valid
            ? u"P_P = %1/%2 = %3; s = %4; 95 % ДИ %5…%6; относительная точность %7 %"_s.arg(points.hits)
                  .arg(points.points)
                  .arg(percentLabel(points.fraction), percentLabel(points.standardDeviation), percentLabel(points.low),
                       percentLabel(points.high), russianNumber(points.relativeAccuracyPercent, 0))
            : u"Наложите сетку точек; щелчок в режиме «Точки» меняет отметку точки."_s);
    refreshFields();
}

void CountingPanel::refreshFields()
{
    const QList<FieldRecord> &fields = m_measurements->fields();
    const QList<FieldMethod> &methods = fieldMethods();
    m_fields->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        for (int column = 0; column < methods.size(); ++column) {
            const std::optional<double> value = fields.at(row).*methods.at(column).value;
            m_fields->setItem(
                row, column,
                new QTableWidgetItem(value ? fieldValueLabel(*value, methods.at(column).fraction) : u"—"_s));
        }
    }
    QStringList lines;
    for (const FieldMethod &method : methods) {
        if (const QString summary = m_measurements->fieldSummary(method); !summary.isEmpty()) {
            lines.append(method.title + u": "_s + summary);
        }
    }
    m_statistics->setText(lines.isEmpty() ? u"Измерьте поле и добавьте его в список."_s : lines.join(u'\n'));
}

} // namespace tevrolan
