// How the data-structure module logs: its sub-modules and its C boundary.
#pragma once

#include "log/Boundary.hpp"
#include "log/Log.h"

#define REDA_SUBMODULE_WORKER 0x1u
#define REDA_SUBMODULE_LIST 0x2u
#define REDA_SUBMODULE_SKIPLIST 0x4u
#define REDA_SUBMODULE_DATABASE 0x4u
#define REDA_SUBMODULE_STRING 0x8u
// An entry point that ran out of resources is reported whichever sub-module is shown.
#define REDA_SUBMODULE_ANY                                                                         \
    (REDA_SUBMODULE_WORKER | REDA_SUBMODULE_LIST | REDA_SUBMODULE_SKIPLIST | REDA_SUBMODULE_STRING)

// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_REDA_C_BOUNDARY(...)                                                                   \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_ANY, __VA_ARGS__)
