// A stored sample handed out as the bytes it was recorded in, encapsulation included, instead of
// decoded: a DDS stream writer sends such a sample as it is, so a replay publishes what was
// recorded byte for byte, whatever its encoding and byte order.
#pragma once

#include "dds/DataWriter.h"
#include "qel/routing/AdapterPlugin.h"
#include "router/ddsAdapter/DdsSerializedSample.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel::recording::storage {

class StoredSerializedSample {
public:
    StoredSerializedSample() {
        native_._tag = ROUTERDdsSerializedSample_TAG;
        native_.sample = {nullptr, 0, DDS_BOOLEAN_FALSE, nullptr};
        native_.alone = 0; // the holder keeps its bytes: a writer may not take them over
    }
    StoredSerializedSample(const StoredSerializedSample &) = delete;
    StoredSerializedSample &operator=(const StoredSerializedSample &) = delete;
    ~StoredSerializedSample() { release_shared(); }

    // The sample as the engine carries it: a serialized sample of the DDS adapter.
    QEL_RoutingServiceSample sample() { return &native_; }
    void clear() { assign(nullptr, 0); }
    void assign(const DDS_Octet *bytes, std::size_t length) {
        release_shared();
        bytes_.assign(bytes, bytes + length);
        native_.sample.buffer = bytes_.data();
        native_.sample.length = static_cast<DDS_UnsignedLong>(length);
    }
    // Room for `length` bytes, which the caller fills, that a DDS writer sends from as they are
    // and keeps for as long as its history needs them, instead of a copy: a large sample is then
    // held once, whoever holds it. Throws std::bad_alloc when there is no room.
    DDS_Octet *shared_room(std::size_t length) {
        release_shared();
        DDS_Octet *bytes = nullptr;
        if (length > UINT32_MAX ||
            DDS_SerializedSample_allocateI(&native_.sample, static_cast<DDS_UnsignedLong>(length),
                                           &bytes) != DDS_RETCODE_OK) {
            clear();
            throw std::bad_alloc();
        }
        return bytes;
    }
    // Exchanges the bytes of the two holders, copying none.
    void swap(StoredSerializedSample &other) {
        bytes_.swap(other.bytes_);
        std::swap(native_.sample, other.native_.sample);
        point_at_own_bytes();
        other.point_at_own_bytes();
    }
    // The holder whose sample() `sample` is.
    static StoredSerializedSample &of(QEL_RoutingServiceSample sample);

private:
    bool shared() const { return native_.sample._impl != nullptr; }
    void release_shared() {
        if (shared()) {
            DDS_SerializedSample_releaseI(&native_.sample);
        }
    }
    void point_at_own_bytes() {
        if (!shared()) {
            native_.sample.buffer = bytes_.data();
        }
    }

    ROUTERDdsSerializedSample native_; // first: the holder's address is its sample's
    // The bytes, unless they are shared (in native_.sample).
    std::vector<DDS_Octet> bytes_;
};

static_assert(std::is_standard_layout_v<StoredSerializedSample>);

inline StoredSerializedSample &StoredSerializedSample::of(QEL_RoutingServiceSample sample) {
    return *reinterpret_cast<StoredSerializedSample *>(sample);
}

} // namespace qel::recording::storage
