/*
 * Expands the message list into its definitions, with C linkage.
 */
#include "xml/Messages.h"

extern "C" {
QELXMLUTILS_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
