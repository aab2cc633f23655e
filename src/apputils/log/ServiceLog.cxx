#include "apputils/log/ServiceLog.hpp"

#include "log/Messages.h"

#include <cstdarg>

namespace qel::apputils::log {

namespace {

void print_unconditionally(unsigned int level_bit, const char *function,
                           const QELLogMessage *message, ...) {
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(QEL_LOG_MODULE_RECORDER, level_bit, nullptr, 0, function,
                                        message, args);
    va_end(args);
}

} // namespace

qel::config::Verbosity dds_verbosity_from_level(int level) {
    static const uint32_t masks[] = {0x00, 0x03, 0x03, 0x03, 0x07, 0x07, 0x1F};
    return qel::config::Verbosity(level >= 0 && level <= 6 ? masks[level] : 0x03);
}

qel::config::Verbosity service_verbosity_from_level(int level) {
    static const uint32_t masks[] = {0x00, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0xBF};
    return qel::config::Verbosity(level >= 0 && level <= 6 ? masks[level] : 0x03);
}

void log_service_exception(uint32_t mask, const ServiceException &exception,
                           const char *method_name) {
    if ((mask & QEL_LOG_BIT_EXCEPTION) == 0) {
        return;
    }
    const QELLogMessage message = {exception.message_id(), "caught exception from:\n    %s", 0};
    print_unconditionally(QEL_LOG_BIT_EXCEPTION, method_name, &message, exception.what());
}

void log_utility_warning(const char *text, const char *detail) {
    QELLog_printMessage(QEL_LOG_MODULE_APPUTILS, 0xFFFFFFFFu, QEL_LOG_BIT_WARN, __FILE__, __LINE__,
                        __func__, &QEL_LOG_ANY_ss, text, detail);
}

} // namespace qel::apputils::log
