#include "measure/PlaneFilters.h"

#include "measure/GreyImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tevrolan {

Plane greyPlane(const QImage &image)
{
    const QImage grey = greyForAnalysis(image);
    Plane plane{grey.width(), grey.height(), {}};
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

// One row or column of a box mean of radius r, the box cut at the ends.
void boxLine(const float *in, float *out, int count, std::ptrdiff_t stride, int radius, std::vector<double> &sums)
{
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

Plane boxBlur(const Plane &plane, int radius)
{
    Plane rows = plane;
    std::vector<double> sums;
    for (int y = 0; y < plane.height; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * plane.width;
        boxLine(plane.values.data() + offset, rows.values.data() + offset, plane.width, 1, radius, sums);
    }
    // Down the columns a whole row at a time, a running sum per column: walking a column with a stride of a row
    // was a sixth of the grain map's time at 4000 × 4000.
    Plane out = rows;
    const auto width = std::size_t(plane.width);
    std::vector<double> running(width, 0.0);
    const auto row = [&](int y) { return rows.values.data() + std::size_t(y) * width; };
    for (int y = 0; y <= std::min(radius, plane.height - 1); ++y) {
        const float *in = row(y);
        for (std::size_t x = 0; x < width; ++x) {
            running[x] += in[x];
        }
    }
    for (int y = 0; y < plane.height; ++y) {
        const int low = std::max(0, y - radius);
        const int high = std::min(plane.height - 1, y + radius);
        const auto count = float(high - low + 1);
        float *target = out.values.data() + std::size_t(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = float(running[x]) / count;
        }
        if (y + radius + 1 < plane.height) {
            const float *in = row(y + radius + 1);
            for (std::size_t x = 0; x < width; ++x) {
                running[x] += in[x];
            }
        }
        if (y - radius >= 0) {
            const float *in = row(y - radius);
            for (std::size_t x = 0; x < width; ++x) {
                running[x] -= in[x];
            }
        }
    }
    return out;
}

// van Herk / Gil–Werman: a running extreme over windows of 2r+1 from a forward and a backward pass per block.
template <typename Pick>
void extremeLine(const float *in, float *out, int count, std::ptrdiff_t stride, int radius, Pick pick,
                 std::vector<float> &forward, std::vector<float> &backward)
{
    const int window = 2 * radius + 1;
    forward.resize(std::size_t(count));
    backward.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const float v = in[i * stride];
        forward[std::size_t(i)] = i % window == 0 ? v : pick(forward[std::size_t(i) - 1], v);
    }
    for (int i = count - 1; i >= 0; --i) {
        const float v = in[i * stride];
        backward[std::size_t(i)] =
            (i == count - 1 || (i + 1) % window == 0) ? v : pick(backward[std::size_t(i) + 1], v);
    }
    for (int i = 0; i < count; ++i) {
        const int low = std::max(0, i - radius);
        const int high = std::min(count - 1, i + radius);
        // The window [low, high] spans at most two blocks: the backward extreme from low to its block's end, the
        // forward extreme from high's block start to high.
        out[i * stride] = pick(backward[std::size_t(low)], forward[std::size_t(high)]);
        if (high / window == low / window) {
            float v = in[low * stride];
            for (int k = low + 1; k <= high; ++k) {
                v = pick(v, in[k * stride]);
            }
            out[i * stride] = v;
        }
    }
}

// The same down the columns, a row at a time (van Herk's blocks of rows), so that memory is read in order: walking
// each column with a row's stride was a fifth of the grain map's time at 4000 × 4000.
template <typename Pick> void extremeDown(const Plane &in, Plane &out, int radius, Pick pick)
{
    const int window = 2 * radius + 1;
    const auto width = std::size_t(in.width);
    const int height = in.height;
    std::vector<float> forward(in.size());
    std::vector<float> backward(in.size());
    const auto at = [width](std::vector<float> &plane, int y) { return plane.data() + std::size_t(y) * width; };
    const auto source = [&](int y) { return in.values.data() + std::size_t(y) * width; };
    for (int y = 0; y < height; ++y) {
        float *f = at(forward, y);
        const float *s = source(y);
        if (y % window == 0) {
            std::copy_n(s, width, f);
        } else {
            const float *previous = at(forward, y - 1);
            for (std::size_t x = 0; x < width; ++x) {
                f[x] = pick(previous[x], s[x]);
            }
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        float *b = at(backward, y);
        const float *s = source(y);
        if (y == height - 1 || (y + 1) % window == 0) {
            std::copy_n(s, width, b);
        } else {
            const float *next = at(backward, y + 1);
            for (std::size_t x = 0; x < width; ++x) {
                b[x] = pick(next[x], s[x]);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        const int low = std::max(0, y - radius);
        const int high = std::min(height - 1, y + radius);
        float *target = out.values.data() + std::size_t(y) * width;
        if (low / window == high / window) {
            std::copy_n(source(low), width, target);
            for (int k = low + 1; k <= high; ++k) {
                const float *s = source(k);
                for (std::size_t x = 0; x < width; ++x) {
                    target[x] = pick(target[x], s[x]);
                }
            }
            continue;
        }
        const float *b = at(backward, low);
        const float *f = at(forward, high);
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = pick(b[x], f[x]);
        }
    }
}

template <typename Pick> Plane squareExtreme(const Plane &plane, int radius, Pick pick)
{
    if (radius <= 0) {
        return plane;
    }
    Plane rows = plane;
    std::vector<float> forward;
    std::vector<float> backward;
    for (int y = 0; y < plane.height; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * plane.width;
        extremeLine(plane.values.data() + offset, rows.values.data() + offset, plane.width, 1, radius, pick, forward,
                    backward);
    }
    Plane out = rows;
    extremeDown(rows, out, radius, pick);
    return out;
}

} // namespace

Lighting fitLighting(int width, int height, const std::function<float(int, int)> &valueAt,
                     const std::function<bool(int, int)> &fitOn)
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
            if (fitOn && !fitOn(x, y)) {
                continue;
            }
            const auto terms = quadraticTerms(double(x) / width - 0.5, double(y) / height - 0.5);
            const double value = valueAt(x, y);
            for (int i = 0; i < kTerms; ++i) {
                for (int j = 0; j < kTerms; ++j) {
                    system[std::size_t(i)][std::size_t(j)] += terms[std::size_t(i)] * terms[std::size_t(j)];
                }
                system[std::size_t(i)][kTerms] += terms[std::size_t(i)] * value;
            }
            sum += value;
            count += 1.0;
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
    for (int x = 0; x < width; ++x) {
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
    const std::vector<char> *marks = fitOn;
    const Lighting lighting = fitLighting(
        plane.width, plane.height, [&plane](int x, int y) { return plane.at(x, y); },
        marks ? std::function<bool(int, int)>([marks, &plane](int x, int y) {
            return (*marks)[std::size_t(y) * std::size_t(plane.width) + std::size_t(x)] != 0;
        })
              : std::function<bool(int, int)>());
    if (!lighting.valid) {
        return plane;
    }
    Plane out = plane;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(plane.width) + std::size_t(x);
            out.values[i] = float(std::clamp(double(plane.values[i]) * lighting.factor(x, y), 0.0, 255.0));
        }
    }
    return out;
}

Plane gaussianBlur(const Plane &plane, double sigma)
{
    if (!(sigma > 0.3)) {
        return plane;
    }
    // One box pass of radius r has the variance ((2r + 1)² − 1)/12 = (r² + r)/3, so three have r² + r = σ².
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    return boxBlur(boxBlur(boxBlur(plane, radius), radius), radius);
}

Plane squareMaximum(const Plane &plane, int radius)
{
    return squareExtreme(plane, radius, [](float a, float b) { return std::max(a, b); });
}

Plane squareMinimum(const Plane &plane, int radius)
{
    return squareExtreme(plane, radius, [](float a, float b) { return std::min(a, b); });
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
