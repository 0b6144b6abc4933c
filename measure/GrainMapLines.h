#pragma once

#include "measure/GrainMap.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPoint>

namespace tevrolan {

// Straight lines in a grain map that are no grain boundaries: scratches of the polish across many grains, and,
// where the user counts grains as ASTM E112 does for twinned metals, annealing twins inside a grain.

// Finds long straight scratches in the map's network: a line the network follows, straight within a pixel (or,
// where a scratch too faint to part the grains leaves the network, the picture shows it as dark as where the network
// follows it), over at least ten mean intercepts, crossed by the grains' boundaries on the way, with the grains it
// parts of one grey on both its sides (no boundary of equiaxed grains runs straight that far). Its pixels, at the width
// the picture shows it, are marked LeftOut::Scratch and stay with the grains they lie in; the grains it parted
// are joined again, so a test line crosses no boundary along it and the real boundaries that cross it remain.
// Returns the scratches' middle lines.
QList<QLineF> leaveOutScratches(GrainMap &map, const QImage &image);

// Finds twin bands: a region held between two straight, parallel boundaries, longer than it is wide, with
// grains of one shade on both its sides; or, where a band only a few pixels across was drawn as one boundary, a
// straight boundary along which the picture shows the band's two parallel lines, with the grain's one shade beyond
// both. Each is joined with those grains into one, and its boundaries are marked LeftOut::Twin. Returns how many
// bands were joined.
int leaveOutTwins(GrainMap &map, const QImage &image);

// What grainMap does after its network is drawn: the passes `options` asks for.
void leaveOutLines(GrainMap &map, const QImage &image, const GrainMapOptions &options);

// Puts back the scratch or twin boundary under `point` (or within three pixels of it) as a boundary: its pixels
// are no longer left out and the grains along it are parted where it runs. False, and the map unchanged, when
// there is none there.
bool putBackLine(GrainMap &map, QPoint point);

} // namespace tevrolan
