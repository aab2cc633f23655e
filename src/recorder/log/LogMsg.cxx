/*
 * Expands the RECORDER_LOG_MESSAGES list with QEL_LOG_DEFINE_MESSAGE under C linkage.
 */
#include "recorder/log/LogMsg.hpp"

extern "C" {
RECORDER_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
