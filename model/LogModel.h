#pragma once

#include <QLoggingCategory>

// The developer traces of the model layer, off by default: QT_LOGGING_RULES="pictavo.model.debug=true"
// turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcModel)
