/*
 * Lets libtiff read a QIODevice through callbacks that get the device as their handle, and turns
 * its messages into log lines and TiffComplaints. openTiff gives one file its own handler,
 * complaintOf; quietLibtiff replaces the process-wide handlers. The device and the complaints are
 * held by pointer, so both must outlive the returned handle.
 */
#include "viewer/micrograph/TiffDevice.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QIODevice>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcTiff, "tevrolan.micrograph.tiff", QtWarningMsg)

namespace tevrolan {

namespace {

// Errors are logged at info level and warnings at debug, both below the category's default
// threshold, so neither shows until the category is enabled.
void toLog(const char *module, const char *format, va_list arguments, bool error)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (error) {
        qCInfo(lcTiff, "%s: %s", module != nullptr ? module : "libtiff", text);
    } else {
        qCDebug(lcTiff, "%s: %s", module != nullptr ? module : "libtiff", text);
    }
}

void warningToLog(const char *module, const char *format, va_list arguments)
{
    toLog(module, format, arguments, false);
}

void errorToLog(const char *module, const char *format, va_list arguments)
{
    toLog(module, format, arguments, true);
}

// libtiff reads through these from the device: no file is opened twice, and a test or a fuzz target hands a buffer.
tmsize_t deviceRead(thandle_t handle, void *buffer, tmsize_t size)
{
    return static_cast<QIODevice *>(handle)->read(static_cast<char *>(buffer), size);
}

tmsize_t deviceWrite(thandle_t, void *, tmsize_t)
{
    return 0;
}

toff_t deviceSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(handle);
    // toff_t is unsigned, so a backward offset arrives as a huge number; the cast restores its
    // sign: -8 from the end of 100 bytes gives 92.
    const auto signedOffset = qint64(offset);
    const qint64 base = whence == SEEK_CUR ? device->pos() : (whence == SEEK_END ? device->size() : 0);
    const qint64 position = base + signedOffset;
    // Only reading: nothing lies past the end.
    if (position < 0 || position > device->size() || !device->seek(position)) {
        return toff_t(-1);
    }
    return toff_t(position);
}

// The device stays open, as it belongs to the caller.
int deviceClose(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t handle)
{
    return toff_t(static_cast<QIODevice *>(handle)->size());
}

int noMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void noUnmap(thandle_t, void *, toff_t) {}

int complaintOf(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto *complaints = static_cast<TiffComplaints *>(user);
    // Found by the tag's name in the message, so this depends on libtiff's wording;
    // resolutionScale reads the flag.
    if (std::strstr(text, "ResolutionUnit") != nullptr) {
        complaints->badResolutionUnit = true;
    }
    if (complaints->first.isEmpty()) {
        complaints->first = QString::fromUtf8(text);
    }
    qCDebug(lcTiff, "%s: %s", module != nullptr ? module : "libtiff", text);
    // Handled: libtiff's global handler, which writes to the standard error stream, is not called.
    return 1;
}

} // namespace

TiffHandle openTiff(QIODevice &device, TiffComplaints *complaints, qint64 mostSingleAllocation)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(mostSingleAllocation));
    TIFFOpenOptionsSetErrorHandlerExtR(options, complaintOf, complaints);
    TIFFOpenOptionsSetWarningHandlerExtR(options, complaintOf, complaints);
    // "m": no memory mapping, the device is read through the procedures above.
    TIFF *tiff = TIFFClientOpenExt("specimen", "rm", &device, deviceRead, deviceWrite, deviceSeek, deviceClose,
                                   deviceSize, noMap, noUnmap, options);
    // The options are freed whether or not the open succeeded. A null `tiff` makes an empty
    // handle, for which unique_ptr does not call TIFFClose.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

void quietLibtiff()
{
    // The handlers are global, so readers may call this before each open, from several threads,
    // and still set them once.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(warningToLog);
        TIFFSetErrorHandler(errorToLog);
    });
}

} // namespace tevrolan
