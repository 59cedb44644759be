#pragma once

#include <QLoggingCategory>

// The developer traces of the io layer, off by default: QT_LOGGING_RULES="pictavo.io.debug=true"
// turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcIo)
