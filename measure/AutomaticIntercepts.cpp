/*
 * Turns a picture and a test line into the points where the line crosses dark valleys of grey. The
 * path overload does the work: it samples the path at even arc length, estimates the noise,
 * smooths the profile, picks valleys, merges close ones and maps their fractional sample indices
 * back to picture points. The single-line overload passes its two ends as a path, and the list
 * overload calls that one line by line. The grain size is then computed from the summed counts and
 * the total line length. Lengths in the settings are pixels and are divided by kStep before use on
 * samples.
 */
#include "measure/AutomaticIntercepts.h"

#include "measure/GreyImage.h"
#include "measure/TestPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tevrolan {

namespace {

// Samples per pixel along a line: enough for the parabola through a valley to place it within a tenth of a pixel.
constexpr double kStep = 0.5;

// Colour pictures are read where the lines run, not converted whole: converting a 4000 × 4000 RGB32 picture to grey
// took 56 ms of the 58 ms the pattern cost (CPU time, bench/analysis), 1.7 ms without it.
bool sampledDirectly(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The picture must be in a format sampledDirectly accepts, since any format but Grayscale8 is read
// as 32-bit pixels. Bounds are not checked here; bilinear clamps its indices first.
int greyAt(const QImage &image, int x, int y)
{
    if (image.format() == QImage::Format_Grayscale8) {
        return image.constScanLine(y)[x];
    }
    return qGray(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]);
}

// Whole coordinates are pixel centres here: x = 3.25 takes three quarters of pixel 3 and one
// quarter of pixel 4. Positions outside the picture read its nearest edge. The picture must not be
// empty, or the clamp ranges are invalid.
double bilinear(const QImage &image, double x, double y)
{
    const double cx = std::clamp(x, 0.0, double(image.width() - 1));
    const double cy = std::clamp(y, 0.0, double(image.height() - 1));
    const int x0 = int(cx);
    const int y0 = int(cy);
    const int x1 = std::min(x0 + 1, image.width() - 1);
    const int y1 = std::min(y0 + 1, image.height() - 1);
    const double fx = cx - x0;
    const double fy = cy - y0;
    const double top = greyAt(image, x0, y0) + (greyAt(image, x1, y0) - greyAt(image, x0, y0)) * fx;
    const double bottom = greyAt(image, x0, y1) + (greyAt(image, x1, y1) - greyAt(image, x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

// Gaussian weights reach three deviations to each side: the default 0.7 pixels is 1.4 samples, so
// the radius is 5 and the kernel has 11 weights. The end samples are repeated beyond the profile,
// and dividing by the sum keeps a flat profile at its level.
std::vector<double> smoothed(const std::vector<double> &profile, double deviationSamples)
{
    if (deviationSamples <= 0.0) {
        return profile;
    }
    const int radius = int(std::ceil(3.0 * deviationSamples));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-0.5 * i * i / (deviationSamples * deviationSamples));
        kernel[std::size_t(i + radius)] = w;
        sum += w;
    }
    const int n = int(profile.size());
    std::vector<double> out(profile.size());
    for (int i = 0; i < n; ++i) {
        double value = 0.0;
        for (int k = -radius; k <= radius; ++k) {
            value += kernel[std::size_t(k + radius)] * profile[std::size_t(std::clamp(i + k, 0, n - 1))];
        }
        out[std::size_t(i)] = value / sum;
    }
    return out;
}

// The grey noise of the profile: the median absolute second difference of samples a pixel apart, which neither
// the slopes beside a boundary nor the few sharp turns at its bottom move much, scaled to the deviation of the grey
// itself (a second difference of white noise has √1.5 times its deviation).
double profileNoise(const std::vector<double> &profile)
{
    const auto apart = std::size_t(std::lround(1.0 / kStep));
    std::vector<double> turns;
    for (std::size_t i = 2 * apart; i < profile.size(); ++i) {
        turns.push_back(std::abs(profile[i - apart] - 0.5 * (profile[i] + profile[i - 2 * apart])));
    }
    // Needs at least five samples at the present kStep, as the second difference spans four steps.
    if (turns.empty()) {
        return 0.0;
    }
    const auto middle = turns.begin() + std::ptrdiff_t(turns.size() / 2);
    std::nth_element(turns.begin(), middle, turns.end());
    // The factor 1.4826 turns a median absolute value into a standard deviation for normally
    // distributed noise; a median of 2 gives about 2.42 grey levels.
    return 1.4826 * *middle / std::sqrt(1.5);
}

struct Valley
{
    double position; // in samples
    double depth;
};

std::vector<Valley> valleys(const std::vector<double> &profile, const InterceptSettings &settings, double noise)
{
    std::vector<Valley> found;
    const int n = int(profile.size());
    const int surround = std::max(1, int(std::lround(settings.surroundPixels / kStep)));
    // The stricter threshold wins: with the defaults, noise 3 asks for a depth of 12, while noise
    // 1 leaves the floor of 8.
    const double needed = std::max(settings.minimumDepth, settings.depthInNoise * noise);
    for (int i = 1; i + 1 < n; ++i) {
        const double v = profile[std::size_t(i)];
        // A flat-bottomed valley is taken at its first sample only.
        if (!(v < profile[std::size_t(i - 1)] && v <= profile[std::size_t(i + 1)])) {
            continue;
        }
        double left = v;
        for (int k = std::max(0, i - surround); k < i; ++k) {
            left = std::max(left, profile[std::size_t(k)]);
        }
        double right = v;
        for (int k = i + 1; k <= std::min(n - 1, i + surround); ++k) {
            right = std::max(right, profile[std::size_t(k)]);
        }
        // Depth counts from the lower of the two sides, so a mere step from light to dark is no
        // valley: sides of 200 and 150 around 120 give 30, not 80.
        const double depth = std::min(left, right) - v;
        if (depth < needed) {
            continue;
        }
        const double a = profile[std::size_t(i - 1)];
        const double c = profile[std::size_t(i + 1)];
        // The vertex of the parabola through the three samples refines the position: 10, 4, 6 give
        // curvature 8 and offset 0.25, towards the lower neighbour.
        const double curvature = a - 2.0 * v + c;
        const double offset = curvature > 0.0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
        found.push_back({i + offset, depth});
    }
    if (found.empty()) {
        return found;
    }
    std::vector<double> depths;
    for (const Valley &valley : found) {
        depths.push_back(valley.depth);
    }
    // Up to ten valleys this index is the deepest one; with 20 it is the second deepest.
    // nth_element reorders its input, so it works on a copy of the depths and `found` stays in
    // line order.
    const auto typical = depths.begin() + std::ptrdiff_t(depths.size() * 9 / 10);
    std::nth_element(depths.begin(), typical, depths.end());
    const double relative = settings.relativeDepth * *typical;
    found.erase(std::remove_if(found.begin(), found.end(), [relative](const Valley &v) { return v.depth < relative; }),
                found.end());
    return found;
}

// Expects valleys in ascending position and compares with the last one kept, which moves when a
// deeper one replaces it. With spacing 4, positions 10, 13, 16 of depths 20, 30, 25 leave only 13;
// depths 30, 20, 25 leave 10 and 16.
std::vector<Valley> merged(const std::vector<Valley> &found, double spacingSamples)
{
    std::vector<Valley> kept;
    for (const Valley &valley : found) {
        if (!kept.empty() && valley.position - kept.back().position < spacingSamples) {
            if (valley.depth > kept.back().depth) {
                kept.back() = valley;
            }
            continue;
        }
        kept.push_back(valley);
    }
    return kept;
}

} // namespace

QList<QPointF> automaticIntercepts(const QImage &image, const QLineF &line, const InterceptSettings &settings)
{
    return automaticIntercepts(image, QPolygonF{line.p1(), line.p2()}, settings);
}

QList<QPointF> automaticIntercepts(const QImage &image, const QPolygonF &path, const InterceptSettings &settings)
{
    const QImage grey = sampledDirectly(image.format()) ? image : greyForAnalysis(image);
    if (grey.isNull() || path.size() < 2) {
        return {};
    }
    // Samples every kStep of arc length, carried on across the corners of the path.
    std::vector<QPointF> at;
    // Distance into the next piece at which its first sample falls. A piece 10.3 long is last
    // sampled at 10.0, so 0.2 is carried and the spacing stays 0.5 around the corner. A piece
    // shorter than the carry gets no sample and only reduces it.
    double carried = 0.0;
    for (qsizetype k = 0; k + 1 < path.size(); ++k) {
        const QLineF segment(path[k], path[k + 1]);
        const double length = segment.length();
        double t = carried;
        for (; t <= length; t += kStep) {
            at.push_back(segment.pointAt(length > 0.0 ? t / length : 0.0));
        }
        carried = t - length;
    }
    // Fewer than five samples would leave profileNoise without a single difference to measure.
    if (at.size() < 5) {
        return {};
    }
    std::vector<double> profile(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Pixel centres sit at half-integers in picture coordinates.
        profile[i] = bilinear(grey, at[i].x() - 0.5, at[i].y() - 0.5);
    }
    // Measured before smoothing, which would shrink the noise and with it the depth a valley
    // needs.
    const double noise = profileNoise(profile);
    const std::vector<Valley> found =
        merged(valleys(smoothed(profile, settings.smoothingPixels / kStep), settings, noise),
               settings.minimumSpacingPixels / kStep);
    QList<QPointF> points;
    points.reserve(qsizetype(found.size()));
    for (const Valley &valley : found) {
        // Position 12.25 becomes the point a quarter of the way from sample 12 to sample 13.
        const auto i = std::size_t(valley.position);
        const double f = valley.position - double(i);
        points.append(i + 1 < at.size() ? at[i] + (at[i + 1] - at[i]) * f : at[i]);
    }
    return points;
}

QList<QList<QPointF>> automaticIntercepts(const QImage &image, const QList<QLineF> &lines,
                                          const InterceptSettings &settings)
{
    // Converting before the loop spares a conversion per line, provided greyForAnalysis returns a
    // format sampledDirectly accepts.
    const QImage grey = sampledDirectly(image.format()) ? image : greyForAnalysis(image);
    QList<QList<QPointF>> points;
    points.reserve(lines.size());
    for (const QLineF &line : lines) {
        points.append(automaticIntercepts(grey, line, settings));
    }
    return points;
}

// Lines without a crossing still add their length. Three lines of 500 pixels at 0.5 micrometres
// per pixel make 750 micrometres, whatever their counts.
InterceptResult automaticGrainSize(const QImage &image, const QList<QLineF> &lines, double micrometresPerPixel,
                                   const InterceptSettings &settings)
{
    int intercepts = 0;
    for (const QList<QPointF> &points : automaticIntercepts(image, lines, settings)) {
        intercepts += int(points.size());
    }
    return interceptResult(totalLineLength(lines) * micrometresPerPixel, intercepts);
}

} // namespace tevrolan
