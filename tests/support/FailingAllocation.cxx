#include "FailingAllocation.hpp"

#include <new>

namespace {

// Plain thread-locals: reading them allocates nothing.
thread_local std::size_t armedSize = 0;
thread_local int untilFailure = 0;
thread_local int failures = 0;

template <typename Allocate> void *allocateUnlessArmed(std::size_t size, Allocate allocate) {
    if (untilFailure > 0 && size == armedSize && --untilFailure == 0) {
        ++failures;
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

FailingAllocation::FailingAllocation(std::size_t size, int nth) {
    armedSize = size;
    untilFailure = nth;
    failures = 0;
}

FailingAllocation::~FailingAllocation() {
    untilFailure = 0;
}

int FailingAllocation::failed() const {
    return failures;
}

} // namespace qel::router::testing
