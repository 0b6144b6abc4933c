#include "measure/ParticleAnalysis.h"

#include "measure/GreyImage.h"
#include "measure/PhaseFraction.h"
#include "measure/ScaleBarMask.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevrolan {

namespace {

// Caliper diameters are taken over pixel centres; a digitised disc's centres reach to about half a pixel short of
// its edge on either side, so one pixel is added (a disc of 10 to 60 px then measures a roundness of 0.97–1.0).
constexpr double kPixelExtent = 0.4;

// A particle rounder than this is left whole: it is a nodule as it is.
constexpr double kRoundEnough = 0.6;
// Touching nodules fill their convex hull well; a curled flake or a worm does not, and is not parted.
constexpr double kTouchingSolidity = 0.75;

// The lighting is taken from blocks of this many pixels at least, a twentieth of the picture's longer side
// otherwise: a particle up to three blocks across leaves light ground in the 3 × 3 blocks around it.
constexpr int kSmallestLightBlock = 16;

// A 3 × 3 box mean, so that a noisy pixel at the threshold neither makes a speck nor breaks an outline.
std::vector<uint8_t> boxSmoothed(const QImage &grey)
{
    const int w = grey.width();
    const int h = grey.height();
    std::vector<uint16_t> rows(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(y);
        uint16_t *out = rows.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int left = line[std::max(0, x - 1)];
            const int right = line[std::min(w - 1, x + 1)];
            out[x] = uint16_t(left + line[x] + right);
        }
    }
    std::vector<uint8_t> smoothed(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint16_t *up = rows.data() + size_t(std::max(0, y - 1)) * size_t(w);
        const uint16_t *mid = rows.data() + size_t(y) * size_t(w);
        const uint16_t *down = rows.data() + size_t(std::min(h - 1, y + 1)) * size_t(w);
        uint8_t *out = smoothed.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            out[x] = uint8_t((up[x] + mid[x] + down[x] + 4) / 9);
        }
    }
    return smoothed;
}

// The lightest grey of [from, to).
uint8_t lightestOf(const uint8_t *from, const uint8_t *to)
{
    uint8_t lightest = 0;
#if defined(__SSE2__)
    __m128i most = _mm_setzero_si128();
    for (; from + 16 <= to; from += 16) {
        most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), most);
    lightest = *std::max_element(lanes, lanes + 16);
#endif
    for (; from < to; ++from) {
        lightest = std::max(lightest, *from);
    }
    return lightest;
}

// One row under its light: each grey times its factor (×256), rounded, at most 255.
void evenRow(const uint8_t *in, uint8_t *out, const uint16_t *factor, int w)
{
    int x = 0;
#if defined(__SSE2__)
    // Eight at a time: the 32-bit products from their 16-bit halves, packed back with saturation to 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(128);
    for (; x + 8 <= w; x += 8) {
        const __m128i grey = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + x)), zero);
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(factor + x));
        const __m128i low = _mm_mullo_epi16(grey, f);
        const __m128i high = _mm_mulhi_epu16(grey, f);
        const __m128i first = _mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), half), 8);
        const __m128i second = _mm_srli_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), half), 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, second), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), bytes);
    }
#endif
    for (; x < w; ++x) {
        out[x] = uint8_t(std::min(255, (int(in[x]) * int(factor[x]) + 128) >> 8));
    }
}

// The light level over the picture: the lightest grey of each block, the lightest of the 3 × 3 blocks around it,
// averaged over 3 × 3 blocks, and interpolated between block centres; each pixel is then divided by it, in fixed
// point a row at a time, with no float picture of the level (see openMask for the figure).
QImage evenedFromSmoothed(const std::vector<uint8_t> &smoothed, int w, int h, const QImage *raw = nullptr,
                          QImage *rawEvened = nullptr)
{
    const int block = std::max(kSmallestLightBlock, std::max(w, h) / 20);
    const int gw = (w + block - 1) / block;
    const int gh = (h + block - 1) / block;
    std::vector<int> lightest(size_t(gw) * size_t(gh), 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t *line = smoothed.data() + size_t(y) * size_t(w);
        int *cells = lightest.data() + size_t(y / block) * size_t(gw);
        for (int i = 0; i < gw; ++i) {
            const int end = std::min(w, (i + 1) * block);
            cells[i] = std::max(cells[i], int(lightestOf(line + i * block, line + end)));
        }
    }
    const auto around = [&](const std::vector<float> &grid, bool maximum) {
        std::vector<float> out(grid.size());
        for (int j = 0; j < gh; ++j) {
            for (int i = 0; i < gw; ++i) {
                float value = 0.0f;
                int n = 0;
                for (int dj = -1; dj <= 1; ++dj) {
                    for (int di = -1; di <= 1; ++di) {
                        const int a = i + di;
                        const int b = j + dj;
                        if (a < 0 || b < 0 || a >= gw || b >= gh) {
                            continue;
                        }
                        const float v = grid[size_t(b) * size_t(gw) + size_t(a)];
                        value = maximum ? std::max(value, v) : value + v;
                        ++n;
                    }
                }
                out[size_t(j) * size_t(gw) + size_t(i)] = maximum ? value : value / float(n);
            }
        }
        return out;
    };
    const std::vector<float> grid = around(around(std::vector<float>(lightest.begin(), lightest.end()), true), false);
    const float reference = std::max(1.0f, *std::max_element(grid.begin(), grid.end()));
    // Where each column falls between block centres, once for all rows.
    std::vector<int> left(static_cast<size_t>(w));
    std::vector<int> right(static_cast<size_t>(w));
    std::vector<float> towardsRight(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const double gx = std::clamp((x + 0.5) / block - 0.5, 0.0, double(gw - 1));
        left[size_t(x)] = int(gx);
        right[size_t(x)] = std::min(gw - 1, int(gx) + 1);
        towardsRight[size_t(x)] = float(gx - int(gx));
    }
    QImage evened(w, h, QImage::Format_Grayscale8);
    std::vector<float> row(static_cast<size_t>(gw));
    // At most 256 × 255, the level being at least 1.
    std::vector<uint16_t> factor(static_cast<size_t>(w));
    const float scale = 256.0f * reference;
    for (int y = 0; y < h; ++y) {
        const double gy = std::clamp((y + 0.5) / block - 0.5, 0.0, double(gh - 1));
        const int j0 = int(gy);
        const int j1 = std::min(gh - 1, j0 + 1);
        const float fy = float(gy - j0);
        for (int i = 0; i < gw; ++i) {
            row[size_t(i)] = grid[size_t(j0) * size_t(gw) + size_t(i)] * (1.0f - fy) +
                             grid[size_t(j1) * size_t(gw) + size_t(i)] * fy;
        }
        // The level changes slowly along a row: one factor (×256) per pixel from the interpolated level.
        int x = 0;
#if defined(__SSE2__)
        // Four at a time where the four lie between the same two block centres, with the same float operations
        // in the same order as one at a time, so each factor is the same to the bit (with evenRow's and
        // lightestOf's sixteen bytes at a time, the 4000 × 4000 ductile iron of bench/analysis: 268 → 220 ms).
        for (; x + 4 <= w; x += 4) {
            const size_t at = size_t(x);
            if (left[at] != left[at + 3]) {
                for (int k = x; k < x + 4; ++k) {
                    const float light = row[size_t(left[size_t(k)])] * (1.0f - towardsRight[size_t(k)]) +
                                        row[size_t(right[size_t(k)])] * towardsRight[size_t(k)];
                    factor[size_t(k)] = uint16_t(int(scale / std::max(1.0f, light) + 0.5f));
                }
                continue;
            }
            const __m128 t = _mm_loadu_ps(towardsRight.data() + at);
            const __m128 light =
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(row[size_t(left[at])]), _mm_sub_ps(_mm_set1_ps(1.0f), t)),
                           _mm_mul_ps(_mm_set1_ps(row[size_t(right[at])]), t));
            const __m128 f =
                _mm_add_ps(_mm_div_ps(_mm_set1_ps(scale), _mm_max_ps(light, _mm_set1_ps(1.0f))), _mm_set1_ps(0.5f));
            alignas(16) int32_t values[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(values), _mm_cvttps_epi32(f));
            for (int k = 0; k < 4; ++k) {
                factor[at + size_t(k)] = uint16_t(values[k]);
            }
        }
#endif
        for (; x < w; ++x) {
            const float light = row[size_t(left[size_t(x)])] * (1.0f - towardsRight[size_t(x)]) +
                                row[size_t(right[size_t(x)])] * towardsRight[size_t(x)];
            factor[size_t(x)] = uint16_t(int(scale / std::max(1.0f, light) + 0.5f));
        }
        evenRow(smoothed.data() + size_t(y) * size_t(w), evened.scanLine(y), factor.data(), w);
        // The unsmoothed picture under the same light, with no second pass over the picture for the level.
        if (raw != nullptr) {
            evenRow(raw->constScanLine(y), rawEvened->scanLine(y), factor.data(), w);
        }
    }
    return evened;
}

struct LabelledRun
{
    int y;
    int begin;
    int end;
    int parent;
};

int findRoot(std::vector<LabelledRun> &runs, int i)
{
    while (runs[size_t(i)].parent != i) {
        runs[size_t(i)].parent = runs[size_t(runs[size_t(i)].parent)].parent;
        i = runs[size_t(i)].parent;
    }
    return i;
}

void unite(std::vector<LabelledRun> &runs, int a, int b)
{
    a = findRoot(runs, a);
    b = findRoot(runs, b);
    if (a != b) {
        runs[size_t(std::max(a, b))].parent = std::min(a, b);
    }
}

// The first column from `x` on whose byte is `value` (`equal`) or is not, or w. Sixteen bytes are compared at a
// time: the runs were found a byte at a time, and the ground between particles is long (the 4000 × 4000 ductile
// iron of bench/analysis: 220 → 183 ms).
int nextOf(const uint8_t *line, int x, int w, uint8_t value, bool equal)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(char(value));
    for (; x + 16 <= w; x += 16) {
        const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x)), wanted);
        const int bits = equal ? _mm_movemask_epi8(same) : (~_mm_movemask_epi8(same) & 0xffff);
        if (bits != 0) {
            return x + std::countr_zero(unsigned(bits));
        }
    }
#endif
    while (x < w && (line[x] == value) != equal) {
        ++x;
    }
    return x;
}

// Runs of pixels equal to `value`, in scan order, joined into components: 8-connected (`touchByCorner`) or
// 4-connected. rowStart[y] .. rowStart[y + 1] are row y's runs.
std::vector<LabelledRun> connectedRuns(const std::vector<uint8_t> &mask, int w, int h, uint8_t value,
                                       bool touchByCorner, std::vector<int> &rowStart)
{
    std::vector<LabelledRun> runs;
    rowStart.assign(size_t(h) + 1, 0);
    const int reach = touchByCorner ? 1 : 0;
    for (int y = 0; y < h; ++y) {
        rowStart[size_t(y)] = int(runs.size());
        const uint8_t *line = mask.data() + size_t(y) * size_t(w);
        int x = 0;
        while (x < w) {
            const int begin = nextOf(line, x, w, value, true);
            if (begin == w) {
                break;
            }
            x = nextOf(line, begin, w, value, false);
            const int self = int(runs.size());
            runs.push_back({y, begin, x, self});
        }
        if (y == 0) {
            continue;
        }
        int above = rowStart[size_t(y - 1)];
        const int aboveEnd = rowStart[size_t(y)];
        for (int i = rowStart[size_t(y)]; i < int(runs.size()); ++i) {
            while (above < aboveEnd && runs[size_t(above)].end + reach <= runs[size_t(i)].begin) {
                ++above;
            }
            for (int k = above; k < aboveEnd && runs[size_t(k)].begin < runs[size_t(i)].end + reach; ++k) {
                unite(runs, i, k);
            }
        }
    }
    rowStart[size_t(h)] = int(runs.size());
    return runs;
}

// Background enclosed by a particle is the particle's when it is graphite a little lighter than the rest (a
// nodule's lighter core: darker than halfway from the threshold to the ground) or a speck within it (a polishing
// pit, under a tenth of the particle). Ground that crossing flakes close round stays ground: filled, it read the
// atlas's flake picture at 9.1 % graphite for the 6.9 % drawn.
constexpr double kCompactEncloser = 0.35;

void fillHoles(std::vector<uint8_t> &mask, const QImage &evened, int threshold, double groundGrey)
{
    const int w = evened.width();
    const int h = evened.height();
    std::vector<int> darkStart;
    std::vector<LabelledRun> dark = connectedRuns(mask, w, h, 1, true, darkStart);
    std::vector<qint64> darkArea(dark.size(), 0);
    std::vector<QRect> darkBounds(dark.size());
    for (size_t i = 0; i < dark.size(); ++i) {
        const size_t root = size_t(findRoot(dark, int(i)));
        darkArea[root] += dark[i].end - dark[i].begin;
        darkBounds[root] |= QRect(dark[i].begin, dark[i].y, dark[i].end - dark[i].begin, 1);
    }
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(mask, w, h, 0, false, rowStart);
    struct Hole
    {
        bool open = false;
        qint64 pixels = 0;
        double grey = 0.0;
        int first = -1;
    };
    std::vector<Hole> holes(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const LabelledRun &run = runs[i];
        Hole &hole = holes[size_t(findRoot(runs, int(i)))];
        hole.open = hole.open || run.y == 0 || run.y == h - 1 || run.begin == 0 || run.end == w;
        hole.pixels += run.end - run.begin;
        if (hole.first < 0) {
            hole.first = int(i);
        }
    }
    // The greys of the closed holes only: the open ground is most of the picture.
    for (size_t i = 0; i < runs.size(); ++i) {
        Hole &hole = holes[size_t(findRoot(runs, int(i)))];
        if (!hole.open) {
            const uchar *line = evened.constScanLine(runs[i].y);
            hole.grey += std::accumulate(line + runs[i].begin, line + runs[i].end, 0.0);
        }
    }
    const double lighterCore = (threshold + groundGrey) / 2.0;
    // A pit is a speck in a compact particle, a nodule's or a worm's, that fills a good part of its bounding box;
    // flakes that cross make one sprawling particle whose area is large beside the ground pockets they close, and
    // filled as specks those pockets read the atlas's flake picture at 7.8 % graphite for the 6.9 % drawn.
    const auto encloserArea = [&](const LabelledRun &first) -> qint64 {
        // The pixel above a hole's first run is its encloser's: an island inside the hole lies below it.
        const int y = first.y - 1;
        for (int k = darkStart[size_t(y)]; k < darkStart[size_t(y) + 1]; ++k) {
            if (dark[size_t(k)].begin <= first.begin && first.begin < dark[size_t(k)].end) {
                const size_t root = size_t(findRoot(dark, k));
                const QRect &box = darkBounds[root];
                const bool compact = double(darkArea[root]) >= kCompactEncloser * double(box.width()) * box.height();
                return compact ? darkArea[root] : 0;
            }
        }
        return 0;
    };
    std::vector<uint8_t> fill(runs.size(), 0);
    for (size_t root = 0; root < holes.size(); ++root) {
        const Hole &hole = holes[root];
        if (hole.open || hole.pixels == 0) {
            continue;
        }
        const bool graphite = hole.grey / double(hole.pixels) <= lighterCore;
        const bool speck = double(hole.pixels) <= 0.1 * double(encloserArea(runs[size_t(hole.first)]));
        fill[root] = graphite || speck ? 1 : 0;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (fill[size_t(findRoot(runs, int(i)))] != 0) {
            std::fill_n(mask.begin() + qsizetype(runs[i].y) * w + runs[i].begin, runs[i].end - runs[i].begin, 1);
        }
    }
}

// A drawn line, stepping one axis at a time so that 8-connected pixels cannot cross it by a corner.
void cutAlong(std::vector<uint8_t> &mask, int w, int h, const QLineF &line)
{
    int x = int(std::floor(line.x1()));
    int y = int(std::floor(line.y1()));
    const int x1 = int(std::floor(line.x2()));
    const int y1 = int(std::floor(line.y2()));
    const int dx = std::abs(x1 - x);
    const int dy = std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1;
    const int sy = y < y1 ? 1 : -1;
    int error = dx - dy;
    const auto clear = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < w && py < h) {
            mask[size_t(py) * size_t(w) + size_t(px)] = 0;
        }
    };
    clear(x, y);
    while (x != x1 || y != y1) {
        if (2 * error > -dy && x != x1) {
            error -= dy;
            x += sx;
        } else {
            error += dx;
            y += sy;
        }
        clear(x, y);
    }
}

// An opening of the mask with a square of side `side`: erosion then dilation, each along rows and then across them
// a whole row at a time (with the evening below done a row at a time too, this took the 4000 × 4000 analysis in
// bench/analysis from 1075 to 517 ms; a column pass by strides misses the cache); the square is cut at the
// picture's edge, so the edge shaves nothing. The mask's bytes are 0 or 1, so eight of them are taken together as
// one 64-bit word's AND or OR away from the row's ends (337 → 268 ms on that picture, the opening itself some 80 →
// 11 ms).
void openMask(std::vector<uint8_t> &mask, int w, int h, int side)
{
    const int before = (side - 1) / 2;
    const int after = side - 1 - before;
    std::vector<uint8_t> other(mask.size());
    const auto word = [](const uint8_t *at) {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    const auto combine = [](uint64_t a, uint64_t b, bool erode) { return erode ? a & b : a | b; };
    const auto alongRows = [&](const std::vector<uint8_t> &from, std::vector<uint8_t> &to, bool erode, int back,
                               int ahead) {
        // The square cut at the row's ends: [lo, hi] clamped to the row.
        const auto single = [&](const uint8_t *in, int x) {
            const int lo = std::max(0, x - back);
            const int hi = std::min(w - 1, x + ahead);
            uint8_t value = in[lo];
            for (int k = lo + 1; k <= hi; ++k) {
                value = erode ? (value & in[k]) : (value | in[k]);
            }
            return value;
        };
        for (int y = 0; y < h; ++y) {
            const uint8_t *in = from.data() + size_t(y) * size_t(w);
            uint8_t *out = to.data() + size_t(y) * size_t(w);
            int x = 0;
            for (; x < std::min(back, w); ++x) {
                out[x] = single(in, x);
            }
            for (; x + 8 + ahead <= w; x += 8) {
                uint64_t value = word(in + x - back);
                for (int k = 1 - back; k <= ahead; ++k) {
                    value = combine(value, word(in + x + k), erode);
                }
                std::memcpy(out + x, &value, sizeof value);
            }
            for (; x < w; ++x) {
                out[x] = single(in, x);
            }
        }
    };
    const auto acrossRows = [&](const std::vector<uint8_t> &from, std::vector<uint8_t> &to, bool erode, int back,
                                int ahead) {
        for (int y = 0; y < h; ++y) {
            const int lo = std::max(0, y - back);
            const int hi = std::min(h - 1, y + ahead);
            uint8_t *out = to.data() + size_t(y) * size_t(w);
            std::copy_n(from.data() + size_t(lo) * size_t(w), w, out);
            for (int k = lo + 1; k <= hi; ++k) {
                const uint8_t *in = from.data() + size_t(k) * size_t(w);
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    const uint64_t value = combine(word(out + x), word(in + x), erode);
                    std::memcpy(out + x, &value, sizeof value);
                }
                for (; x < w; ++x) {
                    out[x] = erode ? (out[x] & in[x]) : (out[x] | in[x]);
                }
            }
        }
    };
    alongRows(mask, other, true, before, after);
    acrossRows(other, mask, true, before, after);
    // The dilation mirrors the erosion's square, so that the opening keeps what the square fits in where it was.
    alongRows(mask, other, false, after, before);
    acrossRows(other, mask, false, after, before);
}

// Pixels of runs a (shifted by `shift` columns) that lie on runs b.
qint64 overlap(const ParticleRun *a, const ParticleRun *aEnd, const ParticleRun *b, const ParticleRun *bEnd, int shift)
{
    qint64 total = 0;
    while (a != aEnd && b != bEnd) {
        const int lo = std::max(a->begin + shift, b->begin);
        const int hi = std::min(a->end + shift, b->end);
        total += std::max(0, hi - lo);
        if (a->end + shift < b->end) {
            ++a;
        } else {
            ++b;
        }
    }
    return total;
}

double cross(const QPointF &o, const QPointF &a, const QPointF &b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Andrew's monotone chain over the leftmost and rightmost pixel centre of each row.
QList<QPointF> convexHull(const QList<ParticleRun> &runs)
{
    std::vector<QPointF> points;
    points.reserve(size_t(runs.size()) * 2);
    for (qsizetype i = 0; i < runs.size();) {
        qsizetype j = i;
        while (j < runs.size() && runs[j].y == runs[i].y) {
            ++j;
        }
        const double y = runs[i].y + 0.5;
        points.emplace_back(runs[i].begin + 0.5, y);
        points.emplace_back(runs[j - 1].end - 0.5, y);
        i = j;
    }
    std::sort(points.begin(), points.end(),
              [](const QPointF &a, const QPointF &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) {
        return QList<QPointF>(points.begin(), points.end());
    }
    std::vector<QPointF> hull(points.size() * 2);
    size_t k = 0;
    for (const QPointF &p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) {
            --k;
        }
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return QList<QPointF>(hull.begin(), hull.end());
}

struct Calipers
{
    double largest = 0.0;
    double smallest = 0.0;
    double hullArea = 0.0;
    double hullPerimeter = 0.0;
};

Calipers calipers(const QList<QPointF> &hull)
{
    Calipers result;
    const qsizetype n = hull.size();
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            result.largest = std::max(result.largest, std::hypot(hull[i].x() - hull[j].x(), hull[i].y() - hull[j].y()));
        }
    }
    if (n < 3) {
        result.hullPerimeter = 2.0 * result.largest;
        return result;
    }
    result.smallest = std::numeric_limits<double>::max();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF &a = hull[i];
        const QPointF &b = hull[(i + 1) % n];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        result.hullArea += a.x() * b.y() - b.x() * a.y();
        result.hullPerimeter += length;
        if (length <= 0.0) {
            continue;
        }
        double width = 0.0;
        for (const QPointF &p : hull) {
            width = std::max(width, std::abs(cross(a, b, p)) / length);
        }
        result.smallest = std::min(result.smallest, width);
    }
    result.hullArea = std::abs(result.hullArea) / 2.0;
    return result;
}

// Runs of a local label picture (bounds-sized, label+1 per pixel, 0 outside) for one label.
QList<ParticleRun> runsOfLabel(const std::vector<int> &labels, const QRect &bounds, int label)
{
    QList<ParticleRun> runs;
    const int w = bounds.width();
    for (int y = 0; y < bounds.height(); ++y) {
        const int *line = labels.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w;) {
            if (line[x] != label) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < w && line[x] == label) {
                ++x;
            }
            runs.append({bounds.top() + y, bounds.left() + begin, bounds.left() + x});
        }
    }
    return runs;
}

// Two or more round particles that touch: the particle's distance to its own edge has a peak in each, so the
// pixels far from the edge fall apart into one core per particle at some depth. Each pixel goes to the core it
// reaches first inside the particle. The parts are kept only if each of them is round on its own and not a
// sliver; a worm or a flake falls into elongated parts and stays whole.
QList<Particle> partTouching(const Particle &whole, QSize pictureSize)
{
    const QRect box = whole.bounds;
    const int w = box.width();
    const int h = box.height();
    std::vector<int> distance(size_t(w) * size_t(h), 0);
    for (const ParticleRun &run : whole.runs) {
        std::fill_n(distance.begin() + qsizetype(run.y - box.top()) * w + (run.begin - box.left()), run.end - run.begin,
                    std::numeric_limits<int>::max() / 2);
    }
    // Chamfer 3–4 distances, two passes; outside the box is background.
    const auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0 : distance[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int &d = distance[size_t(y) * w + x];
            if (d != 0) {
                d = std::min({d, at(x - 1, y) + 3, at(x, y - 1) + 3, at(x - 1, y - 1) + 4, at(x + 1, y - 1) + 4});
            }
        }
    }
    int deepest = 0;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            int &d = distance[size_t(y) * w + x];
            if (d != 0) {
                d = std::min({d, at(x + 1, y) + 3, at(x, y + 1) + 3, at(x + 1, y + 1) + 4, at(x - 1, y + 1) + 4});
                deepest = std::max(deepest, d);
            }
        }
    }
    // Flat vectors as queues, kept across the depths (with the analysis's own histogram, 517 → 420 ms on the dense
    // 4000 × 4000 picture of bench/analysis; std::queue allocated per core).
    std::vector<int> labels(size_t(w) * size_t(h));
    std::vector<int> queue;
    queue.reserve(whole.runs.size() * 4);
    const auto neighbours = [&](int p, auto visit) {
        const int px = p % w;
        const int py = p / w;
        for (int y = std::max(0, py - 1); y <= std::min(h - 1, py + 1); ++y) {
            for (int x = std::max(0, px - 1); x <= std::min(w - 1, px + 1); ++x) {
                visit(y * w + x);
            }
        }
    };
    for (const double depth : {0.8, 0.7, 0.6, 0.5}) {
        const int level = int(std::ceil(depth * deepest));
        std::fill(labels.begin(), labels.end(), 0);
        queue.clear();
        int cores = 0;
        for (size_t i = 0; i < distance.size() && cores <= 8; ++i) {
            if (distance[i] < level || labels[i] != 0) {
                continue;
            }
            ++cores;
            size_t head = queue.size();
            queue.push_back(int(i));
            labels[i] = cores;
            while (head < queue.size()) {
                neighbours(queue[head++], [&](int q) {
                    if (labels[size_t(q)] == 0 && distance[size_t(q)] >= level) {
                        labels[size_t(q)] = cores;
                        queue.push_back(q);
                    }
                });
            }
        }
        if (cores < 2) {
            continue;
        }
        if (cores > 8) {
            break;
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const int p = queue[head];
            neighbours(p, [&](int q) {
                if (labels[size_t(q)] == 0 && distance[size_t(q)] != 0) {
                    labels[size_t(q)] = labels[size_t(p)];
                    queue.push_back(q);
                }
            });
        }
        QList<Particle> parts;
        bool round = true;
        for (int label = 1; label <= cores && round; ++label) {
            Particle part = measureParticle(runsOfLabel(labels, box, label), pictureSize);
            round = part.roundness >= kRoundEnough && part.area >= 0.15 * whole.area;
            part.parted = true;
            parts.append(std::move(part));
        }
        if (round) {
            return parts;
        }
    }
    return {whole};
}

// A box drawn over the picture is near white, lighter than any polished ground under the microscope's light,
// and fills most of its bounding rectangle; it is small beside the picture (an overexposed ground is not a box).
constexpr int kLabelWhite = 240;
constexpr double kLabelLargestShare = 0.1;
constexpr int kLabelSmallestPixels = 100;

// A tag printed over the picture in a light, half-transparent box (a panel's «П96» on a plate of standards):
// over an etched ground the box is no lighter than ferrite (some 228 over pearlite beside ferrite's 205–222), and
// only its writing, in black ink, and its straight edges tell it; graphite may be photographed as black as ink
// (the development set's ductile iron), and the edges decide. Ink is gathered into writing a line at a time; the
// box is grown from the writing's extent while each line of its border is light, and is a box only where every
// side then ends at a step: the line beyond holds less than half of the box's lightness. A black particle on an
// even light ground grows to the margin's limit or stops at a neighbour, without a step, and is no tag.
constexpr int kInk = 24;
constexpr int kTagLightest = 200;
constexpr int kTagLargestMargin = 40;
constexpr int kTagSmallestMargin = 2;
// The box's own noise below its darkest grey.
constexpr int kTagGreyTolerance = 5;
// A picture with more specks of ink than this is no plate of tags, and grouping them would cost.
constexpr int kTagMostInkBlobs = 2000;

QList<QRect> tagBoxes(const QImage &grey, const std::vector<uint8_t> &ink)
{
    const int w = grey.width();
    const int h = grey.height();
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(ink, w, h, 1, true, rowStart);
    QHash<int, QRect> blobs;
    for (size_t i = 0; i < runs.size(); ++i) {
        blobs[findRoot(runs, int(i))] |= QRect(runs[i].begin, runs[i].y, runs[i].end - runs[i].begin, 1);
    }
    if (blobs.isEmpty() || blobs.size() > kTagMostInkBlobs) {
        return {};
    }
    // Glyphs of a line of writing: blobs no taller than a sixth of the picture whose boxes, grown by half their
    // height, meet.
    std::vector<QRect> glyphs;
    for (const QRect &blob : std::as_const(blobs)) {
        if (blob.height() <= h / 6 && blob.width() <= w / 4) {
            glyphs.push_back(blob);
        }
    }
    std::vector<int> parent(glyphs.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](int i) {
        while (parent[size_t(i)] != i) {
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    };
    std::vector<size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return glyphs[a].left() < glyphs[b].left(); });
    const auto grown = [&](size_t i) {
        const int reach = std::max(2, glyphs[i].height() / 2);
        return glyphs[i].adjusted(-reach, -reach, reach, reach);
    };
    for (size_t a = 0; a < order.size(); ++a) {
        const QRect near = grown(order[a]);
        for (size_t b = a + 1; b < order.size() && glyphs[order[b]].left() <= near.right() + h / 12; ++b) {
            if (near.intersects(grown(order[b]))) {
                parent[size_t(root(int(order[a])))] = root(int(order[b]));
            }
        }
    }
    QHash<int, QRect> writings;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        writings[root(int(i))] |= glyphs[i];
    }
    const QRect picture(0, 0, w, h);
    // The share of a line's pixels at least `floor`, over its middle: a box's rounded corners leave its ends.
    const auto lightShare = [&](const QRect &line, int floor) {
        const int trimX = line.width() / 5;
        const int trimY = line.height() / 5;
        const QRect inside = line.adjusted(trimX, trimY, -trimX, -trimY).intersected(picture);
        if (inside.isEmpty()) {
            return 0.0;
        }
        qint64 light = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar *row = grey.constScanLine(y);
            light += std::count_if(row + inside.left(), row + inside.right() + 1, [&](uchar v) { return v >= floor; });
        }
        return double(light) / (double(inside.width()) * double(inside.height()));
    };
    QList<QRect> boxes;
    for (QRect box : std::as_const(writings)) {
        if (box.height() > h / 4 || box.width() > w / 2) {
            continue;
        }
        std::vector<int> ring;
        // Read clear of the writing's soft edges.
        const QRect inner = box.adjusted(-2, -2, 2, 2);
        const QRect around = box.adjusted(-3, -3, 3, 3).intersected(picture);
        for (int y = around.top(); y <= around.bottom(); ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = around.left(); x <= around.right(); ++x) {
                if (!inner.contains(x, y)) {
                    ring.push_back(row[x]);
                }
            }
        }
        if (ring.empty()) {
            continue;
        }
        // The box's darkest grey but for a stray soft pixel of the writing: the box shows the ground through it,
        // some 228 over pearlite and 248 over ferrite.
        std::nth_element(ring.begin(), ring.begin() + qsizetype(ring.size() / 50), ring.end());
        const int darkest = ring[ring.size() / 50];
        if (darkest < kTagLightest) {
            continue;
        }
        const int floor = darkest - kTagGreyTolerance;
        // Each side: -1 while growing, 1 ended at a step, 0 ended otherwise.
        std::array<int, 4> ended{-1, -1, -1, -1};
        const auto beyond = [&](int side, const QRect &b) {
            switch (side) {
            case 0:
                return QRect(b.left() - 1, b.top(), 1, b.height());
            case 1:
                return QRect(b.right() + 1, b.top(), 1, b.height());
            case 2:
                return QRect(b.left(), b.top() - 1, b.width(), 1);
            default:
                return QRect(b.left(), b.bottom() + 1, b.width(), 1);
            }
        };
        box = inner.intersected(picture);
        for (int step = 0; step < kTagLargestMargin && std::find(ended.begin(), ended.end(), -1) != ended.end();
             ++step) {
            for (int side = 0; side < 4; ++side) {
                if (ended[size_t(side)] != -1) {
                    continue;
                }
                const QRect line = beyond(side, box);
                if (!picture.contains(line)) {
                    ended[size_t(side)] = 1;
                    continue;
                }
                const double share = lightShare(line, floor);
                if (share >= 0.9) {
                    box |= line;
                } else {
                    ended[size_t(side)] = share < 0.5 ? 1 : 0;
                }
            }
        }
        const bool margins =
            box.left() <= inner.left() - kTagSmallestMargin && box.right() >= inner.right() + kTagSmallestMargin &&
            box.top() <= inner.top() - kTagSmallestMargin && box.bottom() >= inner.bottom() + kTagSmallestMargin;
        if (margins && std::all_of(ended.begin(), ended.end(), [](int e) { return e == 1; })) {
            boxes.append(box);
        }
    }
    return boxes;
}

QList<QRect> labelBoxes(const QImage &grey)
{
    const int w = grey.width();
    const int h = grey.height();
    std::vector<uint8_t> white(size_t(w) * size_t(h));
    std::vector<uint8_t> ink(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            white[size_t(y) * size_t(w) + size_t(x)] = line[x] >= kLabelWhite ? 1 : 0;
            ink[size_t(y) * size_t(w) + size_t(x)] = line[x] <= kInk ? 1 : 0;
        }
    }
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(white, w, h, 1, true, rowStart);
    struct Extent
    {
        int left = std::numeric_limits<int>::max();
        int top = std::numeric_limits<int>::max();
        int right = -1;
        int bottom = -1;
        qint64 pixels = 0;
    };
    std::vector<Extent> extents(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        Extent &e = extents[size_t(findRoot(runs, int(i)))];
        e.left = std::min(e.left, runs[i].begin);
        e.right = std::max(e.right, runs[i].end - 1);
        e.top = std::min(e.top, runs[i].y);
        e.bottom = std::max(e.bottom, runs[i].y);
        e.pixels += runs[i].end - runs[i].begin;
    }
    QList<QRect> boxes;
    const double picture = double(w) * double(h);
    for (const Extent &e : extents) {
        if (e.pixels < kLabelSmallestPixels || e.right < 0) {
            continue;
        }
        const QRect box(QPoint(e.left, e.top), QPoint(e.right, e.bottom));
        const double area = double(box.width()) * double(box.height());
        if (area <= kLabelLargestShare * picture && double(e.pixels) >= 0.5 * area) {
            boxes.append(box);
        }
    }
    for (const QRect &tag : tagBoxes(grey, ink)) {
        if (double(tag.width()) * double(tag.height()) <= kLabelLargestShare * picture) {
            boxes.append(tag);
        }
    }
    return boxes;
}

// The level halfway between the graphite's own grey and the ground's: a blurred outline passes through it where
// the drawn or polished edge lies, whatever the particle's width. Each side's grey is read where the side's pixels
// are of the phase itself, not of the soft edges between: the ground's where its greys crowd most (its mode), the
// graphite's from its darkest twentieth (a thin flake's core, blurred, does not reach the grey of a wide one, and a
// mode there would fall among the edges). The mean of each side (Ridler and Calvard's iteration) takes the soft
// edges into the dark side's grey, the more the thinner the particles: on drawn flakes of 5 px blurred by 1.5 px it
// placed the level at 151 where the half is 125 and read 8.8 % graphite for the 6.8 % drawn; on the atlas's flake
// pictures 8.3 % and 7.3 % for the 6.9 % and 5.4 % drawn.
int halfwayThreshold(const GreyHistogram &histogram, int start)
{
    qint64 dark = 0;
    for (int level = 0; level <= start; ++level) {
        dark += histogram[size_t(level)];
    }
    qint64 light = 0;
    for (int level = start + 1; level < 256; ++level) {
        light += histogram[size_t(level)];
    }
    if (dark == 0 || light == 0) {
        return start;
    }
    const qint64 twentieth = std::max<qint64>(1, dark / 20);
    int core = 0;
    for (qint64 seen = 0; core <= start; ++core) {
        seen += histogram[size_t(core)];
        if (seen >= twentieth) {
            break;
        }
    }
    // The mode over five levels, so that the noise of single levels does not choose it.
    int ground = start + 1;
    qint64 most = -1;
    for (int level = start + 1; level < 256; ++level) {
        qint64 around = 0;
        for (int k = std::max(start + 1, level - 2); k <= std::min(255, level + 2); ++k) {
            around += histogram[size_t(k)];
        }
        if (around > most) {
            most = around;
            ground = level;
        }
    }
    return (core + ground + 1) / 2;
}

// On an etched matrix the level found by the classes' split may lie anywhere between the graphite's grey and the
// pearlite's: thin flakes on pearlite, their cores no darker than a grey of 55 and their soft edges running into
// the pearlite's 95, are a few per cent of the picture and take no class of their own. The level is then set
// halfway between the graphite's own grey (the darkest twentieth below the level) and the pearlite's, the mode of
// the greys below the matrix's split, as on a light ground halfway to the ground; the outlines are grown to each
// particle's own halfway after. Where that mode is the graphite's own (a matrix with little pearlite or none) the
// level stays.
constexpr int kPearliteOverGraphite = 20;

int graphiteUnderPearlite(const GreyHistogram &histogram, int level, int matrixSplit)
{
    // The darkest twentieth of the greys up to a level.
    const auto coreBelow = [&](int top) {
        qint64 dark = 0;
        for (int g = 0; g <= top; ++g) {
            dark += histogram[size_t(g)];
        }
        const qint64 twentieth = std::max<qint64>(1, dark / 20);
        int core = 0;
        for (qint64 seen = 0; core < top; ++core) {
            seen += histogram[size_t(core)];
            if (seen >= twentieth) {
                break;
            }
        }
        return core;
    };
    // The pearlite's grey: the mode over five levels of the greys below the matrix's split.
    int pearlite = 0;
    qint64 most = -1;
    for (int g = 0; g <= std::max(level, matrixSplit); ++g) {
        qint64 around = 0;
        for (int k = std::max(0, g - 2); k <= std::min(255, g + 2); ++k) {
            around += histogram[size_t(k)];
        }
        if (around > most) {
            most = around;
            pearlite = g;
        }
    }
    // The graphite's core read below the level it gives, a few times over: read below a level among the
    // pearlite's greys, its twentieth held the darkest pearlite too (65 for the flakes' 55).
    int halfway = level;
    for (int step = 0; step < 3; ++step) {
        const int core = coreBelow(halfway);
        if (pearlite - core < kPearliteOverGraphite) {
            return level;
        }
        halfway = (core + pearlite + 1) / 2;
    }
    return halfway;
}

// A dark part whose ground is light, a flake in its ferrite halo, a nodule in its rim, is taken whole at the
// classes' level: a nodule shaded from a grey of 49 to 90 lost its lighter side at the level halfway to the pearlite
// (the atlas's ductile iron, etched: 62 % nodular for 100 %). One whose ground is pearlite keeps only its pixels at
// the pearlite's halfway: at the classes' level the darkest colonies beside a flake joined it (figure 38's П96:
// 3.5 % graphite for the 2.7 % drawn; 2.5 % so). The ground is read a few pixels outside the part, beyond a soft
// edge, and is light where a quarter of it lies above halfway from the level to white: a nodule's shaded side,
// lighter than the level, lies outside its part, and the etched ductile iron's nodules showed 46–52 % of their
// ground light, the colonies and the flakes on pearlite none.
constexpr int kGroundDistance = 6;

void keepOnLightGround(std::vector<uint8_t> &mask, const QImage &evened, int onPearlite, int level)
{
    const int w = evened.width();
    const int h = evened.height();
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(mask, w, h, 1, true, rowStart);
    const double light = (level + 255) / 2.0;
    std::vector<qint64> lightGround(runs.size(), 0);
    std::vector<qint64> allGround(runs.size(), 0);
    const auto ground = [&](int root, int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h && mask[size_t(y) * size_t(w) + size_t(x)] == 0) {
            lightGround[size_t(root)] += evened.constScanLine(y)[x] >= light ? 1 : 0;
            ++allGround[size_t(root)];
        }
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        const int root = findRoot(runs, int(i));
        const LabelledRun &run = runs[i];
        ground(root, run.begin - kGroundDistance, run.y);
        ground(root, run.end - 1 + kGroundDistance, run.y);
        for (int x = run.begin; x < run.end; ++x) {
            ground(root, x, run.y - kGroundDistance);
            ground(root, x, run.y + kGroundDistance);
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t root = size_t(findRoot(runs, int(i)));
        if (4 * lightGround[root] >= allGround[root] && allGround[root] > 0) {
            continue;
        }
        const LabelledRun &run = runs[i];
        const uchar *line = evened.constScanLine(run.y);
        uint8_t *out = mask.data() + size_t(run.y) * size_t(w);
        for (int x = run.begin; x < run.end; ++x) {
            if (line[x] > onPearlite) {
                out[x] = 0;
            }
        }
    }
}

// Whether the greys [from, to) hold two phases, each a mode of its own with a valley between: the ground and the
// graphite's soft edges make one mode and a flat tail, pearlite and ferrite two modes. Each mode holds a share of
// the picture at least kSecondPhaseShare and rises kModeOverValley times above the valley (greys over five
// levels, so that the noise of single levels makes no mode).
constexpr double kSecondPhaseShare = 0.03;
constexpr double kModeOverValley = 4.0;

bool holdsTwoModes(const GreyHistogram &histogram, int from, int to)
{
    if (to - from < 8) {
        return false;
    }
    GreyHistogram part{};
    std::copy(histogram.begin() + from, histogram.begin() + to, part.begin() + from);
    const int split = otsuThreshold(part);
    if (split < from || split + 1 >= to) {
        return false;
    }
    const double all = std::accumulate(histogram.begin(), histogram.end(), 0.0);
    const double lower = std::accumulate(part.begin() + from, part.begin() + split + 1, 0.0);
    const double upper = std::accumulate(part.begin() + split + 1, part.begin() + to, 0.0);
    if (all <= 0.0 || lower < kSecondPhaseShare * all || upper < kSecondPhaseShare * all) {
        return false;
    }
    std::array<double, 256> smooth{};
    for (int level = from; level < to; ++level) {
        for (int k = std::max(from, level - 2); k <= std::min(to - 1, level + 2); ++k) {
            smooth[size_t(level)] += double(part[size_t(k)]);
        }
    }
    const auto peak = [&](int a, int b) {
        return int(std::max_element(smooth.begin() + a, smooth.begin() + b) - smooth.begin());
    };
    const int low = peak(from, split + 1);
    const int high = peak(split + 1, to);
    const double valley = *std::min_element(smooth.begin() + low, smooth.begin() + high + 1);
    return std::min(smooth[size_t(low)], smooth[size_t(high)]) >= kModeOverValley * valley + 1.0;
}

// A scale bar and its label found by their ink, each with the light box it is printed on: the box is grown from
// the ink's extent, a line at a time, while a line's greys are nearly all the box's own (those of the ring just
// outside the ink), by at most kLargestBoxMargin pixels a side.
constexpr int kLargestBoxMargin = 40;
constexpr int kBoxGreyTolerance = 10;

QList<QRect> scaleBarBoxes(const QImage &image, const QImage &grey)
{
    const int w = grey.width();
    const int h = grey.height();
    const std::vector<char> ink = scaleBarMask(image);
    if (std::find(ink.begin(), ink.end(), char(1)) == ink.end()) {
        return {};
    }
    std::vector<uint8_t> mask(ink.begin(), ink.end());
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(mask, w, h, 1, true, rowStart);
    QHash<int, QRect> extents;
    for (size_t i = 0; i < runs.size(); ++i) {
        extents[findRoot(runs, int(i))] |= QRect(runs[i].begin, runs[i].y, runs[i].end - runs[i].begin, 1);
    }
    const QRect picture(0, 0, w, h);
    const auto greys = [&](const QRect &line) {
        std::vector<int> values;
        const QRect inside = line.intersected(picture);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar *row = grey.constScanLine(y);
            values.insert(values.end(), row + inside.left(), row + inside.right() + 1);
        }
        return values;
    };
    QList<QRect> boxes;
    for (QRect box : std::as_const(extents)) {
        std::vector<int> ring = greys(box.adjusted(-1, -1, 1, 1));
        if (ring.empty()) {
            continue;
        }
        std::nth_element(ring.begin(), ring.begin() + ring.size() * 3 / 4, ring.end());
        const int boxGrey = ring[ring.size() * 3 / 4];
        const auto ofBox = [&](const QRect &line) {
            const std::vector<int> values = greys(line);
            const auto near = std::count_if(values.begin(), values.end(),
                                            [&](int v) { return std::abs(v - boxGrey) <= kBoxGreyTolerance; });
            return !values.empty() && double(near) >= 0.9 * double(values.size());
        };
        for (int step = 0; step < kLargestBoxMargin; ++step) {
            bool grown = false;
            if (box.left() > 0 && ofBox(QRect(box.left() - 1, box.top(), 1, box.height()))) {
                box.setLeft(box.left() - 1);
                grown = true;
            }
            if (box.right() < w - 1 && ofBox(QRect(box.right() + 1, box.top(), 1, box.height()))) {
                box.setRight(box.right() + 1);
                grown = true;
            }
            if (box.top() > 0 && ofBox(QRect(box.left(), box.top() - 1, box.width(), 1))) {
                box.setTop(box.top() - 1);
                grown = true;
            }
            if (box.bottom() < h - 1 && ofBox(QRect(box.left(), box.bottom() + 1, box.width(), 1))) {
                box.setBottom(box.bottom() + 1);
                grown = true;
            }
            if (!grown) {
                break;
            }
        }
        boxes.append(box);
    }
    return boxes;
}

// The grey of a particle's darkest twentieth.
int darkestTwentieth(const Particle &particle, const QImage &evened)
{
    std::array<qint64, 256> counts{};
    for (const ParticleRun &run : particle.runs) {
        const uchar *line = evened.constScanLine(run.y);
        for (int x = run.begin; x < run.end; ++x) {
            ++counts[line[x]];
        }
    }
    const auto wanted = std::max<qint64>(1, qint64(particle.area / 20.0));
    qint64 seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += counts[size_t(level)];
        if (seen >= wanted) {
            return level;
        }
    }
    return 255;
}

// How far an outline on an etched ground is moved out to its own halfway grey, and where the ground around it is
// read: beyond the soft edge of a blur of up to 2 px, within a few pixels more.
constexpr int kGrowthReach = 3;
constexpr int kRingFrom = 4;
constexpr int kRingTo = 6;

// On an etched ground one level parts graphite from pearlite, and lies well below halfway between graphite and
// ferrite: a nodule in its ferrite rim, its edge softened, is cut inside its outline (drawn discs of 20 % of the
// area read 13.9 %). Each dark particle is grown out to the grey halfway between its own darkest twentieth and
// the ground just around it, by at most kGrowthReach pixels: to the ferrite's halfway in a rim, to the pearlite's
// in a colony. In the darkest colonies the one level lies above that halfway, and the soft edge beyond a particle's
// outline was taken in whole (flakes crossing colonies read 8.1 % for 6.8 %, worms in them large beside nodules:
// 62.8 % nodularity by area for 67.0 %): the outline's own pixels lighter than their halfway are peeled off, one
// pixel deep, as far as a blur of the optics softens an edge (7.6 % and 64.7 %; the same flakes blurred on a
// plain ground read 7.6 %).
void growToLocalHalfway(std::vector<uint8_t> &mask, const QImage &evened)
{
    const int w = evened.width();
    const int h = evened.height();
    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(mask, w, h, 1, true, rowStart);
    std::vector<int> owner(size_t(w) * size_t(h), -1);
    std::vector<uint8_t> distance(size_t(w) * size_t(h), 0);
    std::vector<int> frontier;
    for (size_t i = 0; i < runs.size(); ++i) {
        const int root = findRoot(runs, int(i));
        for (int x = runs[i].begin; x < runs[i].end; ++x) {
            const int p = runs[i].y * w + x;
            owner[size_t(p)] = root;
            frontier.push_back(p);
        }
    }
    // The outline's own pixels, each with a neighbour outside: those to be peeled where lighter than halfway.
    std::vector<int> outline;
    for (const int p : frontier) {
        const int px = p % w;
        const int py = p / w;
        bool edge = false;
        for (int y = std::max(0, py - 1); y <= std::min(h - 1, py + 1) && !edge; ++y) {
            for (int x = std::max(0, px - 1); x <= std::min(w - 1, px + 1) && !edge; ++x) {
                edge = mask[size_t(y) * size_t(w) + size_t(x)] == 0;
            }
        }
        if (edge) {
            outline.push_back(p);
        }
    }
    struct Grey
    {
        std::array<qint64, 256> inside{};
    };
    QHash<int, Grey> greys;
    for (const int p : frontier) {
        ++greys[owner[size_t(p)]].inside[evened.constScanLine(p / w)[p % w]];
    }
    // Rings of growing Chebyshev distance, each pixel owned by the particle that reached it first.
    std::vector<int> reached;
    for (int d = 1; d <= kRingTo; ++d) {
        std::vector<int> next;
        for (const int p : frontier) {
            const int px = p % w;
            const int py = p / w;
            for (int y = std::max(0, py - 1); y <= std::min(h - 1, py + 1); ++y) {
                for (int x = std::max(0, px - 1); x <= std::min(w - 1, px + 1); ++x) {
                    const int q = y * w + x;
                    if (owner[size_t(q)] < 0) {
                        owner[size_t(q)] = owner[size_t(p)];
                        distance[size_t(q)] = uint8_t(d);
                        next.push_back(q);
                    }
                }
            }
        }
        for (const int q : next) {
            if (d <= kGrowthReach) {
                reached.push_back(q);
            }
        }
        frontier = std::move(next);
    }
    QHash<int, int> core;
    for (auto it = greys.cbegin(); it != greys.cend(); ++it) {
        const Grey &g = it.value();
        const qint64 all = std::accumulate(g.inside.begin(), g.inside.end(), qint64(0));
        qint64 seen = 0;
        int level = 0;
        for (; level < 255; ++level) {
            seen += g.inside[size_t(level)];
            if (seen >= std::max<qint64>(1, all / 20)) {
                break;
            }
        }
        core.insert(it.key(), level);
    }
    // The ground is read beside each pixel, within kRingTo of it: a flake running from a ferrite grain into a
    // pearlite colony has a light ground in the one and a dark in the other, and one level for the whole flake
    // took the colony's greys beside it into the flake (drawn flakes on pearlite and ferrite read 9.4 % for 6.8 %).
    std::vector<int> peeled;
    for (const int q : outline) {
        const int px = q % w;
        const int py = q / w;
        const int own = owner[size_t(q)];
        double sum = 0.0;
        int n = 0;
        for (int y = std::max(0, py - kRingTo - 1); y <= std::min(h - 1, py + kRingTo + 1); ++y) {
            for (int x = std::max(0, px - kRingTo - 1); x <= std::min(w - 1, px + kRingTo + 1); ++x) {
                const size_t r = size_t(y) * size_t(w) + size_t(x);
                if (owner[r] == own && distance[r] >= kRingFrom) {
                    sum += evened.constScanLine(y)[x];
                    ++n;
                }
            }
        }
        if (n > 0 && 2 * int(evened.constScanLine(py)[px]) > core.value(own) + int(sum / n)) {
            peeled.push_back(q);
        }
    }
    for (const int q : reached) {
        const int px = q % w;
        const int py = q / w;
        const int own = owner[size_t(q)];
        double sum = 0.0;
        int n = 0;
        for (int y = std::max(0, py - kRingTo); y <= std::min(h - 1, py + kRingTo); ++y) {
            for (int x = std::max(0, px - kRingTo); x <= std::min(w - 1, px + kRingTo); ++x) {
                const size_t r = size_t(y) * size_t(w) + size_t(x);
                if (owner[r] == own && distance[r] >= kRingFrom) {
                    sum += evened.constScanLine(y)[x];
                    ++n;
                }
            }
        }
        if (n == 0 || 2 * int(evened.constScanLine(py)[px]) > core.value(own) + int(sum / n)) {
            continue;
        }
        bool joined = false;
        for (int y = std::max(0, py - 1); y <= std::min(h - 1, py + 1) && !joined; ++y) {
            for (int x = std::max(0, px - 1); x <= std::min(w - 1, px + 1) && !joined; ++x) {
                const size_t n8 = size_t(y) * size_t(w) + size_t(x);
                joined = mask[n8] != 0 && owner[n8] == own && distance[n8] < distance[size_t(q)];
            }
        }
        if (joined) {
            mask[size_t(q)] = 1;
        }
    }
    for (const int q : peeled) {
        mask[size_t(q)] = 0;
    }
}

} // namespace

int lowerOfThreeClassThresholds(const QImage &grey)
{
    return lowerOfThreeClassThresholds(greyHistogram(grey));
}

int lowerOfThreeClassThresholds(const GreyHistogram &histogram)
{
    std::array<double, 257> count{};
    std::array<double, 257> sum{};
    for (int level = 0; level < 256; ++level) {
        count[size_t(level) + 1] = count[size_t(level)] + double(histogram[size_t(level)]);
        sum[size_t(level) + 1] = sum[size_t(level)] + double(level) * double(histogram[size_t(level)]);
    }
    // Levels [0, low), [low, high), [high, 256): the between-class variance up to a constant is Σ sum² / count.
    const auto part = [&](int from, int to) {
        const double n = count[size_t(to)] - count[size_t(from)];
        const double s = sum[size_t(to)] - sum[size_t(from)];
        return n > 0.0 ? s * s / n : 0.0;
    };
    double best = -1.0;
    int bestLow = 1;
    for (int low = 1; low < 255; ++low) {
        for (int high = low + 1; high < 256; ++high) {
            const double between = part(0, low) + part(low, high) + part(high, 256);
            if (between > best) {
                best = between;
                bestLow = low;
            }
        }
    }
    return bestLow - 1;
}

Particle measureParticle(QList<ParticleRun> runs, QSize pictureSize)
{
    Particle particle;
    particle.runs = std::move(runs);
    if (particle.runs.isEmpty()) {
        return particle;
    }
    double sumX = 0.0;
    double sumY = 0.0;
    int left = particle.runs.first().begin;
    int right = particle.runs.first().end;
    qint64 area = 0;
    for (const ParticleRun &run : particle.runs) {
        const int length = run.end - run.begin;
        area += length;
        sumX += length * (run.begin + run.end) / 2.0;
        sumY += length * (run.y + 0.5);
        left = std::min(left, run.begin);
        right = std::max(right, run.end);
        particle.touchesEdge = particle.touchesEdge || run.begin == 0 || run.end == pictureSize.width();
    }
    const int top = particle.runs.first().y;
    const int bottom = particle.runs.last().y;
    particle.touchesEdge = particle.touchesEdge || top == 0 || bottom == pictureSize.height() - 1;
    particle.bounds = QRect(QPoint(left, top), QPoint(right - 1, bottom));
    particle.area = double(area);
    particle.centre = QPointF(sumX / particle.area, sumY / particle.area);

    // Crofton: the perimeter is π/8 of the crossings along rows, columns and both diagonals, the diagonal ones
    // weighted by their lines' spacing 1/√2. Along a line the crossings are twice the pixels less twice the
    // neighbouring pairs.
    qint64 rowPairs = 0;
    qint64 columnPairs = 0;
    qint64 fallingPairs = 0;
    qint64 risingPairs = 0;
    const ParticleRun *begin = particle.runs.constData();
    const ParticleRun *end = begin + particle.runs.size();
    for (const ParticleRun *row = begin; row != end;) {
        const ParticleRun *rowEnd = row;
        while (rowEnd != end && rowEnd->y == row->y) {
            rowPairs += rowEnd->end - rowEnd->begin - 1;
            ++rowEnd;
        }
        const ParticleRun *next = rowEnd;
        const ParticleRun *nextEnd = next;
        while (nextEnd != end && nextEnd->y == row->y + 1) {
            ++nextEnd;
        }
        columnPairs += overlap(row, rowEnd, next, nextEnd, 0);
        fallingPairs += overlap(row, rowEnd, next, nextEnd, 1);
        risingPairs += overlap(row, rowEnd, next, nextEnd, -1);
        row = rowEnd;
    }
    const auto crossings = [&](qint64 pairs) { return double(2 * area - 2 * pairs); };
    particle.perimeter = std::numbers::pi / 8.0 *
                         (crossings(rowPairs) + crossings(columnPairs) +
                          (crossings(fallingPairs) + crossings(risingPairs)) / std::numbers::sqrt2);

    const Calipers measured = calipers(convexHull(particle.runs));
    particle.maxFeret = measured.largest + kPixelExtent;
    particle.minFeret = measured.smallest + kPixelExtent;
    particle.roundness =
        std::min(1.0, particle.area / (std::numbers::pi / 4.0 * particle.maxFeret * particle.maxFeret));
    particle.compactness =
        std::min(1.0, 4.0 * std::numbers::pi * particle.area / (particle.perimeter * particle.perimeter));
    // The hull of the centres grown by half a pixel all round.
    const double hullArea = measured.hullArea + measured.hullPerimeter * kPixelExtent / 2.0 +
                            std::numbers::pi * kPixelExtent * kPixelExtent / 4.0;
    particle.solidity = std::min(1.0, particle.area / hullArea);
    return particle;
}

ParticleAnalysis analyseParticles(const QImage &image, const ParticleOptions &options)
{
    ParticleAnalysis analysis;
    const QImage grey = greyForAnalysis(image);
    if (grey.isNull()) {
        return analysis;
    }
    const int w = grey.width();
    const int h = grey.height();
    analysis.size = grey.size();
    const std::vector<uint8_t> smoothed = boxSmoothed(grey);
    // The greys of the specimen only: a label's dark writing would pass for the graphite's core.
    analysis.labelBoxes = labelBoxes(grey);
    analysis.labelBoxes.append(scaleBarBoxes(image, grey));
    const auto histogramOf = [&](const auto &row) {
        GreyHistogram counts{};
        if (analysis.labelBoxes.isEmpty()) {
            // Four tables, each pixel of four adding to its own: the ground's greys crowd a few levels, and one
            // table waited on the same count from pixel to pixel (the 4000 × 4000 ductile iron of bench/analysis:
            // 183 → 170 ms with the mask below taken sixteen pixels at a time).
            std::array<GreyHistogram, 4> part{};
            for (int y = 0; y < h; ++y) {
                const uchar *line = row(y);
                int x = 0;
                for (; x + 4 <= w; x += 4) {
                    ++part[0][line[x]];
                    ++part[1][line[x + 1]];
                    ++part[2][line[x + 2]];
                    ++part[3][line[x + 3]];
                }
                for (; x < w; ++x) {
                    ++part[0][line[x]];
                }
            }
            for (size_t level = 0; level < counts.size(); ++level) {
                counts[level] = part[0][level] + part[1][level] + part[2][level] + part[3][level];
            }
            return counts;
        }
        std::vector<uint8_t> labelled(size_t(w), 0);
        for (int y = 0; y < h; ++y) {
            const uchar *line = row(y);
            std::fill(labelled.begin(), labelled.end(), 0);
            for (const QRect &box : analysis.labelBoxes) {
                if (box.top() <= y && y <= box.bottom()) {
                    std::fill(labelled.begin() + box.left(), labelled.begin() + box.right() + 1, 1);
                }
            }
            for (int x = 0; x < w; ++x) {
                counts[line[x]] += labelled[size_t(x)] == 0 ? 1 : 0;
            }
        }
        return counts;
    };
    // The ground is told on the picture as it is, before the lighting is evened: evening lifts a block of pearlite
    // with no ferrite in it to the ferrite's grey, and the matrix's two phases merge into one light ground. Told
    // as one, the halfway level lies below the pearlite's greys: the atlas's ductile iron on a mostly pearlitic
    // ground then read 37 % nodular, its darkest colonies taken for graphite. Two phases are a dark share beyond
    // any unetched cast iron's at Otsu's split, or two modes on either side of it.
    GreyHistogram histogram = histogramOf([&](int y) { return smoothed.data() + size_t(y) * size_t(w); });
    bool matrix = options.etched;
    if (!matrix && options.threshold < 0) {
        const int otsu = otsuThreshold(histogram);
        matrix = areaFraction(histogram, otsu, Phase::Dark) > kEtchedDarkShare ||
                 holdsTwoModes(histogram, 0, otsu + 1) || holdsTwoModes(histogram, otsu + 1, 256);
    }
    // An etched matrix has no light ground to take the lighting from: a field of pearlite would be lifted to the
    // ferrite's grey. Its picture is taken as it is, smoothed, where the user says the picture is etched; where the
    // two phases are told only from the greys the lighting is still evened, as the atlas's ductile iron at its
    // page's size (a quarter of its full size, the nodules' edges soft) kept its nodules whole only so: 96 % nodular
    // against 79 % unevened.
    QImage evened;
    QImage unsmoothed;
    if (options.etched) {
        evened = QImage(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            std::copy_n(smoothed.data() + size_t(y) * size_t(w), w, evened.scanLine(y));
        }
    } else {
        unsmoothed = QImage(w, h, QImage::Format_Grayscale8);
        evened = evenedFromSmoothed(smoothed, w, h, &grey, &unsmoothed);
        histogram = histogramOf([&](int y) { return evened.constScanLine(y); });
    }
    // On an etched picture the level of the graphite on pearlite, below the classes' level (see keepOnLightGround).
    int onPearlite = -1;
    if (options.threshold >= 0) {
        analysis.threshold = std::min(options.threshold, 255);
    } else {
        analysis.threshold = halfwayThreshold(histogram, otsuThreshold(histogram));
        if (matrix || areaFraction(histogram, analysis.threshold, Phase::Dark) > kEtchedDarkShare) {
            matrix = true;
            // Where the user says the picture is etched, the classes are those of the specimen's greys alone: a tag's
            // ink, a class of its own, put the lower level at 51 on figure 38, under its flakes' cores (55–60), and
            // found none. A picture told etched from its greys keeps the whole picture's classes: told from the
            // specimen's alone, the atlas's ductile iron's dark share at the lower level rose just over a cast
            // iron's most graphite, the split below it fell to 71, and its shaded nodules were cut to crescents.
            const int matrixSplit =
                options.etched ? lowerOfThreeClassThresholds(histogram) : lowerOfThreeClassThresholds(evened);
            analysis.threshold = matrixSplit;
            // Where ferrite is most of the matrix its greys take two of the three classes, and the lower level
            // still holds pearlite: Otsu's split of the greys below it, until the dark is no more than a cast
            // iron's graphite can be.
            for (int step = 0; step < 3 && areaFraction(histogram, analysis.threshold, Phase::Dark) > kMostGraphite;
                 ++step) {
                GreyHistogram below{};
                std::copy_n(histogram.begin(), analysis.threshold + 1, below.begin());
                analysis.threshold = otsuThreshold(below);
            }
            if (options.etched) {
                onPearlite = graphiteUnderPearlite(histogram, analysis.threshold, matrixSplit);
            }
        }
    }

    if (!matrix) {
        // On a light ground the outline is taken from the picture unsmoothed: the 3 × 3 mean, kept for the
        // threshold's histogram, shrinks a convex outline by its curvature (a disc of 6 px radius by 4 % of its
        // area) and widens nothing; the noise it would quell is left to the opening (specks) and the holes' rule.
        // An etched matrix keeps it, as its lamellae would otherwise break up into dark specks.
        evened = unsmoothed;
    }
    std::vector<uint8_t> mask(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = evened.constScanLine(y);
        uint8_t *out = mask.data() + size_t(y) * size_t(w);
        int x = 0;
#if defined(__SSE2__)
        const __m128i level = _mm_set1_epi8(char(analysis.threshold));
        const __m128i one = _mm_set1_epi8(1);
        for (; x + 16 <= w; x += 16) {
            const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x));
            const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(grey, level), grey);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_and_si128(dark, one));
        }
#endif
        for (; x < w; ++x) {
            out[x] = line[x] <= analysis.threshold ? 1 : 0;
        }
    }
    const bool grown = matrix && options.threshold < 0;
    if (options.thinnestPixels > 1) {
        const std::vector<uint8_t> unopened = grown ? mask : std::vector<uint8_t>();
        openMask(mask, w, h, options.thinnestPixels);
        if (grown) {
            // The level is low against ferrite: a thin flake's soft core crossing a ferrite grain lies near it, and
            // opened, the flake broke there (drawn flakes on pearlite and ferrite counted 1.5 times over). What the
            // opening took from a dark part that stays is given back: the thin lines left out are those alone.
            std::vector<int> starts;
            std::vector<LabelledRun> parts = connectedRuns(unopened, w, h, 1, true, starts);
            std::vector<uint8_t> keep(parts.size(), 0);
            for (size_t i = 0; i < parts.size(); ++i) {
                const uint8_t *line = mask.data() + size_t(parts[i].y) * size_t(w);
                if (std::any_of(line + parts[i].begin, line + parts[i].end, [](uint8_t v) { return v != 0; })) {
                    keep[size_t(findRoot(parts, int(i)))] = 1;
                }
            }
            for (size_t i = 0; i < parts.size(); ++i) {
                if (keep[size_t(findRoot(parts, int(i)))] != 0) {
                    uint8_t *line = mask.data() + size_t(parts[i].y) * size_t(w);
                    std::fill(line + parts[i].begin, line + parts[i].end, uint8_t(1));
                }
            }
        }
    }
    if (grown && onPearlite >= 0 && onPearlite < analysis.threshold) {
        keepOnLightGround(mask, evened, onPearlite, analysis.threshold);
        analysis.threshold = onPearlite;
    }
    if (grown) {
        growToLocalHalfway(mask, evened);
    }
    double groundSum = 0.0;
    double groundPixels = 0.0;
    for (int level = analysis.threshold + 1; level < 256; ++level) {
        groundSum += double(level) * double(histogram[size_t(level)]);
        groundPixels += double(histogram[size_t(level)]);
    }
    fillHoles(mask, evened, analysis.threshold, groundPixels > 0.0 ? groundSum / groundPixels : 255.0);
    for (const QLineF &cut : options.cuts) {
        cutAlong(mask, w, h, cut);
    }

    std::vector<int> rowStart;
    std::vector<LabelledRun> runs = connectedRuns(mask, w, h, 1, true, rowStart);
    std::vector<int> index(runs.size(), -1);
    QList<QList<ParticleRun>> grouped;
    for (size_t i = 0; i < runs.size(); ++i) {
        const int root = findRoot(runs, int(i));
        if (index[size_t(root)] < 0) {
            index[size_t(root)] = int(grouped.size());
            grouped.append(QList<ParticleRun>());
        }
        grouped[index[size_t(root)]].append({runs[i].y, runs[i].begin, runs[i].end});
    }
    QList<Particle> found;
    std::vector<int> darkest;
    for (QList<ParticleRun> &group : grouped) {
        Particle particle = measureParticle(std::move(group), analysis.size);
        if (std::any_of(analysis.labelBoxes.begin(), analysis.labelBoxes.end(),
                        [&](const QRect &box) { return box.adjusted(-2, -2, 2, 2).contains(particle.bounds); })) {
            continue;
        }
        // A label's box hides the rest of a particle it covers, as the field's edge does: one whose pixels reach
        // the box, not one whose bounding rectangle only crosses it (a long slanting flake beside a tag).
        for (const QRect &box : std::as_const(analysis.labelBoxes)) {
            const QRect near = box.adjusted(-2, -2, 2, 2);
            particle.touchesEdge =
                particle.touchesEdge ||
                (near.intersects(particle.bounds) &&
                 std::any_of(particle.runs.begin(), particle.runs.end(), [&](const ParticleRun &run) {
                     return near.top() <= run.y && run.y <= near.bottom() && run.begin <= near.right() &&
                            near.left() < run.end;
                 }));
        }
        darkest.push_back(darkestTwentieth(particle, evened));
        found.append(std::move(particle));
    }
    // On an etched matrix the darkest pearlite colonies fall below the level too, as patches of mottled lamellae:
    // graphite has a solid core, near the darkest grey of the picture, and a colony none. A particle whose darkest
    // twentieth is lighter than halfway from the graphite's core to the level is pearlite: on the atlas's ductile
    // iron the nodules' darkest twentieth lies at 41–45, the colonies' at 67–77, the level at 80. The graphite's
    // core is read from the particles' darkest twentieths, by area (see below): a tag's black writing, as dark as
    // ink, is left out of it, as it moved the darkest greys of the picture.
    const bool tellPearlite = matrix && options.threshold < 0;
    int graphiteCore = analysis.threshold;
    if (tellPearlite && !found.isEmpty()) {
        // The dark area by each particle's darkest twentieth; writing in ink left out.
        GreyHistogram byDarkest{};
        for (qsizetype i = 0; i < found.size(); ++i) {
            if (darkest[size_t(i)] > kInk) {
                byDarkest[size_t(darkest[size_t(i)])] += qint64(found[i].area);
            }
        }
        if (std::all_of(byDarkest.begin(), byDarkest.end(), [](qint64 n) { return n == 0; })) {
            for (qsizetype i = 0; i < found.size(); ++i) {
                byDarkest[size_t(darkest[size_t(i)])] += qint64(found[i].area);
            }
        }
        // Thin flakes on pearlite are less of the dark than the darkest colonies beside them: the median of all
        // the dark fell in a colony (71 on figure 38's П96 for the flakes' 49–59, the colonies' 74–82), and
        // colonies passed for graphite, 6.3 % for the 2.7 % drawn. The particles are parted in two by their
        // darkest greys (Otsu's split, by area), and the core is the median of the darker part's area.
        const int split = otsuThreshold(byDarkest);
        qint64 darker = std::accumulate(byDarkest.begin(), byDarkest.begin() + split + 1, qint64(0));
        const int to = darker > 0 ? split : 255;
        if (darker == 0) {
            darker = std::accumulate(byDarkest.begin(), byDarkest.end(), qint64(0));
        }
        qint64 seen = 0;
        for (int level = 0; level <= to; ++level) {
            seen += byDarkest[size_t(level)];
            if (2 * seen >= darker) {
                graphiteCore = level;
                break;
            }
        }
    }
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (tellPearlite && 2 * darkest[size_t(i)] > graphiteCore + analysis.threshold) {
            continue;
        }
        Particle &particle = found[i];
        analysis.darkPixels += qint64(particle.area);
        if (options.partTouching && particle.roundness < kRoundEnough && particle.solidity >= kTouchingSolidity &&
            particle.area >= 30.0) {
            analysis.particles.append(partTouching(particle, analysis.size));
        } else {
            analysis.particles.append(std::move(particle));
        }
    }
    return analysis;
}

qsizetype particleAt(const ParticleAnalysis &analysis, QPoint pixel)
{
    for (qsizetype i = 0; i < analysis.particles.size(); ++i) {
        const Particle &particle = analysis.particles[i];
        if (!particle.bounds.contains(pixel)) {
            continue;
        }
        for (const ParticleRun &run : particle.runs) {
            if (run.y == pixel.y() && run.begin <= pixel.x() && pixel.x() < run.end) {
                return i;
            }
        }
    }
    return -1;
}

} // namespace tevrolan
