#pragma once

#include <QUrl>

namespace tevrolan {

// A link whose target is a picture file: the micrograph window opens it, the pane does not show a bare picture.
bool isPictureLink(const QUrl &url);

// Each page picture of the atlas has its full-resolution original beside it: img/fig22.jpg and img/fig22-full.jpg.
bool isOriginalPicture(const QUrl &picture);
// The original of a page picture; an original is its own.
QUrl originalPictureOf(const QUrl &picture);

} // namespace tevrolan
