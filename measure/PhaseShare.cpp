#include "measure/PhaseShare.h"

#include "measure/GreyImage.h"
#include "measure/NetworkLines.h"
#include "measure/PlaneFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tevrolan {

namespace {

// A piece of what the opening takes away is a line when its extent squared is this many times its area: a round
// particle gives about 2.5, a 2 × 6 px rod 3.3, a boundary line 1.5 px wide and 20 px long 13.
constexpr double kLineElongation = 8.0;
// The fewest pixels in one row that pass kLineElongation: (8² + 1) / 8 > 8.
constexpr int kShortestLine = 8;

// Runs `work(top, bottom)` over bands of rows on the machine's cores, a band to a thread: the share's passes over
// the pixels are each a row's business (phaseShare4000: 545 → 350 ms on eight cores).
template <typename Work> void inBands(int height, Work work)
{
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    const int bands = std::clamp(height / 256, 1, cores);
    if (bands == 1) {
        work(0, height);
        return;
    }
    std::vector<std::thread> threads;
    for (int band = 1; band < bands; ++band) {
        threads.emplace_back(work, height * band / bands, height * (band + 1) / bands);
    }
    work(0, height / bands);
    for (std::thread &thread : threads) {
        thread.join();
    }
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

// What a 3 × 3 opening of the mask (the least of each pixel's neighbours, then the most, the square cut at the
// picture's edge) takes away from it, for the rows [thinFirst, thinLast) of a picture `height` rows high, from the
// mask's rows [first, last) that reach two beyond them each way as far as the picture goes: a band's own few rows
// of erosion, not whole planes between the steps (phaseShare4000: the opening 60 → 12 ms).
void thinRows(const uchar *mask, int first, int last, int width, int height, int thinFirst, int thinLast, char *thin)
{
    const auto w = std::size_t(width);
    std::vector<uchar> across(std::size_t(last - first) * w);
    std::vector<uchar> eroded(across.size());
    const auto row = [&](std::vector<uchar> &rows, int y) { return rows.data() + std::size_t(y - first) * w; };
    // The mask holds 0 and 1, so the least of three is their AND and the most their OR: plain byte operations
    // along a row, without a branch per pixel (phaseShare4000: 83 → 74 ms).
    const auto horizontal = [&](const uchar *__restrict s, uchar *__restrict t, bool least) {
        if (width == 1) {
            t[0] = s[0];
            return;
        }
        if (least) {
            t[0] = s[0] & s[1];
            for (int x = 1; x + 1 < width; ++x) {
                t[x] = s[x - 1] & s[x] & s[x + 1];
            }
            t[width - 1] = s[width - 2] & s[width - 1];
        } else {
            t[0] = s[0] | s[1];
            for (int x = 1; x + 1 < width; ++x) {
                t[x] = s[x - 1] | s[x] | s[x + 1];
            }
            t[width - 1] = s[width - 2] | s[width - 1];
        }
    };
    const auto vertical = [&](std::vector<uchar> &rows, int y, uchar *__restrict t, bool least) {
        const uchar *__restrict own = row(rows, y);
        const uchar *__restrict above = y > 0 ? own - w : own;
        const uchar *__restrict below = y + 1 < height ? own + w : own;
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
    for (int y = first; y < last; ++y) {
        horizontal(mask + std::size_t(y - first) * w, row(across, y), true);
    }
    const int erodedFirst = std::max(0, thinFirst - 1);
    const int erodedLast = std::min(height, thinLast + 1);
    for (int y = erodedFirst; y < erodedLast; ++y) {
        vertical(across, y, row(eroded, y), true);
    }
    for (int y = erodedFirst; y < erodedLast; ++y) {
        horizontal(row(eroded, y), row(across, y), false);
    }
    std::vector<uchar> opened(w);
    for (int y = thinFirst; y < thinLast; ++y) {
        vertical(across, y, opened.data(), false);
        const uchar *__restrict in = mask + std::size_t(y - first) * w;
        const uchar *__restrict open = opened.data();
        char *__restrict t = thin + std::size_t(y - thinFirst) * w;
        for (std::size_t x = 0; x < w; ++x) {
            t[x] = char(in[x] & (open[x] ^ 1));
        }
    }
}

// std::clamp(std::lround(v), 0, 255) without the library call per pixel: the fraction of a float below 255 is
// exact, and anything at or below zero (or not a number) is level 0 as lround's result clamped would be
// (phaseShare4000, with the depth summed in an integer: median 545 → 522 ms).
uchar level(float v)
{
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    const int whole = int(v);
    return uchar(whole + (v - float(whole) >= 0.5f ? 1 : 0));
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
template <typename Rows> Judgement judge(int width, int height, Rows rows)
{
    const bool whole = qint64(width) * height <= kJudgedWhole;
    // Each band is read with a margin of the blur's and the reach's width, so that inside it crest and core are
    // what they are on the whole picture.
    constexpr int kMargin = kReach + 4;
    struct Samples
    {
        std::vector<float> spreads;
        std::vector<float> middles;
        FineCounts spreadCounts = FineCounts(std::size_t(256 * kFine), 0);
        FineCounts steps = FineCounts(std::size_t(256 * kFine), 0);
        FineCounts calmSteps = FineCounts(std::size_t(256 * kFine), 0);
        double sum = 0.0;
        qint64 count = 0;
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
        own.spreads.reserve(std::size_t(count) * std::size_t(width));
        own.middles.reserve(std::size_t(count) * std::size_t(width));
        for (int y = top - from; y < top - from + count; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(width);
            const float *b = band.values.data() + row;
            const float *c = calm.values.data() + row;
            const float *high = crest.values.data() + row;
            const float *low = core.values.data() + row;
            for (int x = 0; x < width; ++x) {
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
    for (const Samples &own : samples) {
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
            const uchar *line = bytes.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                ++own[line[x]];
            }
        }
        const std::lock_guard lock(adding);
        for (std::size_t i = 0; i < own.size(); ++i) {
            first[i] += own[i];
        }
    });
    const int firstThreshold = otsuThreshold(first);
    const Lighting lighting = fitLighting(
        width, height, [&bytes](int x, int y) { return float(bytes.constScanLine(y)[x]); },
        [&bytes, firstThreshold](int x, int y) { return bytes.constScanLine(y)[x] > firstThreshold; });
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
    const Judgement judgement = judge(width, height, rows);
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
    const double parting = threshold >= 0 || separation >= kOneHump ? -1.0 : judgement.parting;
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
        std::vector<float> evened(static_cast<std::size_t>(width));
        for (int y = top; y < bottom; ++y) {
            uchar *target = levels + std::size_t(y) * std::size_t(width);
            if (calmed) {
                const float *line = grey.values.data() + std::size_t(y) * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    target[x] = level(line[x] + shift);
                }
            } else if (uneven) {
                evenRow(y, evened.data(), factors);
                for (int x = 0; x < width; ++x) {
                    target[x] = level(evened[std::size_t(x)] + shift);
                }
            } else {
                const uchar *line = bytes.constScanLine(y);
                for (int x = 0; x < width; ++x) {
                    target[x] = uchar(std::min(255, line[x] + up));
                }
            }
            for (int x = 0; x < width; ++x) {
                ++own[target[x]];
            }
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
    std::vector<std::vector<Run>> runsOfRow(static_cast<std::size_t>(height));
    qint64 inPhase = 0;
    // Whole numbers, summed exactly in an integer rather than along a chain of floating additions.
    qint64 depthSum = 0;
    inBands(height, [&](int top, int bottom) {
        const int thinFirst = std::max(0, top - 1);
        const int thinLast = std::min(height, bottom + 1);
        const int first = std::max(0, thinFirst - 2);
        const int last = std::min(height, thinLast + 2);
        const auto w = std::size_t(width);
        std::vector<uchar> mask(std::size_t(last - first) * w);
        qint64 ownIn = 0;
        qint64 ownDepth = 0;
        for (int y = first; y < last; ++y) {
            const uchar *grey = levels + std::size_t(y) * w;
            uchar *target = mask.data() + std::size_t(y - first) * w;
            const bool counts = y >= top && y < bottom;
            for (std::size_t x = 0; x < w; ++x) {
                const bool in = inPhaseAt(grey[x]);
                target[x] = in ? 1 : 0;
                if (counts && in) {
                    ++ownIn;
                    ownDepth += std::abs(int(grey[x]) - share.threshold);
                }
            }
        }
        std::vector<char> thin(std::size_t(thinLast - thinFirst) * w);
        thinRows(mask.data(), first, last, width, height, thinFirst, thinLast, thin.data());
        const auto thinAt = [&](int y) { return thin.data() + std::size_t(y - thinFirst) * w; };
        // A run touching no other, shorter than the shortest piece that is long and thin enough to be a line
        // (kLineElongation: a row of eight pixels), is a speck that stays counted, and is not joined with anything
        // (on the bench's picture one run in thirteen).
        const auto alone = [&](const Run &run) {
            const int from = std::max(0, run.left - 1);
            const int to = std::min(width - 1, run.right + 1);
            for (const int y : {run.y - 1, run.y + 1}) {
                if (y < 0 || y >= height) {
                    continue;
                }
                const char *next = thinAt(y);
                for (int x = from; x <= to; ++x) {
                    if (next[x]) {
                        return false;
                    }
                }
            }
            return true;
        };
        for (int y = top; y < bottom; ++y) {
            const char *line = thinAt(y);
            const uchar *grey = levels + std::size_t(y) * w;
            std::vector<Run> &own = runsOfRow[std::size_t(y)];
            for (int x = 0; x < width; ++x) {
                if (!line[x]) {
                    continue;
                }
                Run run{y, x, x, 0};
                while (x < width && line[x]) {
                    run.depth += std::abs(int(grey[x]) - share.threshold);
                    run.right = x++;
                }
                if (run.right - run.left + 1 < kShortestLine && alone(run)) {
                    continue;
                }
                own.push_back(run);
            }
        }
        const std::lock_guard lock(adding);
        inPhase += ownIn;
        depthSum += ownDepth;
    });
    // How far beyond the threshold the phase lies on average: a boundary line is as plainly dark as the phase, a
    // chain of noise specks hangs about the threshold.
    const double phaseDepth = inPhase > 0 ? double(depthSum) / double(inPhase) : 0.0;
    // ...and lies beyond it by more than the noise: on a noisy SEM picture specks near the threshold chain up.
    const double lineDepth = std::max(0.35 * phaseDepth, 3.0 * (calmed ? judgement.calmNoise : judgement.noise));
    std::vector<std::size_t> firstOfRow(std::size_t(height) + 1, 0);
    for (int y = 0; y < height; ++y) {
        firstOfRow[std::size_t(y) + 1] = firstOfRow[std::size_t(y)] + runsOfRow[std::size_t(y)].size();
    }
    // Uninitialised, each filled on its band's core, as the levels above (87 → 83 ms).
    const std::size_t runCount = firstOfRow.back();
    const std::unique_ptr<Run[]> runs(new Run[runCount]);
    const std::unique_ptr<std::size_t[]> parent(new std::size_t[runCount]);
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::vector<Run> &own = runsOfRow[std::size_t(y)];
            std::copy(own.begin(), own.end(), runs.get() + firstOfRow[std::size_t(y)]);
            for (std::size_t i = firstOfRow[std::size_t(y)]; i < firstOfRow[std::size_t(y) + 1]; ++i) {
                parent[i] = i;
            }
        }
    });
    // A parent is never after its child, and a root is the first run of its piece.
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    const auto join = [&](int y) {
        std::size_t a = firstOfRow[std::size_t(y)];
        std::size_t b = firstOfRow[std::size_t(y) + 1];
        const std::size_t aEnd = firstOfRow[std::size_t(y) + 1];
        const std::size_t bEnd = firstOfRow[std::size_t(y) + 2];
        while (a < aEnd && b < bEnd) {
            if (runs[b].left <= runs[a].right + 1 && runs[a].left <= runs[b].right + 1) {
                const std::size_t ra = root(a);
                const std::size_t rb = root(b);
                parent[std::max(ra, rb)] = std::min(ra, rb);
            }
            // The run that ends first can touch nothing further along the other row.
            if (runs[a].right < runs[b].right) {
                ++a;
            } else {
                ++b;
            }
        }
    };
    // Within each band side by side (a band's runs lead only to its own), then across the bands' edges.
    std::vector<int> edges;
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y + 1 < bottom; ++y) {
            join(y);
        }
        const std::lock_guard lock(adding);
        edges.push_back(bottom);
    });
    for (const int edge : edges) {
        if (edge < height) {
            join(edge - 1);
        }
    }
    // Every run's parent comes before it, so one pass in order leaves each run naming its root, and the roots are
    // numbered as they come: the pieces are counted in a table of their own, not one the size of the runs.
    const std::unique_ptr<int[]> piece(new int[runCount]);
    int pieces = 0;
    for (std::size_t i = 0; i < runCount; ++i) {
        parent[i] = parent[parent[i]];
        piece[i] = parent[i] == i ? pieces++ : piece[parent[i]];
    }
    struct Piece
    {
        qint64 pixels = 0;
        qint64 depth = 0;
        int left = std::numeric_limits<int>::max();
        int right = -1;
        int top = std::numeric_limits<int>::max();
        int bottom = -1;
        bool line = false;
    };
    std::vector<Piece> table(static_cast<std::size_t>(pieces));
    for (std::size_t i = 0; i < runCount; ++i) {
        Piece &p = table[std::size_t(piece[i])];
        const Run &run = runs[i];
        p.pixels += run.right - run.left + 1;
        p.depth += run.depth;
        p.left = std::min(p.left, run.left);
        p.right = std::max(p.right, run.right);
        p.top = std::min(p.top, run.y);
        p.bottom = std::max(p.bottom, run.y);
    }
    for (Piece &p : table) {
        const double w = p.right - p.left + 1;
        const double h = p.bottom - p.top + 1;
        const double depth = double(p.depth) / double(p.pixels);
        p.line = (w * w + h * h) / double(p.pixels) > kLineElongation && depth >= lineDepth;
    }
    qint64 leftOut = 0;
    inBands(height, [&](int top, int bottom) {
        qint64 own = 0;
        for (std::size_t i = firstOfRow[std::size_t(top)]; i < firstOfRow[std::size_t(bottom)]; ++i) {
            if (!table[std::size_t(piece[i])].line) {
                continue;
            }
            const Run &run = runs[i];
            own += run.right - run.left + 1;
            uchar *line = levels + std::size_t(run.y) * std::size_t(width);
            std::fill(line + run.left, line + run.right + 1, dark ? uchar(255) : uchar(0));
        }
        const std::lock_guard lock(adding);
        leftOut += own;
    });
    // The lines that run on along grains of the phase: the free lines handed over row by row, gathered band by band
    // (one list on one core took 17 ms at 4000 × 4000).
    std::vector<std::vector<LineRun>> lines(static_cast<std::size_t>(height));
    inBands(height, [&](int top, int bottom) {
        for (std::size_t i = firstOfRow[std::size_t(top)]; i < firstOfRow[std::size_t(bottom)]; ++i) {
            if (table[std::size_t(piece[i])].line) {
                lines[std::size_t(runs[i].y)].push_back({runs[i].left, runs[i].right});
            }
        }
    });
    leftOut += leaveOutLinesAlongGrains(levels, width, height, share.threshold, dark, lines);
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
