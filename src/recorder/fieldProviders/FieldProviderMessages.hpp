// Messages of the field providers.
#pragma once

#include "log/Messages.h"

// X is applied to each message's name and format string, so the declarations here and the
// definitions in the source file come from one list and cannot drift apart. The name's ending
// mirrors the arguments the format takes: _ss two strings, _d one integer, no ending none. Keep
// both in step when adding an entry.
#define RECORDER_FIELD_PROVIDER_MESSAGES(X)                                                        \
    X(RECORDER_LOG_SQLITE_INVALID_GET_VALUE_CALL_ss,                                               \
      "invalid call to %s; can't get field value as %s")                                           \
    X(RECORDER_LOG_SQLITE_INVALID_SET_VALUE_CALL_ss,                                               \
      "invalid call to %s; can't set field value as %s")                                           \
    X(RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d, "unsupported field type: integral value = %d") \
    X(RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT, "unsupported DB format")                          \
    X(RECORDER_LOG_SQLITE_GET_JSON_BUFFER_LENGTH_FAILED,                                           \
      "!get serialized JSON buffer length from DynamicData object")                                \
    X(RECORDER_LOG_SQLITE_GET_JSON_BUFFER_FAILED,                                                  \
      "!get serialized JSON buffer from DynamicData object")

extern "C" {
RECORDER_FIELD_PROVIDER_MESSAGES(QEL_LOG_DECLARE_MESSAGE)
}

// The sub-module under which the field providers log.
#define RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS 0x0002u

// The ## before __VA_ARGS__ drops the preceding comma when a message takes no arguments, so
// RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT can be logged by name alone.
#define FieldProviderLog_exception(message, ...)                                                   \
    QELLog_exception(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, message,    \
                     ##__VA_ARGS__)
#define FieldProviderLog_warn(message, ...)                                                        \
    QELLog_warn(QEL_LOG_MODULE_RECORDER, RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, message,         \
                ##__VA_ARGS__)
