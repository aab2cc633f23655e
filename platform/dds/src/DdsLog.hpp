// How the DDS layer logs: failed preconditions with the failed test's text, failures with the
// step that failed.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"

#define QEL_DDS_SUBMODULE 0x1u
#define DDSLog_exception(message, ...)                                                             \
    QELLog_exception(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, message, ##__VA_ARGS__)
#define DDSLog_precondition(cond, action)                                                          \
    QELLog_precondition(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, cond, action)

namespace qel::dds {
// What every extern "C" function of the layer does with a C++ exception (in practice an
// allocation failure of a standard container) instead of letting it cross into C: logs it; the
// function then returns DDS_RETCODE_OUT_OF_RESOURCES (or NULL, false, NIL).
void boundaryFailure(const char *function) noexcept;
} // namespace qel::dds

// Ends the function-try-block of an extern "C" function: `T f(...) try { ... }
// QEL_DDS_C_BOUNDARY(value)`, value being what f returns on failure (nothing for void).
#define QEL_DDS_C_BOUNDARY(...)                                                                    \
    catch (...) {                                                                                  \
        qel::dds::boundaryFailure(__func__);                                                       \
        return __VA_ARGS__;                                                                        \
    }
