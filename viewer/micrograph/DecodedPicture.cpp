#include "viewer/micrograph/DecodedPicture.h"

#include "content/AtlasError.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QPainter>
#include <QThreadPool>

namespace tevrolan {

namespace {

// Rows between two looks at how far a PNG has come: a multiple of every reduction factor.
constexpr int kRowStep = 64;

// The reduced copy of a picture, filled in band by band as its rows are decoded. Each band is a whole number of
// the copy's rows, so a band is smoothed as the whole picture would be.
class ReducedRows
{
public:
    explicit ReducedRows(const QImage &picture)
        : m_factor(SpecimenFile::previewFactor(picture.size())),
          m_reduced(SpecimenFile::blankPreview(picture.size(), m_factor))
    {}

    // Folds in the rows decoded since the last call, up to a whole row of the copy.
    MicrographPicture add(const QImage &picture, int rowsDone)
    {
        const int upTo = rowsDone - rowsDone % m_factor;
        if (upTo > m_folded) {
            // A view of the new rows where they lie, not a copy; averaged over each copy pixel's square, as
            // MicrographPicture's halved copies are, so thin boundaries stay whole.
            const QImage band(picture.constScanLine(m_folded), picture.width(), upTo - m_folded, picture.bytesPerLine(),
                              picture.format());
            const QImage reducedBand = band.scaled(m_reduced.width(), (upTo - m_folded) / m_factor,
                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&m_reduced);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, m_folded / m_factor, reducedBand);
            m_folded = upTo;
        }
        return MicrographPicture(m_reduced, picture.size(), m_factor);
    }

private:
    int m_factor = 1;
    QImage m_reduced;
    int m_folded = 0;
};

} // namespace

DecodedPicture DecodedPicture::decode(const QString &file, const RowsShown &rowsShown)
{
    try {
        std::optional<ReducedRows> reduced;
        int shownRows = 0;
        PngRows::RowsDone rowsDone;
        if (rowsShown) {
            rowsDone = [&](const QImage &picture, int rows) {
                // The whole picture follows the last row at once; before it, a sixteenth at least between showings,
                // so that making the copy's halved copies each time costs little beside the decoding.
                if (rows == picture.height() || rows - shownRows < picture.height() / 16) {
                    return;
                }
                if (!reduced) {
                    reduced.emplace(picture);
                }
                shownRows = rows;
                rowsShown(reduced->add(picture, rows), int(qint64(rows) * 100 / picture.height()));
            };
        }
        const SpecimenFile specimen = SpecimenFile::read(file, rowsDone, kRowStep);
        return {MicrographPicture(specimen.image), specimen.micrometresPerPixel, {}};
    } catch (const AtlasError &error) {
        return {{}, std::nullopt, error.message()};
    }
}

QThreadPool *DecodedPicture::threadPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return &pool;
}

} // namespace tevrolan
