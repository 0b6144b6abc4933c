/*
 * Shapes raw engine output into bounded integers and normal numbers.
 */
#include "tools/micrograph/Random.h"

#include <cmath>
#include <numbers>

namespace tevrolan {

int Random::below(int count)
{
    if (count <= 1) {
        return 0;
    }
    const int value = int(uniform() * count);
    return value < count ? value : count - 1;
}

double Random::normal(double mean, double deviation)
{
    // Box-Muller yields two numbers at once. The spare is kept unscaled, so the next call may use
    // another mean and deviation, and it draws nothing from the engine.
    if (m_hasSpare) {
        m_hasSpare = false;
        return mean + deviation * m_spare;
    }
    // Box-Muller; 1 - u keeps the logarithm away from zero.
    const double u = 1.0 - uniform();
    const double v = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u));
    m_spare = radius * std::sin(2.0 * std::numbers::pi * v);
    m_hasSpare = true;
    return mean + deviation * radius * std::cos(2.0 * std::numbers::pi * v);
}

} // namespace tevrolan
