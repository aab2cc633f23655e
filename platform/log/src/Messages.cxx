/*
 * Gives the declared common messages their one definition in the program.
 */
#include "log/Messages.h"

extern "C" {
QEL_LOG_COMMON_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
