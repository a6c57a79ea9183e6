/*
 * Defines the category behind VT_LOG; the QtWarningMsg threshold silences debug lines.
 */
#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcVantelo, "vantelo", QtWarningMsg)
