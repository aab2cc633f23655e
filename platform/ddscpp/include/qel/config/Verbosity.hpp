// A logging verbosity: the bit mask of the levels that are printed.
#pragma once

#include <cstdint>

namespace qel::config {

class Verbosity {
public:
    constexpr explicit Verbosity(uint32_t mask = 0) : mask_(mask) {}
    constexpr uint32_t mask() const { return mask_; }
    friend constexpr bool operator==(Verbosity left, Verbosity right) {
        return left.mask_ == right.mask_;
    }

private:
    uint32_t mask_;
};

} // namespace qel::config
