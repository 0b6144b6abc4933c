/*
 * Turns a micrograph into a grain count and a grain number. The grey picture becomes a boundary
 * mask, the areas the mask leaves open are flood-filled into grains, and the pixel tallies of each
 * grain decide whether it is whole, cut or dropped. The resulting centres and the region's area go
 * to planimetricResult, which also takes lists corrected by hand, so both routes share one
 * formula. Pixel arrays are stored row after row, index y * width + x.
 */
#include "measure/PlanimetricCount.h"

#include "measure/GreyImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tevrolan {

namespace {

// Valleys up to this many pixels either side of their middle are filled by the closing: boundaries of one to
// three pixels with their blurred shoulders, while grains down to a dozen pixels keep their inside.
constexpr int kClosingRadius = 3;
// Components smaller than this are noise specks on a boundary, not grains.
constexpr int kSmallestGrain = 6;

// A running maximum or minimum along rows, then along columns: a square structuring element.
std::vector<uchar> squareFilter(const std::vector<uchar> &in, int width, int height, int radius, bool maximum)
{
    // Picks the extreme for both passes. Each window starts from its own pixel and is clipped at
    // the picture's edge, so no padding value can leak into the result.
    const auto pick = [maximum](uchar a, uchar b) { return maximum ? std::max(a, b) : std::min(a, b); };
    std::vector<uchar> rows(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar v = in[std::size_t(y * width + x)];
            for (int k = std::max(0, x - radius); k <= std::min(width - 1, x + radius); ++k) {
                v = pick(v, in[std::size_t(y * width + k)]);
            }
            rows[std::size_t(y * width + x)] = v;
        }
    }
    // The second pass must read the finished row extremes, not the input: the column extreme of
    // row extremes is the extreme of the whole square. At radius 3 that takes two windows of 7
    // values instead of one of 49.
    std::vector<uchar> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar v = rows[std::size_t(y * width + x)];
            for (int k = std::max(0, y - radius); k <= std::min(height - 1, y + radius); ++k) {
                v = pick(v, rows[std::size_t(k * width + x)]);
            }
            out[std::size_t(y * width + x)] = v;
        }
    }
    return out;
}

// Estimates noise from the median step between horizontal neighbours, which the few large steps at
// boundaries hardly move. The factor 1.4826 turns a median absolute deviation into a standard
// deviation for Gaussian noise, and √2 allows for a step carrying the noise of two pixels. A
// median step of 2 gives about 2.10.
double pictureNoise(const std::vector<uchar> &grey, int width, int height)
{
    std::vector<int> steps;
    steps.reserve(grey.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 1; x < width; ++x) {
            steps.push_back(
                std::abs(int(grey[std::size_t(y * width + x)]) - int(grey[std::size_t(y * width + x - 1)])));
        }
    }
    // A picture one pixel wide has no horizontal neighbours and hence no median to take.
    if (steps.empty()) {
        return 0.0;
    }
    const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return 1.4826 * *middle / std::sqrt(2.0);
}

// True where a pixel lies on a boundary: darker than its valley-filled surroundings by more than noise.
std::vector<char> boundaryMap(const QImage &grey)
{
    const int width = grey.width();
    const int height = grey.height();
    std::vector<uchar> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // Copied row by row because QImage pads its scan lines, while the filters expect rows
        // without gaps.
        std::copy_n(grey.constScanLine(y), width, pixels.begin() + std::ptrdiff_t(y) * width);
    }
    const std::vector<uchar> closed =
        squareFilter(squareFilter(pixels, width, height, kClosingRadius, true), width, height, kClosingRadius, false);
    // The floor of 8 grey levels governs quiet pictures: a median step of 1 gives 4 × 1.05 = 4.2,
    // so 8 applies, while a step of 2 gives about 8.4.
    const double threshold = std::max(8.0, 4.0 * pictureNoise(pixels, width, height));
    std::vector<char> boundary(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        boundary[i] = double(closed[i]) - double(pixels[i]) > threshold ? 1 : 0;
    }
    // Widened by a pixel, so that a boundary that noise has broken still parts its two grains.
    std::vector<char> widened(boundary);
    // Reads the first mask and writes the second; widening in place would let each new mark spread
    // further along the scan.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!boundary[std::size_t(y * width + x)]) {
                continue;
            }
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height) {
                        widened[std::size_t(ny * width + nx)] = 1;
                    }
                }
            }
        }
    }
    return widened;
}

// Running tallies of one connected area. The sums cover only pixels inside the region, so they
// must be divided by inRegion, not by pixels.
struct Grain
{
    qint64 pixels = 0;
    qint64 inRegion = 0;
    double sumX = 0.0;
    double sumY = 0.0;
    // A grain the picture's edge cuts is only partly seen, like one the region's edge cuts.
    bool atEdge = false;
};

} // namespace

// The factor is 1 / lg 2, so doubling the grains per area raises the number by one. The argument
// must be positive; planimetricResult returns before calling otherwise.
double astmGrainNumberFromArea(double grainsPerSquareMillimetre)
{
    return 3.321928 * std::log10(grainsPerSquareMillimetre) - 2.954;
}

PlanimetricResult planimetricResult(const QList<QPointF> &inside, const QList<QPointF> &cut,
                                    double areaSquareMillimetres)
{
    PlanimetricResult result;
    result.inside = inside;
    result.cut = cut;
    result.areaSquareMillimetres = areaSquareMillimetres;
    const double grains = double(inside.size()) + double(cut.size()) / 2.0;
    // The negated comparison also turns away a NaN area.
    if (!(areaSquareMillimetres > 0.0) || grains <= 0.0) {
        return result;
    }
    result.grainsPerSquareMillimetre = grains / areaSquareMillimetres;
    result.astmGrainNumber = astmGrainNumberFromArea(result.grainsPerSquareMillimetre);
    result.valid = true;
    return result;
}

PlanimetricResult planimetricCount(const QImage &image, const CountingRegion &region, double micrometresPerPixel)
{
    const QImage grey = greyForAnalysis(image);
    if (grey.isNull() || !(micrometresPerPixel > 0.0)) {
        return {};
    }
    const int width = grey.width();
    const int height = grey.height();
    const std::vector<char> boundary = boundaryMap(grey);
    std::vector<int> labels(boundary.size(), -1);
    std::vector<Grain> grains;
    std::vector<int> stack;
    qint64 regionPixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The area is counted with the same pixel-centre test as the grains below, boundary
            // pixels included, so count and area refer to the same region.
            if (region.contains(QPointF(x + 0.5, y + 0.5))) {
                ++regionPixels;
            }
        }
    }
    for (int start = 0; start < width * height; ++start) {
        if (boundary[std::size_t(start)] || labels[std::size_t(start)] >= 0) {
            continue;
        }
        // Four-connected, so that grains meeting only at a corner of a boundary stay apart.
        const int id = int(grains.size());
        // The reference taken next stays good because nothing is added to the vector until this
        // fill ends.
        grains.emplace_back();
        Grain &grain = grains.back();
        // Labelled when pushed, not when popped, so that no pixel enters the stack twice.
        labels[std::size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % width;
            const int y = i / width;
            ++grain.pixels;
            grain.atEdge = grain.atEdge || x == 0 || y == 0 || x + 1 == width || y + 1 == height;
            if (region.contains(QPointF(x + 0.5, y + 0.5))) {
                ++grain.inRegion;
                grain.sumX += x + 0.5;
                grain.sumY += y + 0.5;
            }
            // The edge checks keep a step left from x = 0 from landing on the end of the row
            // above.
            const int neighbours[4] = {x > 0 ? i - 1 : -1, x + 1 < width ? i + 1 : -1, y > 0 ? i - width : -1,
                                       y + 1 < height ? i + width : -1};
            for (int n : neighbours) {
                if (n >= 0 && !boundary[std::size_t(n)] && labels[std::size_t(n)] < 0) {
                    labels[std::size_t(n)] = id;
                    stack.push_back(n);
                }
            }
        }
    }
    QList<QPointF> inside;
    QList<QPointF> cut;
    for (const Grain &grain : grains) {
        // Skipping grains with no pixel in the region also keeps the division below from being by
        // zero.
        if (grain.pixels < kSmallestGrain || grain.inRegion == 0) {
            continue;
        }
        // Whole means every pixel in the region and none on the picture's edge.
        const QPointF centre(grain.sumX / double(grain.inRegion), grain.sumY / double(grain.inRegion));
        (grain.inRegion == grain.pixels && !grain.atEdge ? inside : cut).append(centre);
    }
    // At 0.5 µm per pixel, a million region pixels make 0.25 mm².
    const double millimetresPerPixel = micrometresPerPixel / 1000.0;
    return planimetricResult(inside, cut, double(regionPixels) * millimetresPerPixel * millimetresPerPixel);
}

} // namespace tevrolan
