#pragma once

#include "measure/GrainSize.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>

namespace tevrolan {

// How boundaries are told along a test line. Defaults suit etched grain boundaries one to three pixels wide.
struct InterceptSettings
{
    // Deviation of the Gaussian the grey profile is smoothed with, in pixels: little enough that two boundaries
    // three pixels apart near a triple point stay two valleys.
    double smoothingPixels = 0.7;
    // A valley counts when it lies this many times the profile's noise below the lighter ground on both sides
    // (looked for within `surroundPixels`), and at least `minimumDepth` grey levels.
    double depthInNoise = 4.0;
    double minimumDepth = 8.0;
    double surroundPixels = 8.0;
    // ...and at least this share of the line's typical boundary depth (its 90th percentile of valley depths), so
    // that on a picture of clear boundaries a noise dip of a few times the noise is still not a boundary.
    double relativeDepth = 0.2;
    // Two valleys closer than this are one boundary: the deeper is kept.
    double minimumSpacingPixels = 2.0;
};

// Where `line` (picture pixels) crosses a grain boundary: the dark valleys of the grey profile sampled along the
// line with bilinear interpolation every half pixel. The points lie on the line, in order from p1 to p2, so the
// window can draw them and let the user add or remove one before counting.
QList<QPointF> automaticIntercepts(const QImage &image, const QLineF &line, const InterceptSettings &settings = {});

// The same along a path of straight pieces (a test circle of testPatternCircles), in order along the path.
QList<QPointF> automaticIntercepts(const QImage &image, const QPolygonF &path, const InterceptSettings &settings = {});

// The same for every line of a pattern, one list per line.
QList<QList<QPointF>> automaticIntercepts(const QImage &image, const QList<QLineF> &lines,
                                          const InterceptSettings &settings = {});

// Grain size by ASTM E112 and ГОСТ 5639-82 from lines and their intercepts, at `micrometresPerPixel`.
InterceptResult automaticGrainSize(const QImage &image, const QList<QLineF> &lines, double micrometresPerPixel,
                                   const InterceptSettings &settings = {});

} // namespace tevrolan
