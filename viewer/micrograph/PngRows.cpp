#include "viewer/micrograph/PngRows.h"

#include <QFile>

#include <png.h>

#include <csetjmp>

namespace tevrolan {

namespace {

void readFromFile(png_structp png, png_bytep data, size_t length)
{
    auto *file = static_cast<QFile *>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length)) {
        png_error(png, "the file ends early");
    }
}

// libpng's error ends in a jump back to decodeRows; what went wrong, QImageReader says in Russian terms the window
// already uses. Its warnings (an unknown or damaged ancillary chunk) change nothing that is shown.
[[noreturn]] void jumpBack(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The part under libpng's error jump. It owns nothing a jump would skip: the image it fills lives with the caller.
PngRows::Outcome decodeRows(png_structp png, png_infop info, QImage *image, int step, const PngRows::RowsDone &rowsDone)
{
    if (setjmp(png_jmpbuf(png))) {
        return PngRows::Outcome::Failed;
    }
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const bool knownColour = colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA ||
                             colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA;
    if (depth != 8 || interlace != PNG_INTERLACE_NONE || !knownColour || png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        return PngRows::Outcome::Unsuited;
    }
    QImage::Format format = QImage::Format_Grayscale8;
    if (colour != PNG_COLOR_TYPE_GRAY) {
        // Into QRgb words: 0xAARRGGBB, whatever the byte order.
        const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
        if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
        }
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            png_set_bgr(png);
            if (!alpha) {
                png_set_filler(png, 0xff, PNG_FILLER_AFTER);
            }
        } else if (alpha) {
            png_set_swap_alpha(png);
        } else {
            png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
        }
        format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
    png_read_update_info(png, info);
    *image = QImage(int(width), int(height), format);
    if (image->isNull() || png_get_rowbytes(png, info) > size_t(image->bytesPerLine())) {
        return PngRows::Outcome::Failed;
    }
    // Rows are written through the one pointer: a copy of the image made by whoever is told of the rows must not
    // make the next row's writing copy all of it.
    uchar *const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (int y = 0; y < int(height); ++y) {
        png_read_row(png, bits + stride * y, nullptr);
        if (rowsDone && ((y + 1) % step == 0 || y + 1 == int(height))) {
            rowsDone(*image, y + 1);
        }
    }
    png_read_end(png, nullptr);
    return PngRows::Outcome::Decoded;
}

} // namespace

PngRows PngRows::read(const QString &path, int step, const RowsDone &rowsDone)
{
    PngRows result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return result;
    }
    png_set_read_fn(png, &file, readFromFile);
    result.outcome = decodeRows(png, info, &result.image, std::max(step, 1), rowsDone);
    png_destroy_read_struct(&png, &info, nullptr);
    if (result.outcome != Outcome::Decoded) {
        result.image = QImage();
    }
    return result;
}

} // namespace tevrolan
