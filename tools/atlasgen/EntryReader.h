#pragma once

#include "tools/atlasgen/AtlasEntry.h"

#include <QString>

namespace tevrolan {

// Reads one entry source file:
//
//   # comment
//   Ni: 40
//   names: "Фиг. 11. Феррит. х500"
//   files: texts\fig11.htm
//   ...
//   [opis]
//   description, wrapped freely over lines
//   [page]
//   HTML fragment
//
// Values in double quotes keep their blanks, which matters for captions that end with one.
class EntryReader final
{
public:
    static AtlasEntry read(const QString &path);
    static AtlasEntry parse(const QString &text, const QString &sourceName);
};

} // namespace tevrolan
