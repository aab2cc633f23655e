#include "apputils/EngineBoundary.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "log/Messages.h"

#include <cstdarg>
#include <exception>

namespace qel::apputils {

namespace {

unsigned int verbosity() {
    return QELLog_getVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_RECORDER));
}

void log_error(const char *function, const QELLogMessage *message, ...) {
    if (function == nullptr || (verbosity() & QEL_LOG_BIT_EXCEPTION) == 0) {
        return;
    }
    va_list args;
    va_start(args, message);
    QELLog_vprintMessageUnconditionally(QEL_LOG_MODULE_RECORDER, QEL_LOG_BIT_EXCEPTION, nullptr, 0,
                                        function, message, args);
    va_end(args);
}

// Hands the failure's text and kind to the caller's environment and string.
void report(const EngineCall &call, const char *text, bool fatal) noexcept {
    if (call.env != nullptr) {
        if (fatal) {
            QEL_RoutingServiceEnvironment_fatal_error(call.env, "%s", text);
        } else {
            QEL_RoutingServiceEnvironment_set_error(call.env, "%s", text);
        }
    }
    if (call.failure != nullptr) {
        try {
            *call.failure = text;
        } catch (...) {
            // Out of memory: the caller keeps what it had, the result still says it failed.
        }
    }
}

} // namespace

void stop_at_engine_boundary(const EngineCall &call) noexcept {
    try {
        throw;
    } catch (const ServiceException &error) {
        if (call.function != nullptr) {
            log::log_service_exception(verbosity(), error, call.function);
        }
        report(call, error.what(), dynamic_cast<const FatalServiceException *>(&error) != nullptr);
    } catch (const std::exception &error) {
        if (call.log_standard_text) {
            log_error(call.function, &QEL_LOG_ANY_s, error.what());
        } else {
            log_error(call.function, &QEL_LOG_UNEXPECTED_EXCEPTION);
        }
        report(call, error.what(), false);
    } catch (...) {
        log_error(call.function, &QEL_LOG_UNEXPECTED_EXCEPTION);
        report(call, "unknown exception", false);
    }
}

} // namespace qel::apputils
