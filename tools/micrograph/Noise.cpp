/*
 * Computes repeatable noise by hashing lattice points with the seed and blending between them.
 * at() mixes the four corners of a cell, and fractal() sums several at() layers. Nothing is stored
 * between calls, so the order of calls does not matter.
 */
#include "tools/micrograph/Noise.h"

#include <cmath>

namespace tevrolan {

namespace {

quint32 mix(quint32 h)
{
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

} // namespace

double Noise::hash(int x, int y) const
{
    const quint32 h = mix(quint32(x) * 0x9E3779B1U ^ mix(quint32(y) * 0x85EBCA77U ^ m_seed));
    return double(h) / 4294967296.0;
}

double Noise::at(double x, double y) const
{
    // floor, not a cast, because a cast would round -0.5 to 0 and break the pattern at the axes.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    const double tx = smooth(x - fx);
    const double ty = smooth(y - fy);
    const double a = hash(ix, iy);
    const double b = hash(ix + 1, iy);
    const double c = hash(ix, iy + 1);
    const double d = hash(ix + 1, iy + 1);
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return 2.0 * (top + (bottom - top) * ty) - 1.0;
}

double Noise::fractal(double x, double y, int octaves) const
{
    double sum = 0.0;
    double amplitude = 1.0;
    double norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // The offset keeps octaves from sharing lattice points at the origin.
        sum += amplitude * at(x + 17.3 * i, y - 11.7 * i);
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
    }
    // Dividing by the summed amplitudes, 1.75 for three octaves, keeps the range of at(). At least
    // one octave is needed.
    return sum / norm;
}

} // namespace tevrolan
