#pragma once

#include "tools/micrograph/Canvas.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <numbers>

// Small helpers every texture routine uses.
namespace tevrolan::recipes {

inline constexpr double pi = std::numbers::pi;

// A grey level (and opacity) from 0..1.
inline QColor grey(double value, double alpha = 1.0)
{
    const int v = std::clamp(int(std::lround(value * 255.0)), 0, 255);
    return QColor(v, v, v, std::clamp(int(std::lround(alpha * 255.0)), 0, 255));
}

// How much more of the specimen the canvas shows than a single 560 × 420 picture: counts of features scale with it.
inline double areaScale(const Canvas &canvas)
{
    return canvas.width() * canvas.height() / (560.0 * 420.0 * canvas.scale() * canvas.scale());
}

} // namespace tevrolan::recipes
