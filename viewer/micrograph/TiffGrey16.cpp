#include "viewer/micrograph/TiffGrey16.h"

#include "viewer/micrograph/TiffDevice.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QIODevice>

#include <algorithm>
#include <vector>

namespace tevrolan {

namespace {

// A compressed strip's bytes are held whole while it decodes; no camera's strip is near this.
constexpr qint64 kMostStripBytes = 512LL * 1024 * 1024;

template <typename T> T field(TIFF *tiff, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : fallback;
}

bool suited(TIFF *tiff)
{
    return !TIFFIsTiled(tiff) && field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 0) == 16 &&
           field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 0) == 1 &&
           field<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == SAMPLEFORMAT_UINT &&
           field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0xffff) == PHOTOMETRIC_MINISBLACK &&
           field<uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == ORIENTATION_TOPLEFT;
}

// The stretch of greyForAnalysis, one table entry per level between the darkest and the lightest: a look-up where it
// divides.
QImage stretched(const std::vector<quint16> &samples, int width, int height)
{
    // Branch-free, so that the compiler can take many samples a step: std::minmax_element branches on each.
    quint16 low = 0xffff;
    quint16 high = 0;
    for (const quint16 sample : samples) {
        low = std::min(low, sample);
        high = std::max(high, sample);
    }
    const int darkest = low;
    const int range = int(high) - darkest;
    std::vector<uchar> level(size_t(range) + 1);
    for (int v = 0; v <= range; ++v) {
        level[size_t(v)] = range == 0 ? uchar(128) : uchar((v * 255 + range / 2) / range);
    }
    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const quint16 *in = samples.data() + size_t(y) * size_t(width);
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x) {
            out[x] = level[size_t(in[x] - darkest)];
        }
    }
    return grey;
}

} // namespace

TiffGrey16 TiffGrey16::read(QIODevice &device, qint64 mostPixels)
{
    quietLibtiff();
    TiffComplaints complaints;
    const TiffHandle tiff = openTiff(device, &complaints, kMostStripBytes);
    if (!tiff || !suited(tiff.get())) {
        return {};
    }
    const auto width = field<uint32_t>(tiff.get(), TIFFTAG_IMAGEWIDTH, 0);
    const auto height = field<uint32_t>(tiff.get(), TIFFTAG_IMAGELENGTH, 0);
    const auto rowsPerStrip = std::min(field<uint32_t>(tiff.get(), TIFFTAG_ROWSPERSTRIP, height), height);
    if (width == 0 || height == 0 || rowsPerStrip == 0 || qint64(width) * height > mostPixels) {
        return {};
    }
    const tstrip_t strips = TIFFNumberOfStrips(tiff.get());
    if (strips != (height + rowsPerStrip - 1) / rowsPerStrip) {
        return {Outcome::Failed, {}};
    }
    std::vector<quint16> samples(size_t(width) * height);
    const size_t rowBytes = size_t(width) * sizeof(quint16);
    for (tstrip_t strip = 0; strip < strips; ++strip) {
        const size_t firstRow = size_t(strip) * rowsPerStrip;
        const size_t rows = std::min<size_t>(rowsPerStrip, height - firstRow);
        // libtiff decodes into the rows' place and puts the samples in this machine's byte order.
        if (TIFFReadEncodedStrip(tiff.get(), strip, samples.data() + firstRow * width, tmsize_t(rows * rowBytes)) !=
            tmsize_t(rows * rowBytes)) {
            qCDebug(lcTiff) << "strip" << strip << "not read:" << complaints.first;
            return {Outcome::Failed, {}};
        }
    }
    return {Outcome::Decoded, stretched(samples, int(width), int(height))};
}

} // namespace tevrolan
