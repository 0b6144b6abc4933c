#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace tevrolan {

// A micrograph's picture at full resolution, with halved copies made once at
// load, so that a picture shown small is smoothed from the copy nearest its
// scale: smoothing straight from the full copy reads 4 of the 20 or so pixels
// behind each screen pixel, and thin grain boundaries break up. The copies are
// not for speed. Measured by bench/micrograph (a 4000 × 4000 picture in a view
// of 1200 × 900, on a shared 2-core machine): the whole picture drawn smoothed
// takes 2.4 ms from the full copy, 1.6 to 3.8 ms from the copies with the
// overlay and scale bar; making the copies takes 50 ms at opening and a third
// more memory.
class MicrographPicture final
{
public:
    // 64 million pixels take 256 MB as drawn: the most Qt's image reader allows by default.
    static constexpr qint64 kMostPixels = 64LL * 1024 * 1024;

    MicrographPicture() = default;
    explicit MicrographPicture(const QImage &image);
    // A picture of `fullSize` shown from `reduced`, a copy of it decoded at 1/`factor`, while the whole one is
    // being decoded: it draws and measures in the whole picture's pixels, but has no full copy.
    MicrographPicture(const QImage &reduced, QSize fullSize, int factor);

    // Reads a picture file through SpecimenFile::read (which also gives the
    // scale a TIFF states). Throws AtlasError, with the message the user
    // sees, for a file that cannot be read or decoded or is too large.
    static MicrographPicture load(const QString &file);

    bool isNull() const { return m_levels.isEmpty(); }
    // False for a picture shown from a reduced copy, which has no full() yet.
    bool isComplete() const { return !isNull() && m_factor == 1; }
    QSize size() const { return m_size; }
    // Only for a complete picture.
    const QImage &full() const { return m_levels.constFirst(); }
    // The copy to draw from at `scale` (screen pixels per picture pixel), and
    // how many picture pixels one of its pixels stands for.
    const QImage &levelFor(double scale, int *factor) const;

private:
    void addLevels();

    QList<QImage> m_levels;
    QSize m_size;
    // How many picture pixels a pixel of the first copy stands for.
    int m_factor = 1;
};

} // namespace tevrolan
