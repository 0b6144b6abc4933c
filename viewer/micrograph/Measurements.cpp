#include "viewer/micrograph/Measurements.h"

#include "content/RussianPlural.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/GrainMapEdit.h"
#include "measure/GreyImage.h"
#include "measure/PhaseShare.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/PhaseTint.h"

#include <QColor>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

const QList<FieldMethod> &fieldMethods()
{
    static const QList<FieldMethod> methods{
        {u"G, секущие"_s, &FieldRecord::interceptGrainNumber, false},
        {u"G, Джеффрис"_s, &FieldRecord::planimetricGrainNumber, false},
        {u"Доля, порог"_s, &FieldRecord::areaFraction, true},
        {u"Доля, точки"_s, &FieldRecord::pointFraction, true},
    };
    return methods;
}

bool operator==(const FieldRecord &a, const FieldRecord &b)
{
    return a.interceptGrainNumber == b.interceptGrainNumber && a.planimetricGrainNumber == b.planimetricGrainNumber &&
           a.areaFraction == b.areaFraction && a.pointFraction == b.pointFraction;
}

bool operator==(const CountingRegion &a, const CountingRegion &b)
{
    return a.shape == b.shape && a.bounds == b.bounds;
}

bool operator==(const GridPoint &a, const GridPoint &b)
{
    return a.position == b.position && a.hit == b.hit;
}

// One edit as the states before and after it: undone and redone whole, so that undo gives back exactly what was,
// automatic results included, without running the count again.
class Measurements::StateCommand final : public QUndoCommand
{
public:
    StateCommand(Measurements *model, const QString &text, MeasurementState before, MeasurementState after, int mergeId)
        : QUndoCommand(text), m_model(model), m_before(std::move(before)), m_after(std::move(after)), m_mergeId(mergeId)
    {}

    int id() const override { return m_mergeId == 0 ? -1 : m_mergeId; }
    bool mergeWith(const QUndoCommand *other) override
    {
        if (other->id() != id()) {
            return false;
        }
        m_after = static_cast<const StateCommand *>(other)->m_after;
        return true;
    }
    void undo() override { m_model->apply(m_before); }
    void redo() override
    {
        // Pushed after the edit is made: the first redo has nothing to do.
        if (m_done) {
            m_model->apply(m_after);
        }
        m_done = true;
    }

private:
    Measurements *m_model;
    MeasurementState m_before;
    MeasurementState m_after;
    int m_mergeId;
    bool m_done = false;
};

namespace {

constexpr QRgb kNetworkColour = qRgba(40, 220, 255, 230);
constexpr QRgb kLeftOutColour = qRgba(255, 170, 0, 90);
// A picture up to this size has its grain map built at once, on the window's thread (47 ms at 640 × 480 on the
// analysis bench's grain picture): the count the user asked for is there when the button comes up. A larger one's
// is built in the background.
constexpr qint64 kMapAtOncePixels = qint64(640) * 480;

} // namespace

Measurements::Measurements(QObject *parent) : QObject(parent), m_undo(new QUndoStack(this))
{
    connect(&m_mapWatcher, &QFutureWatcherBase::finished, this, &Measurements::grainMapDone);
}

Measurements::~Measurements()
{
    if (m_mapCancel) {
        m_mapCancel->store(true);
    }
    m_mapWatcher.waitForFinished();
}

template <typename Change> void Measurements::edit(const QString &text, Change change, int mergeId)
{
    MeasurementState before = state();
    change();
    MeasurementState after = state();
    if (!(before == after)) {
        m_undo->push(new StateCommand(this, text, std::move(before), std::move(after), mergeId));
    }
    Q_EMIT changed();
}

MeasurementState Measurements::state() const
{
    return {m_calibration,
            m_calibrationSource,
            m_overlay.lengths,
            m_overlay.testLines,
            m_overlay.intercepts,
            m_overlay.calibrationLine,
            m_overlay.region,
            m_overlay.grainsInside,
            m_overlay.grainsCut,
            m_overlay.gridPoints,
            m_threshold,
            m_phase,
            m_tintShown,
            m_fields,
            m_castIron,
            m_carbonSteel,
            m_overlay.triplePoints,
            m_mapCorrections,
            m_interceptsFromMap};
}

void Measurements::apply(const MeasurementState &state)
{
    m_calibration = state.calibration;
    m_calibrationSource = state.calibrationSource;
    m_overlay.lengths = state.lengths;
    m_overlay.testLines = state.testLines;
    m_overlay.intercepts = state.intercepts;
    m_overlay.calibrationLine = state.calibrationLine;
    m_overlay.region = state.region;
    m_overlay.grainsInside = state.grainsInside;
    m_overlay.grainsCut = state.grainsCut;
    m_overlay.gridPoints = state.gridPoints;
    m_threshold = state.threshold;
    m_phase = state.phase;
    m_tintShown = state.tintShown;
    m_fields = state.fields;
    m_castIron = state.castIron;
    m_carbonSteel = state.carbonSteel;
    m_overlay.triplePoints = state.triplePoints;
    m_interceptsFromMap = state.interceptsFromMap;
    correctMapTo(state.grainMapCorrections);
    retint();
    Q_EMIT changed();
}

void Measurements::open(const MeasurementState &state)
{
    apply(state);
    m_undo->clear();
    markSaved();
}

bool Measurements::isModified() const
{
    return m_modifiedBefore || !m_undo->isClean();
}

void Measurements::markSaved()
{
    m_modifiedBefore = false;
    m_undo->setClean();
}

void Measurements::forgetHistory()
{
    // Only the fields outlive a new picture; with none, nothing unsaved is left.
    m_modifiedBefore = isModified() && !m_fields.isEmpty();
    m_undo->clear();
}

void Measurements::setCalibration(std::optional<double> micrometresPerPixel, const QString &source)
{
    edit(u"калибровку"_s, [&] {
        m_calibration = micrometresPerPixel;
        m_calibrationSource = micrometresPerPixel ? source : QString();
    });
}

void Measurements::calibrateFromLine(double micrometresPerPixel, const QString &source)
{
    edit(u"калибровку"_s, [&] {
        m_overlay.calibrationLine.reset();
        m_calibration = micrometresPerPixel;
        m_calibrationSource = source;
    });
}

void Measurements::adoptCalibration(std::optional<double> micrometresPerPixel, const QString &source)
{
    m_calibration = micrometresPerPixel;
    m_calibrationSource = micrometresPerPixel ? source : QString();
    Q_EMIT changed();
}

void Measurements::setCalibrationLine(std::optional<QLineF> line)
{
    edit(u"линию калибровки"_s, [&] { m_overlay.calibrationLine = line; });
}

void Measurements::addLength(const QLineF &line)
{
    edit(u"измерение длины"_s, [&] { m_overlay.lengths.append(line); });
}

void Measurements::removeLength(qsizetype index)
{
    if (index < 0 || index >= m_overlay.lengths.size()) {
        return;
    }
    edit(u"удаление измерения"_s, [&] { m_overlay.lengths.removeAt(index); });
}

void Measurements::addTestLine(const QLineF &line)
{
    edit(u"секущую"_s, [&] { m_overlay.testLines.append(line); });
}

void Measurements::addTestPattern(QSize pictureSize)
{
    edit(u"сетку секущих"_s, [&] {
        // Clear of the picture's edges, where a printed scale bar and labels usually sit.
        const QSizeF size(pictureSize);
        for (int i = 1; i <= 4; ++i) {
            const double y = size.height() * i / 5.0;
            m_overlay.testLines.append(QLineF(size.width() * 0.05, y, size.width() * 0.95, y));
        }
        for (int i = 1; i <= 3; ++i) {
            const double x = size.width() * i / 4.0;
            m_overlay.testLines.append(QLineF(x, size.height() * 0.05, x, size.height() * 0.95));
        }
    });
}

void Measurements::addIntercept(QPointF point)
{
    edit(u"пересечение"_s, [&] { m_overlay.intercepts.append(point); });
}

void Measurements::clearGrainSize()
{
    edit(u"очистку секущих"_s, [&] {
        m_overlay.testLines.clear();
        m_overlay.intercepts.clear();
        m_overlay.triplePoints.clear();
        m_interceptsFromMap = false;
    });
}

void Measurements::clearMarks()
{
    edit(u"очистку отметок"_s, [&] {
        // The grain map is made from the picture, not marked on it, and stays while its box is checked.
        const QImage grainMap = m_overlay.grainMap;
        m_overlay = {};
        m_overlay.grainMap = grainMap;
        m_castIron = {};
        m_interceptsFromMap = false;
        m_countWhenBuilt = 0;
        retint();
    });
}

void Measurements::setPicture(const QImage &picture)
{
    m_picture = picture;
    m_grey = QImage();
    m_phaseGrey = QImage();
    m_threshold.reset();
    m_tintShown = false;
    // The list of fields stays: the next field of view is usually the next picture.
    m_overlay = {};
    m_castIron = {};
    m_castIronByCaption = false;
    m_interceptsFromMap = false;
    m_mapCorrections.clear();
    dropGrainMap();
    forgetHistory();
    Q_EMIT changed();
}

void Measurements::fillInPicture(const QImage &picture)
{
    m_picture = picture;
    // The corrections made stay, for the map of the whole picture.
    dropGrainMap();
    m_grey = QImage();
    m_phaseGrey = QImage();
    // A threshold held now came with measurements opened from a file: none is found on a picture not yet whole.
    retint();
    Q_EMIT changed();
}

void Measurements::adoptCastIronCaption(bool castIron)
{
    m_castIronByCaption = castIron;
    Q_EMIT changed();
}

void Measurements::rateGraphite(bool matrix)
{
    edit(matrix ? u"оценку основы чугуна"_s : u"оценку графита"_s, [&] {
        m_castIron.rated = true;
        // The matrix once rated stays: its etched reading of the graphite is the one the corrections were made on.
        m_castIron.matrix = m_castIron.matrix || matrix;
    });
}

void Measurements::adoptGraphiteRating()
{
    m_castIron.rated = true;
    Q_EMIT changed();
}

void Measurements::setParticlesLeftOut(const QList<QPointF> &points)
{
    edit(u"исключение включения"_s, [&] { m_castIron.leftOut = points; });
}

void Measurements::partParticles(const QLineF &line)
{
    edit(u"разделение включений"_s, [&] { m_castIron.cuts.append(line); });
}

void Measurements::setCastIronRating(const QImage &particleTint, const QStringList &lines, const QPicture &plots)
{
    m_overlay.particleTint = particleTint;
    m_castIronLines = lines;
    m_castIronPlots = plots;
    Q_EMIT changed();
}

void Measurements::ensureGrey() const
{
    // Made on first use: opening a picture stays as quick as drawing it.
    if (m_grey.isNull() && !m_picture.isNull()) {
        m_grey = greyForAnalysis(m_picture);
        m_histogram = greyHistogram(m_grey);
    }
}

const QImage &Measurements::ensurePhaseGrey() const
{
    // Made once a picture and phase, so that each move of the threshold costs no more than with the plain grey.
    if (m_phaseGrey.isNull() || m_phaseGreyPhase != m_phase) {
        // As the command line counts: lighting evened out, long thin lines between grains left out by shape.
        m_phaseGrey = phaseShareGrey(m_picture, m_phase, &m_phaseOtsu);
        m_phaseGreyPhase = m_phase;
        m_phaseHistogram = greyHistogram(m_phaseGrey);
    }
    return m_phaseGrey;
}

bool Measurements::findIntercepts()
{
    if (m_map.isNull() && isGrainMapPossible()) {
        requestGrainMap();
        if (m_map.isNull()) {
            m_findWhenBuilt = true;
            Q_EMIT changed();
            return false;
        }
    }
    if (!m_map.isNull()) {
        edit(u"пересечения по карте зерен"_s, [&] {
            marksFromMap();
            m_interceptsFromMap = true;
        });
        return true;
    }
    // No map for a picture of this size: the dark valleys along the lines.
    ensureGrey();
    edit(u"автоматические пересечения"_s, [&] {
        m_overlay.intercepts.clear();
        m_overlay.triplePoints.clear();
        m_interceptsFromMap = false;
        for (const QList<QPointF> &found : automaticIntercepts(m_grey, m_overlay.testLines)) {
            m_overlay.intercepts.append(found);
        }
    });
    return true;
}

bool Measurements::isGrainMapPossible() const
{
    return !m_picture.isNull() && m_picture.width() >= 8 && m_picture.height() >= 8 &&
           qint64(m_picture.width()) * m_picture.height() <= kLargestGrainMapPixels;
}

void Measurements::requestGrainMap()
{
    if (!m_map.isNull() || m_mapBuilding != 0 || !isGrainMapPossible()) {
        return;
    }
    if (qint64(m_picture.width()) * m_picture.height() <= kMapAtOncePixels) {
        adoptGrainMap(tevrolan::grainMap(m_picture, m_mapOptions));
        return;
    }
    startGrainMap();
}

void Measurements::startGrainMap()
{
    const QImage picture = m_picture;
    m_mapBuilding = picture.cacheKey();
    m_mapCancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_mapCancel;
    QPointer<Measurements> self(this);
    Q_EMIT grainMapProgress(0);
    const GrainMapOptions options = m_mapOptions;
    m_mapWatcher.setFuture(QtConcurrent::run([picture, options, cancel, self] {
        return tevrolan::grainMap(picture, options, [cancel, self](int percent) {
            QMetaObject::invokeMethod(
                self,
                [self, cancel, percent] {
                    if (self && !cancel->load()) {
                        Q_EMIT self->grainMapProgress(percent);
                    }
                },
                Qt::QueuedConnection);
            return !cancel->load();
        });
    }));
}

void Measurements::grainMapDone()
{
    const qint64 built = std::exchange(m_mapBuilding, 0);
    if (built != m_picture.cacheKey() || (m_mapCancel && m_mapCancel->load())) {
        // The picture changed while its map was being built: the new one's is built if still wanted.
        if (m_mapShown || m_findWhenBuilt || m_countWhenBuilt != 0 || m_recountWhenBuilt) {
            requestGrainMap();
        }
        if (m_mapBuilding == 0) {
            // None follows: what told of this one's progress is told it ended.
            Q_EMIT grainMapBuilt();
            Q_EMIT changed();
        }
        return;
    }
    adoptGrainMap(m_mapWatcher.result());
    if (m_findWhenBuilt) {
        m_findWhenBuilt = false;
        if (!m_overlay.testLines.isEmpty()) {
            findIntercepts();
        }
    }
    if (m_countWhenBuilt != 0 && m_overlay.region) {
        // Folded into the step that set the region, when nothing came between.
        edit(
            u"область подсчета зерен"_s, [&] { countFromMap(); }, m_countWhenBuilt);
    }
    m_countWhenBuilt = 0;
    if (std::exchange(m_recountWhenBuilt, false) && m_overlay.region) {
        edit(u"подсчет зерен по новой карте"_s, [&] { countFromMap(); });
    }
    Q_EMIT grainMapBuilt();
    Q_EMIT changed();
}

void Measurements::adoptGrainMap(GrainMap found)
{
    m_foundMap = std::make_shared<const GrainMap>(std::move(found));
    m_map = *m_foundMap;
    m_mapChanges.clear();
    // Made for the new map by correctMapTo, when there is a region.
    m_tally = {};
    const QList<GrainMapCorrection> corrections = std::exchange(m_mapCorrections, {});
    correctMapTo(corrections);
    redrawGrainMap();
}

void Measurements::correctMapTo(const QList<GrainMapCorrection> &corrections)
{
    if (!m_foundMap) {
        m_mapCorrections = corrections;
        m_mapChanges.clear();
        return;
    }
    // The corrections both share stay; those made beyond them are taken back, last first, each by what it changed,
    // and the rest made: an undo or redo of one costs what the correction did.
    qsizetype kept = 0;
    while (kept < m_mapCorrections.size() && kept < corrections.size() &&
           m_mapCorrections.at(kept) == corrections.at(kept)) {
        ++kept;
    }
    if (kept == m_mapCorrections.size() && kept == corrections.size()) {
        return;
    }
    const bool tallied = m_overlay.region && !m_map.isNull();
    if (tallied && (m_tally.isNull() || !(m_tally.region() == *m_overlay.region))) {
        m_tally = GrainTally(m_map, *m_overlay.region);
    }
    GrainTally *tally = tallied ? &m_tally : nullptr;
    const bool rebuild =
        std::any_of(m_mapChanges.cbegin() + kept, m_mapChanges.cend(), [](const auto &c) { return !c.isComplete(); });
    QRect touched;
    if (rebuild) {
        // One changed more than is kept to take it back: the map as built, the corrections still standing made again.
        m_map = *m_foundMap;
        m_mapChanges.clear();
        kept = 0;
        if (tallied) {
            m_tally = GrainTally(m_map, *m_overlay.region);
        }
        touched = QRect(0, 0, m_map.width, m_map.height);
    } else {
        while (qsizetype(m_mapChanges.size()) > kept) {
            m_mapChanges.back().takeBack(m_map, tally, &touched);
            m_mapChanges.pop_back();
        }
    }
    for (qsizetype i = kept; i < corrections.size(); ++i) {
        GrainMapChanges changes(m_map);
        applyCorrection(m_map, *m_foundMap, corrections.at(i), tally, &touched, &changes);
        m_mapChanges.push_back(std::move(changes));
    }
    m_mapCorrections = corrections;
    if (!touched.isEmpty()) {
        redrawGrainMap(touched);
    }
}

void Measurements::dropGrainMap()
{
    if (m_mapCancel) {
        m_mapCancel->store(true);
    }
    m_foundMap.reset();
    m_map = {};
    m_mapChanges.clear();
    m_tally = {};
    m_overlay.grainMap = QImage();
    m_findWhenBuilt = false;
    m_countWhenBuilt = 0;
    m_recountWhenBuilt = false;
    if (m_mapShown) {
        requestGrainMap();
    }
}

void Measurements::marksFromMap()
{
    m_overlay.intercepts.clear();
    m_overlay.triplePoints.clear();
    for (const QLineF &line : std::as_const(m_overlay.testLines)) {
        for (const NetworkCrossing &crossing : networkCrossings(m_map, line)) {
            (crossing.triplePoint ? m_overlay.triplePoints : m_overlay.intercepts).append(crossing.at);
        }
    }
}

void Measurements::countFromMap()
{
    if (!m_overlay.region || m_map.isNull()) {
        return;
    }
    if (m_tally.isNull() || !(m_tally.region() == *m_overlay.region)) {
        m_tally = GrainTally(m_map, *m_overlay.region);
    }
    // The marks are the grains' places; the area that goes with them is the region's.
    const PlanimetricResult counted = m_tally.result(1.0);
    m_overlay.grainsInside = counted.inside;
    m_overlay.grainsCut = counted.cut;
}

void Measurements::redrawGrainMap()
{
    m_overlay.grainMap = m_mapShown ? grainMapOverlay(m_map, kNetworkColour, kLeftOutColour) : QImage();
}

void Measurements::redrawGrainMap(const QRect &touched)
{
    // Only what the correction changed: drawn whole, a 4000 × 4000 map's network takes 70 ms a correction.
    if (!m_mapShown || m_overlay.grainMap.size() != QSize(m_map.width, m_map.height)) {
        redrawGrainMap();
        return;
    }
    const QRect area = touched.intersected(m_overlay.grainMap.rect());
    const QRgb line = qPremultiply(kNetworkColour);
    const QRgb away = qPremultiply(kLeftOutColour);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_overlay.grainMap.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(m_map.width) + std::size_t(x);
            row[x] = m_map.labels[i] == 0 ? line : (m_map.leftOut[i] != LeftOut::None ? away : 0u);
        }
    }
}

void Measurements::setTwinsLeftOut(bool leftOut)
{
    if (m_mapOptions.leaveOutTwins == leftOut) {
        return;
    }
    m_mapOptions.leaveOutTwins = leftOut;
    const bool refind = m_interceptsFromMap && !m_overlay.testLines.isEmpty();
    const bool recount = m_overlay.region.has_value() && !m_map.isNull();
    dropGrainMap();
    if (refind) {
        findIntercepts();
    }
    if (recount) {
        requestGrainMap();
        if (m_map.isNull()) {
            m_recountWhenBuilt = true;
        } else {
            edit(u"подсчет зерен по новой карте"_s, [&] { countFromMap(); });
        }
    }
    Q_EMIT changed();
}

void Measurements::setGrainMapShown(bool shown)
{
    m_mapShown = shown;
    if (shown) {
        requestGrainMap();
    }
    redrawGrainMap();
    Q_EMIT changed();
}

bool Measurements::correctGrainMap(const GrainMapCorrection &correction)
{
    if (m_map.isNull() || !m_foundMap) {
        return false;
    }
    // Tried on a copy of no cost first would take a copy of the whole map: the correction is made, and a stroke
    // that changed nothing leaves no step behind.
    bool changedMap = false;
    const QString names[] = {u"проведение границы"_s, u"стирание границы"_s, u"исключение области"_s,
                             u"возврат исключенного"_s};
    edit(names[int(correction.kind)], [&] {
        const bool tallied = m_overlay.region.has_value();
        if (tallied && (m_tally.isNull() || !(m_tally.region() == *m_overlay.region))) {
            m_tally = GrainTally(m_map, *m_overlay.region);
        }
        QRect touched;
        GrainMapChanges changes(m_map);
        changedMap = applyCorrection(m_map, *m_foundMap, correction, tallied ? &m_tally : nullptr, &touched, &changes);
        if (!changedMap) {
            return;
        }
        m_mapCorrections.append(correction);
        m_mapChanges.push_back(std::move(changes));
        if (m_interceptsFromMap) {
            marksFromMap();
        }
        countFromMap();
        redrawGrainMap(touched);
    });
    return changedMap;
}

namespace {

qsizetype nearest(const QList<QPointF> &points, QPointF point, double reach)
{
    qsizetype best = -1;
    double bestDistance = reach;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double distance = QLineF(points.at(i), point).length();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

bool Measurements::removeInterceptNear(QPointF point, double reach)
{
    const qsizetype at = nearest(m_overlay.intercepts, point, reach);
    const qsizetype triple = nearest(m_overlay.triplePoints, point, reach);
    if (at < 0 && triple < 0) {
        return false;
    }
    const bool tripleNearer = triple >= 0 && (at < 0 || QLineF(m_overlay.triplePoints.at(triple), point).length() <
                                                            QLineF(m_overlay.intercepts.at(at), point).length());
    edit(u"удаление пересечения"_s, [&] {
        if (tripleNearer) {
            m_overlay.triplePoints.removeAt(triple);
        } else {
            m_overlay.intercepts.removeAt(at);
        }
    });
    return true;
}

void Measurements::setRegion(const CountingRegion &region)
{
    if (m_map.isNull() && isGrainMapPossible()) {
        requestGrainMap();
    }
    if (!m_map.isNull()) {
        m_countWhenBuilt = 0;
        edit(u"область подсчета зерен"_s, [&] {
            m_overlay.region = region;
            countFromMap();
        });
        return;
    }
    if (isGrainMapBuilding()) {
        // Its grains are marked when the map comes in.
        const int step = ++m_nextMergeId;
        edit(
            u"область подсчета зерен"_s,
            [&] {
                m_overlay.region = region;
                m_overlay.grainsInside.clear();
                m_overlay.grainsCut.clear();
            },
            step);
        m_countWhenBuilt = step;
        return;
    }
    ensureGrey();
    const PlanimetricResult found = planimetricCount(m_grey, region, m_calibration.value_or(1.0));
    edit(u"область подсчета зерен"_s, [&] {
        m_overlay.region = region;
        m_overlay.grainsInside = found.inside;
        m_overlay.grainsCut = found.cut;
    });
}

void Measurements::correctGrain(QPointF point, double reach)
{
    if (!m_overlay.region) {
        return;
    }
    const qsizetype inside = nearest(m_overlay.grainsInside, point, reach);
    const qsizetype cut = nearest(m_overlay.grainsCut, point, reach);
    if (inside < 0 && cut < 0 && !m_overlay.region->contains(point)) {
        return;
    }
    edit(u"исправление отметки зерна"_s, [&] {
        if (inside >= 0) {
            m_overlay.grainsCut.append(m_overlay.grainsInside.takeAt(inside));
        } else if (cut >= 0) {
            m_overlay.grainsCut.removeAt(cut);
        } else {
            m_overlay.grainsInside.append(point);
        }
    });
}

PlanimetricResult Measurements::planimetricResult() const
{
    if (!m_overlay.region || !m_calibration) {
        return {};
    }
    const double millimetresPerPixel = *m_calibration / 1000.0;
    return tevrolan::planimetricResult(m_overlay.grainsInside, m_overlay.grainsCut,
                                       m_overlay.region->areaPixels() * millimetresPerPixel * millimetresPerPixel);
}

int Measurements::threshold() const
{
    if (!m_threshold) {
        if (m_picture.isNull()) {
            // Nothing to find it in yet; the picture's own comes with it.
            return otsuThreshold(GreyHistogram{});
        }
        ensurePhaseGrey();
        m_threshold = m_phaseOtsu;
    }
    return *m_threshold;
}

void Measurements::useOtsuThreshold()
{
    // phaseShare's own threshold of the picture the share is counted on, as threshold() finds it at first.
    ensurePhaseGrey();
    setThreshold(m_phaseOtsu, m_phase);
}

void Measurements::setThreshold(int threshold, Phase phase)
{
    // A threshold dragged along is one step of the history.
    constexpr int kThresholdMerge = 1;
    edit(
        u"порог яркости"_s,
        [&] {
            m_threshold = std::clamp(threshold, 0, 255);
            m_phase = phase;
            if (!m_overlay.gridPoints.isEmpty()) {
                ensureGrey();
                classifyPoints(&m_overlay.gridPoints, m_grey, *m_threshold, m_phase);
            }
            retint();
        },
        kThresholdMerge);
}

void Measurements::setTintShown(bool shown)
{
    edit(shown ? u"показ фазы"_s : u"скрытие фазы"_s, [&] {
        // The threshold shown is the picture's from now on: undo goes back to it, not to one found anew.
        threshold();
        m_tintShown = shown;
        retint();
    });
}

void Measurements::setCarbonSteel(bool carbonSteel)
{
    edit(carbonSteel ? u"выбор углеродистой стали"_s : u"отказ от оценки углерода"_s,
         [&] { m_carbonSteel = carbonSteel; });
}

void Measurements::retint()
{
    if (!m_tintShown || m_picture.isNull()) {
        m_overlay.phaseTint = QImage();
        return;
    }
    paintPhaseTint(ensurePhaseGrey(), threshold(), m_phase, QColor(255, 40, 160, 110), &m_overlay.phaseTint);
}

double Measurements::areaFraction() const
{
    ensurePhaseGrey();
    return tevrolan::areaFraction(m_phaseHistogram, threshold(), m_phase);
}

void Measurements::addPointGrid(int across, int down)
{
    ensureGrey();
    const QSizeF size(m_picture.size());
    const int at = threshold();
    edit(u"сетку точек"_s, [&] {
        m_overlay.gridPoints = pointGrid(QRectF(QPointF(0, 0), size), across, down);
        classifyPoints(&m_overlay.gridPoints, m_grey, at, m_phase);
    });
}

void Measurements::flipPointNear(QPointF point, double reach)
{
    qsizetype best = -1;
    double bestDistance = reach;
    for (qsizetype i = 0; i < m_overlay.gridPoints.size(); ++i) {
        const double distance = QLineF(m_overlay.gridPoints.at(i).position, point).length();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0) {
        return;
    }
    edit(u"исправление точки"_s, [&] { m_overlay.gridPoints[best].hit = !m_overlay.gridPoints.at(best).hit; });
}

PointCountResult Measurements::pointCount() const
{
    return pointCountResult(m_overlay.gridPoints);
}

FieldRecord Measurements::currentField() const
{
    FieldRecord field;
    if (const InterceptResult intercepts = grainSize(); intercepts.valid) {
        field.interceptGrainNumber = intercepts.astmGrainNumber;
        field.interceptMicrometres = intercepts.meanInterceptMicrometres;
    }
    if (const PlanimetricResult planimetric = planimetricResult(); planimetric.valid) {
        field.planimetricGrainNumber = planimetric.astmGrainNumber;
        field.grainsPerSquareMillimetre = planimetric.grainsPerSquareMillimetre;
    }
    if (m_tintShown) {
        field.areaFraction = areaFraction();
    }
    if (const PointCountResult points = pointCount(); points.valid) {
        field.pointFraction = points.fraction;
    }
    return field;
}

std::optional<int> Measurements::takenAs(const FieldRecord &field) const
{
    const qsizetype at = m_fields.indexOf(field);
    return at < 0 ? std::nullopt : std::optional<int>(int(at) + 1);
}

void Measurements::addField()
{
    const FieldRecord field = currentField();
    edit(u"добавление поля"_s, [&] { m_fields.append(field); });
}

void Measurements::removeField(qsizetype index)
{
    if (index < 0 || index >= m_fields.size()) {
        return;
    }
    edit(u"удаление поля"_s, [&] { m_fields.removeAt(index); });
}

void Measurements::clearFields()
{
    edit(u"очистку списка полей"_s, [&] { m_fields.clear(); });
}

FieldStatistics Measurements::fieldStatistics(std::optional<double> FieldRecord::*value) const
{
    QList<double> values;
    for (const FieldRecord &field : m_fields) {
        if (const std::optional<double> &v = field.*value) {
            values.append(*v);
        }
    }
    return tevrolan::fieldStatistics(values);
}

QString Measurements::fieldSummary(const FieldMethod &method) const
{
    QString text;
    FieldStatistics statistics;
    if (method.value == &FieldRecord::interceptGrainNumber || method.value == &FieldRecord::planimetricGrainNumber) {
        const bool intercepts = method.value == &FieldRecord::interceptGrainNumber;
        statistics =
            fieldStatistics(intercepts ? &FieldRecord::interceptMicrometres : &FieldRecord::grainsPerSquareMillimetre);
        if (statistics.count == 0) {
            return {};
        }
        const double grainNumber =
            intercepts ? astmGrainNumber(statistics.mean / 1000.0) : astmGrainNumberFromArea(statistics.mean);
        const QString quantity = intercepts ? u"ℓ"_s : u"N_A"_s;
        const QString unit = intercepts ? u" мкм"_s : u" зерен/мм²"_s;
        const int digits = intercepts ? 2 : 1;
        text = u"G = %1 по среднему %2 = %3%4 по %5"_s.arg(
            russianNumber(grainNumber, 1), quantity, russianNumber(statistics.mean, digits), unit,
            countedNoun(statistics.count, u"полю"_s, u"полям"_s, u"полям"_s));
        if (statistics.hasSpread) {
            text += u"; s(%1) = %2, 95 % ДИ ±%3, относительная точность %4 %"_s.arg(
                quantity, russianNumber(statistics.standardDeviation, digits),
                russianNumber(statistics.confidenceHalfWidth, digits),
                russianNumber(statistics.relativeAccuracyPercent, 1));
        }
    } else {
        statistics = fieldStatistics(method.value);
        if (statistics.count == 0) {
            return {};
        }
        text = statisticsLabel(statistics, method.fraction);
    }
    if (statistics.hasSpread) {
        if (const QString warning = fewFieldsWarning(statistics.count); !warning.isEmpty()) {
            text += u". "_s + warning;
        }
    }
    return text;
}

InterceptResult Measurements::grainSize() const
{
    double pixels = 0.0;
    for (const QLineF &line : m_overlay.testLines) {
        pixels += line.length();
    }
    return interceptResult(m_calibration ? pixels * *m_calibration : 0.0,
                           int(m_overlay.intercepts.size() + m_overlay.triplePoints.size()),
                           int(m_overlay.triplePoints.size()));
}

QString Measurements::lengthsText() const
{
    QStringList rows{u"№\t"_s + lengthHeading(m_calibration)};
    for (qsizetype i = 0; i < m_overlay.lengths.size(); ++i) {
        rows.append(u"%1\t%2"_s.arg(i + 1).arg(lengthValue(m_overlay.lengths.at(i), m_calibration)));
    }
    return rows.join(u'\n') + u'\n';
}

QString Measurements::fieldsText() const
{
    const QList<FieldMethod> &methods = fieldMethods();
    QStringList heading{u"Поле"_s};
    for (const FieldMethod &method : methods) {
        heading.append(method.title);
    }
    QStringList rows{heading.join(u'\t')};
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        QStringList row{QString::number(i + 1)};
        for (const FieldMethod &method : methods) {
            const std::optional<double> value = m_fields.at(i).*method.value;
            row.append(value ? fieldValueLabel(*value, method.fraction) : QString());
        }
        rows.append(row.join(u'\t'));
    }
    rows.append(QString());
    rows.append(u"Метод\tПолей\tСреднее\tСтандартное отклонение\t95 % ДИ\t% RA"_s);
    for (const FieldMethod &method : methods) {
        const FieldStatistics statistics = fieldStatistics(method.value);
        if (statistics.count == 0) {
            continue;
        }
        rows.append(statisticsRow(method.title, statistics, method.fraction).join(u'\t'));
    }
    return rows.join(u'\n') + u'\n';
}

GreyHistogram Measurements::phaseHistogram() const
{
    if (m_picture.isNull()) {
        return {};
    }
    ensurePhaseGrey();
    return m_phaseHistogram;
}

} // namespace tevrolan
