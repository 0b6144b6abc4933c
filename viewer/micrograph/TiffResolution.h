#pragma once

#include <optional>

class QIODevice;

namespace tevrolan {

// Micrometres per pixel from a TIFF's first image directory: XResolution and YResolution (pixels per unit) with
// ResolutionUnit 2 (inch, also the format's default when the tag is missing) or 3 (centimetre). No value for a file
// that is not a TIFF (or a BigTIFF), a unit "none" (1), a missing or zero resolution, x and y that differ by more
// than 1 %, exactly 72 or 96 per inch (what software writes when nobody gave it a scale), or a damaged header. The
// device is outside input: every offset is checked against its size before it is read, and no more than one directory
// is walked.
std::optional<double> tiffMicrometresPerPixel(QIODevice &device);

} // namespace tevrolan
