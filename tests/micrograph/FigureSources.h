#pragma once

// The atlas's own sources, read by the tests that check its figures against what the bench measures on them.

#include "tools/micrograph/FigureTable.h"

#include <QFile>
#include <QString>

namespace figuresources {

inline QString sourceDir()
{
    return qEnvironmentVariable("TEVROLAN_SOURCE_DIR");
}

// The generator's figure table, read once.
inline const tevrolan::FigureTable &table()
{
    using namespace Qt::StringLiterals;
    static const tevrolan::FigureTable figures =
        tevrolan::FigureTable::load(sourceDir() + u"/tools/micrograph/figures.txt"_s);
    return figures;
}

// The entry's text as one line, so that a phrase wrapped in the source still matches.
inline QString entryText(int figure)
{
    using namespace Qt::StringLiterals;
    QFile file(sourceDir() + u"/atlas/entries/fig%1.txt"_s.arg(figure));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).simplified();
}

} // namespace figuresources
