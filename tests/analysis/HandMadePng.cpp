#include "HandMadePng.h"

#include <QFile>

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// The image packed as the file stores it: big-endian 16-bit samples, 8-bit ones as they are.
std::vector<png_byte> packedRows(const HandMadePng &png)
{
    const int perRow = png.width * channelsOf(png.colourType);
    const int bytesPerSample = png.bitDepth == 16 ? 2 : 1;
    std::vector<png_byte> bytes(std::size_t(perRow) * bytesPerSample * png.height);
    for (int i = 0; i < perRow * png.height; ++i) {
        const int sample = png.samples.value(i);
        if (bytesPerSample == 2) {
            bytes[std::size_t(i) * 2] = png_byte(sample >> 8);
            bytes[std::size_t(i) * 2 + 1] = png_byte(sample & 0xff);
        } else {
            bytes[std::size_t(i)] = png_byte(sample);
        }
    }
    return bytes;
}

void writeToFile(png_structp png, png_bytep data, size_t length)
{
    static_cast<QFile *>(png_get_io_ptr(png))->write(reinterpret_cast<const char *>(data), qint64(length));
}

void flushNothing(png_structp /*png*/) {}

bool writeUnderJump(png_structp png, png_infop info, const HandMadePng &picture, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
                 picture.colourType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {80, 80, 80}, {160, 160, 160}, {240, 240, 240}};
        png_set_PLTE(png, info, palette, 4);
    }
    if (picture.transparentColour) {
        png_byte alpha[1] = {0};
        png_color_16 colour{};
        png_set_tRNS(png, info, alpha, 1, &colour);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool HandMadePng::write(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    std::vector<png_byte> bytes = packedRows(*this);
    const std::size_t rowBytes = bytes.size() / std::size_t(height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[std::size_t(y)] = bytes.data() + rowBytes * std::size_t(y);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &file, writeToFile, flushNothing);
    const bool written = writeUnderJump(png, info, *this, rows.data());
    png_destroy_write_struct(&png, &info);
    return written;
}
