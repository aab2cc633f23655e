// A point in time as seconds and nanoseconds since the epoch of DDS time.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace dds::core {

class Time {
public:
    constexpr Time() = default;
    constexpr Time(int64_t sec, uint32_t nanosec) : sec_(sec), nanosec_(nanosec) {}

    static constexpr Time zero() { return Time(); }
    static constexpr Time maximum() { return Time(0x7fffffff, 999999999u); }

    int64_t sec() const { return sec_; }
    uint32_t nanosec() const { return nanosec_; }

    // std::overflow_error when the time is negative or its nanoseconds do not fit 64 bits.
    uint64_t to_nanosecs() const {
        constexpr uint64_t NANOS_PER_SEC = 1000000000u;
        if (sec_ < 0 || static_cast<uint64_t>(sec_) >
                            (std::numeric_limits<uint64_t>::max() - nanosec_) / NANOS_PER_SEC) {
            throw std::overflow_error("time in nanoseconds overflows 64 bits");
        }
        return static_cast<uint64_t>(sec_) * NANOS_PER_SEC + nanosec_;
    }

    friend bool operator==(const Time &left, const Time &right) {
        return left.sec_ == right.sec_ && left.nanosec_ == right.nanosec_;
    }
    friend bool operator<(const Time &left, const Time &right) {
        return left.sec_ < right.sec_ ||
               (left.sec_ == right.sec_ && left.nanosec_ < right.nanosec_);
    }
    friend bool operator>(const Time &left, const Time &right) { return right < left; }

private:
    int64_t sec_ = 0;
    uint32_t nanosec_ = 0;
};

} // namespace dds::core
