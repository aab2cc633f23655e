// libqel_alloc_count.so, preloaded into a router by the routing benchmark: counts the heap
// allocations the whole process makes and writes the running total once a second, as
// "<seconds> <allocations>" lines, to the file named by QEL_ALLOC_COUNT_FILE.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "AllocationCounter.hpp"

namespace {

__attribute__((constructor)) void startCounting() {
    const char *path = std::getenv("QEL_ALLOC_COUNT_FILE");
    if (path == nullptr)
        return;
    std::FILE *out = std::fopen(path, "w");
    if (out == nullptr)
        return;
    // The thread starts before main, so before a host blocks its stop signals: it starts with every
    // signal blocked, or a signal meant for the host could reach it instead.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread([out] {
        qel::bench::gCounting = true;
        for (long s = 1;; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::fprintf(out, "%ld %ld\n", s, qel::bench::gAllocations.load());
            std::fflush(out);
        }
    }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace
