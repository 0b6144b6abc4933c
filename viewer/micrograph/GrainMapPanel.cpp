#include "viewer/micrograph/GrainMapPanel.h"
#include "viewer/micrograph/PanelWidgets.h"

#include "measure/GrainSize.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

constexpr QRgb kNetworkColour = qRgba(40, 220, 255, 230);
constexpr QRgb kLeftOutColour = qRgba(255, 170, 0, 90);

} // namespace

GrainMapPanel::GrainMapPanel(Measurements *measurements, QWidget *parent)
    : QGroupBox(u"Карта зерен"_s, parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    m_show = new QCheckBox(u"Показать карту зерен поверх снимка"_s, this);
    nameControl(m_show, u"ShowGrainMap"_s, u"Показать карту зерен поверх снимка"_s);
    connect(m_show, &QCheckBox::toggled, this, &GrainMapPanel::setShown);
    layout->addWidget(m_show);
    m_twins = new QCheckBox(u"Двойники не считать границами зерен"_s, this);
    nameControl(m_twins, u"TwinsNotBoundaries"_s, u"Двойники не считать границами зерен"_s);
    m_twins->setToolTip(u"Полосы отжиговых двойников между двумя параллельными прямыми границами внутри зерна "
                        u"относятся к зерну, как при подсчете по ASTM E112 для металлов с двойниками. Двойниковые "
                        u"границы и царапины показаны на карте как исключенные."_s);
    connect(m_twins, &QCheckBox::toggled, this, &GrainMapPanel::twinsChosen);
    layout->addWidget(m_twins);
    m_result = selectableLabel(this, u"GrainMapResult"_s, u"Величина зерна по карте зерен"_s);
    m_result->setText(u"Границы всего снимка: сеть, по которой считаются пересечения и зерна."_s);
    layout->addWidget(m_result);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &GrainMapPanel::built);
    connect(m_measurements, &Measurements::changed, this, &GrainMapPanel::pictureMaybeChanged);
}

GrainMapPanel::~GrainMapPanel()
{
    if (m_cancel) {
        m_cancel->store(true);
    }
    m_watcher.waitForFinished();
}

void GrainMapPanel::setShown(bool shown)
{
    if (!shown) {
        m_measurements->setGrainMapOverlay({});
        return;
    }
    if (!m_map.isNull() && m_mapOf == m_measurements->picture().cacheKey()) {
        m_measurements->setGrainMapOverlay(grainMapOverlay(m_map, kNetworkColour, kLeftOutColour));
        showResult();
        return;
    }
    build();
}

void GrainMapPanel::twinsChosen()
{
    // The map is built again with the twins joined or parted; until then the old one is not shown as the new.
    m_map = {};
    m_mapOf = 0;
    if (m_show->isChecked()) {
        if (m_watcher.isRunning()) {
            // A map of the old choice is being built: built() sees that the choice changed and builds again.
            m_building = 0;
            return;
        }
        build();
    }
}

void GrainMapPanel::build()
{
    const QImage picture = m_measurements->picture();
    if (picture.isNull() || m_watcher.isRunning()) {
        return;
    }
    m_building = picture.cacheKey();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    QPointer<QLabel> result = m_result;
    m_result->setText(u"Карта зерен строится…"_s);
    GrainMapOptions options;
    options.leaveOutTwins = m_twins->isChecked();
    m_watcher.setFuture(QtConcurrent::run([picture, options, cancel, result] {
        return tevrolan::grainMap(picture, options, [cancel, result](int percent) {
            QMetaObject::invokeMethod(
                result,
                [result, percent] {
                    if (result) {
                        result->setText(u"Карта зерен строится… %1 %"_s.arg(percent));
                    }
                },
                Qt::QueuedConnection);
            return !cancel->load();
        });
    }));
}

void GrainMapPanel::built()
{
    const qint64 current = m_measurements->picture().cacheKey();
    if (m_building != current) {
        // The picture, or the choice of twins, changed while its map was being built: build the new one, if still
        // asked for.
        if (m_show->isChecked()) {
            build();
        }
        return;
    }
    m_map = m_watcher.result();
    m_mapOf = current;
    if (m_map.isNull()) {
        m_result->setText(u"Карта зерен строится для снимков от 8 × 8 до 4096 × 4096 пикселей."_s);
        return;
    }
    if (m_show->isChecked()) {
        m_measurements->setGrainMapOverlay(grainMapOverlay(m_map, kNetworkColour, kLeftOutColour));
    }
    showResult();
}

void GrainMapPanel::pictureMaybeChanged()
{
    if (m_mapOf != 0 && m_mapOf != m_measurements->picture().cacheKey()) {
        m_map = {};
        m_mapOf = 0;
        if (m_show->isChecked()) {
            build();
        }
    }
}

void GrainMapPanel::showResult()
{
    NetworkIntercepts counted;
    const double intercept = networkMeanIntercept(m_map, &counted);
    QStringList lines{u"Зерен на карте: %1; пересечений сети по строкам и столбцам: %2"_s.arg(m_map.grainCount)
                          .arg(russianNumber(counted.crossings, 1))};
    if (intercept <= 0.0) {
        lines.append(u"Сеть границ не найдена: снимок однороден."_s);
        m_result->setText(lines.join(u'\n'));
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
    m_result->setText(lines.join(u'\n'));
}

} // namespace tevrolan
