/*
 * Defines the log category of the Jet import; its debug messages stay silent unless enabled.
 */
#include "JetLogging.h"

Q_LOGGING_CATEGORY(lcJet, "tevrolan.jet", QtWarningMsg)
