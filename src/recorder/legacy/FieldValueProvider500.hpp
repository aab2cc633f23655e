// Setters of the columns of tables written by 4.x and 5.0 recorders: timestamps split in two or
// written as text, keys and instance handles as four integers, durations as two, sequence
// numbers and QoS lists as text, and user samples as CDR without its encapsulation header.
#pragma once

#include "recorder/legacy/LegacyValueProvider.hpp"

#include <cstdint>

namespace qel::recording::legacy {

// (setter suffix, record, member): 32-bit members written from an INTEGER column's low 32 bits.
#define QEL_LEGACY500_KEY_MEMBERS(X, suffix, record, key)                                          \
    X(suffix##host_id, record, key.value[0])                                                       \
    X(suffix##app_id, record, key.value[1])                                                        \
    X(suffix##instance_id, record, key.value[2])                                                   \
    X(suffix##obj_id, record, key.value[3])
#define QEL_LEGACY500_DURATION_MEMBERS(X, suffix, record, duration)                                \
    X(suffix##_sec, record, duration.sec) X(suffix##_nanosec, record, duration.nanosec)
#define QEL_LEGACY500_ENDPOINT_MEMBERS(X, prefix, record)                                          \
    QEL_LEGACY500_KEY_MEMBERS(X, prefix, record, key)                                              \
    QEL_LEGACY500_KEY_MEMBERS(X, prefix##participant_, record, participant_key)                    \
    QEL_LEGACY500_DURATION_MEMBERS(X, prefix##deadline_period, record, deadline.period)            \
    QEL_LEGACY500_DURATION_MEMBERS(X, prefix##latency_budget_duration, record,                     \
                                   latency_budget.duration)                                        \
    QEL_LEGACY500_DURATION_MEMBERS(X, prefix##liveliness_lease_duration, record,                   \
                                   liveliness.lease_duration)                                      \
    QEL_LEGACY500_DURATION_MEMBERS(X, prefix##reliability_max_blocking_time, record,               \
                                   reliability.max_blocking_time)
#define QEL_LEGACY500_INT32_MEMBERS(X)                                                             \
    QEL_LEGACY500_KEY_MEMBERS(X, participantdata_, participant, key)                               \
    QEL_LEGACY500_ENDPOINT_MEMBERS(X, publicationdata_, publication)                               \
    QEL_LEGACY500_DURATION_MEMBERS(X, publicationdata_lifespan_duration, publication,              \
                                   lifespan.duration)                                              \
    QEL_LEGACY500_DURATION_MEMBERS(X, publicationdata_durability_service_cleanup_delay,            \
                                   publication, durability_service.service_cleanup_delay)          \
    QEL_LEGACY500_ENDPOINT_MEMBERS(X, subscriptiondata_, subscription)                             \
    QEL_LEGACY500_DURATION_MEMBERS(X, subscriptiondata_time_based_filter_minimum_separation,       \
                                   subscription, time_based_filter.minimum_separation)

#define QEL_LEGACY500_MEMBER_SETTER(suffix, record, member) QEL_LEGACY_INT64_SETTER(set_##suffix)

class FieldValueProvider500 : public LegacyValueProvider {
public:
    // Throws qel::apputils::ServiceException when the type's kind cannot be read.
    FieldValueProvider500(const DDS_TypeCode *type, storage::EStorageFormat storage_format);

    // Sample information; the sample may be of any kind.
    QEL_LEGACY_INT64_SETTER(set_source_timestamp_sec)
    QEL_LEGACY_INT64_SETTER(set_source_timestamp_nsec)
    // Word N of the instance handle's key hash, most significant byte first.
    QEL_LEGACY_INT64_SETTER(set_instance_handle0)
    QEL_LEGACY_INT64_SETTER(set_instance_handle1)
    QEL_LEGACY_INT64_SETTER(set_instance_handle2)
    QEL_LEGACY_INT64_SETTER(set_instance_handle3)
    // Accepted and dropped: the publication handle keeps its initial value.
    QEL_LEGACY_INT64_SETTER(set_publication_handle0)
    QEL_LEGACY_INT64_SETTER(set_publication_handle1)
    QEL_LEGACY_INT64_SETTER(set_publication_handle2)
    QEL_LEGACY_INT64_SETTER(set_publication_handle3)
    // Microseconds as decimal text.
    QEL_LEGACY_STRING_SETTER(set_reception_timestamp)
    QEL_LEGACY_STRING_SETTER(set_publication_seq_nr)
    QEL_LEGACY_STRING_SETTER(set_subscription_seq_nr)

    // Discovery records: keys, durations, GUIDs and versions.
    QEL_LEGACY500_INT32_MEMBERS(QEL_LEGACY500_MEMBER_SETTER)
    QEL_LEGACY_STRING_SETTER(set_publicationdata_virtual_guid)
    QEL_LEGACY_STRING_SETTER(set_subscriptiondata_virtual_guid)
    // Any non-empty text makes the major version 5; the text itself is not read.
    QEL_LEGACY_STRING_SETTER(set_publicationdata_product_version)
    QEL_LEGACY_STRING_SETTER(set_subscriptiondata_product_version)

private:
    void set_instance_handle_word(DDS_SampleInfo &info, int word, int64_t value);
};

} // namespace qel::recording::legacy
