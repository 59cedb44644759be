#pragma once

#include <QLoggingCategory>

// The developer traces of the formats layer, off by default: QT_LOGGING_RULES="pictavo.formats.debug=true"
// turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcFormats)
