#pragma once

#include <QString>

namespace tevrolan {

// One source record of the atlas: a database row (id != 0) or the start page
// (id 0), with the texts its page is built from.
struct AtlasEntry
{
    QString sourceFile;
    int id = 0;
    QString names;
    // Path of the page relative to the atlas folder, with backslashes, as stored in `files`.
    QString files;
    // Heading of the contents group a section belongs to; empty for figures.
    QString group;
    // Figure number (the NN of "Фиг. NN") and the id of the owning section; both 0 for sections.
    int figure = 0;
    int section = 0;
    QString magnification;
    QString opis;
    // HTML fragments; may hold {{fig N}} and {{sec N}} cross references.
    QString page;
    QString answer;

    bool isFigure() const { return figure != 0; }
};

} // namespace tevrolan
