#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A PNG written sample by sample through libpng, in the kinds Qt's writer never makes: grey with alpha, a palette,
// 16 bits, Adam7 interlacing, a transparent colour. Samples run across each row and are taken as the kind's bit
// depth; a palette picture's samples are indices into four greys.
struct HandMadePng
{
    int width = 0;
    int height = 0;
    int colourType = 0; // PNG_COLOR_TYPE_…
    int bitDepth = 8;
    bool interlaced = false;
    bool transparentColour = false; // a tRNS chunk: sample value 0 (the first palette entry) is see-through
    QList<int> samples;             // width × height × channels

    // Writes the file; false when libpng refused.
    bool write(const QString &path) const;
};
