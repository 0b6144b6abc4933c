#pragma once

#include "viewer/micrograph/MicrographPicture.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QThreadPool;

namespace tevrolan {

// A picture file decoded whole away from the window's thread, with its halved copies made there too: the picture
// and the scale its file states, or the Russian message, naming the file, of why it could not be read.
struct DecodedPicture
{
    // The picture as far as it is decoded: its whole size, drawn from a reduced copy whose rows below the decoded
    // ones are SpecimenFile::kNotYetDecoded; and how much of it that is, in per cent.
    using RowsShown = std::function<void(const MicrographPicture &soFar, int percent)>;

    MicrographPicture picture;
    std::optional<double> calibration;
    QString error;

    // Never throws: it runs on a worker thread, and a failure comes back in `error`. `rowsShown` hears of a PNG's
    // rows as they come, on this thread, at most every 1/16 of the picture; any other picture comes whole.
    static DecodedPicture decode(const QString &file, const RowsShown &rowsShown = {});
    // Where the windows decode their pictures: a pool of its own, one thread wide. Two decodes at once would only
    // share the processor, and Qt's own smooth scaling keeps the global pool for itself.
    static QThreadPool *threadPool();
};

// The newest rows a decode has shown, handed from its thread to the window's: only the newest is kept, so a window
// that looks late skips straight to it.
class RowsSoFar
{
public:
    void put(const MicrographPicture &picture)
    {
        const QMutexLocker lock(&m_mutex);
        m_newest = picture;
    }
    std::optional<MicrographPicture> take()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_newest, std::nullopt);
    }

private:
    QMutex m_mutex;
    std::optional<MicrographPicture> m_newest;
};

} // namespace tevrolan
