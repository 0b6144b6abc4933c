#pragma once

#include "tools/micrograph/Field.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRect>

#include <functional>

namespace tevrolan {

class Canvas;
class Random;
class Voronoi;

// Building blocks shared by the recipes. Sizes are in pixels unless a name says micrometres.
namespace kit {

double smoothstep(double edge0, double edge1, double x);
double mix(double a, double b, double t);

// Lamellar pearlite over the whole canvas: colonies of parallel plates, each colony with its own direction.
// Lamellae finer than the optics resolve merge into the dark, mottled grey pearlite shows at low magnification.
Field pearlite(Canvas &canvas, double colonyMicrometres, double spacingMicrometres, double contrast = 1.0);

// Darkens the cell edges of a tessellation: etched grain boundaries.
void darkenBoundaries(Field &field, const Voronoi &cells, double width, double strength);

// A lens-shaped plate (martensite needle, ferrite or α plate) centred at `centre`.
QPainterPath lens(QPointF centre, double length, double width, double angle);

// A curved flake that thins to its tips, walked from `start`; `curl` is the turn per pixel of the page's picture in
// radians, `scale` the canvas's (Canvas::scale), so that a finer picture walks the same flake.
QPainterPath flake(Random &random, QPointF start, double angle, double length, double width, double curl,
                   double scale = 1.0);

// A lumpy round outline: nodules, flocks, pores.
QPainterPath blob(Random &random, QPointF centre, double radius, double roughness);

// Ferrite grains and pearlite: each grain turns pearlite with the probability `fraction(site)` gives.
Field ferritePearlite(Canvas &canvas, const Voronoi &grains, const std::function<double(QPointF)> &fraction,
                      const Field &pearliteField);

// Bright rounded particles with dark etched rims: cementite globules, carbides.
void globules(Canvas &canvas, double areaFraction, double medianRadius, double spread, double brightness,
              const std::function<bool(QPointF)> &where = {});

// Martensite plates inside every cell of a tessellation, hierarchically smaller, three orientations per cell.
// `lath` draws packets of thin parallel laths instead; `shade` is the mean grey of the plates.
void martensite(Canvas &canvas, const Voronoi &grains, double density, double lengthScale, double shade,
                double shadeSpread, bool lath);

// Lays a layer painted for one cell (in the cell's bounds) over the field, only inside that cell.
void compositeInCell(Field &field, const Voronoi &cells, int cell, const QImage &layer, QRect box);

// Draws into every grain (that `wanted` accepts) on a layer of its own, in canvas coordinates, and composites the
// layer clipped to that grain, so what grows inside a grain stops at its boundary.
void drawInEachGrain(Field &field, const Voronoi &grains,
                     const std::function<void(int cell, QRect box, QPainter &)> &draw,
                     const std::function<bool(int cell)> &wanted = {});

// Where a ray from a cell's site at `angle` leaves the cell.
QPointF boundaryPoint(const Voronoi &cells, int cell, double angle);

// Branched dendrites (trunks, secondary and tertiary arms) drawn with the painter's pen colour.
void dendrites(QPainter &painter, Random &random, QRectF area, int count, double armLength, double armSpacing,
               double width);

// Polishing scratches and faint stains of an unetched section.
void polishedGround(Canvas &canvas, float brightness);

// Per-grain brightness variation of the given strength.
void shadeGrains(Field &field, const Voronoi &cells, Random &random, double strength);

} // namespace kit
} // namespace tevrolan
