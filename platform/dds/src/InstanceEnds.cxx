/*
 * Remembers, per writer and instance, the latest dispose or unregister, so that its identity can
 * be looked up when the reader hands that sample out. stored() records or clears an end as samples
 * arrive, and find() reads it and, on a take, removes it. Both change the map under the mutex and
 * then republish its size in an atomic count, which lets the common case return without locking.
 */
#include "InstanceEnds.hpp"

#include <cstring>

namespace qel::dds {

InstanceEnds::Key InstanceEnds::keyOf(const unsigned char writer[16],
                                      const unsigned char keyhash[16]) {
    Key key;
    std::memcpy(key.first.data(), writer, 16);
    std::memcpy(key.second.data(), keyhash, 16);
    return key;
}

void InstanceEnds::stored(const unsigned char writer[16], const ddsi_serdata *sample) {
    if (!isRawSerdata(sample))
        return;
    const auto *d = reinterpret_cast<const RawSerdata *>(sample);
    const bool ends =
        (sample->statusinfo & (NN_STATUSINFO_DISPOSE | NN_STATUSINFO_UNREGISTER)) != 0;
    // Most samples end nothing and follow no end: they cost one load.
    if (!ends && count_.load(std::memory_order_relaxed) == 0)
        return;
    const Key key = keyOf(writer, d->keyhash);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ends) {
        ends_.erase(key);
    } else {
        End end;
        end.writerSeq = d->writerSeq;
        end.disposed = (sample->statusinfo & NN_STATUSINFO_DISPOSE) != 0;
        if (const SampleOrigin *origin = originOf(d)) {
            end.hasOrigin = true;
            end.origin = *origin;
        }
        try {
            // Room is made only for a new key, as replacing an existing end doesn't grow the map.
            // The entry dropped is the one with the smallest key, not the oldest.
            if (ends_.size() >= kMaxEnds && ends_.count(key) == 0)
                ends_.erase(ends_.begin());
            ends_[key] = end;
        } catch (const std::bad_alloc &) {
            // Taken without its identity, like a sample whose writer is unknown.
            ends_.erase(key);
        }
    }
    count_.store(ends_.size(), std::memory_order_relaxed);
}

bool InstanceEnds::find(const unsigned char writer[16], const unsigned char keyhash[16], bool take,
                        End &out) {
    if (count_.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ends_.find(keyOf(writer, keyhash));
    if (it == ends_.end())
        return false;
    out = it->second;
    if (take) {
        // The end was copied to the caller first, because erasing invalidates the iterator.
        ends_.erase(it);
        count_.store(ends_.size(), std::memory_order_relaxed);
    }
    return true;
}

} // namespace qel::dds
