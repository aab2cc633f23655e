/*
 * Decides which columns the table of a recorded stream has, and in which order. The factory
 * creates a provider whose constructor compares the stream name with the three discovery topics
 * and otherwise builds a user-data table for the storage format. Both kinds of table start from
 * the same list of sample-information columns, which is cut at a fixed position so that the
 * topic's members or the sample column can be put in between. The columns of one table share a
 * single value provider, to which they hold plain references, so they must not be used after it is
 * gone.
 */
#include "recorder/fieldProviders/FieldProviderFactory.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "log/Messages.h"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/log/RecorderLog.hpp"

#include <cstddef>
#include <memory>

namespace qel::recording::storage {

namespace {

using V = FieldValueProvider;

// The cast is not checked at run time: it relies on the stream's type representation being a type
// code. A null representation comes out as a null type code.
const DDS_TypeCode *type_code_of(const qel::routing::StreamInfo &stream_info) {
    return static_cast<const DDS_TypeCode *>(stream_info.type_info().type_representation());
}

// Appends one column; a getter alone makes a column that is never read back.
template <typename Getter, typename Setter>
void add(FieldCollection &fields, V &provider, const char *name, Getter getter, Setter setter,
         bool is_user_data = false) {
    // The getter's return type picks the FieldModel constructor, and so the column type: int64_t
    // gives INTEGER, double gives DOUBLE and a reference to an octet vector gives BLOB. Changing a
    // getter's return type in the provider therefore changes the table's declared column type
    // without an edit here.
    fields.push_back(std::make_shared<FieldModel>(name, getter, setter, provider, is_user_data));
}

// The null setter travels as std::nullptr_t, which converts to a setter pointer of whichever type
// the chosen constructor expects. The getter alone settles the overload, so it can't be a null
// literal too.
template <typename Getter>
void add(FieldCollection &fields, V &provider, const char *name, Getter getter) {
    add(fields, provider, name, getter, nullptr);
}

// Appends a column of a GUID or a handle of the sample information, whose 16 octets lie at
// `offset`.
void add(FieldCollection &fields, V &provider, const char *name, GetBlobValueMethod getter,
         SetBlobValueMethod setter, std::size_t offset) {
    // The literal 16 below is used for GUIDs and handles alike. If either array had another size,
    // get_blob_octets() would cut the value short or read into the next member, so a change of
    // size has to stop the build.
    static_assert(sizeof(DDS_GUID_t::value) == 16 &&
                  sizeof(DDS_InstanceHandle_t::keyHash.value) == 16);
    // A call with an offset reaches this overload and not the template with the bool parameter,
    // since std::size_t matches exactly here and would need a conversion there. An offset of
    // another integer type could lose that advantage, and the template would then take it as the
    // user-data flag.
    fields.push_back(
        std::make_shared<FieldModel>(name, getter, setter, SampleInfoOctets{offset, 16}, provider));
}

// The 27 sample-information columns, in the order of a user-data table.
FieldCollection sample_info_fields(V &p) {
    // The order of the calls below is the order of the columns, and two positions in it matter to
    // the callers: discovery tables are split after the first 3 columns and user-data tables after
    // the first 6. A column inserted or moved near the top changes what ends up on either side of
    // those splits.
    FieldCollection f;
    add(f, p, FieldProvider::RECEPTION_TIMESTAMP_FIELD_NAME_STR,
        &V::get_sampleinfo_reception_timestamp, &V::set_sampleinfo_reception_timestamp);
    add(f, p, FieldProvider::SOURCE_TIMESTAMP_FIELD_NAME_STR, &V::get_sampleinfo_source_timestamp,
        &V::set_sampleinfo_source_timestamp);
    // Index 2, the last column that a discovery table places ahead of the topic's members. It also
    // lies within the first 6, which keeps it ahead of the sample column in a user-data table.
    add(f, p, FieldProvider::VALID_DATA_FIELD_NAME_STR, &V::get_sampleinfo_valid_data,
        &V::set_sampleinfo_valid_data);
    // State comes before handle in the table, at indexes 3 and 4, although the name constants are
    // declared the other way round. The calls here set the order, not the declarations.
    add(f, p, FieldProvider::INSTANCE_STATE_FIELD_NAME_STR, &V::get_sampleinfo_instance_state,
        &V::set_sampleinfo_instance_state);
    // The getter, the setter and the offset must all refer to the same member. Nothing compares
    // them: with a wrong offset, get_blob_octets() would return another member's 16 octets while
    // get_blob_value() still returned the right ones. The offset names the octet array itself, not
    // the handle around it, because the handle may hold other members too.
    add(f, p, FieldProvider::INSTANCE_HANDLE_FIELD_NAME_STR, &V::get_sampleinfo_instance_handle,
        &V::set_sampleinfo_instance_handle,
        offsetof(DDS_SampleInfo, instance_handle.keyHash.value));
    // Index 5, the last column ahead of the sample in a user-data table. It is a value of its own,
    // so the handle's 16 octets in the column before it don't tell whether the handle is valid.
    add(f, p, "SampleInfo_instance_handle_valid", &V::get_sampleinfo_instance_handle_valid,
        &V::set_sampleinfo_instance_handle_valid);
    // Index 6, the first column after the sample in a user-data table, where it moves to index 7
    // if there is a sample column.
    add(f, p, "SampleInfo_sample_state", &V::get_sampleinfo_sample_state,
        &V::set_sampleinfo_sample_state);
    add(f, p, "SampleInfo_view_state", &V::get_sampleinfo_view_state,
        &V::set_sampleinfo_view_state);
    add(f, p, "SampleInfo_publication_handle", &V::get_sampleinfo_publication_handle,
        &V::set_sampleinfo_publication_handle,
        offsetof(DDS_SampleInfo, publication_handle.keyHash.value));
    add(f, p, "SampleInfo_disposed_generation_count", &V::get_sampleinfo_disposed_generation_count,
        &V::set_sampleinfo_disposed_generation_count);
    add(f, p, "SampleInfo_no_writers_generation_count",
        &V::get_sampleinfo_no_writers_generation_count,
        &V::set_sampleinfo_no_writers_generation_count);
    add(f, p, "SampleInfo_sample_rank", &V::get_sampleinfo_sample_rank,
        &V::set_sampleinfo_sample_rank);
    add(f, p, "SampleInfo_generation_rank", &V::get_sampleinfo_generation_rank,
        &V::set_sampleinfo_generation_rank);
    add(f, p, "SampleInfo_absolute_generation_rank", &V::get_sampleinfo_absolute_generation_rank,
        &V::set_sampleinfo_absolute_generation_rank);
    add(f, p, "SampleInfo_publication_sequence_number",
        &V::get_sampleinfo_publication_sequence_number,
        &V::set_sampleinfo_publication_sequence_number);
    add(f, p, "SampleInfo_reception_sequence_number", &V::get_sampleinfo_reception_sequence_number,
        &V::set_sampleinfo_reception_sequence_number);
    // GUIDs keep their octets directly in a value member, whereas handles have them one level
    // deeper in keyHash, hence the shorter member path. The sequence number that follows is not 16
    // octets in place, so it goes through its getter.
    add(f, p, "SampleInfo_publication_virtual_guid", &V::get_sampleinfo_publication_virtual_guid,
        &V::set_sampleinfo_publication_virtual_guid,
        offsetof(DDS_SampleInfo, publication_virtual_guid.value));
    add(f, p, "SampleInfo_publication_virtual_sequence_number",
        &V::get_sampleinfo_publication_virtual_sequence_number,
        &V::set_sampleinfo_publication_virtual_sequence_number);
    add(f, p, "SampleInfo_original_publication_virtual_guid",
        &V::get_sampleinfo_original_publication_virtual_guid,
        &V::set_sampleinfo_original_publication_virtual_guid,
        offsetof(DDS_SampleInfo, original_publication_virtual_guid.value));
    add(f, p, "SampleInfo_original_publication_virtual_sequence_number",
        &V::get_sampleinfo_original_publication_virtual_sequence_number,
        &V::set_sampleinfo_original_publication_virtual_sequence_number);
    add(f, p, "SampleInfo_related_original_publication_virtual_guid",
        &V::get_sampleinfo_related_original_publication_virtual_guid,
        &V::set_sampleinfo_related_original_publication_virtual_guid,
        offsetof(DDS_SampleInfo, related_original_publication_virtual_guid.value));
    add(f, p, "SampleInfo_related_original_publication_virtual_sequence_number",
        &V::get_sampleinfo_related_original_publication_virtual_sequence_number,
        &V::set_sampleinfo_related_original_publication_virtual_sequence_number);
    add(f, p, "SampleInfo_flag", &V::get_sampleinfo_flag, &V::set_sampleinfo_flag);
    // The last columns are GUIDs again, except for the flag before them. A new column is least
    // disruptive at the end of this list, since it leaves both split positions and the indexes of
    // the user-data columns before it as they are.
    add(f, p, "SampleInfo_source_guid", &V::get_sampleinfo_source_guid,
        &V::set_sampleinfo_source_guid, offsetof(DDS_SampleInfo, source_guid.value));
    add(f, p, "SampleInfo_related_source_guid", &V::get_sampleinfo_related_source_guid,
        &V::set_sampleinfo_related_source_guid,
        offsetof(DDS_SampleInfo, related_source_guid.value));
    add(f, p, "SampleInfo_related_subscription_guid", &V::get_sampleinfo_related_subscription_guid,
        &V::set_sampleinfo_related_subscription_guid,
        offsetof(DDS_SampleInfo, related_subscription_guid.value));
    add(f, p, "SampleInfo_topic_query_guid", &V::get_sampleinfo_topic_query_guid,
        &V::set_sampleinfo_topic_query_guid, offsetof(DDS_SampleInfo, topic_query_guid.value));
    return f;
}

// A discovery table: the first three sample-information columns, the topic's members, then the
// other 24 sample-information columns.
void discovery_fields(FieldCollection &fields, V &provider,
                      void (*members)(FieldCollection &, V &)) {
    // The whole list is built once and then copied in two parts. Copying a part copies shared
    // pointers, not columns, so the table ends up holding the same FieldModel objects after the
    // local list is gone.
    const FieldCollection info = sample_info_fields(provider);
    // The split has to match the order in sample_info_fields(). For the participant topic the
    // result is 3 + 21 + 24 = 48 columns: the participant key gets index 3 and the instance state
    // moves from index 3 to index 24.
    fields.insert(fields.end(), info.begin(), info.begin() + 3);
    // Called between the two insertions because it appends to the end of the same collection.
    // Called later, it would put the topic's members after the last sample-information column.
    members(fields, provider);
    fields.insert(fields.end(), info.begin() + 3, info.end());
}

// The 21 columns here have a getter and no setter, so a row of this table can give back its sample
// information but not its participant data. Those that are blobs have no offset either, as their
// values are not part of the sample information, and are read through the getter's copy.
void participant_members(FieldCollection &f, V &p) {
    add(f, p, "ParticipantData_key", &V::get_participant_key);
    add(f, p, "ParticipantData_user_data", &V::get_participant_user_data);
    add(f, p, "ParticipantData_property", &V::get_participant_property);
    add(f, p, "ParticipantData_rtps_protocol_version", &V::get_participant_rtps_protocol_version);
    add(f, p, "ParticipantData_rtps_vendor_id", &V::get_participant_rtps_vendor_id);
    add(f, p, "ParticipantData_dds_builtin_endpoints", &V::get_participant_dds_builtin_endpoints);
    add(f, p, "ParticipantData_available_builtin_endpoints_ext",
        &V::get_participant_available_builtin_endpoints_ext);
    add(f, p, "ParticipantData_metatraffic_unicast_locators",
        &V::get_participant_metatraffic_unicast_locators);
    add(f, p, "ParticipantData_metatraffic_multicast_locators",
        &V::get_participant_metatraffic_multicast_locators);
    add(f, p, "ParticipantData_default_unicast_locators",
        &V::get_participant_default_unicast_locators);
    add(f, p, "ParticipantData_lease_duration", &V::get_participant_lease_duration);
    add(f, p, "ParticipantData_product_version", &V::get_participant_product_version);
    add(f, p, "ParticipantData_partition", &V::get_participant_partition);
    add(f, p, "ParticipantData_participant_name", &V::get_participant_participant_name);
    add(f, p, "ParticipantData_participant_role_name", &V::get_participant_participant_role_name);
    add(f, p, "ParticipantData_domain_id", &V::get_participant_domain_id);
    add(f, p, "ParticipantData_transport_info", &V::get_participant_transport_info);
    add(f, p, "ParticipantData_reachability_lease_duration",
        &V::get_participant_reachability_lease_duration);
    add(f, p, "ParticipantData_vendor_builtin_endpoints",
        &V::get_participant_vendor_builtin_endpoints);
    add(f, p, "ParticipantData_service", &V::get_participant_service);
    add(f, p, "ParticipantData_partial_configuration", &V::get_participant_partial_configuration);
}

// The 46 publication columns, again without setters, make a table of 73 with the sample
// information. The list is written out in full and not shared with the subscription topic, as the
// two differ in members and in order: lifespan, ownership strength and the durability service
// settings, for example, appear only here.
void publication_members(FieldCollection &f, V &p) {
    add(f, p, "PublicationData_topic_name", &V::get_publication_topic_name);
    add(f, p, "PublicationData_type_name", &V::get_publication_type_name);
    // The type itself is recorded for publications only; the subscription table has the type's
    // name but no counterpart to this column.
    add(f, p, "PublicationData_type", &V::get_publication_type);
    add(f, p, "PublicationData_key", &V::get_publication_key);
    add(f, p, "PublicationData_participant_key", &V::get_publication_participant_key);
    add(f, p, "PublicationData_durability_kind", &V::get_publication_durability_kind);
    add(f, p, "PublicationData_durability_direct_communication",
        &V::get_publication_durability_direct_communication);
    add(f, p, "PublicationData_durability_service_cleanup_delay",
        &V::get_publication_durability_service_cleanup_delay);
    add(f, p, "PublicationData_durability_service_history_kind",
        &V::get_publication_durability_service_history_kind);
    add(f, p, "PublicationData_durability_service_history_depth",
        &V::get_publication_durability_service_history_depth);
    add(f, p, "PublicationData_durability_service_max_samples",
        &V::get_publication_durability_service_max_samples);
    add(f, p, "PublicationData_durability_service_max_instances",
        &V::get_publication_durability_service_max_instances);
    add(f, p, "PublicationData_durability_service_max_samples_per_instance",
        &V::get_publication_durability_service_max_samples_per_instance);
    add(f, p, "PublicationData_deadline_period", &V::get_publication_deadline_period);
    add(f, p, "PublicationData_latency_budget_duration",
        &V::get_publication_latency_budget_duration);
    add(f, p, "PublicationData_liveliness_kind", &V::get_publication_liveliness_kind);
    add(f, p, "PublicationData_liveliness_lease_duration",
        &V::get_publication_liveliness_lease_duration);
    add(f, p, "PublicationData_liveliness_assertions_per_lease_duration",
        &V::get_publication_liveliness_assertions_per_lease_duration);
    add(f, p, "PublicationData_reliability_kind", &V::get_publication_reliability_kind);
    add(f, p, "PublicationData_reliability_max_blocking_time",
        &V::get_publication_reliability_max_blocking_time);
    add(f, p, "PublicationData_reliability_acknowledgment_kind",
        &V::get_publication_reliability_acknowledgment_kind);
    add(f, p, "PublicationData_lifespan_duration", &V::get_publication_lifespan_duration);
    add(f, p, "PublicationData_user_data", &V::get_publication_user_data);
    add(f, p, "PublicationData_ownership_kind", &V::get_publication_ownership_kind);
    add(f, p, "PublicationData_ownership_strength", &V::get_publication_ownership_strength);
    add(f, p, "PublicationData_destination_order_kind", &V::get_publication_destination_order_kind);
    add(f, p, "PublicationData_destination_order_scope",
        &V::get_publication_destination_order_scope);
    add(f, p, "PublicationData_destination_order_source_timestamp_tolerance",
        &V::get_publication_destination_order_source_timestamp_tolerance);
    add(f, p, "PublicationData_presentation_access_scope",
        &V::get_publication_presentation_access_scope);
    add(f, p, "PublicationData_presentation_coherent_access",
        &V::get_publication_presentation_coherent_access);
    add(f, p, "PublicationData_presentation_ordered_access",
        &V::get_publication_presentation_ordered_access);
    add(f, p, "PublicationData_partition", &V::get_publication_partition);
    add(f, p, "PublicationData_topic_data", &V::get_publication_topic_data);
    add(f, p, "PublicationData_group_data", &V::get_publication_group_data);
    add(f, p, "PublicationData_publisher_key", &V::get_publication_publisher_key);
    add(f, p, "PublicationData_property", &V::get_publication_property);
    add(f, p, "PublicationData_unicast_locators", &V::get_publication_unicast_locators);
    add(f, p, "PublicationData_virtual_guid", &V::get_publication_virtual_guid);
    add(f, p, "PublicationData_service", &V::get_publication_service);
    add(f, p, "PublicationData_rtps_protocol_version", &V::get_publication_rtps_protocol_version);
    add(f, p, "PublicationData_rtps_vendor_id", &V::get_publication_rtps_vendor_id);
    add(f, p, "PublicationData_product_version", &V::get_publication_product_version);
    add(f, p, "PublicationData_locator_filter", &V::get_publication_locator_filter);
    add(f, p, "PublicationData_disable_positive_acks", &V::get_publication_disable_positive_acks);
    add(f, p, "PublicationData_publication_name", &V::get_publication_publication_name);
    add(f, p, "PublicationData_publication_role_name", &V::get_publication_publication_role_name);
}

// The 40 subscription columns, which make a table of 67 with the sample information. The
// time-based filter, the type consistency kind, the multicast locators and the content filter have
// no counterpart among the publication columns. A column common to both topics has to be added to
// both lists, under its own prefix and with its own getter.
void subscription_members(FieldCollection &f, V &p) {
    add(f, p, "SubscriptionData_topic_name", &V::get_subscription_topic_name);
    add(f, p, "SubscriptionData_type_name", &V::get_subscription_type_name);
    add(f, p, "SubscriptionData_key", &V::get_subscription_key);
    add(f, p, "SubscriptionData_participant_key", &V::get_subscription_participant_key);
    add(f, p, "SubscriptionData_durability_kind", &V::get_subscription_durability_kind);
    add(f, p, "SubscriptionData_durability_direct_communication",
        &V::get_subscription_durability_direct_communication);
    add(f, p, "SubscriptionData_deadline_period", &V::get_subscription_deadline_period);
    add(f, p, "SubscriptionData_latency_budget_duration",
        &V::get_subscription_latency_budget_duration);
    add(f, p, "SubscriptionData_liveliness_kind", &V::get_subscription_liveliness_kind);
    add(f, p, "SubscriptionData_liveliness_lease_duration",
        &V::get_subscription_liveliness_lease_duration);
    add(f, p, "SubscriptionData_liveliness_assertions_per_lease_duration",
        &V::get_subscription_liveliness_assertions_per_lease_duration);
    add(f, p, "SubscriptionData_reliability_kind", &V::get_subscription_reliability_kind);
    add(f, p, "SubscriptionData_reliability_max_blocking_time",
        &V::get_subscription_reliability_max_blocking_time);
    add(f, p, "SubscriptionData_reliability_acknowledgment_kind",
        &V::get_subscription_reliability_acknowledgment_kind);
    add(f, p, "SubscriptionData_ownership_kind", &V::get_subscription_ownership_kind);
    add(f, p, "SubscriptionData_destination_order_kind",
        &V::get_subscription_destination_order_kind);
    add(f, p, "SubscriptionData_destination_order_scope",
        &V::get_subscription_destination_order_scope);
    add(f, p, "SubscriptionData_destination_order_source_timestamp_tolerance",
        &V::get_subscription_destination_order_source_timestamp_tolerance);
    add(f, p, "SubscriptionData_user_data", &V::get_subscription_user_data);
    // From here the order departs from the publication list, where the user data is followed by
    // the ownership columns. Indexes found in one discovery table can't be reused for another;
    // index_of() finds a column by name in each.
    add(f, p, "SubscriptionData_time_based_filter_minimum_separation",
        &V::get_subscription_time_based_filter_minimum_separation);
    add(f, p, "SubscriptionData_presentation_access_scope",
        &V::get_subscription_presentation_access_scope);
    add(f, p, "SubscriptionData_presentation_coherent_access",
        &V::get_subscription_presentation_coherent_access);
    add(f, p, "SubscriptionData_presentation_ordered_access",
        &V::get_subscription_presentation_ordered_access);
    add(f, p, "SubscriptionData_partition", &V::get_subscription_partition);
    add(f, p, "SubscriptionData_topic_data", &V::get_subscription_topic_data);
    add(f, p, "SubscriptionData_group_data", &V::get_subscription_group_data);
    add(f, p, "SubscriptionData_type_consistency_kind", &V::get_subscription_type_consistency_kind);
    add(f, p, "SubscriptionData_subscriber_key", &V::get_subscription_subscriber_key);
    add(f, p, "SubscriptionData_property", &V::get_subscription_property);
    add(f, p, "SubscriptionData_unicast_locators", &V::get_subscription_unicast_locators);
    add(f, p, "SubscriptionData_multicast_locators", &V::get_subscription_multicast_locators);
    add(f, p, "SubscriptionData_content_filter_property",
        &V::get_subscription_content_filter_property);
    add(f, p, "SubscriptionData_virtual_guid", &V::get_subscription_virtual_guid);
    add(f, p, "SubscriptionData_service", &V::get_subscription_service);
    add(f, p, "SubscriptionData_rtps_protocol_version", &V::get_subscription_rtps_protocol_version);
    add(f, p, "SubscriptionData_rtps_vendor_id", &V::get_subscription_rtps_vendor_id);
    add(f, p, "SubscriptionData_product_version", &V::get_subscription_product_version);
    add(f, p, "SubscriptionData_disable_positive_acks", &V::get_subscription_disable_positive_acks);
    add(f, p, "SubscriptionData_subscription_name", &V::get_subscription_subscription_name);
    add(f, p, "SubscriptionData_subscription_role_name",
        &V::get_subscription_subscription_role_name);
}

} // namespace

// The base takes over the new value provider before the body runs, so an exception thrown below
// still releases it together with any columns already added. The keyed flag starts as false and is
// set only in the last branch, so the three discovery streams report unkeyed data. Their columns
// don't depend on the storage format, which is still handed to the value provider.
FieldProvider_2_0::FieldProvider_2_0(const qel::routing::StreamInfo &stream_info,
                                     const EStorageFormat &storage_format)
    : FieldProvider(storage_format, false,
                    new FieldValueProvider(type_code_of(stream_info), storage_format)) {
    // Held in a std::string, so the comparisons below are by content, exact and case-sensitive,
    // and not by pointer. Any name other than the three topics makes a user-data table.
    const std::string stream_name = stream_info.stream_name();
    if (stream_name == DDS_PARTICIPANT_TOPIC_NAME) {
        prepare_participant_fields(fields_);
    } else if (stream_name == DDS_PUBLICATION_TOPIC_NAME) {
        prepare_publication_fields(fields_);
    } else if (stream_name == DDS_SUBSCRIPTION_TOPIC_NAME) {
        prepare_subscription_fields(fields_);
    } else {
        // The exception code has to be read before the result means anything. A bad-kind exception
        // is an expected answer, given for a type of a kind that can't have a key, and must not
        // stop the recording of such a stream; any other exception does, and its message names the
        // topic.
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const DDS_Boolean keyed = DDS_TypeCode_is_keyed(type_code_of(stream_info), &ex);
        if (ex != DDS_NO_EXCEPTION_CODE && ex != DDS_BADKIND_USER_EXCEPTION_CODE) {
            throw qel::apputils::ServiceException(
                "FieldProvider_2_0", &QEL_LOG_ANY_FAILURE_ss,
                "get keyed type status for topic: ", stream_name.c_str());
        }
        // With a bad-kind exception the first operand is false, so the returned value is not
        // looked at and the stream counts as unkeyed. Otherwise the logical operator turns the
        // DDS_Boolean into a bool.
        keyed_data_ = ex == DDS_NO_EXCEPTION_CODE && keyed;
        prepare_user_type_fields(storage_format, fields_);
    }
}

// Works out the sample column first and touches the field list only afterwards, so an unsupported
// format leaves the list empty. The sample is stored in at most one column, as a CDR blob or as
// JSON text, and that column is the only one marked as user data.
void FieldProvider_2_0::prepare_user_type_fields(EStorageFormat storage_format,
                                                 FieldCollection &fields) {
    V &provider = *field_value_provider_;
    const FieldCollection info = sample_info_fields(provider);
    // Stays null for the deserialized format, which is how the insertion below knows that there is
    // no sample column.
    FieldModelPtr sample;
    // The three XCDR formats get the same column and the same methods. What tells them apart is
    // left to the value provider, which received the storage format in the constructor.
    if (storage_format == EStorageFormat::XCDR() || storage_format == EStorageFormat::XCDR2() ||
        storage_format == EStorageFormat::XCDR_AUTO()) {
        sample = std::make_shared<FieldModel>(CDR_SAMPLE_FIELD_NAME_STR, &V::get_cdr_sample,
                                              &V::set_cdr_sample, provider, true);
    } else if (storage_format == EStorageFormat::JSON_SQLITE()) {
        sample = std::make_shared<FieldModel>(JSON_SAMPLE_FIELD_NAME_STR, &V::get_json_sample,
                                              &V::set_json_sample, provider, true);
    } else if (storage_format != EStorageFormat::DESERIALIZED()) {
        // The deserialized format falls past this branch on purpose: it is supported, but adds no
        // column of its own here. A new format needs a branch above or it ends in this exception.
        throw qel::apputils::ServiceException("prepare_user_type_fields",
                                              &RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT);
    }
    // The valid-data column comes before the sample: the sample's setter reads what it restored.
    fields.insert(fields.end(), info.begin(), info.begin() + 6);
    // With a sample column the table has 28 columns and the sample is at index 6. Without one it
    // has the 27 sample-information columns in their original order, so the later ones sit one
    // index lower.
    if (sample) {
        fields.push_back(sample);
    }
    // The start must equal the end of the first insertion. A smaller number would repeat columns
    // and a larger one would drop them, with no error at this point.
    fields.insert(fields.end(), info.begin() + 6, info.end());
}

// The discovery variants differ only in the function that appends the topic's members; the split
// of the sample information around them is common to all three.
void FieldProvider_2_0::prepare_participant_fields(FieldCollection &fields) {
    discovery_fields(fields, *field_value_provider_, participant_members);
}

void FieldProvider_2_0::prepare_publication_fields(FieldCollection &fields) {
    discovery_fields(fields, *field_value_provider_, publication_members);
}

void FieldProvider_2_0::prepare_subscription_fields(FieldCollection &fields) {
    discovery_fields(fields, *field_value_provider_, subscription_members);
}

FieldProviderFactory::FieldProviderFactory()
    : qel::apputils::util::DefaultVersionableComponent(VERSIONABLE_COMPONENT_NAME_STR,
                                                       CURRENT_VERSION()) {}

// The caller owns the returned object and has to delete it or put it in a smart pointer; deleting
// through the base type works because its destructor is virtual. If the constructor throws, the
// language frees the memory and the exception passes on to the caller, so null is never returned.
FieldProvider *FieldProviderFactory::create(const qel::routing::StreamInfo &stream_info,
                                            const EStorageFormat &storage_format) const {
    return new FieldProvider_2_0(stream_info, storage_format);
}

FieldProvider *FieldProviderFactory::create(const qel::apputils::util::ComponentVersion &version,
                                            const qel::routing::StreamInfo &stream_info,
                                            const EStorageFormat &storage_format) const {
    // Comes before the creation, so a version that makes this call throw leaves nothing allocated.
    // The version has no further effect: once past the check, the same class is built as without a
    // version.
    verify_version(version);
    return create(stream_info, storage_format);
}

} // namespace qel::recording::storage
