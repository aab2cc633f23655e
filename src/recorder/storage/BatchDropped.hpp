// Thrown by a built-in stream writer for a batch it leaves unstored on purpose: its recording has
// stopped, and the storage has said why once. The forwarder reports such a batch as not written
// without an error line for every batch.
#pragma once

#include <stdexcept>

namespace qel::recording::storage {

class BatchDropped : public std::runtime_error {
public:
    BatchDropped() : std::runtime_error("batch dropped: recording stopped") {}
};

} // namespace qel::recording::storage
