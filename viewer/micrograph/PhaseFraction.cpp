#include "viewer/micrograph/PhaseFraction.h"

#include "viewer/micrograph/GreyImage.h"

#include <algorithm>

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

} // namespace tevrolan
