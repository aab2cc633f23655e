#include "osapi/Heap.h"

#include "log/Log.h"
#include "osapi/Messages.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The messages take int arguments; sizes beyond INT_MAX are printed as INT_MAX.
int logSize(size_t size) {
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

} // namespace

extern "C" {

void *QELOsapiHeap_allocateStructure(size_t size) {
    // One byte at least, so that NULL always means failure.
    void *memory = std::calloc(1, size == 0 ? 1 : size);
    if (memory == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, 0x1, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                         logSize(size));
    }
    return memory;
}

void *QELOsapiHeap_allocateArray(size_t count, size_t elementSize) {
    size_t total = 0;
    void *memory = nullptr;
    if (!__builtin_mul_overflow(count, elementSize, &total)) {
        memory = std::calloc(1, total == 0 ? 1 : total);
    }
    if (memory == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, 0x1, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                         logSize(count), logSize(elementSize));
    }
    return memory;
}

void *QELOsapiHeap_reallocateArray(void *array, size_t oldCount, size_t count, size_t elementSize) {
    if (array == nullptr) {
        return QELOsapiHeap_allocateArray(count, elementSize);
    }
    size_t total = 0;
    void *memory = nullptr;
    if (!__builtin_mul_overflow(count, elementSize, &total)) {
        memory = std::realloc(array, total == 0 ? 1 : total);
    }
    if (memory == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, 0x1, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                         logSize(count), logSize(elementSize));
        return nullptr;
    }
    if (oldCount > 0 && count > oldCount) {
        std::memset(static_cast<char *>(memory) + oldCount * elementSize, 0,
                    (count - oldCount) * elementSize);
    }
    return memory;
}

void QELOsapiHeap_free(void *memory) {
    std::free(memory);
}

char *DDS_String_alloc(size_t length) {
    char *text = nullptr;
    if (length < SIZE_MAX) {
        text = static_cast<char *>(std::calloc(1, length + 1));
    }
    if (text == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, 0x1, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                         logSize(length));
    }
    return text;
}

char *DDS_String_dup(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char *copy = DDS_String_alloc(length);
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
    }
    return copy;
}

void DDS_String_free(char *text) {
    std::free(text);
}

char *DDS_String_replace(char **target, const char *source) {
    if (target == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        std::free(*target);
        *target = nullptr;
        return nullptr;
    }
    // Copy before freeing: the source may be (part of) the old target.
    char *copy = DDS_String_dup(source);
    if (copy == nullptr) {
        return nullptr;
    }
    std::free(*target);
    *target = copy;
    return copy;
}

} // extern "C"
