/*
 * Moves the column values of a row into the sample that the row is read into. User data arrives
 * either as a byte order followed by headerless CDR, which raw_sample_ joins, or as CDR with its
 * header, which is decoded directly. Both ways report through sample_loaded_, so begin_row has to
 * run before a row's columns are set. The discovery setters instead treat the sample as a built-in
 * topic record and hand their text to the legacy parsers.
 */
#include "recorder/legacy/LegacyValueProvider.hpp"

#include "recorder/legacy/LegacyRecords.hpp"
#include "recorder/legacy/LegacyTextValues.hpp"
#include "xtypes/DynamicDataCdr.h"

namespace qel::recording::legacy {

void LegacyValueProvider::set_serialized_endian(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                int64_t value, void *) {
    // Has to run before set_serialized_sample of the same row, because decode builds the header
    // from the order kept here.
    raw_sample_.set_endian(value);
}

void LegacyValueProvider::set_serialized_sample(DDS_SampleInfo &info,
                                                QEL_RoutingServiceSample sample,
                                                const storage::OctetVector &value, void *) {
    // Without valid data the flag keeps what begin_row gave it, so the row counts as not loaded.
    if (info.valid_data)
        sample_loaded_ = raw_sample_.decode(sample, value);
}

void LegacyValueProvider::set_encapsulated_sample(DDS_SampleInfo &info,
                                                  QEL_RoutingServiceSample sample,
                                                  const storage::OctetLockedBuffer &value, void *) {
    // An empty buffer is ruled out before the decoder is called. These bytes already start with
    // their encapsulation header, so raw_sample_ and its kept byte order play no part.
    if (info.valid_data)
        sample_loaded_ =
            value.size() != 0 && DDS_DynamicData_from_cdr_buffer(
                                     static_cast<DDS_DynamicData *>(sample),
                                     reinterpret_cast<const char *>(value.buffer()),
                                     static_cast<DDS_UnsignedLong>(value.size())) == DDS_RETCODE_OK;
}

void LegacyValueProvider::set_participantdata_property(DDS_SampleInfo &,
                                                       QEL_RoutingServiceSample sample,
                                                       const std::string &value, void *) {
    // The property policy is filled in place inside the record. The sample info is not consulted,
    // so unlike the user data setters this one also runs for a row without valid data.
    parse_property_list(value, as_participant(sample).property,
                        "add property to participant property QoS");
}

void LegacyValueProvider::set_publicationdata_property(DDS_SampleInfo &,
                                                       QEL_RoutingServiceSample sample,
                                                       const std::string &value, void *) {
    parse_property_list(value, as_publication(sample).property, "add property to property QoS");
}

void LegacyValueProvider::set_subscriptiondata_property(DDS_SampleInfo &,
                                                        QEL_RoutingServiceSample sample,
                                                        const std::string &value, void *) {
    parse_property_list(value, as_subscription(sample).property, "add property to property QoS");
}

void LegacyValueProvider::set_publicationdata_partition(DDS_SampleInfo &,
                                                        QEL_RoutingServiceSample sample,
                                                        const std::string &value, void *) {
    parse_partition_list(value, as_publication(sample).partition);
}

void LegacyValueProvider::set_subscriptiondata_partition(DDS_SampleInfo &,
                                                         QEL_RoutingServiceSample sample,
                                                         const std::string &value, void *) {
    parse_partition_list(value, as_subscription(sample).partition);
}

void LegacyValueProvider::set_subscriptiondata_content_filter_property(
    DDS_SampleInfo &, QEL_RoutingServiceSample sample, const std::string &value, void *) {
    parse_content_filter(value, as_subscription(sample).content_filter_property);
}

} // namespace qel::recording::legacy
