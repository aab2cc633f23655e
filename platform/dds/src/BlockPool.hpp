// Blocks of a few fixed sizes for memory that one thread takes and another gives back, as
// serdatas are: made on a receive thread, freed on a session thread or on the other domain's
// receive thread once acknowledged. The heap serves that pattern with a lock on every free of a
// block another thread took, and those locks were where a router waited most. Here each thread
// keeps a few blocks of its own and trades them with a shared stock in batches, so threads meet
// on a lock once per batch. The stock is bounded: blocks beyond it go back to the heap.
#pragma once

#include <cstddef>

namespace qel::dds {

// A block of at least `size` bytes, aligned as malloc's, or NULL when the heap has none. Sizes
// past the largest class come from the heap itself.
void *blockGet(size_t size);
// Gives back a block of blockGet(size), with the same size.
void blockPut(void *block, size_t size);

} // namespace qel::dds
