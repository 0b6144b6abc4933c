#pragma once

#include <QImage>

#include <vector>

namespace tevrolan {

// The scale bar burnt into a picture and its label, one value a pixel (1: the bar's or the label's, widened by a
// few pixels). The scale bar is drawn by software, not photographed: a filled rectangle of pure black or white,
// wide and low, with its label of the same ink beside it.
std::vector<char> scaleBarMask(const QImage &image);

} // namespace tevrolan
