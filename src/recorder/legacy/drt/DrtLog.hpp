// The library's reporting rule: a masked prefix and message, or an unmasked failed check.
#pragma once

#include "DynamicType.h"

#include <cstdio>

#define DRT_LOG_BIT_EXCEPTION 1
#define DRT_LOG_BIT_WARNING 2
#define DRT_LOG_BIT_INFO 4
#define DRT_LOG_BIT_TRACE 8

// Prefix and message as two DRT_Log calls, so that both end up on one line.
#define DRT_REPORT(bit, prefix, ...)                                                               \
    do {                                                                                           \
        if ((DRT_OptVerbosity & (bit)) != 0) {                                                     \
            DRT_Log(prefix, __func__, __LINE__);                                                   \
            DRT_Log(__VA_ARGS__);                                                                  \
        }                                                                                          \
    } while (0)

#define DRT_LOG_EXCEPTION(...) DRT_REPORT(DRT_LOG_BIT_EXCEPTION, "exception:[%s@%d]:", __VA_ARGS__)
#define DRT_LOG_WARNING(...) DRT_REPORT(DRT_LOG_BIT_WARNING, "warning:[%s@%d]:", __VA_ARGS__)
#define DRT_LOG_INFO(...) DRT_REPORT(DRT_LOG_BIT_INFO, "info:[%s@%d]:", __VA_ARGS__)

// A failed argument or bounds check, printed whatever the mask says.
#define DRT_CHECK_FAILED(text)                                                                     \
    do {                                                                                           \
        std::printf("%s: %s\n", __func__, text);                                                   \
        std::fflush(stdout);                                                                       \
    } while (0)

// Returns `result` from the enclosing function when `cond` holds, printing the test's text.
#define DRT_PRECONDITION(cond, result)                                                             \
    do {                                                                                           \
        if (cond) {                                                                                \
            DRT_CHECK_FAILED(#cond);                                                               \
            return result;                                                                         \
        }                                                                                          \
    } while (0)
