#include "persistence/common/PersistenceLog.h"

#include <cstdarg>

extern "C" {
PERSISTENCE_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}

namespace {

// Per thread: how many quiet scopes are open, and whether failures are being kept quiet.
thread_local int tls_quietScopeDepth = 0;
thread_local bool tls_quiet = false;

} // namespace

extern "C" {

int PERSISTENCELog_isQuiet(void) {
    return tls_quiet ? 1 : 0;
}

void PERSISTENCELog_quietFailures(void) {
    if (tls_quietScopeDepth > 0) {
        tls_quiet = true;
    }
}

void PERSISTENCELog_enterQuietScope(void) {
    ++tls_quietScopeDepth;
}

void PERSISTENCELog_exitQuietScope(void) {
    if (tls_quietScopeDepth > 0 && --tls_quietScopeDepth == 0) {
        tls_quiet = false;
    }
}

void PERSISTENCELog_printUnmasked(const char *function, const struct QELLogMessage *message, ...) {
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(PERSISTENCE_LOG_MODULE_ID, QEL_LOG_BIT_LOCAL, nullptr, 0,
                                        function, message, args);
    va_end(args);
}

} // extern "C"
