/*
 * Manages one heap block whose size changes only through reallocate(): ensure_length() grows it
 * and trim_to_size() cuts it back.
 */
#include "apputils/DynamicBuffer.hpp"

#include "apputils/ServiceException.hpp"
#include "osapi/Heap.h"
#include "osapi/Messages.h"

namespace qel::apputils {

DynamicBuffer::DynamicBuffer(const DynamicBufferProperty &property) : property_(property) {
    ensure_length(property_.min_size());
}

DynamicBuffer::~DynamicBuffer() {
    QELOsapiHeap_free(buffer_);
}

// A length of zero or less frees the block; context names the calling method in the exception.
void DynamicBuffer::reallocate(int32_t length, const char *context) {
    if (length <= 0) {
        QELOsapiHeap_free(buffer_);
        buffer_ = nullptr;
        buffer_length_ = 0;
        return;
    }
    // The old bytes and length stay when the heap refuses.
    void *grown = QELOsapiHeap_reallocateArray(buffer_, static_cast<size_t>(buffer_length_),
                                               static_cast<size_t>(length), 1);
    if (grown == nullptr) {
        throw ServiceException(context, &QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, length);
    }
    buffer_ = static_cast<char *>(grown);
    buffer_length_ = length;
}

// Grows to exactly the requested length, with no spare room. Pointers taken from buffer() earlier
// may then be stale.
void DynamicBuffer::ensure_length(int32_t length) {
    if (buffer_length_ < length) {
        reallocate(length, "ensure_length");
    }
}

void DynamicBuffer::trim_to_size() {
    // With a minimum of 64 and a length of 300, the block is cut to 64 bytes.
    if (property_.trim_to_size() && buffer_length_ != property_.min_size()) {
        reallocate(property_.min_size(), "trim_to_size");
    }
}

} // namespace qel::apputils
