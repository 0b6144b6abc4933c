/*
 * Lays a regular grid over an area, marks which points fall on the chosen phase, and turns the
 * hits into a fraction with its interval. The hit flags in the list link the steps, so flags
 * changed after classifyPoints are what the count sees.
 */
#include "measure/PointGrid.h"

#include "measure/GreyImage.h"

#include <algorithm>
#include <cmath>

namespace tevrolan {

QList<GridPoint> pointGrid(const QRectF &area, int across, int down)
{
    QList<GridPoint> points;
    if (across <= 0 || down <= 0) {
        return points;
    }
    points.reserve(qsizetype(across) * down);
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column) {
            // The half step centres each point in its cell: 4 across a width of 100 from 0 gives
            // 12.5, 37.5, 62.5 and 87.5.
            points.append(GridPoint{QPointF(area.left() + area.width() * (column + 0.5) / across,
                                            area.top() + area.height() * (row + 0.5) / down),
                                    false});
        }
    }
    return points;
}

void classifyPoints(QList<GridPoint> *points, const QImage &image, int threshold, Phase phase)
{
    const QImage grey = greyForAnalysis(image);
    for (GridPoint &point : *points) {
        // Floor, not truncation, which would pull -0.3 onto pixel 0.
        const int x = int(std::floor(point.position.x()));
        const int y = int(std::floor(point.position.y()));
        if (!grey.rect().contains(x, y)) {
            // A point off the picture stays in the list and counts as a miss.
            point.hit = false;
            continue;
        }
        const bool dark = grey.constScanLine(y)[x] <= threshold;
        // A pixel equal to the threshold is dark; for the other phase the test flips.
        point.hit = dark == (phase == Phase::Dark);
    }
}

PointCountResult pointCountResult(int hits, int points)
{
    PointCountResult result;
    result.points = points;
    result.hits = hits;
    if (points <= 0 || hits < 0 || hits > points) {
        return result;
    }
    const double p = double(hits) / double(points);
    result.fraction = p;
    result.standardDeviation = std::sqrt(p * (1.0 - p) / double(points));
    // For 20 hits of 100, s is 0.04 and the interval runs from 0.1216 to 0.2784.
    const double half = 1.96 * result.standardDeviation;
    result.low = std::max(0.0, p - half);
    result.high = std::min(1.0, p + half);
    result.relativeAccuracyPercent = p > 0.0 ? half / p * 100.0 : 0.0;
    result.valid = true;
    return result;
}

PointCountResult pointCountResult(const QList<GridPoint> &points)
{
    const auto hits = std::count_if(points.cbegin(), points.cend(), [](const GridPoint &point) { return point.hit; });
    return pointCountResult(int(hits), int(points.size()));
}

} // namespace tevrolan
