/*
 * Keeps a set of numbers as a sorted vector of inclusive runs, so a long gap costs a single
 * element. Runs are appended at the end only, while removal shrinks, splits or erases the run that
 * holds the number. Lookup and removal both go through runAtOrBefore, a binary search that finds
 * the right run only while the runs stay sorted and disjoint.
 */
#include "persistence/sync/SyncMissingNumbers.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "persistence/sync/SyncLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

struct PERSISTENCESyncMissingNumbers {
    /* first..last, by first. */
    std::vector<std::pair<long long, long long>> runs;
};

namespace {

/* The run that may hold `number`: the last one starting at or before it, or end(). */
template <typename Runs> auto runAtOrBefore(Runs &runs, long long number) {
    // With runs 3..5 and 9..9, the number 7 finds 9..9 as the first run starting later and steps
    // back to 3..5; 2 has no run before it and gives end(). The caller still has to check the
    // run's last number.
    auto next = std::upper_bound(runs.begin(), runs.end(), number,
                                 [](long long n, const auto &run) { return n < run.first; });
    return next == runs.begin() ? runs.end() : std::prev(next);
}

} // namespace

extern "C" {

struct PERSISTENCESyncMissingNumbers *PERSISTENCESyncMissingNumbers_new(void) {
    return qel::osapi::allocateObject<PERSISTENCESyncMissingNumbers>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "struct PERSISTENCESyncMissingNumbers"));
}

void PERSISTENCESyncMissingNumbers_delete(struct PERSISTENCESyncMissingNumbers *me) {
    qel::osapi::freeObject(me);
}

int PERSISTENCESyncMissingNumbers_addRun(struct PERSISTENCESyncMissingNumbers *me, long long first,
                                         long long last) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    // A run that touches the last one is refused too: after 5..7, 8..9 fails and 9..9 is accepted.
    PERSISTENCELog_precondition(
        SUBMODULE, first > last || (!me->runs.empty() && first <= me->runs.back().second + 1),
        return 0);
    try {
        me->runs.emplace_back(first, last);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

int PERSISTENCESyncMissingNumbers_contains(const struct PERSISTENCESyncMissingNumbers *me,
                                           long long number) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    const auto run = runAtOrBefore(me->runs, number);
    return run != me->runs.end() && number <= run->second;
}

int PERSISTENCESyncMissingNumbers_remove(struct PERSISTENCESyncMissingNumbers *me, long long number,
                                         int *removed) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, removed, return 0);
    *removed = 0;
    const auto run = runAtOrBefore(me->runs, number);
    // A number that is not held is still a success, with `removed` left at 0.
    if (run == me->runs.end() || number > run->second) {
        return 1;
    }
    if (run->first == run->second) {
        me->runs.erase(run);
    } else if (number == run->first) {
        ++run->first;
    } else if (number == run->second) {
        --run->second;
    } else {
        /* Split in two; the insertion may move the runs, so the first is found by its place. */
        const auto place = run - me->runs.begin();
        const long long last = run->second;
        // Splitting 5..9 at 7 first inserts 8..9 and only then cuts the old run to 5..6, so a
        // failed insertion leaves 5..9 whole.
        try {
            me->runs.emplace(std::next(run), number + 1, last);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        me->runs[place].second = number - 1;
    }
    *removed = 1;
    return 1;
}

int PERSISTENCESyncMissingNumbers_isEmpty(const struct PERSISTENCESyncMissingNumbers *me) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 1);
    return me->runs.empty();
}

} // extern "C"
