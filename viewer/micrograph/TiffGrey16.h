#pragma once

#include <QImage>

class QIODevice;

namespace tevrolan {

// A microscope camera's 16-bit grey TIFF read straight into the 8-bit grey the bench shows and measures, stretched
// between its darkest and lightest pixel as greyForAnalysis stretches a Grayscale16 picture, pixel for pixel alike.
// Qt's reader would first make a Grayscale16 copy row by row, and the stretch a second pass over it with a division
// per pixel: 60.5 ms for 4000 × 4000 against ImageJ's 24.6 ms on the same file in the same run (bench/analysis,
// openPicture/tiff16 and openTiff16WithImageJ, shared 15-core machine under load). Read here, strips straight into
// one buffer, a branch-free darkest/lightest pass and a table for the stretch: 16.9 ms against ImageJ's 24.7 ms.
//
// Taken: one sample of 16 bits, unsigned, black at zero, in strips (any compression libtiff decodes), rows top to
// bottom. Anything else is Unsuited and left to Qt's reader, which knows tiles, palettes and orientations. A file
// whose strips do not decode is Failed.
struct TiffGrey16
{
    enum class Outcome
    {
        Decoded,
        Unsuited,
        Failed
    };
    Outcome outcome = Outcome::Unsuited;
    QImage image; // Format_Grayscale8 when Decoded

    // `mostPixels`: a larger picture is Unsuited, for the caller's own message.
    static TiffGrey16 read(QIODevice &device, qint64 mostPixels);
};

} // namespace tevrolan
