// A span of time as seconds and nanoseconds, with the DDS infinite value.
#pragma once

#include <cstdint>

namespace dds::core {

class Duration {
public:
    static constexpr int32_t INFINITE_SEC = 0x7fffffff;
    // As a nanosecond count this is 2147483647, above the 999999999 of a normalized span, so no
    // normalized duration equals infinite().
    static constexpr uint32_t INFINITE_NSEC = 0x7fffffffu;

    constexpr Duration() = default;
    constexpr Duration(int32_t sec, uint32_t nanosec) : sec_(sec), nanosec_(nanosec) {}

    static constexpr Duration zero() { return Duration(); }
    static constexpr Duration infinite() { return Duration(INFINITE_SEC, INFINITE_NSEC); }
    // Whole seconds are rounded down, so the nanoseconds of a negative span stay in range.
    static constexpr Duration from_millisecs(int64_t millisecs) {
        // Division truncates toward zero, so a negative remainder takes one more second off: -1500
        // gives -1 - 1 = -2 seconds and leaves 500 ms, stored as 500000000 ns. For -2000 the
        // remainder is 0 and the result stays -2.
        const int64_t sec = millisecs / 1000 - (millisecs % 1000 < 0 ? 1 : 0);
        return Duration(static_cast<int32_t>(sec),
                        static_cast<uint32_t>((millisecs - sec * 1000) * 1000000));
    }

    int32_t sec() const { return sec_; }
    void sec(int32_t value) { sec_ = value; }
    uint32_t nanosec() const { return nanosec_; }
    void nanosec(uint32_t value) { nanosec_ = value; }
    bool is_infinite() const { return sec_ == INFINITE_SEC && nanosec_ == INFINITE_NSEC; }

    // Compares fields, not lengths: the constructor does not normalize, so (0, 1000000000) differs
    // from (1, 0).
    friend bool operator==(const Duration &left, const Duration &right) {
        return left.sec_ == right.sec_ && left.nanosec_ == right.nanosec_;
    }
    friend bool operator!=(const Duration &left, const Duration &right) {
        return !(left == right);
    }
    friend bool operator<(const Duration &left, const Duration &right) {
        // Nanoseconds always add to the seconds, so this order also holds below zero: -1.5 s as
        // (-2, 500000000) sorts before (-1, 0).
        return left.sec_ < right.sec_ || (left.sec_ == right.sec_ && left.nanosec_ < right.nanosec_);
    }
    friend bool operator>(const Duration &left, const Duration &right) { return right < left; }

private:
    int32_t sec_ = 0;
    uint32_t nanosec_ = 0;
};

} // namespace dds::core
