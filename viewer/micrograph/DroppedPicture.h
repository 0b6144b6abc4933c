#pragma once

#include <QString>

#include <optional>

class QMimeData;

namespace tevrolan {

// The picture file a drag brings, if it brings one: the first local file
// whose suffix names a picture kind Qt reads (JPEG, PNG, BMP, TIFF, …).
// Whether it really is one is found out when it is opened.
std::optional<QString> droppedPictureFile(const QMimeData *mime);

} // namespace tevrolan
