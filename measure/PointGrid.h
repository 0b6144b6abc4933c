#pragma once

#include "measure/PhaseFraction.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

namespace tevrolan {

// A systematic point grid for the point count of ASTM E562.
struct GridPoint
{
    QPointF position;
    // The point falls on the phase; the user may flip it by click.
    bool hit = false;
};

// `across` × `down` points at the centres of equal cells of `area` (picture pixels).
QList<GridPoint> pointGrid(const QRectF &area, int across, int down);

// Sets each point's `hit` from the grey at its pixel and the threshold.
void classifyPoints(QList<GridPoint> *points, const QImage &image, int threshold, Phase phase);

// One field's count: P = hits/points, binomial s = √(P(1−P)/n), 95 % interval P ± 1.96·s (clamped to 0..1),
// %RA = 1.96·s/P·100. Several fields: give each field's P to fieldStatistics.
struct PointCountResult
{
    int points = 0;
    int hits = 0;
    double fraction = 0.0;
    double standardDeviation = 0.0;
    double low = 0.0;
    double high = 0.0;
    double relativeAccuracyPercent = 0.0;
    bool valid = false;
};

PointCountResult pointCountResult(int hits, int points);
PointCountResult pointCountResult(const QList<GridPoint> &points);

} // namespace tevrolan
