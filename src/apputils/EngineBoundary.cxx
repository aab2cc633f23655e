#include "apputils/EngineBoundary.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "log/Messages.h"

#include <exception>

namespace qel::apputils {

namespace {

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
    // Without a name, nothing is logged.
    const uint32_t mask = call.function != nullptr ? log::recording_verbosity() : 0;
    try {
        throw;
    } catch (const ServiceException &error) {
        log::log_service_exception(mask, error, call.function);
        report(call, error.what(), dynamic_cast<const FatalServiceException *>(&error) != nullptr);
    } catch (const std::exception &error) {
        if (call.log_standard_text) {
            log::log_caught_error(mask, call.function, &QEL_LOG_ANY_s, error.what());
        } else {
            log::log_caught_error(mask, call.function, &QEL_LOG_UNEXPECTED_EXCEPTION);
        }
        report(call, error.what(), false);
    } catch (...) {
        log::log_caught_error(mask, call.function, &QEL_LOG_UNEXPECTED_EXCEPTION);
        report(call, "unknown exception", false);
    }
}

} // namespace qel::apputils
