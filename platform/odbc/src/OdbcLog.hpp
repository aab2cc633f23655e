// How the ODBC layer logs: under the OS layer's module, with its own sub-module and C
// boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define ODBC_SUBMODULE 0x1u

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_ODBC_C_BOUNDARY(...)                                                                   \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, __VA_ARGS__)
