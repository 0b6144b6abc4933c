#pragma once

#include <QtGlobal>

namespace tevrolan {

// Smooth value noise on an integer lattice, hashed from a seed so that it needs no tables and no state.
class Noise final
{
public:
    explicit Noise(quint32 seed) : m_seed(seed) {}

    // In [-1, 1], one feature per unit.
    double at(double x, double y) const;
    // Several octaves, each half as large and half as strong; roughly in [-1, 1].
    double fractal(double x, double y, int octaves) const;
    // A hashed value in [0, 1) for an integer point, for per-lattice decisions.
    double hash(int x, int y) const;

private:
    quint32 m_seed;
};

} // namespace tevrolan
