#include "measure/PhaseShare.h"

#include "measure/PlaneFilters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tevrolan {

namespace {

// A piece of what the opening takes away is a line when its extent squared is this many times its area: a round
// particle gives about 2.5, a 2 × 6 px rod 3.3, a boundary line 1.5 px wide and 20 px long 13.
constexpr double kLineElongation = 8.0;

// The mask under a 3 × 3 square, cut at the picture's edge: each pixel the least (`all`) or the most of its
// neighbours, rows then columns, on bytes rather than a float plane (a third of the share's time at 4000 × 4000).
std::vector<uchar> square3(const std::vector<uchar> &in, int width, int height, bool all)
{
    const auto pick = [all](uchar a, uchar b) { return all ? std::min(a, b) : std::max(a, b); };
    std::vector<uchar> rows(in.size());
    for (int y = 0; y < height; ++y) {
        const uchar *s = in.data() + std::size_t(y) * std::size_t(width);
        uchar *t = rows.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            uchar v = s[x];
            v = x > 0 ? pick(v, s[x - 1]) : v;
            v = x + 1 < width ? pick(v, s[x + 1]) : v;
            t[x] = v;
        }
    }
    std::vector<uchar> out(in.size());
    const auto w = std::size_t(width);
    for (int y = 0; y < height; ++y) {
        const uchar *own = rows.data() + std::size_t(y) * w;
        const uchar *above = y > 0 ? own - w : own;
        const uchar *below = y + 1 < height ? own + w : own;
        uchar *t = out.data() + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            t[x] = pick(pick(own[x], above[x]), below[x]);
        }
    }
    return out;
}

std::vector<uchar> openedThree(const std::vector<uchar> &mask, int width, int height)
{
    return square3(square3(mask, width, height, true), width, height, false);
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

// The grey at which the phases part, as a hand tracer places it: halfway between the dark phase's core and the
// light phase's crest beside it. On a secondary-electron picture the edges of a particle are soft and the light
// channels between particles are thin and bright at their crest, so the histogram is one hump and Otsu's level
// sits at its middle, brighter than the halfway grey of the edges (spot1, me3, pt2: 2.6, 4.5 and 4.3 points of
// share too much of the dark phase); the lightest and darkest grey within a few pixels of each point give the
// crest and the core wherever an edge is within reach, and their midpoint, averaged over those places, is the
// parting grey. Places with less than half the usual spread (inside a large particle or grain) say nothing of the
// edge and are passed over. On a noisy picture the share is counted on the picture calmed by the same blur, so
// that noise does not scatter pixels across a parting that one grey level moves by three points of share.
// `parting` < 0: no edges to go by (Otsu's level is taken then).
constexpr double kCalming = 1.5;
constexpr int kReach = 6;

Plane countedPlane(const Plane &flat, double *parting)
{
    const Plane calm = gaussianBlur(flat, kCalming);
    const Plane crest = squareMaximum(calm, kReach);
    const Plane core = squareMinimum(calm, kReach);
    std::vector<float> spread(calm.size());
    for (std::size_t i = 0; i < calm.size(); ++i) {
        spread[i] = crest.values[i] - core.values[i];
    }
    std::vector<float> sorted = spread;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float usual = *middle;
    *parting = -1.0;
    if (!(usual > 1.0f)) {
        return flat;
    }
    double sum = 0.0;
    qint64 count = 0;
    for (std::size_t i = 0; i < calm.size(); ++i) {
        if (spread[i] >= 0.5f * usual) {
            sum += 0.5 * double(crest.values[i] + core.values[i]);
            ++count;
        }
    }
    if (count > 0) {
        *parting = sum / double(count);
    }
    // Calmed only where noise of three deviations would carry a pixel from the halfway grey across the parting:
    // the blur would widen thin boundary lines past what their shape is told by (the synthetic pictures' spread is
    // 7 to 10 deviations of their noise, the secondary-electron pictures' 2.4 to 5).
    return usual < 6.0f * float(planeNoise(flat)) ? calm : flat;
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
    // The lighting is judged on the light phase alone (above a first Otsu threshold), whose shade is even: a
    // picture with more of the dark phase to one side is not lighting to be evened out.
    const Plane raw = greyPlane(image);
    GreyHistogram first{};
    for (const float v : raw.values) {
        ++first[std::size_t(std::clamp(int(v), 0, 255))];
    }
    const int firstThreshold = otsuThreshold(first);
    std::vector<char> light(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        light[i] = raw.values[i] > float(firstThreshold) ? 1 : 0;
    }
    const Plane flat = flatField(raw, &light);
    const int width = flat.width;
    const int height = flat.height;
    double parting = -1.0;
    const Plane grey = countedPlane(flat, &parting);
    if (threshold >= 0) {
        parting = -1.0;
    }
    GreyHistogram histogram{};
    std::vector<uchar> levels(grey.size());
    // The parting grey falls between whole levels: the plane is moved by under one level so that it lies at a
    // level's upper half, and the share at the whole threshold is the share at that grey.
    const int whole = parting >= 0.0 ? int(std::floor(parting)) : 0;
    const auto shift = parting >= 0.0 ? float(double(whole) + 0.5 - parting) : 0.0f;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        levels[i] = level(grey.values[i] + shift);
        ++histogram[levels[i]];
    }
    if (threshold >= 0) {
        share.threshold = std::min(threshold, 255);
    } else if (parting >= 0.0) {
        share.threshold = whole;
    } else {
        share.threshold = otsuThreshold(histogram);
    }
    const bool dark = phase == Phase::Dark;
    const auto inPhaseAt = [&](int level) { return (level <= share.threshold) == dark; };
    std::vector<uchar> mask(grey.size());
    qint64 inPhase = 0;
    // Whole numbers, summed exactly in an integer rather than along a chain of floating additions.
    qint64 depthSum = 0;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const bool in = inPhaseAt(levels[i]);
        mask[i] = in ? 1 : 0;
        inPhase += in ? 1 : 0;
        depthSum += in ? std::abs(int(levels[i]) - share.threshold) : 0;
    }
    // How far beyond the threshold the phase lies on average: a boundary line is as plainly dark as the phase, a
    // chain of noise specks hangs about the threshold.
    const double phaseDepth = inPhase > 0 ? double(depthSum) / double(inPhase) : 0.0;
    // ...and lies beyond it by more than the noise: on a noisy SEM picture specks near the threshold chain up.
    const double lineDepth = std::max(0.35 * phaseDepth, 3.0 * planeNoise(grey));
    const std::vector<uchar> opened = openedThree(mask, width, height);
    // The pieces the opening would take away, eight-connected, each judged by its shape.
    std::vector<char> thin(grey.size(), 0);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        thin[i] = mask[i] && !opened[i] ? 1 : 0;
    }
    qint64 leftOut = 0;
    std::vector<char> seen(grey.size(), 0);
    std::vector<int> stack;
    std::vector<int> members;
    for (std::size_t start = 0; start < grey.size(); ++start) {
        if (!thin[start] || seen[start]) {
            continue;
        }
        members.clear();
        seen[start] = 1;
        stack.push_back(int(start));
        int left = width;
        int right = -1;
        int top = height;
        int bottom = -1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int x = i % width;
            const int y = i / width;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                        continue;
                    }
                    const std::size_t n = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
                    if (thin[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(int(n));
                    }
                }
            }
        }
        const double w = right - left + 1;
        const double h = bottom - top + 1;
        double depth = 0.0;
        for (const int i : members) {
            depth += std::abs(double(levels[std::size_t(i)]) - share.threshold);
        }
        depth /= double(members.size());
        if ((w * w + h * h) / double(members.size()) > kLineElongation && depth >= lineDepth) {
            leftOut += qint64(members.size());
            for (const int i : members) {
                levels[std::size_t(i)] = dark ? uchar(255) : uchar(0);
            }
        }
    }
    if (counted) {
        *counted = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            std::copy_n(levels.begin() + std::ptrdiff_t(y) * width, width, counted->scanLine(y));
        }
    }
    const double total = double(grey.size());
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
