// The one logging category, "vantelo", off by default:
// QT_LOGGING_RULES="vantelo.debug=true" turns the diagnostic lines on.
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVantelo)

#define VT_LOG(...) qCDebug(lcVantelo, __VA_ARGS__)
