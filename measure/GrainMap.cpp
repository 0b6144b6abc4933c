#include "measure/GrainMap.h"

#include "measure/PlaneFilters.h"
#include "measure/ScaleBarMask.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace tevrolan {

namespace {

// A picture is told by colour when its pixels are this far from grey on average (max − min of R, G, B).
constexpr double kColourfulChroma = 14.0;
// The boundary strength is scaled so that this share of the picture lies below full scale.
constexpr double kStrengthPercentile = 0.995;

struct Pixels
{
    int width;
    int height;
    std::size_t at(int x, int y) const { return std::size_t(y) * std::size_t(width) + std::size_t(x); }
    std::size_t count() const { return std::size_t(width) * std::size_t(height); }
};

// The colour gradient: the largest rate of change of the colour, summed over R, G and B as a length, after a blur
// that keeps polishing striations from reading as edges.
Plane colourGradient(const QImage &image, double sigma, std::array<Plane, 3> *blurred)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const Pixels px{rgb.width(), rgb.height()};
    Plane out{px.width, px.height, std::vector<float>(px.count(), 0.0f)};
    for (int channel = 0; channel < 3; ++channel) {
        Plane plane{px.width, px.height, std::vector<float>(px.count())};
        for (int y = 0; y < px.height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            for (int x = 0; x < px.width; ++x) {
                const QRgb c = line[x];
                plane.values[px.at(x, y)] = float(channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c));
            }
        }
        plane = gaussianBlur(plane, sigma);
        for (int y = 1; y + 1 < px.height; ++y) {
            for (int x = 1; x + 1 < px.width; ++x) {
                const float gx = (plane.at(x + 1, y) - plane.at(x - 1, y)) * 0.5f;
                const float gy = (plane.at(x, y + 1) - plane.at(x, y - 1)) * 0.5f;
                out.values[px.at(x, y)] += gx * gx + gy * gy;
            }
        }
        (*blurred)[std::size_t(channel)] = std::move(plane);
    }
    for (float &v : out.values) {
        v = std::sqrt(v);
    }
    return out;
}

double meanChroma(const QImage &image)
{
    if (image.isGrayscale()) {
        return 0.0;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    qint64 count = 0;
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            const QRgb c = line[x];
            sum += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
            ++count;
        }
    }
    return count > 0 ? sum / double(count) : 0.0;
}

// Third moment of the grey: a long dark tail (negative) means dark boundaries on light grains.
double skewness(const Plane &plane, const std::vector<char> &excluded)
{
    double sum = 0.0;
    double count = 0.0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (!excluded[i]) {
            sum += plane.values[i];
            count += 1.0;
        }
    }
    if (count < 2.0) {
        return -1.0;
    }
    const double mean = sum / count;
    double m2 = 0.0;
    double m3 = 0.0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (!excluded[i]) {
            const double d = plane.values[i] - mean;
            m2 += d * d;
            m3 += d * d * d;
        }
    }
    m2 /= count;
    m3 /= count;
    return m2 > 0.0 ? m3 / std::pow(m2, 1.5) : -1.0;
}

// The boundary strength scaled to 0..255, with the bar's pixels at 255 so no grain grows across it.
std::vector<uchar> quantised(const Plane &strength, const std::vector<char> &excluded)
{
    std::vector<float> sorted;
    sorted.reserve(strength.size() / 4 + 1);
    for (std::size_t i = 0; i < strength.size(); i += 4) {
        sorted.push_back(strength.values[i]);
    }
    const auto at = sorted.begin() + std::ptrdiff_t(double(sorted.size() - 1) * kStrengthPercentile);
    std::nth_element(sorted.begin(), at, sorted.end());
    const float top = std::max(*at, 1e-3f);
    std::vector<uchar> out(strength.size());
    for (std::size_t i = 0; i < strength.size(); ++i) {
        out[i] = excluded[i] ? uchar(255) : uchar(std::clamp(int(strength.values[i] / top * 254.0f), 0, 254));
    }
    return out;
}

struct UnionFind
{
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(std::size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int a)
    {
        while (parent[std::size_t(a)] != a) {
            parent[std::size_t(a)] = parent[std::size_t(parent[std::size_t(a)])];
            a = parent[std::size_t(a)];
        }
        return a;
    }
    void join(int a, int b)
    {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }
};

// Calls `visit` with each 4-connected component of the pixels `inside` marks, as a list of pixel indices.
template <typename Visit> void eachComponent(const std::vector<char> &inside, const Pixels &px, Visit visit)
{
    std::vector<char> seen(px.count(), 0);
    std::vector<int> stack;
    std::vector<int> members;
    for (std::size_t start = 0; start < px.count(); ++start) {
        if (!inside[start] || seen[start]) {
            continue;
        }
        members.clear();
        seen[start] = 1;
        stack.push_back(int(start));
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int x = i % px.width;
            const int y = i / px.width;
            const int neighbours[4] = {x > 0 ? i - 1 : -1, x + 1 < px.width ? i + 1 : -1, y > 0 ? i - px.width : -1,
                                       y + 1 < px.height ? i + px.width : -1};
            for (const int n : neighbours) {
                if (n >= 0 && inside[std::size_t(n)] && !seen[std::size_t(n)]) {
                    seen[std::size_t(n)] = 1;
                    stack.push_back(n);
                }
            }
        }
        visit(members);
    }
}

// Seeds: the quiet insides of grains, where the boundary strength stays at the noise's level. One too small to be a
// grain's inside is flooded from its neighbours like the boundary around it.
int seedLabels(const std::vector<uchar> &strength, const Pixels &px, int quiet, int smallestSeed,
               std::vector<qint32> &labels)
{
    labels.assign(px.count(), -1);
    std::vector<char> calm(px.count());
    for (std::size_t i = 0; i < px.count(); ++i) {
        calm[i] = strength[i] <= quiet ? 1 : 0;
    }
    int next = 0;
    eachComponent(calm, px, [&](const std::vector<int> &members) {
        if (int(members.size()) < smallestSeed) {
            return;
        }
        for (const int i : members) {
            labels[std::size_t(i)] = next;
        }
        ++next;
    });
    return next;
}

// Grows the seeds over the strength, lowest first (a priority flood with one queue per level, first in first out
// within a level, so two floods meet in the middle of a flat boundary).
void flood(const std::vector<uchar> &strength, const Pixels &px, const std::vector<char> &excluded,
           std::vector<qint32> &labels)
{
    std::array<std::vector<int>, 256> queues;
    std::array<std::size_t, 256> heads{};
    const auto push = [&](int i, int level) { queues[std::size_t(level)].push_back(i); };
    // A seed pixel with no unlabelled neighbour would be taken from its queue only to grow nowhere (labels are
    // never taken back), so only the seeds' rims are queued: most of the picture is the grains' quiet insides
    // (grainMap4000: 3580 → 3401 ms).
    const auto open = [&](std::size_t n) { return labels[n] < 0 && !excluded[n]; };
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
            const std::size_t i = px.at(x, y);
            if (labels[i] < 0) {
                continue;
            }
            if ((x > 0 && open(i - 1)) || (x + 1 < px.width && open(i + 1)) ||
                (y > 0 && open(i - std::size_t(px.width))) || (y + 1 < px.height && open(i + std::size_t(px.width)))) {
                push(int(i), strength[i]);
            }
        }
    }
    for (int level = 0; level < 256; ++level) {
        auto &queue = queues[std::size_t(level)];
        while (heads[std::size_t(level)] < queue.size()) {
            const int i = queue[heads[std::size_t(level)]++];
            const int x = i % px.width;
            const int y = i / px.width;
            const int neighbours[4] = {x > 0 ? i - 1 : -1, x + 1 < px.width ? i + 1 : -1, y > 0 ? i - px.width : -1,
                                       y + 1 < px.height ? i + px.width : -1};
            for (const int n : neighbours) {
                if (n < 0 || labels[std::size_t(n)] >= 0 || excluded[std::size_t(n)]) {
                    continue;
                }
                labels[std::size_t(n)] = labels[std::size_t(i)];
                push(n, std::max(level, int(strength[std::size_t(n)])));
            }
        }
        queue.clear();
        queue.shrink_to_fit();
    }
}

quint64 pairKey(int a, int b)
{
    return (quint64(quint32(std::min(a, b))) << 32) | quint64(quint32(std::max(a, b)));
}

struct Border
{
    double strength = 0.0;
    int length = 0;
};

// The borders between touching regions: how long each is and how strong the boundary along it. Pairs met one after
// another along a row (a border crossed or run along) are summed here and handed to the table once per run; each
// pair still enters the table where it is first met, so the table is the same (grainMap4000: 3191 → 3095 ms).
QHash<quint64, Border> borders(const std::vector<qint32> &labels, const std::vector<uchar> &strength, const Pixels &px)
{
    QHash<quint64, Border> out;
    struct Run
    {
        quint64 key = 0;
        qint64 strength = 0;
        int length = 0;
    };
    const auto flush = [&](Run &run) {
        if (run.length > 0) {
            Border &border = out[run.key];
            border.strength += double(run.strength);
            border.length += run.length;
        }
        run = {};
    };
    const auto add = [&](Run &run, quint64 key, int value) {
        if (run.length == 0 || run.key != key) {
            flush(run);
            out[key];
            run.key = key;
        }
        run.strength += value;
        ++run.length;
    };
    Run across;
    Run down;
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
            const std::size_t i = px.at(x, y);
            const qint32 a = labels[i];
            if (a < 0) {
                continue;
            }
            if (x + 1 < px.width) {
                const qint32 b = labels[i + 1];
                if (b >= 0 && b != a) {
                    add(across, pairKey(a, b), std::max(strength[i], strength[i + 1]));
                }
            }
            if (y + 1 < px.height) {
                const std::size_t n = i + std::size_t(px.width);
                const qint32 b = labels[n];
                if (b >= 0 && b != a) {
                    add(down, pairKey(a, b), std::max(strength[i], strength[n]));
                }
            }
        }
    }
    flush(across);
    flush(down);
    return out;
}

// Labels renumbered 0..n−1 through the union-find; left-out pixels stay negative.
int compact(std::vector<qint32> &labels, UnionFind &joined, int regions)
{
    std::vector<int> number(std::size_t(regions), -1);
    int next = 0;
    for (qint32 &label : labels) {
        if (label < 0) {
            continue;
        }
        const int root = joined.find(label);
        if (number[std::size_t(root)] < 0) {
            number[std::size_t(root)] = next++;
        }
        label = number[std::size_t(root)];
    }
    return next;
}

struct Region
{
    qint64 area = 0;
    qint64 insidePixels = 0;
    // The mean grey of the region's quiet inside, away from its boundary (the whole region where it has none).
    double grey = 0.0;
};

std::vector<Region> regionsOf(const std::vector<qint32> &labels, const Plane &grey, const std::vector<uchar> &strength,
                              int quiet, int count)
{
    std::vector<Region> regions{std::size_t(count)};
    std::vector<double> all(std::size_t(count), 0.0);
    std::vector<qint64> insides(std::size_t(count), 0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] >= 0) {
            const auto r = std::size_t(labels[i]);
            ++regions[r].area;
            all[r] += grey.values[i];
            if (strength[i] <= quiet) {
                ++insides[r];
                regions[r].grey += grey.values[i];
            }
        }
    }
    for (std::size_t r = 0; r < regions.size(); ++r) {
        Region &region = regions[r];
        region.insidePixels = insides[r];
        region.grey =
            insides[r] > 0 ? region.grey / double(insides[r]) : (region.area > 0 ? all[r] / double(region.area) : 0.0);
    }
    return regions;
}

double weightedQuantile(std::vector<std::pair<double, double>> values, double quantile)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    double total = 0.0;
    for (const auto &[value, weight] : values) {
        total += weight;
    }
    double running = 0.0;
    for (const auto &[value, weight] : values) {
        running += weight;
        if (running >= quantile * total) {
            return value;
        }
    }
    return values.back().first;
}

// Where grains are told only by colour, a grain the flood parted along its own striations is joined again: two
// touching regions whose mean colours differ by less than this share of the colour's typical spread within a region
// are one grain. From 0.6 to 0.8 both colour-etched specimens we hold come within 10 % of their traced intercept;
// the middle of that span is taken.
constexpr double kLikeColourShare = 0.7;

// Joins such regions; returns how many remain.
int joinLikeColours(std::vector<qint32> &labels, const std::vector<uchar> &strength, const Pixels &px,
                    const std::array<Plane, 3> &colours, int regions)
{
    std::vector<std::array<double, 3>> sums(std::size_t(regions), {0.0, 0.0, 0.0});
    std::vector<double> squares(std::size_t(regions), 0.0);
    std::vector<double> counts(std::size_t(regions), 0.0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] < 0) {
            continue;
        }
        const auto r = std::size_t(labels[i]);
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = colours[c].values[i];
            sums[r][c] += v;
            squares[r] += v * v;
        }
        counts[r] += 1.0;
    }
    std::vector<std::array<double, 3>> means(std::size_t(regions), {0.0, 0.0, 0.0});
    std::vector<std::pair<double, double>> spreads;
    for (std::size_t r = 0; r < means.size(); ++r) {
        if (counts[r] <= 0.0) {
            continue;
        }
        double meanSquare = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            means[r][c] = sums[r][c] / counts[r];
            meanSquare += means[r][c] * means[r][c];
        }
        spreads.emplace_back(std::sqrt(std::max(0.0, squares[r] / counts[r] - meanSquare)), counts[r]);
    }
    const double spread = weightedQuantile(spreads, 0.5);
    UnionFind joined(std::max(1, regions));
    const QHash<quint64, Border> found = borders(labels, strength, px);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const auto a = std::size_t(it.key() >> 32);
        const auto b = std::size_t(it.key() & 0xffffffffu);
        double distance = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            distance += (means[a][c] - means[b][c]) * (means[a][c] - means[b][c]);
        }
        if (std::sqrt(distance) < kLikeColourShare * spread) {
            joined.join(int(a), int(b));
        }
    }
    return compact(labels, joined, regions);
}

struct Pass
{
    std::vector<qint32> labels;
    std::vector<LeftOut> leftOut;
    int regions = 0;
};

// One reconstruction at a given structuring radius.
Pass reconstruct(const Plane &smooth, const Plane *colourEdges, const std::array<Plane, 3> *colours,
                 GrainMap::Boundaries kind, int radius, const std::vector<char> &excluded)
{
    const Pixels px{smooth.width, smooth.height};
    Plane strength;
    if (kind == GrainMap::Boundaries::Edges) {
        strength = *colourEdges;
    } else {
        // The black top-hat (closing less the picture) brings out dark lines up to 2r + 1 wide and leaves the
        // grains' own shade at zero; the white top-hat does the same for bright ribs.
        strength = smooth;
        const Plane filtered = kind == GrainMap::Boundaries::DarkLines
                                   ? squareMinimum(squareMaximum(smooth, radius), radius)
                                   : squareMaximum(squareMinimum(smooth, radius), radius);
        for (std::size_t i = 0; i < strength.size(); ++i) {
            strength.values[i] = std::abs(filtered.values[i] - smooth.values[i]);
        }
    }
    const std::vector<uchar> q = quantised(strength, excluded);
    // Quiet: within a few spreads of the typical (median) strength, which the grains' insides dominate.
    std::array<qint64, 256> histogram{};
    qint64 counted = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (!excluded[i]) {
            ++histogram[q[i]];
            ++counted;
        }
    }
    const auto levelAt = [&](double share) {
        qint64 running = 0;
        for (int level = 0; level < 256; ++level) {
            running += histogram[std::size_t(level)];
            if (double(running) >= share * double(counted)) {
                return level;
            }
        }
        return 255;
    };
    const int median = levelAt(0.5);
    const int spread = std::max(1, median - levelAt(0.25));
    // On a picture of lines the insides are flat and a few spreads above the median is still inside; where grains
    // are told only by colour their insides carry texture, and only the quieter third of the picture is inside.
    const bool edges = kind == GrainMap::Boundaries::Edges;
    const int quiet = edges ? levelAt(0.35) : std::min(200, median + (3 * spread) / 2);
    const int side = 2 * radius + 1;
    Pass pass;
    const int seeds = seedLabels(q, px, quiet, edges ? std::max(4, side * side / 2) : std::max(3, side), pass.labels);
    flood(q, px, excluded, pass.labels);

    // Borders no stronger than the quiet insides around them are no boundary: the flood had to part two seeds of
    // one grain somewhere.
    UnionFind joined(std::max(1, seeds));
    const QHash<quint64, Border> found = borders(pass.labels, q, px);
    std::vector<std::pair<double, double>> strengths;
    strengths.reserve(std::size_t(found.size()));
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        strengths.emplace_back(it->strength / it->length, double(it->length));
    }
    const double typical = weightedQuantile(strengths, 0.75);
    const double faint =
        edges ? std::max(quiet + 1.5 * spread, 0.2 * typical) : std::max(double(quiet + spread), 0.15 * typical);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (it->strength / it->length < faint) {
            joined.join(int(it.key() >> 32), int(it.key() & 0xffffffffu));
        }
    }
    int regions = compact(pass.labels, joined, seeds);
    if (edges) {
        regions = joinLikeColours(pass.labels, q, px, *colours, regions);
    }

    // Specks smaller than a grain the boundary width allows go to the neighbour they are least parted from.
    {
        const std::vector<Region> stats = regionsOf(pass.labels, smooth, q, quiet, regions);
        const QHash<quint64, Border> around = borders(pass.labels, q, px);
        std::vector<std::pair<double, int>> weakest(std::size_t(regions), {1e300, -1});
        for (auto it = around.cbegin(); it != around.cend(); ++it) {
            const int a = int(it.key() >> 32);
            const int b = int(it.key() & 0xffffffffu);
            const double s = it->strength / it->length;
            for (const auto &[self, other] : {std::pair{a, b}, std::pair{b, a}}) {
                if (s < weakest[std::size_t(self)].first) {
                    weakest[std::size_t(self)] = {s, other};
                }
            }
        }
        const qint64 smallest = std::max(8, side * side / 2);
        UnionFind specks(std::max(1, regions));
        for (int r = 0; r < regions; ++r) {
            if (stats[std::size_t(r)].area < smallest && weakest[std::size_t(r)].second >= 0) {
                specks.join(r, weakest[std::size_t(r)].second);
            }
        }
        regions = compact(pass.labels, specks, regions);
    }

    pass.leftOut.assign(px.count(), LeftOut::None);
    for (std::size_t i = 0; i < px.count(); ++i) {
        if (excluded[i]) {
            pass.leftOut[i] = LeftOut::ScaleBar;
        }
    }
    if (!edges && regions > 2) {
        // A region as dark as the boundaries (bright, for ribs) and smaller than a typical grain is a particle in
        // or on the network: given to the neighbour it shares most border with, and marked as left out.
        const std::vector<Region> stats = regionsOf(pass.labels, smooth, q, quiet, regions);
        std::vector<std::pair<double, double>> greys;
        std::vector<std::pair<double, double>> areas;
        for (const Region &region : stats) {
            greys.emplace_back(region.grey, double(region.area));
            areas.emplace_back(double(region.area), 1.0);
        }
        const double grainGrey = weightedQuantile(greys, 0.5);
        const double grainArea = weightedQuantile(areas, 0.5);
        double lineGrey = 0.0;
        double lineCount = 0.0;
        for (std::size_t i = 0; i < q.size(); ++i) {
            if (!excluded[i] && q[i] > 128) {
                lineGrey += smooth.values[i];
                lineCount += 1.0;
            }
        }
        if (lineCount > 0.0) {
            lineGrey /= lineCount;
            // As dark as the boundaries' middles, not merely as a small grain darkened by its own boundary.
            const double cut = lineGrey + 0.3 * (grainGrey - lineGrey);
            const bool dark = kind == GrainMap::Boundaries::DarkLines;
            const QHash<quint64, Border> around = borders(pass.labels, q, px);
            std::vector<std::pair<int, int>> longest(std::size_t(regions), {0, -1});
            for (auto it = around.cbegin(); it != around.cend(); ++it) {
                const int a = int(it.key() >> 32);
                const int b = int(it.key() & 0xffffffffu);
                for (const auto &[self, other] : {std::pair{a, b}, std::pair{b, a}}) {
                    if (it->length > longest[std::size_t(self)].first) {
                        longest[std::size_t(self)] = {it->length, other};
                    }
                }
            }
            UnionFind hosts(regions);
            std::vector<char> particle(std::size_t(regions), 0);
            for (int r = 0; r < regions; ++r) {
                const Region &region = stats[std::size_t(r)];
                const bool beyond = dark ? region.grey < cut : region.grey > cut;
                if (beyond && region.insidePixels >= 4 && double(region.area) < grainArea &&
                    longest[std::size_t(r)].second >= 0) {
                    particle[std::size_t(r)] = 1;
                    hosts.join(r, longest[std::size_t(r)].second);
                }
            }
            for (std::size_t i = 0; i < px.count(); ++i) {
                if (pass.labels[i] >= 0 && particle[std::size_t(pass.labels[i])]) {
                    pass.leftOut[i] = LeftOut::Particle;
                }
            }
            regions = compact(pass.labels, hosts, regions);
        }
    }
    pass.regions = regions;
    return pass;
}

// The one-pixel network: a grain pixel whose right or lower neighbour is another grain.
void drawNetwork(GrainMap &map)
{
    const Pixels px{map.width, map.height};
    std::vector<qint32> out(map.labels.size());
    map.owners.assign(map.labels.size(), 0);
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
            const std::size_t i = px.at(x, y);
            const qint32 own = map.labels[i];
            if (own < 0) {
                out[i] = -1;
                continue;
            }
            map.owners[i] = own + 1;
            const qint32 right = x + 1 < px.width ? map.labels[i + 1] : own;
            const qint32 below = y + 1 < px.height ? map.labels[i + std::size_t(px.width)] : own;
            const bool boundary = (right >= 0 && right != own) || (below >= 0 && below != own);
            out[i] = boundary ? 0 : own + 1;
        }
    }
    map.labels = std::move(out);
}

} // namespace

GrainMap grainMap(const QImage &image, const GrainMapProgress &progress)
{
    const auto tell = [&](int percent) { return !progress || progress(percent); };
    GrainMap map;
    if (image.isNull() || image.width() < 8 || image.height() < 8 ||
        qint64(image.width()) * image.height() > kLargestGrainMapPixels) {
        return map;
    }
    const std::vector<char> excluded = scaleBarMask(image);
    if (!tell(5)) {
        return {};
    }
    const Plane smooth = gaussianBlur(flatField(greyPlane(image)), 1.0);
    if (!tell(15)) {
        return {};
    }
    Plane edges;
    std::array<Plane, 3> colours;
    if (meanChroma(image) > kColourfulChroma) {
        map.boundaries = GrainMap::Boundaries::Edges;
        edges = colourGradient(image, 2.0, &colours);
    } else {
        map.boundaries =
            skewness(smooth, excluded) <= 0.0 ? GrainMap::Boundaries::DarkLines : GrainMap::Boundaries::BrightRibs;
    }
    map.width = smooth.width;
    map.height = smooth.height;
    // The top-hat must span the widest boundary, which is known only from the grains: a first pass at a small
    // radius gives their size, a second at a tenth of the mean intercept (up to 25 px) finds boundaries as wide
    // as that.
    int radius = 2;
    Pass pass = reconstruct(smooth, &edges, &colours, map.boundaries, radius, excluded);
    if (!tell(55)) {
        return {};
    }
    // The first pass's network is drawn once: where no second pass is wanted it is the map's own (grainMap4000:
    // 3401 → 3191 ms).
    bool drawn = false;
    map.labels = std::move(pass.labels);
    if (map.boundaries != GrainMap::Boundaries::Edges) {
        drawNetwork(map);
        drawn = true;
        const double intercept = networkMeanIntercept(map);
        const int wanted = std::clamp(int(std::lround(intercept / 14.0)), 1, 25);
        if (wanted > radius) {
            radius = wanted;
            pass = reconstruct(smooth, &edges, &colours, map.boundaries, radius, excluded);
            map.labels = std::move(pass.labels);
            map.owners.clear();
            drawn = false;
        }
    }
    if (!tell(95)) {
        return {};
    }
    map.leftOut = std::move(pass.leftOut);
    map.grainCount = pass.regions;
    map.boundaryWidthPixels = 2 * radius + 1;
    if (!drawn) {
        drawNetwork(map);
    }
    tell(100);
    return map;
}

QImage grainMapOverlay(const GrainMap &map, QRgb colour, QRgb leftOutColour)
{
    if (map.isNull()) {
        return {};
    }
    QImage out(map.width, map.height, QImage::Format_ARGB32_Premultiplied);
    const QRgb line = qPremultiply(colour);
    const QRgb away = qPremultiply(leftOutColour);
    for (int y = 0; y < map.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(map.width) + std::size_t(x);
            row[x] = map.labels[i] == 0 ? line : (map.leftOut[i] != LeftOut::None ? away : 0u);
        }
    }
    return out;
}

namespace {

// One test line followed sample by sample: a run of network pixels is counted where the line leaves it.
struct LineWalk
{
    qint32 before = -1;
    bool inRun = false;
    std::vector<qint32> touching;
    // Grains the line passes through inside the run, in order.
    std::vector<qint32> passed;

    void finishRun(qint32 after, NetworkIntercepts &out)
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
            // One boundary crossed where a third grain touches the run: the line passes through a triple point. A
            // run it enters and leaves in one grain is a tangent, which counts one.
            bool triple = false;
            if (changes == 1) {
                for (const qint32 t : touching) {
                    if (t > 0 && t != before && t != after) {
                        triple = true;
                    }
                }
            }
            out.crossings += triple ? 1.5 : double(std::max(1, changes));
            out.triplePoints += triple ? 1 : 0;
        }
        touching.clear();
        passed.clear();
        inRun = false;
    }

    void visit(const GrainMap &map, int x, int y, double step, NetworkIntercepts &out)
    {
        const auto labelAt = [&](int ax, int ay) {
            return ax >= 0 && ay >= 0 && ax < map.width && ay < map.height ? map.label(ax, ay) : -1;
        };
        const qint32 label = labelAt(x, y);
        if (label < 0) {
            before = -1;
            inRun = false;
            touching.clear();
            passed.clear();
            return;
        }
        out.lengthPixels += step;
        if (label == 0) {
            inRun = true;
            passed.push_back(map.owners[std::size_t(y) * std::size_t(map.width) + std::size_t(x)]);
            for (const auto &[dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                touching.push_back(labelAt(x + dx, y + dy));
            }
            return;
        }
        if (inRun) {
            finishRun(label, out);
        } else if (before > 0 && label != before) {
            // Two grains meeting with no network pixel on the line between them (a diagonal step).
            out.crossings += 1.0;
        }
        before = label;
    }
};

// A column of the pattern, a whole picture's height long from its top at a pixel's middle: its samples are the
// pixels of that column one by one, each a pixel long, so its crossings and length sum exactly whichever order the
// samples are taken in.
bool isWholeColumn(const QLineF &line, int height)
{
    return line.x1() == line.x2() && line.y1() == 0.0 && line.y2() == double(height) && line.x1() >= 0.0 &&
           line.x1() - std::floor(line.x1()) == 0.5;
}

} // namespace

NetworkIntercepts networkIntercepts(const GrainMap &map, const QList<QLineF> &lines)
{
    NetworkIntercepts out;
    if (map.isNull()) {
        return out;
    }
    // Columns are walked together a row at a time, as the labels lie in memory, rather than each down the whole
    // picture a cache line per pixel (countsFromGrainMap4000, with the region's row spans below: 111 → 66 ms).
    // Only where every other line's samples are a pixel long too, so the length sums alike in any order.
    const bool unitSteps = std::all_of(lines.cbegin(), lines.cend(), [](const QLineF &line) {
        const double length = line.length();
        return length / std::max(1, int(std::ceil(length))) == 1.0;
    });
    std::vector<int> columns;
    for (const QLineF &line : lines) {
        if (unitSteps && isWholeColumn(line, map.height)) {
            columns.push_back(int(std::floor(line.x1())));
            continue;
        }
        const double length = line.length();
        const int samples = std::max(1, int(std::ceil(length)));
        const double step = length / samples;
        LineWalk walk;
        for (int s = 0; s < samples; ++s) {
            const QPointF p = line.pointAt((s + 0.5) / samples);
            walk.visit(map, int(std::floor(p.x())), int(std::floor(p.y())), step, out);
        }
    }
    std::vector<LineWalk> walks(columns.size());
    for (int y = 0; y < map.height; ++y) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            walks[k].visit(map, columns[k], y, 1.0, out);
        }
    }
    return out;
}

QList<QLineF> networkTestLines(QSize size, double interceptPixels)
{
    const double spacing = std::max(2.0, interceptPixels / 2.0);
    QList<QLineF> lines;
    for (double y = spacing / 2.0; y < size.height(); y += spacing) {
        const double row = std::floor(y) + 0.5;
        lines.append(QLineF(0.0, row, size.width(), row));
    }
    for (double x = spacing / 2.0; x < size.width(); x += spacing) {
        const double column = std::floor(x) + 0.5;
        lines.append(QLineF(column, 0.0, column, size.height()));
    }
    return lines;
}

double networkMeanIntercept(const GrainMap &map, NetworkIntercepts *counted)
{
    if (map.isNull()) {
        return 0.0;
    }
    const QSize size(map.width, map.height);
    NetworkIntercepts first = networkIntercepts(map, networkTestLines(size, 8.0));
    double intercept = first.crossings > 0.0 ? first.lengthPixels / first.crossings : 0.0;
    if (intercept <= 0.0) {
        if (counted) {
            *counted = first;
        }
        return 0.0;
    }
    const NetworkIntercepts second = networkIntercepts(map, networkTestLines(size, intercept));
    if (counted) {
        *counted = second;
    }
    return second.crossings > 0.0 ? second.lengthPixels / second.crossings : 0.0;
}

namespace {

// The pixels of row y whose middles the region holds, [first, last): the region is convex and its test is monotone
// in x on either side of its centre, so the ends are found by halving rather than by testing every pixel
// (countsFromGrainMap4000, with the columns walked together: 111 → 66 ms).
std::pair<int, int> regionSpan(const CountingRegion &region, int y, int width)
{
    const auto in = [&](int x) { return region.contains(QPointF(x + 0.5, y + 0.5)); };
    // The pixel nearest the centre is inside if any pixel of the row is.
    const int centre = std::clamp(int(std::floor(region.bounds.center().x())), 0, width - 1);
    int seed = -1;
    for (const int x : {centre, centre - 1, centre + 1}) {
        if (x >= 0 && x < width && in(x)) {
            seed = x;
            break;
        }
    }
    if (seed < 0) {
        return {0, 0};
    }
    int low = 0;
    int high = seed;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (in(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const int first = low;
    low = seed;
    high = width - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (in(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return {first, low + 1};
}

} // namespace

PlanimetricResult grainMapCount(const GrainMap &map, const CountingRegion &region, double micrometresPerPixel)
{
    if (map.isNull() || !(micrometresPerPixel > 0.0)) {
        return {};
    }
    // Sums of pixel middles are kept doubled, in integers: every middle is a whole number and a half, so the sums are
    // exact and may be taken a run of one grain's pixels at a time (countsFromGrainMap4000: 66 → 33 ms).
    struct Grain
    {
        qint64 pixels = 0;
        qint64 inRegion = 0;
        qint64 twiceSumX = 0;
        qint64 twiceSumY = 0;
        bool cut = false;
    };
    std::vector<Grain> grains(std::size_t(map.grainCount) + 1);
    qint64 area = 0;
    for (int y = 0; y < map.height; ++y) {
        const auto [first, last] = regionSpan(region, y, map.width);
        const qint32 *row = map.labels.data() + std::size_t(y) * std::size_t(map.width);
        const bool edgeRow = y == 0 || y + 1 == map.height;
        for (int x = 0; x < map.width;) {
            const qint32 label = row[x];
            if (label < 0) {
                // Left-out pixels beside a grain leave it partly seen, as the picture's edge does.
                if (map.leftOut[std::size_t(y) * std::size_t(map.width) + std::size_t(x)] != LeftOut::Particle) {
                    for (const auto &[dx, dy] :
                         {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < map.width && ny < map.height && map.label(nx, ny) > 0) {
                            grains[std::size_t(map.label(nx, ny))].cut = true;
                        }
                    }
                }
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < map.width && row[end] == label) {
                ++end;
            }
            const qint64 seenFrom = std::max(x, first);
            const qint64 seenTo = std::min(end, last);
            const qint64 seen = std::max<qint64>(0, seenTo - seenFrom);
            area += seen;
            if (label > 0) {
                Grain &grain = grains[std::size_t(label)];
                grain.pixels += end - x;
                grain.cut = grain.cut || edgeRow || x == 0 || end == map.width;
                if (seen > 0) {
                    grain.inRegion += seen;
                    // The sum of 2x + 1 over [from, to) is to² − from².
                    grain.twiceSumX += seenTo * seenTo - seenFrom * seenFrom;
                    grain.twiceSumY += seen * (2 * qint64(y) + 1);
                }
            }
            x = end;
        }
    }
    QList<QPointF> inside;
    QList<QPointF> cut;
    for (const Grain &grain : grains) {
        if (grain.inRegion == 0) {
            continue;
        }
        const QPointF centre(double(grain.twiceSumX) / 2.0 / double(grain.inRegion),
                             double(grain.twiceSumY) / 2.0 / double(grain.inRegion));
        (grain.inRegion == grain.pixels && !grain.cut ? inside : cut).append(centre);
    }
    const double millimetresPerPixel = micrometresPerPixel / 1000.0;
    return planimetricResult(inside, cut, double(area) * millimetresPerPixel * millimetresPerPixel);
}

} // namespace tevrolan
