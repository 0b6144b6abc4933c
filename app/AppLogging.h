#pragma once

#include <QLoggingCategory>

namespace tevrolan {

// The window's life as seen from outside: each error box with its text, each
// finished view reset and each clock tick. Off by default; a supervising
// process switches it on with QT_LOGGING_RULES="tevrolan.app*=true" to tell a
// running program from a stuck one.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace tevrolan
