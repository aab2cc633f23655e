// Converts between one sample with its sample information and the values of its table's
// columns. Getters return references to scratch members valid until the next getter call, so a
// provider is used by one thread at a time.
#pragma once

#include "apputils/DynamicDataConverter.hpp"
#include "recorder/fieldProviders/BuiltinTopicMembers.hpp"
#include "recorder/fieldProviders/FieldModel.hpp"
#include "recorder/storage/StorageFormat.hpp"
#include "xtypes/TypeCode.h"

#include <cstdint>
#include <string>

namespace qel::recording::storage {

// The sample-information members of each column family, in the order of the class.
#define QEL_SAMPLEINFO_TIME_MEMBERS(X) X(source_timestamp) X(reception_timestamp)
#define QEL_SAMPLEINFO_HANDLE_MEMBERS(X) X(instance_handle) X(publication_handle)
#define QEL_SAMPLEINFO_STATE_MEMBERS(X) X(instance_state) X(sample_state) X(view_state)
#define QEL_SAMPLEINFO_LONG_MEMBERS(X)                                                             \
    X(disposed_generation_count)                                                                   \
    X(no_writers_generation_count)                                                                 \
    X(sample_rank) X(generation_rank) X(absolute_generation_rank) X(flag)
#define QEL_SAMPLEINFO_SEQUENCE_NUMBER_MEMBERS(X)                                                  \
    X(publication_sequence_number)                                                                 \
    X(reception_sequence_number)                                                                   \
    X(publication_virtual_sequence_number)                                                         \
    X(original_publication_virtual_sequence_number)                                                \
    X(related_original_publication_virtual_sequence_number)
#define QEL_SAMPLEINFO_GUID_MEMBERS(X)                                                             \
    X(publication_virtual_guid)                                                                    \
    X(original_publication_virtual_guid)                                                           \
    X(related_original_publication_virtual_guid)                                                   \
    X(source_guid) X(related_source_guid) X(related_subscription_guid) X(topic_query_guid)

#define QEL_FIELD_VALUE_INT64_ACCESSORS(name)                                                      \
    int64_t get_##name(const DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample);        \
    void set_##name(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample, int64_t value,   \
                    void *user_info);
#define QEL_FIELD_VALUE_BLOB_ACCESSORS(name)                                                       \
    const OctetVector &get_##name(const DDS_SampleInfo &sample_info,                               \
                                  QEL_RoutingServiceSample sample);                                \
    void set_##name(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,                  \
                    const OctetVector &value, void *user_info);
#define QEL_FIELD_VALUE_BUILTIN_GETTER(family, topic, suffix, member)                              \
    QEL_BUILTIN_GETTER_RESULT_##family get_##topic##_##suffix(const DDS_SampleInfo &sample_info,   \
                                                              QEL_RoutingServiceSample sample);
#define QEL_FIELD_VALUE_BUILTIN_SETTER(family, topic, suffix, member, text)                        \
    void set_##topic##_##suffix(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,      \
                                QEL_BUILTIN_SETTER_VALUE_##family value, void *user_info);
#define QEL_FIELD_VALUE_SAMPLEINFO_INT64(member)                                                   \
    QEL_FIELD_VALUE_INT64_ACCESSORS(sampleinfo_##member)
#define QEL_FIELD_VALUE_SAMPLEINFO_BLOB(member) QEL_FIELD_VALUE_BLOB_ACCESSORS(sampleinfo_##member)

// The sequence number as one integer: high × 2^32 + low, -1 for the unknown sequence number.
int64_t combine_sequence_number(const DDS_SequenceNumber_t &sequence_number);

class FieldValueProvider {
public:
    // Room reserved for the JSON text of a type without bounds.
    static constexpr size_t SAMPLE_BUFFER_INIT_SIZE = 4096;
    // The largest minimum buffer size given to the CDR converter.
    static constexpr int32_t DYNAMIC_BUFFER_MIN_SIZE = 65536;

    FieldValueProvider(const DDS_TypeCode *type, EStorageFormat storage_format);
    virtual ~FieldValueProvider();
    FieldValueProvider(const FieldValueProvider &) = delete;
    FieldValueProvider &operator=(const FieldValueProvider &) = delete;

    // The sample (dynamic data) serialized in the format's representation, or the bytes of a
    // sample that arrived serialized (a ROUTERDdsSerializedSample) as they are; the view stays
    // valid until the next call.
    const OctetLockedBuffer &get_cdr_sample(const DDS_SampleInfo &sample_info,
                                            QEL_RoutingServiceSample sample);
    // Decodes the bytes into the sample (dynamic data), or keeps them as they are in a
    // StoredSerializedSample.
    void set_cdr_sample(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                        const OctetLockedBuffer &value, void *user_info);
    // The sample as JSON text; the empty text for a sample without valid data or one the
    // formatter failed on (logged).
    const std::string &get_json_sample(const DDS_SampleInfo &sample_info,
                                       QEL_RoutingServiceSample sample);
    void set_json_sample(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                         const std::string &value, void *user_info);

    QEL_SAMPLEINFO_TIME_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_INT64)
    QEL_FIELD_VALUE_SAMPLEINFO_INT64(valid_data)
    QEL_SAMPLEINFO_HANDLE_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_BLOB)
    QEL_FIELD_VALUE_SAMPLEINFO_INT64(instance_handle_valid)
    QEL_SAMPLEINFO_STATE_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_INT64)
    QEL_SAMPLEINFO_LONG_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_INT64)
    QEL_SAMPLEINFO_SEQUENCE_NUMBER_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_INT64)
    QEL_SAMPLEINFO_GUID_MEMBERS(QEL_FIELD_VALUE_SAMPLEINFO_BLOB)

    // Members of the built-in discovery topics; the sample is the topic's record
    // (DDS_ParticipantBuiltinTopicData, DDS_PublicationBuiltinTopicData or
    // DDS_SubscriptionBuiltinTopicData).
    QEL_BUILTIN_TOPIC_MEMBER_GETTERS(QEL_FIELD_VALUE_BUILTIN_GETTER)
    // Recorded by no column: always 0.
    int64_t get_participant_plugin_promiscuity_kind(const DDS_SampleInfo &sample_info,
                                                    QEL_RoutingServiceSample sample);
    // Writers of the same members, for recordings whose discovery data is read back; each
    // writes only its own member of the record.
    QEL_BUILTIN_TOPIC_MEMBER_SETTERS(QEL_FIELD_VALUE_BUILTIN_SETTER)

protected:
    OctetVector generic_octet_array_;
    std::string generic_string_;

private:
    qel::apputils::DynamicDataConverter dynamic_data_converter_;
    qel::apputils::DynamicDataConverter::ScopedBuffer scoped_buffer_;
    OctetLockedBuffer sample_locked_buffer_;
    std::string json_sample_buffer_;
    EStorageFormat storage_format_;
    // Whether samples are stored serialized (XCDR, XCDR2, XCDR_AUTO): asked for every sample.
    bool cdr_format_;
    // Only types a sample can be serialized from get a converter.
    bool has_converter_ = false;
};

} // namespace qel::recording::storage
