// The C entry points of the type system run their bodies in a function try block, so that no
// C++ exception reaches a C caller. The bodies throw only when memory runs out (containers and
// strings growing); the entry point then returns its failure result.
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

// Tells the caller of an entry point that has an error buffer (which may be null) why it failed.
inline void reportOutOfMemory(char *error, std::size_t size) noexcept {
    if (error != nullptr && size > 0)
        std::snprintf(error, size, "%s", "out of memory");
}

} // namespace qel::xtypes
