/*
 * Turns user levels into verbosity masks and prints caught exceptions and utility warnings. An
 * exception's line goes through log_caught_error, which alone tests the caller's mask.
 */
#include "apputils/log/ServiceLog.hpp"

#include "log/Messages.h"

#include <cstdarg>

namespace qel::apputils::log {

qel::config::Verbosity dds_verbosity_from_level(int level) {
    static const uint32_t masks[] = {0x00, 0x03, 0x03, 0x03, 0x07, 0x07, 0x1F};
    // The range check guards the table index: level 7 or -1 gives 0x03, while level 0 gives 0x00.
    return qel::config::Verbosity(level >= 0 && level <= 6 ? masks[level] : 0x03);
}

qel::config::Verbosity service_verbosity_from_level(int level) {
    static const uint32_t masks[] = {0x00, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0xBF};
    return qel::config::Verbosity(level >= 0 && level <= 6 ? masks[level] : 0x03);
}

void log_service_exception(uint32_t mask, const ServiceException &exception,
                           const char *method_name) {
    // The exception's text is passed as the argument of %s, not as the format, so a percent sign
    // in it is printed as it stands.
    const QELLogMessage message = {exception.message_id(), "caught exception from:\n    %s", 0};
    log_caught_error(mask, method_name, &message, exception.what());
}

uint32_t recording_verbosity() {
    return QELLog_getVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_RECORDER));
}

void log_caught_error(uint32_t mask, const char *function, const QELLogMessage *message, ...) {
    if ((mask & QEL_LOG_BIT_EXCEPTION) == 0) {
        return;
    }
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(QEL_LOG_MODULE_RECORDER, QEL_LOG_BIT_EXCEPTION, nullptr, 0,
                                        function, message, args);
    va_end(args);
}

void log_utility_warning(const char *text, const char *detail) {
    // `__func__` names this function, so the line does not show which caller warned.
    APPUTILSLog_logFrom(__func__, QEL_LOG_BIT_WARN, QEL_LOG_ANY_ss, text, detail);
}

} // namespace qel::apputils::log
