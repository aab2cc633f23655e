// Feeds arbitrary bytes to the decoders: the first byte picks a type, the rest is the buffer.
// Whatever decodes must encode and decode again to an equal sample.

#include "AgreeTypes.hpp"

#include "xtypes/DynamicDataCdr.h"

#include <cstdlib>
#include <vector>

// A run returns 0 unless a decoded sample fails the round trip; then it aborts, which the fuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const auto &types = qel::xtypes::testing::agreeTypes();
    auto it = types.begin();
    // The remainder keeps the iterator short of the end: with 10 types, a first byte of 23
    // advances by 3.
    std::advance(it, data[0] % types.size());
    const DDS_TypeCode *tc = it->second.get();
    const char *buffer = reinterpret_cast<const char *>(data + 1);
    auto length = static_cast<DDS_UnsignedLong>(size - 1);

    DDS_KeyHash_t hash;
    // Both results are ignored, as arbitrary bytes may well be rejected; the calls only have to
    // survive them.
    DDS_TypeCode_get_key_hash_from_cdr_buffer(tc, buffer, length, DDS_BOOLEAN_FALSE, &hash,
                                              nullptr);
    DDS_TypeCode_get_key_hash_from_cdr_buffer(tc, buffer, length, DDS_BOOLEAN_TRUE, &hash, nullptr);
    DDS_DynamicData *sample = DDS_DynamicData_new(tc, nullptr);
    if (sample == nullptr)
        return 0;
    // This result is ignored too, and the full decode below reuses the sample whatever the key
    // decode left in it.
    DDS_DynamicData_from_key_cdr_buffer(sample, buffer, length);
    if (DDS_DynamicData_from_cdr_buffer(sample, buffer, length) == DDS_RETCODE_OK) {
        for (DDS_DataRepresentationId_t rep :
             {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            DDS_UnsignedLong n = 0;
            // With a null buffer the call only reports the needed size in n, which sizes the
            // vector for the second call.
            if (DDS_DynamicData_to_cdr_buffer_ex(sample, nullptr, &n, rep, 0) != DDS_RETCODE_OK)
                std::abort();
            std::vector<char> again(n);
            if (DDS_DynamicData_to_cdr_buffer_ex(sample, again.data(), &n, rep, 0) !=
                DDS_RETCODE_OK)
                std::abort();
            DDS_DynamicData *back = DDS_DynamicData_new(tc, nullptr);
            if (DDS_DynamicData_from_cdr_buffer(back, again.data(), n) != DDS_RETCODE_OK ||
                !DDS_DynamicData_equal(sample, back))
                std::abort();
            DDS_DynamicData_delete(back);
        }
    }
    DDS_DynamicData_delete(sample);
    return 0;
}
