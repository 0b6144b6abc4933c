#pragma once

#include "viewer/micrograph/PngRows.h"

#include <QImage>
#include <QString>

#include <optional>

namespace tevrolan {

// A picture file of the student's own specimen, as the micrograph bench opens it: JPEG, PNG, BMP or TIFF (through
// Qt's image plugins; TIFF needs qt6-image-formats-plugins), up to MicrographPicture::kMostPixels.
//
// `image` is what the window shows and measures. A grey picture deeper than eight bits (16-bit TIFF from a
// microscope camera) comes as 8-bit grey stretched between its darkest and lightest pixel, so that a picture
// exposed into a tenth of the 16-bit range still shows and thresholds over the full 256 levels; every other
// picture comes as decoded. Hand `image` to MicrographPicture for drawing.
//
// `micrometresPerPixel` is the scale the file states, `scaleSource` where it is written, `scaleProblem` why a stated
// one was not taken (see tiffStatedScale: ImageJ, OME-TIFF, the Zeiss and FEI SEM tags, the resolution tags). A
// JPEG's or PNG's dots per inch say how to print, not what the microscope saw, so they are not taken.
//
// Only a regular file is opened: a missing file, a folder, a FIFO or a device, and a file one may not read each get
// their own message, and a FIFO is never opened (it would wait for a writer). Pictures up to kMostPixels open in
// every format Qt reads: its reader's allocation limit is raised to match (see kAllocationLimitMiB).
//
// `readPreview` is the first look at a picture of kPreviewSide × 2 pixels and more, shown while `read` decodes it in
// the background. libjpeg decodes a JPEG at 1/2, 1/4 or 1/8 of its size by scaling its DCT blocks, a copy whose
// longer side keeps at least kPreviewSide pixels (a 4000 × 4000 picture at a quarter). Measured on the shared 2-core
// machine under load: 4000 × 4000 decoded whole in 2144 ms wall, at a half in 656 ms, at a quarter in 137 ms, at an
// eighth in 88 ms; a quarter is still sharp in a window's view. No other format that Qt reads decodes reduced any
// faster than whole, so any other picture that large is first a blank copy of its size, its stated scale with it, and
// a PNG then fills in row by row (PngRows) as `read` is told of them. A smaller picture has no first look: `read` is
// quick.
struct SpecimenFile
{
    struct Preview
    {
        QImage image;   // the reduced copy, or blank in kNotYetDecoded
        QSize fullSize; // the picture's size, as `read` would give it
        int factor = 1; // picture pixels per pixel of `image`
        std::optional<double> micrometresPerPixel;
        QString scaleSource;
        QString scaleProblem;
    };
    // The most a picture of MicrographPicture::kMostPixels takes decoded: 8 bytes a pixel for 16-bit RGBA, 512 MiB
    // (a colour JPEG 4 bytes, 256 MiB). Qt 6.4 refuses any image over 128 MiB unless told otherwise, so 49 Mpx of
    // colour or 16.8 Mpx of 16-bit RGB would not open.
    static constexpr int kAllocationLimitMiB = 512;
    static constexpr int kPreviewSide = 1000;
    // Picture pixels per pixel of the first look at a picture of `size`: 8, 4 or 2, the most that keeps kPreviewSide
    // on its longer side; 1 where it has no first look.
    static int previewFactor(QSize size);
    // The first look at a picture of `fullSize` not decoded yet: its copy at 1/`factor`, all kNotYetDecoded.
    static QImage blankPreview(QSize fullSize, int factor);
    // Where the picture is not decoded yet: a shade lighter than the view's backdrop, so that its extent shows.
    static constexpr QRgb kNotYetDecoded = 0xff505050;

    QImage image;
    std::optional<double> micrometresPerPixel;
    QString scaleSource;
    QString scaleProblem;

    // Throws AtlasError with a Russian message naming the file (as `name`, by default its file name) for a missing,
    // unreadable, undecodable or too large file, a folder, a FIFO or a device.
    // `rowsDone`, where given, is told of a PNG's rows as they are decoded (see PngRows::RowsDone); any other picture
    // comes whole.
    static SpecimenFile read(const QString &file, const PngRows::RowsDone &rowsDone = {}, int rowStep = 256,
                             const QString &name = {});
    // Throws as `read` does for a file that is not a regular file one may read; never blocks.
    static void checkReadable(const QString &file, const QString &name);
    // Throws as `read` does; nothing when the file has no quicker first look.
    static std::optional<Preview> readPreview(const QString &file);
};

} // namespace tevrolan
