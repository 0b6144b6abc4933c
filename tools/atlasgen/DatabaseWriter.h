#pragma once

#include "tools/atlasgen/AtlasSource.h"

#include <QString>

namespace tevrolan {

// Writes table `main` of an atlas database: one row per entry, in contents order,
// so that an unordered "select *" lists the entries as the contents tree does.
class DatabaseWriter final
{
public:
    static void write(const AtlasSource &source, const QString &databasePath);
};

} // namespace tevrolan
