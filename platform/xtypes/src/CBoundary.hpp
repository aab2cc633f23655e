// The C entry points of the type system run their bodies in a function try block closed by
// QEL_XTYPES_C_BOUNDARY, so that no C++ exception reaches a C caller. The bodies throw only when
// memory runs out (containers and strings growing); the entry point then returns its failure
// result, which is how the type system reports (it logs nothing).
#pragma once

#include "xtypes/DdsBasicTypes.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace qel::xtypes {

// The return code of an entry point whose body threw. Call only inside a catch block.
inline DDS_ReturnCode_t caughtReturnCode() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    } catch (...) {
        return DDS_RETCODE_ERROR;
    }
}

// What an entry point that has an error buffer (which may be null) returns when its body threw:
// value, the buffer telling why.
template <typename T> T reportOutOfMemory(char *error, std::size_t size, T value) noexcept {
    if (error != nullptr && size > 0)
        std::snprintf(error, size, "%s", "out of memory");
    return value;
}

// What an entry point that sets an exception code (which may be null) returns when its body
// threw: value, the code saying that memory ran out.
inline void noMemory(DDS_ExceptionCode_t *ex) noexcept {
    if (ex != nullptr)
        *ex = DDS_NO_MEMORY_SYSTEM_EXCEPTION_CODE;
}
template <typename T> T noMemory(DDS_ExceptionCode_t *ex, T value) noexcept {
    noMemory(ex);
    return value;
}

} // namespace qel::xtypes

// Ends the function-try-block of an extern "C" function of the type system: `T f(...) try { ...
// } QEL_XTYPES_C_BOUNDARY(value)`, value being what f returns on failure
// (`qel::xtypes::caughtReturnCode()` for a return code, `qel::xtypes::noMemory(ex, value)` where f
// sets an exception code, `qel::xtypes::reportOutOfMemory(error, size, value)` where it fills an
// error buffer).
#define QEL_XTYPES_C_BOUNDARY(...)                                                                 \
    catch (...) {                                                                                  \
        return __VA_ARGS__;                                                                        \
    }
