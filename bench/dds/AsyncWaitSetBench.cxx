// qel_dds_aws_bench [seconds per measurement]
//
// Dispatch rate of an asynchronous wait set (one pool thread) with 1, 8 and 64 guard conditions
// attached. One trigger circulates: each handler resets its own condition and triggers the next
// one, so every dispatch goes through waiting, dispatching and watching the condition again (with
// one condition, it triggers itself again). Also counts the heap allocations per dispatch.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "AllocationCounter.hpp"
#include "dds/AsyncWaitSet.h"
#include "dds/Condition.h"

namespace {

struct Ring {
    std::vector<DDS_GuardCondition *> conditions;
    std::atomic<long> dispatches{0};
};

struct Slot {
    Ring *ring;
    size_t index;
};

void onTriggered(void *data, DDS_Condition *) {
    auto *slot = static_cast<Slot *>(data);
    Ring &ring = *slot->ring;
    DDS_GuardCondition_set_trigger_value(ring.conditions[slot->index], DDS_BOOLEAN_FALSE);
    ring.dispatches.fetch_add(1, std::memory_order_relaxed);
    DDS_GuardCondition_set_trigger_value(
        ring.conditions[(slot->index + 1) % ring.conditions.size()], DDS_BOOLEAN_TRUE);
}

void measure(size_t count, double seconds) {
    Ring ring;
    std::vector<Slot> slots(count);
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new(nullptr, nullptr);
    for (size_t i = 0; i < count; ++i) {
        ring.conditions.push_back(DDS_GuardCondition_new());
        slots[i] = Slot{&ring, i};
        DDS_ConditionHandler h{&slots[i], onTriggered};
        DDS_Condition_set_handler(DDS_GuardCondition_as_condition(ring.conditions[i]), &h);
        DDS_AsyncWaitSet_attach_condition(aws, DDS_GuardCondition_as_condition(ring.conditions[i]),
                                          nullptr);
    }
    DDS_AsyncWaitSet_start(aws);
    DDS_GuardCondition_set_trigger_value(ring.conditions[0], DDS_BOOLEAN_TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // warm up
    long startCount = ring.dispatches.load();
    long startAllocations = qel::bench::gAllocations.load();
    qel::bench::gCounting = true;
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    long dispatched = ring.dispatches.load() - startCount;
    auto end = std::chrono::steady_clock::now();
    qel::bench::gCounting = false;
    long allocations = qel::bench::gAllocations.load() - startAllocations;
    double elapsed = std::chrono::duration<double>(end - start).count();
    std::printf("%3zu conditions: %10.0f dispatches/s, %.2f allocations per dispatch\n", count,
                static_cast<double>(dispatched) / elapsed,
                dispatched > 0 ? static_cast<double>(allocations) / static_cast<double>(dispatched)
                               : 0.0);
    DDS_AsyncWaitSet_stop(aws);
    DDS_AsyncWaitSet_delete(aws);
    for (auto *c : ring.conditions)
        DDS_GuardCondition_delete(c);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    for (size_t count : {1, 8, 64})
        measure(count, seconds);
    return 0;
}
