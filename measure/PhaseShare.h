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
    // The grey level parting the phases, on the picture after its lighting was evened out (and, on a noisy picture,
    // calmed by a blur of about one pixel): a pixel at or below it is dark.
    int threshold = 0;
    Phase phase = Phase::Dark;
    // The share of the area that lay on the phase's side of the threshold but was left out as boundary lines (with
    // the halves of them that run along the phase's grains).
    double linesLeftOut = 0.0;
    bool valid = false;
};

// The share of `phase`: uneven lighting taken out (flatField); the phases parted at Otsu's level where the
// histogram has two humps, and where it has one (a secondary-electron picture of soft-edged particles, where Otsu's
// level is no more than the hump's middle) at the grey halfway between the dark phase's core and the light phase's
// crest within a few pixels, averaged over the picture; a noisy picture is calmed by a blur of about one pixel
// before it is counted; then only thin lines that run between grains are left out, told by their shape (what an
// opening by a square would take away, where it forms a long thin piece, not a small round particle; the square
// grown from 3 × 3 while what it takes is a network of lines narrow against the other phase's grains), and with them
// the half of a line that runs along a grain's edge from their ends, the lines' own half width taken off the edge
// there. `threshold` ≥ 0: that level instead.
PhaseShare phaseShare(const QImage &image, Phase phase, int threshold = -1);

// The grey phaseShare counts at its own threshold (given in `otsu`), for the window to tint and count at any
// threshold from its histogram: the picture with its lighting evened out (and calmed, where phaseShare calms it),
// moved by under one level so that the parting grey falls between two levels, and the lines it leaves out pushed
// to the other phase's side. At that threshold the share from its histogram is phaseShare's.
QImage phaseShareGrey(const QImage &image, Phase phase, int *otsu = nullptr);

} // namespace tevrolan
