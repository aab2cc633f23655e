// How the OS layer logs: its sub-module and its C boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define OSAPI_SUBMODULE 0x1u

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_OSAPI_C_BOUNDARY(...)                                                                  \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE, __VA_ARGS__)
