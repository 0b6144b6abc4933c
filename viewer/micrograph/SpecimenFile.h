#pragma once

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
// `micrometresPerPixel` is the scale the file states: a TIFF whose XResolution/YResolution are given per inch or
// per centimetre (ResolutionUnit 2 or 3) gives 25400/x or 10000/x µm per pixel (x and y alike, otherwise none);
// resolution without a unit (ResolutionUnit 1), any other format, or a missing tag gives no value. A JPEG's or
// PNG's dots per inch say how to print, not what the microscope saw, so they are not taken.
struct SpecimenFile
{
    QImage image;
    std::optional<double> micrometresPerPixel;

    // Throws AtlasError with a Russian message naming the file for a missing, unreadable, undecodable or too large
    // file.
    static SpecimenFile read(const QString &file);
};

} // namespace tevrolan
