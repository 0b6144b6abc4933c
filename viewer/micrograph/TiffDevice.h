#pragma once

#include <QLoggingCategory>
#include <QString>

#include <tiffio.h>

#include <memory>

class QIODevice;

Q_DECLARE_LOGGING_CATEGORY(lcTiff)

namespace tevrolan {

// libtiff over a QIODevice, for the readers of this folder: no file is opened twice, and a test or a fuzz target
// hands a buffer. Its messages about one file go to the tevrolan.micrograph.tiff logging category, never to the
// standard error stream.

struct TiffClose
{
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// What libtiff said while reading one file. It drops a tag whose value it finds bad, and then answers for it as for
// a tag not written: a ResolutionUnit of 7 would read as the default inch.
struct TiffComplaints
{
    bool badResolutionUnit = false;
    // libtiff's first message, in English, for the log.
    QString first;
};

// The device opened for reading, its first directory read; null when libtiff cannot. No single allocation libtiff
// makes for it exceeds `mostSingleAllocation` bytes, whatever a count in the file claims.
TiffHandle openTiff(QIODevice &device, TiffComplaints *complaints, qint64 mostSingleAllocation);

} // namespace tevrolan
