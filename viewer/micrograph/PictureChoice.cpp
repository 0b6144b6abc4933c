#include "viewer/micrograph/PictureChoice.h"

#include "measure/Calibration.h"
#include "viewer/PictureLink.h"

#include <QFileInfo>

namespace tevrolan {

std::optional<double> calibrationOfPicture(const QUrl &picture, const QString &pageText)
{
    return isOriginalPicture(picture) ? originalCalibrationFromPageText(pageText) : calibrationFromPageText(pageText);
}

PictureChoice choosePicture(const QUrl &picture, const QString &pageText, bool originalExists)
{
    if (!isOriginalPicture(picture) && originalExists) {
        const QUrl original = originalPictureOf(picture);
        if (const std::optional<double> scale = originalCalibrationFromPageText(pageText)) {
            return {original, scale};
        }
    }
    return {picture, calibrationOfPicture(picture, pageText)};
}

PictureRequest withOriginalPicture(PictureRequest request)
{
    const QUrl original = originalPictureOf(request.picture);
    const bool exists =
        original != request.picture && original.isLocalFile() && QFileInfo(original.toLocalFile()).isFile();
    request.picture = choosePicture(request.picture, request.pageText, exists).picture;
    return request;
}

} // namespace tevrolan
