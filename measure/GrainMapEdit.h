#pragma once

#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/PlanimetricCount.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <utility>
#include <vector>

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

// The planimetric count of a map's grains within a region, kept up to date through corrections pixel by pixel, so
// that a correction of a large map recounts in the time its few pixels take rather than a pass over the whole
// picture (correctionOfGrainMap4000: 31 ms with grainMapCount after the correction, 0.66 ms with this). Its result is
// grainMapCount's of the map as corrected.
class GrainTally
{
public:
    GrainTally() = default;
    GrainTally(const GrainMap &map, const CountingRegion &region);

    bool isNull() const { return !m_valid; }
    const CountingRegion &region() const { return m_region; }
    PlanimetricResult result(double micrometresPerPixel) const;
    // Sets a pixel of `map`, which the tally was made from, and counts the change.
    void setPixel(GrainMap &map, std::size_t i, qint32 label, LeftOut reason);

private:
    struct Grain
    {
        qint64 pixels = 0;
        qint64 inRegion = 0;
        qint64 twiceSumX = 0;
        qint64 twiceSumY = 0;
        // Its pixels on the picture's edge and beside left-out ones (particles excepted): any leaves it cut.
        qint64 contacts = 0;
    };
    bool inRegion(std::size_t i) const;
    // The pixels [first, last) of row y whose middles the region holds.
    std::pair<int, int> rowSpan(int y) const;
    Grain &grain(qint32 label);
    void count(const GrainMap &map, std::size_t i, int sign);

    CountingRegion m_region;
    bool m_valid = false;
    int m_width = 0;
    int m_height = 0;
    qint64 m_area = 0;
    std::vector<Grain> m_grains;
};

// How far from a click a boundary to erase, or a left-out thing to put back, is looked for, in pixels.
constexpr int kCorrectionReach = 6;

// Each returns whether the map changed. Only the grains the correction touches are relabelled.
// A tally given follows the change; `touched`, when given, is widened to hold every pixel whose label or reason
// changed (what a drawing of the map redraws).
bool drawBoundary(GrainMap &map, const QLineF &stroke, GrainTally *tally = nullptr, QRect *touched = nullptr);
bool eraseBoundary(GrainMap &map, const QLineF &stroke, GrainTally *tally = nullptr, QRect *touched = nullptr);
bool leaveOutRegion(GrainMap &map, const QRectF &region, GrainTally *tally = nullptr, QRect *touched = nullptr);
// `found` is the map as built, before any correction: what the user's left-out region covered.
bool putBack(GrainMap &map, const GrainMap &found, QPointF point, GrainTally *tally = nullptr,
             QRect *touched = nullptr);
bool applyCorrection(GrainMap &map, const GrainMap &found, const GrainMapCorrection &correction,
                     GrainTally *tally = nullptr, QRect *touched = nullptr);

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
