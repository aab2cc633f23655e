// How the DDS layer logs: failed preconditions with the failed test's text, failures with the
// step that failed.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"
#include "log/Messages.h"

#define QEL_DDS_SUBMODULE 0x1u
#define DDSLog_exception(message, ...)                                                             \
    QELLog_exception(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, message, ##__VA_ARGS__)
#define DDSLog_precondition(cond, action)                                                          \
    QELLog_precondition(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, cond, action)

// Ends the function-try-block of an extern "C" function of the layer (see log/Boundary.hpp):
// `T f(...) try { ... } QEL_DDS_C_BOUNDARY(value)`, value being what f returns on failure
// (DDS_RETCODE_OUT_OF_RESOURCES, or NULL, false, NIL; nothing for void).
#define QEL_DDS_C_BOUNDARY(...)                                                                    \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, __VA_ARGS__)
