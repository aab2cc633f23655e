/*
 * Replaces the global operators new so that one chosen allocation on a thread fails on demand. A
 * FailingAllocation object arms a thread-local countdown, failsNow decides whether a counted
 * allocation is the one to refuse, and the rest go on to the next operator found by dlsym. The
 * state belongs to the thread, not the object, so a thread keeps one such object at a time and
 * calls failed() itself.
 */
#include "FailingAllocation.hpp"

#include "osapi/Heap.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals: reading them allocates nothing.
thread_local std::size_t armedSize = 0;
thread_local int untilFailure = 0;
thread_local int failures = 0;
thread_local bool throwingNewCounted = false;

// Whether this allocation is the armed one (and so must fail).
bool failsNow(std::size_t size) {
    using qel::router::testing::FailingAllocation;
    // The decrement comes last, so only matching, non-exempt allocations count. Armed with size 64
    // and nth 2, a first 64 leaves 1, a 32 changes nothing, and the next 64 reaches 0 and fails;
    // later ones pass because the countdown is no longer positive.
    if (untilFailure > 0 && FailingAllocation::exemptions == 0 &&
        (armedSize == FailingAllocation::anySize || size == armedSize) && --untilFailure == 0) {
        ++failures;
        return true;
    }
    return false;
}

int osHeapFilter(std::size_t size) {
    return failsNow(size) ? 0 : 1;
}

// The operator the program would have had without this file (the sanitizer's or the C++
// library's), so that what it allocates is what the matching delete expects.
using Allocate = void *(*)(std::size_t);
Allocate nextOperator(const char *symbol) {
    void *next = dlsym(RTLD_NEXT, symbol);
    if (next == nullptr) {
        std::abort();
    }
    return reinterpret_cast<Allocate>(next);
}

void *nextNew(std::size_t size) {
    static const Allocate allocate = nextOperator("_Znwm");
    return allocate(size);
}

void *nextNewArray(std::size_t size) {
    static const Allocate allocate = nextOperator("_Znam");
    return allocate(size);
}

void *allocateOrThrow(std::size_t size, void *(*allocate)(std::size_t)) {
    // The flag is tested first, so that in the other modes a throwing new does not use up the
    // countdown.
    if (throwingNewCounted && failsNow(size)) {
        throw std::bad_alloc();
    }
    return allocate(size);
}

void *allocateOrNull(std::size_t size, void *(*allocate)(std::size_t)) noexcept {
    if (failsNow(size)) {
        return nullptr;
    }
    // The next operator throws when memory runs out; that must become null here, since an
    // exception leaving a noexcept function terminates the program.
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

void *operator new(std::size_t size) {
    return allocateOrThrow(size, nextNew);
}

void *operator new[](std::size_t size) {
    return allocateOrThrow(size, nextNewArray);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return allocateOrNull(size, nextNew);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocateOrNull(size, nextNewArray);
}

namespace qel::router::testing {

FailingAllocation::FailingAllocation(std::size_t size, int nth, Counted counted)
    : counted_(counted) {
    armedSize = size;
    untilFailure = nth;
    failures = 0;
    throwingNewCounted = counted_ == Counted::everyAllocation;
    if (counted_ != Counted::nothrowNew) {
        QELOsapiHeap_setAllocationFilter(osHeapFilter);
    }
}

FailingAllocation::~FailingAllocation() {
    if (counted_ != Counted::nothrowNew) {
        QELOsapiHeap_setAllocationFilter(nullptr);
    }
    throwingNewCounted = false;
    untilFailure = 0;
}

int FailingAllocation::failed() const {
    return failures;
}

} // namespace qel::router::testing
