// The parts of the engine's C++ interface that need the recording side's exception type and log,
// which the interface's headers do not carry.
#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "log/Messages.h"
#include "qel/routing/RoutingService.hpp"

#include <cstdarg>

namespace qel::routing::detail {

namespace {

void log_error(const char *forwarder, const QELLogMessage *message, ...) {
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(QEL_LOG_MODULE_RECORDER, QEL_LOG_BIT_EXCEPTION, nullptr, 0,
                                        forwarder, message, args);
    va_end(args);
}

} // namespace

void log_current_exception(const char *forwarder, bool standard) noexcept {
    const uint32_t mask = log::LogConfig::instance().instrumentation_mask();
    try {
        throw;
    } catch (const apputils::ServiceException &error) {
        apputils::log::log_service_exception(mask, error, forwarder);
    } catch (const std::exception &error) {
        if ((mask & QEL_LOG_BIT_EXCEPTION) != 0) {
            if (standard) {
                log_error(forwarder, &QEL_LOG_ANY_s, error.what());
            } else {
                log_error(forwarder, &QEL_LOG_UNEXPECTED_EXCEPTION);
            }
        }
    } catch (...) {
        if ((mask & QEL_LOG_BIT_EXCEPTION) != 0) {
            log_error(forwarder, &QEL_LOG_UNEXPECTED_EXCEPTION);
        }
    }
}

void throw_service_failure(const char *function, const char *failure) {
    throw apputils::ServiceException(function, &QEL_LOG_ANY_FAILURE_s, failure);
}

} // namespace qel::routing::detail
