#include "measure/PhaseShare.h"

#include "measure/GreyImage.h"
#include "measure/PlaneFilters.h"

#include <algorithm>
#include <array>
#include <barrier>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevrolan {

namespace {

// A piece of what the opening takes away is a line when its extent squared is this many times its area: a round
// particle gives about 2.5, a 2 × 6 px rod 3.3, a boundary line 1.5 px wide and 20 px long 13.
constexpr double kLineElongation = 8.0;
// The fewest pixels in one row that pass kLineElongation: (8² + 1) / 8 > 8.
constexpr int kShortestLine = 8;
// The widest lines looked for are 2 × this wide: an opening of a square of 13 px, lines a quarter of the other
// phase's chord or less, which is already a boundary as wide as a tenth of a grain.
constexpr int kWidestLineRadius = 6;

// Runs `work(top, bottom)` over bands of rows on the machine's cores, a band to a thread: the share's passes over
// the pixels are each a row's business (phaseShare4000: 545 → 350 ms on eight cores).
int bandsOf(int height)
{
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    return std::clamp(height / 256, 1, cores);
}

// The same, `work(band, top, bottom)` told which of the bandsOf(height) bands it has.
template <typename Work> void inNumberedBands(int height, Work work)
{
    const int bands = bandsOf(height);
    if (bands == 1) {
        work(0, 0, height);
        return;
    }
    std::vector<std::thread> threads;
    for (int band = 1; band < bands; ++band) {
        threads.emplace_back(work, band, height * band / bands, height * (band + 1) / bands);
    }
    work(0, 0, height / bands);
    for (std::thread &thread : threads) {
        thread.join();
    }
}

template <typename Work> void inBands(int height, Work work)
{
    inNumberedBands(height, [&work](int, int top, int bottom) { work(top, bottom); });
}

// Runs `work(part)` for parts 0 … count − 1, spread over the machine's cores.
template <typename Work> void inParts(int count, Work work)
{
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    const int threads = std::min(cores, count);
    if (threads <= 1) {
        for (int part = 0; part < count; ++part) {
            work(part);
        }
        return;
    }
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&work, t, threads, count] {
            for (int part = t; part < count; part += threads) {
                work(part);
            }
        });
    }
    for (std::thread &thread : running) {
        thread.join();
    }
}

// The mask and what the opening takes from it are kept a bit to a pixel, 64 pixels to a word, the bits past the
// row's end clear: the least of three is their AND and the most their OR, a word's neighbours its bits shifted by
// one, so a word's work is a few operations for 64 pixels, and the runs are found a word at a time
// (phaseShare4000: the mask, the opening and the runs of a band of rows 20 → 6 ms, the share 85 → 59 ms).
using Bits = std::uint64_t;
constexpr int kWordBits = 64;

int wordsOf(int width)
{
    return (width + kWordBits - 1) / kWordBits;
}

// The bits of a row's last word that are pixels of it.
Bits lastWordMask(int width)
{
    const int used = width - (wordsOf(width) - 1) * kWordBits;
    return used == kWordBits ? ~Bits(0) : (Bits(1) << used) - 1;
}

// Whether any bit of `row` from `from` to `to` (both within the row, from ≤ to) is set.
bool anyBit(const Bits *row, int from, int to)
{
    const int first = from / kWordBits;
    const int last = to / kWordBits;
    const Bits low = ~Bits(0) << (from % kWordBits);
    const Bits high = ~Bits(0) >> (kWordBits - 1 - to % kWordBits);
    if (first == last) {
        return (row[first] & low & high) != 0;
    }
    if ((row[first] & low) != 0) {
        return true;
    }
    for (int i = first + 1; i < last; ++i) {
        if (row[i] != 0) {
            return true;
        }
    }
    return (row[last] & high) != 0;
}

// What an opening of the mask by a square of 2 × `radius` + 1 pixels (the least of each pixel's neighbours
// `radius` times over, then the most as often, the square cut at the picture's edge) takes away from it, for the
// rows [thinFirst, thinLast) of a picture `height` rows high, from the mask's rows [first, last) that reach
// 2 × `radius` beyond them each way as far as the picture goes: a band's own few rows of erosion, not whole planes
// between the steps (phaseShare4000: the 3 × 3 opening 60 → 12 ms).
void thinRows(const Bits *mask, int first, int last, int width, int height, int thinFirst, int thinLast, int radius,
              Bits *thin)
{
    const int words = wordsOf(width);
    const auto w = std::size_t(words);
    const Bits used = lastWordMask(width);
    std::vector<Bits> across(std::size_t(last - first) * w);
    std::vector<Bits> plane(mask, mask + across.size());
    const auto row = [&](std::vector<Bits> &rows, int y) { return rows.data() + std::size_t(y - first) * w; };
    // Beyond the picture's edge a pixel counts as set for the least (the square is cut there) and as clear for the
    // most, the bits past the row's end with it.
    const auto horizontal = [&](const Bits *__restrict s, Bits *__restrict t, bool least) {
        const Bits outside = least ? 1 : 0;
        for (int i = 0; i < words; ++i) {
            const Bits own = i + 1 == words && least ? s[i] | ~used : s[i];
            const Bits before = i > 0 ? s[i - 1] >> (kWordBits - 1) : outside;
            const Bits after = i + 1 < words ? s[i + 1] & 1 : outside;
            const Bits left = (own << 1) | before;
            const Bits right = (own >> 1) | (after << (kWordBits - 1));
            t[i] = least ? own & left & right : own | left | right;
        }
        t[words - 1] &= used;
    };
    // Rows the picture has beyond [first, last) are never needed: each step is taken only on the rows whose
    // neighbours the step before has made.
    const auto vertical = [&](std::vector<Bits> &rows, int y, Bits *__restrict t, bool least) {
        const Bits *__restrict own = row(rows, y);
        const Bits *__restrict above = y > 0 ? own - w : own;
        const Bits *__restrict below = y + 1 < height ? own + w : own;
        if (least) {
            for (std::size_t x = 0; x < w; ++x) {
                t[x] = own[x] & above[x] & below[x];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                t[x] = own[x] | above[x] | below[x];
            }
        }
    };
    // The rows [lo, hi) that hold the step's result.
    int lo = first;
    int hi = last;
    for (int step = 0; step < 2 * radius; ++step) {
        const bool least = step < radius;
        for (int y = lo; y < hi; ++y) {
            horizontal(row(plane, y), row(across, y), least);
        }
        lo = lo > 0 ? lo + 1 : 0;
        hi = hi < height ? hi - 1 : height;
        for (int y = lo; y < hi; ++y) {
            vertical(across, y, row(plane, y), least);
        }
    }
    for (int y = thinFirst; y < thinLast; ++y) {
        const Bits *__restrict in = mask + std::size_t(y - first) * w;
        const Bits *__restrict open = row(plane, y);
        Bits *__restrict t = thin + std::size_t(y - thinFirst) * w;
        for (std::size_t x = 0; x < w; ++x) {
            t[x] = in[x] & ~open[x];
        }
    }
}

// The bits of `count` ≤ 64 levels that are at or below `threshold`, sixteen at a time where the processor has SSE2
// (phaseShare4000: the phase's bits of a band of rows for the edges along the lines 1.5 → 0.3 ms).
Bits atOrBelow(const uchar *levels, int count, int threshold)
{
    Bits word = 0;
    int b = 0;
#if defined(__SSE2__)
    if (count == kWordBits) {
        const __m128i limit = _mm_set1_epi8(char(uchar(threshold)));
        for (; b < kWordBits; b += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + b));
            const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
            word |= Bits(std::uint32_t(_mm_movemask_epi8(below)) & 0xffffu) << b;
        }
    }
#endif
    for (; b < count; ++b) {
        word |= Bits(levels[b] <= threshold) << b;
    }
    return word;
}

void setBits(Bits *row, int from, int to)
{
    for (int x = from; x <= to; ++x) {
        row[x / kWordBits] |= Bits(1) << (x % kWordBits);
    }
}

// A row of bits with each bit joined by its neighbours on either side (the most of three along the row).
void widenRow(const Bits *row, int words, Bits *target)
{
    for (int i = 0; i < words; ++i) {
        const Bits before = i > 0 ? row[i - 1] >> (kWordBits - 1) : 0;
        const Bits after = i + 1 < words ? row[i + 1] << (kWordBits - 1) : 0;
        target[i] = row[i] | (row[i] << 1) | before | (row[i] >> 1) | after;
    }
}

// The edge pixels of the phase along the lines, found band by band: those of the band's own rows reached along
// the edge from a line's end, and how many of them lie at each level.
struct EdgeWalk
{
    // The band's first row, and from it the pixels reached, a bit to a pixel.
    int top = 0;
    std::vector<Bits> reached;
    std::array<qint64, 256> atLevel{};
    // The seeds' pixels in the band's rows, and their sides that face a pixel not of them.
    qint64 linePixels = 0;
    qint64 lineSides = 0;
};

// A boundary line that runs along a grain of the phase is as dark as the grain and joins it: the opening keeps it
// with the grain, and the grain is counted one half of a line wider on every side that borders the other phase's
// grains (on the synthetic pictures 0.4 to 2.7 points of share too much). Such a stretch of the grain's edge is
// told by the lines that leave it: the lines between the other phase's grains end on the grain's edge, and the
// line along the edge runs from one such end to the next, along the side of the other phase's grain beyond it.
// So the phase's edge pixels (beside a pixel of the other phase or of a line left out) reached along the edge from
// a line's end within `reach` steps, the other phase's mean chord, are where half a line lies. A grain or a
// particle that no line reaches keeps its edge, and so does the edge around a particle on a picture whose few
// lines end far from it: taking half a line off every grain a line touched, rather than only along the edge the
// lines reach, read a spheroidised steel's matrix 13 points low. The walk starts beside the pixels of `seeds`
// (wordsOf(width) words a row: the lines, or a layer of the edge taken before) and, for the rows [top, bottom),
// goes over the rows `reach` beyond them each way, where every path of `reach` steps to them lies.
EdgeWalk walkEdges(const uchar *levels, int width, int height, int threshold, bool dark, const Bits *seeds, int reach,
                   int top, int bottom)
{
    EdgeWalk result;
    const auto w = std::size_t(width);
    const int words = wordsOf(width);
    const auto ww = std::size_t(words);
    const Bits used = lastWordMask(width);
    const int from = std::max(0, top - reach);
    const int to = std::min(height, bottom + reach);
    const int phaseFrom = std::max(0, from - 1);
    const int phaseTo = std::min(height, to + 1);
    const auto seedRow = [&](int y) { return seeds + std::size_t(y) * ww; };
    // The seeds' pixels and the sides of them that face another pixel, in the band's own rows.
    for (int y = top; y < bottom; ++y) {
        const Bits *l = seedRow(y);
        for (int i = 0; i < words; ++i) {
            const Bits before = i > 0 ? l[i - 1] >> (kWordBits - 1) : 1;
            const Bits after = i + 1 < words ? l[i + 1] << (kWordBits - 1) : 0;
            const Bits left = (l[i] << 1) | before;
            Bits right = (l[i] >> 1) | after;
            // The picture's edge is no side of a line.
            if (i + 1 == words) {
                right |= Bits(1) << ((width - 1) % kWordBits);
            }
            const Bits above = y > 0 ? seedRow(y - 1)[i] : ~Bits(0);
            const Bits below = y + 1 < height ? seedRow(y + 1)[i] : ~Bits(0);
            result.linePixels += std::popcount(l[i]);
            result.lineSides += std::popcount(l[i] & ~left) + std::popcount(l[i] & ~right) +
                                std::popcount(l[i] & ~above) + std::popcount(l[i] & ~below);
        }
    }
    if (reach < 1) {
        return result;
    }
    const int rows = to - from;
    std::vector<Bits> phase(std::size_t(phaseTo - phaseFrom) * ww);
    const Bits flip = dark ? 0 : ~Bits(0);
    for (int y = phaseFrom; y < phaseTo; ++y) {
        const uchar *grey = levels + std::size_t(y) * w;
        Bits *target = phase.data() + std::size_t(y - phaseFrom) * ww;
        for (int i = 0; i < words; ++i) {
            const uchar *part = grey + std::size_t(i) * kWordBits;
            const int count = std::min(kWordBits, width - i * kWordBits);
            target[i] = (atOrBelow(part, count, threshold) ^ flip) & (i + 1 == words ? used : ~Bits(0));
        }
    }
    // A pixel of the phase with one of its four neighbours out of it; beyond the picture's edge is no neighbour.
    std::vector<Bits> edge(std::size_t(rows) * ww);
    std::vector<Bits> seen(edge.size(), 0);
    std::vector<Bits> near(ww);
    std::vector<Bits> widened(ww);
    // The rows [lo, hi] that hold the walk's front.
    int lo = to;
    int hi = from - 1;
    for (int y = from; y < to; ++y) {
        const Bits *own = phase.data() + std::size_t(y - phaseFrom) * ww;
        const Bits *above = y > 0 ? own - ww : own;
        const Bits *below = y + 1 < height ? own + ww : own;
        Bits *target = edge.data() + std::size_t(y - from) * ww;
        std::fill(near.begin(), near.end(), 0);
        for (const int ly : {y - 1, y, y + 1}) {
            if (ly >= 0 && ly < height) {
                widenRow(seedRow(ly), words, widened.data());
                for (std::size_t i = 0; i < ww; ++i) {
                    near[i] |= widened[i];
                }
            }
        }
        for (int i = 0; i < words; ++i) {
            const Bits o = own[std::size_t(i)];
            const Bits left = (o << 1) | (i > 0 ? own[std::size_t(i) - 1] >> (kWordBits - 1) : 1);
            const Bits right = (o >> 1) | (i + 1 < words ? own[std::size_t(i) + 1] << (kWordBits - 1) : 0) |
                               (i + 1 == words ? Bits(1) << ((width - 1) % kWordBits) : 0);
            const Bits e = o & ~(left & right & above[std::size_t(i)] & below[std::size_t(i)]);
            target[std::size_t(i)] = e;
            // The walk starts at the edge pixels beside a line's pixel.
            const Bits start = e & near[std::size_t(i)];
            seen[std::size_t(y - from) * ww + std::size_t(i)] = start;
            if (start != 0) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        }
    }
    // The walk a step at a time for all its front at once, as bits: the front's eight neighbours on the edge not yet
    // seen are the next front, over the rows the front reaches (phaseShare4000: the walk of a band of rows 4.4 ms
    // pixel by pixel from a queue, 1.3 ms so).
    std::vector<Bits> front = seen;
    std::vector<Bits> next(seen.size(), 0);
    std::vector<Bits> wide(seen.size());
    const auto at = [&](std::vector<Bits> &plane, int y) { return plane.data() + std::size_t(y - from) * ww; };
    for (int step = 1; step < reach && lo <= hi; ++step) {
        for (int y = lo; y <= hi; ++y) {
            widenRow(at(front, y), words, at(wide, y));
        }
        int nextLo = to;
        int nextHi = from - 1;
        for (int y = std::max(from, lo - 1); y <= std::min(to - 1, hi + 1); ++y) {
            Bits *n = at(next, y);
            Bits *s = at(seen, y);
            const Bits *e = at(edge, y);
            const Bits *up = y - 1 >= lo ? at(wide, y - 1) : nullptr;
            const Bits *middle = y >= lo && y <= hi ? at(wide, y) : nullptr;
            const Bits *down = y + 1 <= hi ? at(wide, y + 1) : nullptr;
            Bits any = 0;
            for (std::size_t i = 0; i < ww; ++i) {
                const Bits around = (up ? up[i] : 0) | (middle ? middle[i] : 0) | (down ? down[i] : 0);
                const Bits fresh = around & e[i] & ~s[i];
                n[i] = fresh;
                s[i] |= fresh;
                any |= fresh;
            }
            if (any != 0) {
                nextLo = std::min(nextLo, y);
                nextHi = std::max(nextHi, y);
            }
        }
        std::swap(front, next);
        // The old front, now in `next`, cleared for the step after.
        for (int y = lo; y <= hi; ++y) {
            std::fill_n(at(next, y), ww, 0);
        }
        lo = nextLo;
        hi = nextHi;
    }
    result.top = top;
    result.reached.assign(at(seen, top), at(seen, top) + std::size_t(bottom - top) * ww);
    for (int y = top; y < bottom; ++y) {
        const Bits *s = at(seen, y);
        const uchar *grey = levels + std::size_t(y) * w;
        for (int i = 0; i < words; ++i) {
            Bits bits = s[std::size_t(i)];
            while (bits != 0) {
                ++result.atLevel[grey[std::size_t(i) * kWordBits + std::size_t(std::countr_zero(bits))]];
                bits &= bits - 1;
            }
        }
    }
    return result;
}

// Half the lines' own width taken from the phase's edge along them (walkEdges), a layer of pixels at a time: of
// the edge pixels reached, all where half a width is a pixel or more, else the share that half a width is of a
// pixel (a line 1 px wide: half of them), those that lie nearest the other phase's grey first, as a pixel half
// covered by a line is; the next layer the edge pixels beside those taken. The lines' width is their area over half
// their outline, the outline counted as the sides of their pixels that face another, times π/4 for a line at every
// angle (on the synthetic pictures 1.09, 1.50, 1.53, 1.95 and 2.23 px for lines drawn 1, 1.5, 1.5, 2 and 2.5 px
// wide). `lineBits` (wordsOf(width) words a row) are the pixels left out as lines; the pixels taken are pushed to
// the other phase's side in `levels`, and their number returned.
qint64 trimLineEdges(uchar *levels, int width, int height, int threshold, bool dark, const Bits *lineBits, int reach)
{
    const auto words = std::size_t(wordsOf(width));
    std::vector<EdgeWalk> walks(std::size_t(bandsOf(height)));
    // The pixels the layer before took, for the next layer to start beside.
    std::vector<Bits> taken;
    double depth = 0.0;
    qint64 total = 0;
    for (int layer = 0; layer == 0 || layer < depth; ++layer) {
        const Bits *seeds = layer == 0 ? lineBits : taken.data();
        inNumberedBands(height, [&](int band, int top, int bottom) {
            walks[std::size_t(band)] =
                walkEdges(levels, width, height, threshold, dark, seeds, layer == 0 ? reach : 1, top, bottom);
        });
        std::array<qint64, 256> atLevel{};
        qint64 reached = 0;
        for (const EdgeWalk &walk : walks) {
            for (std::size_t l = 0; l < atLevel.size(); ++l) {
                atLevel[l] += walk.atLevel[l];
                reached += walk.atLevel[l];
            }
        }
        if (layer == 0) {
            qint64 pixels = 0;
            qint64 sides = 0;
            for (const EdgeWalk &walk : walks) {
                pixels += walk.linePixels;
                sides += walk.lineSides;
            }
            if (pixels == 0 || sides == 0) {
                return 0;
            }
            depth = 4.0 * double(pixels) / (std::numbers::pi * double(sides));
        }
        const auto count = qint64(std::lround(double(reached) * std::clamp(depth - layer, 0.0, 1.0)));
        if (count == 0) {
            break;
        }
        // The level at which the pixels taken end, and how many of that level are taken, the bands in order.
        int cut = dark ? 255 : 0;
        qint64 atCut = count;
        for (int k = 0; k < 256; ++k) {
            const int l = dark ? 255 - k : k;
            if (atLevel[std::size_t(l)] >= atCut) {
                cut = l;
                break;
            }
            atCut -= atLevel[std::size_t(l)];
        }
        std::vector<qint64> quota(walks.size());
        for (std::size_t b = 0; b < walks.size(); ++b) {
            quota[b] = std::clamp(atCut, qint64(0), walks[b].atLevel[std::size_t(cut)]);
            atCut -= quota[b];
        }
        const bool more = layer + 1 < depth;
        if (more) {
            taken.assign(words * std::size_t(height), 0);
        }
        inNumberedBands(height, [&](int band, int, int) {
            qint64 left = quota[std::size_t(band)];
            const EdgeWalk &walk = walks[std::size_t(band)];
            for (std::size_t r = 0; r < walk.reached.size() / std::max<std::size_t>(words, 1); ++r) {
                const std::size_t y = std::size_t(walk.top) + r;
                uchar *grey = levels + y * std::size_t(width);
                for (std::size_t i = 0; i < words; ++i) {
                    Bits bits = walk.reached[r * words + i];
                    while (bits != 0) {
                        const int bit = std::countr_zero(bits);
                        bits &= bits - 1;
                        uchar &l = grey[i * kWordBits + std::size_t(bit)];
                        if ((dark ? l > cut : l < cut) || (l == cut && left-- > 0)) {
                            l = dark ? uchar(255) : uchar(0);
                            if (more) {
                                taken[y * words + i] |= Bits(1) << bit;
                            }
                        }
                    }
                }
            }
        });
        total += count;
    }
    return total;
}

// The pixels of a set of lines, a bit to a pixel, and the sides of them that face a pixel not of them.
struct LineOutline
{
    qint64 pixels = 0;
    qint64 sides = 0;
    // Their width: their area over half their outline, the outline counted in pixel sides, which along a line at
    // every angle run 4/π times its length.
    double width() const { return sides > 0 ? 8.0 * double(pixels) / (std::numbers::pi * double(sides)) : 0.0; }
};

LineOutline outlineOf(const Bits *bits, int width, int height)
{
    LineOutline outline;
    const int words = wordsOf(width);
    const auto ww = std::size_t(words);
    for (int y = 0; y < height; ++y) {
        const Bits *l = bits + std::size_t(y) * ww;
        for (int i = 0; i < words; ++i) {
            if (l[i] == 0) {
                continue;
            }
            // The picture's edge is no side of a line.
            const Bits before = i > 0 ? l[i - 1] >> (kWordBits - 1) : 1;
            const Bits after = i + 1 < words ? l[i + 1] << (kWordBits - 1) : Bits(1) << ((width - 1) % kWordBits);
            const Bits left = (l[i] << 1) | before;
            const Bits right = (l[i] >> 1) | after;
            const Bits above = y > 0 ? l[std::ptrdiff_t(i) - std::ptrdiff_t(ww)] : ~Bits(0);
            const Bits below = y + 1 < height ? l[std::size_t(i) + ww] : ~Bits(0);
            outline.pixels += std::popcount(l[i]);
            outline.sides += std::popcount(l[i] & ~left) + std::popcount(l[i] & ~right) + std::popcount(l[i] & ~above) +
                             std::popcount(l[i] & ~below);
        }
    }
    return outline;
}

// std::clamp(std::lround(v), 0, 255) without the library call per pixel: the fraction of a float below 255 is
// exact, and anything at or below zero (or not a number) is level 0 as lround's result clamped would be
// (phaseShare4000, with the depth summed in an integer: median 545 → 522 ms).
uchar level(float v)
{
    // Held to 0 … 255 first, without a branch: at 0 and at 255 the fraction is nothing.
    const float held = std::min(v > 0.0f ? v : 0.0f, 255.0f);
    const int whole = int(held);
    return uchar(whole + (held - float(whole) >= 0.5f ? 1 : 0));
}

// The levels of a row of bytes evened out by `factors` and moved by `shift`: min(byte × factor, 255) + shift to
// its level, as evenRow and level one after the other. Sixteen pixels at a time where the processor has SSE2,
// each step the same single-precision operation in the same order, so the same bits; the comparisons are taken
// the way round that std::min and std::max take them, so that a value that is not a number goes where it went
// (phaseShare4000: the levels of a band of rows 4.6 → 0.9 ms).
void evenLevels(const uchar *__restrict bytes, const float *__restrict factors, float shift, int width,
                uchar *__restrict levels)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128 nothing = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 moved = _mm_set1_ps(shift);
    const __m128i zero = _mm_setzero_si128();
    // level(std::min(byte × factor, 255) + shift) of four pixels.
    const auto four = [&](__m128i whole, const float *f) {
        const __m128 product = _mm_mul_ps(_mm_cvtepi32_ps(whole), _mm_loadu_ps(f));
        // std::min(v, 255): v unless 255 < v; then std::max-like: v where v > 0, else 0.
        const __m128 evened = _mm_add_ps(_mm_min_ps(top, product), moved);
        const __m128 held = _mm_min_ps(top, _mm_max_ps(evened, nothing));
        const __m128i truncated = _mm_cvttps_epi32(held);
        const __m128 fraction = _mm_sub_ps(held, _mm_cvtepi32_ps(truncated));
        // The comparison's all-ones is −1: subtracting it adds one.
        return _mm_sub_epi32(truncated, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + x));
        const __m128i low = _mm_unpacklo_epi8(sixteen, zero);
        const __m128i high = _mm_unpackhi_epi8(sixteen, zero);
        const __m128i a = four(_mm_unpacklo_epi16(low, zero), factors + x);
        const __m128i b = four(_mm_unpackhi_epi16(low, zero), factors + x + 4);
        const __m128i c = four(_mm_unpacklo_epi16(high, zero), factors + x + 8);
        const __m128i d = four(_mm_unpackhi_epi16(high, zero), factors + x + 12);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(levels + x), packed);
    }
#endif
    for (; x < width; ++x) {
        levels[x] = level(std::min(float(bytes[x]) * factors[x], 255.0f) + shift);
    }
}

// Adds a row's levels to `histogram`, in four tallies a pixel after another rather than one: a picture of a
// few greys adds to the same count pixel after pixel, each addition waiting for the one before (phaseShare4000: the
// first histogram 1.4 → 1.2 ms, the count of a band of rows 0.94 → 0.8 ms).
void countLevels(const uchar *row, int width, GreyHistogram &histogram)
{
    std::array<std::array<quint32, 256>, 4> tallies{};
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        ++tallies[0][row[x]];
        ++tallies[1][row[x + 1]];
        ++tallies[2][row[x + 2]];
        ++tallies[3][row[x + 3]];
    }
    for (; x < width; ++x) {
        ++tallies[0][row[x]];
    }
    for (std::size_t i = 0; i < 256; ++i) {
        histogram[i] += tallies[0][i] + tallies[1][i] + tallies[2][i] + tallies[3][i];
    }
}

// How well Otsu's level parts the histogram: the variance between its two classes as a share of the whole. One
// normal hump split at its middle gives 2/π ≈ 0.64; the secondary-electron superalloy pictures 0.61 to 0.63, an
// optical ductile iron 0.91, an etched ferrite 0.80.
double otsuSeparation(const GreyHistogram &histogram)
{
    double total = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        total += double(histogram[i]);
        sum += double(histogram[i]) * double(i);
    }
    if (!(total > 0.0)) {
        return 1.0;
    }
    const double mean = sum / total;
    double variance = 0.0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        variance += double(histogram[i]) * (double(i) - mean) * (double(i) - mean);
    }
    variance /= total;
    const int level = otsuThreshold(histogram);
    double below = 0.0;
    double belowSum = 0.0;
    for (int i = 0; i <= level; ++i) {
        below += double(histogram[std::size_t(i)]);
        belowSum += double(histogram[std::size_t(i)]) * double(i);
    }
    if (!(variance > 0.0) || !(below > 0.0) || !(below < total)) {
        return 1.0;
    }
    const double w = below / total;
    const double low = belowSum / below;
    const double high = (sum - belowSum) / (total - below);
    return w * (1.0 - w) * (high - low) * (high - low) / variance;
}
constexpr double kOneHump = 0.7;

// The grey at which the phases part, as a hand tracer places it: halfway between the dark phase's core and the
// light phase's crest beside it. On a secondary-electron picture the edges of a particle are soft and the light
// channels between particles are thin and bright at their crest, so the histogram is one hump and Otsu's level
// sits at its middle, brighter than the halfway grey of the edges (spot1, me3, pt2: 2.6, 4.5 and 4.3 points of
// share too much of the dark phase); the lightest and darkest grey within a few pixels of each point give the
// crest and the core wherever an edge is within reach (on the hand masks the traced outline lies at 113, 116 and
// 94 where those midpoints are 113.5, 115.5 and 94), and their midpoint, averaged over the places that show at
// least half the usual spread, is the parting grey. Noise gives even the inside of a large particle that much
// spread, so the average also leans toward the grey of whichever phase covers more of the picture; where one phase
// is a small minority the lean would put the parting in the other's texture, and so only a histogram of one hump
// is parted this way (otsuSeparation). On a noisy picture the share is counted on the picture calmed by the same blur,
// so that noise does not scatter pixels across a parting that one grey level moves by three points of share. Where a
// light channel is narrower than about two and a half times its edges' softness its crest never reaches the light
// phase's grey and the parting falls too dark (a 4 px channel with edges of 2 px: 3.7 points of share too little); the
// superalloy pictures' channels are five to eight times as wide as their edges are soft.
constexpr double kCalming = 1.5;
constexpr int kReach = 6;

// On a picture larger than this the parting and the noise are judged on bands of rows spread over it rather than
// on every row: one number of the whole picture needs no sixteen million samples (phaseShare4000, with the
// lighting below: 2.4 s → 0.86 s); bands of sixteen rows, half a million samples at 4000 × 4000, rather than of
// thirty-two (103 → 97 ms).
constexpr qint64 kJudgedWhole = 4'000'000;
constexpr int kBandRows = 16;
constexpr int kBandEvery = 512;

struct Judgement
{
    // < 0: no edges to go by.
    double parting = -1.0;
    // The usual spread between crest and core, and the noise of the picture as it is and calmed.
    float usual = 0.0f;
    double noise = 0.0;
    double calmNoise = 0.0;
    // The mean run along the rows of the calmed picture, below and above the first threshold, in pixels.
    double darkChord = 0.0;
    double lightChord = 0.0;
};

// The medians are read from counts in steps of a sixty-fourth of a grey level, which neighbouring bands add up,
// rather than by sorting the samples of all bands together (phaseShare4000: the judgement 37 → 21 ms).
constexpr int kFine = 64;
using FineCounts = std::vector<qint64>;

void countFine(FineCounts &counts, float v)
{
    ++counts[std::size_t(std::clamp(int(v * float(kFine)), 0, 256 * kFine - 1))];
}

// The lower edge of the step in which the middle sample falls: whole greys are read exactly.
double fineMedian(const FineCounts &counts)
{
    qint64 total = 0;
    for (const qint64 c : counts) {
        total += c;
    }
    qint64 seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (seen > total / 2) {
            return double(i) / kFine;
        }
    }
    return 0.0;
}

// `rows(top, count)`: the evened picture's rows [top, top + count) as a plane.
template <typename Rows> Judgement judge(int width, int height, int firstThreshold, Rows rows)
{
    const bool whole = qint64(width) * height <= kJudgedWhole;
    // Each band is read with a margin of the blur's and the reach's width, so that inside it crest and core are
    // what they are on the whole picture.
    constexpr int kMargin = kReach + 4;
    struct Samples
    {
        std::vector<float> spreads;
        std::vector<float> middles;
        // Cleared on the band's own core, not all on one before the bands begin.
        FineCounts spreadCounts;
        FineCounts steps;
        FineCounts calmSteps;
        double sum = 0.0;
        qint64 count = 0;
        qint64 darkPixels = 0;
        qint64 darkRuns = 0;
        qint64 lightPixels = 0;
        qint64 lightRuns = 0;
    };
    std::vector<int> tops;
    for (int top = 0; top < height; top += whole ? height : kBandEvery) {
        tops.push_back(top);
    }
    std::vector<Samples> samples(tops.size());
    // The bands are judged side by side, one to a core (phaseShare4000: the judgement 107 → 37 ms).
    inParts(int(tops.size()), [&](int part) {
        const int top = tops[std::size_t(part)];
        Samples &own = samples[std::size_t(part)];
        const int count = whole ? height : std::min(kBandRows, height - top);
        const int from = whole ? 0 : std::max(0, top - kMargin);
        const int to = whole ? height : std::min(height, top + count + kMargin);
        const Plane band = rows(from, to - from);
        const Plane calm = gaussianBlur(band, kCalming);
        const Plane crest = squareMaximum(calm, kReach);
        const Plane core = squareMinimum(calm, kReach);
        own.spreadCounts.assign(std::size_t(256 * kFine), 0);
        own.steps.assign(std::size_t(256 * kFine), 0);
        own.calmSteps.assign(std::size_t(256 * kFine), 0);
        own.spreads.reserve(std::size_t(count) * std::size_t(width));
        own.middles.reserve(std::size_t(count) * std::size_t(width));
        for (int y = top - from; y < top - from + count; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(width);
            const float *b = band.values.data() + row;
            const float *c = calm.values.data() + row;
            const float *high = crest.values.data() + row;
            const float *low = core.values.data() + row;
            const auto level = float(firstThreshold) + 0.5f;
            for (int x = 0; x < width; ++x) {
                const bool light = c[x] > level;
                (light ? own.lightPixels : own.darkPixels) += 1;
                if (x == 0 || light != (c[x - 1] > level)) {
                    (light ? own.lightRuns : own.darkRuns) += 1;
                }
                own.spreads.push_back(high[x] - low[x]);
                own.middles.push_back(0.5f * (high[x] + low[x]));
                countFine(own.spreadCounts, high[x] - low[x]);
                if (x > 0) {
                    countFine(own.steps, std::abs(b[x] - b[x - 1]));
                    countFine(own.calmSteps, std::abs(c[x] - c[x - 1]));
                }
            }
        }
    });
    FineCounts spreads(std::size_t(256 * kFine), 0);
    FineCounts steps(std::size_t(256 * kFine), 0);
    FineCounts calmSteps(std::size_t(256 * kFine), 0);
    qint64 darkPixels = 0;
    qint64 darkRuns = 0;
    qint64 lightPixels = 0;
    qint64 lightRuns = 0;
    for (const Samples &own : samples) {
        darkPixels += own.darkPixels;
        darkRuns += own.darkRuns;
        lightPixels += own.lightPixels;
        lightRuns += own.lightRuns;
        for (std::size_t i = 0; i < spreads.size(); ++i) {
            spreads[i] += own.spreadCounts[i];
            steps[i] += own.steps[i];
            calmSteps[i] += own.calmSteps[i];
        }
    }
    // As planeNoise: the median absolute step of neighbours taken to a deviation of one pixel.
    const auto deviation = [](const FineCounts &counts) { return 1.4826 * fineMedian(counts) / std::sqrt(2.0); };
    Judgement judgement;
    judgement.noise = deviation(steps);
    judgement.calmNoise = deviation(calmSteps);
    judgement.usual = float(fineMedian(spreads));
    judgement.darkChord = darkRuns > 0 ? double(darkPixels) / double(darkRuns) : 0.0;
    judgement.lightChord = lightRuns > 0 ? double(lightPixels) / double(lightRuns) : 0.0;
    if (!(judgement.usual > 1.0f)) {
        return judgement;
    }
    inParts(int(samples.size()), [&](int part) {
        Samples &own = samples[std::size_t(part)];
        for (std::size_t i = 0; i < own.spreads.size(); ++i) {
            if (own.spreads[i] >= 0.5f * judgement.usual) {
                own.sum += double(own.middles[i]);
                ++own.count;
            }
        }
    });
    double sum = 0.0;
    qint64 count = 0;
    for (const Samples &own : samples) {
        sum += own.sum;
        count += own.count;
    }
    if (count > 0) {
        judgement.parting = sum / double(count);
    }
    return judgement;
}

// The share and, in `counted`, the picture's grey with its lighting evened out and the lines left out pushed to the
// other side of the threshold.
PhaseShare analyse(const QImage &image, Phase phase, int threshold, QImage *counted)
{
    PhaseShare share;
    share.phase = phase;
    if (image.isNull()) {
        return share;
    }
    const QImage bytes = greyForAnalysis(image);
    const int width = bytes.width();
    const int height = bytes.height();
    const std::size_t size = std::size_t(width) * std::size_t(height);
    // The lighting is judged on the light phase alone (above a first Otsu threshold), whose shade is even: a
    // picture with more of the dark phase to one side is not lighting to be evened out.
    GreyHistogram first{};
    std::mutex adding;
    inBands(height, [&](int top, int bottom) {
        GreyHistogram own{};
        for (int y = top; y < bottom; ++y) {
            countLevels(bytes.constScanLine(y), width, own);
        }
        const std::lock_guard lock(adding);
        for (std::size_t i = 0; i < own.size(); ++i) {
            first[i] += own[i];
        }
    });
    const int firstThreshold = otsuThreshold(first);
    const Lighting lighting = fitLightingAbove(bytes, firstThreshold);
    // Lighting that moves no grey by half a level is left as it is, and the picture's own bytes are counted.
    const bool uneven = lighting.valid && lighting.largestChange() * 255.0 >= 0.5;
    // A row of the evened picture: the bytes times a row of the lighting's factors, not the quadratic in two
    // coordinates per pixel (phaseShare4000: 864 → 545 ms), and made only as it is needed rather than kept as a
    // plane of the whole picture (54 ms less).
    const auto evenRow = [&](int y, float *target, std::vector<float> &factors) {
        const uchar *line = bytes.constScanLine(y);
        if (!uneven) {
            std::copy_n(line, width, target);
            return;
        }
        factors.resize(std::size_t(width));
        lighting.rowFactors(y, factors.data());
        for (int x = 0; x < width; ++x) {
            target[x] = std::min(float(line[x]) * factors[std::size_t(x)], 255.0f);
        }
    };
    const auto rows = [&](int top, int count) {
        Plane band{width, count, std::vector<float>(std::size_t(width) * std::size_t(count))};
        inBands(count, [&](int from, int to) {
            std::vector<float> factors;
            for (int y = from; y < to; ++y) {
                evenRow(top + y, band.values.data() + std::size_t(y) * std::size_t(width), factors);
            }
        });
        return band;
    };
    const Judgement judgement = judge(width, height, firstThreshold, rows);
    // Calmed only where noise of three deviations would carry a pixel from the halfway grey across the parting:
    // the blur would widen thin boundary lines past what their shape is told by (the synthetic pictures' spread is
    // 7 to 10 deviations of their noise, the secondary-electron pictures' 2.4 to 5).
    const bool calmed = judgement.usual < 6.0f * float(judgement.noise);
    const Plane grey = calmed ? gaussianBlur(rows(0, height), kCalming) : Plane{};
    // Where the histogram has two humps, Otsu's level parts them, and the picture's edges are no better guide: on an
    // optical ductile iron whose nodules are a tenth of it the edges' halfway grey, averaged where most places lie
    // in the ground, sits in the ground's own texture and counts 13.5 % for Otsu's 9.6 %. Only a histogram of one
    // hump, where Otsu's level is no more than its middle, is parted at the edges.
    const double separation = otsuSeparation(first);
    // Nor is a picture whose thinner phase lies in pieces shorter than the reach: around a piece of a few pixels,
    // blurred, no window holds that phase's own grey, and the lightest and darkest grey within reach are the
    // blurred peak of the piece and the ground beside it. On a spheroidised steel whose bright cementite particles
    // run 4.5 px along the rows on average the parting fell from Otsu's 163 to 142 and counted 76.5 % of matrix for
    // the hand mask's 87.1 % (Otsu 87.8 %); the secondary-electron superalloys' thinner phase runs 18 to 23 px, the
    // synthetic cuboids with channels of 3 px 14 px.
    const bool piecesInReach = std::min(judgement.darkChord, judgement.lightChord) >= double(kReach);
    const double parting = threshold >= 0 || separation >= kOneHump || !piecesInReach ? -1.0 : judgement.parting;
    GreyHistogram histogram{};
    // Left uninitialised, every byte written by the pass below on its own core, rather than cleared first on one
    // (phaseShare4000: 97 → 87 ms).
    const std::unique_ptr<uchar[]> levelStore(new uchar[size]);
    uchar *const levels = levelStore.get();
    // The parting grey falls between whole levels: the plane is moved by under one level so that it lies at a
    // level's upper half, and the share at the whole threshold is the share at that grey.
    const int whole = parting >= 0.0 ? int(std::floor(parting)) : 0;
    const auto shift = parting >= 0.0 ? float(double(whole) + 0.5 - parting) : 0.0f;
    // Whole greys moved by less than half a level stay where they are; by half a level, one up.
    const int up = shift >= 0.5f ? 1 : 0;
    inBands(height, [&](int top, int bottom) {
        GreyHistogram own{};
        std::vector<float> factors;
        for (int y = top; y < bottom; ++y) {
            uchar *target = levels + std::size_t(y) * std::size_t(width);
            if (calmed) {
                const float *line = grey.values.data() + std::size_t(y) * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    target[x] = level(line[x] + shift);
                }
            } else if (uneven) {
                // evenRow and the level in one pass.
                const uchar *line = bytes.constScanLine(y);
                factors.resize(std::size_t(width));
                lighting.rowFactors(y, factors.data());
                const float *f = factors.data();
                evenLevels(line, f, shift, width, target);
            } else {
                const uchar *line = bytes.constScanLine(y);
                for (int x = 0; x < width; ++x) {
                    target[x] = uchar(std::min(255, line[x] + up));
                }
            }
            countLevels(target, width, own);
        }
        const std::lock_guard lock(adding);
        for (std::size_t i = 0; i < own.size(); ++i) {
            histogram[i] += own[i];
        }
    });
    if (threshold >= 0) {
        share.threshold = std::min(threshold, 255);
    } else if (parting >= 0.0) {
        share.threshold = whole;
    } else {
        share.threshold = otsuThreshold(histogram);
    }
    const bool dark = phase == Phase::Dark;
    const auto inPhaseAt = [&](int level) { return (level <= share.threshold) == dark; };
    // The phase's pixels and how far beyond the threshold they lie, summed from the histogram of the same levels
    // rather than pixel by pixel: the same whole numbers.
    qint64 inPhase = 0;
    qint64 depthSum = 0;
    for (int l = 0; l < int(histogram.size()); ++l) {
        if (inPhaseAt(l)) {
            inPhase += histogram[std::size_t(l)];
            depthSum += histogram[std::size_t(l)] * std::abs(l - share.threshold);
        }
    }
    const int words = wordsOf(width);
    const Bits used = lastWordMask(width);
    // How far beyond the threshold the phase lies on average: a boundary line is as plainly dark as the phase, a
    // chain of noise specks hangs about the threshold.
    const double phaseDepth = inPhase > 0 ? double(depthSum) / double(inPhase) : 0.0;
    // ...and lies beyond it by more than the noise: on a noisy SEM picture specks near the threshold chain up.
    const double lineDepth = std::max(0.35 * phaseDepth, 3.0 * (calmed ? judgement.calmNoise : judgement.noise));
    // The lines that an opening by a square of 2 × `radius` + 1 pixels takes away from the rows [from, from + rows)
    // taken as a picture of their own, set in `lineBits` (wordsOf(width) words a row from the first, cleared), and
    // their number of pixels.
    const uchar *const allLevels = levels;
    const auto findLines = [&](int radius, int from, int rows, Bits *lineBits) {
        const uchar *const levels = allLevels + std::size_t(from) * std::size_t(width);
        const int height = rows;
        // The pieces the opening would take away, eight-connected, each judged by its shape: as runs along the rows,
        // found band by band side by side, then joined where runs of neighbouring rows touch (eight-connected), rather
        // than walked from pixel to pixel (phaseShare4000: the pieces 92 → 50 ms, and the share 125 → 110 ms with the
        // joining and the leaving out side by side). Each band makes its own rows of the mask and of what the opening
        // takes, with a margin, rather than planes of the whole picture (110 → 103 ms).
        struct Run
        {
            int y;
            int left;
            int right;
            qint64 depth;
        };
        // Each band keeps its runs in one list, row after row, where they are found, and the runs of the picture are
        // numbered band after band: no list per row, nor a copy of them all into one (phaseShare4000: 4 ms less, and
        // with the pieces numbered and summed side by side below 59 → 49 ms).
        struct Band
        {
            int top = 0;
            int bottom = 0;
            std::vector<Run> runs;
            // Where each of the band's rows starts in `runs`, and one past its last row.
            std::vector<std::size_t> rowStart;
            // The number of the band's first run among the picture's.
            std::size_t first = 0;
            std::size_t roots = 0;
            int firstPiece = 0;
            std::vector<std::size_t> spanning;
        };
        std::vector<Band> bands(static_cast<std::size_t>(bandsOf(height)));
        // The passes from here to the end each go band by band side by side, on one set of threads that wait for each
        // other between them, the work that needs the whole picture done by whichever arrives last, rather than on
        // threads started afresh for each pass (phaseShare4000: 38 → 34 ms).
        std::size_t runCount = 0;
        std::unique_ptr<std::size_t[]> parent;
        std::unique_ptr<std::size_t[]> rootOf;
        std::unique_ptr<int[]> piece;
        std::unique_ptr<char[]> spanningRoot;
        int pieces = 0;
        // Plain data, each row written where its piece is numbered.
        struct Piece
        {
            qint64 pixels;
            qint64 depth;
            int left;
            int right;
            int top;
            int bottom;
            bool line;
        };
        std::unique_ptr<Piece[]> table;
        const auto findRuns = [&](int index, int top, int bottom) {
            Band &band = bands[std::size_t(index)];
            band.top = top;
            band.bottom = bottom;
            band.rowStart.reserve(std::size_t(bottom - top) + 1);
            const int thinFirst = std::max(0, top - 1);
            const int thinLast = std::min(height, bottom + 1);
            const int first = std::max(0, thinFirst - 2 * radius);
            const int last = std::min(height, thinLast + 2 * radius);
            const auto w = std::size_t(width);
            const auto ww = std::size_t(words);
            std::vector<Bits> mask(std::size_t(last - first) * ww);
            // A pixel is in the phase where its level is at or below the threshold for the dark phase, above it for
            // the light one.
            const Bits flip = dark ? 0 : ~Bits(0);
            for (int y = first; y < last; ++y) {
                const uchar *grey = levels + std::size_t(y) * w;
                Bits *target = mask.data() + std::size_t(y - first) * ww;
                for (int i = 0; i < words; ++i) {
                    const uchar *part = grey + std::size_t(i) * kWordBits;
                    const int count = std::min(kWordBits, width - i * kWordBits);
                    target[i] = atOrBelow(part, count, share.threshold) ^ flip;
                }
                target[words - 1] &= used;
            }
            std::vector<Bits> thin(std::size_t(thinLast - thinFirst) * ww);
            thinRows(mask.data(), first, last, width, height, thinFirst, thinLast, radius, thin.data());
            const auto thinAt = [&](int y) { return thin.data() + std::size_t(y - thinFirst) * ww; };
            // A run touching no other, shorter than the shortest piece that is long and thin enough to be a line
            // (kLineElongation: a row of eight pixels), is a speck that stays counted, and is not joined with anything
            // (on the bench's picture one run in thirteen).
            const auto alone = [&](const Run &run) {
                const int from = std::max(0, run.left - 1);
                const int to = std::min(width - 1, run.right + 1);
                for (const int y : {run.y - 1, run.y + 1}) {
                    if (y >= 0 && y < height && anyBit(thinAt(y), from, to)) {
                        return false;
                    }
                }
                return true;
            };
            for (int y = top; y < bottom; ++y) {
                const Bits *line = thinAt(y);
                const uchar *grey = levels + std::size_t(y) * w;
                std::vector<Run> &own = band.runs;
                band.rowStart.push_back(own.size());
                int i = 0;
                Bits word = line[0];
                while (true) {
                    // The next set bit starts a run, the next clear one after it ends it; the bits past the row's end
                    // are clear.
                    while (word == 0 && ++i < words) {
                        word = line[i];
                    }
                    if (word == 0) {
                        break;
                    }
                    const int left = i * kWordBits + std::countr_zero(word);
                    Bits rest = ~line[i] & (~Bits(0) << (left % kWordBits));
                    while (rest == 0 && ++i < words) {
                        rest = ~line[i];
                    }
                    const int end = rest == 0 ? width : std::min(width, i * kWordBits + std::countr_zero(rest));
                    Run run{y, left, end - 1, 0};
                    for (int x = left; x < end; ++x) {
                        run.depth += std::abs(int(grey[x]) - share.threshold);
                    }
                    if (end - left >= kShortestLine || !alone(run)) {
                        own.push_back(run);
                    }
                    if (end >= width) {
                        break;
                    }
                    i = end / kWordBits;
                    word = line[i] & (~Bits(0) << (end % kWordBits));
                }
            }
            band.rowStart.push_back(band.runs.size());
        };
        // The runs numbered band after band; the tables of the runs uninitialised, each filled on its band's core, as
        // the levels above (87 → 83 ms).
        const auto afterRuns = [&] {
            for (Band &band : bands) {
                band.first = runCount;
                runCount += band.runs.size();
            }
            parent.reset(new std::size_t[runCount]);
            rootOf.reset(new std::size_t[runCount]);
            piece.reset(new int[runCount]);
            spanningRoot.reset(new char[runCount]);
        };
        // A parent is never after its child, and a root is the first run of its piece.
        const auto root = [&parent](std::size_t i) {
            while (parent[i] != i) {
                parent[i] = parent[parent[i]];
                i = parent[i];
            }
            return i;
        };
        // Joins the runs of a row (`a`, the first numbered `aFirst`) with those of the row below.
        const auto join = [&](const Run *a, std::size_t aFirst, std::size_t aCount, const Run *b, std::size_t bFirst,
                              std::size_t bCount) {
            std::size_t i = 0;
            std::size_t j = 0;
            while (i < aCount && j < bCount) {
                if (b[j].left <= a[i].right + 1 && a[i].left <= b[j].right + 1) {
                    const std::size_t ra = root(aFirst + i);
                    const std::size_t rb = root(bFirst + j);
                    parent[std::max(ra, rb)] = std::min(ra, rb);
                }
                // The run that ends first can touch nothing further along the other row.
                if (a[i].right < b[j].right) {
                    ++i;
                } else {
                    ++j;
                }
            }
        };
        const auto rowOf = [](const Band &band, int y) {
            const std::size_t from = band.rowStart[std::size_t(y - band.top)];
            return std::pair{from, band.rowStart[std::size_t(y - band.top) + 1] - from};
        };
        const auto joinRows = [&](const Band &upper, const Band &lower, int y) {
            const auto [a, aCount] = rowOf(upper, y);
            const auto [b, bCount] = rowOf(lower, y + 1);
            join(upper.runs.data() + a, upper.first + a, aCount, lower.runs.data() + b, lower.first + b, bCount);
        };
        // Within each band side by side (a band's runs lead only to its own), then across the bands' edges.
        const auto joinOwn = [&](int index) {
            const Band &band = bands[std::size_t(index)];
            for (std::size_t i = band.first; i < band.first + band.runs.size(); ++i) {
                parent[i] = i;
            }
            for (int y = band.top; y + 1 < band.bottom; ++y) {
                joinRows(band, band, y);
            }
        };
        const auto afterJoins = [&] {
            for (std::size_t b = 0; b + 1 < bands.size(); ++b) {
                joinRows(bands[b], bands[b + 1], bands[b].bottom - 1);
            }
        };
        // Each run's root, found by walking its parents without changing them, band by band side by side; the roots are
        // numbered in the order of the runs, band after band, and a run takes its root's number: the pieces are counted
        // in a table of their own, not one the size of the runs. A piece with runs in two bands has runs on both sides
        // of an edge between bands; every other lies in one band with its root, and is numbered and summed on that
        // band's core alone, the table's rows made there too (phaseShare4000: the numbering and the table 10 → 7 ms).
        const auto rootsOwn = [&](int index) {
            Band &band = bands[std::size_t(index)];
            for (std::size_t i = band.first; i < band.first + band.runs.size(); ++i) {
                std::size_t r = i;
                while (parent[r] != r) {
                    r = parent[r];
                }
                rootOf[i] = r;
                band.roots += r == i ? 1 : 0;
                spanningRoot[i] = 0;
            }
        };
        const auto afterRoots = [&] {
            for (Band &band : bands) {
                band.firstPiece = pieces;
                pieces += int(band.roots);
            }
            for (std::size_t b = 0; b + 1 < bands.size(); ++b) {
                for (const auto &[band, y] :
                     {std::pair{&bands[b], bands[b].bottom - 1}, std::pair{&bands[b + 1], bands[b].bottom}}) {
                    const auto [from, count] = rowOf(*band, y);
                    for (std::size_t i = band->first + from; i < band->first + from + count; ++i) {
                        spanningRoot[rootOf[i]] = 1;
                    }
                }
            }
            table = std::make_unique_for_overwrite<Piece[]>(std::size_t(pieces));
        };
        const auto add = [](Piece &p, const Run &run) {
            p.pixels += run.right - run.left + 1;
            p.depth += run.depth;
            p.left = std::min(p.left, run.left);
            p.right = std::max(p.right, run.right);
            p.top = std::min(p.top, run.y);
            p.bottom = std::max(p.bottom, run.y);
        };
        const auto numberOwn = [&](int index) {
            Band &band = bands[std::size_t(index)];
            int next = band.firstPiece;
            for (std::size_t k = 0; k < band.runs.size(); ++k) {
                const std::size_t i = band.first + k;
                const std::size_t r = rootOf[i];
                if (r < band.first) {
                    // Its root lies in a band above: numbered when all are.
                    band.spanning.push_back(k);
                    continue;
                }
                if (r == i) {
                    piece[i] = next++;
                    table[std::size_t(piece[i])] =
                        Piece{0, 0, std::numeric_limits<int>::max(), -1, std::numeric_limits<int>::max(), -1, false};
                } else {
                    piece[i] = piece[r];
                }
                if (spanningRoot[r]) {
                    band.spanning.push_back(k);
                } else {
                    add(table[std::size_t(piece[i])], band.runs[k]);
                }
            }
        };
        const auto afterNumbers = [&] {
            for (const Band &band : bands) {
                for (const std::size_t k : band.spanning) {
                    const std::size_t i = band.first + k;
                    piece[i] = piece[rootOf[i]];
                    add(table[std::size_t(piece[i])], band.runs[k]);
                }
            }
            for (int n = 0; n < pieces; ++n) {
                Piece &p = table[std::size_t(n)];
                const double w = p.right - p.left + 1;
                const double h = p.bottom - p.top + 1;
                const double depth = double(p.depth) / double(p.pixels);
                p.line = (w * w + h * h) / double(p.pixels) > kLineElongation && depth >= lineDepth;
            }
        };
        qint64 found = 0;
        const auto leaveOutOwn = [&](int index) {
            const Band &band = bands[std::size_t(index)];
            qint64 own = 0;
            for (std::size_t k = 0; k < band.runs.size(); ++k) {
                if (!table[std::size_t(piece[band.first + k])].line) {
                    continue;
                }
                const Run &run = band.runs[k];
                own += run.right - run.left + 1;
                setBits(lineBits + std::size_t(run.y) * std::size_t(words), run.left, run.right);
            }
            const std::lock_guard lock(adding);
            found += own;
        };
        int step = 0;
        const auto between = [&]() noexcept {
            switch (step++) {
            case 0:
                afterRuns();
                break;
            case 1:
                afterJoins();
                break;
            case 2:
                afterRoots();
                break;
            default:
                afterNumbers();
                break;
            }
        };
        std::barrier passes(std::ptrdiff_t(bands.size()), between);
        inNumberedBands(height, [&](int index, int top, int bottom) {
            findRuns(index, top, bottom);
            passes.arrive_and_wait();
            joinOwn(index);
            passes.arrive_and_wait();
            rootsOwn(index);
            passes.arrive_and_wait();
            numberOwn(index);
            passes.arrive_and_wait();
            leaveOutOwn(index);
        });
        return found;
    };
    // Lines as wide as the 3 × 3 opening outlast it and were counted with the phase (lines drawn 3 px wide: 42.95 %
    // for 33.44 %, 2.5 px: 22.69 % for 20.57 %). So the opening grows a pixel each side at a time, for as long as
    // what it takes away is a network of lines between the other phase's grains: thin pieces (each judged by its
    // shape as before) of at least half again as many pixels as the smaller opening found, their width (area over
    // half outline) no more than a quarter of the other phase's mean chord, and at least a quarter of the area a
    // network of that width around grains of that chord covers (about width × π/2 over chord and width). A small
    // particle is compact at every size and stays; the matrix between a spheroidised steel's particles, whose chord
    // is 4.5 px, is never looked at; the secondary-electron pictures have no thin pieces at any size; lines that
    // the 3 × 3 opening already finds gain a twentieth at 5 × 5 and stay with the smaller one, and so do the
    // particles and grain corners that the larger one would take with them.
    const double otherChord = dark ? judgement.lightChord : judgement.darkChord;
    std::vector<Bits> lineBits(std::size_t(words) * std::size_t(height), 0);
    // Whether lines of `found` pixels with this outline, in rows of `area` pixels where the smaller opening found
    // `smaller`, are taken.
    const auto taken = [&](qint64 found, qint64 smaller, const LineOutline &outline, double area) {
        if (found == 0 || double(found) < 1.5 * double(smaller)) {
            return false;
        }
        const double lineWidth = outline.width();
        const double network = lineWidth * std::numbers::pi / 2.0 / std::max(1.0, otherChord + lineWidth);
        return 4.0 * lineWidth <= otherChord && double(found) >= 0.25 * network * area;
    };
    // On a picture larger than kJudgedWhole a larger opening is first tried on blocks of rows spread over it, one to
    // a core, and on the whole picture only where it is taken there (phaseShare4000, whose lines the 3 × 3 opening
    // finds: 42 ms with no larger opening, 62 ms with the 5 × 5 one tried over the whole picture, 46 to 47 ms with
    // it tried on the blocks; ImageJ 51 ms).
    constexpr int kBlocks = 8;
    constexpr int kBlockRows = 128;
    const bool sampled = qint64(width) * height > kJudgedWhole && height >= 2 * kBlocks * kBlockRows;
    qint64 lines = findLines(1, 0, height, lineBits.data());
    for (int radius = 2; radius <= kWidestLineRadius && 4.0 * radius <= otherChord; ++radius) {
        std::vector<Bits> wider(lineBits.size(), 0);
        if (sampled) {
            std::array<qint64, kBlocks> smaller{};
            std::array<qint64, kBlocks> found{};
            std::array<LineOutline, kBlocks> outlines{};
            const auto ww = std::size_t(words);
            inParts(kBlocks, [&](int block) {
                const int from = (height - kBlockRows) * (2 * block + 1) / (2 * kBlocks);
                const std::size_t offset = std::size_t(from) * ww;
                const std::size_t count = std::size_t(kBlockRows) * ww;
                for (std::size_t i = offset; i < offset + count; ++i) {
                    smaller[std::size_t(block)] += std::popcount(lineBits[i]);
                }
                found[std::size_t(block)] = findLines(radius, from, kBlockRows, wider.data() + offset);
                outlines[std::size_t(block)] = outlineOf(wider.data() + offset, width, kBlockRows);
                std::fill_n(wider.data() + offset, count, 0);
            });
            LineOutline outline;
            qint64 there = 0;
            qint64 before = 0;
            for (std::size_t b = 0; b < std::size_t(kBlocks); ++b) {
                there += found[b];
                before += smaller[b];
                outline.pixels += outlines[b].pixels;
                outline.sides += outlines[b].sides;
            }
            if (!taken(there, before, outline, double(width) * kBlocks * kBlockRows)) {
                break;
            }
        }
        const qint64 more = findLines(radius, 0, height, wider.data());
        // The count before the outline, which is taken only of lines that may be taken.
        const bool worth = more > 0 && double(more) >= 1.5 * double(lines);
        if (!worth || !taken(more, lines, outlineOf(wider.data(), width, height), double(size))) {
            break;
        }
        lineBits.swap(wider);
        lines = more;
    }
    qint64 leftOut = lines;
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const Bits *bits = lineBits.data() + std::size_t(y) * std::size_t(words);
            uchar *line = levels + std::size_t(y) * std::size_t(width);
            for (int i = 0; i < words; ++i) {
                Bits word = bits[i];
                while (word != 0) {
                    line[std::size_t(i) * kWordBits + std::size_t(std::countr_zero(word))] = dark ? 255 : 0;
                    word &= word - 1;
                }
            }
        }
    });
    // And the half of a line that runs along a grain of the phase, as far along its edge as a side of the other
    // phase's grains reaches: that phase's mean chord.
    leftOut += trimLineEdges(levels, width, height, share.threshold, dark, lineBits.data(),
                             int(std::lround(dark ? judgement.lightChord : judgement.darkChord)));
    if (counted) {
        *counted = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            std::copy_n(levels + std::ptrdiff_t(y) * width, width, counted->scanLine(y));
        }
    }
    const double total = double(size);
    share.fraction = double(inPhase - leftOut) / total;
    share.linesLeftOut = double(leftOut) / total;
    share.valid = true;
    return share;
}

} // namespace

PhaseShare phaseShare(const QImage &image, Phase phase, int threshold)
{
    return analyse(image, phase, threshold, nullptr);
}

QImage phaseShareGrey(const QImage &image, Phase phase, int *otsu)
{
    QImage counted;
    const PhaseShare share = analyse(image, phase, -1, &counted);
    if (otsu) {
        *otsu = share.threshold;
    }
    return counted;
}

} // namespace tevrolan
