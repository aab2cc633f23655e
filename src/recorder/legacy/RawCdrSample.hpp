// Samples that older recorders stored as CDR without the encapsulation header, the byte order
// in a column of its own that the row gives first.
#pragma once

#include "dds/SampleInfo.h"
#include "recorder/fieldProviders/FieldModel.hpp"

#include <cstdint>

namespace qel::recording::legacy {

class RawCdrSample {
public:
    // Kept for the rows that follow: a row whose byte order is NULL reuses the last one.
    void set_endian(int64_t value) { endian_ = static_cast<int32_t>(static_cast<uint32_t>(value)); }
    // Loads the bytes, given the header of the kept byte order, into the dynamic data sample;
    // false when there are none or they do not decode.
    bool decode(QEL_RoutingServiceSample sample, const storage::OctetVector &bytes);

private:
    storage::OctetVector buffer_;
    int32_t endian_ = 0;
};

} // namespace qel::recording::legacy
