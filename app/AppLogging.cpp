#include "app/AppLogging.h"

namespace tevrolan {

Q_LOGGING_CATEGORY(lcApp, "tevrolan.app", QtWarningMsg)

} // namespace tevrolan
