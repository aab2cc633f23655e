/*
 * Ties each column of a table to the setter that stores its value, and keeps the pairs in the
 * order the columns are selected. Either constructor creates the value provider, hands it to the
 * base class and fills fields_ before it returns: a user-data table through
 * prepare_user_type_fields, a discovery table through prepare_discovery_fields. Each table kind
 * has the same frame: a leading block with the timestamps, the table's own columns, then a
 * trailing block with the rest of the sample information. Position matters because a row's setters
 * run in column order. Setters named through B come from the general provider, those through L
 * from the 5.1 one.
 */
#include "recorder/legacy/FieldProvider51Plus.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/legacy/FieldValueProvider51Plus.hpp"
#include "recorder/legacy/LegacyColumns.hpp"
#include "recorder/legacy/LegacyStreams.hpp"
#include "xtypes/TypeCode.h"

namespace qel::recording::legacy {

namespace {

using B = storage::FieldValueProvider;
using L = FieldValueProvider51Plus;
using Columns = LegacyColumns<L>;

} // namespace

// The field list is built in the body, not the initialiser list, because prepare_user_type_fields
// reads legacy_fileset_, use_raw_cdr_format_ and sample_order_ and reaches the provider held by
// the base. All of these must be set first. An exception from the body means that no object comes
// into being.
FieldProvider51Plus::FieldProvider51Plus(const qel::routing::StreamInfo &stream_info,
                                         storage::EStorageFormat storage_format,
                                         TypeDeserializer &deserializer, LegacyFileSet &file_set,
                                         bool use_raw_cdr_format, config::SampleOrder sample_order)
    : storage::FieldProvider(
          storage_format, false,
          new FieldValueProvider51Plus(stream_type(stream_info), storage_format)),
      legacy_fileset_(file_set), use_raw_cdr_format_(use_raw_cdr_format),
      sample_order_(sample_order) {
    const std::string topic_name = stream_info.stream_name();
    // Precondition: the stream is not one of the three built-in discovery topics. Their tables
    // hold fixed record columns instead of a user type and go through the other constructor.
    // compare() returns 0 for equal names, so each check demands a difference.
    QEL_DDSCPP_EXPECTS(topic_name.compare(DDS_PARTICIPANT_TOPIC_NAME) != 0);
    QEL_DDSCPP_EXPECTS(topic_name.compare(DDS_PUBLICATION_TOPIC_NAME) != 0);
    QEL_DDSCPP_EXPECTS(topic_name.compare(DDS_SUBSCRIPTION_TOPIC_NAME) != 0);
    keyed_data_ = stream_keyed(stream_info, "FieldProvider51Plus");
    prepare_user_type_fields(storage_format, fields_, deserializer);
}

// Discovery tables store each record member in a column of its own, so the format is fixed to
// DESERIALIZED and the provider gets the null type code in place of a user type. The raw CDR flag
// and the sample order are mere fillers here: only prepare_user_type_fields reads them, and this
// path has no timestamp check that depends on them.
FieldProvider51Plus::FieldProvider51Plus(const std::string &stream_name, LegacyFileSet &file_set)
    : storage::FieldProvider(
          storage::EStorageFormat::DESERIALIZED(), false,
          new FieldValueProvider51Plus(&DDS_g_tc_null, storage::EStorageFormat::DESERIALIZED())),
      legacy_fileset_(file_set), use_raw_cdr_format_(false),
      sample_order_(config::SampleOrder::RECEPTION_TIMESTAMP) {
    // Passing *this from a constructor works at this point because the base and the members are
    // already initialised; only the field list is still to be filled.
    prepare_discovery_fields(*this, stream_name, fields_);
}

// The base holds the provider under its general type, while the L setters need the derived one.
// The cast is unchecked and holds only because both constructors create a
// FieldValueProvider51Plus; a constructor that passed another provider type would make it
// undefined behaviour.
FieldValueProvider51Plus &FieldProvider51Plus::provider() {
    return static_cast<L &>(*field_value_provider_);
}

// Goes in front of the table's own columns, so the timestamps and the valid-data flag are stored
// before any member of the sample. A table that lacks one of these columns simply gets a shorter
// block, which is why prepare_user_type_fields checks the timestamp it needs by itself.
void FieldProvider51Plus::prepare_leading_sample_info_fields(storage::FieldCollection &fields,
                                                             const std::string &table) {
    Columns columns(fields, provider(), legacy_fileset_, table);
    columns.add("SampleInfo_reception_timestamp", &B::set_sampleinfo_reception_timestamp);
    columns.add("SampleInfo_source_timestamp", &B::set_sampleinfo_source_timestamp);
    columns.add("SampleInfo_valid_data", &B::set_sampleinfo_valid_data);
}

// Must be called after the table's own columns have been added, since it appends to the same list.
// The table name has to be the one given to the leading block, because the columns are matched
// against that table.
void FieldProvider51Plus::prepare_trailing_sample_info_fields(storage::FieldCollection &fields,
                                                              const std::string &table) {
    Columns columns(fields, provider(), legacy_fileset_, table);
    columns.add("SampleInfo_publication_seq_nr", &B::set_sampleinfo_publication_sequence_number);
    // The column name says "subscription", but the value is the reception sequence number of the
    // sample information. The string has to stay as the recorder wrote it.
    columns.add("SampleInfo_subscription_seq_nr", &B::set_sampleinfo_reception_sequence_number);
    columns.add("SampleInfo_sample_state", &B::set_sampleinfo_sample_state);
    columns.add("SampleInfo_instance_state", &B::set_sampleinfo_instance_state);
    columns.add("SampleInfo_instance_handle", &B::set_sampleinfo_instance_handle);
    columns.add("SampleInfo_publication_handle", &B::set_sampleinfo_publication_handle);
    columns.add("SampleInfo_disposed_generation_count",
                &B::set_sampleinfo_disposed_generation_count);
    columns.add("SampleInfo_no_writers_generation_count",
                &B::set_sampleinfo_no_writers_generation_count);
    columns.add("SampleInfo_sample_rank", &B::set_sampleinfo_sample_rank);
    columns.add("SampleInfo_absolute_generation_rank", &B::set_sampleinfo_absolute_generation_rank);
    columns.add("SampleInfo_original_publication_virtual_guid",
                &B::set_sampleinfo_original_publication_virtual_guid);
    // The GUID and the sequence number that follows form one identity, that of another sample to
    // which this one is related, such as the request that a reply answers. Neither half identifies
    // a sample alone.
    columns.add("SampleInfo_related_original_publication_virtual_guid",
                &B::set_sampleinfo_related_original_publication_virtual_guid);
    columns.add("SampleInfo_related_original_publication_virtual_seq_nr",
                &B::set_sampleinfo_related_original_publication_virtual_sequence_number);
    columns.add("SampleInfo_flag", &B::set_sampleinfo_flag);
    columns.add("SampleInfo_source_guid", &B::set_sampleinfo_source_guid);
    columns.add("SampleInfo_related_subscription_guid",
                &B::set_sampleinfo_related_subscription_guid);
    // The one column of this block that needs a setter of the 5.1 provider. It sits in the shared
    // block, so user-data and discovery tables are both asked for it.
    columns.add("Metadata_domain_id", &L::set_metadata_domain_id);
}

// The leading call, the local additions and the trailing call all append to the same collection,
// so the order of the statements is the order of the columns. Moving a line moves the point at
// which its setter runs within a row.
void FieldProvider51Plus::prepare_participant_fields(storage::FieldCollection &fields) {
    prepare_leading_sample_info_fields(fields, DDS_PARTICIPANT_TOPIC_NAME);
    Columns columns(fields, provider(), legacy_fileset_, DDS_PARTICIPANT_TOPIC_NAME);
    // The participant key is spread over four columns, each with its own setter. Index N of the
    // column name must go with setter N; a swapped pair would still compile but give the record a
    // different key.
    columns.add("ParticipantData_key_0", &L::set_participantdata_key_0);
    columns.add("ParticipantData_key_1", &L::set_participantdata_key_1);
    columns.add("ParticipantData_key_2", &L::set_participantdata_key_2);
    columns.add("ParticipantData_key_3", &L::set_participantdata_key_3);
    columns.add("ParticipantData_user_data", &B::set_participant_user_data);
    columns.add("ParticipantData_participant_name", &B::set_participant_participant_name);
    columns.add("ParticipantData_participant_role_name", &B::set_participant_participant_role_name);
    // The property list and the transport information use setters of the 5.1 provider, unlike the
    // plain members around them, which the general provider can store.
    columns.add("ParticipantData_property", &L::set_participantdata_property);
    columns.add("ParticipantData_rtps_protocol_version", &B::set_participant_rtps_protocol_version);
    columns.add("ParticipantData_rtps_vendor_id", &B::set_participant_rtps_vendor_id);
    columns.add("ParticipantData_dds_builtin_endpoints", &B::set_participant_dds_builtin_endpoints);
    columns.add("ParticipantData_product_version", &B::set_participant_product_version);
    columns.add("ParticipantData_transport_info", &L::set_participantdata_transport_info);
    prepare_trailing_sample_info_fields(fields, DDS_PARTICIPANT_TOPIC_NAME);
}

// Describes a data writer: its identity, its type, its QoS policies and its names. The prefix of
// the column and the prefix of the setter must both be the publication ones, since setters for the
// subscription record have matching suffixes and would write to a different kind of record.
void FieldProvider51Plus::prepare_publication_fields(storage::FieldCollection &fields) {
    prepare_leading_sample_info_fields(fields, DDS_PUBLICATION_TOPIC_NAME);
    Columns columns(fields, provider(), legacy_fileset_, DDS_PUBLICATION_TOPIC_NAME);
    columns.add("PublicationData_topic_name", &B::set_publication_topic_name);
    columns.add("PublicationData_type_name", &B::set_publication_type_name);
    columns.add("PublicationData_typeobject", &B::set_publication_type);
    // After the type object, which it only stands in for.
    columns.add("PublicationData_typecode", &L::set_publicationdata_typecode);
    columns.add("PublicationData_key_0", &L::set_publication_key_0);
    columns.add("PublicationData_key_1", &L::set_publication_key_1);
    columns.add("PublicationData_key_2", &L::set_publication_key_2);
    columns.add("PublicationData_key_3", &L::set_publication_key_3);
    // This key refers to the participant that owns the writer, and so matches a row of the
    // participant table. It is separate from the writer's own key above and from the publisher key
    // below, and each of the three takes four columns.
    columns.add("PublicationData_participant_key_0", &L::set_publication_participant_key_0);
    columns.add("PublicationData_participant_key_1", &L::set_publication_participant_key_1);
    columns.add("PublicationData_participant_key_2", &L::set_publication_participant_key_2);
    columns.add("PublicationData_participant_key_3", &L::set_publication_participant_key_3);
    columns.add("PublicationData_topic_data", &B::set_publication_topic_data);
    columns.add("PublicationData_destination_order_kind",
                &B::set_publication_destination_order_kind);
    columns.add("PublicationData_destination_order_scope",
                &B::set_publication_destination_order_scope);
    columns.add("PublicationData_destination_order_source_timestamp_tolerance",
                &B::set_publication_destination_order_source_timestamp_tolerance);
    columns.add("PublicationData_presentation_access_scope",
                &B::set_publication_presentation_access_scope);
    columns.add("PublicationData_presentation_coherent_access",
                &B::set_publication_presentation_coherent_access);
    columns.add("PublicationData_presentation_ordered_access",
                &B::set_publication_presentation_ordered_access);
    // A partition is a list of names and not a single value, so it goes through the 5.1 provider's
    // own setter, as the property list further down does.
    columns.add("PublicationData_partition", &L::set_publicationdata_partition);
    columns.add("PublicationData_group_data", &B::set_publication_group_data);
    columns.add("PublicationData_publisher_key_0", &L::set_publication_publisher_key_0);
    columns.add("PublicationData_publisher_key_1", &L::set_publication_publisher_key_1);
    columns.add("PublicationData_publisher_key_2", &L::set_publication_publisher_key_2);
    columns.add("PublicationData_publisher_key_3", &L::set_publication_publisher_key_3);
    columns.add("PublicationData_durability_kind", &B::set_publication_durability_kind);
    columns.add("PublicationData_durability_direct_communication",
                &B::set_publication_durability_direct_communication);
    columns.add("PublicationData_latency_budget_duration",
                &B::set_publication_latency_budget_duration);
    columns.add("PublicationData_liveliness_kind", &B::set_publication_liveliness_kind);
    columns.add("PublicationData_liveliness_lease_duration",
                &B::set_publication_liveliness_lease_duration);
    columns.add("PublicationData_reliability_kind", &B::set_publication_reliability_kind);
    columns.add("PublicationData_reliability_acknowledgment_kind",
                &B::set_publication_reliability_acknowledgment_kind);
    columns.add("PublicationData_reliability_max_blocking_time",
                &B::set_publication_reliability_max_blocking_time);
    columns.add("PublicationData_deadline_period", &B::set_publication_deadline_period);
    columns.add("PublicationData_ownership_kind", &B::set_publication_ownership_kind);
    // Strength exists only on the writing side in DDS, so the subscription table has the ownership
    // kind but no counterpart to this column.
    columns.add("PublicationData_ownership_strength", &B::set_publication_ownership_strength);
    columns.add("PublicationData_user_data", &B::set_publication_user_data);
    columns.add("PublicationData_property", &L::set_publicationdata_property);
    columns.add("PublicationData_virtual_guid", &B::set_publication_virtual_guid);
    columns.add("PublicationData_rtps_protocol_version", &B::set_publication_rtps_protocol_version);
    columns.add("PublicationData_rtps_vendor_id", &B::set_publication_rtps_vendor_id);
    columns.add("PublicationData_product_version", &B::set_publication_product_version);
    columns.add("PublicationData_disable_positive_acks", &B::set_publication_disable_positive_acks);
    columns.add("PublicationData_lifespan_duration", &B::set_publication_lifespan_duration);
    // The doubled "service" is right: the policy is durability_service and its member is
    // service_cleanup_delay, which join to durability_service_service_cleanup_delay. The setter's
    // name has the word once. Shortening the string would make it name a different column.
    columns.add("PublicationData_durability_service_service_cleanup_delay",
                &B::set_publication_durability_service_cleanup_delay);
    columns.add("PublicationData_durability_service_history_kind",
                &B::set_publication_durability_service_history_kind);
    columns.add("PublicationData_durability_service_history_depth",
                &B::set_publication_durability_service_history_depth);
    columns.add("PublicationData_durability_service_max_samples",
                &B::set_publication_durability_service_max_samples);
    columns.add("PublicationData_durability_service_max_instances",
                &B::set_publication_durability_service_max_instances);
    columns.add("PublicationData_durability_service_max_samples_per_instance",
                &B::set_publication_durability_service_max_samples_per_instance);
    columns.add("PublicationData_publication_name", &B::set_publication_publication_name);
    columns.add("PublicationData_publication_role_name", &B::set_publication_publication_role_name);
    columns.add("PublicationData_service", &B::set_publication_service);
    prepare_trailing_sample_info_fields(fields, DDS_PUBLICATION_TOPIC_NAME);
}

// Describes a data reader, in the same frame as the publication table. Policies that apply only to
// writers, such as lifespan and durability service, have no columns here; the time-based filter
// and the content filter, which belong to readers, take their place near the end.
void FieldProvider51Plus::prepare_subscription_fields(storage::FieldCollection &fields) {
    prepare_leading_sample_info_fields(fields, DDS_SUBSCRIPTION_TOPIC_NAME);
    Columns columns(fields, provider(), legacy_fileset_, DDS_SUBSCRIPTION_TOPIC_NAME);
    columns.add("SubscriptionData_key_0", &L::set_subscription_key_0);
    columns.add("SubscriptionData_key_1", &L::set_subscription_key_1);
    columns.add("SubscriptionData_key_2", &L::set_subscription_key_2);
    columns.add("SubscriptionData_key_3", &L::set_subscription_key_3);
    columns.add("SubscriptionData_participant_key_0", &L::set_subscription_participant_key_0);
    columns.add("SubscriptionData_participant_key_1", &L::set_subscription_participant_key_1);
    columns.add("SubscriptionData_participant_key_2", &L::set_subscription_participant_key_2);
    columns.add("SubscriptionData_participant_key_3", &L::set_subscription_participant_key_3);
    columns.add("SubscriptionData_topic_name", &B::set_subscription_topic_name);
    columns.add("SubscriptionData_type_name", &B::set_subscription_type_name);
    columns.add("SubscriptionData_destination_order_kind",
                &B::set_subscription_destination_order_kind);
    columns.add("SubscriptionData_destination_order_scope",
                &B::set_subscription_destination_order_scope);
    columns.add("SubscriptionData_destination_order_source_timestamp_tolerance",
                &B::set_subscription_destination_order_source_timestamp_tolerance);
    columns.add("SubscriptionData_presentation_access_scope",
                &B::set_subscription_presentation_access_scope);
    columns.add("SubscriptionData_presentation_coherent_access",
                &B::set_subscription_presentation_coherent_access);
    columns.add("SubscriptionData_presentation_ordered_access",
                &B::set_subscription_presentation_ordered_access);
    columns.add("SubscriptionData_partition", &L::set_subscriptiondata_partition);
    columns.add("SubscriptionData_group_data", &B::set_subscription_group_data);
    columns.add("SubscriptionData_topic_data", &B::set_subscription_topic_data);
    // The subscriber key is the reader's counterpart of the publisher key: it identifies the group
    // entity that the reader belongs to, not the reader itself, whose key heads this list.
    columns.add("SubscriptionData_subscriber_key_0", &L::set_subscription_subscriber_key_0);
    columns.add("SubscriptionData_subscriber_key_1", &L::set_subscription_subscriber_key_1);
    columns.add("SubscriptionData_subscriber_key_2", &L::set_subscription_subscriber_key_2);
    columns.add("SubscriptionData_subscriber_key_3", &L::set_subscription_subscriber_key_3);
    columns.add("SubscriptionData_durability_kind", &B::set_subscription_durability_kind);
    columns.add("SubscriptionData_durability_direct_communication",
                &B::set_subscription_durability_direct_communication);
    columns.add("SubscriptionData_latency_budget_duration",
                &B::set_subscription_latency_budget_duration);
    columns.add("SubscriptionData_liveliness_kind", &B::set_subscription_liveliness_kind);
    columns.add("SubscriptionData_liveliness_lease_duration",
                &B::set_subscription_liveliness_lease_duration);
    columns.add("SubscriptionData_reliability_kind", &B::set_subscription_reliability_kind);
    columns.add("SubscriptionData_reliability_acknowledgment_kind",
                &B::set_subscription_reliability_acknowledgment_kind);
    columns.add("SubscriptionData_reliability_max_blocking_time",
                &B::set_subscription_reliability_max_blocking_time);
    columns.add("SubscriptionData_ownership_kind", &B::set_subscription_ownership_kind);
    columns.add("SubscriptionData_user_data", &B::set_subscription_user_data);
    columns.add("SubscriptionData_property", &L::set_subscriptiondata_property);
    columns.add("SubscriptionData_virtual_guid", &B::set_subscription_virtual_guid);
    columns.add("SubscriptionData_rtps_protocol_version",
                &B::set_subscription_rtps_protocol_version);
    columns.add("SubscriptionData_rtps_vendor_id", &B::set_subscription_rtps_vendor_id);
    columns.add("SubscriptionData_product_version", &B::set_subscription_product_version);
    columns.add("SubscriptionData_disable_positive_acks",
                &B::set_subscription_disable_positive_acks);
    columns.add("SubscriptionData_time_based_filter_minimum_separation",
                &B::set_subscription_time_based_filter_minimum_separation);
    // A content filter consists of several parts, among them an expression and its parameters, and
    // the 5.1 provider has its own setter to restore them from this column.
    columns.add("SubscriptionData_content_filter_property",
                &L::set_subscriptiondata_content_filter_property);
    columns.add("SubscriptionData_subscription_name", &B::set_subscription_subscription_name);
    columns.add("SubscriptionData_subscription_role_name",
                &B::set_subscription_subscription_role_name);
    columns.add("SubscriptionData_service", &B::set_subscription_service);
    prepare_trailing_sample_info_fields(fields, DDS_SUBSCRIPTION_TOPIC_NAME);
}

// Checks the replay order first and appends afterwards, so a refused table leaves the collection
// untouched. Then come the leading block, the sample in one of two layouts, and the trailing
// block.
void FieldProvider51Plus::prepare_user_type_fields(storage::EStorageFormat storage_format,
                                                   storage::FieldCollection &fields,
                                                   TypeDeserializer &deserializer) {
    // The table's name comes from the deserializer and not from the stream, so the checks and the
    // column lists below all refer to the table that the deserializer was made for.
    const std::string &table = deserializer.table_name();
    // Any order other than RECEPTION_TIMESTAMP is treated as replay by source timestamp, so
    // exactly one of the two checks below can apply.
    const bool by_reception = sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP;
    // Only the timestamp that drives the replay is required. A table with a source but no
    // reception timestamp is refused here, yet accepted when the order is by source.
    if (by_reception &&
        !legacy_fileset_.check_column_exists(table, RECEPTION_TIMESTAMP_FIELD_NAME_STR))
        throw apputils::ServiceException(
            "prepare_user_type_fields", &QEL_LOG_ANY_FAILURE_s,
            "reception timestamp field not found, replaying by reception timestamp is not "
            "available");
    if (!by_reception &&
        !legacy_fileset_.check_column_exists(table, SOURCE_TIMESTAMP_FIELD_NAME_STR))
        throw apputils::ServiceException(
            "prepare_user_type_fields", &QEL_LOG_ANY_FAILURE_s,
            "source timestamp field not found, replaying by source timestamp is not available");
    prepare_leading_sample_info_fields(fields, table);
    // Deserialized tables have a column for each member, and the deserializer supplies the fields.
    // In any other format the whole sample sits in a single column of bytes, with its byte order
    // in a second one.
    if (storage_format == storage::EStorageFormat::DESERIALIZED()) {
        // The deserializer's own columns, those the table has.
        for (const storage::FieldModelPtr &field : deserializer.get_fields())
            if (legacy_fileset_.check_column_exists(table, field->name()))
                fields.push_back(field);
    } else {
        // The byte order comes before the bytes: a row's setters run in column order.
        Columns columns(fields, provider());
        // This list is created without the file set and the table name, unlike the ones for the
        // other blocks, so these two columns are added without a lookup in the table.
        columns.add("qel_serialized_endian", &L::set_serialized_endian);
        // Both branches select the same column; the flag decides only which setter interprets its
        // bytes. The column list therefore looks identical in either case.
        if (use_raw_cdr_format_)
            columns.add("qel_serialized_sample", &L::set_serialized_sample);
        else
            columns.add("qel_serialized_sample", &L::set_encapsulated_sample);
    }
    // Comes last in both layouts, so the sample's content has been handled before the remaining
    // sample information of the row.
    prepare_trailing_sample_info_fields(fields, table);
}

} // namespace qel::recording::legacy
