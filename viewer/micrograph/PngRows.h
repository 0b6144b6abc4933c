#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace tevrolan {

// A PNG decoded here row by row with libpng, so that a window can show its rows as they come: Qt's own reader
// gives nothing until the last row, and a 4000 × 4000 colour PNG takes it 300 ms and more (bench/micrograph). The
// rows cost nothing over the whole: bench/analysis reads its 4000 × 4000 PNG in 442 ms this way, in 459 ms through
// Qt's reader (openPngWithQtReader), in the same run.
// Taken: 8 bits a sample, not interlaced, grey, grey with alpha, RGB or RGBA without a transparent colour, as
// cameras and image programs write them, in the pixel format Qt's reader gives each (Grayscale8, RGB32, ARGB32).
// Any other PNG is `Unsuited`, and goes through QImageReader as every other picture does.
struct PngRows
{
    enum class Outcome
    {
        Decoded,
        Unsuited,
        Failed // libpng gave up on the file; QImageReader, asked again, says why
    };

    // After every `step` rows, and after the last: rows [0, rowsDone) of `image` are final, the rows below are not
    // written yet. Called on the decoding thread; keep no copy of `image`.
    using RowsDone = std::function<void(const QImage &image, int rowsDone)>;

    Outcome outcome = Outcome::Failed;
    QImage image;

    static PngRows read(const QString &file, int step, const RowsDone &rowsDone);
};

} // namespace tevrolan
