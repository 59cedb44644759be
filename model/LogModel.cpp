/*
 * Defines the category; messages from warnings up print without rules.
 */
#include "model/LogModel.h"

Q_LOGGING_CATEGORY(lcModel, "pictavo.model", QtWarningMsg)
