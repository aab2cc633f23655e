// How the application utilities log: their sub-module and their C boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define APPUTILS_SUBMODULE 0x1u

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_APPUTILS_C_BOUNDARY(...)                                                               \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_APPUTILS, APPUTILS_SUBMODULE, __VA_ARGS__)
