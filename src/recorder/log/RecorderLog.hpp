// Logging of the recording side, its one log path: module id, sub-module bits, the macro family its
// code logs with, the lines it prints without a source location and the verbosity of the recording
// service's own facility. Code of src/recorder logs through nothing else.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"
#include "log/PrintString.h"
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
// A message logged under `function` (the step that failed, or the call being served) rather than
// under the calling function.
#define RECORDERLog_logFrom(function, submodule, levelBit, message, ...)                           \
    QELLog_printMessage(RECORDER_LOG_MODULE_ID, submodule, levelBit, __FILE__, __LINE__, function, \
                        &(message), ##__VA_ARGS__)
// A failed precondition of the calling function: `text` (the failed test) at the precondition
// level, with the precondition flag raised.
#define RECORDERLog_preconditionFailed(submodule, text)                                            \
    QELLog_reportPrecondition(RECORDER_LOG_MODULE_ID, submodule, __FILE__, __LINE__, __func__, text)
// Whether a message would be printed: for lines that cost something to compose.
#define RECORDERLog_isEnabled(submodule, levelBit)                                                 \
    QELLog_isEnabled(RECORDER_LOG_MODULE_ID, submodule, levelBit)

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

// A line printed as it stands (no level, location or context): progress, say.
inline void print_string(unsigned int level_bit, const char *text,
                         unsigned int submodule = RECORDER_SUBMODULE_MASK_ALL) {
    QELLog_printString(RECORDER_LOG_MODULE_ID, submodule, level_bit, text);
}

// The verbosity of the recording service's own facility, which the public Logger sets and reads.
void service_verbosity(unsigned int mask);
unsigned int service_verbosity();

} // namespace qel::recording::log
