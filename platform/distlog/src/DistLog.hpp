// How the distributed logger logs: under the DDS module, with its own sub-module and C
// boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define DISTLOG_MODULE QEL_LOG_MODULE_DDS
#define DISTLOG_SUBMODULE 0x1000u

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_DISTLOG_C_BOUNDARY(...)                                                                \
    QEL_LOG_C_BOUNDARY(DISTLOG_MODULE, DISTLOG_SUBMODULE, __VA_ARGS__)
