#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace tevrolan {

// One row's stretch of a boundary line the phase share leaves out: its first and last pixel.
struct LineRun
{
    int left = 0;
    int right = 0;
};

// Where a boundary line of the network runs along a grain of the counted phase, the line joins the grain's outline
// and is thin no more, so that the grain is counted a line's half width too large on every side where the network
// goes on. The line's width is measured where it runs free between grains of the other phase (its pixels per pixel
// edge it shares with that phase, both its sides together), and each piece of the phase that a line reaches has that
// half width taken from its outline: the outline's edges with the other phase times the free lines' pixels per edge,
// taken from its outermost pixels (then from the layer within, where the lines are wider than about two pixels). A
// piece no line reaches (a particle inside a grain of the other phase, or any picture without a network) keeps its
// outline. `levels`: the picture's counted grey, the free lines already pushed to the other side, as in the phase
// when `(level <= threshold) == dark`; `lines[y]`: row y's lines. The pixels taken
// are pushed to the other side as the free lines were; returns how many.
qint64 leaveOutLinesAlongGrains(uchar *levels, int width, int height, int threshold, bool dark,
                                const std::vector<std::vector<LineRun>> &lines);

} // namespace tevrolan
