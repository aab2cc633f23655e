// The engine's administration templates that the recording service's administration objects use.
#pragma once

#include "log/Log.h"

namespace qel::recording::admin {

inline const QELLogMessage REMOTE_COMMAND_FAILURE = {
    "QEL_SERVICE_LOG_REMOTE_SERVICE_COMMAND_FAILURE_s", "!process remote command: %s\n"};
inline const QELLogMessage REMOTE_UNSUPPORTED_COMMAND = {
    "QEL_SERVICE_LOG_REMOTE_SERVICE_UNSUPPORTED_COMMAND_ss",
    "command=%s not supported for resource=%s\n"};
inline const QELLogMessage REMOTE_UNKNOWN_COMMAND = {
    "QEL_SERVICE_LOG_REMOTE_SERVICE_UNKNOWN_COMMAND_d", "unknown command action=%d\n"};
inline const QELLogMessage UNSUPPORTED_RESOURCE = {"QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE",
                                                  "unsupported resource\n"};

// Throws the unsupported-command or unknown-command error for an action this resource refuses.
[[noreturn]] void refuse_action(const char *throwing_context, int action,
                                const char *resource_identifier);

} // namespace qel::recording::admin
