/*
 * Makes one chosen allocation fail on the calling thread: the constructor arms a size and a
 * countdown, the replaced nothrow operator new returns null when the countdown reaches zero, and
 * the destructor disarms it.
 */
#include "FailingAllocation.hpp"

#include <new>

namespace {

// Plain thread-locals: reading them allocates nothing.
thread_local std::size_t armedSize = 0;
thread_local int untilFailure = 0;
thread_local int failures = 0;

} // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    // With nth = 2, the first match leaves 1 and succeeds, the second reaches 0 and fails.
    if (untilFailure > 0 && size == armedSize && --untilFailure == 0) {
        ++failures;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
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
