/*
 * Expands the module's message list into definitions with C linkage.
 */
#include "apputils/Messages.h"

extern "C" {
QEL_APPUTILS_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
