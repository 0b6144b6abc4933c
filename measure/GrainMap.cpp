#include "measure/GrainMap.h"

#include "measure/GrainMapLines.h"
#include "measure/LargeBuffers.h"
#include "measure/PlaneFilters.h"
#include "measure/ScaleBarMask.h"
#include "measure/UnionFind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // The percentile of every fourth value is picked by its bits rather than by std::nth_element over a copy: a
    // float's bits, the sign's bit set on a positive value and all bits turned over on a negative one, order as the
    // floats do, so two counts of 65 536 bins, over the high half of the bits and then over the low half within the
    // high bin, give the very value (grainMap4000: 1136 → 1086 ms).
    std::size_t sampled = 0;
    std::vector<quint32> counts(std::size_t(1) << 16, 0);
    const auto bits = [&](std::size_t i) {
        quint32 b;
        std::memcpy(&b, &strength.values[i], sizeof b);
        return (b & 0x80000000u) != 0 ? ~b : b | 0x80000000u;
    };
    for (std::size_t i = 0; i < strength.size(); i += 4) {
        ++counts[bits(i) >> 16];
        ++sampled;
    }
    auto rank = std::size_t(double(sampled - 1) * kStrengthPercentile);
    const auto binOf = [&](std::size_t &left) {
        std::size_t bin = 0;
        while (left >= counts[bin]) {
            left -= counts[bin];
            ++bin;
        }
        return quint32(bin);
    };
    const quint32 high = binOf(rank);
    std::fill(counts.begin(), counts.end(), 0);
    for (std::size_t i = 0; i < strength.size(); i += 4) {
        const quint32 b = bits(i);
        if (b >> 16 == high) {
            ++counts[b & 0xffffu];
        }
    }
    const quint32 ordered = (high << 16) | binOf(rank);
    const quint32 pickedBits = (ordered & 0x80000000u) != 0 ? ordered & 0x7fffffffu : ~ordered;
    float picked;
    std::memcpy(&picked, &pickedBits, sizeof picked);
    const float top = std::max(picked, 1e-3f);
    std::vector<uchar> out;
    reserveLarge(out, strength.size());
    out.resize(strength.size());
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: the same division and product in single precision, the same truncation, and the clamp
    // to 0..254 as two saturating narrowings and a minimum, which give it exactly for every whole number
    // (grainMap4000, the quantised strength: 35 → 17 ms).
    const __m128 vTop = _mm_set1_ps(top);
    const __m128 vScale = _mm_set1_ps(254.0f);
    const __m128i highest = _mm_set1_epi8(char(254));
    const __m128i bar = _mm_set1_epi8(char(255));
    const __m128i zero = _mm_setzero_si128();
    const auto levels = [&](std::size_t from) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_div_ps(_mm_loadu_ps(strength.values.data() + from), vTop), vScale));
    };
    for (; i + 16 <= strength.size(); i += 16) {
        const __m128i low = _mm_packs_epi32(levels(i), levels(i + 4));
        const __m128i high = _mm_packs_epi32(levels(i + 8), levels(i + 12));
        const __m128i level = _mm_min_epu8(_mm_packus_epi16(low, high), highest);
        const __m128i open =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(excluded.data() + i)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.data() + i),
                         _mm_or_si128(_mm_and_si128(open, level), _mm_andnot_si128(open, bar)));
    }
#endif
    for (; i < strength.size(); ++i) {
        out[i] = excluded[i] ? uchar(255) : uchar(std::clamp(int(strength.values[i] / top * 254.0f), 0, 254));
    }
    return out;
}

// Bit x of `bits` (64 to a word) set where row[x] ≤ quiet, for x < width; the rest of the last word clear.
void quietRowBits(const uchar *row, int width, int quiet, quint64 *bits)
{
    std::fill_n(bits, (std::size_t(width) + 63) / 64, quint64(0));
    int x = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(char(uchar(quiet)));
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        // v ≤ quiet exactly where the smaller of the two is v.
        const auto mask = quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v))));
        bits[std::size_t(x) / 64] |= mask << (x % 64);
    }
#endif
    for (; x < width; ++x) {
        if (row[x] <= quiet) {
            bits[std::size_t(x) / 64] |= quint64(1) << (x % 64);
        }
    }
}

// Calls run(from, to) for each run of set bits [from, to) among the first `width` bits, left to right.
template <typename Run> void forEachRun(const quint64 *bits, int width, Run run)
{
    const std::size_t words = (std::size_t(width) + 63) / 64;
    std::size_t k = 0;
    quint64 word = words > 0 ? bits[0] : 0;
    while (true) {
        while (word == 0) {
            if (++k >= words) {
                return;
            }
            word = bits[k];
        }
        const int from = int(k * 64) + __builtin_ctzll(word);
        // The run's end: the next clear bit, past the set ones below it in this word.
        quint64 clear = ~word & ~((quint64(1) << (from % 64)) - 1);
        while (clear == 0) {
            if (++k >= words) {
                run(from, width);
                return;
            }
            clear = ~bits[k];
        }
        const int to = std::min(width, int(k * 64) + __builtin_ctzll(clear));
        run(from, to);
        if (to >= width) {
            return;
        }
        // What is left of this word beyond the run's end.
        word = bits[k] & ~((quint64(2) << (to % 64)) - 1);
    }
}

// Seeds: the quiet insides of grains, where the boundary strength stays at the noise's level. One too small to be a
// grain's inside is flooded from its neighbours like the boundary around it.
int seedLabels(const std::vector<uchar> &strength, const Pixels &px, int quiet, int smallestSeed,
               std::vector<qint32> &labels)
{
    // The 4-connected patches of quiet pixels are found as runs along the rows, each run joined to the runs it
    // touches in the row above, rather than followed pixel by pixel through a stack; they are numbered in the
    // order of their first pixel, as a pixel-by-pixel search from the top left would meet them (grainMap4000:
    // 1540 → 1360 ms).
    struct Run
    {
        int start;
        int length;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> rowStarts(std::size_t(px.height) + 1, 0);
    // A row's quiet pixels are found as bits, sixteen pixels a comparison, and its runs read off the bits a word at a
    // time rather than a pixel and a branch at a time (grainMap4000, the seeds: 109 → 45 ms).
    std::vector<quint64> quietBits((std::size_t(px.width) + 63) / 64, 0);
    for (int y = 0; y < px.height; ++y) {
        rowStarts[std::size_t(y)] = runs.size();
        quietRowBits(strength.data() + px.at(0, y), px.width, quiet, quietBits.data());
        forEachRun(quietBits.data(), px.width, [&](int from, int to) { runs.push_back({from, to - from}); });
    }
    rowStarts[std::size_t(px.height)] = runs.size();
    UnionFind patches(int(std::max<std::size_t>(1, runs.size())));
    for (int y = 1; y < px.height; ++y) {
        std::size_t above = rowStarts[std::size_t(y) - 1];
        const std::size_t aboveEnd = rowStarts[std::size_t(y)];
        for (std::size_t r = rowStarts[std::size_t(y)]; r < rowStarts[std::size_t(y) + 1]; ++r) {
            const int from = runs[r].start;
            const int to = from + runs[r].length;
            while (above < aboveEnd && runs[above].start + runs[above].length <= from) {
                ++above;
            }
            for (std::size_t k = above; k < aboveEnd && runs[k].start < to; ++k) {
                patches.join(int(k), int(r));
            }
        }
    }
    std::vector<qint64> sizes(runs.size(), 0);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        sizes[std::size_t(patches.find(int(r)))] += runs[r].length;
    }
    // A root is the patch's lowest run, so its first pixel in raster order.
    std::vector<int> number(runs.size(), -1);
    // Room for the flood's framed plane, which it lays out over the labels in place.
    reserveLarge(labels, (std::size_t(px.width) + 2) * (std::size_t(px.height) + 2));
    labels.assign(px.count(), -1);
    int next = 0;
    for (int y = 0; y < px.height; ++y) {
        qint32 *row = labels.data() + px.at(0, y);
        for (std::size_t r = rowStarts[std::size_t(y)]; r < rowStarts[std::size_t(y) + 1]; ++r) {
            const auto root = std::size_t(patches.find(int(r)));
            if (sizes[root] < smallestSeed) {
                continue;
            }
            if (number[root] < 0) {
                number[root] = next++;
            }
            std::fill_n(row + runs[r].start, runs[r].length, number[root]);
        }
    }
    return next;
}

// Grows the seeds over the strength, lowest first (a priority flood with one queue per level, first in first out
// within a level, so two floods meet in the middle of a flat boundary).
//
// The queues sweep the whole picture once per level, a few pixels a cache line, so what a neighbour's test reads is
// packed into one word: its label (low 24 bits, 0 while open) and its strength (high 8), in a plane with a frame of
// closed pixels, so the test needs neither the picture's edge nor a division to find it (grainMap4000, the plane in
// huge pages: 1310 → 1000 ms). Seeds have at least three pixels, so a picture of at most 4096 × 4096 has fewer than
// 2²⁴.
void flood(const std::vector<uchar> &strength, const Pixels &px, const std::vector<char> &excluded,
           std::vector<qint32> &labels)
{
    constexpr quint32 kLabelBits = 0xffffffu;
    constexpr quint32 kClosed = kLabelBits;
    const std::size_t stride = std::size_t(px.width) + 2;
    const std::size_t total = stride * (std::size_t(px.height) + 2);
    // The plane is laid out over the labels themselves, whose room the seeds left for it, rather than in a fresh
    // 64 MB whose pages the system must first clear (grainMap4000: 967 → 921 ms). A pixel's cell lies at or after its
    // label, so the rows are spread from the last pixel back, each label read before anything is written over it,
    // and gathered again from the first forward.
    labels.resize(total);
    auto *const cells = reinterpret_cast<quint32 *>(labels.data());
    std::fill(cells + (std::size_t(px.height) + 1) * stride, cells + total, kClosed);
    for (int y = px.height - 1; y >= 0; --y) {
        quint32 *row = cells + (std::size_t(y) + 1) * stride + 1;
        const std::size_t from = px.at(0, y);
        for (int x = px.width - 1; x >= 0; --x) {
            const std::size_t i = from + std::size_t(x);
            const qint32 seed = labels[i];
            const quint32 label = excluded[i] && seed < 0 ? kClosed : quint32(seed + 1);
            row[x] = (quint32(strength[i]) << 24) | label;
        }
        row[-1] = kClosed;
        row[px.width] = kClosed;
    }
    std::fill(cells, cells + stride, kClosed);
    std::array<std::vector<quint32>, 256> queues;
    std::array<std::size_t, 256> heads{};
    const auto open = [&](std::size_t n) { return (cells[n] & kLabelBits) == 0; };
    // A seed pixel with no unlabelled neighbour would be taken from its queue only to grow nowhere (labels are
    // never taken back), so only the seeds' rims are queued: most of the picture is the grains' quiet insides
    // (grainMap4000: 3580 → 3401 ms).
    for (int y = 0; y < px.height; ++y) {
        const std::size_t from = (std::size_t(y) + 1) * stride + 1;
        for (int x = 0; x < px.width; ++x) {
            const std::size_t p = from + std::size_t(x);
            const quint32 label = cells[p] & kLabelBits;
            if (label == 0 || label == kClosed) {
                continue;
            }
            // All four tested, without a branch between them, which a seed's rim kept mispredicting (grainMap4000,
            // means of four runs: 899 → 872 ms).
            if (open(p - 1) | open(p + 1) | open(p - stride) | open(p + stride)) {
                queues[cells[p] >> 24].push_back(quint32(p));
            }
        }
    }
    // A level's queue visits pixels all over the picture, so nearly every cell a pop reads is a miss of the cache:
    // the cells of the pixel taken a few dozen pops later, and of its rows above and below, are asked for ahead
    // (grainMap4000: 1086 → 1009 ms; 16 ahead gave 1025, 64 gave 1011).
    constexpr std::size_t kAhead = 32;
    for (int level = 0; level < 256; ++level) {
        auto &queue = queues[std::size_t(level)];
        while (heads[std::size_t(level)] < queue.size()) {
            const std::size_t ahead = heads[std::size_t(level)] + kAhead;
            if (ahead < queue.size()) {
                const quint32 *later = cells + queue[ahead];
                __builtin_prefetch(later - stride, 1);
                __builtin_prefetch(later, 1);
                __builtin_prefetch(later + stride, 1);
            }
            const std::size_t p = queue[heads[std::size_t(level)]++];
            const quint32 label = cells[p] & kLabelBits;
            for (const std::size_t n : {p - 1, p + 1, p - stride, p + stride}) {
                const quint32 cell = cells[n];
                if ((cell & kLabelBits) != 0) {
                    continue;
                }
                cells[n] = cell | label;
                queues[std::size_t(std::max(level, int(cell >> 24)))].push_back(quint32(n));
            }
        }
        queue.clear();
        queue.shrink_to_fit();
    }
    for (int y = 0; y < px.height; ++y) {
        const quint32 *row = cells + (std::size_t(y) + 1) * stride + 1;
        qint32 *out = labels.data() + px.at(0, y);
        for (int x = 0; x < px.width; ++x) {
            const quint32 label = row[x] & kLabelBits;
            out[x] = label == kClosed ? -1 : qint32(label) - 1;
        }
    }
    labels.resize(px.count());
}

// The border between regions a < b: how long it is and how strong the boundary along it.
struct Border
{
    int a = 0;
    int b = 0;
    double strength = 0.0;
    int length = 0;
};

// The borders between touching regions, in the order of (a, b). They were kept in Qt's hash table whose order of
// iteration, and so which of two equally weak or long borders a speck or a particle went across, changed from one
// run of the program to the next with the table's random seed; they are now handed on sorted, so a picture gives
// one map. Pairs met one after another along a row (a border crossed or run along) are summed here
// and handed to the table once per run (grainMap4000: 1360 → 1340 ms).
std::vector<Border> borders(const std::vector<qint32> &labels, const std::vector<uchar> &strength, const Pixels &px)
{
    // An open table keyed by the pair, hashed by a fixed multiplier so that nothing in it depends on the run.
    struct Entry
    {
        quint64 key = 0;
        qint64 strength = 0;
        int length = 0;
    };
    constexpr quint64 kEmpty = ~quint64(0);
    std::vector<Entry> table(1024, Entry{kEmpty, 0, 0});
    std::size_t used = 0;
    const auto slot = [&](quint64 key) {
        std::size_t k = std::size_t((key * 0x9e3779b97f4a7c15ull) >> 20) & (table.size() - 1);
        while (table[k].key != kEmpty && table[k].key != key) {
            k = (k + 1) & (table.size() - 1);
        }
        return k;
    };
    struct Run
    {
        int a = -1;
        int b = -1;
        qint64 strength = 0;
        int length = 0;
    };
    const auto flush = [&](Run &run) {
        if (run.length > 0) {
            const quint64 key = (quint64(quint32(run.a)) << 32) | quint64(quint32(run.b));
            std::size_t k = slot(key);
            if (table[k].key == kEmpty) {
                if (2 * (used + 1) > table.size()) {
                    std::vector<Entry> old(table.size() * 2, Entry{kEmpty, 0, 0});
                    std::swap(old, table);
                    for (const Entry &entry : old) {
                        if (entry.key != kEmpty) {
                            table[slot(entry.key)] = entry;
                        }
                    }
                    k = slot(key);
                }
                table[k].key = key;
                ++used;
            }
            table[k].strength += run.strength;
            table[k].length += run.length;
        }
        run = {};
    };
    const auto add = [&](Run &run, qint32 p, qint32 q, int value) {
        const int low = std::min(p, q);
        const int high = std::max(p, q);
        if (run.length == 0 || run.a != low || run.b != high) {
            flush(run);
            run.a = low;
            run.b = high;
        }
        run.strength += value;
        ++run.length;
    };
    Run across;
    Run down;
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
#if defined(__SSE2__)
            // Four pixels the same as their right and lower neighbours add nothing, and most pixels are inside a
            // region: they are passed over four at a time (grainMap4000: the borders 43 → 25 ms).
            if (y + 1 < px.height) {
                while (x + 4 < px.width) {
                    const qint32 *at = labels.data() + px.at(x, y);
                    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
                    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
                    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + px.width));
                    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(here, right), _mm_cmpeq_epi32(here, under));
                    if (_mm_movemask_epi8(same) != 0xffff) {
                        break;
                    }
                    x += 4;
                }
            }
#endif
            const std::size_t i = px.at(x, y);
            const qint32 a = labels[i];
            if (a < 0) {
                continue;
            }
            if (x + 1 < px.width) {
                const qint32 b = labels[i + 1];
                if (b >= 0 && b != a) {
                    add(across, a, b, std::max(strength[i], strength[i + 1]));
                }
            }
            if (y + 1 < px.height) {
                const std::size_t n = i + std::size_t(px.width);
                const qint32 b = labels[n];
                if (b >= 0 && b != a) {
                    add(down, a, b, std::max(strength[i], strength[n]));
                }
            }
        }
    }
    flush(across);
    flush(down);
    std::vector<Border> out;
    out.reserve(used);
    for (const Entry &entry : table) {
        if (entry.key != kEmpty) {
            out.push_back({int(entry.key >> 32), int(entry.key & 0xffffffffu), double(entry.strength), entry.length});
        }
    }
    std::sort(out.begin(), out.end(), [](const Border &left, const Border &right) {
        return std::pair(left.a, left.b) < std::pair(right.a, right.b);
    });
    return out;
}

// Labels renumbered 0..n−1 through the union-find; left-out pixels stay negative.
// With `renumbered`, each old label's new number (−1 for a label no pixel bears).
// `visit(i, label)` is told each pixel's old label first, for work that would otherwise take another pass.
template <typename Visit>
int compact(std::vector<qint32> &labels, UnionFind &joined, int regions, std::vector<int> *renumbered, Visit visit)
{
    // Each label's new number is found through the union-find once and then looked up, rather than a find a pixel
    // (grainMap4000: 1040 → 965 ms).
    std::vector<int> number(std::size_t(regions), -1);
    std::vector<int> renamed(std::size_t(regions), -1);
    int next = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        qint32 &label = labels[i];
        if (label < 0) {
            continue;
        }
        visit(i, label);
        int &to = renamed[std::size_t(label)];
        if (to < 0) {
            const int root = joined.find(label);
            if (number[std::size_t(root)] < 0) {
                number[std::size_t(root)] = next++;
            }
            to = number[std::size_t(root)];
        }
        label = to;
    }
    if (renumbered) {
        *renumbered = std::move(renamed);
    }
    return next;
}

int compact(std::vector<qint32> &labels, UnionFind &joined, int regions, std::vector<int> *renumbered = nullptr)
{
    return compact(labels, joined, regions, renumbered, [](std::size_t, qint32) {});
}

// The borders of the regions after they were joined and renumbered: the old borders summed by their new pairs, a
// border inside one region gone. Strengths are sums of whole levels, so these are what a scan of the new labels
// would give, to the bit, at the cost of a few thousand borders rather than of the picture (grainMap4000:
// 1100 → 1010 ms).
std::vector<Border> renumberedBorders(const std::vector<Border> &old, const std::vector<int> &renumbered)
{
    std::vector<Border> out;
    out.reserve(old.size());
    for (const Border &border : old) {
        const int a = renumbered[std::size_t(border.a)];
        const int b = renumbered[std::size_t(border.b)];
        if (a != b) {
            out.push_back({std::min(a, b), std::max(a, b), border.strength, border.length});
        }
    }
    std::sort(out.begin(), out.end(), [](const Border &left, const Border &right) {
        return std::pair(left.a, left.b) < std::pair(right.a, right.b);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kept > 0 && out[kept - 1].a == out[i].a && out[kept - 1].b == out[i].b) {
            out[kept - 1].strength += out[i].strength;
            out[kept - 1].length += out[i].length;
        } else {
            out[kept++] = out[i];
        }
    }
    out.resize(kept);
    return out;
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
    // A run of one region's pixels is summed in hand and handed to its totals once: each total still takes the
    // same values in the same order, so to the same bits, but without waiting on its own last store a pixel
    // (grainMap4000: 1035 → 990 ms).
    std::size_t i = 0;
    while (i < labels.size()) {
        const qint32 label = labels[i];
        if (label < 0) {
            ++i;
            continue;
        }
        const auto r = std::size_t(label);
        double sum = all[r];
        double insideSum = regions[r].grey;
        qint64 area = 0;
        qint64 inside = 0;
        for (; i < labels.size() && labels[i] == label; ++i) {
            ++area;
            sum += grey.values[i];
            if (strength[i] <= quiet) {
                ++inside;
                insideSum += grey.values[i];
            }
        }
        regions[r].area += area;
        all[r] = sum;
        insides[r] += inside;
        regions[r].grey = insideSum;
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
int joinLikeColours(std::vector<qint32> &labels, const std::vector<Border> &found, const std::array<Plane, 3> &colours,
                    int regions, std::vector<int> *renumbered)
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
    for (const Border &border : found) {
        const auto a = std::size_t(border.a);
        const auto b = std::size_t(border.b);
        double distance = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            distance += (means[a][c] - means[b][c]) * (means[a][c] - means[b][c]);
        }
        if (std::sqrt(distance) < kLikeColourShare * spread) {
            joined.join(int(a), int(b));
        }
    }
    return compact(labels, joined, regions, renumbered);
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
        // Each filter works on the last one's plane, and the difference is written over the filtered plane, so the
        // top-hat takes one fresh plane rather than four (grainMap4000, with the lighting and the blur worked likewise
        // in one plane: 1919 → 1695 ms).
        strength = kind == GrainMap::Boundaries::DarkLines ? squareMinimum(squareMaximum(smooth, radius), radius)
                                                           : squareMaximum(squareMinimum(smooth, radius), radius);
        for (std::size_t i = 0; i < strength.size(); ++i) {
            strength.values[i] = std::abs(strength.values[i] - smooth.values[i]);
        }
    }
    const std::vector<uchar> q = quantised(strength, excluded);
    // Counted into four tables in turn, without a branch, so that a run of pixels of one level does not wait on its
    // own last count (grainMap4000, the histogram: 20 → 8.5 ms).
    std::array<std::array<qint64, 256>, 4> parts{};
    std::size_t i = 0;
    for (; i + 4 <= q.size(); i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            parts[k][q[i + k]] += excluded[i + k] == 0 ? 1 : 0;
        }
    }
    for (; i < q.size(); ++i) {
        parts[0][q[i]] += excluded[i] == 0 ? 1 : 0;
    }
    std::array<qint64, 256> histogram{};
    qint64 counted = 0;
    for (std::size_t level = 0; level < 256; ++level) {
        histogram[level] = parts[0][level] + parts[1][level] + parts[2][level] + parts[3][level];
        counted += histogram[level];
    }
    // Quiet: within a few spreads of the typical (median) strength, which the grains' insides dominate.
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
    const std::vector<Border> found = borders(pass.labels, q, px);
    std::vector<std::pair<double, double>> strengths;
    strengths.reserve(found.size());
    for (const Border &border : found) {
        strengths.emplace_back(border.strength / border.length, double(border.length));
    }
    const double typical = weightedQuantile(strengths, 0.75);
    const double faint =
        edges ? std::max(quiet + 1.5 * spread, 0.2 * typical) : std::max(double(quiet + spread), 0.15 * typical);
    for (const Border &border : found) {
        if (border.strength / border.length < faint) {
            joined.join(border.a, border.b);
        }
    }
    std::vector<int> renumbered;
    int regions = compact(pass.labels, joined, seeds, &renumbered);
    std::vector<Border> now = renumberedBorders(found, renumbered);
    if (edges) {
        regions = joinLikeColours(pass.labels, now, *colours, regions, &renumbered);
        now = renumberedBorders(now, renumbered);
    }

    // Specks smaller than a grain the boundary width allows go to the neighbour they are least parted from.
    {
        // Only the areas are wanted here: counted alone, without the two sums of grey a pixel that regionsOf waits
        // on (grainMap4000, alternated with regionsOf here: 955 and 941 → 904 and 927 ms).
        std::vector<qint64> areas(std::size_t(regions), 0);
        for (std::size_t i = 0; i < pass.labels.size();) {
            const qint32 label = pass.labels[i];
            const std::size_t from = i;
            while (i < pass.labels.size() && pass.labels[i] == label) {
                ++i;
            }
            if (label >= 0) {
                areas[std::size_t(label)] += qint64(i - from);
            }
        }
        std::vector<std::pair<double, int>> weakest(std::size_t(regions), {1e300, -1});
        for (const Border &border : now) {
            const int a = border.a;
            const int b = border.b;
            const double s = border.strength / border.length;
            for (const auto &[self, other] : {std::pair{a, b}, std::pair{b, a}}) {
                if (s < weakest[std::size_t(self)].first) {
                    weakest[std::size_t(self)] = {s, other};
                }
            }
        }
        const qint64 smallest = std::max(8, side * side / 2);
        UnionFind specks(std::max(1, regions));
        for (int r = 0; r < regions; ++r) {
            if (areas[std::size_t(r)] < smallest && weakest[std::size_t(r)].second >= 0) {
                specks.join(r, weakest[std::size_t(r)].second);
            }
        }
        regions = compact(pass.labels, specks, regions, &renumbered);
        now = renumberedBorders(now, renumbered);
    }

    // Taken from the bar's mask in one pass the compiler works many pixels at a step, rather than a pixel and a
    // branch at a time (grainMap4000: 11 → 2.4 ms).
    reserveLarge(pass.leftOut, px.count());
    pass.leftOut.resize(px.count());
    std::transform(excluded.cbegin(), excluded.cend(), pass.leftOut.begin(),
                   [](char bar) { return bar != 0 ? LeftOut::ScaleBar : LeftOut::None; });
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
        // Sixteen pixels are tested at a time and most, inside the grains, are passed over together; the others are
        // summed one by one in the same order, to the same bits.
        const auto addLine = [&](std::size_t i) {
            if (!excluded[i] && q[i] > 128) {
                lineGrey += smooth.values[i];
                lineCount += 1.0;
            }
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i above = _mm_set1_epi8(char(129));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= q.size(); i += 16) {
            const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q.data() + i));
            const __m128i away = _mm_loadu_si128(reinterpret_cast<const __m128i *>(excluded.data() + i));
            // q > 128 where the larger of q and 129 is q; kept where the pixel is not excluded.
            auto mask = quint32(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(level, above), level), _mm_cmpeq_epi8(away, zero))));
            while (mask != 0) {
                const std::size_t at = i + std::size_t(__builtin_ctz(mask));
                lineGrey += smooth.values[at];
                lineCount += 1.0;
                mask &= mask - 1;
            }
        }
#endif
        for (; i < q.size(); ++i) {
            addLine(i);
        }
        if (lineCount > 0.0) {
            lineGrey /= lineCount;
            // As dark as the boundaries' middles, not merely as a small grain darkened by its own boundary.
            const double cut = lineGrey + 0.3 * (grainGrey - lineGrey);
            const bool dark = kind == GrainMap::Boundaries::DarkLines;
            std::vector<std::pair<int, int>> longest(std::size_t(regions), {0, -1});
            for (const Border &border : now) {
                const int a = border.a;
                const int b = border.b;
                for (const auto &[self, other] : {std::pair{a, b}, std::pair{b, a}}) {
                    if (border.length > longest[std::size_t(self)].first) {
                        longest[std::size_t(self)] = {border.length, other};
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
            // The particles are marked as the labels are renumbered, in one pass over them rather than two
            // (grainMap4000, with the boundaries' grey above: the particles' stage 81 → 55 ms).
            regions = compact(pass.labels, hosts, regions, nullptr, [&](std::size_t i, qint32 label) {
                if (particle[std::size_t(label)]) {
                    pass.leftOut[i] = LeftOut::Particle;
                }
            });
        }
    }
    pass.regions = regions;
    return pass;
}

// The one-pixel network: a grain pixel whose right or lower neighbour is another grain. Drawn over the labels in
// place, in raster order, since each pixel is decided by neighbours not yet reached (grainMap4000: 1075 → 970 ms).
void drawNetwork(GrainMap &map)
{
    const Pixels px{map.width, map.height};
    reserveLarge(map.owners, map.labels.size());
    map.owners.assign(map.labels.size(), 0);
    // A row at a time with its own pointers and without a branch a pixel, so the compiler takes several pixels at
    // once: a label is read at the pixel before it is drawn over, and the row below is not reached yet
    // (grainMap4000, four runs each, alternated with the old code: 931 → 899 ms).
    const auto drawRow = [](qint32 *labels, const qint32 *below, qint32 *__restrict owners, int width) {
        for (int x = 0; x + 1 < width; ++x) {
            const qint32 own = labels[x];
            const qint32 right = labels[x + 1];
            const qint32 under = below[x];
            const bool boundary = (right >= 0 && right != own) | (under >= 0 && under != own);
            owners[x] = own < 0 ? 0 : own + 1;
            labels[x] = own < 0 ? -1 : (boundary ? 0 : own + 1);
        }
        const qint32 own = labels[width - 1];
        const qint32 under = below[width - 1];
        owners[width - 1] = own < 0 ? 0 : own + 1;
        labels[width - 1] = own < 0 ? -1 : ((under >= 0 && under != own) ? 0 : own + 1);
    };
    for (int y = 0; y < px.height; ++y) {
        qint32 *row = map.labels.data() + px.at(0, y);
        // The last row has no row below: it is given itself, which parts nothing.
        const qint32 *below = y + 1 < px.height ? row + px.width : row;
        drawRow(row, below, map.owners.data() + px.at(0, y), px.width);
    }
}

} // namespace

GrainMap grainMap(const QImage &image, const GrainMapProgress &progress)
{
    return grainMap(image, GrainMapOptions{}, progress);
}

GrainMap grainMap(const QImage &image, const GrainMapOptions &options, const GrainMapProgress &progress)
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
    leaveOutLines(map, image, options);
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

// One test line followed sample by sample: a run of network pixels is counted where the line leaves it. What the run
// decides is kept as it is met rather than listed (countsFromGrainMap4000, with whole rows read straight from the
// labels: 38 → 27 ms): how often the grain passed through changes, and which third grains touch it.
struct LineWalk
{
    qint32 before = -1;
    bool inRun = false;
    // Grains the line passes through inside the run: the last one, and how often it changed from `before` on.
    qint32 previous = 0;
    int changes = 0;
    // Grains other than `before` that touch the run: the first met, and whether another than it was met too.
    qint32 touching = 0;
    bool touchingTwo = false;

    void clearRun()
    {
        inRun = false;
        changes = 0;
        touching = 0;
        touchingTwo = false;
    }

    void finishRun(qint32 after, NetworkIntercepts &out)
    {
        if (before > 0 && after > 0) {
            const int crossed = changes + (after != previous ? 1 : 0);
            // One boundary crossed where a third grain touches the run: the line passes through a triple point. A
            // run it enters and leaves in one grain is a tangent, which counts one.
            const bool triple = crossed == 1 && (touchingTwo || (touching > 0 && touching != after));
            out.crossings += triple ? 1.5 : double(std::max(1, crossed));
            out.triplePoints += triple ? 1 : 0;
        }
        clearRun();
    }

    void touch(qint32 t)
    {
        if (t > 0 && t != before) {
            if (touching == 0) {
                touching = t;
            } else if (t != touching) {
                touchingTwo = true;
            }
        }
    }

    void visit(const GrainMap &map, int x, int y, double step, NetworkIntercepts &out)
    {
        const auto labelAt = [&](int ax, int ay) {
            return ax >= 0 && ay >= 0 && ax < map.width && ay < map.height ? map.label(ax, ay) : -1;
        };
        const qint32 label = labelAt(x, y);
        // Most samples lie inside the grain the line is already in: only their length counts.
        if (label == before && label > 0 && !inRun) {
            out.lengthPixels += step;
            return;
        }
        if (label < 0) {
            before = -1;
            clearRun();
            return;
        }
        out.lengthPixels += step;
        if (label == 0) {
            if (!inRun) {
                inRun = true;
                previous = before;
            }
            const qint32 owner = map.owners[std::size_t(y) * std::size_t(map.width) + std::size_t(x)];
            if (owner > 0 && owner != previous) {
                ++changes;
                previous = owner;
            }
            touch(labelAt(x + 1, y));
            touch(labelAt(x - 1, y));
            touch(labelAt(x, y + 1));
            touch(labelAt(x, y - 1));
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

// A row of the pattern across the whole picture from its left edge at a pixel's middle: its samples are that row's
// pixels in order, so they are read straight from the labels rather than placed along the line one by one.
bool isWholeRow(const QLineF &line, int width, int height)
{
    return line.y1() == line.y2() && line.x1() == 0.0 && line.x2() == double(width) && line.y1() >= 0.0 &&
           line.y1() < double(height) && line.y1() - std::floor(line.y1()) == 0.5;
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
        LineWalk walk;
        if (isWholeRow(line, map.width, map.height)) {
            const int y = int(std::floor(line.y1()));
            for (int x = 0; x < map.width; ++x) {
                walk.visit(map, x, y, 1.0, out);
            }
            continue;
        }
        const double length = line.length();
        const int samples = std::max(1, int(std::ceil(length)));
        const double step = length / samples;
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

namespace {} // namespace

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
    // The area is the region's span of each row less the left-out pixels in it, so a run of network pixels is
    // passed over with nothing to add (countsFromGrainMap4000, with the intercepts' quick step inside a grain: 22.2
    // → 21.3 ms).
    for (int y = 0; y < map.height; ++y) {
        const auto [first, last] = region.rowSpan(y, map.width);
        const qint32 *row = map.labels.data() + std::size_t(y) * std::size_t(map.width);
        const bool edgeRow = y == 0 || y + 1 == map.height;
        area += last - first;
        for (int x = 0; x < map.width;) {
            const qint32 label = row[x];
            if (label == 0) {
                ++x;
                continue;
            }
            if (label < 0) {
                area -= x >= first && x < last ? 1 : 0;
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
            Grain &grain = grains[std::size_t(label)];
            grain.pixels += end - x;
            grain.cut = grain.cut || edgeRow || x == 0 || end == map.width;
            if (seen > 0) {
                grain.inRegion += seen;
                // The sum of 2x + 1 over [from, to) is to² − from².
                grain.twiceSumX += seenTo * seenTo - seenFrom * seenFrom;
                grain.twiceSumY += seen * (2 * qint64(y) + 1);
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
