/*
 * Hands out zeroed memory and strings for the OS layer, and can keep a table of live blocks by the
 * code address that asked for them. The exported functions take their own return address and pass
 * it down, so a block is charged to the caller and not to a helper in between. Allocations pass an
 * optional filter before reaching the C heap, and frees drop the block's record first. Monitoring
 * starts empty when it is enabled, so a snapshot covers only blocks allocated or reallocated after
 * that moment.
 */
#include "osapi/Heap.h"

#include "OsapiLog.hpp"

#include "log/Log.h"
#include "osapi/Messages.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// The messages take int arguments; sizes beyond INT_MAX are printed as INT_MAX.
int logSize(size_t size) {
    // The comparison comes before the cast, because a size above INT_MAX would not keep its value
    // as an int.
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// Null means that no filter is set. Relaxed order is enough for the pointer itself; data that a
// filter depends on needs its own synchronization.
std::atomic<QELOsapiHeap_AllocationFilter> g_filter{nullptr};

// A filter that returns 0 makes the allocation fail just as if the heap were exhausted, so callers
// take their ordinary out-of-memory path.
bool filterAllows(size_t size) {
    const QELOsapiHeap_AllocationFilter filter = g_filter.load(std::memory_order_relaxed);
    return filter == nullptr || filter(size) != 0;
}

// The live blocks while monitoring is on. Its own memory comes from operator new, never from
// this heap, and it is never destroyed: blocks may still be freed while the process exits.
struct LiveBlock {
    // Return address inside the code that called the exported allocation function.
    const void *site;
    // Bytes asked for, which may be 0 although one byte is then really allocated.
    size_t size;
};
struct Monitor {
    // Guards blocks; hold it for every lookup, insertion and removal.
    std::mutex mutex;
    std::unordered_map<const void *, LiveBlock> blocks;
};
// Set at most once, from null to a monitor, and not reset afterwards. The acquire loads pair with
// the exchange in QELOsapiHeap_enableMonitoring, so whoever sees the pointer also sees a fully
// built table.
std::atomic<Monitor *> g_monitor{nullptr};

// Does nothing while monitoring is off or when the allocation failed, so callers can pass their
// result on unchecked.
void record(void *memory, size_t size, const void *site) {
    Monitor *monitor = g_monitor.load(std::memory_order_acquire);
    if (monitor == nullptr || memory == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(monitor->mutex);
    try {
        monitor->blocks[memory] = LiveBlock{site, size};
    } catch (const std::bad_alloc &) {
        // The block stays unrecorded: monitoring must not fail an allocation that succeeded.
    }
}

// Removes the block's record; when it had one and `was` is given, copies it there first.
bool forget(void *memory, LiveBlock *was = nullptr) {
    Monitor *monitor = g_monitor.load(std::memory_order_acquire);
    if (monitor == nullptr || memory == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(monitor->mutex);
    // A block allocated before monitoring was enabled has no entry; that is a normal case and
    // gives false.
    const auto found = monitor->blocks.find(memory);
    if (found == monitor->blocks.end()) {
        return false;
    }
    if (was != nullptr) {
        *was = found->second;
    }
    monitor->blocks.erase(found);
    return true;
}

void *allocateZeroed(size_t size, const void *site) {
    // calloc(1, 0) may return NULL, which would look like a failure, so an empty request takes one
    // byte. The record below still keeps the size as 0.
    void *memory = filterAllows(size) ? std::calloc(1, size == 0 ? 1 : size) : nullptr;
    record(memory, size, site);
    return memory;
}

void release(void *memory) {
    // The record must go before the memory does. After free another thread may receive the same
    // address and record it, and a late forget would erase that new entry.
    forget(memory);
    std::free(memory);
}

void *allocateArray(size_t count, size_t elementSize, const void *site) {
    size_t total = 0;
    void *memory = nullptr;
    // Without the overflow check a wrapped product would yield a block far too small. With a
    // 64-bit size_t, 2^63 elements of 2 bytes wrap to 0 and would pass as a one-byte block.
    if (!__builtin_mul_overflow(count, elementSize, &total)) {
        memory = allocateZeroed(total, site);
    }
    if (memory == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, logSize(count),
                         logSize(elementSize));
    }
    return memory;
}

char *allocateString(size_t length, const void *site) {
    char *text = nullptr;
    // A length of SIZE_MAX would make length + 1 wrap to 0 and return a one-byte block for a huge
    // string.
    if (length < SIZE_MAX) {
        text = static_cast<char *>(allocateZeroed(length + 1, site));
    }
    if (text == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, logSize(length));
    }
    return text;
}

char *duplicateString(const char *text, const void *site) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char *copy = allocateString(length, site);
    if (copy != nullptr) {
        // Only the characters are copied; the terminator is the last byte of the zeroed block.
        std::memcpy(copy, text, length);
    }
    return copy;
}

// Sum of the live blocks that share one call site, built only while a snapshot is written.
struct SiteUsage {
    const void *site;
    size_t blocks;
    size_t bytes;
};

// "<module>+0x<offset> <function>": the offset resolves with the module's symbols offline.
void writeSite(FILE *file, const void *site) {
    Dl_info info{};
    // Falls back to the bare address when no loaded module contains the site.
    if (dladdr(site, &info) == 0 || info.dli_fname == nullptr) {
        std::fprintf(file, "site=%p", site);
        return;
    }
    const char *slash = std::strrchr(info.dli_fname, '/');
    // Subtracting the load base makes the offset independent of where the module was mapped in
    // this run: a site at 0x7f0000001234 in a module loaded at 0x7f0000000000 prints as +0x1234.
    std::fprintf(file, "site=%s+0x%zx", slash != nullptr ? slash + 1 : info.dli_fname,
                 static_cast<size_t>(static_cast<const char *>(site) -
                                     static_cast<const char *>(info.dli_fbase)));
    if (info.dli_sname != nullptr) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        // A name that cannot be demangled, such as that of a C function, is printed as it stands.
        // The demangled pointer is then null, which free accepts.
        std::fprintf(file, " %s", status == 0 ? demangled : info.dli_sname);
        std::free(demangled);
    }
}

} // namespace

extern "C" {

void *QELOsapiHeap_allocateStructure(size_t size) try {
    // One byte at least, so that NULL always means failure.
    void *memory = allocateZeroed(size, __builtin_return_address(0));
    if (memory == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, logSize(size));
    }
    return memory;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void *QELOsapiHeap_allocateArray(size_t count, size_t elementSize) try {
    return allocateArray(count, elementSize, __builtin_return_address(0));
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void *QELOsapiHeap_reallocateArray(void *array, size_t oldCount, size_t count,
                                   size_t elementSize) try {
    const void *site = __builtin_return_address(0);
    if (array == nullptr) {
        // A null array is a fresh allocation, so all its elements are zeroed whatever oldCount
        // says.
        return allocateArray(count, elementSize, site);
    }
    // The old block's record goes before realloc frees it: another thread may be given the same
    // address at once, and its record must not be the one erased afterwards.
    LiveBlock old{};
    // Keeps the old size and site so that the record can be put back if the block does not move or
    // grow after all.
    const bool wasRecorded = forget(array, &old);
    size_t total = 0;
    void *memory = nullptr;
    // The filter sees the full new size, not the difference, and can refuse a shrinking call too.
    if (!__builtin_mul_overflow(count, elementSize, &total) && filterAllows(total)) {
        memory = std::realloc(array, total == 0 ? 1 : total);
    }
    if (memory == nullptr) {
        if (wasRecorded) {
            // A failed realloc leaves the old block valid and still owned by the caller, so its
            // record returns with the original site.
            record(array, old.size, old.site);
        }
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, logSize(count),
                         logSize(elementSize));
        return nullptr;
    }
    // From here the block is charged to the code that resized it, no longer to the one that first
    // allocated it.
    record(memory, total, site);
    if (oldCount > 0 && count > oldCount) {
        // realloc leaves the added part undefined. Growing from 2 to 5 elements of 8 bytes clears
        // 24 bytes starting at offset 16.
        std::memset(static_cast<char *>(memory) + oldCount * elementSize, 0,
                    (count - oldCount) * elementSize);
    }
    return memory;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void QELOsapiHeap_free(void *memory) try { release(memory); }
QEL_OSAPI_C_BOUNDARY()

char *DDS_String_alloc(size_t length) {
    return allocateString(length, __builtin_return_address(0));
}

char *DDS_String_dup(const char *text) try {
    return duplicateString(text, __builtin_return_address(0));
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void DDS_String_free(char *text) try { release(text); }
QEL_OSAPI_C_BOUNDARY()

char *DDS_String_replace(char **target, const char *source) try {
    if (target == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        release(*target);
        *target = nullptr;
        return nullptr;
    }
    // Copy before freeing: the source may be (part of) the old target.
    char *copy = duplicateString(source, __builtin_return_address(0));
    // When the copy fails, the old target is neither freed nor changed, so the caller still holds
    // a valid string.
    if (copy == nullptr) {
        return nullptr;
    }
    release(*target);
    *target = copy;
    return copy;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void QELOsapiHeap_enableMonitoring(void) try {
    // Repeated calls end here and keep the table already collected.
    if (g_monitor.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    auto *monitor = new (std::nothrow) Monitor;
    Monitor *expected = nullptr;
    if (monitor != nullptr &&
        !g_monitor.compare_exchange_strong(expected, monitor, std::memory_order_acq_rel)) {
        delete monitor; // another thread enabled it first
    }
}
QEL_OSAPI_C_BOUNDARY()

int QELOsapiHeap_writeMonitoringSnapshot(FILE *file) try {
    if (file == nullptr) {
        return 0;
    }
    Monitor *monitor = g_monitor.load(std::memory_order_acquire);
    if (monitor == nullptr) {
        return std::fprintf(file, "heap_monitoring=off\n") > 0;
    }
    std::vector<SiteUsage> sites;
    size_t blocks = 0;
    size_t bytes = 0;
    try {
        // The map and the vector use operator new, so filling the map under the lock does not
        // re-enter this heap and its mutex.
        std::map<const void *, SiteUsage> bySite;
        {
            // The lock covers only the grouping. Sorting, symbol lookup and file output happen
            // after it is released, so that slow output does not hold up other threads'
            // allocations.
            std::lock_guard<std::mutex> lock(monitor->mutex);
            for (const auto &[memory, block] : monitor->blocks) {
                SiteUsage &usage =
                    bySite.try_emplace(block.site, SiteUsage{block.site, 0, 0}).first->second;
                ++usage.blocks;
                usage.bytes += block.size;
            }
        }
        for (const auto &[site, usage] : bySite) {
            sites.push_back(usage);
            blocks += usage.blocks;
            bytes += usage.bytes;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Puts the sites holding the most bytes first.
    std::sort(sites.begin(), sites.end(), [](const SiteUsage &left, const SiteUsage &right) {
        return left.bytes > right.bytes;
    });
    std::fprintf(file, "heap_monitoring=on\nlive_blocks=%zu\nlive_bytes=%zu\n", blocks, bytes);
    for (const SiteUsage &usage : sites) {
        writeSite(file, usage.site);
        std::fprintf(file, " blocks=%zu bytes=%zu\n", usage.blocks, usage.bytes);
    }
    // The stream's error flag is sticky, so one test here covers the unchecked prints above.
    return std::ferror(file) == 0;
}
QEL_OSAPI_C_BOUNDARY(0)

void QELOsapiHeap_setAllocationFilter(QELOsapiHeap_AllocationFilter filter) try {
    g_filter.store(filter, std::memory_order_relaxed);
}
QEL_OSAPI_C_BOUNDARY()

} // extern "C"
