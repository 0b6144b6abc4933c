#include "viewer/micrograph/GrainPanel.h"

#include "measure/ResultWarnings.h"
#include "viewer/micrograph/GrainMapPanel.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/PanelWidgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

GrainPanel::GrainPanel(Measurements *measurements, QWidget *parent) : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildInterceptBox());
    layout->addWidget(buildJeffriesBox());
    // The whole picture's map beside the hand methods, so that its ℓ and G read against theirs.
    m_map = new GrainMapPanel(m_measurements, this);
    connect(m_map, &GrainMapPanel::toolAsked, this, &GrainPanel::toolAsked);
    layout->addWidget(m_map);
    layout->addStretch(1);
    connect(m_measurements, &Measurements::changed, this, &GrainPanel::refresh);
    refresh();
}

QWidget *GrainPanel::buildInterceptBox()
{
    auto *box = new QGroupBox(u"Метод секущих (ASTM E112, ГОСТ 5639-82)"_s, this);
    auto *layout = new QVBoxLayout(box);
    m_grain = selectableLabel(box, u"GrainSize"_s, u"Величина зерна"_s);
    layout->addWidget(m_grain);
    auto *buttons = new QHBoxLayout;
    auto *pattern = panelButton(box, u"Сетка секущих"_s, u"TestPattern"_s, u"Наложить сетку секущих"_s);
    connect(pattern, &QPushButton::clicked, this, &GrainPanel::testPatternAsked);
    auto *clear = panelButton(box, u"Очистить"_s, u"ClearGrainSize"_s, u"Убрать секущие и пересечения"_s);
    connect(clear, &QPushButton::clicked, m_measurements, &Measurements::clearGrainSize);
    buttons->addWidget(pattern);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    m_find = panelButton(box, u"Найти пересечения"_s, u"FindIntercepts"_s, u"Найти пересечения с границами зерен"_s);
    connect(m_find, &QPushButton::clicked, this, &GrainPanel::findInterceptsAsked);
    layout->addWidget(m_find);
    return box;
}

QWidget *GrainPanel::buildJeffriesBox()
{
    auto *box = new QGroupBox(u"Подсчет зерен (метод Джеффриса)"_s, this);
    auto *layout = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(u"Область:"_s, box);
    m_shape = new QComboBox(box);
    nameControl(m_shape, u"RegionShape"_s, u"Форма области подсчета"_s);
    m_shape->addItems({u"Круг"_s, u"Прямоугольник"_s});
    label->setBuddy(m_shape);
    WheelOnlyWithFocus::install(m_shape);
    connect(m_shape, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT regionShapeChanged(regionShape()); });
    row->addWidget(label);
    row->addWidget(m_shape, 1);
    layout->addLayout(row);
    m_jeffries = selectableLabel(box, u"JeffriesResult"_s, u"Подсчет зерен"_s);
    layout->addWidget(m_jeffries);
    return box;
}

CountingRegion::Shape GrainPanel::regionShape() const
{
    return m_shape->currentIndex() == 1 ? CountingRegion::Shape::Rectangle : CountingRegion::Shape::Circle;
}

void GrainPanel::showTool(MicrographView::Tool tool)
{
    m_map->showTool(tool);
}

void GrainPanel::setPixelWorkEnabled(bool enabled)
{
    m_find->setEnabled(enabled);
}

void GrainPanel::refresh()
{
    const MicrographOverlay &overlay = m_measurements->overlay();
    const qsizetype marks = overlay.intercepts.size() + overlay.triplePoints.size();
    if (overlay.testLines.isEmpty()) {
        showResult(m_grain, u"Наложите сетку секущих или проведите секущие (режим «Секущая»), затем отметьте "
                            "пересечения с границами зерен (режим «Пересечение») или найдите их."_s);
    } else if (!m_measurements->calibration()) {
        showResult(m_grain, u"Секущих: %1, пересечений: %2. Чтобы получить размер зерна, откалибруйте снимок."_s
                                .arg(overlay.testLines.size())
                                .arg(interceptCount(m_measurements->grainSize().counted())));
    } else {
        const InterceptResult result = m_measurements->grainSize();
        QStringList lines{u"Длина секущих L = %1"_s.arg(lengthLabel(result.totalLengthMicrometres)),
                          u"Пересечений N = %1"_s.arg(interceptCount(result.counted()))};
        if (result.triplePoints > 0) {
            lines.append(u"из них тройных точек %1, каждая считается за 1½"_s.arg(result.triplePoints));
        }
        if (result.valid) {
            lines.append(u"Средняя хорда ℓ = L/N = %1 мкм"_s.arg(russianNumber(result.meanInterceptMicrometres, 2)));
            lines.append(u"Номер зерна G (ASTM E112) = %1"_s.arg(russianNumber(result.astmGrainNumber, 1)));
            lines.append(u"Номер зерна по ГОСТ 5639-82 = %1"_s.arg(russianNumber(result.gostGrainNumber, 1)));
            if (const QString warning = fewInterceptsWarning(result.counted()); !warning.isEmpty()) {
                lines.append(warning);
            }
        } else if (m_measurements->isGrainMapBuilding() && marks == 0) {
            lines.append(u"Карта зерен строится: пересечения будут найдены по ней."_s);
        } else {
            lines.append(u"Отметьте пересечения секущих с границами зерен (режим «Пересечение»)."_s);
        }
        showResult(m_grain, lines.join(u'\n'));
    }

    if (!overlay.region) {
        showResult(m_jeffries, u"Обведите область подсчета (режим «Область»): зерна внутри отмечаются сами, щелчок в "
                               "режиме «Зерна» исправляет отметку."_s);
        return;
    }
    if (m_measurements->isRegionWaitingForMap()) {
        showResult(m_jeffries, u"Карта зерен строится: зерна области будут отмечены по ней."_s);
        return;
    }
    const PlanimetricResult result = m_measurements->planimetricResult();
    QString text =
        u"Зерен внутри: %1, пересеченных границей: %2"_s.arg(overlay.grainsInside.size()).arg(overlay.grainsCut.size());
    if (result.valid) {
        text += u"\nN_A = %1 зерен/мм², G (ASTM E112) = %2"_s.arg(russianNumber(result.grainsPerSquareMillimetre, 1),
                                                                  russianNumber(result.astmGrainNumber, 1));
        if (const QString warning =
                fewGrainsWarning(double(overlay.grainsInside.size()) + double(overlay.grainsCut.size()) / 2.0);
            !warning.isEmpty()) {
            text += u'\n' + warning;
        }
    } else if (!m_measurements->calibration()) {
        text += u"\nЧтобы получить номер зерна, откалибруйте снимок."_s;
    }
    showResult(m_jeffries, text);
}

} // namespace tevrolan
