#pragma once

#include <QImage>

namespace tevrolan {

// The 8-bit grey picture every measurement works on (QImage::Format_Grayscale8). An 8-bit grey picture is
// returned as it is; a 16-bit grey one is stretched linearly between its darkest and lightest pixel (a flat
// picture maps to mid-grey); colour is taken as its luminance (qGray). Measuring functions call it themselves,
// so a window that measures the same picture often converts once and passes the grey copy.
QImage greyForAnalysis(const QImage &image);

} // namespace tevrolan
