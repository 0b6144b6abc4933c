#pragma once

#include "measure/PhaseFraction.h"

#include <QColor>
#include <QImage>

namespace tevrolan {

// The picture's pixels of the phase tinted with `colour` (its alpha is the tint's strength), all others
// transparent: an overlay in QImage::Format_ARGB32_Premultiplied of the picture's size, to draw over the picture as
// the threshold moves. `grey` should be greyForAnalysis's copy (it is converted otherwise, which is slow).
// `into` is reused when it already has the size and format, so moving the threshold allocates nothing.
void paintPhaseTint(const QImage &grey, int threshold, Phase phase, QColor colour, QImage *into);
QImage phaseTint(const QImage &grey, int threshold, Phase phase, QColor colour);

} // namespace tevrolan
