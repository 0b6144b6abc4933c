#pragma once

#include <QString>

namespace tevrolan {

// A file that ships beside the program (a helper program, a module): the one
// in the running program's own folder, else the one in the folder named by
// TEVROLAN_PROGRAM_DIR, which test programs, kept out of the program folder,
// are run with. Empty when neither holds it (or, with `executable`, neither
// holds it as an executable file).
QString programFile(const QString &name, bool executable = false);

} // namespace tevrolan
