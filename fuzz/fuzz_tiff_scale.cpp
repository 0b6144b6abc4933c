// A picture file's header as a laboratory's TIFF could hold it: the scale read from its tags (ImageJ's and OME-TIFF's
// descriptions, the Zeiss and FEI SEM tags, the resolution tags). Whatever the bytes, the reader returns, a scale it
// gives is one a microscope can have, and a scale it refuses says why.

#include "FuzzCheck.h"
#include "measure/Calibration.h"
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
    return 0;
}
