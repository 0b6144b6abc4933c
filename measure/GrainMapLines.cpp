#include "measure/GrainMapLines.h"

#include "measure/UnionFind.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>

namespace tevrolan {

namespace {

// A scratch runs straight over at least this many mean intercepts. A boundary of equiaxed grains turns at a triple
// point within about one, but among a thousand Poisson–Voronoi grains chains of nearly collinear boundaries, met
// by others on both sides at once and with grains of like grey facing across, run straight for up to eight.
constexpr double kScratchIntercepts = 10.0;
// Beyond this many the straightness alone tells a scratch, whatever the grains on its sides.
constexpr double kScratchAloneIntercepts = 15.0;
// Share of a scratch's length along which the network follows it or the picture shows it (the rest: gaps where it
// is too faint even to see, which do no harm).
constexpr double kScratchCover = 0.85;
// The same over a scratch bridged across such gaps.
constexpr double kScratchBridgedCover = 0.6;
// Boundaries crossed per mean intercept along a scratch, at least (one is expected, four in five of them steep
// enough to be seen crossing), and at least three: a chain of nearly straight boundaries meets others at triple
// points, and two of those close together on either side read as one crossing.
constexpr double kScratchCrossings = 0.5;
// The largest share of the network's length scratches may make up.
constexpr double kMostScratchedNetwork = 0.25;
// Angles of the line accumulator, over half a turn.
constexpr int kAngles = 180;

std::size_t at(const GrainMap &map, int x, int y)
{
    return std::size_t(y) * std::size_t(map.width) + std::size_t(x);
}

bool inside(const GrainMap &map, int x, int y)
{
    return x >= 0 && y >= 0 && x < map.width && y < map.height;
}

// Grains renumbered 1..n after the joins (ids are owners, 0 left out), and the one-pixel network drawn again from
// the owners as the map first drew it: a grain pixel whose right or lower neighbour is another grain.
void redraw(GrainMap &map, UnionFind &joined)
{
    std::vector<qint32> number(joined.parent.size(), 0);
    qint32 next = 0;
    for (qint32 &owner : map.owners) {
        if (owner > 0) {
            const int root = joined.find(owner);
            if (number[std::size_t(root)] == 0) {
                number[std::size_t(root)] = ++next;
            }
            owner = number[std::size_t(root)];
        }
    }
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i = at(map, x, y);
            const qint32 own = map.owners[i];
            if (own == 0) {
                map.labels[i] = -1;
                continue;
            }
            const qint32 right = x + 1 < map.width ? map.owners[i + 1] : own;
            const qint32 below = y + 1 < map.height ? map.owners[i + std::size_t(map.width)] : own;
            map.labels[i] = (right > 0 && right != own) || (below > 0 && below != own) ? 0 : own;
        }
    }
    map.grainCount = next;
}

// The mean intercept of equiaxed grains of the map's mean area (ASTM E112's ℓ = (π/4)·√Ā for such grains), enough
// to scale what "long" means without counting the network along test lines; and how many pixels the network has.
// Both from every fourth row, which tells them to a fraction of a per cent (grainMapLines4000: 78 → 72 ms).
double typicalIntercept(const GrainMap &map, qint64 *networkPixels)
{
    constexpr int kRowStep = 4;
    qint64 pixels = 0;
    qint64 network = 0;
    int rows = 0;
    for (int y = 0; y < map.height; y += kRowStep) {
        const std::size_t begin = at(map, 0, y);
        for (std::size_t i = begin; i < begin + std::size_t(map.width); ++i) {
            pixels += map.owners[i] > 0 ? 1 : 0;
            network += map.labels[i] == 0 ? 1 : 0;
        }
        ++rows;
    }
    const double scale = double(map.height) / std::max(1, rows);
    *networkPixels = qint64(double(network) * scale);
    return map.grainCount > 0 ? std::numbers::pi / 4.0 * std::sqrt(double(pixels) * scale / map.grainCount) : 0.0;
}

struct Moments
{
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    void add(double x, double y)
    {
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    QPointF centre() const { return {sx / n, sy / n}; }
    // The principal axis (unit), the spread along it and across it (variances).
    void axes(QPointF *direction, double *along, double *across) const
    {
        const double cxx = sxx / n - (sx / n) * (sx / n);
        const double cyy = syy / n - (sy / n) * (sy / n);
        const double cxy = sxy / n - (sx / n) * (sy / n);
        const double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
        *direction = QPointF(std::cos(angle), std::sin(angle));
        const double mean = (cxx + cyy) / 2.0;
        const double root = std::sqrt(std::max(0.0, (cxx - cyy) * (cxx - cyy) / 4.0 + cxy * cxy));
        *along = mean + root;
        *across = std::max(0.0, mean - root);
    }
};

// A straight line: points origin + t·along, with `normal` across it.
struct Line
{
    QPointF origin;
    QPointF along;
    QPointF normal;
    QPointF at(double t, double across = 0.0) const { return origin + along * t + normal * across; }
};

Line lineThrough(QPointF centre, QPointF direction)
{
    return {centre, direction, QPointF(-direction.y(), direction.x())};
}

struct Scratch
{
    Line line;
    double from = 0.0;
    double to = 0.0;
    double halfWidth = 1.5;
};

bool networkAt(const GrainMap &map, QPointF p)
{
    const int x = int(std::floor(p.x()));
    const int y = int(std::floor(p.y()));
    return inside(map, x, y) && map.labels[at(map, x, y)] == 0;
}

// The t range over which a line crosses the picture (with a margin).
std::pair<double, double> span(const GrainMap &map, const Line &line)
{
    const double reach = std::hypot(map.width, map.height) + 2.0;
    const QPointF middle(map.width / 2.0, map.height / 2.0);
    const double t = QPointF::dotProduct(middle - line.origin, line.along);
    return {t - reach / 2.0, t + reach / 2.0};
}

// The line fitted to the network pixels within `reach` of `line` along the whole picture.
bool refit(const GrainMap &map, Line &line, double reach, std::pair<double, double> range = {1.0, 0.0})
{
    Moments moments;
    const auto [first, last] = range.first <= range.second ? range : span(map, line);
    for (double t = first; t <= last; t += 1.0) {
        const QPointF base = line.at(t);
        if (base.x() < -reach || base.y() < -reach || base.x() > map.width + reach || base.y() > map.height + reach) {
            continue;
        }
        for (double o = -reach; o <= reach; o += 1.0) {
            const QPointF p = base + line.normal * o;
            if (networkAt(map, p)) {
                moments.add(std::floor(p.x()) + 0.5, std::floor(p.y()) + 0.5);
            }
        }
    }
    if (moments.n < 8.0) {
        return false;
    }
    QPointF direction;
    double along = 0.0;
    double across = 0.0;
    moments.axes(&direction, &along, &across);
    line = lineThrough(moments.centre(), direction);
    return true;
}

// How much darker (on a picture of bright ribs: brighter) the picture is within a pixel of the line at `t` than the
// darker of its two sides beyond `halfWidth`; below −1e8 where that reaches off the picture.
double ridgeContrast(const QImage &grey, const Line &line, double t, double halfWidth, bool dark)
{
    bool all = true;
    const auto greyAt = [&](QPointF p) {
        const int x = int(std::floor(p.x()));
        const int y = int(std::floor(p.y()));
        const bool in = x >= 0 && y >= 0 && x < grey.width() && y < grey.height();
        all = all && in;
        return in ? double(grey.constScanLine(y)[x]) : 0.0;
    };
    // The middle within a pixel of the line, which a thin scratch may stray from by as much.
    double middle = dark ? 1e9 : -1e9;
    for (int o = -1; o <= 1; ++o) {
        const double v = greyAt(line.at(t, o));
        middle = dark ? std::min(middle, v) : std::max(middle, v);
    }
    double sides[2] = {0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
        for (double o = halfWidth + 1.0; o <= halfWidth + 3.0; o += 1.0) {
            sides[side] += greyAt(line.at(t, side == 0 ? -o : o)) / 3.0;
        }
    }
    if (!all) {
        return -1e9;
    }
    return dark ? std::min(sides[0], sides[1]) - middle : middle - std::max(sides[0], sides[1]);
}

// Where the picture shows the line though the network leaves it: a scratch as thin and as dark as the boundaries
// parts the grains only here and there, the watershed taking its faint stretches for the grains' own shading. A
// step counts where the line's middle stands out from both its sides by a third of what it does along the
// stretches the network follows, as a scratch is about as dark all along.
struct PictureRidge
{
    const QImage *grey = nullptr;
    bool dark = true;
};

// The stretches of the line the network follows within a pixel (or the picture shows it, see PictureRidge), over
// `shortest` or more with gaps of at most `gap`.
QList<Scratch> followed(const GrainMap &map, const Line &line, double shortest, double gap, double bridge,
                        const PictureRidge &ridge)
{
    struct Run
    {
        double from;
        double to;
        double hits;
    };
    std::vector<Run> runs;
    const auto [first, last] = span(map, line);
    std::vector<char> onNetwork;
    std::vector<double> contrasts;
    for (double t = first; t <= last; t += 1.0) {
        bool hit = false;
        for (int o = -1; o <= 1 && !hit; ++o) {
            hit = networkAt(map, line.at(t, o));
        }
        onNetwork.push_back(hit ? 1 : 0);
        if (hit && ridge.grey) {
            const double contrast = ridgeContrast(*ridge.grey, line, t, 1.5, ridge.dark);
            if (contrast > -1e8) {
                contrasts.push_back(contrast);
            }
        }
    }
    double least = 1e9;
    if (!contrasts.empty()) {
        std::nth_element(contrasts.begin(), contrasts.begin() + std::ptrdiff_t(contrasts.size() / 2), contrasts.end());
        least = std::max(6.0, contrasts[contrasts.size() / 2] / 3.0);
    }
    bool open = false;
    std::size_t step = 0;
    for (double t = first; t <= last; t += 1.0, ++step) {
        const bool hit = onNetwork[step] ||
                         (ridge.grey && least < 1e8 && ridgeContrast(*ridge.grey, line, t, 1.5, ridge.dark) >= least);
        if (!hit) {
            if (open && t - runs.back().to > gap) {
                open = false;
            }
            continue;
        }
        if (!open) {
            runs.push_back({t, t, 0.0});
            open = true;
        }
        runs.back().to = t;
        runs.back().hits += 1.0;
    }
    // Runs the network follows closely, bridged where the scratch is too faint to part a grain for a while; the
    // whole still followed along most of its length.
    QList<Scratch> out;
    std::size_t k = 0;
    while (k < runs.size()) {
        Run whole = runs[k];
        if (whole.hits < kScratchCover * (whole.to - whole.from + 1.0)) {
            ++k;
            continue;
        }
        std::size_t next = k + 1;
        while (next < runs.size() && runs[next].from - whole.to <= bridge &&
               runs[next].hits >= kScratchCover * (runs[next].to - runs[next].from + 1.0)) {
            whole.to = runs[next].to;
            whole.hits += runs[next].hits;
            ++next;
        }
        if (whole.to - whole.from >= shortest && whole.hits >= kScratchBridgedCover * (whole.to - whole.from + 1.0)) {
            out.append({line, whole.from, whole.to, 1.5});
        }
        k = next;
    }
    return out;
}

qint32 ownerAt(const GrainMap &map, QPointF p)
{
    const int x = int(std::floor(p.x()));
    const int y = int(std::floor(p.y()));
    return inside(map, x, y) ? map.owners[at(map, x, y)] : 0;
}

// How many boundaries cross the stretch: places where the grain changes on both sides of it at once. Where a
// boundary only meets a line (a triple point, as along any grain's edge), the grain changes on one side.
int crossingsOf(const GrainMap &map, const Scratch &scratch)
{
    // Just beyond the scratch's middle, where the network runs, and at once within a few pixels, so boundaries
    // crossing it at down to some 35° are seen.
    constexpr double kBeside = 3.0;
    constexpr double kAtOnce = 8.0;
    std::vector<double> left;
    std::vector<double> right;
    qint32 lastLeft = 0;
    qint32 lastRight = 0;
    for (double t = scratch.from; t <= scratch.to; t += 1.0) {
        const qint32 l = ownerAt(map, scratch.line.at(t, -kBeside));
        const qint32 r = ownerAt(map, scratch.line.at(t, kBeside));
        if (l > 0 && lastLeft > 0 && l != lastLeft) {
            left.push_back(t);
        }
        if (r > 0 && lastRight > 0 && r != lastRight) {
            right.push_back(t);
        }
        lastLeft = l > 0 ? l : lastLeft;
        lastRight = r > 0 ? r : lastRight;
    }
    int crossings = 0;
    std::size_t j = 0;
    for (const double t : left) {
        while (j < right.size() && right[j] < t - kAtOnce) {
            ++j;
        }
        if (j < right.size() && right[j] <= t + kAtOnce) {
            ++crossings;
            ++j;
        }
    }
    return crossings;
}

// The grains on either side, side by side along the scratch: each piece paired with the one it faces for most of
// its length, which the faces that meet where a real boundary crosses are not. With each pair's grey on either
// side, taken at the same distance from the scratch on both (so the scratch's own shadow cancels), where the same
// two grains hold that whole stretch.
struct Facing
{
    struct Pair
    {
        qint32 left = 0;
        qint32 right = 0;
        int length = 0;
        double leftGrey = 0.0;
        double rightGrey = 0.0;
        int greys = 0;
    };
    std::vector<Pair> pairs;
};

Facing facingAcross(const GrainMap &map, const QImage &grey, const Scratch &scratch)
{
    constexpr int kGreyDepth = 5;
    struct Tally
    {
        int length = 0;
        double left = 0.0;
        double right = 0.0;
        int greys = 0;
        double firstT = 0.0;
    };
    std::map<quint64, Tally> facing;
    const double off = scratch.halfWidth + 2.0;
    const auto greyAt = [&](QPointF p) {
        const int x = std::clamp(int(std::floor(p.x())), 0, grey.width() - 1);
        const int y = std::clamp(int(std::floor(p.y())), 0, grey.height() - 1);
        return double(grey.constScanLine(y)[x]);
    };
    for (double t = scratch.from; t <= scratch.to; t += 1.0) {
        const qint32 left = ownerAt(map, scratch.line.at(t, -off));
        const qint32 right = ownerAt(map, scratch.line.at(t, off));
        if (left <= 0 || right <= 0 || left == right) {
            continue;
        }
        Tally &tally = facing[(quint64(quint32(left)) << 32) | quint64(quint32(right))];
        if (tally.length == 0) {
            tally.firstT = t;
        }
        ++tally.length;
        if (ownerAt(map, scratch.line.at(t, -off - kGreyDepth)) == left &&
            ownerAt(map, scratch.line.at(t, off + kGreyDepth)) == right) {
            for (int o = 0; o < kGreyDepth; ++o) {
                tally.left += greyAt(scratch.line.at(t, -off - o));
                tally.right += greyAt(scratch.line.at(t, off + o));
            }
            tally.greys += kGreyDepth;
        }
    }
    std::map<qint32, std::pair<int, qint32>> bestOfLeft;
    std::map<qint32, std::pair<int, qint32>> bestOfRight;
    for (auto it = facing.cbegin(); it != facing.cend(); ++it) {
        const auto left = qint32(it->first >> 32);
        const auto right = qint32(it->first & 0xffffffffu);
        auto &l = bestOfLeft[left];
        if (it->second.length > l.first) {
            l = {it->second.length, right};
        }
        auto &r = bestOfRight[right];
        if (it->second.length > r.first) {
            r = {it->second.length, left};
        }
    }
    std::vector<std::pair<double, Facing::Pair>> ordered;
    for (auto it = facing.cbegin(); it != facing.cend(); ++it) {
        const auto left = qint32(it->first >> 32);
        const auto right = qint32(it->first & 0xffffffffu);
        if (it->second.length >= 2 && bestOfLeft[left].second == right && bestOfRight[right].second == left) {
            Facing::Pair pair{left, right, it->second.length, 0.0, 0.0, it->second.greys};
            if (it->second.greys > 0) {
                pair.leftGrey = it->second.left / it->second.greys;
                pair.rightGrey = it->second.right / it->second.greys;
            }
            ordered.emplace_back(it->second.firstT, pair);
        }
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Facing out;
    for (const auto &[t, pair] : ordered) {
        out.pairs.push_back(pair);
    }
    return out;
}

// Whether what faces across the stretch is one grain: a scratch runs through grains, so the pieces it parts have
// one grey, while a run of boundaries parts different grains all along. Measured against how the grey changes
// from grain to grain along either side, so where every grain has one grey the test holds and leaves the
// straightness and the crossings to decide.
bool sameGrainsFace(const Facing &facing)
{
    constexpr double kNoContrast = 4.0;
    std::vector<std::pair<double, double>> across;
    std::vector<double> along;
    const Facing::Pair *previous = nullptr;
    for (const Facing::Pair &pair : facing.pairs) {
        if (pair.greys == 0) {
            continue;
        }
        across.emplace_back(std::abs(pair.leftGrey - pair.rightGrey), double(pair.length));
        if (previous) {
            along.push_back(std::abs(pair.leftGrey - previous->leftGrey));
            along.push_back(std::abs(pair.rightGrey - previous->rightGrey));
        }
        previous = &pair;
    }
    if (across.empty() || along.empty()) {
        return false;
    }
    std::nth_element(along.begin(), along.begin() + std::ptrdiff_t(along.size() / 2), along.end());
    const double changeAlong = along[along.size() / 2];
    // The median across, each pair weighted by how long it faces.
    std::sort(across.begin(), across.end());
    double total = 0.0;
    for (const auto &[difference, length] : across) {
        total += length;
    }
    double running = 0.0;
    double changeAcross = across.back().first;
    for (const auto &[difference, length] : across) {
        running += length;
        if (running >= total / 2.0) {
            changeAcross = difference;
            break;
        }
    }
    return changeAlong <= kNoContrast || changeAcross <= 0.5 * changeAlong;
}

// Half the scratch's width, from the picture's grey across it: the run about its middle darker (or brighter)
// than halfway to the grains beside it, the median over samples along it, and a pixel for its soft edge.
double halfWidthOf(const QImage &grey, const Scratch &scratch, bool dark)
{
    std::vector<int> widths;
    const double step = std::max(1.0, (scratch.to - scratch.from) / 200.0);
    for (double t = scratch.from; t <= scratch.to; t += step) {
        std::array<int, 21> profile{};
        bool whole = true;
        for (int o = -10; o <= 10; ++o) {
            const QPointF p = scratch.line.at(t, o);
            const int x = int(std::floor(p.x()));
            const int y = int(std::floor(p.y()));
            if (x < 0 || y < 0 || x >= grey.width() || y >= grey.height()) {
                whole = false;
                break;
            }
            const int v = grey.constScanLine(y)[x];
            profile[std::size_t(o + 10)] = dark ? 255 - v : v;
        }
        if (!whole) {
            continue;
        }
        int peak = 8;
        for (int k = 8; k <= 12; ++k) {
            if (profile[std::size_t(k)] > profile[std::size_t(peak)]) {
                peak = k;
            }
        }
        std::array<int, 8> far{profile[0],  profile[1],  profile[2],  profile[3],
                               profile[17], profile[18], profile[19], profile[20]};
        std::nth_element(far.begin(), far.begin() + 4, far.end());
        const int ground = far[4];
        if (profile[std::size_t(peak)] - ground < 6) {
            continue;
        }
        const int half = (profile[std::size_t(peak)] + ground) / 2;
        int low = peak;
        int high = peak;
        while (low > 0 && profile[std::size_t(low - 1)] > half) {
            --low;
        }
        while (high < 20 && profile[std::size_t(high + 1)] > half) {
            ++high;
        }
        widths.push_back(high - low + 1);
    }
    if (widths.empty()) {
        return 1.5;
    }
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
    return std::clamp(widths[widths.size() / 2] / 2.0 + 1.0, 1.5, 10.0);
}

// The scratch followed on in the picture beyond where the network leaves it (a thin scratch over a boundary-coloured
// stretch of grain is too faint to part grains everywhere): on while its middle stays darker (brighter, on a
// picture of bright ribs) than both its sides by a third of its contrast along the stretch found, at most a
// tenth of the steps missing over the last intercept.
void extendInPicture(const QImage &grey, Scratch &scratch, bool dark, double intercept)
{
    const auto contrastAt = [&](double t) { return ridgeContrast(grey, scratch.line, t, scratch.halfWidth, dark); };
    std::vector<double> core;
    for (double t = scratch.from; t <= scratch.to; t += 1.0) {
        core.push_back(contrastAt(t));
    }
    std::nth_element(core.begin(), core.begin() + std::ptrdiff_t(core.size() / 2), core.end());
    const double least = std::max(6.0, core[core.size() / 2] / 3.0);
    const int window = std::max(4, int(intercept));
    for (const double step : {-1.0, 1.0}) {
        double &end = step < 0.0 ? scratch.from : scratch.to;
        std::vector<char> recent;
        int misses = 0;
        double t = end + step;
        double lastGood = end;
        for (;; t += step) {
            const double contrast = contrastAt(t);
            if (contrast < -1e8) {
                break;
            }
            const char miss = contrast < least ? 1 : 0;
            recent.push_back(miss);
            misses += miss;
            if (int(recent.size()) > window) {
                misses -= recent[recent.size() - std::size_t(window) - 1];
            }
            if (misses * 10 > window) {
                break;
            }
            if (!miss) {
                lastGood = t;
            }
        }
        end = lastGood;
    }
}

// The coarse grid's cell: about a tenth of the grains' size, so a scratch ten intercepts long spans some hundred
// cells and a 5 × 5 window of them, half a grain across, sees its direction between the boundaries it crosses.
int cellOf(double intercept)
{
    return std::max(1, int(intercept / 10.0));
}

// Candidate lines: a vote of each piece of locally straight network, on a grid coarsened to about a tenth of the
// grains' size, for the lines of about its own direction through it.
QList<Line> candidates(const GrainMap &map, double intercept)
{
    const int s = cellOf(intercept);
    const int cw = (map.width + s - 1) / s;
    const int ch = (map.height + s - 1) / s;
    std::vector<char> occupied(std::size_t(cw) * std::size_t(ch), 0);
    std::vector<int> column(std::size_t(map.width));
    for (int x = 0; x < map.width; ++x) {
        column[std::size_t(x)] = x / s;
    }
    for (int y = 0; y < map.height; ++y) {
        const qint32 *row = map.labels.data() + at(map, 0, y);
        char *cells = occupied.data() + std::size_t(y / s) * std::size_t(cw);
        for (int x = 0; x < map.width; ++x) {
            if (row[x] == 0) {
                cells[column[std::size_t(x)]] = 1;
            }
        }
    }
    const int reach = cw + ch + 2;
    const int bins = 2 * reach + 1;
    std::vector<int> votes(std::size_t(kAngles) * std::size_t(bins), 0);
    std::array<double, kAngles> cosines{};
    std::array<double, kAngles> sines{};
    for (int k = 0; k < kAngles; ++k) {
        cosines[std::size_t(k)] = std::cos(k * std::numbers::pi / kAngles);
        sines[std::size_t(k)] = std::sin(k * std::numbers::pi / kAngles);
    }
    constexpr int kWindow = 2;
    constexpr int kSpread = 8;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            if (!occupied[std::size_t(y) * std::size_t(cw) + std::size_t(x)]) {
                continue;
            }
            Moments local;
            for (int dy = -kWindow; dy <= kWindow; ++dy) {
                for (int dx = -kWindow; dx <= kWindow; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < cw && ny < ch &&
                        occupied[std::size_t(ny) * std::size_t(cw) + std::size_t(nx)]) {
                        local.add(dx, dy);
                    }
                }
            }
            QPointF direction;
            double along = 0.0;
            double across = 0.0;
            local.axes(&direction, &along, &across);
            // Junctions and blobs have no one direction and do not vote.
            if (local.n < 4.0 || across > 0.12 * along) {
                continue;
            }
            const double normal = std::atan2(direction.x(), -direction.y());
            const int centre = int(std::lround(normal / std::numbers::pi * kAngles));
            for (int d = -kSpread; d <= kSpread; ++d) {
                const int k = ((centre + d) % kAngles + kAngles) % kAngles;
                const double rho = (x + 0.5) * cosines[std::size_t(k)] + (y + 0.5) * sines[std::size_t(k)];
                ++votes[std::size_t(k) * std::size_t(bins) + std::size_t(std::lround(rho) + reach)];
            }
        }
    }
    // A scratch ten intercepts long has some hundred cells, of which the junctions along it do not vote, and the
    // vote is spread over a few neighbouring bins. The peaks are gathered in one pass and taken strongest first,
    // each keeping the lines of nearly its angle and offset from being taken again.
    const int least = std::max(12, int(4.0 * intercept / s));
    struct Peak
    {
        int votes;
        int k;
        int bin;
    };
    std::vector<Peak> peaks;
    for (int k = 0; k < kAngles; ++k) {
        const int *row = votes.data() + std::size_t(k) * std::size_t(bins);
        for (int b = 1; b + 1 < bins; ++b) {
            const int v = row[b - 1] + row[b] + row[b + 1];
            if (v >= least) {
                peaks.push_back({v, k, b});
            }
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const Peak &a, const Peak &b) { return a.votes > b.votes; });
    std::vector<Peak> taken;
    QList<Line> out;
    for (const Peak &peak : peaks) {
        if (taken.size() >= 32) {
            break;
        }
        const bool near = std::any_of(taken.cbegin(), taken.cend(), [&](const Peak &other) {
            const int turn = std::abs(peak.k - other.k);
            // Across the wrap of the angle the line's offset changes sign.
            const int bin = turn > kAngles / 2 ? bins - 1 - other.bin : other.bin;
            return std::min(turn, kAngles - turn) <= 3 && std::abs(peak.bin - bin) <= 4;
        });
        if (near) {
            continue;
        }
        taken.push_back(peak);
        // Only a line the coarse network follows for most of a scratch's length is looked at closely.
        const double angle = peak.k * std::numbers::pi / kAngles;
        const QPointF normal(std::cos(angle), std::sin(angle));
        const double rho = double(peak.bin - reach);
        const QPointF along(-normal.y(), normal.x());
        int run = 0;
        int longest = 0;
        int missed = 0;
        for (double t = -double(cw + ch); t <= double(cw + ch); t += 1.0) {
            const QPointF p = normal * rho + along * t;
            bool hit = false;
            for (int o = -1; o <= 1 && !hit; ++o) {
                const int x = int(std::floor(p.x() + normal.x() * o));
                const int y = int(std::floor(p.y() + normal.y() * o));
                hit =
                    x >= 0 && y >= 0 && x < cw && y < ch && occupied[std::size_t(y) * std::size_t(cw) + std::size_t(x)];
            }
            if (hit) {
                run += 1 + missed;
                missed = 0;
                longest = std::max(longest, run);
            } else if (++missed > 2) {
                run = 0;
                missed = 0;
            }
        }
        if (longest < int(0.8 * kScratchIntercepts * intercept / s)) {
            continue;
        }
        out.append({normal * (rho * s), along, normal});
    }
    return out;
}

bool sameScratch(const Scratch &a, const Scratch &b)
{
    if (std::abs(QPointF::dotProduct(a.line.along, b.line.along)) < std::cos(3.0 * std::numbers::pi / 180.0)) {
        return false;
    }
    const QPointF middle = b.line.at((b.from + b.to) / 2.0);
    const double off = QPointF::dotProduct(middle - a.line.origin, a.line.normal);
    const double t = QPointF::dotProduct(middle - a.line.origin, a.line.along);
    return std::abs(off) <= 4.0 && t >= a.from - 4.0 && t <= a.to + 4.0;
}

// A twin band the map drew as one line: the picture across a straight border between grains `a` and `b` shows two
// parallel dark lines (bright, on a picture of bright ribs), the border along one of them or between, a band between
// them of its own even shade and the grain's one shade beyond them on both sides. The watershed draws one line where
// the band is only a few pixels across: it reads the two lines and the band between as one wide boundary. The
// profile across is averaged along the border within the two grains, so only lines parallel to it stand out and
// lines that cross it do not; and each half of the border must show the same two lines, so a line that meets the
// border at one end, as at a triple point, is not taken for the band's other side.
struct BandProfile
{
    std::vector<double> sum;
    std::vector<int> count;
    int samples = 0;
    // The mean grey at each offset where at least half the samples fell within the two grains, −1 elsewhere.
    std::vector<double> profile() const
    {
        std::vector<double> out(sum.size(), -1.0);
        for (std::size_t k = 0; k < sum.size(); ++k) {
            if (count[k] > 0 && count[k] * 2 >= samples) {
                out[k] = sum[k] / count[k];
            }
        }
        return out;
    }
};

// Whether the profile shows the two lines at offsets `first` and `second` with the band between and the grain's one
// shade beyond both.
bool twoLinesAt(const std::vector<double> &profile, int first, int second)
{
    const int size = int(profile.size());
    const auto meanOver = [&](int from, int to) {
        double total = 0.0;
        int n = 0;
        for (int k = std::max(0, from); k <= std::min(size - 1, to); ++k) {
            if (profile[std::size_t(k)] >= 0.0) {
                total += profile[std::size_t(k)];
                ++n;
            }
        }
        return n >= 2 ? total / n : -1.0;
    };
    // A valley within a pixel of where the whole border shows it, as a half's line may lie a pixel aside.
    const auto valley = [&](int at) {
        double least = 1e9;
        for (int k = std::max(0, at - 1); k <= std::min(size - 1, at + 1); ++k) {
            least = profile[std::size_t(k)] >= 0.0 ? std::min(least, profile[std::size_t(k)]) : least;
        }
        return least;
    };
    const int width = second - first;
    const double lineGrey = std::max(valley(first), valley(second));
    const double outside1 = meanOver(first - width, first - 2);
    const double outside2 = meanOver(second + 2, second + width);
    // A narrow band has no offset clear of both lines' soft edges: then all that lies between them.
    const double clear = meanOver(first + 2, second - 2);
    const double band = clear >= 0.0 ? clear : meanOver(first + 1, second - 1);
    if (lineGrey > 1e8 || outside1 < 0.0 || outside2 < 0.0 || band < 0.0) {
        return false;
    }
    constexpr double kLeastLineDepth = 12.0;
    const double contrast = std::abs(band - (outside1 + outside2) / 2.0);
    return std::min({outside1, outside2, band}) - lineGrey >= kLeastLineDepth &&
           std::abs(outside1 - outside2) <= std::max(6.0, 0.35 * contrast);
}

bool bandAlong(const GrainMap &map, const QImage &grey, bool dark, qint32 a, qint32 b, QPointF centre,
               QPointF direction, double length, double intercept)
{
    const int reach = std::clamp(int(std::lround(0.4 * intercept)), 6, 24);
    const std::size_t offsets = std::size_t(2 * reach + 1);
    std::array<BandProfile, 2> halves;
    for (BandProfile &half : halves) {
        half.sum.assign(offsets, 0.0);
        half.count.assign(offsets, 0);
    }
    const Line line = lineThrough(centre, direction);
    // Away from the border's ends, where it meets other grains' boundaries.
    const double end = length / 2.0 - 3.0;
    for (double t = -end; t <= end; t += 1.0) {
        BandProfile &half = halves[t < 0.0 ? 0 : 1];
        ++half.samples;
        for (int o = -reach; o <= reach; ++o) {
            const QPointF p = line.at(t, o);
            const int x = int(std::floor(p.x()));
            const int y = int(std::floor(p.y()));
            if (!inside(map, x, y)) {
                continue;
            }
            const qint32 owner = map.owners[at(map, x, y)];
            if (owner == a || owner == b) {
                const int v = grey.constScanLine(y)[x];
                half.sum[std::size_t(o + reach)] += dark ? v : 255 - v;
                ++half.count[std::size_t(o + reach)];
            }
        }
    }
    if (halves[0].samples < 3 || halves[1].samples < 3) {
        return false;
    }
    BandProfile whole = halves[0];
    whole.samples += halves[1].samples;
    for (std::size_t k = 0; k < offsets; ++k) {
        whole.sum[k] += halves[1].sum[k];
        whole.count[k] += halves[1].count[k];
    }
    const std::vector<double> profile = whole.profile();
    const auto valid = [&](int k) { return k >= 0 && k < int(offsets) && profile[std::size_t(k)] >= 0.0; };
    // The two lines: the darkest offsets on either side of a brighter middle, the network's line along one of them
    // or between.
    int first = -1;
    int second = -1;
    double deepest = 0.0;
    for (int m1 = 0; m1 <= reach + 2; ++m1) {
        if (!valid(m1)) {
            continue;
        }
        double inner = 0.0;
        for (int m2 = m1 + 1; m2 < int(offsets) && valid(m2); ++m2) {
            // The brightest between the two, over what lies strictly between.
            inner = m2 - 1 > m1 ? std::max(inner, profile[std::size_t(m2 - 1)]) : inner;
            if (m2 < m1 + 3 || m2 < reach - 2) {
                continue;
            }
            const double deeper = std::max(profile[std::size_t(m1)], profile[std::size_t(m2)]);
            if (inner - deeper > deepest) {
                deepest = inner - deeper;
                first = m1;
                second = m2;
            }
        }
    }
    return first >= 0 && length >= 1.5 * double(second - first) && twoLinesAt(profile, first, second) &&
           twoLinesAt(halves[0].profile(), first, second) && twoLinesAt(halves[1].profile(), first, second);
}

QImage greyOf(const QImage &image)
{
    return image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

QList<QLineF> leaveOutScratches(GrainMap &map, const QImage &image)
{
    QList<QLineF> out;
    qint64 networkPixels = 0;
    const double intercept = map.isNull() ? 0.0 : typicalIntercept(map, &networkPixels);
    if (map.isNull() || map.grainCount < 4 || intercept <= 0.0 ||
        intercept * kScratchIntercepts > std::max(map.width, map.height)) {
        return out;
    }
    QList<Scratch> found;
    const QImage grey = greyOf(image);
    const bool dark = map.boundaries != GrainMap::Boundaries::BrightRibs;
    // Where grains are told only by their colour or shade there is no line for the picture to show.
    const PictureRidge ridge{map.boundaries == GrainMap::Boundaries::Edges ? nullptr : &grey, dark};
    const int s = cellOf(intercept);
    for (Line line : candidates(map, intercept)) {
        if (!refit(map, line, s + 2.0) || !refit(map, line, 4.0) || !refit(map, line, 2.5)) {
            continue;
        }
        // The line once more through the network along the longest stretch it follows, which the boundaries
        // crossing elsewhere no longer pull aside.
        const double gap = std::max(8.0, intercept);
        const double bridge = 3.0 * intercept;
        const QList<Scratch> first = followed(map, line, kScratchIntercepts * intercept, gap, bridge, ridge);
        const auto longest = std::max_element(first.cbegin(), first.cend(), [](const Scratch &a, const Scratch &b) {
            return a.to - a.from < b.to - b.from;
        });
        if (longest == first.cend()) {
            continue;
        }
        if (!refit(map, line, 1.5, {longest->from, longest->to})) {
            continue;
        }
        for (Scratch scratch : followed(map, line, kScratchIntercepts * intercept, gap, bridge, ridge)) {
            // A scratch crosses the grains' boundaries about once an intercept; a run of nearly straight boundaries
            // only meets others at triple points.
            const double length = (scratch.to - scratch.from) / intercept;
            if (crossingsOf(map, scratch) < std::max(3.0, kScratchCrossings * length)) {
                continue;
            }
            scratch.halfWidth = halfWidthOf(grey, scratch, dark);
            // Only a run much longer still is taken on its straightness alone.
            if (length < kScratchAloneIntercepts && !sameGrainsFace(facingAcross(map, grey, scratch))) {
                continue;
            }
            if (std::none_of(found.cbegin(), found.cend(),
                             [&](const Scratch &other) { return sameScratch(other, scratch); })) {
                extendInPicture(grey, scratch, dark, intercept);
                found.append(scratch);
            }
        }
    }
    // Scratches are a few lines over a network of grains. Where straight lines make up much of the network (grains
    // in rows and columns, a drawn grid), they are its boundaries, not scratches over it.
    double scratched = 0.0;
    for (const Scratch &scratch : found) {
        scratched += scratch.to - scratch.from;
    }
    if (found.isEmpty() || scratched > kMostScratchedNetwork * double(networkPixels)) {
        return out;
    }
    UnionFind joined(map.grainCount + 1);
    for (const Scratch &scratch : found) {
        for (const Facing::Pair &pair : facingAcross(map, grey, scratch).pairs) {
            joined.join(pair.left, pair.right);
        }
        for (double t = scratch.from - 1.0; t <= scratch.to + 1.0; t += 0.5) {
            for (double o = -scratch.halfWidth; o <= scratch.halfWidth; o += 0.5) {
                const QPointF p = scratch.line.at(t, o);
                const int x = int(std::floor(p.x()));
                const int y = int(std::floor(p.y()));
                if (inside(map, x, y)) {
                    const std::size_t i = at(map, x, y);
                    if (map.owners[i] > 0 && map.leftOut[i] == LeftOut::None) {
                        map.leftOut[i] = LeftOut::Scratch;
                    }
                }
            }
        }
        out.append(QLineF(scratch.line.at(scratch.from), scratch.line.at(scratch.to)));
    }
    redraw(map, joined);
    return out;
}

int leaveOutTwins(GrainMap &map, const QImage &image)
{
    if (map.isNull() || map.grainCount < 3) {
        return 0;
    }
    const QImage grey = greyOf(image);
    const std::size_t grains = std::size_t(map.grainCount) + 1;
    std::vector<double> greySum(grains, 0.0);
    std::vector<double> greyCount(grains, 0.0);
    std::vector<double> borderPixels(grains, 0.0);
    std::map<quint64, Moments> borders;
    const auto key = [](qint32 a, qint32 b) { return (quint64(quint32(a)) << 32) | quint64(quint32(b)); };
    // Consecutive pixels of a row mostly add to the same border: the last one is kept at hand.
    quint64 lastKey[2] = {0, 0};
    Moments *last[2] = {nullptr, nullptr};
    const auto addTo = [&](int which, qint32 a, qint32 b, double x, double y) {
        const quint64 k = key(std::min(a, b), std::max(a, b));
        if (last[which] == nullptr || lastKey[which] != k) {
            last[which] = &borders[k];
            lastKey[which] = k;
            // A new entry may move the others: both handles are taken again.
            last[1 - which] = nullptr;
        }
        last[which]->add(x, y);
        borderPixels[std::size_t(a)] += 1.0;
        borderPixels[std::size_t(b)] += 1.0;
    };
    for (int y = 0; y < map.height; ++y) {
        const uchar *shade = grey.constScanLine(y);
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i = at(map, x, y);
            const qint32 own = map.owners[i];
            if (own <= 0) {
                continue;
            }
            if (map.labels[i] > 0) {
                greySum[std::size_t(own)] += shade[x];
                greyCount[std::size_t(own)] += 1.0;
            }
            if (x + 1 < map.width && map.owners[i + 1] > 0 && map.owners[i + 1] != own) {
                addTo(0, own, map.owners[i + 1], x + 1.0, y + 0.5);
            }
            if (y + 1 < map.height) {
                const qint32 below = map.owners[i + std::size_t(map.width)];
                if (below > 0 && below != own) {
                    addTo(1, own, below, x + 0.5, y + 1.0);
                }
            }
        }
    }
    struct Side
    {
        qint32 other;
        double pixels;
        QPointF centre;
        QPointF direction;
        double length;
    };
    std::map<qint32, std::vector<Side>> straight;
    struct Border
    {
        qint32 a;
        qint32 b;
        QPointF centre;
        QPointF direction;
        double length;
    };
    std::vector<Border> lines;
    for (auto it = borders.cbegin(); it != borders.cend(); ++it) {
        QPointF direction;
        double along = 0.0;
        double across = 0.0;
        it->second.axes(&direction, &along, &across);
        const double length = std::sqrt(12.0 * along);
        if (it->second.n < 8.0 || length < 8.0 || std::sqrt(across) > 1.5) {
            continue;
        }
        const auto a = qint32(it->first >> 32);
        const auto b = qint32(it->first & 0xffffffffu);
        straight[a].push_back({b, it->second.n, it->second.centre(), direction, length});
        straight[b].push_back({a, it->second.n, it->second.centre(), direction, length});
        lines.push_back({a, b, it->second.centre(), direction, length});
    }
    const auto meanGrey = [&](qint32 r) {
        return greyCount[std::size_t(r)] > 0.0 ? greySum[std::size_t(r)] / greyCount[std::size_t(r)] : 0.0;
    };
    UnionFind joined(map.grainCount + 1);
    QSet<quint64> twinBorders;
    for (auto it = straight.cbegin(); it != straight.cend(); ++it) {
        const qint32 band = it->first;
        const std::vector<Side> &sides = it->second;
        double bestPixels = 0.0;
        std::pair<int, int> best{-1, -1};
        for (std::size_t i = 0; i < sides.size(); ++i) {
            for (std::size_t j = i + 1; j < sides.size(); ++j) {
                const Side &a = sides[i];
                const Side &c = sides[j];
                if (std::abs(QPointF::dotProduct(a.direction, c.direction)) <
                    std::cos(6.0 * std::numbers::pi / 180.0)) {
                    continue;
                }
                const QPointF normal(-a.direction.y(), a.direction.x());
                const double apart = std::abs(QPointF::dotProduct(c.centre - a.centre, normal));
                const double shorter = std::min(a.length, c.length);
                const double ca = QPointF::dotProduct(c.centre - a.centre, a.direction);
                const double overlap =
                    std::min(a.length / 2.0, ca + c.length / 2.0) - std::max(-a.length / 2.0, ca - c.length / 2.0);
                // The band's two long sides are most of its outline, and the grain it lies in has one shade on
                // both sides of it.
                const double greyA = meanGrey(a.other);
                const double greyC = meanGrey(c.other);
                const double contrast = std::abs(meanGrey(band) - (greyA + greyC) / 2.0);
                if (apart < 2.0 || shorter < 1.5 * apart || overlap < 0.6 * shorter ||
                    a.pixels + c.pixels < 0.5 * borderPixels[std::size_t(band)] ||
                    std::abs(greyA - greyC) > std::max(6.0, 0.35 * contrast)) {
                    continue;
                }
                if (a.pixels + c.pixels > bestPixels) {
                    bestPixels = a.pixels + c.pixels;
                    best = {int(i), int(j)};
                }
            }
        }
        if (best.first < 0) {
            continue;
        }
        for (const int side : {best.first, best.second}) {
            const qint32 other = sides[std::size_t(side)].other;
            joined.join(band, other);
            twinBorders.insert(key(std::min(band, other), std::max(band, other)));
        }
    }
    int bands = int(twinBorders.size()) / 2;
    qint64 unused = 0;
    const double intercept = typicalIntercept(map, &unused);
    const bool dark = map.boundaries != GrainMap::Boundaries::BrightRibs;
    // Grains told only by colour or shade have no lines for a band to lie between.
    if (map.boundaries == GrainMap::Boundaries::Edges) {
        lines.clear();
    }
    for (const Border &border : lines) {
        const quint64 k = key(border.a, border.b);
        if (!twinBorders.contains(k) && joined.find(border.a) != joined.find(border.b) &&
            bandAlong(map, grey, dark, border.a, border.b, border.centre, border.direction, border.length, intercept)) {
            joined.join(border.a, border.b);
            twinBorders.insert(k);
            ++bands;
        }
    }
    if (twinBorders.isEmpty()) {
        return 0;
    }
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i = at(map, x, y);
            const qint32 own = map.owners[i];
            if (own <= 0 || map.labels[i] != 0) {
                continue;
            }
            for (const qint32 n : {x + 1 < map.width ? map.owners[i + 1] : 0,
                                   y + 1 < map.height ? map.owners[i + std::size_t(map.width)] : 0}) {
                if (n > 0 && n != own && twinBorders.contains(key(std::min(own, n), std::max(own, n))) &&
                    map.leftOut[i] == LeftOut::None) {
                    map.leftOut[i] = LeftOut::Twin;
                }
            }
        }
    }
    redraw(map, joined);
    return bands;
}

void leaveOutLines(GrainMap &map, const QImage &image, const GrainMapOptions &options)
{
    if (map.isNull() || map.owners.size() != map.labels.size()) {
        return;
    }
    if (options.leaveOutScratches) {
        leaveOutScratches(map, image);
    }
    if (options.leaveOutTwins) {
        leaveOutTwins(map, image);
    }
}

bool putBackLine(GrainMap &map, QPoint point)
{
    if (map.isNull() || map.owners.size() != map.labels.size()) {
        return false;
    }
    const auto isLine = [&](std::size_t i) {
        return map.leftOut[i] == LeftOut::Scratch || map.leftOut[i] == LeftOut::Twin;
    };
    int seed = -1;
    int nearest = 1 << 30;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const int x = point.x() + dx;
            const int y = point.y() + dy;
            if (inside(map, x, y) && isLine(at(map, x, y)) && dx * dx + dy * dy < nearest) {
                nearest = dx * dx + dy * dy;
                seed = int(at(map, x, y));
            }
        }
    }
    if (seed < 0) {
        return false;
    }
    const LeftOut kind = map.leftOut[std::size_t(seed)];
    // The line: its kind's pixels joined to the one under the point, corners included.
    std::vector<int> line{seed};
    QSet<int> onLine{seed};
    for (std::size_t k = 0; k < line.size(); ++k) {
        const int x = line[k] % map.width;
        const int y = line[k] / map.width;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (!inside(map, nx, ny)) {
                    continue;
                }
                const int n = int(at(map, nx, ny));
                if (map.leftOut[std::size_t(n)] == kind && !onLine.contains(n)) {
                    onLine.insert(n);
                    line.push_back(n);
                }
            }
        }
    }
    const auto neighbours = [&](int i) {
        const int x = i % map.width;
        const int y = i / map.width;
        return std::array<int, 4>{x > 0 ? i - 1 : -1, x + 1 < map.width ? i + 1 : -1, y > 0 ? i - map.width : -1,
                                  y + 1 < map.height ? i + map.width : -1};
    };
    // The grains the line lies in, parted into the pieces that touch without crossing it: the first piece of
    // each keeps its number, the others get new ones.
    QHash<int, int> piece;
    QSet<qint32> kept;
    qint32 next = map.grainCount + 1;
    std::vector<int> stack;
    for (const int i : line) {
        for (const int start : neighbours(i)) {
            if (start < 0 || onLine.contains(start) || piece.contains(start) || map.owners[std::size_t(start)] <= 0) {
                continue;
            }
            const qint32 grain = map.owners[std::size_t(start)];
            const qint32 id = kept.contains(grain) ? next++ : grain;
            kept.insert(grain);
            stack.push_back(start);
            piece.insert(start, id);
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                map.owners[std::size_t(p)] = id;
                for (const int n : neighbours(p)) {
                    if (n >= 0 && !onLine.contains(n) && !piece.contains(n) && map.owners[std::size_t(n)] == grain) {
                        piece.insert(n, id);
                        stack.push_back(n);
                    }
                }
            }
        }
    }
    // The line's own pixels go to the nearest piece, so the boundary runs along its middle.
    std::vector<int> front;
    QHash<int, qint32> given;
    for (const int i : line) {
        for (const int n : neighbours(i)) {
            if (n >= 0 && !onLine.contains(n) && map.owners[std::size_t(n)] > 0 && !given.contains(i)) {
                given.insert(i, map.owners[std::size_t(n)]);
                front.push_back(i);
            }
        }
    }
    for (std::size_t k = 0; k < front.size(); ++k) {
        const int i = front[k];
        for (const int n : neighbours(i)) {
            if (n >= 0 && onLine.contains(n) && !given.contains(n)) {
                given.insert(n, given.value(i));
                front.push_back(n);
            }
        }
    }
    for (const int i : line) {
        if (given.contains(i)) {
            map.owners[std::size_t(i)] = given.value(i);
        }
        map.leftOut[std::size_t(i)] = LeftOut::None;
    }
    UnionFind none(next);
    redraw(map, none);
    return true;
}

} // namespace tevrolan
