#pragma once

// The real micrographs with known answers sit beside the source tree, in ../shared/specimens/real; a build in a
// tree of its own names the folder in TEVROLAN_REAL_SPECIMENS. Tests that read them skip where it is absent.

#include <QString>

namespace realspecimens {

inline QString folder()
{
    const QString named = qEnvironmentVariable("TEVROLAN_REAL_SPECIMENS");
    return named.isEmpty() ? qEnvironmentVariable("TEVROLAN_SOURCE_DIR") + QStringLiteral("/../shared/specimens/real")
                           : named;
}

} // namespace realspecimens
