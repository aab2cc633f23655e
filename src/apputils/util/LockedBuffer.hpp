// A view of bytes owned elsewhere: serialized samples pass between the recorder and SQLite
// through it without being copied. The bytes must outlive every use of the view.
#pragma once

#include <cstdint>

namespace qel::apputils::util {

class UntypedLockedBuffer {
public:
    UntypedLockedBuffer() = default;
    UntypedLockedBuffer(const void *buffer, uint32_t size) : buffer_(buffer), size_(size) {}

    void set(const void *buffer, uint32_t size) {
        buffer_ = buffer;
        size_ = size;
    }
    void reset() { set(nullptr, 0); }
    const void *untyped_buffer() const { return buffer_; }
    uint32_t size() const { return size_; }

private:
    const void *buffer_ = nullptr;
    uint32_t size_ = 0;
};

template <typename T> class LockedBuffer : public UntypedLockedBuffer {
public:
    LockedBuffer() = default;
    LockedBuffer(const T *buffer, uint32_t size) : UntypedLockedBuffer(buffer, size) {}

    void set(const T *buffer, uint32_t size) { UntypedLockedBuffer::set(buffer, size); }
    const T *buffer() const { return static_cast<const T *>(untyped_buffer()); }
};

} // namespace qel::apputils::util
