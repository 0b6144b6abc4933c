#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace tevrolan {

// A small uncompressed 8-bit grey TIFF written byte by byte, so that a test can state exactly which resolution
// tags a file carries (Qt's writer always writes a unit) and in which byte order.
struct HandMadeTiff
{
    QSize size{16, 8};
    bool bigEndian = false;
    // Pixels per unit as numerator/denominator; no value: the tag is left out.
    std::optional<quint32> xResolution;
    std::optional<quint32> yResolution;
    quint32 resolutionDenominator = 1;
    // 1 none, 2 inch, 3 centimetre; no value: the tag is left out.
    std::optional<quint16> resolutionUnit;

    QByteArray bytes() const;
};

} // namespace tevrolan
