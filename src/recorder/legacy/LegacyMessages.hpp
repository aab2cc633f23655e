// How the reader of older recordings logs; its messages are in the recorder's catalogue.
#pragma once

#include "log/Log.h"
#include "recorder/log/LogMsg.hpp"

// The four macros fix the recorder module and a mask with all 32 bits set, so a call names only
// the message and its arguments. `##__VA_ARGS__` removes the preceding comma when there are no
// arguments, an extension that calls with a message alone rely on.
#define LegacyLog_exception(message, ...)                                                          \
    QELLog_exception(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
#define LegacyLog_warn(message, ...)                                                               \
    QELLog_warn(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
#define LegacyLog_local(message, ...)                                                              \
    QELLog_local(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
#define LegacyLog_debug(message, ...)                                                              \
    QELLog_debug(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
