// What a reader needs to give the sample that ends an instance (a dispose or an unregister) its
// identity: Cyclone hands out the instance's key for it, not the sample that was received, so
// the identity of that sample is kept here from its arrival until a take hands it out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "RawType.hpp"

namespace qel::dds {

class InstanceEnds {
public:
    struct End {
        int64_t writerSeq = 0; // the sending writer's sequence number, 0 when unknown
        bool disposed = false; // a dispose, else an unregister
        bool hasOrigin = false;
        SampleOrigin origin{}; // when it was sent under another writer's identity
    };

    // Called as the reader's history is given a sample from the writer (GUID in network order):
    // a dispose or an unregister becomes the instance's end by that writer; anything else from
    // it for the instance means that end was superseded.
    void stored(const unsigned char writer[16], const ddsi_serdata *sample);
    // The end of the instance (key hash) by the writer, if one is kept; a take forgets it.
    bool find(const unsigned char writer[16], const unsigned char keyhash[16], bool take, End &out);

    // Ends kept at most; past that some are forgotten, and their samples taken without identity.
    static constexpr size_t kMaxEnds = 65536;

private:
    using Key = std::pair<KeyHash, KeyHash>; // writer GUID, instance key hash
    static Key keyOf(const unsigned char writer[16], const unsigned char keyhash[16]);
    std::mutex mutex_;
    std::map<Key, End> ends_;
    std::atomic<size_t> count_{0}; // ends_.size(), read without the mutex
};

} // namespace qel::dds
