#include "viewer/micrograph/GrainMapPanel.h"
#include "viewer/micrograph/PanelWidgets.h"

#include "measure/GrainMapEdit.h"
#include "measure/GrainSize.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

GrainMapPanel::GrainMapPanel(Measurements *measurements, QWidget *parent)
    : QGroupBox(u"Карта зерен"_s, parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    m_show = new QCheckBox(u"Показать карту зерен поверх снимка"_s, this);
    nameControl(m_show, u"ShowGrainMap"_s, u"Показать карту зерен поверх снимка"_s);
    connect(m_show, &QCheckBox::toggled, m_measurements, &Measurements::setGrainMapShown);
    layout->addWidget(m_show);
    m_twins = new QCheckBox(u"Двойники не считать границами зерен"_s, this);
    nameControl(m_twins, u"TwinsNotBoundaries"_s, u"Двойники не считать границами зерен"_s);
    m_twins->setToolTip(u"Полосы отжиговых двойников между двумя параллельными прямыми границами внутри зерна "
                        u"относятся к зерну, как при подсчете по ASTM E112 для металлов с двойниками. Двойниковые "
                        u"границы и царапины показаны на карте как исключенные."_s);
    connect(m_twins, &QCheckBox::toggled, m_measurements, &Measurements::setTwinsLeftOut);
    layout->addWidget(m_twins);
    m_result = selectableLabel(this, u"GrainMapResult"_s, u"Величина зерна по карте зерен"_s);
    layout->addWidget(m_result);

    // The corrections: each button chooses a tool of the picture, as the tools menu does.
    auto *corrections = new QGridLayout;
    const struct
    {
        QString text;
        QString objectName;
        QString tip;
        MicrographView::Tool tool;
    } tools[] = {
        {u"Провести границу"_s, u"MapDrawBoundary"_s,
         u"Проведите мышью недостающую границу, следуя ее изгибам: зерно, которое она пересекает, станет двумя. "
         u"С нажатой Shift граница пойдет прямой от начала до конца"_s,
         MicrographView::Tool::MapBoundary},
        {u"Стереть границу"_s, u"MapEraseBoundary"_s,
         u"Щелкните по ложной границе или проведите по ней мышью: зерна по обе стороны станут одним. С нажатой "
         u"Shift штрих пойдет прямой"_s,
         MicrographView::Tool::MapErase},
        {u"Исключить область"_s, u"MapLeaveOut"_s,
         u"Обведите прямоугольником то, что не относится к зернам: ни зерна, ни границы в нем не считаются"_s,
         MicrographView::Tool::MapLeaveOut},
        {u"Вернуть исключенное"_s, u"MapPutBack"_s,
         u"Щелкните по исключенному (оранжевому): исключенное вами вернется как было, исключенное программой "
         "станет границей"_s,
         MicrographView::Tool::MapPutBack},
    };
    int at = 0;
    for (const auto &tool : tools) {
        QPushButton *button = panelButton(this, tool.text, tool.objectName, tool.text);
        button->setToolTip(tool.tip);
        button->setCheckable(true);
        const MicrographView::Tool which = tool.tool;
        connect(button, &QPushButton::clicked, this, [this, which] { Q_EMIT toolAsked(which); });
        corrections->addWidget(button, at / 2, at % 2);
        m_tools.append({button, which});
        ++at;
    }
    layout->addLayout(corrections);
    connect(m_measurements, &Measurements::changed, this, &GrainMapPanel::refresh);
    connect(m_measurements, &Measurements::grainMapProgress, this, &GrainMapPanel::showProgress);
    refresh();
}

void GrainMapPanel::showTool(MicrographView::Tool tool)
{
    for (const auto &[button, which] : std::as_const(m_tools)) {
        button->setChecked(which == tool);
    }
}

void GrainMapPanel::showProgress(int percent)
{
    showResult(m_result, u"Карта зерен строится… %1 %"_s.arg(percent));
}

void GrainMapPanel::refresh()
{
    if (m_twins->isChecked() != m_measurements->areTwinsLeftOut()) {
        const QSignalBlocker quiet(m_twins);
        m_twins->setChecked(m_measurements->areTwinsLeftOut());
    }
    const bool shown = m_measurements->isGrainMapShown();
    if (m_show->isChecked() != shown) {
        const QSignalBlocker quiet(m_show);
        m_show->setChecked(shown);
    }
    const GrainMap &map = m_measurements->grainMap();
    for (const auto &[button, which] : std::as_const(m_tools)) {
        button->setEnabled(!map.isNull());
    }
    if (m_measurements->isGrainMapBuilding()) {
        if (!m_result->text().startsWith(u"Карта зерен строится"_s)) {
            showResult(m_result, u"Карта зерен строится…"_s);
        }
        return;
    }
    if (map.isNull()) {
        showResult(m_result, m_measurements->picture().isNull() || m_measurements->isGrainMapPossible()
                                 ? u"Границы всего снимка: сеть, по которой считаются пересечения и зерна. "
                                   "Покажите карту, чтобы построить и исправить ее."_s
                                 : u"Карта зерен строится для снимков от 8 × 8 до 4096 × 4096 пикселей."_s);
        return;
    }
    NetworkIntercepts counted;
    const double intercept = networkMeanIntercept(map, &counted);
    QStringList lines{u"Зерен на карте: %1; пересечений сети по строкам и столбцам: %2"_s.arg(grainsOnMap(map))
                          .arg(russianNumber(counted.crossings, 1))};
    if (const qsizetype corrections = m_measurements->grainMapCorrections().size(); corrections > 0) {
        lines.append(u"Исправлений карты: %1 (Ctrl+Z отменяет последнее)."_s.arg(corrections));
    }
    if (intercept <= 0.0) {
        lines.append(u"Сеть границ не найдена: снимок однороден."_s);
        showResult(m_result, lines.join(u'\n'));
        return;
    }
    if (const std::optional<double> scale = m_measurements->calibration()) {
        const double millimetres = intercept * *scale / 1000.0;
        lines.append(u"ℓ = %1 мкм, G (ASTM E112) = %2, номер по ГОСТ 5639-82 = %3"_s.arg(
            russianNumber(millimetres * 1000.0, 2), russianNumber(astmGrainNumber(millimetres), 1),
            russianNumber(gostGrainNumber(millimetres), 1)));
    } else {
        lines.append(
            u"ℓ = %1 пикселя; чтобы получить номер зерна, откалибруйте снимок."_s.arg(russianNumber(intercept, 1)));
    }
    for (const QString &warning : {fewInterceptsWarning(counted.crossings), smallGrainsWarning(intercept)}) {
        if (!warning.isEmpty()) {
            lines.append(warning);
        }
    }
    showResult(m_result, lines.join(u'\n'));
}

} // namespace tevrolan
