/*
 * Puts back the encapsulation header that the stored bytes lack, so that the dynamic data decoder
 * can read them.
 */
#include "recorder/legacy/RawCdrSample.hpp"

#include "xtypes/DynamicDataCdr.h"

namespace qel::recording::legacy {

bool RawCdrSample::decode(QEL_RoutingServiceSample sample, const storage::OctetVector &bytes) {
    if (bytes.empty())
        return false;
    // Byte orders 0 and 2 are big-endian, every other little-endian.
    const bool big_endian = endian_ == 0 || endian_ == 2;
    // The second octet tells the decoder the byte order. With endian_ 1, the stored bytes 05 00 00
    // 00 become 00 01 00 00 05 00 00 00.
    buffer_.assign({0x00, static_cast<uint8_t>(big_endian ? 0x00 : 0x01), 0x00, 0x00});
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return DDS_DynamicData_from_cdr_buffer(static_cast<DDS_DynamicData *>(sample),
                                           reinterpret_cast<const char *>(buffer_.data()),
                                           static_cast<DDS_UnsignedLong>(buffer_.size())) ==
           DDS_RETCODE_OK;
}

} // namespace qel::recording::legacy
