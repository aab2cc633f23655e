#include "FailingAllocation.hpp"

#include "osapi/Heap.h"

#include <new>

namespace {

// Plain thread-locals: reading them allocates nothing.
thread_local std::size_t armedSize = 0;
thread_local int untilFailure = 0;
thread_local int failures = 0;

// Whether this allocation is the armed one (and so must fail).
bool failsNow(std::size_t size) {
    using qel::router::testing::FailingAllocation;
    if (untilFailure > 0 && (armedSize == FailingAllocation::anySize || size == armedSize) &&
        --untilFailure == 0) {
        ++failures;
        return true;
    }
    return false;
}

int osHeapFilter(std::size_t size) {
    return failsNow(size) ? 0 : 1;
}

template <typename Allocate> void *allocateUnlessArmed(std::size_t size, Allocate allocate) {
    if (failsNow(size)) {
        return nullptr;
    }
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return allocateUnlessArmed(size, [](std::size_t n) { return ::operator new(n); });
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocateUnlessArmed(size, [](std::size_t n) { return ::operator new[](n); });
}

namespace qel::router::testing {

FailingAllocation::FailingAllocation(std::size_t size, int nth, Counted counted)
    : counted_(counted) {
    armedSize = size;
    untilFailure = nth;
    failures = 0;
    if (counted_ == Counted::alsoOsHeap) {
        QELOsapiHeap_setAllocationFilter(osHeapFilter);
    }
}

FailingAllocation::~FailingAllocation() {
    if (counted_ == Counted::alsoOsHeap) {
        QELOsapiHeap_setAllocationFilter(nullptr);
    }
    untilFailure = 0;
}

int FailingAllocation::failed() const {
    return failures;
}

} // namespace qel::router::testing
