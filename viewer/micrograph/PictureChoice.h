#pragma once

#include "viewer/PictureRequest.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tevrolan {

// The scale of `picture` as its page states it: the original's for an
// original (img/fig22-full.jpg), else the page picture's.
std::optional<double> calibrationOfPicture(const QUrl &picture, const QString &pageText);

// Which picture the micrograph window opens, and at which scale.
struct PictureChoice
{
    QUrl picture;
    // Micrometres of the specimen per pixel of `picture`, as its page states it.
    std::optional<double> micrometresPerPixel;
};

// A page picture opens as its full-resolution original when the original exists and the page states its scale
// (the reader measures on it); otherwise, and for an original asked for by name, the picture as it is.
PictureChoice choosePicture(const QUrl &picture, const QString &pageText, bool originalExists);

// The request with its picture chosen so, the original's existence asked of the disk.
PictureRequest withOriginalPicture(PictureRequest request);

} // namespace tevrolan
