// A byte buffer that grows on demand and can shrink back to its minimum size.
#pragma once

#include <cstdint>

namespace qel::apputils {

class DynamicBufferProperty {
public:
    DynamicBufferProperty(int32_t min_size = 0, bool trim_to_size = false)
        : min_size_(min_size), trim_to_size_(trim_to_size) {}
    int32_t min_size() const { return min_size_; }
    bool trim_to_size() const { return trim_to_size_; }

private:
    int32_t min_size_;
    bool trim_to_size_;
};

class DynamicBuffer {
public:
    explicit DynamicBuffer(const DynamicBufferProperty &property);
    ~DynamicBuffer();
    DynamicBuffer(const DynamicBuffer &) = delete;
    DynamicBuffer &operator=(const DynamicBuffer &) = delete;

    // Grows the buffer to at least `length` bytes, keeping its content.
    void ensure_length(int32_t length);
    // Shrinks back to the minimum size when the property asks for it.
    void trim_to_size();
    char *buffer() { return buffer_; }
    int32_t length() const { return buffer_length_; }

private:
    void reallocate(int32_t length, const char *context);

    DynamicBufferProperty property_;
    char *buffer_ = nullptr;
    int32_t buffer_length_ = 0;
};

} // namespace qel::apputils
