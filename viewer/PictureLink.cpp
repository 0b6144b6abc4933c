#include "viewer/PictureLink.h"

#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

const QString kOriginalSuffix = u"-full"_s;

} // namespace

bool isPictureLink(const QUrl &url)
{
    static const QStringList pictureSuffixes{u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"bmp"_s};
    return pictureSuffixes.contains(QFileInfo(url.path()).suffix(), Qt::CaseInsensitive);
}

bool isOriginalPicture(const QUrl &picture)
{
    return isPictureLink(picture) && QFileInfo(picture.path()).completeBaseName().endsWith(kOriginalSuffix);
}

QUrl originalPictureOf(const QUrl &picture)
{
    if (!isPictureLink(picture) || isOriginalPicture(picture)) {
        return picture;
    }
    QString path = picture.path();
    path.insert(path.lastIndexOf(u'.'), kOriginalSuffix);
    QUrl original = picture;
    original.setPath(path);
    return original;
}

} // namespace tevrolan
