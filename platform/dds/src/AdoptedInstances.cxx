/*
 * Keeps, per reader, the instances it counts as registered by a writer other than the one that
 * delivered them, so that losing that writer can end them. Instances come in from the history of a
 * local writer, scanned through HeldInstances, or one sample at a time; both routes filter with
 * adoptable, build a key with entryOf and pass it to adopt. When a writer is lost, its instances
 * are taken out and, with autodispose, stored as disposals. The map, its count and the record of
 * ended writers change under one mutex, and each stored key carries one serdata reference that
 * must be released exactly once.
 */
#include "AdoptedInstances.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "CycloneReader.h"
#include "Impl.hpp"
#include "dds/DataWriter.h"

using namespace qel::dds;

namespace qel::dds {

AdoptedInstances::~AdoptedInstances() {
    // Each entry still in the map owns one reference to its key.
    for (auto &entry : instances_)
        ddsi_serdata_unref(entry.second.key);
}

AdoptedInstances::Adoption AdoptedInstances::adopt(const Entry &entry) {
    KeyHash keyhash;
    // The map is indexed by the hash inside the key serdata; forget finds the entry only when
    // given the same 16 bytes.
    std::memcpy(keyhash.data(), reinterpret_cast<const RawSerdata *>(entry.key)->keyhash, 16);
    // References to drop are collected here and released after the mutex is let go. Two slots are
    // enough: an ended writer gives up the new key and perhaps the stored one, while a replacement
    // or a failure gives up just one.
    ddsi_serdata *released[2] = {nullptr, nullptr};
    Adoption adoption = Adoption::Adopted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (endedBy_.count(entry.writer) > 0) {
            // Its end in the writer's name replaces what was adopted of it.
            adoption = Adoption::Ended;
            released[0] = entry.key;
            auto it = instances_.find(keyhash);
            if (it != instances_.end()) {
                released[1] = it->second.key;
                instances_.erase(it);
            }
        } else {
            try {
                auto [it, added] = instances_.try_emplace(keyhash, entry);
                if (!added) {
                    released[0] = it->second.key;
                    // The new entry brings its own reference, so the replaced key has to be saved
                    // first or its reference would leak.
                    it->second = entry;
                }
            } catch (const std::bad_alloc &) {
                released[0] = entry.key;
                adoption = Adoption::Failed;
            }
        }
        // Stored before the mutex is let go, so the count follows the map. Relaxed order is enough
        // because a nonzero count only leads to a lookup under the mutex.
        count_.store(instances_.size(), std::memory_order_relaxed);
    }
    for (ddsi_serdata *key : released) {
        if (key != nullptr)
            ddsi_serdata_unref(key);
    }
    return adoption;
}

void AdoptedInstances::forget(const unsigned char keyhash[16]) {
    // Most readers adopt nothing: every sample they receive costs one load.
    if (count_.load(std::memory_order_relaxed) == 0)
        return;
    KeyHash key;
    std::memcpy(key.data(), keyhash, 16);
    ddsi_serdata *released = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = instances_.find(key);
        if (it == instances_.end())
            return;
        // The pointer is copied out because erasing the entry destroys it, and the reference is
        // dropped outside the lock.
        released = it->second.key;
        instances_.erase(it);
        count_.store(instances_.size(), std::memory_order_relaxed);
    }
    ddsi_serdata_unref(released);
}

void AdoptedInstances::lost(const QelLoss *loss, const unsigned char writer[16], bool autodispose) {
    // Most readers adopt nothing and lose writers without autodispose.
    if (!autodispose && count_.load(std::memory_order_relaxed) == 0)
        return;
    KeyHash guid;
    std::memcpy(guid.data(), writer, 16);
    std::vector<ddsi_serdata *> keys;
    {
        // Remembering the writer and removing its instances share one lock: a concurrent adopt
        // either comes first and is found by the loop, or comes after and gets Ended.
        std::lock_guard<std::mutex> lock(mutex_);
        if (autodispose)
            rememberEnded(guid);
        // If writer W registered K1 and K2 and writer V registered K3, losing W takes out K1 and
        // K2 and leaves K3.
        for (auto it = instances_.begin(); it != instances_.end();) {
            if (it->second.writer != guid) {
                ++it;
                continue;
            }
            try {
                keys.push_back(it->second.key);
            } catch (const std::bad_alloc &) {
                // Left alive, as a writer without autodispose leaves it.
                ddsi_serdata_unref(it->second.key);
            }
            it = instances_.erase(it);
        }
        count_.store(instances_.size(), std::memory_order_relaxed);
    }
    // All disposals of one loss carry the same time.
    const dds_time_t now = dds_time();
    for (ddsi_serdata *key : keys) {
        if (autodispose) {
            // Ours alone: no history holds it yet.
            key->statusinfo = NN_STATUSINFO_DISPOSE;
            key->timestamp.v = now;
            qelCycloneLossStore(loss, key);
        }
        // The reference taken over from the map is dropped whether or not a disposal was stored.
        ddsi_serdata_unref(key);
    }
}

void AdoptedInstances::alive(const unsigned char writer[16]) {
    KeyHash guid;
    std::memcpy(guid.data(), writer, 16);
    std::lock_guard<std::mutex> lock(mutex_);
    // A writer that is not in the set is not in the deque either, so the linear search is skipped.
    if (endedBy_.erase(guid) == 0)
        return;
    const auto it = std::find(endedOrder_.begin(), endedOrder_.end(), guid);
    if (it != endedOrder_.end())
        endedOrder_.erase(it);
}

void AdoptedInstances::rememberEnded(const KeyHash &writer) try {
    const auto [it, added] = endedBy_.insert(writer);
    // A writer already remembered keeps its place in the order; a second entry in the deque would
    // break the match with the set.
    if (!added)
        return;
    try {
        endedOrder_.push_back(writer);
    } catch (const std::bad_alloc &) {
        // Undone so that the set holds no writer the deque cannot evict.
        endedBy_.erase(it);
        return;
    }
    // Adding writer 1025 makes the size exceed 1024, and the oldest leaves both containers.
    if (endedOrder_.size() > kMaxEndedBy) {
        endedBy_.erase(endedOrder_.front());
        endedOrder_.pop_front();
    }
} catch (const std::bad_alloc &) {
    // Its later copies are adopted, as those of a writer that is still there.
}

} // namespace qel::dds

namespace {

// Whether the sample makes its instance one the reader adopts: valid, alive and written under
// the identity of another writer than the one that holds or delivers it (`publication_handle`).
bool adoptable(const DDS_SampleInfo &info) {
    DDS_GUID_t own;
    DDS_GUID_from_instance_handle(&own, &info.publication_handle);
    // A sample with an unknown original GUID names no writer whose loss could end the instance, so
    // it is refused as well.
    return info.valid_data && info.instance_state == DDS_ALIVE_INSTANCE_STATE &&
           !DDS_GUID_equals(&info.original_publication_virtual_guid, &own) &&
           !DDS_GUID_equals(&info.original_publication_virtual_guid, &DDS_GUID_UNKNOWN);
}

// The instance's key of the reader's type, taken as registered by the sample's original writer;
// the key is NULL when out of memory.
AdoptedInstances::Entry entryOf(const ddsi_sertype *type, const DDS_SampleInfo &info,
                                const DDS_SerializedSample &sample) {
    // Points at the sample's own buffer, which must stay valid until the key has been built from
    // it.
    const RawSample raw{sample.buffer, sample.length, sample.key_only ? 1u : 0u, nullptr};
    AdoptedInstances::Entry entry{{}, ddsi_serdata_from_sample(type, SDK_KEY, &raw)};
    std::memcpy(entry.writer.data(), info.original_publication_virtual_guid.value, 16);
    return entry;
}

// The last sample the writer holds of each instance, when it is adoptable: its key and writer.
// Samples come oldest first.
struct HeldInstances {
    const ddsi_sertype *type;
    // Owns one reference per key until the entry is handed to adopt.
    std::map<KeyHash, AdoptedInstances::Entry, KeyHashLess> last;
    bool failed = false;

    ~HeldInstances() {
        for (auto &entry : last)
            ddsi_serdata_unref(entry.second.key);
    }

    void held(const DDS_SampleInfo &info, const DDS_SerializedSample &sample) {
        KeyHash keyhash;
        std::memcpy(keyhash.data(), info.instance_handle.keyHash.value, 16);
        auto it = last.find(keyhash);
        // The earlier sample's entry goes before the new one is judged. An adoptable sample
        // followed by a disposal of the same instance therefore leaves nothing to adopt.
        if (it != last.end()) {
            ddsi_serdata_unref(it->second.key);
            last.erase(it);
        }
        if (!adoptable(info))
            return;
        const AdoptedInstances::Entry entry = entryOf(type, info, sample);
        if (entry.key == nullptr) {
            failed = true;
            return;
        }
        try {
            last.emplace(keyhash, entry);
        } catch (const std::bad_alloc &) {
            ddsi_serdata_unref(entry.key);
            failed = true;
        }
    }
};

} // namespace

extern "C" {

DDS_ReturnCode_t DDS_DataReader_adopt_held_instancesI(DDS_DataReader *self,
                                                      DDS_DataWriter *writer) try {
    DDSLog_precondition(self == nullptr || writer == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->topic == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    HeldInstances held{self->topic->sertype, {}};
    const auto visit = [](void *arg, const DDS_SampleInfo *info,
                          const DDS_SerializedSample *sample) {
        static_cast<HeldInstances *>(arg)->held(*info, *sample);
    };
    const DDS_ReturnCode_t rc = DDS_DataWriter_for_each_held_keyI(writer, visit, &held);
    if (rc == DDS_RETCODE_PRECONDITION_NOT_MET)
        return DDS_RETCODE_OK; // a writer without a history of ours holds nothing
    if (rc != DDS_RETCODE_OK)
        return rc;
    // Checked before anything is adopted; the destructor of held releases the keys gathered so
    // far.
    if (held.failed)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    // A new reader has lost no writer: none of them is ended.
    bool adopted = true;
    // adopt consumes the reference, even on failure, so the entry is erased without releasing it
    // again. The call stands before the && so that one failure does not stop the remaining
    // instances from being tried.
    for (auto it = held.last.begin(); it != held.last.end(); it = held.last.erase(it))
        adopted = self->adopted.adopt(it->second) != AdoptedInstances::Adoption::Failed && adopted;
    return adopted ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_adopt_instanceI(DDS_DataReader *self, const DDS_SampleInfo *info,
                                                const DDS_SerializedSample *sample) try {
    DDSLog_precondition(self == nullptr || info == nullptr || sample == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->topic == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    if (!adoptable(*info)) {
        // The newest sample decides: one that is not adoptable cancels an earlier adoption of its
        // instance.
        self->adopted.forget(info->instance_handle.keyHash.value);
        return DDS_RETCODE_OK;
    }
    const AdoptedInstances::Entry entry = entryOf(self->topic->sertype, *info, *sample);
    if (entry.key == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    switch (self->adopted.adopt(entry)) {
    case AdoptedInstances::Adoption::Adopted:
        return DDS_RETCODE_OK;
    case AdoptedInstances::Adoption::Ended:
        // Nothing was adopted; this code tells the caller that the original writer has already
        // ended and the instance is to be ended in its name.
        return DDS_RETCODE_ALREADY_DELETED;
    case AdoptedInstances::Adoption::Failed:
        break;
    }
    return DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
