// Messages of the storage adapter and the one place where its engine callbacks turn exceptions
// into the engine's environment errors.
#pragma once

#include "apputils/EngineBoundary.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "qel/routing/Infrastructure.h"
#include "recorder/log/LogMsg.hpp"

// The sub-module under which the storage adapter logs.
#define RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER 0x0004u

#define StorageAdapterLog_exception(message, ...)                                                  \
    QELLog_exception(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, message,    \
                     ##__VA_ARGS__)
#define StorageAdapterLog_warn(message, ...)                                                       \
    QELLog_warn(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, message,         \
                ##__VA_ARGS__)
#define StorageAdapterLog_local(message, ...)                                                      \
    QELLog_local(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, message,        \
                 ##__VA_ARGS__)
#define StorageAdapterLog_debug(message, ...)                                                      \
    QELLog_debug(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, message,        \
                 ##__VA_ARGS__)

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
