// What the value providers of 4.x/5.0 and of 5.1+ tables share: samples stored as CDR without
// the encapsulation header, and QoS lists stored as text.
#pragma once

#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/legacy/RawCdrSample.hpp"

#include <cstdint>
#include <string>

namespace qel::recording::legacy {

#define QEL_LEGACY_INT64_SETTER(name)                                                              \
    void name(DDS_SampleInfo &info, QEL_RoutingServiceSample sample, int64_t value, void *);
#define QEL_LEGACY_STRING_SETTER(name)                                                             \
    void name(DDS_SampleInfo &info, QEL_RoutingServiceSample sample, const std::string &value,     \
              void *);

class LegacyValueProvider : public storage::FieldValueProvider {
public:
    using storage::FieldValueProvider::FieldValueProvider;

    // User data: the byte order of the row's sample, then its bytes without the encapsulation
    // header; or the bytes with their header (sample: DDS_DynamicData). Without valid data the
    // sample is left alone.
    QEL_LEGACY_INT64_SETTER(set_serialized_endian)
    void set_serialized_sample(DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                               const storage::OctetVector &value, void *);
    void set_encapsulated_sample(DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                                 const storage::OctetLockedBuffer &value, void *);
    // Whether the stored sample of the row read since begin_row was loaded: a row with valid
    // data whose bytes are missing or do not decode has no sample to hand out.
    void begin_row() { sample_loaded_ = false; }
    bool sample_loaded() const { return sample_loaded_; }

    // Discovery records: property, partition and content-filter texts.
    QEL_LEGACY_STRING_SETTER(set_participantdata_property)
    QEL_LEGACY_STRING_SETTER(set_publicationdata_property)
    QEL_LEGACY_STRING_SETTER(set_subscriptiondata_property)
    QEL_LEGACY_STRING_SETTER(set_publicationdata_partition)
    QEL_LEGACY_STRING_SETTER(set_subscriptiondata_partition)
    QEL_LEGACY_STRING_SETTER(set_subscriptiondata_content_filter_property)

private:
    RawCdrSample raw_sample_;
    bool sample_loaded_ = false;
};

} // namespace qel::recording::legacy
