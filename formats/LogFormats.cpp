/*
 * Defines the formats trace category; only warnings and worse are shown unless logging rules
 * enable more.
 */
#include "formats/LogFormats.h"

Q_LOGGING_CATEGORY(lcFormats, "pictavo.formats", QtWarningMsg)
