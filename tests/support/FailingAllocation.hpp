// Out-of-memory on demand for code that allocates with new (std::nothrow): this test program
// replaces the nothrow operators new and new[], which fail the allocation armed on the calling
// thread and allocate as usual otherwise.
#pragma once

#include <cstddef>

namespace qel::router::testing {

// While it lives, the `nth` (from 1) nothrow allocation of `size` bytes, single or array, made by
// this thread fails.
class FailingAllocation {
public:
    FailingAllocation(std::size_t size, int nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // The allocations failed so far: 1 once the armed one came.
    int failed() const;
};

} // namespace qel::router::testing
