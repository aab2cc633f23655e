// A process-wide type code built on first use. A build that fails (out of memory) leaves none, so
// the next use builds again instead of handing out NULL for good. The code lives as long as the
// process; a static instance needs no initialisation order (constant-initialised).
#pragma once

#include "xtypes/TypeCode.h"

#include <atomic>
#include <mutex>
#include <new>

namespace qel::xtypes {

class LazyTypeCode {
public:
    constexpr LazyTypeCode() = default;
    LazyTypeCode(const LazyTypeCode &) = delete;
    LazyTypeCode &operator=(const LazyTypeCode &) = delete;

    // The code, built by `build()` (NULL or std::bad_alloc when it cannot be made) when there is
    // none yet; NULL while it cannot be built.
    template <typename Build> const DDS_TypeCode *get(Build build) noexcept {
        const DDS_TypeCode *code = code_.load(std::memory_order_acquire);
        if (code != nullptr) {
            return code;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        code = code_.load(std::memory_order_relaxed);
        if (code == nullptr) {
            try {
                code = build();
            } catch (const std::bad_alloc &) {
                code = nullptr;
            }
            code_.store(code, std::memory_order_release);
        }
        return code;
    }

private:
    std::atomic<const DDS_TypeCode *> code_{nullptr};
    std::mutex mutex_;
};

} // namespace qel::xtypes
