// qel_statistics_calculator_bench [samplings per counter] [samplings before the measure]
// Build: scripts/build-release.sh -DQEL_BUILD_BENCH=ON; the binary is
// bench/router/qel_statistics_calculator_bench.
//
// What one sampling costs a statistics calculator with the default windows (5 s to one hour)
// sampled every 100 ms, as the recording service's topic statistics are in its monitoring
// benchmark, once an hour of samplings has filled its history: for a counter that stays (an
// idle topic), one that grows steadily and one that jumps about. For instruction counts that do
// not depend on the machine's load, run it under valgrind --tool=callgrind and divide the
// inclusive cost of ROUTERStatisticsCalculator_update by its calls (fewer samplings before the
// measure than the hour make that quicker, but leave the longest window filling).
#include "router/instrumentation/StatisticsCalculator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

struct Counter {
    const char *name;
    std::function<ROUTERStatisticsValue_t(int)> increment; // of the i-th sampling
};

double nanosecondsPerSampling(const Counter &counter, int warmUp, int samplings) {
    const DDS_Duration_t period = {0, 100000000};
    ROUTERStatisticsCalculator *calculator = ROUTERStatisticsCalculator_new(&period, 0, 1);
    if (calculator == nullptr) {
        std::fprintf(stderr, "no calculator\n");
        std::exit(1);
    }
    ROUTERStatisticsValue_t value = 0;
    ROUTERStatisticsUnit_t unit = 0;
    auto sample = [&](int i) {
        value += counter.increment(i);
        unit += 100;
        ROUTERStatisticsCalculator_update(calculator, value, unit);
    };
    for (int i = 0; i < warmUp; ++i) {
        sample(i);
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < samplings; ++i) {
        sample(warmUp + i);
    }
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    ROUTERStatisticsCalculator_delete(calculator);
    return elapsed / samplings;
}

} // namespace

int main(int argc, char **argv) {
    const int samplings = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int warmUp = argc > 2 ? std::atoi(argv[2]) : 36000; // an hour
    if (samplings <= 0 || warmUp < 0) {
        std::fprintf(stderr, "usage: %s [samplings per counter] [samplings before the measure]\n",
                     argv[0]);
        return 64;
    }
    const Counter counters[] = {
        {"idle", [](int) { return 0; }},
        {"steady", [](int) { return 1000; }},
        {"jumping", [](int i) { return (i * 7919) % 2000; }},
    };
    for (const Counter &counter : counters) {
        std::printf("%-8s %.1f ns per sampling\n", counter.name,
                    nanosecondsPerSampling(counter, warmUp, samplings));
    }
    return 0;
}
