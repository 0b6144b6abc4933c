#pragma once

#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/PlanimetricCount.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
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
    // The stroke as drawn, a polyline: a freehand boundary the mouse's path simplified (simplifiedStroke), a straight
    // one its two ends, a rectangle its two corners, a click its point twice.
    QPolygonF stroke;

    GrainMapCorrection() = default;
    GrainMapCorrection(Kind kind, const QPolygonF &stroke) : kind(kind), stroke(stroke) {}
    GrainMapCorrection(Kind kind, const QLineF &line) : kind(kind), stroke(QList<QPointF>{line.p1(), line.p2()}) {}

    bool operator==(const GrainMapCorrection &other) const = default;
};

// The mouse's path while the button was held, as the polyline a correction keeps: Douglas–Peucker, every point of
// the path within `tolerance` (picture pixels) of the polyline, its first and last points kept. A path of one point
// is a click, that point twice.
QPolygonF simplifiedStroke(const QPolygonF &path, double tolerance);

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
    // Each row's pixels [first, last) whose middles the region holds.
    std::vector<std::pair<int, int>> m_rows;
};

// What one correction changed on a map, pixel by pixel (each pixel's label, reason and owner before it), so that it is
// taken back in about the time it took to make rather than by building the map again and making the others anew
// (undoOfCorrectionInWindow4000: 126 ms that way, 0.05 ms this). The map taken back is the map before the
// correction, pixel for pixel.
class GrainMapChanges
{
public:
    // What `map` is before the correction starts: its count of labels.
    explicit GrainMapChanges(const GrainMap &map);

    // False when the correction changed more than a record kept for undo may hold (a quarter of the map's pixels, at
    // least a million: 64 MB at 4000 × 4000, a grain of most of the picture joined to another): it is then taken back
    // by making the map again.
    bool isComplete() const { return m_complete; }
    std::size_t size() const { return m_pixels.size(); }
    // Called by the corrections before they change pixel `i`.
    void remember(const GrainMap &map, std::size_t i);
    // Takes `map` back to what it was before the correction, the tally following it; `touched`, when given, is
    // widened to hold every pixel given back. Only a complete record of the map's last correction may be taken back.
    void takeBack(GrainMap &map, GrainTally *tally = nullptr, QRect *touched = nullptr) const;

private:
    struct Pixel
    {
        quint32 index;
        qint32 label;
        qint32 owner;
        LeftOut leftOut;
    };
    std::vector<Pixel> m_pixels;
    std::size_t m_largest = 0;
    int m_grainCount = 0;
    bool m_complete = true;
};

// How far from a click a boundary to erase, or a left-out thing to put back, is looked for, in pixels.
constexpr int kCorrectionReach = 6;

// Each returns whether the map changed. Only the grains the correction touches are relabelled.
// A tally given follows the change; `touched`, when given, is widened to hold every pixel whose label or reason
// changed (what a drawing of the map redraws); `changes`, when given, records what changed, to take it back.
// A boundary is drawn along the stroke's polyline; a stroke to erase joins the grains its polyline passes through, or,
// when that is fewer than two (a click, a stroke along the boundary), the two nearest the middle of its length.
bool drawBoundary(GrainMap &map, const QPolygonF &stroke, GrainTally *tally = nullptr, QRect *touched = nullptr,
                  GrainMapChanges *changes = nullptr);
bool eraseBoundary(GrainMap &map, const QPolygonF &stroke, GrainTally *tally = nullptr, QRect *touched = nullptr,
                   GrainMapChanges *changes = nullptr);
bool leaveOutRegion(GrainMap &map, const QRectF &region, GrainTally *tally = nullptr, QRect *touched = nullptr,
                    GrainMapChanges *changes = nullptr);
// `found` is the map as built, before any correction: what the user's left-out region covered.
bool putBack(GrainMap &map, const GrainMap &found, QPointF point, GrainTally *tally = nullptr, QRect *touched = nullptr,
             GrainMapChanges *changes = nullptr);
bool applyCorrection(GrainMap &map, const GrainMap &found, const GrainMapCorrection &correction,
                     GrainTally *tally = nullptr, QRect *touched = nullptr, GrainMapChanges *changes = nullptr);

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
