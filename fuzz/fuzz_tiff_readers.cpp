// A TIFF as a laboratory's camera or microscope could write it, through the two readers of our own over libtiff: the
// scale read from its tags (ImageJ's and OME-TIFF's descriptions, the Zeiss and FEI SEM tags, the resolution tags)
// and the 16-bit grey picture read straight into 8 bits. Whatever the bytes, both return; a scale given is one a
// microscope can have, a scale refused says why, and a decoded picture has the size the file states.

#include "FuzzCheck.h"
#include "measure/Calibration.h"
#include "viewer/micrograph/TiffGrey16.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace tevrolan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const StatedScale scale = tiffStatedScale(buffer);
    if (scale.micrometresPerPixel) {
        FUZZ_CHECK(isPhysicalScale(*scale.micrometresPerPixel));
        FUZZ_CHECK(!scale.source.isEmpty());
        FUZZ_CHECK(scale.problem.isEmpty());
    }
    if (!scale.problem.isEmpty()) {
        FUZZ_CHECK(!scale.micrometresPerPixel);
        FUZZ_CHECK(scale.problem.startsWith(scale.source));
    }
    // Small pictures only: a header may claim any size, and each input would allocate what it claims.
    constexpr qint64 kMostPixels = 1 << 20;
    buffer.seek(0);
    const TiffGrey16 grey = TiffGrey16::read(buffer, kMostPixels);
    if (grey.outcome == TiffGrey16::Outcome::Decoded) {
        FUZZ_CHECK(grey.image.format() == QImage::Format_Grayscale8);
        FUZZ_CHECK(qint64(grey.image.width()) * grey.image.height() <= kMostPixels);
    } else {
        FUZZ_CHECK(grey.image.isNull());
    }
    return 0;
}
