#pragma once

#include "viewer/micrograph/MicrographPicture.h"

#include <QString>

#include <optional>

class QThreadPool;

namespace tevrolan {

// A picture file decoded whole away from the window's thread, with its halved copies made there too: the picture
// and the scale its file states, or the Russian message, naming the file, of why it could not be read.
struct DecodedPicture
{
    MicrographPicture picture;
    std::optional<double> calibration;
    QString error;

    // Never throws: it runs on a worker thread, and a failure comes back in `error`.
    static DecodedPicture decode(const QString &file);
    // Where the windows decode their pictures: a pool of its own, one thread wide. Two decodes at once would only
    // share the processor, and Qt's own smooth scaling keeps the global pool for itself.
    static QThreadPool *threadPool();
};

} // namespace tevrolan
