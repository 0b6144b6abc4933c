#pragma once

#include "viewer/micrograph/GrainSize.h"

#include <QLineF>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

namespace tevrolan {

// What is drawn over a picture, in picture pixels.
struct MicrographOverlay
{
    QList<QLineF> lengths;   // measured lines
    QList<QLineF> testLines; // test lines of the intercept method
    QList<QPointF> intercepts;
    std::optional<QLineF> calibrationLine;
};

// Everything measured on one picture: its calibration and where it came
// from, the lines and marks, and what they add up to. The window's views,
// side panel and report all show this one object and repaint on changed();
// whoever edits it calls one of its operations and nothing else.
class Measurements final : public QObject
{
    Q_OBJECT

public:
    explicit Measurements(QObject *parent = nullptr);

    // Micrometres per picture pixel; none until calibrated.
    std::optional<double> calibration() const { return m_calibration; }
    // How the calibration was found: "по странице атласа", …
    QString calibrationSource() const { return m_calibrationSource; }
    void setCalibration(std::optional<double> micrometresPerPixel, const QString &source);

    const MicrographOverlay &overlay() const { return m_overlay; }
    void setCalibrationLine(std::optional<QLineF> line);
    void addLength(const QLineF &line);
    void removeLength(qsizetype index);
    void addTestLine(const QLineF &line);
    // Four horizontal and three vertical lines across a picture of `pictureSize`.
    void addTestPattern(QSize pictureSize);
    void addIntercept(QPointF point);
    void clearGrainSize();
    // Everything but the calibration, as for a new picture.
    void clearMarks();

    InterceptResult grainSize() const;
    // The measured lengths as tab-separated text, a heading row first.
    QString lengthsText() const;

Q_SIGNALS:
    void changed();

private:
    std::optional<double> m_calibration;
    QString m_calibrationSource;
    MicrographOverlay m_overlay;
};

} // namespace tevrolan
