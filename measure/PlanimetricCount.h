#pragma once

#include "measure/CountingRegion.h"

#include <QImage>
#include <QList>
#include <QPointF>

namespace tevrolan {

// The planimetric (Jeffries) method of ASTM E112: grains wholly inside the region count 1, grains the region's
// edge cuts count ½; N_A = (inside + cut/2) / area in grains per mm², and G = 3.321928·lg N_A − 2.954.
struct PlanimetricResult
{
    // A point inside each grain counted (its centre of area, within the region for cut grains), for the window to
    // mark and let the user add or remove by click.
    QList<QPointF> inside;
    QList<QPointF> cut;
    double areaSquareMillimetres = 0.0;
    double grainsPerSquareMillimetre = 0.0;
    double astmGrainNumber = 0.0;
    // False until there is an area and at least one grain.
    bool valid = false;
};

// Grain number by area: G = 3.321928·lg N_A − 2.954, N_A in grains per mm² at ×1.
double astmGrainNumberFromArea(double grainsPerSquareMillimetre);

// Counts from the grains the user has marked (after corrections).
PlanimetricResult planimetricResult(const QList<QPointF> &inside, const QList<QPointF> &cut,
                                    double areaSquareMillimetres);

// Finds the grains: boundaries are the pixels darker than the closed (valley-filled) picture by more than the
// noise allows, widened by a pixel so that a boundary broken by noise still parts two grains; grains are the
// connected areas between them, specks smaller than a few pixels left out.
PlanimetricResult planimetricCount(const QImage &image, const CountingRegion &region, double micrometresPerPixel);

} // namespace tevrolan
