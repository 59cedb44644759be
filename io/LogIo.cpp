/*
 * Defines the io category; only warnings and worse print by default.
 */
#include "io/LogIo.h"

Q_LOGGING_CATEGORY(lcIo, "pictavo.io", QtWarningMsg)
