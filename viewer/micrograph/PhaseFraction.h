#pragma once

#include <QImage>

#include <array>

namespace tevrolan {

// Which side of the threshold the measured phase lies on. Dark: grey ≤ threshold (pearlite under nital,
// graphite); light: grey > threshold.
enum class Phase
{
    Dark,
    Light
};

using GreyHistogram = std::array<qint64, 256>;

// Pixel counts per grey level of the picture (taken through greyForAnalysis).
GreyHistogram greyHistogram(const QImage &image);

// Otsu's threshold: the level t that best parts [0, t] from [t + 1, 255] (largest between-class variance). A
// picture of one grey gives that grey.
int otsuThreshold(const GreyHistogram &histogram);

// Area fraction (0..1) of the phase at `threshold` (ASTM E1245). An empty histogram gives 0.
double areaFraction(const GreyHistogram &histogram, int threshold, Phase phase);

} // namespace tevrolan
