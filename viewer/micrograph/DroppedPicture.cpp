#include "viewer/micrograph/DroppedPicture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace tevrolan {

std::optional<QString> droppedPictureFile(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls()) {
        return std::nullopt;
    }
    const QList<QByteArray> kinds = QImageReader::supportedImageFormats();
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString file = url.toLocalFile();
        if (kinds.contains(QFileInfo(file).suffix().toLower().toLatin1())) {
            return file;
        }
    }
    return std::nullopt;
}

} // namespace tevrolan
