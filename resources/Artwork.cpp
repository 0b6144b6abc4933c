#include "resources/Artwork.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

QIcon Artwork::windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(u":/tevrolan/icons/%1.png"_s.arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace tevrolan
