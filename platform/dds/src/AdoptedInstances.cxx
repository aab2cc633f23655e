#include "AdoptedInstances.hpp"

#include <cstring>
#include <new>

#include "CycloneReader.h"
#include "Impl.hpp"
#include "dds/DataWriter.h"

using namespace qel::dds;

namespace qel::dds {

AdoptedInstances::~AdoptedInstances() {
    for (auto &entry : instances_)
        ddsi_serdata_unref(entry.second.key);
}

bool AdoptedInstances::adopt(const Entry &entry) {
    KeyHash keyhash;
    std::memcpy(keyhash.data(), reinterpret_cast<const RawSerdata *>(entry.key)->keyhash, 16);
    ddsi_serdata *released = nullptr;
    bool adopted = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            auto [it, added] = instances_.try_emplace(keyhash, entry);
            if (!added) {
                released = it->second.key;
                it->second = entry;
            }
        } catch (const std::bad_alloc &) {
            released = entry.key;
            adopted = false;
        }
        count_.store(instances_.size(), std::memory_order_relaxed);
    }
    if (released != nullptr)
        ddsi_serdata_unref(released);
    return adopted;
}

void AdoptedInstances::arrived(const unsigned char keyhash[16]) {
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
        released = it->second.key;
        instances_.erase(it);
        count_.store(instances_.size(), std::memory_order_relaxed);
    }
    ddsi_serdata_unref(released);
}

void AdoptedInstances::lost(const QelLoss *loss, const unsigned char writer[16], bool autodispose) {
    if (count_.load(std::memory_order_relaxed) == 0)
        return;
    std::vector<ddsi_serdata *> keys;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = instances_.begin(); it != instances_.end();) {
            if (std::memcmp(it->second.writer.data(), writer, 16) != 0) {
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
    const dds_time_t now = dds_time();
    for (ddsi_serdata *key : keys) {
        if (autodispose) {
            // Ours alone: no history holds it yet.
            key->statusinfo = NN_STATUSINFO_DISPOSE;
            key->timestamp.v = now;
            qelCycloneLossStore(loss, key);
        }
        ddsi_serdata_unref(key);
    }
}

} // namespace qel::dds

namespace {

// The last sample the writer holds of each instance, when it is a valid one written under another
// writer's identity: its key and that writer. Samples come oldest first.
struct HeldInstances {
    const ddsi_sertype *type;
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
        if (it != last.end()) {
            ddsi_serdata_unref(it->second.key);
            last.erase(it);
        }
        DDS_GUID_t own;
        DDS_GUID_from_instance_handle(&own, &info.publication_handle);
        if (!info.valid_data || info.instance_state != DDS_ALIVE_INSTANCE_STATE ||
            DDS_GUID_equals(&info.original_publication_virtual_guid, &own) ||
            DDS_GUID_equals(&info.original_publication_virtual_guid, &DDS_GUID_UNKNOWN))
            return;
        const RawSample raw{sample.buffer, sample.length, sample.key_only ? 1u : 0u, nullptr};
        ddsi_serdata *key = ddsi_serdata_from_sample(type, SDK_KEY, &raw);
        if (key == nullptr) {
            failed = true;
            return;
        }
        AdoptedInstances::Entry entry{{}, key};
        std::memcpy(entry.writer.data(), info.original_publication_virtual_guid.value, 16);
        try {
            last.emplace(keyhash, entry);
        } catch (const std::bad_alloc &) {
            ddsi_serdata_unref(key);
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
    if (held.failed)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    bool adopted = true;
    for (auto it = held.last.begin(); it != held.last.end(); it = held.last.erase(it))
        adopted = self->adopted.adopt(it->second) && adopted;
    return adopted ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
