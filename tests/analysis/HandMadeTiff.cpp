/*
 * Builds a complete TIFF in memory from the struct's fields: header, pixels, two rationals, then
 * one directory. The offsets are worked out before anything is written, so the writing order must
 * match them exactly. Writer puts numbers in the chosen byte order, while the byte order mark and
 * the pixels go straight into its buffer.
 */
#include "HandMadeTiff.h"

#include <QList>

namespace tevrolan {

namespace {

struct Entry
{
    quint16 tag;
    quint16 type;
    quint32 value; // or the offset of a rational
};

class Writer final
{
public:
    explicit Writer(bool bigEndian) : m_bigEndian(bigEndian) {}

    // Writes the low `size` bytes of the value, most significant first when big-endian: 42 in two
    // bytes gives 00 2a, otherwise 2a 00.
    void number(quint32 value, int size)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (m_bigEndian ? size - 1 - i : i);
            m_bytes.append(char((value >> shift) & 0xff));
        }
    }
    QByteArray &bytes() { return m_bytes; }

private:
    bool m_bigEndian;
    QByteArray m_bytes;
};

} // namespace

QByteArray HandMadeTiff::bytes() const
{
    constexpr quint16 kShort = 3;
    constexpr quint16 kLong = 4;
    constexpr quint16 kRational = 5;
    const auto pixels = quint32(size.width() * size.height());
    // Header (8), the pixels, then the two rationals, then the directory.
    const quint32 pixelsAt = 8;
    // An odd pixel count gets one padding byte, as TIFF offsets must be even; 16 × 8 pixels give
    // 136 here and 152 for the directory.
    const quint32 rationalsAt = pixelsAt + pixels + (pixels % 2);
    const quint32 directoryAt = rationalsAt + 16;
    // TIFF wants the entries in ascending tag order, so a further tag goes where its number falls.
    QList<Entry> entries = {{256, kLong, quint32(size.width())},
                            {257, kLong, quint32(size.height())},
                            {258, kShort, 8},
                            {259, kShort, 1},
                            {262, kShort, 1},
                            {273, kLong, pixelsAt},
                            {277, kShort, 1},
                            {278, kLong, quint32(size.height())},
                            {279, kLong, pixels}};
    if (xResolution) {
        entries.append({282, kRational, rationalsAt});
    }
    if (yResolution) {
        entries.append({283, kRational, rationalsAt + 8});
    }
    if (resolutionUnit) {
        entries.append({296, kShort, *resolutionUnit});
    }
    Writer out(bigEndian);
    out.bytes().append(bigEndian ? "MM" : "II");
    out.number(42, 2);
    out.number(directoryAt, 4);
    for (quint32 i = 0; i < pixels; ++i) {
        out.bytes().append(char(i * 7 % 256));
    }
    if (pixels % 2) {
        out.bytes().append('\0');
    }
    // Both rationals are written even when their tags are left out, which keeps the directory at
    // rationalsAt + 16.
    out.number(xResolution.value_or(0), 4);
    out.number(resolutionDenominator, 4);
    out.number(yResolution.value_or(0), 4);
    out.number(resolutionDenominator, 4);
    out.number(quint32(entries.size()), 2);
    for (const Entry &entry : entries) {
        out.number(entry.tag, 2);
        out.number(entry.type, 2);
        out.number(1, 4);
        if (entry.type == kShort) {
            // A short sits in the first two bytes of the value field.
            out.number(entry.value, 2);
            out.number(0, 2);
        } else {
            out.number(entry.value, 4);
        }
    }
    out.number(0, 4);
    return out.bytes();
}

} // namespace tevrolan
