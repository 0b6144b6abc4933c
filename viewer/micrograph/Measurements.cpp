#include "viewer/micrograph/Measurements.h"

#include "viewer/micrograph/MeasureFormat.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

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
    Q_EMIT changed();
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
