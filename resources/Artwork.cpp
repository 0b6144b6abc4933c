#include "resources/Artwork.h"

#include "resources/Pictures.h"

#include <QPixmap>

using namespace Qt::StringLiterals;

namespace tevrolan {

QIcon Artwork::windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(readPicture(u":/tevrolan/icons/%1.png"_s.arg(size))));
    }
    return icon;
}

} // namespace tevrolan
