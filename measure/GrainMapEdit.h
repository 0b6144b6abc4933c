#pragma once

#include "measure/GrainMap.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>

namespace tevrolan {

// A user's correction of a grain map, as drawn on the picture (picture pixels): kept, undone and saved as drawn, and
// applied again to a map built anew.
struct GrainMapCorrection
{
    enum class Kind : quint8
    {
        // A boundary the map missed, along the stroke: the grain it parts becomes two.
        DrawBoundary,
        // A false boundary, clicked (a stroke of no length) or stroked over: the grains it parted become one.
        EraseBoundary,
        // The rectangle the stroke spans is left out of grains and boundaries (LeftOut::User).
        LeaveOut,
        // The left-out thing at the stroke's start is put back: what the user left out becomes what the map had
        // there, a particle, scratch or scale bar left out by the map becomes boundary.
        PutBack
    };
    Kind kind = Kind::DrawBoundary;
    QLineF stroke;

    bool operator==(const GrainMapCorrection &other) const = default;
};

// How far from a click a boundary to erase, or a left-out thing to put back, is looked for, in pixels.
constexpr int kCorrectionReach = 6;

// Each returns whether the map changed. Only the grains the correction touches are relabelled.
bool drawBoundary(GrainMap &map, const QLineF &stroke);
bool eraseBoundary(GrainMap &map, const QLineF &stroke);
bool leaveOutRegion(GrainMap &map, const QRectF &region);
// `found` is the map as built, before any correction: what the user's left-out region covered.
bool putBack(GrainMap &map, const GrainMap &found, QPointF point);
bool applyCorrection(GrainMap &map, const GrainMap &found, const GrainMapCorrection &correction);

// The grains a corrected map holds. Corrections give the grains they part new labels rather than renumber the whole
// picture, so a corrected map's grainCount is its highest label, which grainMapCount sizes its tally by, and some
// labels below it may be no grain's.
int grainsOnMap(const GrainMap &map);

// The crossings of the network along one test line, where networkIntercepts counts them: the middle of each run of
// network pixels the line crosses, and whether it counts 1½ there (a triple point).
struct NetworkCrossing
{
    QPointF at;
    bool triplePoint = false;
};
QList<NetworkCrossing> networkCrossings(const GrainMap &map, const QLineF &line);

} // namespace tevrolan
