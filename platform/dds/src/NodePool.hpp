// Memory for the nodes of one container set that a single lock guards: blocks of a few small
// sizes, each size with its own list of freed blocks, carved from chunks that grow with use and
// go only with the pool. A block is taken and given back in a handful of instructions, and the
// process's allocator is called once per chunk. Larger requests (bucket arrays) go to the heap.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <vector>

namespace qel::dds {

class NodePool final : public std::pmr::memory_resource {
public:
    NodePool() = default;
    NodePool(const NodePool &) = delete;
    NodePool &operator=(const NodePool &) = delete;
    ~NodePool() override {
        for (void *chunk : chunks_)
            ::operator delete (chunk, std::align_val_t{kAlign});
    }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kLargest = 8 * kAlign;
    static constexpr size_t kFirstBlocks = 16;  // a chunk's blocks at first,
    static constexpr size_t kMostBlocks = 1024; // doubling up to this many
    struct Freed {
        Freed *next;
    };
    struct Size {
        Freed *freed = nullptr;
        char *next = nullptr; // the current chunk's first block never taken
        char *end = nullptr;
        size_t blocks = kFirstBlocks / 2;
    };

    static size_t sizeIndex(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kAlign; }
    // The octets of each block of the size at `index`.
    static size_t blockBytes(size_t index) { return (index + 1) * kAlign; }

    void *do_allocate(size_t bytes, size_t alignment) override {
        if (bytes > kLargest || alignment > kAlign)
            return std::pmr::new_delete_resource()->allocate(bytes, alignment);
        const size_t index = sizeIndex(bytes);
        Size &s = sizes_[index];
        if (s.freed != nullptr) {
            Freed *block = s.freed;
            s.freed = block->next;
            return block;
        }
        if (s.next == s.end) {
            if (s.blocks < kMostBlocks)
                s.blocks *= 2;
            chunks_.reserve(chunks_.size() + 1); // so that the chunk is never lost
            s.next = static_cast<char *>(
                ::operator new (blockBytes(index) * s.blocks, std::align_val_t{kAlign}));
            s.end = s.next + blockBytes(index) * s.blocks;
            chunks_.push_back(s.next);
        }
        void *block = s.next;
        s.next += blockBytes(index);
        return block;
    }

    void do_deallocate(void *p, size_t bytes, size_t alignment) override {
        if (bytes > kLargest || alignment > kAlign) {
            std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
            return;
        }
        Size &s = sizes_[sizeIndex(bytes)];
        auto *block = static_cast<Freed *>(p);
        block->next = s.freed;
        s.freed = block;
    }

    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override {
        return this == &other;
    }

    Size sizes_[kLargest / kAlign];
    std::vector<void *> chunks_;
};

} // namespace qel::dds
