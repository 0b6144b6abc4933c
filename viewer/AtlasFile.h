#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tevrolan {

// The most of each kind of file an atlas page may make us read. A page past
// the web engine's size limit is refused unread anyway; a style sheet of
// 1 MiB is twenty times the largest an atlas carries, and litehtml held
// 1.6 GiB for one of 70 MB; a picture file of 64 MiB holds a 64 Mpx JPEG
// several times over, while a 3 GiB file read for an <img> once held the
// window for 8 s and 3 GiB.
inline constexpr qint64 kPageFileBytes = 2 * 1024 * 1024;
inline constexpr qint64 kStyleSheetBytes = 1024 * 1024;
inline constexpr qint64 kPictureFileBytes = 64 * 1024 * 1024;

// A file read as a careful reader reads it: only a regular file (symbolic
// links followed), never a FIFO, device or folder, opened without waiting
// for a writer, and never past a size.
struct AtlasFile
{
    enum Problem
    {
        None,
        Missing,
        Folder,
        NotRegular, // a FIFO, device or socket
        Unreadable,
        TooLarge,
        Outside // leaves the folder it must stay in
    };
    Problem problem = None;
    qint64 size = 0;  // as the file system states it, also when too large to read
    qint64 limit = 0; // the most that was to be read
    QByteArray bytes;

    bool ok() const { return problem == None; }
    // Why it was not read, in Russian, as a sentence; empty when it was.
    QString reason() const;
};

// Reads `path`, up to `maxBytes`. With a non-empty `folder`, only a file that
// lies inside it once every symbolic link is resolved.
AtlasFile readAtlasFile(const QString &path, qint64 maxBytes, const QString &folder = QString());

// Whether `path`, symbolic links and ".." resolved, lies inside `folder`
// (resolved the same way). A path that does not exist is judged by its
// cleaned text below the resolved folder.
bool liesInside(const QString &path, const QString &folder);

} // namespace tevrolan
