// A wall clock the test moves by hand, handed to the replay clock in place of the OS's.
#pragma once

#include "osapi/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qel::recording::testing {

constexpr int64_t SEC = 1000000000;

// Standard layout, its clock record first, so the record's address is the object's.
struct FakeClock {
    FakeClock() { base_.getTime = &FakeClock::get; }

    // The clock as the replay clock takes it; it must not outlive this object.
    std::shared_ptr<QELClock> clock() { return std::shared_ptr<QELClock>(&base_, [](QELClock *) {}); }
    void advance(int64_t nanoseconds) { now_ += nanoseconds; }
    int64_t now() const { return now_.load(); }
    static int get(QELClock *self, QELNtpTime *now) {
        auto *clock = reinterpret_cast<FakeClock *>(self);
        if (clock->fails.load()) {
            return 0;
        }
        const int64_t nanoseconds = clock->now_.load();
        QELNtpTime_packFromNanosec(now, nanoseconds / SEC, nanoseconds % SEC);
        return 1;
    }

    QELClock base_{};
    std::atomic<int64_t> now_{1000 * SEC};
    std::atomic<bool> fails{false};
};

} // namespace qel::recording::testing
