#pragma once

#include <QString>

#include <span>

namespace tevrolan {

// One entry of the atlas's fixed table of contents. Group headings carry id 0
// and have no document; every other id equals column `Ni` of its row in `main`.
struct ContentsEntry
{
    int level;
    int id;
    QString caption;
};

// The 78 entries in display order; an entry's children are the entries that
// follow it with a level one greater.
std::span<const ContentsEntry> tableOfContents();

} // namespace tevrolan
