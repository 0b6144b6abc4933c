#include "viewer/micrograph/AutomaticIntercepts.h"

#include "viewer/micrograph/GreyImage.h"
#include "viewer/micrograph/TestPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tevrolan {

namespace {

// Samples per pixel along a line: enough for the parabola through a valley to place it within a tenth of a pixel.
constexpr double kStep = 0.5;

double bilinear(const QImage &grey, double x, double y)
{
    const double cx = std::clamp(x, 0.0, double(grey.width() - 1));
    const double cy = std::clamp(y, 0.0, double(grey.height() - 1));
    const int x0 = int(cx);
    const int y0 = int(cy);
    const int x1 = std::min(x0 + 1, grey.width() - 1);
    const int y1 = std::min(y0 + 1, grey.height() - 1);
    const double fx = cx - x0;
    const double fy = cy - y0;
    const uchar *row0 = grey.constScanLine(y0);
    const uchar *row1 = grey.constScanLine(y1);
    const double top = row0[x0] + (row0[x1] - row0[x0]) * fx;
    const double bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
    return top + (bottom - top) * fy;
}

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
    if (turns.empty()) {
        return 0.0;
    }
    const auto middle = turns.begin() + std::ptrdiff_t(turns.size() / 2);
    std::nth_element(turns.begin(), middle, turns.end());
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
        const double depth = std::min(left, right) - v;
        if (depth < needed) {
            continue;
        }
        const double a = profile[std::size_t(i - 1)];
        const double c = profile[std::size_t(i + 1)];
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
    const auto typical = depths.begin() + std::ptrdiff_t(depths.size() * 9 / 10);
    std::nth_element(depths.begin(), typical, depths.end());
    const double relative = settings.relativeDepth * *typical;
    found.erase(std::remove_if(found.begin(), found.end(), [relative](const Valley &v) { return v.depth < relative; }),
                found.end());
    return found;
}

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
    const QImage grey = greyForAnalysis(image);
    const double length = line.length();
    if (grey.isNull() || length < 2.0) {
        return {};
    }
    const int count = int(std::floor(length / kStep)) + 1;
    std::vector<double> profile(static_cast<std::size_t>(count));
    const QPointF along = (line.p2() - line.p1()) / length;
    for (int i = 0; i < count; ++i) {
        const QPointF p = line.p1() + along * (i * kStep);
        // Pixel centres sit at half-integers in picture coordinates.
        profile[std::size_t(i)] = bilinear(grey, p.x() - 0.5, p.y() - 0.5);
    }
    const double noise = profileNoise(profile);
    const std::vector<Valley> found =
        merged(valleys(smoothed(profile, settings.smoothingPixels / kStep), settings, noise),
               settings.minimumSpacingPixels / kStep);
    QList<QPointF> points;
    points.reserve(qsizetype(found.size()));
    for (const Valley &valley : found) {
        points.append(line.p1() + along * (valley.position * kStep));
    }
    return points;
}

QList<QList<QPointF>> automaticIntercepts(const QImage &image, const QList<QLineF> &lines,
                                          const InterceptSettings &settings)
{
    const QImage grey = greyForAnalysis(image);
    QList<QList<QPointF>> points;
    points.reserve(lines.size());
    for (const QLineF &line : lines) {
        points.append(automaticIntercepts(grey, line, settings));
    }
    return points;
}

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
