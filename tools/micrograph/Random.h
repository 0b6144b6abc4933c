#pragma once

#include <QtGlobal>

#include <random>

namespace tevrolan {

// The engine is fixed by the C++ standard, but the std:: distributions are not: each library may draw differently.
// The pictures must be byte-identical everywhere for one seed, so the distributions are our own.
class Random final
{
public:
    explicit Random(quint32 seed) : m_engine(seed) {}

    // In [0, 1).
    double uniform() { return double(m_engine()) / 4294967296.0; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // In [0, count).
    int below(int count);
    bool chance(double probability) { return uniform() < probability; }
    double normal(double mean = 0.0, double deviation = 1.0);
    // A positive size with a long tail, as particle and grain sizes are.
    double logNormal(double median, double spread) { return median * std::exp(normal(0.0, spread)); }
    quint32 next() { return quint32(m_engine()); }

private:
    std::mt19937 m_engine;
    double m_spare = 0.0;
    bool m_hasSpare = false;
};

} // namespace tevrolan
