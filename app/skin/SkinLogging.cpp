#include "app/skin/SkinLogging.h"

namespace tevrolan {

Q_LOGGING_CATEGORY(lcSkin, "tevrolan.skin", QtWarningMsg)

} // namespace tevrolan
