#pragma once

#include "measure/PhaseFraction.h"

#include <QImage>

namespace tevrolan {

// The area fraction of one phase as ASTM E1245 measures it, from a picture whose lighting may be uneven and whose
// other phase's grains may be outlined by etched boundary lines.
struct PhaseShare
{
    // 0..1 of the picture's area.
    double fraction = 0.0;
    // The grey level parting the phases, on the picture after its lighting was evened out.
    int threshold = 0;
    Phase phase = Phase::Dark;
    // The share of the area that lay on the phase's side of the threshold but was left out as boundary lines.
    double linesLeftOut = 0.0;
    bool valid = false;
};

// The share of `phase`: uneven lighting taken out (flatField), the noise calmed by a blur of one pixel, Otsu's
// threshold; then only thin lines that run between grains are left out, told by their shape (what a 3 × 3 opening
// would take away, where it forms a long thin piece, not a small round particle). `threshold` < 0: Otsu's.
PhaseShare phaseShare(const QImage &image, Phase phase, int threshold = -1);

// The grey phaseShare counts at Otsu's threshold (given in `otsu`), for the window to tint and count at any
// threshold from its histogram: the picture with its lighting evened out and the lines it leaves out pushed to the
// other phase's side. At Otsu's threshold the share from its histogram is phaseShare's.
QImage phaseShareGrey(const QImage &image, Phase phase, int *otsu = nullptr);

} // namespace tevrolan
