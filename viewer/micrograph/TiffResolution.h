#pragma once

#include <QString>

#include <optional>

class QIODevice;

namespace tevrolan {

// The scale a TIFF states, read through libtiff from its first image directory, in this order:
//   ImageJ: an ImageDescription beginning "ImageJ=" with `unit=` micron, µm, um, nm, mm, cm or m, and XResolution /
//     YResolution in pixels per that unit (ImageJ writes no resolution unit then);
//   OME-TIFF: the ImageDescription's OME XML, `PhysicalSizeX` (and `PhysicalSizeY`) of its first Pixels element in
//     `PhysicalSizeXUnit` (µm when not given);
//   Zeiss SEM: private tag 34118, the line «Image Pixel Size = 111.6 nm»;
//   FEI / Thermo Fisher: private tag 34682, `PixelWidth=` (and `PixelHeight=`) in metres;
//   the resolution tags: XResolution / YResolution per inch (ResolutionUnit 2, also the format's default) or per
//     centimetre (3); exactly 72 or 96 per inch is what software writes when nobody gave it a scale, and is no scale.
// X and Y that differ by more than 1 % give no scale, nor does one outside isPhysicalScale. Where the file states a
// scale that is not taken, `problem` says why in Russian. The device is outside input: libtiff checks every offset,
// its allocations are bounded, and its messages go to the tevrolan.micrograph.tiff logging category, never to the
// program's output.
struct StatedScale
{
    std::optional<double> micrometresPerPixel;
    // Where the value came from, for «из файла: …»: "ImageJ", "OME-TIFF", "Zeiss SEM", "FEI", "разрешение TIFF".
    QString source;
    // Why a scale the file states was not taken; empty when it states none.
    QString problem;
};

StatedScale tiffStatedScale(QIODevice &device);
// The same for a file: a file that is not a TIFF states no scale.
StatedScale statedScaleOfFile(const QString &file);

// The micrometres per pixel alone, as tiffStatedScale finds them.
std::optional<double> tiffMicrometresPerPixel(QIODevice &device);

// Sends libtiff's warnings and errors, which it would write to the standard error stream in English, to the
// tevrolan.micrograph.tiff logging category instead: for this reader and for Qt's TIFF plugin alike, which share the
// one libtiff of the process. Safe to call more than once.
void quietLibtiff();

} // namespace tevrolan
