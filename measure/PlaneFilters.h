#pragma once

#include <QImage>

#include <array>
#include <functional>
#include <vector>

namespace tevrolan {

// A picture as one float plane, row after row: the working form of the grain map and the phase share.
struct Plane
{
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::size_t size() const { return values.size(); }
};

// The picture's grey (greyForAnalysis) as a plane.
Plane greyPlane(const QImage &image);

// Uneven lighting taken out: the picture divided by the smooth surface (a quadratic in x and y, least squares over
// the whole picture) that the lamp or the detector laid over it, then scaled back to the picture's mean. A quadratic
// follows a vignette or a tilt of lighting but not the structure, as a blur of the size of the grains would.
// With `fitOn`, the surface is fitted to the pixels it marks only (the light phase, say, whose own shade is even),
// so that a picture darker on one side because more of the dark phase lies there is not evened out as lighting.
Plane flatField(const Plane &plane, const std::vector<char> *fitOn = nullptr);

// The same filters working on a plane no longer needed, in its own memory: a fresh plane of 4000 × 4000 costs some
// 45 ms of page faults before a value is written.
Plane flatField(Plane &&plane, const std::vector<char> *fitOn = nullptr);
Plane gaussianBlur(Plane &&plane, double sigma);
Plane squareMaximum(Plane &&plane, int radius);
Plane squareMinimum(Plane &&plane, int radius);

// The lighting flatField takes out, fitted as flatField fits it, on a picture given pixel by pixel, and fitted on
// the pixels `fitOn` accepts (all without it): the evened picture is the value times factor(x, y).
struct Lighting
{
    int width = 0;
    int height = 0;
    std::array<double, 6> fit{};
    double mean = 0.0;
    // False where flatField leaves the picture as it is (too small, too few pixels to fit on, black).
    bool valid = false;

    double factor(int x, int y) const;
    // factor(x, y) of a whole row, in single precision (to a part in ten million), into `out` of `width` values.
    void rowFactors(int y, float *out) const;
    // How far the factor ranges over the picture (0 where not valid).
    double largestChange() const;
};
Lighting fitLighting(int width, int height, const std::function<float(int, int)> &valueAt,
                     const std::function<bool(int, int)> &fitOn = {});
// The same on a picture of bytes (Format_Grayscale8), fitted on its pixels brighter than `above`.
Lighting fitLightingAbove(const QImage &grey, int above);

// A Gaussian blur of deviation `sigma` pixels (three box passes each way), cut at the picture's edge.
Plane gaussianBlur(const Plane &plane, double sigma);

// The lightest (maximum) or darkest value under a square of side 2·radius + 1, cut at the edge: van Herk's running
// extremes, so the cost does not grow with the square.
Plane squareMaximum(const Plane &plane, int radius);
Plane squareMinimum(const Plane &plane, int radius);

// The noise of the plane: the deviation of a pixel from its right-hand neighbour, robustly (median absolute step).
double planeNoise(const Plane &plane);

} // namespace tevrolan
