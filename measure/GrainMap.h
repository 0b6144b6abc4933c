#pragma once

#include "measure/CountingRegion.h"
#include "measure/PlanimetricCount.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPolygonF>

#include <functional>
#include <vector>

namespace tevrolan {

// Why a pixel is no part of the grains' network.
enum class LeftOut : quint8
{
    None = 0,
    // A compact dark (or, on a picture of bright boundaries, bright) particle: an inclusion, a pit, graphite. It is
    // given to the grain around it, so a test line through it crosses no boundary there.
    Particle = 1,
    // The burnt-in scale bar and its label: neither grains nor boundaries, and no test line is counted over them.
    ScaleBar = 2,
    // A long straight scratch across many grains.
    Scratch = 3,
    // Marked by the user.
    User = 4,
    // An annealing twin's boundary inside a grain, not counted as a grain boundary because the user asked so.
    Twin = 5
};

// The boundary network of a whole picture and the grains it parts (ASTM E112's grains, reconstructed rather than
// found along a few lines). Each pixel is a grain (label ≥ 1), a pixel of the one-pixel network (0) or left out
// of both (−1, with the reason in `leftOut`).
struct GrainMap
{
    int width = 0;
    int height = 0;
    std::vector<qint32> labels;
    std::vector<LeftOut> leftOut;
    // The grain each pixel belongs to, network pixels included (0: left out): a test line that crosses a sliver of
    // a third grain inside a run of network pixels crosses two boundaries, not one.
    std::vector<qint32> owners;
    int grainCount = 0;
    // The boundary width the network was found at, in pixels, and whether boundaries were dark lines, bright ribs
    // or only the edges between grains of another colour or shade.
    int boundaryWidthPixels = 0;
    enum class Boundaries
    {
        DarkLines,
        BrightRibs,
        Edges
    };
    Boundaries boundaries = Boundaries::DarkLines;

    bool isNull() const { return labels.empty(); }
    qint32 label(int x, int y) const { return labels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    bool isBoundary(int x, int y) const { return label(x, y) == 0; }
};

// The largest picture a map is built for: its working planes take some forty bytes a pixel, 650 MB here.
constexpr qint64 kLargestGrainMapPixels = qint64(4096) * 4096;

// Told after each stage, 0..100; returning false stops the work (the map returned is then null).
using GrainMapProgress = std::function<bool(int percent)>;

// Reconstructs the network: uneven lighting taken out (flatField), boundaries brought out at their own width (the
// black top-hat for dark lines, the white one for bright ribs, the colour gradient for grains told apart only by
// colour or shade), grains grown from their quiet insides by a watershed over that boundary strength, so every gap
// in a boundary is closed where the boundary runs; then borders too faint to be boundaries are dissolved, specks
// too small for grains joined to a neighbour, and compact particles and the scale bar left out.
// A picture larger than kLargestGrainMapPixels, or smaller than 8 × 8, gives a null map.
GrainMap grainMap(const QImage &image, const GrainMapProgress &progress = {});

// What the map leaves out beyond particles and the scale bar.
struct GrainMapOptions
{
    // Long straight scratches across many grains: marked and the grains they part joined again.
    bool leaveOutScratches = true;
    // Annealing twins (bands between two parallel straight boundaries inside a grain) joined to their grain, as
    // ASTM E112 counts grains of twinned metals.
    bool leaveOutTwins = false;
};

GrainMap grainMap(const QImage &image, const GrainMapOptions &options, const GrainMapProgress &progress = {});

// The one-pixel network, for drawing over the picture: boundary pixels opaque in `colour`, left-out pixels in
// `leftOutColour`, everything else transparent (Format_ARGB32_Premultiplied).
QImage grainMapOverlay(const GrainMap &map, QRgb colour, QRgb leftOutColour);

// Crossings of the network along test lines (ASTM E112 § 16): each run of boundary pixels the line meets counts
// one, and a run where the line passes through a triple point (it leaves into a third grain that touches the
// run) counts 1½. Test line over left-out pixels is not counted, nor are crossings there.
struct NetworkIntercepts
{
    double crossings = 0.0;
    double lengthPixels = 0.0;
    int triplePoints = 0;
};

NetworkIntercepts networkIntercepts(const GrainMap &map, const QList<QLineF> &lines);

// The test lines the network is counted along: rows and columns across the whole picture, as far apart as half the
// mean intercept `interceptPixels` (at least two pixels), so that a field carries as many intercepts as its grains
// allow rather than the few a fixed pattern of seven lines would.
QList<QLineF> networkTestLines(QSize size, double interceptPixels);

// The mean intercept of the map in pixels, over networkTestLines at its own grain size (two passes). 0 when the
// network crosses no line.
double networkMeanIntercept(const GrainMap &map, NetworkIntercepts *counted = nullptr);

// The planimetric (Jeffries) count of the map's grains within the region: grains wholly inside count 1, grains the
// region's or the picture's edge cuts ½; the area is the region's less its left-out pixels.
PlanimetricResult grainMapCount(const GrainMap &map, const CountingRegion &region, double micrometresPerPixel);

} // namespace tevrolan
