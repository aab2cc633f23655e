// The one place where the storage adapter's engine callbacks turn exceptions into the engine's
// environment errors.
#pragma once

#include "apputils/EngineBoundary.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "qel/routing/Infrastructure.h"
#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::adapters {

// Logs the exception being handled (call only inside a catch block): a service exception with
// its template, any other with its text, anything else as "unknown exception".
void log_current_exception(const char *callback);

// Runs `call` at an engine callback boundary: what it throws is logged and reported in the
// environment (which may be null), and never reaches the engine.
template <class Call>
void guard_callback(QEL_RoutingServiceEnvironment *env, const char *callback,
                    Call &&call) noexcept {
    apputils::run_at_engine_boundary(env, [&] {
        try {
            call();
        } catch (...) {
            log_current_exception(callback);
            throw;
        }
    });
}

} // namespace qel::recording::adapters
