#pragma once

#include <QString>

namespace tevrolan {

// What an atlas database file really is, told by its first bytes: atlases made
// on Windows carry a genuine Jet basa.mdb, ours an SQLite file of that name.
enum class AtlasFileFormat
{
    Sqlite,
    Jet3,
    Jet4,
    Ace, // Access 2007 and later
    Unknown,
};

// A directory, an empty, short or unreadable file gives Unknown.
AtlasFileFormat detectAtlasFileFormat(const QString &path);

} // namespace tevrolan
