#pragma once

#include <QString>

namespace tevrolan {

// Atlases are written on Windows, where "Images\F11.JPG" finds images/f11.jpg.
// Returns atlasRoot + relativePath (backslashes read as separators) when that
// exists as written. Otherwise resolves it one component at a time, ignoring
// case; where several names differ only in case the first in name order wins.
// The result never lies outside atlasRoot: a ".." above the root or a symbolic
// link leading out ends the resolution. When nothing matches, the as-written
// path is returned.
QString resolveCaseInsensitive(const QString &atlasRoot, const QString &relativePath);

} // namespace tevrolan
