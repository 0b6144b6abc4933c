#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace tevrolan {

// A small 8-bit grey TIFF written through libtiff with the tags in which laboratories write a scale: the resolution
// tags, ImageJ's or OME-TIFF's ImageDescription, the Zeiss SEM tag 34118 and the FEI tag 34682. Empty texts and
// missing values are left out. The picture is light with one dark vertical line down its middle, so that the test
// lines cross one boundary each.
struct TaggedTiff
{
    QSize size{64, 48};
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    // 1 none, 2 inch, 3 centimetre.
    std::optional<quint16> resolutionUnit;
    QByteArray description;
    QByteArray zeiss;
    QByteArray fei;

    bool write(const QString &file) const;
};

} // namespace tevrolan
