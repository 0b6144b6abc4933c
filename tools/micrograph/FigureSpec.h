#pragma once

#include "tools/micrograph/Params.h"

#include <QStringList>

namespace tevrolan {

// One line of the figures table: what to draw for one figure of the atlas.
struct FigureSpec
{
    int number = 0;
    // Texture layers, drawn in order over one another.
    QStringList recipes;
    double magnification = 0.0;
    quint32 seed = 0;
    Params params;
};

} // namespace tevrolan
