/*
 * Builds the column map for reading an older recording: lists that pair each stored column name
 * with the setter that puts its value into the sample, the discovery record or the sample
 * information. One constructor serves a user topic, the other a discovery table given by its name.
 * Both hand a FieldValueProvider500 to the base class, and the column lists bind their setters to
 * that object. Setters taken through B come from the current value provider and serve columns it
 * can take directly; those taken through L are specific to the older layout, for example where one
 * value is split over several columns.
 */
#include "recorder/legacy/FieldProvider500.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/legacy/FieldValueProvider500.hpp"
#include "recorder/legacy/LegacyColumns.hpp"
#include "recorder/legacy/LegacyStreams.hpp"
#include "xtypes/TypeCode.h"

namespace qel::recording::legacy {

namespace {

using B = storage::FieldValueProvider;
using L = FieldValueProvider500;

} // namespace

// The value provider created here must be a FieldValueProvider500, since the column lists cast
// field_value_provider_ back to L with an unchecked static_cast. The file set parameter is unnamed
// because this map takes nothing from it; the deserializer supplies the sample's columns when the
// format is deserialized.
FieldProvider500::FieldProvider500(const qel::routing::StreamInfo &stream_info,
                                   storage::EStorageFormat storage_format, LegacyFileSet &,
                                   TypeDeserializer &deserializer)
    : storage::FieldProvider(storage_format, false,
                             new FieldValueProvider500(stream_type(stream_info), storage_format)) {
    keyed_data_ = stream_keyed(stream_info, "FieldProvider500");
    prepare_user_type_fields(storage_format, fields_, deserializer);
}

// A discovery table has no user type, so the value provider gets the null type code and the
// deserialized format: the setters write members of a discovery record. DiscoveryChannel passes
// the table name as stream_name, then uses the resulting fields both to build its SELECT statement
// and to apply each row.
FieldProvider500::FieldProvider500(const std::string &stream_name, LegacyFileSet &)
    : storage::FieldProvider(
          storage::EStorageFormat::DESERIALIZED(), false,
          new FieldValueProvider500(&DDS_g_tc_null, storage::EStorageFormat::DESERIALIZED())) {
    prepare_discovery_fields(*this, stream_name, fields_);
}

// Adds the 22 sample-information columns that all four lists below share. The name of the
// reception number column is a parameter because the tables differ: publications call it
// reception_seq_nr, while participants, subscriptions and user topics call it subscription_seq_nr.
// Either name leads to the same setter.
void FieldProvider500::prepare_sample_info_fields(storage::FieldCollection &fields,
                                                  const char *reception_seq_nr_column) {
    LegacyColumns<L> columns(fields, static_cast<L &>(*field_value_provider_));
    columns.add("sample_state", &B::set_sampleinfo_sample_state);
    columns.add("view_state", &B::set_sampleinfo_view_state);
    columns.add("instance_state", &B::set_sampleinfo_instance_state);
    // The source time is stored in two columns, so each setter supplies only one part of it; the
    // reception time further down has a single column.
    columns.add("source_timestamp_sec", &L::set_source_timestamp_sec);
    columns.add("source_timestamp_nsec", &L::set_source_timestamp_nsec);
    // Each handle is spread over four columns and is complete only once all four of its setters
    // have run.
    columns.add("instance_handle_0", &L::set_instance_handle0);
    columns.add("instance_handle_1", &L::set_instance_handle1);
    columns.add("instance_handle_2", &L::set_instance_handle2);
    columns.add("instance_handle_3", &L::set_instance_handle3);
    columns.add("publication_handle_0", &L::set_publication_handle0);
    columns.add("publication_handle_1", &L::set_publication_handle1);
    columns.add("publication_handle_2", &L::set_publication_handle2);
    columns.add("publication_handle_3", &L::set_publication_handle3);
    // These counters and ranks have one column per member, so the current provider's setters take
    // them without regrouping.
    columns.add("disposed_generation_count", &B::set_sampleinfo_disposed_generation_count);
    columns.add("no_writers_generation_count", &B::set_sampleinfo_no_writers_generation_count);
    columns.add("sample_rank", &B::set_sampleinfo_sample_rank);
    columns.add("generation_rank", &B::set_sampleinfo_generation_rank);
    columns.add("absolute_generation_rank", &B::set_sampleinfo_absolute_generation_rank);
    columns.add("reception_timestamp", &L::set_reception_timestamp);
    columns.add("publication_seq_nr", &L::set_publication_seq_nr);
    columns.add(reception_seq_nr_column, &L::set_subscription_seq_nr);
    // For discovery rows this replaces the value 1 that DiscoveryChannel puts into valid_data
    // before the row's setters run.
    columns.add("valid_data", &B::set_sampleinfo_valid_data);
}

// The participant's key arrives as four columns, host_id to obj_id. The 11 columns listed here and
// the 22 of the sample information make 33 for a participant row.
void FieldProvider500::prepare_participant_fields(storage::FieldCollection &fields) {
    LegacyColumns<L> columns(fields, static_cast<L &>(*field_value_provider_));
    columns.add("host_id", &L::set_participantdata_host_id);
    columns.add("app_id", &L::set_participantdata_app_id);
    columns.add("instance_id", &L::set_participantdata_instance_id);
    columns.add("obj_id", &L::set_participantdata_obj_id);
    columns.add("user_data", &B::set_participant_user_data);
    columns.add("property", &L::set_participantdata_property);
    columns.add("rtps_protocol_version", &B::set_participant_rtps_protocol_version);
    columns.add("rtps_vendor_id", &B::set_participant_rtps_vendor_id);
    columns.add("dds_builtin_endpoints", &B::set_participant_dds_builtin_endpoints);
    columns.add("product_version", &B::set_participant_product_version);
    columns.add("participant_name", &B::set_participant_participant_name);
    // Sample information closes each discovery list, whereas prepare_user_type_fields puts it
    // first.
    prepare_sample_info_fields(fields, "subscription_seq_nr");
}

// Two keys open the row, the publication's own and its participant's, with the same four name
// endings. Only the participant_ prefix tells them apart, so a setter bound to the wrong group
// would still compile and would mix up the two identities.
void FieldProvider500::prepare_publication_fields(storage::FieldCollection &fields) {
    LegacyColumns<L> columns(fields, static_cast<L &>(*field_value_provider_));
    columns.add("host_id", &L::set_publicationdata_host_id);
    columns.add("app_id", &L::set_publicationdata_app_id);
    columns.add("instance_id", &L::set_publicationdata_instance_id);
    columns.add("obj_id", &L::set_publicationdata_obj_id);
    columns.add("participant_host_id", &L::set_publicationdata_participant_host_id);
    columns.add("participant_app_id", &L::set_publicationdata_participant_app_id);
    columns.add("participant_instance_id", &L::set_publicationdata_participant_instance_id);
    columns.add("participant_obj_id", &L::set_publicationdata_participant_obj_id);
    columns.add("topic_name", &B::set_publication_topic_name);
    columns.add("type_name", &B::set_publication_type_name);
    // Only the publication list has a type code column; for subscriptions the type is known by its
    // name alone.
    columns.add("typecode", &B::set_publication_typecode);
    columns.add("topic_data", &B::set_publication_topic_data);
    columns.add("destination_order_kind", &B::set_publication_destination_order_kind);
    columns.add("presentation_access_scope", &B::set_publication_presentation_access_scope);
    columns.add("presentation_coherent_access", &B::set_publication_presentation_coherent_access);
    columns.add("presentation_ordered_access", &B::set_publication_presentation_ordered_access);
    columns.add("partition_name", &L::set_publicationdata_partition);
    columns.add("group_data", &B::set_publication_group_data);
    columns.add("durability_kind", &B::set_publication_durability_kind);
    // Durations are stored as a seconds column and a nanoseconds column, each with its own setter:
    // 2 and 500000000 together mean 2.5 seconds. Dropping one half would leave that part of the
    // duration as the record's initialization set it.
    columns.add("deadline_period_sec", &L::set_publicationdata_deadline_period_sec);
    columns.add("deadline_period_nanosec", &L::set_publicationdata_deadline_period_nanosec);
    columns.add("latency_budget_duration_sec", &L::set_publicationdata_latency_budget_duration_sec);
    columns.add("latency_budget_duration_nanosec",
                &L::set_publicationdata_latency_budget_duration_nanosec);
    columns.add("liveliness_kind", &B::set_publication_liveliness_kind);
    columns.add("liveliness_lease_duration_sec",
                &L::set_publicationdata_liveliness_lease_duration_sec);
    columns.add("liveliness_lease_duration_nanosec",
                &L::set_publicationdata_liveliness_lease_duration_nanosec);
    columns.add("reliability_kind", &B::set_publication_reliability_kind);
    columns.add("reliability_max_blocking_time_sec",
                &L::set_publicationdata_reliability_max_blocking_time_sec);
    columns.add("reliability_max_blocking_time_nanosec",
                &L::set_publicationdata_reliability_max_blocking_time_nanosec);
    columns.add("ownership_kind", &B::set_publication_ownership_kind);
    columns.add("user_data", &B::set_publication_user_data);
    columns.add("property", &L::set_publicationdata_property);
    columns.add("virtual_guid", &L::set_publicationdata_virtual_guid);
    columns.add("rtps_protocol_version", &B::set_publication_rtps_protocol_version);
    columns.add("rtps_vendor_id", &B::set_publication_rtps_vendor_id);
    columns.add("product_version", &L::set_publicationdata_product_version);
    columns.add("disable_positive_acks", &B::set_publication_disable_positive_acks);
    // Lifespan, ownership strength and the durability service settings below are registered for
    // publications only.
    columns.add("lifespan_duration_sec", &L::set_publicationdata_lifespan_duration_sec);
    columns.add("lifespan_duration_nanosec", &L::set_publicationdata_lifespan_duration_nanosec);
    columns.add("ownership_strength_value", &B::set_publication_ownership_strength);
    // The doubled "service" belongs to the stored column name. These names go into the SELECT
    // statement, so they have to match the old table and cannot be tidied up here.
    columns.add("durability_service_service_cleanup_delay_sec",
                &L::set_publicationdata_durability_service_cleanup_delay_sec);
    columns.add("durability_service_service_cleanup_delay_nanosec",
                &L::set_publicationdata_durability_service_cleanup_delay_nanosec);
    columns.add("durability_service_history_kind",
                &B::set_publication_durability_service_history_kind);
    // The column says length where the policy member is called depth.
    columns.add("durability_service_history_length",
                &B::set_publication_durability_service_history_depth);
    columns.add("durability_service_max_samples",
                &B::set_publication_durability_service_max_samples);
    columns.add("durability_service_max_instances",
                &B::set_publication_durability_service_max_instances);
    columns.add("durability_service_max_samples_per_instance",
                &B::set_publication_durability_service_max_samples_per_instance);
    prepare_sample_info_fields(fields, "reception_seq_nr");
}

// Repeats the publication list for the keys and the shared policies, with each setter bound to its
// subscription counterpart. Nothing ties the two lists together, so a change to a shared column
// has to be made in both.
void FieldProvider500::prepare_subscription_fields(storage::FieldCollection &fields) {
    LegacyColumns<L> columns(fields, static_cast<L &>(*field_value_provider_));
    columns.add("host_id", &L::set_subscriptiondata_host_id);
    columns.add("app_id", &L::set_subscriptiondata_app_id);
    columns.add("instance_id", &L::set_subscriptiondata_instance_id);
    columns.add("obj_id", &L::set_subscriptiondata_obj_id);
    columns.add("participant_host_id", &L::set_subscriptiondata_participant_host_id);
    columns.add("participant_app_id", &L::set_subscriptiondata_participant_app_id);
    columns.add("participant_instance_id", &L::set_subscriptiondata_participant_instance_id);
    columns.add("participant_obj_id", &L::set_subscriptiondata_participant_obj_id);
    columns.add("topic_name", &B::set_subscription_topic_name);
    columns.add("type_name", &B::set_subscription_type_name);
    columns.add("topic_data", &B::set_subscription_topic_data);
    columns.add("destination_order_kind", &B::set_subscription_destination_order_kind);
    columns.add("presentation_access_scope", &B::set_subscription_presentation_access_scope);
    columns.add("presentation_coherent_access", &B::set_subscription_presentation_coherent_access);
    columns.add("presentation_ordered_access", &B::set_subscription_presentation_ordered_access);
    columns.add("partition_name", &L::set_subscriptiondata_partition);
    columns.add("group_data", &B::set_subscription_group_data);
    columns.add("durability_kind", &B::set_subscription_durability_kind);
    columns.add("deadline_period_sec", &L::set_subscriptiondata_deadline_period_sec);
    columns.add("deadline_period_nanosec", &L::set_subscriptiondata_deadline_period_nanosec);
    columns.add("latency_budget_duration_sec",
                &L::set_subscriptiondata_latency_budget_duration_sec);
    columns.add("latency_budget_duration_nanosec",
                &L::set_subscriptiondata_latency_budget_duration_nanosec);
    columns.add("liveliness_kind", &B::set_subscription_liveliness_kind);
    columns.add("liveliness_lease_duration_sec",
                &L::set_subscriptiondata_liveliness_lease_duration_sec);
    columns.add("liveliness_lease_duration_nanosec",
                &L::set_subscriptiondata_liveliness_lease_duration_nanosec);
    columns.add("reliability_kind", &B::set_subscription_reliability_kind);
    columns.add("reliability_max_blocking_time_sec",
                &L::set_subscriptiondata_reliability_max_blocking_time_sec);
    columns.add("reliability_max_blocking_time_nanosec",
                &L::set_subscriptiondata_reliability_max_blocking_time_nanosec);
    columns.add("ownership_kind", &B::set_subscription_ownership_kind);
    columns.add("user_data", &B::set_subscription_user_data);
    columns.add("property", &L::set_subscriptiondata_property);
    columns.add("virtual_guid", &L::set_subscriptiondata_virtual_guid);
    columns.add("rtps_protocol_version", &B::set_subscription_rtps_protocol_version);
    columns.add("rtps_vendor_id", &B::set_subscription_rtps_vendor_id);
    columns.add("product_version", &L::set_subscriptiondata_product_version);
    columns.add("disable_positive_acks", &B::set_subscription_disable_positive_acks);
    // The minimum separation is split like the other durations: 0 and 250000000 mean 0.25 seconds,
    // or at most four samples a second for each instance.
    columns.add("time_based_filter_minimum_separation_sec",
                &L::set_subscriptiondata_time_based_filter_minimum_separation_sec);
    columns.add("time_based_filter_minimum_separation_nanosec",
                &L::set_subscriptiondata_time_based_filter_minimum_separation_nanosec);
    columns.add("content_filter_property", &L::set_subscriptiondata_content_filter_property);
    prepare_sample_info_fields(fields, "subscription_seq_nr");
}

// What follows the sample information depends on the storage format. Deserialized samples get one
// set of columns from the deserializer, so their number varies with the type; every other format
// gets the two serialized columns, which makes 22 + 2 = 24 in total.
void FieldProvider500::prepare_user_type_fields(storage::EStorageFormat storage_format,
                                                storage::FieldCollection &fields,
                                                TypeDeserializer &deserializer) {
    // Placed first so that the sample information is already filled in when the setters of the
    // sample itself run.
    prepare_sample_info_fields(fields, "subscription_seq_nr");
    if (storage_format == storage::EStorageFormat::DESERIALIZED()) {
        // The deserializer's own columns: their setters write the sample's members.
        fields.insert(fields.end(), deserializer.get_fields().begin(),
                      deserializer.get_fields().end());
        // Without this return, a deserialized table would also be asked for the two serialized
        // columns below.
        return;
    }
    // The byte order comes before the bytes: a row's setters run in column order.
    LegacyColumns<L> columns(fields, static_cast<L &>(*field_value_provider_));
    columns.add("serialized_endian", &L::set_serialized_endian);
    columns.add("serialized_sample", &L::set_serialized_sample);
}

} // namespace qel::recording::legacy
