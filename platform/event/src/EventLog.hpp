// How the event module logs: its sub-modules and its C boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define EVENT_SUBMODULE_GENERATOR 0x1u
#define EVENT_SUBMODULE_THREAD 0x2u

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_EVENT_C_BOUNDARY(...)                                                                  \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, __VA_ARGS__)
