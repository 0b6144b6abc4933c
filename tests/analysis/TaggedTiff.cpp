/*
 * Writes a small grey TIFF through libtiff, with the layout tags set in every file and the
 * resolution, description and private text tags only where the struct holds a value. A test can
 * thus leave out one tag and keep the others. The tags are set before the rows are written.
 */
#include "TaggedTiff.h"

#include <QFile>

#include <tiffio.h>

#include <vector>

namespace tevrolan {

namespace {

constexpr ttag_t kZeissTag = 34118;
constexpr ttag_t kFeiTag = 34682;

// libtiff writes a tag it does not know only once told its kind.
TIFFFieldInfo privateTags[] = {
    {kZeissTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char *>("CZ_SEM")},
    {kFeiTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char *>("FEI_HELIOS")},
};

} // namespace

bool TaggedTiff::write(const QString &file) const
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (tiff == nullptr) {
        return false;
    }
    // The private tags must be known to this handle before they are set below. The count has to
    // match the length of the array.
    TIFFMergeFieldInfo(tiff, privateTags, 2);
    // TIFFSetField takes variable arguments and cannot convert them, so each value is cast to the
    // type libtiff reads for that tag.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(size.height()));
    if (xResolution) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(*xResolution));
    }
    if (yResolution) {
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(*yResolution));
    }
    if (resolutionUnit) {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, *resolutionUnit);
    }
    if (!description.isEmpty()) {
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.constData());
    }
    if (!zeiss.isEmpty()) {
        TIFFSetField(tiff, kZeissTag, zeiss.constData());
    }
    if (!fei.isEmpty()) {
        TIFFSetField(tiff, kFeiTag, fei.constData());
    }
    // All rows are alike: light grey with one dark column in the middle, column 8 of 16. The width
    // must be at least 1.
    std::vector<uint8_t> row(size_t(size.width()), 220);
    row[size_t(size.width() / 2)] = 20;
    bool written = true;
    for (int y = 0; y < size.height() && written; ++y) {
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    // Reached after a failed row as well, so the handle is released either way.
    TIFFClose(tiff);
    return written;
}

} // namespace tevrolan
