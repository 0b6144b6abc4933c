#pragma once

#include <QColor>
#include <QImage>

namespace tevrolan::artgen {

constexpr int headerHeight = 80;

// The header's blue, row by row. The banner's right end and every column of
// the filler are painted with exactly this, so the filler, stretched to any
// width, continues the banner without a seam.
QColor headerBackground(int y);

QImage paintBanner();           // 1000 x 80: emblems and the title
QImage paintFiller();           // 45 x 80
QImage paintPanelTexture();     // tile behind the whole header panel
QImage paintStatusBarTexture(); // tile behind the status bar

} // namespace tevrolan::artgen
