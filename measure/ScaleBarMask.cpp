/*
 * Finds a burnt-in scale bar by shape alone. The picture is first reduced to an ink map (1 for
 * near white, -1 for near black, 0 for the rest), and touching pixels of one ink are then gathered
 * into blobs with a bounding box and an area. Each blob shaped like a bar draws in the nearby
 * blobs of its own ink as its label, and the rectangle around them all is set in the mask. The
 * mask therefore holds whole rectangles, not outlines, and stays all zero when no blob passes as a
 * bar.
 */
#include "measure/ScaleBarMask.h"

#include <QRect>

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevrolan {

namespace {

// Indexes a picture stored row by row. Both factors are widened before they are multiplied, so the
// product is not formed in int.
struct Pixels
{
    int width;
    int height;
    std::size_t at(int x, int y) const { return std::size_t(y) * std::size_t(width) + std::size_t(x); }
    std::size_t count() const { return std::size_t(width) * std::size_t(height); }
};

} // namespace

std::vector<char> scaleBarMask(const QImage &image)
{
    // A grey picture is read as it is: converted to colour first, a 4000 × 4000 picture took some 30 ms more.
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage rgb = grey ? image : image.convertToFormat(QImage::Format_RGB32);
    const Pixels px{rgb.width(), rgb.height()};
    std::vector<qint8> ink(px.count(), 0);
    for (int y = 0; y < px.height; ++y) {
        if (grey) {
            const uchar *line = rgb.constScanLine(y);
            for (int x = 0; x < px.width; ++x) {
                ink[px.at(x, y)] = line[x] >= 252 ? 1 : (line[x] <= 3 ? -1 : 0);
            }
            continue;
        }
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < px.width; ++x) {
            const QRgb c = line[x];
            // The darkest channel decides white and the brightest decides black, so a strong
            // colour is neither: pure yellow (255, 255, 0) has low 0 and high 255 and gets 0.
            const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
            const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
            ink[px.at(x, y)] = low >= 252 ? 1 : (high <= 3 ? -1 : 0);
        }
    }
    struct Blob
    {
        int ink;
        int left, top, right, bottom;
        qint64 area;
    };
    // A pixel once reached is marked by doubling its ink (no picture-sized label array: 64 MB at 4000 × 4000).
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (std::size_t start = 0; start < px.count(); ++start) {
#if defined(__SSE2__)
        // Most of a picture is neither white nor black: sixteen such pixels are passed over at a time
        // (grainMap4000: the bar's mask 20 → 5 ms).
        while (start + 16 <= px.count() &&
               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ink.data() + start)),
                                                _mm_setzero_si128())) == 0xffff) {
            start += 16;
        }
        // The skip can end exactly at the end of the picture, as when the last sixteen pixels are
        // all 0, and ink[start] would then read past the array.
        if (start >= px.count()) {
            break;
        }
#endif
        if (ink[start] == 0 || std::abs(ink[start]) == 2) {
            continue;
        }
        // The box starts inside out, so the first pixel taken from the stack sets all four sides.
        Blob blob{ink[start], px.width, px.height, -1, -1, 0};
        // Pixels are marked when pushed, not when popped, so none enters the stack twice and the
        // area counts each once. The doubled value, 2 or -2, no longer equals the blob's ink.
        ink[start] = qint8(2 * ink[start]);
        stack.push_back(int(start));
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % px.width;
            const int y = i / px.width;
            ++blob.area;
            blob.left = std::min(blob.left, x);
            blob.right = std::max(blob.right, x);
            blob.top = std::min(blob.top, y);
            blob.bottom = std::max(blob.bottom, y);
            // All eight neighbours count, so strokes that touch only at a corner stay one blob.
            // The centre pixel is already doubled and fails the test below.
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= px.width || ny >= px.height) {
                        continue;
                    }
                    const std::size_t n = px.at(nx, ny);
                    if (ink[n] == blob.ink) {
                        ink[n] = qint8(2 * ink[n]);
                        stack.push_back(int(n));
                    }
                }
            }
        }
        blobs.push_back(blob);
    }
    std::vector<char> mask(px.count(), 0);
    for (const Blob &bar : blobs) {
        const int barWidth = bar.right - bar.left + 1;
        const int barHeight = bar.bottom - bar.top + 1;
        const double fill = double(bar.area) / (double(barWidth) * double(barHeight));
        // In a picture 1000 × 800 a bar must be at least 40 pixels wide and at most 100 high. One
        // of 200 × 10 passes the fill test from 1700 pixels of ink, which leaves room for slightly
        // ragged ends but not for an open frame.
        const bool isBar = barWidth >= std::max(12, px.width / 25) && barHeight >= 2 && barWidth >= 3 * barHeight &&
                           fill >= 0.85 && barHeight <= px.height / 8;
        if (!isBar) {
            continue;
        }
        // The label sits within a few bar heights above or below and within the bar's span widened by half.
        const int reachY = std::max(4 * barHeight, 24);
        // A bar 200 wide and 10 high whose left end is at 100 looks from 0 to 399 across and 40
        // pixels up and down. A bar 4 high still looks 24 pixels, since 16 would be too little for
        // its label.
        const QRect near(bar.left - barWidth / 2, bar.top - reachY, barWidth * 2, barHeight + 2 * reachY);
        QRect leftOut(bar.left, bar.top, barWidth, barHeight);
        for (const Blob &other : blobs) {
            const QRect box(other.left, other.top, other.right - other.left + 1, other.bottom - other.top + 1);
            // The whole box must lie in reach, so a large blob that merely passes through is not
            // taken in. The bar meets the test itself, which changes nothing.
            if (other.ink == bar.ink && near.contains(box) && box.height() <= reachY * 2) {
                leftOut = leftOut.united(box);
            }
        }
        // The margin takes in edge pixels whose grey fell short of the ink limits. Cutting to the
        // picture afterwards keeps the writes below inside the mask.
        leftOut.adjust(-3, -3, 3, 3);
        leftOut = leftOut.intersected(QRect(0, 0, px.width, px.height));
        for (int y = leftOut.top(); y <= leftOut.bottom(); ++y) {
            for (int x = leftOut.left(); x <= leftOut.right(); ++x) {
                mask[px.at(x, y)] = 1;
            }
        }
    }
    return mask;
}

} // namespace tevrolan
