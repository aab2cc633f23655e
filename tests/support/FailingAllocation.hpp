// Out-of-memory on demand. This test program replaces the operators new and new[], throwing and
// nothrow, which fail the allocation armed on the calling thread (a throwing one with
// std::bad_alloc) and allocate as usual otherwise; on request the OS layer's heap (QELOsapiHeap,
// the DDS strings) fails it the same way.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace qel::router::testing {

// While it lives, the `nth` (from 1) allocation of `size` bytes (of any size: `anySize`) made by
// this thread fails: nothrow new, single or array; with `Counted::alsoOsHeap` also the
// allocations of the OS layer's heap; with `Counted::everyAllocation` those and the throwing
// new (std::string, the containers, make_unique ...) besides.
class FailingAllocation {
public:
    static constexpr std::size_t anySize = 0;
    enum class Counted { nothrowNew, alsoOsHeap, everyAllocation };

    FailingAllocation(std::size_t size, int nth, Counted counted = Counted::nothrowNew);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // The allocations failed so far: 1 once the armed one came.
    int failed() const;

    // While one lives, this thread's allocations are not counted: the test's own bookkeeping
    // (the lines a LogCapture keeps) never takes the failure meant for the code under test.
    class Exempt {
    public:
        Exempt() { ++exemptions; }
        ~Exempt() { --exemptions; }
        Exempt(const Exempt &) = delete;
        Exempt &operator=(const Exempt &) = delete;
    };
    static inline thread_local int exemptions = 0;

private:
    Counted counted_;
};

// Runs `attempt` with its nth allocation failing (of every kind unless `counted` says fewer), for
// n = 1, 2, ... until an attempt meets no failure and succeeds; `prepare` runs before each attempt
// with no allocation failing, and `check(n)` after each failed one tests what it left. The last
// n.
template <typename Prepare, typename Attempt, typename Check>
int failEachAllocationInTurn(
    Prepare prepare, Attempt attempt, Check check,
    FailingAllocation::Counted counted = FailingAllocation::Counted::everyAllocation) {
    for (int nth = 1;; ++nth) {
        prepare();
        bool succeeded = false;
        int failed = 0;
        {
            FailingAllocation failing(FailingAllocation::anySize, nth, counted);
            succeeded = attempt();
            failed = failing.failed();
        }
        if (failed == 0) {
            EXPECT_TRUE(succeeded) << "without a failure";
            return nth;
        }
        EXPECT_FALSE(succeeded) << "allocation " << nth << " failed unnoticed";
        check(nth);
        if (::testing::Test::HasFailure()) {
            return nth;
        }
    }
}

} // namespace qel::router::testing
