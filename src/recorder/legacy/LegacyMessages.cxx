/*
 * Defines the legacy messages once, with C linkage, for other sources to link against.
 */
#include "recorder/legacy/LegacyMessages.hpp"

extern "C" {
RECORDER_LEGACY_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
