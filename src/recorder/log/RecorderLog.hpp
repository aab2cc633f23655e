// Logging of the recording side: module id, sub-module bits, the macro family its code logs with
// and the lines it prints without a source location.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderMessages.hpp"

#define RECORDER_LOG_MODULE_ID QEL_LOG_MODULE_RECORDER

// Sub-module bits; a message is printed when the module's sub-module mask holds any of them.
#define RECORDER_SUBMODULE_MASK_ALL 0xFFFFFFFFu
#define RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS 0x0002u
#define RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER 0x0004u

#define RECORDERLog_exception(submodule, message, ...)                                             \
    QELLog_exception(RECORDER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define RECORDERLog_warn(submodule, message, ...)                                                  \
    QELLog_warn(RECORDER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define RECORDERLog_local(submodule, message, ...)                                                 \
    QELLog_local(RECORDER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define RECORDERLog_debug(submodule, message, ...)                                                 \
    QELLog_debug(RECORDER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)

namespace qel::recording::log {

// A message of the service printed without the location fields.
template <typename... Args>
void print_plain(unsigned int level_bit, const QELLogMessage &message, Args... args) {
    QELLog_printMessage(RECORDER_LOG_MODULE_ID, RECORDER_SUBMODULE_MASK_ALL, level_bit, nullptr, 0,
                        nullptr, &message, args...);
}

// The line that opens an activity: its context alone.
inline void print_activity() {
    print_plain(QEL_LOG_BIT_LOCAL, QEL_LOG_ANY_s, "");
}

} // namespace qel::recording::log
