#include "viewer/micrograph/PhaseFraction.h"

#include "viewer/micrograph/GreyImage.h"

#include <algorithm>
#include <vector>

namespace tevrolan {

GreyHistogram greyHistogram(const QImage &image)
{
    GreyHistogram histogram{};
    const QImage grey = greyForAnalysis(image);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            ++histogram[line[x]];
        }
    }
    return histogram;
}

int otsuThreshold(const GreyHistogram &histogram)
{
    double total = 0.0;
    double sumAll = 0.0;
    for (int level = 0; level < 256; ++level) {
        total += double(histogram[std::size_t(level)]);
        sumAll += double(level) * double(histogram[std::size_t(level)]);
    }
    if (total <= 0.0) {
        return 127;
    }
    double below = 0.0;
    double sumBelow = 0.0;
    double best = -1.0;
    int bestLevel = 0;
    int firstLevel = -1;
    for (int level = 0; level < 256; ++level) {
        const auto count = double(histogram[std::size_t(level)]);
        if (count > 0.0 && firstLevel < 0) {
            firstLevel = level;
        }
        below += count;
        sumBelow += double(level) * count;
        const double above = total - below;
        if (below <= 0.0 || above <= 0.0) {
            continue;
        }
        const double difference = sumBelow / below - (sumAll - sumBelow) / above;
        const double between = below * above * difference * difference;
        if (between > best) {
            best = between;
            bestLevel = level;
        }
    }
    // One grey only: no split exists, and that grey is its own threshold.
    return best < 0.0 ? firstLevel : bestLevel;
}

double areaFraction(const GreyHistogram &histogram, int threshold, Phase phase)
{
    qint64 total = 0;
    qint64 dark = 0;
    for (int level = 0; level < 256; ++level) {
        total += histogram[std::size_t(level)];
        if (level <= threshold) {
            dark += histogram[std::size_t(level)];
        }
    }
    if (total == 0) {
        return 0.0;
    }
    const double darkFraction = double(dark) / double(total);
    return phase == Phase::Dark ? darkFraction : 1.0 - darkFraction;
}

namespace {

// A running minimum (erosion) or maximum (dilation) of a 0/1 mask along rows, then columns: a square of side
// 2·radius + 1. Outside the picture counts as the phase for erosion and not for dilation, so the edge shaves nothing.
std::vector<uchar> squareFilter(const std::vector<uchar> &in, int width, int height, int radius, bool dilate)
{
    const uchar outside = dilate ? 0 : 1;
    const auto at = [&](const std::vector<uchar> &mask, int x, int y) {
        return x < 0 || y < 0 || x >= width || y >= height ? outside : mask[std::size_t(y) * width + x];
    };
    std::vector<uchar> rows(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar v = dilate ? 0 : 1;
            for (int k = -radius; k <= radius; ++k) {
                v = dilate ? std::max(v, at(in, x + k, y)) : std::min(v, at(in, x + k, y));
            }
            rows[std::size_t(y) * width + x] = v;
        }
    }
    std::vector<uchar> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar v = dilate ? 0 : 1;
            for (int k = -radius; k <= radius; ++k) {
                v = dilate ? std::max(v, at(rows, x, y + k)) : std::min(v, at(rows, x, y + k));
            }
            out[std::size_t(y) * width + x] = v;
        }
    }
    return out;
}

} // namespace

double areaFraction(const QImage &image, int threshold, Phase phase, int thinnestPixels)
{
    const QImage grey = greyForAnalysis(image);
    if (grey.isNull()) {
        return 0.0;
    }
    if (thinnestPixels <= 1) {
        return areaFraction(greyHistogram(grey), threshold, phase);
    }
    const int width = grey.width();
    const int height = grey.height();
    std::vector<uchar> mask(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            mask[std::size_t(y) * width + x] = (line[x] <= threshold) == (phase == Phase::Dark) ? 1 : 0;
        }
    }
    const int radius = thinnestPixels / 2;
    const std::vector<uchar> opened =
        squareFilter(squareFilter(mask, width, height, radius, false), width, height, radius, true);
    const auto inPhase = std::count(opened.cbegin(), opened.cend(), uchar(1));
    return double(inPhase) / double(opened.size());
}

} // namespace tevrolan
