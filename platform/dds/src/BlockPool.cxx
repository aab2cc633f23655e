// Blocks of a few fixed sizes traded between threads in batches (see BlockPool.hpp).
#include "BlockPool.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sanitizer/asan_interface.h> // no-op macros without AddressSanitizer
#include <vector>

namespace qel::dds {
namespace {

// Room for an instance's key or a sample of a few fields with its serdata (most of what a
// history keeps per instance), for a small sample with its serdata, for a received 1 KiB sample
// with its serdata, and for one written under another writer's identity, with its origin too.
// Each is a heap chunk less the heap's 8-octet header, so that the heap rounds none of them up: a
// history keeps a block for as long as it keeps its sample, and every octet more is memory the
// process touches per sample kept.
constexpr size_t kClassSizes[] = {168, 248, 1176, 1272};
constexpr int kClassCount = sizeof(kClassSizes) / sizeof(kClassSizes[0]);
constexpr size_t kBatch = 32;            // blocks moved between a thread and the stock at once
constexpr size_t kKept = 2 * kBatch;     // blocks a thread keeps at most
constexpr size_t kStockBytes = 4u << 20; // the stock's bound, per class

int classOf(size_t size) {
    for (int c = 0; c < kClassCount; ++c) {
        if (size <= kClassSizes[c]) {
            return c;
        }
    }
    return -1;
}

struct Stock {
    std::mutex mutex;
    std::vector<void *> blocks; // reserved to its bound, so trading never allocates
};

Stock *stocks() {
    // Never destroyed: threads give their blocks back when they end, which may be after static
    // destruction. Blocks that stay here are still reachable, so never reported as leaked.
    static Stock *all = [] {
        auto *s = new Stock[kClassCount];
        for (int c = 0; c < kClassCount; ++c) {
            s[c].blocks.reserve(kStockBytes / kClassSizes[c]);
        }
        return s;
    }();
    return all;
}

struct Kept {
    void *blocks[kClassCount][kKept];
    size_t count[kClassCount] = {};

    // The last `n` kept blocks of class c go to the stock, or to the heap once it is full.
    void giveBack(int c, size_t n) {
        void **from = blocks[c] + count[c] - n;
        count[c] -= n;
        Stock &stock = stocks()[c];
        size_t stocked = 0;
        {
            std::lock_guard<std::mutex> lock(stock.mutex);
            stocked = std::min(n, stock.blocks.capacity() - stock.blocks.size());
            stock.blocks.insert(stock.blocks.end(), from, from + stocked);
        }
        for (size_t i = stocked; i < n; ++i) {
            ASAN_UNPOISON_MEMORY_REGION(from[i], kClassSizes[c]);
            std::free(from[i]);
        }
    }

    void refill(int c) {
        Stock &stock = stocks()[c];
        std::lock_guard<std::mutex> lock(stock.mutex);
        size_t n = std::min(kBatch, stock.blocks.size());
        std::copy(stock.blocks.end() - static_cast<long>(n), stock.blocks.end(), blocks[c]);
        stock.blocks.resize(stock.blocks.size() - n);
        count[c] = n;
    }

    ~Kept() {
        for (int c = 0; c < kClassCount; ++c) {
            giveBack(c, count[c]);
        }
    }
};

thread_local Kept tKept;

} // namespace

void *blockGet(size_t size) {
    int c = classOf(size);
    if (c < 0) {
        return std::malloc(size);
    }
    Kept &kept = tKept;
    if (kept.count[c] == 0) {
        kept.refill(c);
        if (kept.count[c] == 0) {
            return std::malloc(kClassSizes[c]);
        }
    }
    void *block = kept.blocks[c][--kept.count[c]];
    ASAN_UNPOISON_MEMORY_REGION(block, kClassSizes[c]);
    return block;
}

void blockPut(void *block, size_t size) {
    if (block == nullptr) {
        return;
    }
    int c = classOf(size);
    if (c < 0) {
        std::free(block);
        return;
    }
    Kept &kept = tKept;
    if (kept.count[c] == kKept) {
        kept.giveBack(c, kBatch);
    }
    // A block in a pool is no one's: touching it is reported as a use after free would be.
    ASAN_POISON_MEMORY_REGION(block, kClassSizes[c]);
    kept.blocks[c][kept.count[c]++] = block;
}

} // namespace qel::dds
