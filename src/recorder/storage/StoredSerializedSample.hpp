// A stored sample handed out as the bytes it was recorded in, encapsulation included, instead of
// decoded: a DDS stream writer sends such a sample as it is, so a replay publishes what was
// recorded byte for byte, whatever its encoding and byte order.
#pragma once

#include "qel/routing/AdapterPlugin.h"
#include "router/ddsAdapter/DdsSerializedSample.h"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel::recording::storage {

class StoredSerializedSample {
public:
    StoredSerializedSample() {
        native_._tag = ROUTERDdsSerializedSample_TAG;
        native_.sample = {nullptr, 0, DDS_BOOLEAN_FALSE, nullptr};
    }
    StoredSerializedSample(const StoredSerializedSample &) = delete;
    StoredSerializedSample &operator=(const StoredSerializedSample &) = delete;

    // The sample as the engine carries it: a serialized sample of the DDS adapter.
    QEL_RoutingServiceSample sample() { return &native_; }
    void clear() { assign(nullptr, 0); }
    void assign(const DDS_Octet *bytes, std::size_t length) {
        bytes_.assign(bytes, bytes + length);
        native_.sample.buffer = bytes_.data();
        native_.sample.length = static_cast<DDS_UnsignedLong>(length);
    }
    // Exchanges the bytes of the two holders, copying none.
    void swap(StoredSerializedSample &other) {
        bytes_.swap(other.bytes_);
        std::swap(native_.sample.length, other.native_.sample.length);
        native_.sample.buffer = bytes_.data();
        other.native_.sample.buffer = other.bytes_.data();
    }
    // The holder whose sample() `sample` is.
    static StoredSerializedSample &of(QEL_RoutingServiceSample sample);

private:
    ROUTERDdsSerializedSample native_; // first: the holder's address is its sample's
    std::vector<DDS_Octet> bytes_;
};

static_assert(std::is_standard_layout_v<StoredSerializedSample>);

inline StoredSerializedSample &StoredSerializedSample::of(QEL_RoutingServiceSample sample) {
    return *reinterpret_cast<StoredSerializedSample *>(sample);
}

} // namespace qel::recording::storage
