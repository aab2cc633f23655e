/*
 * Defines the messages that the header declares, one per catalogue entry.
 */
#include "router/log/RouterMessages.h"

extern "C" {
ROUTER_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
