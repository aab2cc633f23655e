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
#include <set>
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

    enum class Adoption { Adopted, Ended, Failed };
    // Adopts the instance, replacing what was adopted of it, unless the reader lost its writer
    // with autodispose already (Ended: the caller ends the instance in the writer's name); one
    // step with the losses, so that none falls between the two. Takes the key's reference.
    // Failed when out of memory (the instance is not adopted).
    Adoption adopt(const Entry &entry);
    // Forgets the instance (key hash): something of it arrived, which the reader holds itself
    // from now on, or it ended.
    void forget(const unsigned char keyhash[16]);
    // The reader is losing the writer (GUID, network order): with `autodispose`, the instances
    // adopted from it are disposed in its name, before the loss reaches the history; they are
    // forgotten in any case.
    void lost(const QelLoss *loss, const unsigned char writer[16], bool autodispose);
    // The writer (GUID, network order) is alive for the reader: matched, or alive again after
    // its liveliness lapsed. One lost with autodispose whose lease lapsed (its process stopped)
    // and that came back under the same GUID ends nothing any more: a later copy of its sample is
    // of an instance it holds.
    void alive(const unsigned char writer[16]);

    // Writers lost with autodispose kept at most; past that the oldest are forgotten.
    static constexpr size_t kMaxEndedBy = 1024;

private:
    // Under the mutex: the reader lost the writer with autodispose.
    void rememberEnded(const KeyHash &writer);

    std::mutex mutex_;
    std::map<KeyHash, Entry, KeyHashLess> instances_;
    std::atomic<size_t> count_{0}; // instances_.size(), read without the mutex
    // The writers lost with autodispose: a copy of their sample that comes later is of an
    // instance their leaving ended. The set is looked up for every sample written under another
    // writer's identity; the deque says which writer goes first.
    std::set<KeyHash, KeyHashLess> endedBy_;
    std::deque<KeyHash> endedOrder_; // oldest first
};

} // namespace qel::dds
