#include "measure/PlaneFilters.h"

#include "measure/GreyImage.h"
#include "measure/LargeBuffers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevrolan {

namespace {

// A copy of the plane in fresh memory, huge pages where that pays.
Plane copied(const Plane &plane)
{
    Plane out{plane.width, plane.height, {}};
    reserveLarge(out.values, plane.size());
    out.values.assign(plane.values.cbegin(), plane.values.cend());
    return out;
}

} // namespace

Plane greyPlane(const QImage &image)
{
    const QImage grey = greyForAnalysis(image);
    Plane plane{grey.width(), grey.height(), {}};
    reserveLarge(plane.values, std::size_t(grey.width()) * std::size_t(grey.height()));
    plane.values.resize(std::size_t(grey.width()) * std::size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        std::copy(line, line + grey.width(), plane.values.begin() + std::ptrdiff_t(y) * grey.width());
    }
    return plane;
}

namespace {

constexpr int kTerms = 6;

std::array<double, kTerms> quadraticTerms(double u, double v)
{
    return {1.0, u, v, u * u, u * v, v * v};
}

// Solves the normal equations by elimination with partial pivoting; a singular system gives the constant term only.
std::array<double, kTerms> solve(std::array<std::array<double, kTerms + 1>, kTerms> system)
{
    for (int column = 0; column < kTerms; ++column) {
        int pivot = column;
        for (int row = column + 1; row < kTerms; ++row) {
            if (std::abs(system[std::size_t(row)][std::size_t(column)]) >
                std::abs(system[std::size_t(pivot)][std::size_t(column)])) {
                pivot = row;
            }
        }
        std::swap(system[std::size_t(column)], system[std::size_t(pivot)]);
        const double head = system[std::size_t(column)][std::size_t(column)];
        if (std::abs(head) < 1e-12) {
            return {};
        }
        for (int row = 0; row < kTerms; ++row) {
            if (row == column) {
                continue;
            }
            const double factor = system[std::size_t(row)][std::size_t(column)] / head;
            for (int k = column; k <= kTerms; ++k) {
                system[std::size_t(row)][std::size_t(k)] -= factor * system[std::size_t(column)][std::size_t(k)];
            }
        }
    }
    std::array<double, kTerms> solution{};
    for (int row = 0; row < kTerms; ++row) {
        solution[std::size_t(row)] = system[std::size_t(row)][kTerms] / system[std::size_t(row)][std::size_t(row)];
    }
    return solution;
}

// The uncut windows of a narrow box along a row. With the radius known to the compiler the sum of each window is
// unrolled, in the same order from 0.0 up, and taken for several pixels at once; with the radius a variable it was
// not (grainMap4000: 1009 → 952 ms).
template <int Radius> void boxInterior(const float *in, float *out, int from, int to)
{
    constexpr double kWidth = 2.0 * Radius + 1.0;
    for (int i = from; i < to; ++i) {
        double sum = 0.0;
        for (int k = -Radius; k <= Radius; ++k) {
            sum += double(in[i + k]);
        }
        out[i] = float(sum / kWidth);
    }
}

// One row or column of a box mean of radius r, the box cut at the ends.
void boxLine(const float *in, float *out, int count, std::ptrdiff_t stride, int radius, std::vector<double> &sums)
{
    if (stride == 1 && radius <= 3) {
        // A narrow window is summed afresh at each pixel, which the compiler does several pixels at a time rather
        // than one running sum after another. A few grey levels sum exactly in double wherever the difference of
        // the running sums was exact, so the values are the same (grainMap4000: 1020 → 980 ms).
        const auto clipped = [&](int i) {
            const int low = std::max(0, i - radius);
            const int high = std::min(count, i + radius + 1);
            double sum = 0.0;
            for (int k = low; k < high; ++k) {
                sum += double(in[k]);
            }
            out[i] = float(sum / double(high - low));
        };
        const int inner = std::min(radius, count);
        for (int i = 0; i < inner; ++i) {
            clipped(i);
        }
        const int end = count - radius;
        if (radius == 1) {
            boxInterior<1>(in, out, inner, end);
        } else if (radius == 2) {
            boxInterior<2>(in, out, inner, end);
        } else {
            boxInterior<3>(in, out, inner, end);
        }
        for (int i = std::max(inner, count - radius); i < count; ++i) {
            clipped(i);
        }
        return;
    }
    sums.assign(std::size_t(count) + 1, 0.0);
    for (int i = 0; i < count; ++i) {
        sums[std::size_t(i) + 1] = sums[std::size_t(i)] + double(in[i * stride]);
    }
    for (int i = 0; i < count; ++i) {
        const int low = std::max(0, i - radius);
        const int high = std::min(count, i + radius + 1);
        out[i * stride] = float((sums[std::size_t(high)] - sums[std::size_t(low)]) / double(high - low));
    }
}

// One box pass of the plane in place, each row through its running sums just before the columns' running sums
// (one per column, a whole row at a time: walking a column with a stride of a row was a sixth of the grain map's
// time at 4000 × 4000) take it in, so the plane is read and written once a pass; the rows the window still holds
// are kept in a ring. The sums are taken in the same order as when each pass wrote a fresh pair of planes, to the
// same bits; a fresh 64 MB plane cost some 45 ms of page faults alone (gaussianBlur at 4000 × 4000: 510 → 250 ms).
void boxBlurInPlace(Plane &plane, int radius, std::vector<double> &sums, std::vector<float> &kept)
{
    const auto width = std::size_t(plane.width);
    const int height = plane.height;
    const auto ring = std::size_t(2 * radius + 2);
    kept.resize(ring * width);
    const auto row = [&](int y) { return plane.values.data() + std::size_t(y) * width; };
    const auto smoothed = [&](int y) { return kept.data() + (std::size_t(y) % ring) * width; };
    // Row y through its running sums into the ring; y is always ahead of every row written back.
    const auto take = [&](int y) { boxLine(row(y), smoothed(y), plane.width, 1, radius, sums); };
    std::vector<double> running(width, 0.0);
    for (int y = 0; y <= std::min(radius, height - 1); ++y) {
        take(y);
        const float *in = smoothed(y);
        for (std::size_t x = 0; x < width; ++x) {
            running[x] += in[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        const int low = std::max(0, y - radius);
        const int high = std::min(height - 1, y + radius);
        const auto count = float(high - low + 1);
        float *target = row(y);
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = float(running[x]) / count;
        }
        if (y + radius + 1 < height) {
            take(y + radius + 1);
            const float *in = smoothed(y + radius + 1);
            for (std::size_t x = 0; x < width; ++x) {
                running[x] += in[x];
            }
        }
        if (y - radius >= 0) {
            const float *in = smoothed(y - radius);
            for (std::size_t x = 0; x < width; ++x) {
                running[x] -= in[x];
            }
        }
    }
}

// van Herk / Gil–Werman: a running extreme over windows of 2r+1 from a forward and a backward pass per block. An
// uncut window spans two blocks, or is one whole block, where the backward extreme from its start and the forward
// one to its end agree; a window cut by an end lies in one block where it is the forward extreme (from the start)
// or the backward one (to the end). Worked out so, rather than by a division per pixel, the row pass takes a third
// of its time (squareMaximum at 4000 × 4000, radius 2: 190 → 100 ms).
template <typename Pick>
void extremeLine(const float *in, float *out, int count, int radius, Pick pick, std::vector<float> &forward,
                 std::vector<float> &backward)
{
    const int window = 2 * radius + 1;
    forward.resize(std::size_t(count));
    backward.resize(std::size_t(count));
    float *f = forward.data();
    float *b = backward.data();
    for (int start = 0; start < count; start += window) {
        const int end = std::min(count, start + window);
        f[start] = in[start];
        for (int i = start + 1; i < end; ++i) {
            f[i] = pick(f[i - 1], in[i]);
        }
        b[end - 1] = in[end - 1];
        for (int i = end - 2; i >= start; --i) {
            b[i] = pick(b[i + 1], in[i]);
        }
    }
    const int lastStart = (count - 1) / window * window;
    const auto cut = [&](int i) {
        const int low = std::max(0, i - radius);
        const int high = std::min(count - 1, i + radius);
        if (low == 0 && high < window) {
            return f[high];
        }
        if (high == count - 1 && low >= lastStart) {
            return b[low];
        }
        return pick(b[low], f[high]);
    };
    const int inner = std::min(radius, count);
    for (int i = 0; i < inner; ++i) {
        out[i] = cut(i);
    }
    for (int i = inner; i < count - radius; ++i) {
        out[i] = pick(b[i - radius], f[i + radius]);
    }
    for (int i = std::max(inner, count - radius); i < count; ++i) {
        out[i] = cut(i);
    }
}

// The same down the columns, a row at a time so that memory is read in order (walking each column with a row's
// stride was a fifth of the grain map's time at 4000 × 4000), in place, a strip of columns at a time so that the
// forward and backward extremes fit in the cache rather than taking two fresh planes (squareMaximum at 4000 × 4000,
// radius 2: 350 → 190 ms). A window cut by the picture's edge lies in one block: from the block's start it is the
// forward extreme, else it reaches the picture's end and is the backward one; an uncut window in one block is the
// whole block, where both agree.
template <typename Pick> void extremeDown(Plane &plane, int radius, Pick pick)
{
    const int window = 2 * radius + 1;
    const auto width = std::size_t(plane.width);
    const int height = plane.height;
    constexpr std::size_t kStrip = 256;
    std::vector<float> forward(kStrip * std::size_t(height));
    std::vector<float> backward(kStrip * std::size_t(height));
    for (std::size_t left = 0; left < width; left += kStrip) {
        const std::size_t span = std::min(kStrip, width - left);
        const auto source = [&](int y) { return plane.values.data() + std::size_t(y) * width + left; };
        const auto at = [&](std::vector<float> &strip, int y) { return strip.data() + std::size_t(y) * kStrip; };
        for (int y = 0; y < height; ++y) {
            float *f = at(forward, y);
            const float *s = source(y);
            if (y % window == 0) {
                std::copy_n(s, span, f);
            } else {
                const float *previous = at(forward, y - 1);
                for (std::size_t x = 0; x < span; ++x) {
                    f[x] = pick(previous[x], s[x]);
                }
            }
        }
        for (int y = height - 1; y >= 0; --y) {
            float *b = at(backward, y);
            const float *s = source(y);
            if (y == height - 1 || (y + 1) % window == 0) {
                std::copy_n(s, span, b);
            } else {
                const float *next = at(backward, y + 1);
                for (std::size_t x = 0; x < span; ++x) {
                    b[x] = pick(next[x], s[x]);
                }
            }
        }
        for (int y = 0; y < height; ++y) {
            const int low = std::max(0, y - radius);
            const int high = std::min(height - 1, y + radius);
            float *target = source(y);
            if (low / window == high / window) {
                std::copy_n(low % window == 0 ? at(forward, high) : at(backward, low), span, target);
                continue;
            }
            const float *b = at(backward, low);
            const float *f = at(forward, high);
            for (std::size_t x = 0; x < span; ++x) {
                target[x] = pick(b[x], f[x]);
            }
        }
    }
}

// A window of at most seven is taken whole, four pixels a step: the extreme of a set of values (no NaN, no negative
// zero: a plane of greys holds neither) is the same whichever order they are met in, so these are van Herk's values,
// and the plane is read and written once, each row's extremes along it kept in a ring until the rows below have taken
// them in (grainMap4000, the top-hat at radius 2: 83 → 31 ms).
constexpr int kWidestWholeRadius = 3;

template <bool Maximum> float pickOf(float a, float b)
{
    return Maximum ? std::max(a, b) : std::min(a, b);
}

#if defined(__SSE2__)
template <bool Maximum> __m128 pickOf(__m128 a, __m128 b)
{
    return Maximum ? _mm_max_ps(a, b) : _mm_min_ps(a, b);
}
#endif

// The extreme of the window of `radius` around each pixel of one row, cut at its ends, into `out` (not `in`).
template <bool Maximum, int Radius> void wholeWindowLine(const float *in, float *out, int count)
{
    constexpr int radius = Radius;
    const auto clipped = [&](int i) {
        const int high = std::min(count - 1, i + radius);
        int k = std::max(0, i - radius);
        float m = in[k];
        for (++k; k <= high; ++k) {
            m = pickOf<Maximum>(m, in[k]);
        }
        out[i] = m;
    };
    const int inner = std::min(radius, count);
    for (int i = 0; i < inner; ++i) {
        clipped(i);
    }
    const int end = count - radius;
    int i = inner;
#if defined(__SSE2__)
    for (; i + 4 <= end; i += 4) {
        __m128 m = _mm_loadu_ps(in + i - radius);
        for (int k = 1 - radius; k <= radius; ++k) {
            m = pickOf<Maximum>(m, _mm_loadu_ps(in + i + k));
        }
        _mm_storeu_ps(out + i, m);
    }
#endif
    for (; i < count; ++i) {
        clipped(i);
    }
}

template <bool Maximum, int Radius> void wholeWindowSquare(Plane &plane)
{
    constexpr int radius = Radius;
    const auto width = std::size_t(plane.width);
    const int height = plane.height;
    const auto ring = std::size_t(2 * radius + 1);
    std::vector<float> along(ring * width);
    const auto row = [&](int y) { return plane.values.data() + std::size_t(y) * width; };
    const auto kept = [&](int y) { return along.data() + (std::size_t(y) % ring) * width; };
    int taken = 0;
    for (int y = 0; y < height; ++y) {
        const int low = std::max(0, y - radius);
        const int high = std::min(height - 1, y + radius);
        // Row `high` is taken before row y, at or above it, is written over.
        for (; taken <= high; ++taken) {
            wholeWindowLine<Maximum, Radius>(row(taken), kept(taken), plane.width);
        }
        // The window's rows, the first repeated where the picture's edge cuts it: an extreme is not changed by a
        // value taken twice.
        std::array<const float *, 2 * Radius + 1> rows{};
        for (int k = 0; k < 2 * radius + 1; ++k) {
            rows[std::size_t(k)] = kept(std::min(high, low + k));
        }
        float *target = row(y);
        std::size_t x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            __m128 m = _mm_loadu_ps(rows[0] + x);
            for (std::size_t k = 1; k < rows.size(); ++k) {
                m = pickOf<Maximum>(m, _mm_loadu_ps(rows[k] + x));
            }
            _mm_storeu_ps(target + x, m);
        }
#endif
        for (; x < width; ++x) {
            float m = rows[0][x];
            for (std::size_t k = 1; k < rows.size(); ++k) {
                m = pickOf<Maximum>(m, rows[k][x]);
            }
            target[x] = m;
        }
    }
}

template <bool Maximum> void wholeWindowSquare(Plane &plane, int radius)
{
    if (radius == 1) {
        wholeWindowSquare<Maximum, 1>(plane);
    } else if (radius == 2) {
        wholeWindowSquare<Maximum, 2>(plane);
    } else {
        wholeWindowSquare<Maximum, 3>(plane);
    }
}

template <typename Pick> Plane squareExtreme(Plane out, int radius, Pick pick)
{
    if (radius <= 0) {
        return out;
    }
    std::vector<float> forward;
    std::vector<float> backward;
    std::vector<float> line(std::size_t(out.width));
    for (int y = 0; y < out.height; ++y) {
        float *row = out.values.data() + std::ptrdiff_t(y) * out.width;
        std::copy_n(row, line.size(), line.data());
        extremeLine(line.data(), row, out.width, radius, pick, forward, backward);
    }
    extremeDown(out, radius, pick);
    return out;
}

// The lighting's fit with the values and the marks told by plain callables, each called where it is written rather
// than through std::function; the normal equations' matrix is symmetric, so each sum off its diagonal is taken once
// and copied across, the same products added in the same order (phaseShare4000: the fit 1.5 → 0.95 ms).
template <typename ValueAt, typename FitOn> Lighting fitLightingBy(int width, int height, ValueAt valueAt, FitOn fitOn)
{
    Lighting lighting;
    lighting.width = width;
    lighting.height = height;
    if (width < 8 || height < 8) {
        return lighting;
    }
    std::array<std::array<double, kTerms + 1>, kTerms> system{};
    const int step = std::max(1, std::min(width, height) / 256);
    double sum = 0.0;
    double count = 0.0;
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            if (!fitOn(x, y)) {
                continue;
            }
            const auto terms = quadraticTerms(double(x) / width - 0.5, double(y) / height - 0.5);
            const double value = valueAt(x, y);
            for (int i = 0; i < kTerms; ++i) {
                for (int j = i; j < kTerms; ++j) {
                    system[std::size_t(i)][std::size_t(j)] += terms[std::size_t(i)] * terms[std::size_t(j)];
                }
                system[std::size_t(i)][kTerms] += terms[std::size_t(i)] * value;
            }
            sum += value;
            count += 1.0;
        }
    }
    for (int i = 0; i < kTerms; ++i) {
        for (int j = 0; j < i; ++j) {
            system[std::size_t(i)][std::size_t(j)] = system[std::size_t(j)][std::size_t(i)];
        }
    }
    if (count < 4.0 * kTerms) {
        return lighting;
    }
    lighting.fit = solve(system);
    lighting.mean = sum / count;
    lighting.valid = lighting.mean > 1.0 && lighting.fit[0] != 0.0;
    return lighting;
}

} // namespace

Lighting fitLighting(int width, int height, const std::function<float(int, int)> &valueAt,
                     const std::function<bool(int, int)> &fitOn)
{
    const auto value = [&valueAt](int x, int y) { return valueAt(x, y); };
    if (fitOn) {
        return fitLightingBy(width, height, value, [&fitOn](int x, int y) { return fitOn(x, y); });
    }
    return fitLightingBy(width, height, value, [](int, int) { return true; });
}

Lighting fitLightingAbove(const QImage &grey, int above)
{
    const uchar *bits = grey.constBits();
    const auto stride = std::size_t(grey.bytesPerLine());
    const auto at = [bits, stride](int x, int y) { return bits[std::size_t(y) * stride + std::size_t(x)]; };
    return fitLightingBy(
        grey.width(), grey.height(), [&at](int x, int y) { return float(at(x, y)); },
        [&at, above](int x, int y) { return at(x, y) > above; });
}

double Lighting::factor(int x, int y) const
{
    const auto terms = quadraticTerms(double(x) / width - 0.5, double(y) / height - 0.5);
    double surface = 0.0;
    for (int i = 0; i < kTerms; ++i) {
        surface += fit[std::size_t(i)] * terms[std::size_t(i)];
    }
    // A surface that dips to nothing at a black corner would blow the corner up: it is held to a tenth of the mean.
    return mean / std::max(surface, mean * 0.1);
}

void Lighting::rowFactors(int y, float *out) const
{
    // Along a row the quadratic is a + b·u + c·u² in u = x / width − ½.
    const double v = double(y) / height - 0.5;
    const double a = fit[0] + fit[2] * v + fit[5] * v * v;
    const double b = fit[1] + fit[4] * v;
    const double c = fit[3];
    const auto floor = float(mean * 0.1);
    const auto level = float(mean);
    const double step = 1.0 / width;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, two to a double register: each step the same operation in the same order as below,
    // and the floor taken the way round std::max takes it, so the same bits (phaseShare4000: the factors of a band
    // of rows 3.2 → 1.8 ms).
    const __m128d vStep = _mm_set1_pd(step);
    const __m128d vHalf = _mm_set1_pd(0.5);
    const __m128d vA = _mm_set1_pd(a);
    const __m128d vB = _mm_set1_pd(b);
    const __m128d vC = _mm_set1_pd(c);
    const __m128 vFloor = _mm_set1_ps(floor);
    const __m128 vLevel = _mm_set1_ps(level);
    const auto two = [&](int from) {
        const __m128d u = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, from + 1, from)), vStep), vHalf);
        return _mm_cvtpd_ps(_mm_add_pd(vA, _mm_mul_pd(u, _mm_add_pd(vB, _mm_mul_pd(vC, u)))));
    };
    for (; x + 4 <= width; x += 4) {
        const __m128 surface = _mm_movelh_ps(two(x), two(x + 2));
        // std::max(s, floor) is s unless s < floor.
        _mm_storeu_ps(out + x, _mm_div_ps(vLevel, _mm_max_ps(vFloor, surface)));
    }
#endif
    for (; x < width; ++x) {
        const double u = x * step - 0.5;
        out[x] = level / std::max(float(a + u * (b + c * u)), floor);
    }
}

double Lighting::largestChange() const
{
    if (!valid) {
        return 0.0;
    }
    // A quadratic over the picture has its extremes at the corners, the edges' middles or the centre; a grid of
    // nine by nine points finds its range near enough for a test of evenness.
    double low = 1e300;
    double high = -1e300;
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const double f = factor((width - 1) * i / 8, (height - 1) * j / 8);
            low = std::min(low, f);
            high = std::max(high, f);
        }
    }
    return high - low;
}

Plane flatField(const Plane &plane, const std::vector<char> *fitOn)
{
    return flatField(copied(plane), fitOn);
}

Plane flatField(Plane &&plane, const std::vector<char> *fitOn)
{
    const std::vector<char> *marks = fitOn;
    const Lighting lighting = fitLighting(
        plane.width, plane.height, [&plane](int x, int y) { return plane.at(x, y); },
        marks ? std::function<bool(int, int)>([marks, &plane](int x, int y) {
            return (*marks)[std::size_t(y) * std::size_t(plane.width) + std::size_t(x)] != 0;
        })
              : std::function<bool(int, int)>());
    if (!lighting.valid) {
        return std::move(plane);
    }
    const std::array<double, 6> &fit = lighting.fit;
    const double mean = lighting.mean;
    // The terms of x are the same on every row and those of y along a row: each is worked out once, and the
    // surface summed from them in the same order as before, to the same bits (grainMap4000: 1015 → 985 ms).
    std::vector<double> us(std::size_t(plane.width));
    std::vector<double> uus(std::size_t(plane.width));
    for (int x = 0; x < plane.width; ++x) {
        const double u = double(x) / plane.width - 0.5;
        us[std::size_t(x)] = u;
        uus[std::size_t(x)] = u * u;
    }
    const double floor = mean * 0.1;
    for (int y = 0; y < plane.height; ++y) {
        const double v = double(y) / plane.height - 0.5;
        const double vv = v * v;
        const std::size_t from = std::size_t(y) * std::size_t(plane.width);
        // Each value is read before it is written over.
        float *target = plane.values.data() + from;
        const float *in = target;
        int x = 0;
#if defined(__SSE2__)
        // Two pixels to a register, each the same operations in the same order as below, the floor and the clamp
        // taken the way round std::max and std::clamp take them, so the same bits (grainMap4000: the lighting 44 →
        // 21 ms).
        const __m128d vZero = _mm_setzero_pd();
        const __m128d vTop = _mm_set1_pd(255.0);
        const __m128d vFloor = _mm_set1_pd(floor);
        const __m128d vMean = _mm_set1_pd(mean);
        const __m128d vV = _mm_set1_pd(v);
        const __m128d vVV = _mm_set1_pd(vv);
        const auto two = [&](int from) {
            const __m128d u = _mm_loadu_pd(us.data() + from);
            __m128d surface = _mm_add_pd(vZero, _mm_mul_pd(_mm_set1_pd(fit[0]), _mm_set1_pd(1.0)));
            surface = _mm_add_pd(surface, _mm_mul_pd(_mm_set1_pd(fit[1]), u));
            surface = _mm_add_pd(surface, _mm_mul_pd(_mm_set1_pd(fit[2]), vV));
            surface = _mm_add_pd(surface, _mm_mul_pd(_mm_set1_pd(fit[3]), _mm_loadu_pd(uus.data() + from)));
            surface = _mm_add_pd(surface, _mm_mul_pd(_mm_set1_pd(fit[4]), _mm_mul_pd(u, vV)));
            surface = _mm_add_pd(surface, _mm_mul_pd(_mm_set1_pd(fit[5]), vVV));
            // std::max(surface, floor) is the floor only where surface < floor.
            surface = _mm_max_pd(vFloor, surface);
            const __m128d value =
                _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + from))));
            const __m128d evened = _mm_div_pd(_mm_mul_pd(value, vMean), surface);
            // std::clamp(e, 0, 255): 0 where e < 0, else 255 where 255 < e.
            return _mm_cvtpd_ps(_mm_min_pd(vTop, _mm_max_pd(vZero, evened)));
        };
        for (; x + 4 <= plane.width; x += 4) {
            const __m128 low = two(x);
            const __m128 high = two(x + 2);
            _mm_storeu_ps(target + x, _mm_movelh_ps(low, high));
        }
#endif
        for (; x < plane.width; ++x) {
            const double u = us[std::size_t(x)];
            double surface = 0.0;
            surface += fit[0] * 1.0;
            surface += fit[1] * u;
            surface += fit[2] * v;
            surface += fit[3] * uus[std::size_t(x)];
            surface += fit[4] * (u * v);
            surface += fit[5] * vv;
            // A surface that dips to nothing at a black corner would blow the corner up: it is held to a tenth of
            // the mean.
            surface = std::max(surface, floor);
            target[x] = float(std::clamp(double(in[x]) * mean / surface, 0.0, 255.0));
        }
    }
    return std::move(plane);
}

Plane gaussianBlur(const Plane &plane, double sigma)
{
    return gaussianBlur(copied(plane), sigma);
}

Plane gaussianBlur(Plane &&plane, double sigma)
{
    if (!(sigma > 0.3)) {
        return std::move(plane);
    }
    // One box pass of radius r has the variance ((2r + 1)² − 1)/12 = (r² + r)/3, so three have r² + r = σ².
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    std::vector<double> sums;
    std::vector<float> kept;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurInPlace(plane, radius, sums, kept);
    }
    return std::move(plane);
}

Plane squareMaximum(const Plane &plane, int radius)
{
    return squareMaximum(copied(plane), radius);
}

Plane squareMinimum(const Plane &plane, int radius)
{
    return squareMinimum(copied(plane), radius);
}

Plane squareMaximum(Plane &&plane, int radius)
{
    if (radius > 0 && radius <= kWidestWholeRadius) {
        wholeWindowSquare<true>(plane, radius);
        return std::move(plane);
    }
    return squareExtreme(std::move(plane), radius, [](float a, float b) { return std::max(a, b); });
}

Plane squareMinimum(Plane &&plane, int radius)
{
    if (radius > 0 && radius <= kWidestWholeRadius) {
        wholeWindowSquare<false>(plane, radius);
        return std::move(plane);
    }
    return squareExtreme(std::move(plane), radius, [](float a, float b) { return std::min(a, b); });
}

double planeNoise(const Plane &plane)
{
    std::vector<float> steps;
    steps.reserve(plane.size());
    const int step = plane.size() > 4000000 ? 3 : 1;
    for (int y = 0; y < plane.height; y += step) {
        for (int x = 1; x < plane.width; ++x) {
            steps.push_back(std::abs(plane.at(x, y) - plane.at(x - 1, y)));
        }
    }
    if (steps.empty()) {
        return 0.0;
    }
    const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return 1.4826 * double(*middle) / std::sqrt(2.0);
}

} // namespace tevrolan
