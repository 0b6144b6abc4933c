#pragma once

#include <QLoggingCategory>

namespace tevrolan {

// What a skin lost while being read or applied. Off by default; switch on with
// QT_LOGGING_RULES="tevrolan.skin.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcSkin)

} // namespace tevrolan
