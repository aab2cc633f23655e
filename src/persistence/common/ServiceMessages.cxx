/*
 * Defines, with C linkage, the messages that the header's list declares.
 */
#include "persistence/common/ServiceMessages.h"

extern "C" {
PERSISTENCE_SERVICE_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
