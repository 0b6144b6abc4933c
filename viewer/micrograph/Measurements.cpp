#include "viewer/micrograph/Measurements.h"

#include "content/RussianPlural.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/GreyImage.h"
#include "measure/PhaseShare.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/PhaseTint.h"

#include <QColor>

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

Measurements::Measurements(QObject *parent) : QObject(parent) {}

void Measurements::setCalibration(std::optional<double> micrometresPerPixel, const QString &source)
{
    m_calibration = micrometresPerPixel;
    m_calibrationSource = micrometresPerPixel ? source : QString();
    Q_EMIT changed();
}

void Measurements::setCalibrationLine(std::optional<QLineF> line)
{
    m_overlay.calibrationLine = line;
    Q_EMIT changed();
}

void Measurements::addLength(const QLineF &line)
{
    m_overlay.lengths.append(line);
    Q_EMIT changed();
}

void Measurements::removeLength(qsizetype index)
{
    if (index < 0 || index >= m_overlay.lengths.size()) {
        return;
    }
    m_overlay.lengths.removeAt(index);
    Q_EMIT changed();
}

void Measurements::addTestLine(const QLineF &line)
{
    m_overlay.testLines.append(line);
    Q_EMIT changed();
}

void Measurements::addTestPattern(QSize pictureSize)
{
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
    Q_EMIT changed();
}

void Measurements::addIntercept(QPointF point)
{
    m_overlay.intercepts.append(point);
    Q_EMIT changed();
}

void Measurements::clearGrainSize()
{
    m_overlay.testLines.clear();
    m_overlay.intercepts.clear();
    Q_EMIT changed();
}

void Measurements::clearMarks()
{
    m_overlay = {};
    retint();
    Q_EMIT changed();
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
    Q_EMIT changed();
}

void Measurements::setGrainMapOverlay(const QImage &overlay)
{
    m_overlay.grainMap = overlay;
    Q_EMIT changed();
}

void Measurements::fillInPicture(const QImage &picture)
{
    m_picture = picture;
    m_overlay.grainMap = QImage();
    m_grey = QImage();
    m_phaseGrey = QImage();
    m_threshold.reset();
    retint();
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

void Measurements::findIntercepts()
{
    ensureGrey();
    m_overlay.intercepts.clear();
    for (const QList<QPointF> &found : automaticIntercepts(m_grey, m_overlay.testLines)) {
        m_overlay.intercepts.append(found);
    }
    Q_EMIT changed();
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
    if (at < 0) {
        return false;
    }
    m_overlay.intercepts.removeAt(at);
    Q_EMIT changed();
    return true;
}

void Measurements::setRegion(const CountingRegion &region)
{
    ensureGrey();
    m_overlay.region = region;
    const PlanimetricResult found = planimetricCount(m_grey, region, m_calibration.value_or(1.0));
    m_overlay.grainsInside = found.inside;
    m_overlay.grainsCut = found.cut;
    Q_EMIT changed();
}

void Measurements::correctGrain(QPointF point, double reach)
{
    if (!m_overlay.region) {
        return;
    }
    const qsizetype inside = nearest(m_overlay.grainsInside, point, reach);
    const qsizetype cut = nearest(m_overlay.grainsCut, point, reach);
    if (inside >= 0) {
        m_overlay.grainsCut.append(m_overlay.grainsInside.takeAt(inside));
    } else if (cut >= 0) {
        m_overlay.grainsCut.removeAt(cut);
    } else if (m_overlay.region->contains(point)) {
        m_overlay.grainsInside.append(point);
    } else {
        return;
    }
    Q_EMIT changed();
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
        ensurePhaseGrey();
        m_threshold = m_phaseOtsu;
    }
    return *m_threshold;
}

void Measurements::useOtsuThreshold()
{
    m_threshold.reset();
    setThreshold(threshold(), m_phase);
}

void Measurements::setThreshold(int threshold, Phase phase)
{
    m_threshold = std::clamp(threshold, 0, 255);
    m_phase = phase;
    if (!m_overlay.gridPoints.isEmpty()) {
        ensureGrey();
        classifyPoints(&m_overlay.gridPoints, m_grey, *m_threshold, m_phase);
    }
    retint();
    Q_EMIT changed();
}

void Measurements::setTintShown(bool shown)
{
    m_tintShown = shown;
    retint();
    Q_EMIT changed();
}

void Measurements::setCarbonSteel(bool carbonSteel)
{
    m_carbonSteel = carbonSteel;
    Q_EMIT changed();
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
    m_overlay.gridPoints = pointGrid(QRectF(QPointF(0, 0), size), across, down);
    classifyPoints(&m_overlay.gridPoints, m_grey, threshold(), m_phase);
    Q_EMIT changed();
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
    m_overlay.gridPoints[best].hit = !m_overlay.gridPoints.at(best).hit;
    Q_EMIT changed();
}

PointCountResult Measurements::pointCount() const
{
    return pointCountResult(m_overlay.gridPoints);
}

void Measurements::addField()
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
    m_fields.append(field);
    Q_EMIT changed();
}

void Measurements::clearFields()
{
    m_fields.clear();
    Q_EMIT changed();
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
    return interceptResult(m_calibration ? pixels * *m_calibration : 0.0, int(m_overlay.intercepts.size()));
}

QString Measurements::lengthsText() const
{
    QStringList rows{u"№\t"_s + lengthHeading(m_calibration)};
    for (qsizetype i = 0; i < m_overlay.lengths.size(); ++i) {
        rows.append(u"%1\t%2"_s.arg(i + 1).arg(lengthValue(m_overlay.lengths.at(i), m_calibration)));
    }
    return rows.join(u'\n') + u'\n';
}

} // namespace tevrolan
