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

// What the area fraction leaves out of a phase, in the window and on the command line alike: dark lines up to two
// pixels wide are the etched boundaries of the other phase's grains, not the phase.
constexpr int kThinnestPhasePixels = 3;

// Pixel counts per grey level of the picture (taken through greyForAnalysis).
GreyHistogram greyHistogram(const QImage &image);

// Otsu's threshold: the level t that best parts [0, t] from [t + 1, 255] (largest between-class variance). A
// picture of one grey gives that grey.
int otsuThreshold(const GreyHistogram &histogram);

// Area fraction (0..1) of the phase at `threshold` (ASTM E1245). An empty histogram gives 0.
double areaFraction(const GreyHistogram &histogram, int threshold, Phase phase);

// The same, leaving out parts of the phase thinner than `thinnestPixels` (an opening of the phase's mask with a
// square of that side): the etched boundary lines of the other phase's grains, which a threshold alone counts with
// the dark phase (five points too many at 10-30 % pearlite with 1-2 px boundaries on our test pictures). 1 or less:
// nothing is left out.
double areaFraction(const QImage &image, int threshold, Phase phase, int thinnestPixels);

// One grey picture that answers that opening for every threshold at once: a pixel is in the opened phase at
// threshold t exactly when its grey here is ≤ t (dark) or > t (light), as in the picture itself without the
// opening. So the share at any threshold is areaFraction(greyHistogram(phaseGrey(…)), t, phase), and its tint is
// painted from it, as quickly as from the picture's own grey. The square is cut at the picture's edge, so the edge
// shaves nothing. 1 or less: greyForAnalysis's copy.
QImage phaseGrey(const QImage &image, Phase phase, int thinnestPixels);

} // namespace tevrolan
