// Counts the heap allocations the process makes while counting is on: malloc, calloc and
// realloc (operator new and Cyclone's allocations go through them) are wrapped around glibc's.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace qel::bench {

inline std::atomic<bool> gCounting{false};
inline std::atomic<long> gAllocations{0};

} // namespace qel::bench

extern "C" void *malloc(size_t n) {
    if (qel::bench::gCounting.load(std::memory_order_relaxed))
        qel::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size) {
    if (qel::bench::gCounting.load(std::memory_order_relaxed))
        qel::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n) {
    if (qel::bench::gCounting.load(std::memory_order_relaxed))
        qel::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
