// How the library reports: through the recording side's log, under the calling function.
// Failures are errors, notes that change nothing are warnings, traces are debug lines; a failed
// argument or bounds check is a failed precondition.
#pragma once

#include "DynamicType.h"

#include "recorder/log/RecorderLog.hpp"

#include <string>

namespace drt {

// The text of a printf format and its arguments.
std::string format(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace drt

// The text is composed only when the log would print it.
#define DRT_LOG(levelBit, ...)                                                                     \
    do {                                                                                           \
        if (RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_ALL, levelBit)) {                        \
            RECORDERLog_logFrom(__func__, RECORDER_SUBMODULE_MASK_ALL, levelBit, QEL_LOG_ANY_s,    \
                                drt::format(__VA_ARGS__).c_str());                                 \
        }                                                                                          \
    } while (0)

#define DRT_LOG_EXCEPTION(...) DRT_LOG(QEL_LOG_BIT_EXCEPTION, __VA_ARGS__)
#define DRT_LOG_WARNING(...) DRT_LOG(QEL_LOG_BIT_WARN, __VA_ARGS__)
#define DRT_LOG_DEBUG(...) DRT_LOG(QEL_LOG_BIT_DEBUG, __VA_ARGS__)

// Returns `result` from the enclosing function when `cond` holds, reporting the test's text.
#define DRT_PRECONDITION(cond, result)                                                             \
    do {                                                                                           \
        if (cond) {                                                                                \
            RECORDERLog_preconditionFailed(RECORDER_SUBMODULE_MASK_ALL, #cond);                    \
            return result;                                                                         \
        }                                                                                          \
    } while (0)
