// A stored sample as a replay reads it from a recording: the first byte picks the type, the
// second the layout (a current recording's bytes with their header; an older one's without it,
// little- or big-endian, or with it), the rest is the stored blob. Whatever loads must print as
// JSON, as a conversion does, and encode again.
#include "AgreeTypes.hpp"
#include "FuzzTarget.hpp"

#include "recorder/legacy/FieldValueProvider51Plus.hpp"
#include "recorder/storage/UnreadableRow.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <cstdlib>
#include <iterator>

namespace {

using qel::recording::storage::EStorageFormat;
using qel::recording::storage::OctetLockedBuffer;
using qel::recording::storage::OctetVector;

enum Layout { CURRENT, LEGACY_LITTLE, LEGACY_BIG, LEGACY_WITH_HEADER, LAYOUTS };

const DDS_TypeCode *type_at(uint8_t index) {
    const auto &types = qel::xtypes::testing::agreeTypes();
    auto it = types.begin();
    std::advance(it, index % types.size());
    return it->second.get();
}

// Loads the blob into the sample as the layout's reader does; true when it loaded.
bool load(Layout layout, const DDS_TypeCode *type, DDS_DynamicData *sample, const uint8_t *blob,
          size_t size) {
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.valid_data = DDS_BOOLEAN_TRUE;
    if (layout == CURRENT) {
        qel::recording::storage::FieldValueProvider provider(type, EStorageFormat::XCDR());
        try {
            provider.set_cdr_sample(info, sample,
                                    OctetLockedBuffer(blob, static_cast<uint32_t>(size)), nullptr);
        } catch (const qel::recording::storage::UnreadableRow &) {
            return false;
        }
        return true;
    }
    qel::recording::legacy::FieldValueProvider51Plus provider(type, EStorageFormat::XCDR());
    provider.begin_row();
    if (layout == LEGACY_WITH_HEADER) {
        provider.set_encapsulated_sample(
            info, sample, OctetLockedBuffer(blob, static_cast<uint32_t>(size)), nullptr);
    } else {
        provider.set_serialized_endian(info, sample, layout == LEGACY_BIG ? 0 : 1, nullptr);
        provider.set_serialized_sample(info, sample, OctetVector(blob, blob + size), nullptr);
    }
    return provider.sample_loaded();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const DDS_TypeCode *type = type_at(data[0]);
    const auto layout = static_cast<Layout>(data[1] % LAYOUTS);
    DDS_DynamicData *sample = DDS_DynamicData_new(type, nullptr);
    if (sample == nullptr)
        return 0;
    if (load(layout, type, sample, data + 2, size - 2)) {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        info.valid_data = DDS_BOOLEAN_TRUE;
        qel::recording::storage::FieldValueProvider json(type, EStorageFormat::JSON_SQLITE());
        json.get_json_sample(info, sample);
        DDS_UnsignedLong length = 0;
        if (DDS_DynamicData_to_cdr_buffer(sample, nullptr, &length) != DDS_RETCODE_OK)
            std::abort();
    }
    DDS_DynamicData_delete(sample);
    return 0;
}

std::vector<FuzzInput> fuzz_seeds() {
    std::vector<FuzzInput> seeds;
    const auto &types = qel::xtypes::testing::agreeTypes();
    uint8_t index = 0;
    for (auto it = types.begin(); it != types.end(); ++it, ++index) {
        qel::xtypes::testing::Sample sample = qel::xtypes::testing::newSample(it->second.get());
        char buffer[4096];
        DDS_UnsignedLong length = sizeof buffer;
        // Older recorders wrote the first CDR version.
        if (DDS_DynamicData_to_cdr_buffer_ex(sample.get(), buffer, &length,
                                             DDS_XCDR_DATA_REPRESENTATION,
                                             DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK)
            continue;
        for (uint8_t layout = 0; layout < LAYOUTS; ++layout) {
            FuzzInput seed = {index, layout};
            const bool headerless = layout == LEGACY_LITTLE || layout == LEGACY_BIG;
            seed.insert(seed.end(), buffer + (headerless ? 4 : 0), buffer + length);
            seeds.push_back(seed);
        }
    }
    return seeds;
}
