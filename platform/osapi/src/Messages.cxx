/*
 * Applies one defining macro to the module's message list, with C linkage.
 */
#include "osapi/Messages.h"

extern "C" {
QEL_OSAPI_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
