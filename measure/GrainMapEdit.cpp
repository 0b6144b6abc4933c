#include "measure/GrainMapEdit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace tevrolan {

namespace {

std::size_t indexOf(const GrainMap &map, int x, int y)
{
    return std::size_t(y) * std::size_t(map.width) + std::size_t(x);
}

bool within(const GrainMap &map, int x, int y)
{
    return x >= 0 && y >= 0 && x < map.width && y < map.height;
}

constexpr std::pair<int, int> kFourWays[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Calls `f` with the index of each of pixel `i`'s four neighbours that lie on the map.
template <typename F> void forEachNeighbour(const GrainMap &map, std::size_t i, F &&f)
{
    const int x = int(i % std::size_t(map.width));
    const int y = int(i / std::size_t(map.width));
    for (const auto &[dx, dy] : kFourWays) {
        if (within(map, x + dx, y + dy)) {
            f(indexOf(map, x + dx, y + dy));
        }
    }
}

// What follows a correction's changes: the tally kept beside the map, and the rectangle of the pixels changed.
struct Followers
{
    GrainTally *tally = nullptr;
    QRect *touched = nullptr;
    GrainMapChanges *changes = nullptr;
};

// Every change of a pixel's label or reason goes through here, so that what follows the map follows it.
void setPixel(GrainMap &map, Followers *tally, std::size_t i, qint32 label, LeftOut reason)
{
    if (tally->changes) {
        tally->changes->remember(map, i);
    }
    if (tally->touched) {
        *tally->touched |= QRect(int(i % std::size_t(map.width)), int(i / std::size_t(map.width)), 1, 1);
    }
    if (tally->tally) {
        tally->tally->setPixel(map, i, label, reason);
    } else {
        map.labels[i] = label;
        map.leftOut[i] = reason;
    }
}

void setLabel(GrainMap &map, Followers *tally, std::size_t i, qint32 label)
{
    setPixel(map, tally, i, label, map.leftOut[i]);
}

// And every change of a pixel's owner, which only the crossings read.
void setOwner(GrainMap &map, Followers *tally, std::size_t i, qint32 owner)
{
    if (map.owners[i] == owner) {
        return;
    }
    if (tally->changes) {
        tally->changes->remember(map, i);
    }
    map.owners[i] = owner;
}

// A pixel given to grain `label` whole, its owner with it: recorded once, as a flood gives most of a correction's
// pixels (freehandStrokeOfGrainMap4000: 50 → 33 ms, its undo 30 → 19 ms, than with the owner recorded apart).
void setGrain(GrainMap &map, Followers *tally, std::size_t i, qint32 label)
{
    setPixel(map, tally, i, label, map.leftOut[i]);
    map.owners[i] = label;
}

// The part [t0, t1] of segment `line` within `area` (Liang–Barsky); false when none of it is.
bool clipped(const QLineF &line, const QRectF &area, double *t0, double *t1)
{
    *t0 = 0.0;
    *t1 = 1.0;
    const double d[4] = {-line.dx(), line.dx(), -line.dy(), line.dy()};
    const double q[4] = {line.x1() - area.left(), area.right() - line.x1(), line.y1() - area.top(),
                         area.bottom() - line.y1()};
    for (int k = 0; k < 4; ++k) {
        if (d[k] == 0.0) {
            if (q[k] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[k] / d[k];
        if (d[k] < 0.0) {
            *t0 = std::max(*t0, t);
        } else {
            *t1 = std::min(*t1, t);
        }
    }
    return *t0 <= *t1;
}

// The pixels along a stroke's polyline, 4-connected (a diagonal step goes through the pixel beside it), so that a
// boundary drawn along them parts the 4-connected grains on either side. Each segment is sampled twice a pixel of
// its length, only over its part on the picture: a stroke read from a file may run far off it.
std::vector<QPoint> strokePixels(const GrainMap &map, const QPolygonF &stroke)
{
    std::vector<QPoint> out;
    const QRectF area(-1.0, -1.0, map.width + 2.0, map.height + 2.0);
    QPoint last(INT_MIN, INT_MIN);
    const auto visit = [&](QPointF p) {
        const QPoint q(int(std::floor(p.x())), int(std::floor(p.y())));
        if (q == last) {
            return;
        }
        if (last.x() != INT_MIN && q.x() != last.x() && q.y() != last.y()) {
            out.emplace_back(q.x(), last.y());
        }
        out.push_back(q);
        last = q;
    };
    for (qsizetype k = 0; k + 1 < std::max<qsizetype>(2, stroke.size()) && !stroke.isEmpty(); ++k) {
        QLineF segment(stroke.at(k), stroke.at(std::min(k + 1, stroke.size() - 1)));
        double t0 = 0.0;
        double t1 = 1.0;
        if (!clipped(segment, area, &t0, &t1)) {
            last = QPoint(INT_MIN, INT_MIN);
            continue;
        }
        double samples = std::max(1.0, std::ceil(segment.length() * 2.0));
        if (samples > 1e9) {
            // Too long to step along by its own samples: the part on the picture alone.
            segment = QLineF(segment.pointAt(t0), segment.pointAt(t1));
            samples = std::max(1.0, std::ceil(segment.length() * 2.0));
            t0 = 0.0;
            t1 = 1.0;
        }
        // The samples a whole segment on the picture has, from the first on its part on the picture to the last.
        for (double s = std::floor(t0 * samples); s <= std::ceil(t1 * samples); s += 1.0) {
            const QPointF p = segment.pointAt(s / samples);
            if (area.contains(p)) {
                visit(p);
            }
        }
    }
    std::erase_if(out, [&](QPoint q) { return !within(map, q.x(), q.y()); });
    return out;
}

double strokeLength(const QPolygonF &stroke)
{
    double length = 0.0;
    for (qsizetype k = 1; k < stroke.size(); ++k) {
        length += QLineF(stroke.at(k - 1), stroke.at(k)).length();
    }
    return length;
}

// The point halfway along the stroke: where a click, or a stroke of no grains, is taken to be.
QPointF strokeMiddle(const QPolygonF &stroke)
{
    double left = strokeLength(stroke) / 2.0;
    for (qsizetype k = 1; k < stroke.size(); ++k) {
        const QLineF segment(stroke.at(k - 1), stroke.at(k));
        if (left <= segment.length() && segment.length() > 0.0) {
            return segment.pointAt(left / segment.length());
        }
        left -= segment.length();
    }
    return stroke.isEmpty() ? QPointF() : stroke.constLast();
}

// Whether a point lies within `margin` pixels of the map, so that its pixel coordinates are of a size an int holds.
bool nearMap(const GrainMap &map, QPointF point, double margin)
{
    return point.x() > -margin && point.y() > -margin && point.x() < map.width + margin &&
           point.y() < map.height + margin;
}

// Relabels the 4-connected grain `from` holding `seed` to `to`, with its pixels' owners and those of the network
// pixels beside it that were its own. The network pixels beside it are added to `network` when given.
void flood(GrainMap &map, Followers *tally, std::size_t seed, qint32 from, qint32 to,
           std::vector<std::size_t> *network = nullptr)
{
    if (map.labels[seed] != from) {
        return;
    }
    std::vector<std::size_t> stack{seed};
    setGrain(map, tally, seed, to);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        forEachNeighbour(map, i, [&](std::size_t n) {
            if (map.labels[n] == from) {
                setGrain(map, tally, n, to);
                stack.push_back(n);
            } else if (map.labels[n] == 0) {
                if (map.owners[n] == from) {
                    setOwner(map, tally, n, to);
                }
                if (network) {
                    network->push_back(n);
                }
            }
        });
    }
}

// Gives each piece of grain `label` that holds one of `seeds` a label of its own: a grain a new boundary or a left-out
// region has parted becomes as many grains as it has pieces. The old label is then no grain's.
void splitGrain(GrainMap &map, Followers *tally, qint32 label, const std::vector<std::size_t> &seeds)
{
    for (const std::size_t seed : seeds) {
        if (map.labels[seed] == label) {
            flood(map, tally, seed, label, ++map.grainCount);
        }
    }
}

// The grains beside the pixels `changed`, each with the pixels of it beside them: the seeds of its pieces.
std::vector<std::pair<qint32, std::vector<std::size_t>>> grainsBeside(const GrainMap &map,
                                                                      const std::vector<std::size_t> &changed)
{
    std::vector<std::pair<qint32, std::vector<std::size_t>>> out;
    for (const std::size_t i : changed) {
        forEachNeighbour(map, i, [&](std::size_t n) {
            const qint32 label = map.labels[n];
            if (label <= 0) {
                return;
            }
            auto found = std::find_if(out.begin(), out.end(), [&](const auto &grain) { return grain.first == label; });
            if (found == out.end()) {
                out.push_back({label, {n}});
            } else {
                found->second.push_back(n);
            }
        });
    }
    return out;
}

// The grains nearest `centre` within the reach, nearest first, each with a pixel of it.
std::vector<std::pair<qint32, std::size_t>> nearestGrains(const GrainMap &map, QPointF centre, int reach)
{
    struct Near
    {
        qint32 label;
        std::size_t pixel;
        double distance;
    };
    std::vector<Near> near;
    if (!nearMap(map, centre, reach + 1.0)) {
        return {};
    }
    const int cx = int(std::floor(centre.x()));
    const int cy = int(std::floor(centre.y()));
    for (int y = cy - reach; y <= cy + reach; ++y) {
        for (int x = cx - reach; x <= cx + reach; ++x) {
            if (!within(map, x, y)) {
                continue;
            }
            const std::size_t i = indexOf(map, x, y);
            const qint32 label = map.labels[i];
            if (label <= 0) {
                continue;
            }
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (distance > reach) {
                continue;
            }
            auto found = std::find_if(near.begin(), near.end(), [&](const Near &n) { return n.label == label; });
            if (found == near.end()) {
                near.push_back({label, i, distance});
            } else if (distance < found->distance) {
                *found = {label, i, distance};
            }
        }
    }
    std::sort(near.begin(), near.end(), [](const Near &a, const Near &b) { return a.distance < b.distance; });
    std::vector<std::pair<qint32, std::size_t>> out;
    for (const Near &n : near) {
        out.emplace_back(n.label, n.pixel);
    }
    return out;
}

int reachOf(const GrainMap &map)
{
    return kCorrectionReach + map.boundaryWidthPixels / 2;
}

} // namespace

bool drawBoundary(GrainMap &map, const QPolygonF &stroke, GrainTally *counted, QRect *touched, GrainMapChanges *changes)
{
    Followers followers{counted, touched, changes};
    Followers *const tally = &followers;
    if (map.isNull()) {
        return false;
    }
    std::vector<std::size_t> drawn;
    for (const QPoint q : strokePixels(map, stroke)) {
        const std::size_t i = indexOf(map, q.x(), q.y());
        if (map.labels[i] > 0) {
            // The pixel's owner stays the grain it was part of, as the built network's do.
            setLabel(map, tally, i, 0);
            drawn.push_back(i);
        }
    }
    for (const auto &[label, seeds] : grainsBeside(map, drawn)) {
        splitGrain(map, tally, label, seeds);
    }
    return !drawn.empty();
}

bool eraseBoundary(GrainMap &map, const QPolygonF &stroke, GrainTally *counted, QRect *touched,
                   GrainMapChanges *changes)
{
    Followers followers{counted, touched, changes};
    Followers *const tally = &followers;
    if (map.isNull()) {
        return false;
    }
    // A stroke across a boundary joins the grains it passes through; a click, or a stroke along the boundary, the
    // two grains nearest it.
    std::vector<std::pair<qint32, std::size_t>> grains;
    if (strokeLength(stroke) >= 1.0) {
        for (const QPoint q : strokePixels(map, stroke)) {
            const std::size_t i = indexOf(map, q.x(), q.y());
            const qint32 label = map.labels[i];
            if (label > 0 &&
                std::none_of(grains.cbegin(), grains.cend(), [&](const auto &grain) { return grain.first == label; })) {
                grains.emplace_back(label, i);
            }
        }
    }
    if (grains.size() < 2) {
        grains = nearestGrains(map, strokeMiddle(stroke), reachOf(map));
        grains.resize(std::min<std::size_t>(grains.size(), 2));
    }
    if (grains.size() < 2) {
        return false;
    }
    const qint32 kept = grains.front().first;
    std::vector<std::size_t> network;
    for (std::size_t k = 1; k < grains.size(); ++k) {
        flood(map, tally, grains[k].second, grains[k].first, kept, &network);
    }
    // The network that now lies within the one grain dissolves into it: a network pixel with no other grain among
    // its eight neighbours. One beside a third grain stays, and with it the boundaries the joined grains have
    // with their other neighbours.
    while (!network.empty()) {
        const std::size_t i = network.back();
        network.pop_back();
        if (map.labels[i] != 0) {
            continue;
        }
        const int x = int(i % std::size_t(map.width));
        const int y = int(i / std::size_t(map.width));
        bool besideKept = false;
        bool besideOther = false;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && within(map, x + dx, y + dy)) {
                    const qint32 label = map.label(x + dx, y + dy);
                    besideKept = besideKept || label == kept;
                    besideOther = besideOther || (label > 0 && label != kept);
                }
            }
        }
        if (!besideKept || besideOther) {
            continue;
        }
        setLabel(map, tally, i, kept);
        setOwner(map, tally, i, kept);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && within(map, x + dx, y + dy) && map.label(x + dx, y + dy) == 0) {
                    network.push_back(indexOf(map, x + dx, y + dy));
                }
            }
        }
    }
    return true;
}

bool leaveOutRegion(GrainMap &map, const QRectF &region, GrainTally *counted, QRect *touched, GrainMapChanges *changes)
{
    Followers followers{counted, touched, changes};
    Followers *const tally = &followers;
    if (map.isNull()) {
        return false;
    }
    // Clamped before they are whole numbers: a region read from a file may reach far beyond the picture.
    const QRectF bounds = region.normalized();
    const auto column = [&](double x) { return int(std::clamp(x, 0.0, double(map.width))); };
    const auto row = [&](double y) { return int(std::clamp(y, 0.0, double(map.height))); };
    const int x0 = column(std::floor(bounds.left()));
    const int x1 = column(std::ceil(bounds.right()));
    const int y0 = row(std::floor(bounds.top()));
    const int y1 = row(std::ceil(bounds.bottom()));
    bool changed = false;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = indexOf(map, x, y);
            // What the map left out itself keeps its reason.
            if (map.labels[i] >= 0) {
                setPixel(map, tally, i, -1, LeftOut::User);
                setOwner(map, tally, i, 0);
                changed = true;
            }
        }
    }
    if (!changed) {
        return false;
    }
    // A grain the region cuts in two becomes two grains; one wholly inside is gone.
    std::vector<std::size_t> edge;
    for (int x = x0; x < x1; ++x) {
        edge.push_back(indexOf(map, x, y0));
        edge.push_back(indexOf(map, x, y1 - 1));
    }
    for (int y = y0; y < y1; ++y) {
        edge.push_back(indexOf(map, x0, y));
        edge.push_back(indexOf(map, x1 - 1, y));
    }
    for (const auto &[label, seeds] : grainsBeside(map, edge)) {
        splitGrain(map, tally, label, seeds);
    }
    return true;
}

bool putBack(GrainMap &map, const GrainMap &found, QPointF point, GrainTally *counted, QRect *touched,
             GrainMapChanges *changes)
{
    Followers followers{counted, touched, changes};
    Followers *const tally = &followers;
    const int reach = reachOf(map);
    if (map.isNull() || found.width != map.width || found.height != map.height || !nearMap(map, point, reach + 1.0)) {
        return false;
    }
    std::size_t start = 0;
    double best = reach + 1.0;
    const int cx = int(std::floor(point.x()));
    const int cy = int(std::floor(point.y()));
    for (int y = cy - reach; y <= cy + reach; ++y) {
        for (int x = cx - reach; x <= cx + reach; ++x) {
            const double distance = std::hypot(x + 0.5 - point.x(), y + 0.5 - point.y());
            if (within(map, x, y) && map.label(x, y) < 0 && distance < best) {
                best = distance;
                start = indexOf(map, x, y);
            }
        }
    }
    if (best > reach) {
        return false;
    }
    // The thing clicked: the left-out pixels of one reason connected to the one clicked.
    const LeftOut reason = map.leftOut[start];
    std::vector<std::size_t> thing{start};
    setLabel(map, tally, start, -2);
    for (std::size_t k = 0; k < thing.size(); ++k) {
        forEachNeighbour(map, thing[k], [&](std::size_t n) {
            if (map.labels[n] == -1 && map.leftOut[n] == reason) {
                setLabel(map, tally, n, -2);
                thing.push_back(n);
            }
        });
    }
    // What the user left out becomes what the map had there; what the map left out becomes boundary (a scratch put
    // back is a line between grains). Pixels to become grain stay −2 until they know their grain.
    std::vector<std::size_t> network;
    std::vector<std::size_t> grainPixels;
    for (const std::size_t i : thing) {
        const qint32 had = reason == LeftOut::User ? found.labels[i] : 0;
        setPixel(map, tally, i, -2, LeftOut::None);
        if (had < 0) {
            setPixel(map, tally, i, -1, found.leftOut[i]);
        } else if (had == 0) {
            setLabel(map, tally, i, 0);
            setOwner(map, tally, i, 0);
            network.push_back(i);
        } else {
            grainPixels.push_back(i);
        }
    }
    // Grain pixels join the grain beside them, growing in from it; those no grain reaches are grains of their own.
    std::vector<std::size_t> front;
    for (const std::size_t i : grainPixels) {
        const int x = int(i % std::size_t(map.width));
        const int y = int(i / std::size_t(map.width));
        for (const auto &[dx, dy] : kFourWays) {
            if (within(map, x + dx, y + dy) && map.label(x + dx, y + dy) > 0) {
                setLabel(map, tally, i, map.label(x + dx, y + dy));
                setOwner(map, tally, i, map.labels[i]);
                front.push_back(i);
                break;
            }
        }
    }
    for (std::size_t k = 0; k < front.size(); ++k) {
        forEachNeighbour(map, front[k], [&](std::size_t n) {
            if (map.labels[n] == -2) {
                setLabel(map, tally, n, map.labels[front[k]]);
                setOwner(map, tally, n, map.labels[n]);
                front.push_back(n);
            }
        });
    }
    for (const std::size_t i : grainPixels) {
        if (map.labels[i] == -2) {
            flood(map, tally, i, -2, ++map.grainCount);
        }
    }
    // Where grains grown in from two sides meet, or a grown one meets another, the one-pixel network is drawn as the
    // built map draws it: on a pixel whose right or lower neighbour is another grain.
    std::vector<std::size_t> meeting;
    for (const std::size_t i : grainPixels) {
        const int x = int(i % std::size_t(map.width));
        const int y = int(i / std::size_t(map.width));
        for (const auto &[px, py] : {std::pair{x, y}, std::pair{x - 1, y}, std::pair{x, y - 1}}) {
            if (!within(map, px, py)) {
                continue;
            }
            const qint32 own = map.label(px, py);
            const qint32 right = px + 1 < map.width ? map.label(px + 1, py) : own;
            const qint32 below = py + 1 < map.height ? map.label(px, py + 1) : own;
            if (own > 0 && ((right > 0 && right != own) || (below > 0 && below != own))) {
                meeting.push_back(indexOf(map, px, py));
            }
        }
    }
    for (const std::size_t i : meeting) {
        setLabel(map, tally, i, 0);
        network.push_back(i);
    }
    for (const std::size_t i : network) {
        if (map.owners[i] > 0) {
            continue;
        }
        const int x = int(i % std::size_t(map.width));
        const int y = int(i / std::size_t(map.width));
        for (const auto &[dx, dy] : kFourWays) {
            if (within(map, x + dx, y + dy) && map.label(x + dx, y + dy) > 0) {
                setOwner(map, tally, i, map.label(x + dx, y + dy));
                break;
            }
        }
    }
    // A boundary put back across a grain parts it.
    for (const auto &[label, seeds] : grainsBeside(map, network)) {
        splitGrain(map, tally, label, seeds);
    }
    return true;
}

bool applyCorrection(GrainMap &map, const GrainMap &found, const GrainMapCorrection &correction, GrainTally *tally,
                     QRect *touched, GrainMapChanges *changes)
{
    const QPolygonF &stroke = correction.stroke;
    if (stroke.isEmpty()) {
        return false;
    }
    switch (correction.kind) {
    case GrainMapCorrection::Kind::DrawBoundary:
        return drawBoundary(map, stroke, tally, touched, changes);
    case GrainMapCorrection::Kind::EraseBoundary:
        return eraseBoundary(map, stroke, tally, touched, changes);
    case GrainMapCorrection::Kind::LeaveOut:
        return leaveOutRegion(map, QRectF(stroke.constFirst(), stroke.constLast()), tally, touched, changes);
    case GrainMapCorrection::Kind::PutBack:
        return putBack(map, found, stroke.constFirst(), tally, touched, changes);
    }
    return false;
}

namespace {

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0.0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

} // namespace

QPolygonF simplifiedStroke(const QPolygonF &path, double tolerance)
{
    if (path.size() <= 2) {
        return path.size() == 1 ? QPolygonF(QList<QPointF>{path.constFirst(), path.constFirst()}) : path;
    }
    std::vector<char> kept(std::size_t(path.size()), 0);
    kept.front() = kept.back() = 1;
    // Without recursion: a long stroke of many thousand points does not go deep into the stack.
    std::vector<std::pair<qsizetype, qsizetype>> spans{{0, path.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        double farthest = -1.0;
        qsizetype at = -1;
        for (qsizetype k = first + 1; k < last; ++k) {
            const double distance = distanceToSegment(path.at(k), path.at(first), path.at(last));
            if (distance > farthest) {
                farthest = distance;
                at = k;
            }
        }
        if (at >= 0 && farthest > tolerance) {
            kept[std::size_t(at)] = 1;
            spans.emplace_back(first, at);
            spans.emplace_back(at, last);
        }
    }
    QPolygonF out;
    for (qsizetype k = 0; k < path.size(); ++k) {
        if (kept[std::size_t(k)]) {
            out.append(path.at(k));
        }
    }
    return out;
}

GrainMapChanges::GrainMapChanges(const GrainMap &map)
    : m_largest(std::max<std::size_t>(std::size_t(1) << 20, map.labels.size() / 4)), m_grainCount(map.grainCount)
{}

void GrainMapChanges::remember(const GrainMap &map, std::size_t i)
{
    if (!m_complete) {
        return;
    }
    if (m_pixels.size() >= m_largest) {
        m_complete = false;
        m_pixels = {};
        return;
    }
    m_pixels.push_back({quint32(i), map.labels[i], map.owners[i], map.leftOut[i]});
}

void GrainMapChanges::takeBack(GrainMap &map, GrainTally *tally, QRect *touched) const
{
    if (!m_complete || map.isNull()) {
        return;
    }
    // Last change first: a pixel changed twice gets what it had before the first.
    for (auto pixel = m_pixels.crbegin(); pixel != m_pixels.crend(); ++pixel) {
        const std::size_t i = pixel->index;
        if (tally) {
            tally->setPixel(map, i, pixel->label, pixel->leftOut);
        } else {
            map.labels[i] = pixel->label;
            map.leftOut[i] = pixel->leftOut;
        }
        map.owners[i] = pixel->owner;
        if (touched) {
            *touched |= QRect(int(i % std::size_t(map.width)), int(i / std::size_t(map.width)), 1, 1);
        }
    }
    map.grainCount = m_grainCount;
}

GrainTally::GrainTally(const GrainMap &map, const CountingRegion &region) : m_region(region), m_valid(!map.isNull())
{
    if (!m_valid) {
        return;
    }
    m_width = map.width;
    m_height = map.height;
    m_grains.resize(std::size_t(std::max(0, map.grainCount)) + 1);
    // count() for every pixel, a row at a time: the region's span of the row found once (the region is convex) and
    // each pair of a grain pixel beside a left-out one counted from the left-out side only (correctionOfGrainMap4000's
    // tally: 300 → 46 ms).
    m_rows.reserve(std::size_t(m_height));
    for (int y = 0; y < m_height; ++y) {
        m_rows.push_back(rowSpan(y));
        const auto [first, last] = m_rows.back();
        const std::size_t rowStart = std::size_t(y) * std::size_t(m_width);
        const bool edgeRow = y == 0 || y + 1 == m_height;
        for (int x = 0; x < m_width; ++x) {
            const std::size_t i = rowStart + std::size_t(x);
            const qint32 label = map.labels[i];
            const bool inside = x >= first && x < last;
            if (label > 0) {
                Grain &g = m_grains[std::size_t(label)];
                ++g.pixels;
                if (inside) {
                    ++g.inRegion;
                    g.twiceSumX += 2 * qint64(x) + 1;
                    g.twiceSumY += 2 * qint64(y) + 1;
                }
                if (edgeRow || x == 0 || x + 1 == m_width) {
                    ++g.contacts;
                }
            }
            if (label >= 0) {
                m_area += inside ? 1 : 0;
                continue;
            }
            if (map.leftOut[i] == LeftOut::Particle) {
                continue;
            }
            for (const auto &[dx, dy] : kFourWays) {
                if (x + dx >= 0 && y + dy >= 0 && x + dx < m_width && y + dy < m_height) {
                    const qint32 beside = map.labels[std::size_t(y + dy) * std::size_t(m_width) + std::size_t(x + dx)];
                    if (beside > 0) {
                        ++grain(beside).contacts;
                    }
                }
            }
        }
    }
}

std::pair<int, int> GrainTally::rowSpan(int y) const
{
    // As grainMapCount finds it.
    return m_region.rowSpan(y, m_width);
}

bool GrainTally::inRegion(std::size_t i) const
{
    // The row's span, found once: the region's own test for every pixel changed was a fifth of a long stroke's time
    // (freehandStrokeOfGrainMap4000: 72 → 64 ms).
    const int x = int(i % std::size_t(m_width));
    const auto [first, last] = m_rows[i / std::size_t(m_width)];
    return x >= first && x < last;
}

GrainTally::Grain &GrainTally::grain(qint32 label)
{
    if (std::size_t(label) >= m_grains.size()) {
        m_grains.resize(std::size_t(label) + 1);
    }
    return m_grains[std::size_t(label)];
}

// A pixel's part in the tally, added (sign 1) or taken away (−1): its grain's pixels and, inside the region, its
// area and centre; and each pair of a grain pixel beside a left-out one (a particle excepted) or on the picture's
// edge, which leaves that grain partly seen as grainMapCount takes it.
void GrainTally::count(const GrainMap &map, std::size_t i, int sign)
{
    const int x = int(i % std::size_t(m_width));
    const int y = int(i / std::size_t(m_width));
    const qint32 label = map.labels[i];
    const bool inside = label >= 0 && inRegion(i);
    const auto cuts = [&](std::size_t n) { return map.labels[n] < 0 && map.leftOut[n] != LeftOut::Particle; };
    if (label >= 0 && inside) {
        m_area += sign;
    }
    if (label > 0) {
        Grain &g = grain(label);
        g.pixels += sign;
        if (inside) {
            g.inRegion += sign;
            g.twiceSumX += sign * (2 * qint64(x) + 1);
            g.twiceSumY += sign * (2 * qint64(y) + 1);
        }
        if (x == 0 || y == 0 || x + 1 == m_width || y + 1 == m_height) {
            g.contacts += sign;
        }
    }
    const bool cutting = cuts(i);
    if (label <= 0 && !cutting) {
        return;
    }
    for (const auto &[dx, dy] : kFourWays) {
        if (x + dx < 0 || y + dy < 0 || x + dx >= m_width || y + dy >= m_height) {
            continue;
        }
        const std::size_t n = std::size_t(y + dy) * std::size_t(m_width) + std::size_t(x + dx);
        if (label > 0 && cuts(n)) {
            grain(label).contacts += sign;
        } else if (cutting && map.labels[n] > 0) {
            grain(map.labels[n]).contacts += sign;
        }
    }
}

void GrainTally::setPixel(GrainMap &map, std::size_t i, qint32 label, LeftOut reason)
{
    const qint32 was = map.labels[i];
    if (was > 0 && label > 0) {
        // A grain's pixel given to another grain, as every pixel of a grain parted is: what it adds to the one moves
        // to the other, the area and the neighbours' contacts stay (a long stroke's relabelling: 64 → 50 ms in
        // freehandStrokeOfGrainMap4000 than with count() taken away and added, its undo 56 → 30 ms).
        if (was != label) {
            const int x = int(i % std::size_t(m_width));
            const int y = int(i / std::size_t(m_width));
            qint64 contacts = x == 0 || y == 0 || x + 1 == m_width || y + 1 == m_height ? 1 : 0;
            for (const auto &[dx, dy] : kFourWays) {
                if (x + dx >= 0 && y + dy >= 0 && x + dx < m_width && y + dy < m_height) {
                    const std::size_t n = std::size_t(y + dy) * std::size_t(m_width) + std::size_t(x + dx);
                    contacts += map.labels[n] < 0 && map.leftOut[n] != LeftOut::Particle ? 1 : 0;
                }
            }
            const bool inside = inRegion(i);
            grain(label);
            Grain &from = m_grains[std::size_t(was)];
            Grain &to = m_grains[std::size_t(label)];
            from.pixels -= 1;
            to.pixels += 1;
            from.contacts -= contacts;
            to.contacts += contacts;
            if (inside) {
                from.inRegion -= 1;
                to.inRegion += 1;
                from.twiceSumX -= 2 * qint64(x) + 1;
                to.twiceSumX += 2 * qint64(x) + 1;
                from.twiceSumY -= 2 * qint64(y) + 1;
                to.twiceSumY += 2 * qint64(y) + 1;
            }
        }
        map.labels[i] = label;
        map.leftOut[i] = reason;
        return;
    }
    count(map, i, -1);
    map.labels[i] = label;
    map.leftOut[i] = reason;
    count(map, i, 1);
}

PlanimetricResult GrainTally::result(double micrometresPerPixel) const
{
    if (!m_valid || !(micrometresPerPixel > 0.0)) {
        return {};
    }
    QList<QPointF> inside;
    QList<QPointF> cut;
    for (const Grain &g : m_grains) {
        if (g.inRegion == 0) {
            continue;
        }
        const QPointF centre(double(g.twiceSumX) / 2.0 / double(g.inRegion),
                             double(g.twiceSumY) / 2.0 / double(g.inRegion));
        (g.inRegion == g.pixels && g.contacts == 0 ? inside : cut).append(centre);
    }
    const double millimetresPerPixel = micrometresPerPixel / 1000.0;
    return planimetricResult(inside, cut, double(m_area) * millimetresPerPixel * millimetresPerPixel);
}

int grainsOnMap(const GrainMap &map)
{
    std::vector<char> seen(std::size_t(std::max(0, map.grainCount)) + 1, 0);
    int count = 0;
    for (const qint32 label : map.labels) {
        if (label > 0 && !seen[std::size_t(label)]) {
            seen[std::size_t(label)] = 1;
            ++count;
        }
    }
    return count;
}

namespace {

// networkIntercepts' walk along one line, telling where each crossing is.
struct CrossingWalk
{
    qint32 before = -1;
    bool inRun = false;
    QPointF runStart;
    QPointF runEnd;
    std::vector<qint32> touching;
    std::vector<qint32> passed;
    QList<NetworkCrossing> out;

    void finishRun(qint32 after)
    {
        if (before > 0 && after > 0) {
            int changes = 0;
            qint32 previous = before;
            passed.push_back(after);
            for (const qint32 owner : passed) {
                if (owner > 0 && owner != previous) {
                    ++changes;
                    previous = owner;
                }
            }
            bool triple = false;
            if (changes == 1) {
                for (const qint32 t : touching) {
                    triple = triple || (t > 0 && t != before && t != after);
                }
            }
            const QPointF middle = (runStart + runEnd) / 2.0;
            if (triple) {
                out.append({middle, true});
            } else {
                for (int k = 0; k < std::max(1, changes); ++k) {
                    out.append({middle, false});
                }
            }
        }
        touching.clear();
        passed.clear();
        inRun = false;
    }

    void visit(const GrainMap &map, QPointF at)
    {
        const int x = int(std::floor(at.x()));
        const int y = int(std::floor(at.y()));
        const auto labelAt = [&](int ax, int ay) { return within(map, ax, ay) ? map.label(ax, ay) : -1; };
        const qint32 label = labelAt(x, y);
        if (label < 0) {
            before = -1;
            inRun = false;
            touching.clear();
            passed.clear();
            return;
        }
        if (label == 0) {
            if (!inRun) {
                runStart = at;
            }
            runEnd = at;
            inRun = true;
            passed.push_back(map.owners[indexOf(map, x, y)]);
            for (const auto &[dx, dy] : kFourWays) {
                touching.push_back(labelAt(x + dx, y + dy));
            }
            return;
        }
        if (inRun) {
            finishRun(label);
        } else if (before > 0 && label != before) {
            out.append({at, false});
        }
        before = label;
    }
};

} // namespace

QList<NetworkCrossing> networkCrossings(const GrainMap &map, const QLineF &line)
{
    if (map.isNull()) {
        return {};
    }
    const double length = line.length();
    const int samples = std::max(1, int(std::ceil(length)));
    CrossingWalk walk;
    for (int s = 0; s < samples; ++s) {
        walk.visit(map, line.pointAt((s + 0.5) / samples));
    }
    // The marks on a 1/1024-pixel grid: a pixel's middle reads as x.5, not a rounding error below it.
    for (NetworkCrossing &crossing : walk.out) {
        crossing.at =
            QPointF(std::round(crossing.at.x() * 1024.0) / 1024.0, std::round(crossing.at.y() * 1024.0) / 1024.0);
    }
    return walk.out;
}

} // namespace tevrolan
