// Instances a reader takes as registered by writers it never received them from: a persistence
// service's writer restored them from storage, under the identity of the application writer that
// wrote them, and its new reader is to end them as a reader that had received them from that
// writer would, when it loses the writer (see DDS_DataReader_adopt_held_instancesI).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "RawType.hpp"

struct QelLoss;

namespace qel::dds {

class AdoptedInstances {
public:
    AdoptedInstances() = default;
    AdoptedInstances(const AdoptedInstances &) = delete;
    AdoptedInstances &operator=(const AdoptedInstances &) = delete;
    ~AdoptedInstances();

    // An instance taken as registered by a writer (GUID, network order), by its key: a key
    // serdata of the reader's type.
    struct Entry {
        KeyHash writer;
        ddsi_serdata *key;
    };

    // Adopts the instance, replacing what was adopted of it; takes the key's reference. False
    // when out of memory (the instance is not adopted).
    bool adopt(const Entry &entry);
    // Forgets the instance (key hash): something of it arrived, which the reader holds itself
    // from now on, or it ended.
    void forget(const unsigned char keyhash[16]);
    // The reader is losing the writer (GUID, network order): with `autodispose`, the instances
    // adopted from it are disposed in its name, before the loss reaches the history; they are
    // forgotten in any case.
    void lost(const QelLoss *loss, const unsigned char writer[16], bool autodispose);
    // Whether the reader lost the writer (GUID, network order) with autodispose: a copy of its
    // sample that comes later is of an instance its leaving ended.
    bool endedBy(const unsigned char writer[16]);

    // Writers lost with autodispose kept at most; past that the oldest are forgotten.
    static constexpr size_t kMaxEndedBy = 1024;

private:
    std::mutex mutex_;
    std::map<KeyHash, Entry, KeyHashLess> instances_;
    std::atomic<size_t> count_{0}; // instances_.size(), read without the mutex
    std::deque<KeyHash> endedBy_;  // oldest first
};

} // namespace qel::dds
