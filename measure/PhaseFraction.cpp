/*
 * Turns a picture into counts per grey level, picks the level that parts dark from light, and
 * gives the share of pixels on either side. The functions hold no shared state and chain through
 * the histogram: it feeds both the threshold search and the share. Thin parts are removed before
 * counting, by filtering the greys themselves, so one filtered picture serves every threshold but
 * only the phase it was made for.
 */
#include "measure/PhaseFraction.h"

#include "measure/GreyImage.h"

#include <algorithm>

namespace tevrolan {

GreyHistogram greyHistogram(const QImage &image)
{
    // The braces zero the counts, which the loop only adds to.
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
    // No pixels: a middle level is returned before anything is divided by the total.
    if (total <= 0.0) {
        return 127;
    }
    double below = 0.0;
    double sumBelow = 0.0;
    // Below any real variance, so the first valid split is taken even at variance 0, and a
    // negative value at the end means no split existed.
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
        // A split needs pixels on both sides; this also keeps the divisions below from a zero
        // count.
        if (below <= 0.0 || above <= 0.0) {
            continue;
        }
        const double difference = sumBelow / below - (sumAll - sumBelow) / above;
        const double between = below * above * difference * difference;
        // Strictly greater keeps the lowest of equal levels: with greys 10 and 200 only, levels 10
        // to 199 tie and 10 is returned.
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
    // Returned before the phase is looked at, so an empty histogram gives 0 for the light phase
    // too, not 1 − 0.
    if (total == 0) {
        return 0.0;
    }
    const double darkFraction = double(dark) / double(total);
    return phase == Phase::Dark ? darkFraction : 1.0 - darkFraction;
}

namespace {

// A square of side 2·radius + 1 slid over the picture, each pixel given the darkest (`pick` std::min) or lightest
// (std::max) grey under it; the square is cut at the picture's edge. Rows, then columns.
template <typename Pick> QImage squareFilter(const QImage &grey, int radius, Pick pick)
{
    const int width = grey.width();
    const int height = grey.height();
    QImage rows(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *out = rows.scanLine(y);
        std::copy(in, in + width, out);
        // Reads come from the untouched input, never from `out`, so the reach stays exactly
        // `radius`: at radius 1 with std::min, 9 9 2 becomes 9 2 2.
        for (int k = 1; k <= radius && k < width; ++k) {
            for (int x = 0; x + k < width; ++x) {
                out[x] = pick(out[x], in[x + k]);
            }
            for (int x = width - 1; x >= k; --x) {
                out[x] = pick(out[x], in[x - k]);
            }
        }
    }
    QImage square(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *out = square.scanLine(y);
        const uchar *own = rows.constScanLine(y);
        std::copy(own, own + width, out);
        // Combining the row results of neighbouring rows covers the whole square without visiting
        // each of its pixels.
        for (int k = 1; k <= radius; ++k) {
            for (const int other : {y - k, y + k}) {
                if (other < 0 || other >= height) {
                    continue;
                }
                const uchar *in = rows.constScanLine(other);
                for (int x = 0; x < width; ++x) {
                    out[x] = pick(out[x], in[x]);
                }
            }
        }
    }
    return square;
}

constexpr auto darker = [](uchar a, uchar b) { return std::min(a, b); };
constexpr auto lighter = [](uchar a, uchar b) { return std::max(a, b); };

} // namespace

QImage phaseGrey(const QImage &image, Phase phase, int thinnestPixels)
{
    const QImage grey = greyForAnalysis(image);
    // Integer division makes an even side act as the next odd one: 3 gives radius 1, 4 gives
    // radius 2, a square of 5.
    const int radius = thinnestPixels / 2;
    if (grey.isNull() || thinnestPixels <= 1) {
        return grey;
    }
    // The dark phase opened is the grey closed (lightest, then darkest, under the square); the light phase opened is
    // the grey opened.
    return phase == Phase::Dark ? squareFilter(squareFilter(grey, radius, lighter), radius, darker)
                                : squareFilter(squareFilter(grey, radius, darker), radius, lighter);
}

double areaFraction(const QImage &image, int threshold, Phase phase, int thinnestPixels)
{
    return areaFraction(greyHistogram(phaseGrey(image, phase, thinnestPixels)), threshold, phase);
}

} // namespace tevrolan
