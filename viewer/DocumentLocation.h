#pragma once

#include <QString>
#include <QUrl>

namespace tevrolan {

// The folder of the running program file, symlinks resolved, with a trailing separator.
QString programFolder();

// Where a stored document path leads: the atlas folder followed directly by
// the path, its backslashes read as folder separators, as a file: URL (so a
// folder holding '#', '%', blanks or Cyrillic letters stays one local path).
QUrl documentLocation(const QString &atlasFolder, const QString &documentPath);

} // namespace tevrolan
