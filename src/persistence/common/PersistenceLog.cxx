/*
 * Defines the service's log messages and passes its quiet-scope and unmasked-print calls on to the
 * shared logger.
 */
#include "persistence/common/PersistenceLog.h"

#include <cstdarg>

extern "C" {
// The header declares messages from this same list, so one new entry there supplies both
// declaration and definition.
PERSISTENCE_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}

extern "C" {

int PERSISTENCELog_isQuiet(void) {
    return QELLog_isQuiet();
}

void PERSISTENCELog_quietFailures(void) {
    QELLog_quietFailures();
}

void PERSISTENCELog_enterQuietScope(void) {
    QELLog_enterQuietScope();
}

void PERSISTENCELog_exitQuietScope(void) {
    QELLog_exitQuietScope();
}

void PERSISTENCELog_printUnmasked(const char *function, const struct QELLogMessage *message, ...) {
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(PERSISTENCE_LOG_MODULE_ID, QEL_LOG_BIT_LOCAL, nullptr, 0,
                                        function, message, args);
    va_end(args);
}

} // extern "C"
