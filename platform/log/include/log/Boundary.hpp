// The C entry points of the platform modules run their bodies in a function try block, so that no
// C++ exception (in practice an allocation failure of a standard container or string) reaches a
// C caller. Each module names its boundary after itself (QEL_EVENT_C_BOUNDARY, QEL_DDS_C_BOUNDARY,
// ...) on top of QEL_LOG_C_BOUNDARY.
#pragma once

#include "log/Log.h"

namespace qel::log {
// Logs "<function>: out of resources failure" under the module and sub-module given. Call only
// inside a catch block.
void boundaryFailure(int module, unsigned int submodule, const char *function) noexcept;
} // namespace qel::log

// Ends the function-try-block of an extern "C" function: `T f(...) try { ... }
// QEL_LOG_C_BOUNDARY(module, submodule, value)`, value being what f returns on failure (nothing
// for void).
#define QEL_LOG_C_BOUNDARY(module, submodule, ...)                                                 \
    catch (...) {                                                                                  \
        qel::log::boundaryFailure(module, submodule, __func__);                                    \
        return __VA_ARGS__;                                                                        \
    }
