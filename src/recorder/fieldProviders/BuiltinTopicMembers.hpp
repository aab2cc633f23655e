// The members of the built-in discovery topics that columns record, by family: each entry is
// (family, topic, column suffix, member of the topic's record). Getters and setters are
// declared and defined from these lists, one rule per family.
#pragma once

// clang-format off
#define QEL_PARTICIPANT_MEMBER_GETTERS(X)                                                          \
    X(KEY, participant, key, key)                                                                  \
    X(OCTETS, participant, user_data, user_data.value)                                             \
    X(PROPERTIES, participant, property, property.value)                                           \
    X(PROTOCOL, participant, rtps_protocol_version, rtps_protocol_version)                         \
    X(VENDOR, participant, rtps_vendor_id, rtps_vendor_id)                                         \
    X(UNSIGNED, participant, dds_builtin_endpoints, dds_builtin_endpoints)                         \
    X(UNSIGNED, participant, available_builtin_endpoints_ext, available_builtin_endpoints_ext)     \
    X(UNSIGNED, participant, vendor_builtin_endpoints, vendor_builtin_endpoints)                   \
    X(UNSIGNED, participant, service, service.kind)                                                \
    X(SIGNED, participant, domain_id, domain_id)                                                   \
    X(BOOLEAN, participant, partial_configuration, partial_configuration)                          \
    X(DURATION, participant, lease_duration, lease_duration)                                       \
    X(DURATION, participant, reachability_lease_duration, reachability_lease_duration)             \
    X(LOCATORS, participant, metatraffic_unicast_locators, metatraffic_unicast_locators)           \
    X(LOCATORS, participant, metatraffic_multicast_locators, metatraffic_multicast_locators)       \
    X(LOCATORS, participant, default_unicast_locators, default_unicast_locators)                   \
    X(PRODUCT, participant, product_version, product_version)                                      \
    X(PARTITION, participant, partition, partition.name)                                           \
    X(TEXT, participant, participant_name, participant_name.name)                                  \
    X(TEXT, participant, participant_role_name, participant_name.role_name)                        \
    X(TRANSPORTS, participant, transport_info, transport_info)

// Members both endpoint kinds record alike.
#define QEL_ENDPOINT_MEMBER_GETTERS(X, topic)                                                      \
    X(TEXT, topic, topic_name, topic_name)                                                         \
    X(TEXT, topic, type_name, type_name)                                                           \
    X(TYPE_OBJECT, topic, type, type)                                                              \
    X(KEY, topic, key, key)                                                                        \
    X(KEY, topic, participant_key, participant_key)                                                \
    X(UNSIGNED, topic, durability_kind, durability.kind)                                           \
    X(UNSIGNED, topic, liveliness_kind, liveliness.kind)                                           \
    X(UNSIGNED, topic, reliability_kind, reliability.kind)                                         \
    X(UNSIGNED, topic, reliability_acknowledgment_kind, reliability.acknowledgment_kind)           \
    X(UNSIGNED, topic, ownership_kind, ownership.kind)                                             \
    X(UNSIGNED, topic, destination_order_kind, destination_order.kind)                             \
    X(UNSIGNED, topic, destination_order_scope, destination_order.scope)                           \
    X(UNSIGNED, topic, presentation_access_scope, presentation.access_scope)                       \
    X(UNSIGNED, topic, service, service.kind)                                                      \
    X(SIGNED, topic, liveliness_assertions_per_lease_duration,                                     \
      liveliness.assertions_per_lease_duration)                                                    \
    X(BOOLEAN, topic, durability_direct_communication, durability.direct_communication)            \
    X(BOOLEAN, topic, presentation_coherent_access, presentation.coherent_access)                  \
    X(BOOLEAN, topic, presentation_ordered_access, presentation.ordered_access)                    \
    X(BOOLEAN, topic, disable_positive_acks, disable_positive_acks)                                \
    X(DURATION, topic, deadline_period, deadline.period)                                           \
    X(DURATION, topic, latency_budget_duration, latency_budget.duration)                           \
    X(DURATION, topic, liveliness_lease_duration, liveliness.lease_duration)                       \
    X(DURATION, topic, reliability_max_blocking_time, reliability.max_blocking_time)               \
    X(DURATION, topic, destination_order_source_timestamp_tolerance,                               \
      destination_order.source_timestamp_tolerance)                                                \
    X(OCTETS, topic, user_data, user_data.value)                                                   \
    X(OCTETS, topic, topic_data, topic_data.value)                                                 \
    X(OCTETS, topic, group_data, group_data.value)                                                 \
    X(PARTITION, topic, partition, partition.name)                                                 \
    X(PROPERTIES, topic, property, property.value)                                                 \
    X(LOCATORS, topic, unicast_locators, unicast_locators)                                         \
    X(GUID, topic, virtual_guid, virtual_guid)                                                     \
    X(PROTOCOL, topic, rtps_protocol_version, rtps_protocol_version)                               \
    X(VENDOR, topic, rtps_vendor_id, rtps_vendor_id)                                               \
    X(PRODUCT, topic, product_version, product_version)

// Expands the shared endpoint entries with publication as the topic, then adds the members that
// the subscription list does not have. The suffix becomes part of the method name and so has to be
// unique within a topic, while the last argument is a path into the record; the two may differ.
// For example, publication_role_name reads publication_name.role_name, and
// durability_service_cleanup_delay reads durability_service.service_cleanup_delay. Renaming a
// suffix renames the getter, while changing the path alters what an existing column holds.
#define QEL_PUBLICATION_MEMBER_GETTERS(X)                                                          \
    QEL_ENDPOINT_MEMBER_GETTERS(X, publication)                                                    \
    X(TEXT, publication, publication_name, publication_name.name)                                  \
    X(TEXT, publication, publication_role_name, publication_name.role_name)                        \
    X(KEY, publication, publisher_key, publisher_key)                                              \
    X(UNSIGNED, publication, durability_service_history_kind, durability_service.history_kind)     \
    X(SIGNED, publication, durability_service_history_depth, durability_service.history_depth)     \
    X(SIGNED, publication, durability_service_max_samples, durability_service.max_samples)         \
    X(SIGNED, publication, durability_service_max_instances, durability_service.max_instances)     \
    X(SIGNED, publication, durability_service_max_samples_per_instance,                            \
      durability_service.max_samples_per_instance)                                                 \
    X(SIGNED, publication, ownership_strength, ownership_strength.value)                           \
    X(DURATION, publication, durability_service_cleanup_delay,                                     \
      durability_service.service_cleanup_delay)                                                    \
    X(DURATION, publication, lifespan_duration, lifespan.duration)                                 \
    X(LOCATOR_FILTER, publication, locator_filter, locator_filter)

// The shared endpoint entries again, this time for subscription, followed by the reader's own
// members. X(KEY, subscription, subscriber_key, subscriber_key) yields
// get_subscription_subscriber_key, which passes record.subscriber_key to value_KEY. The members
// type_consistency_kind, subscriber_key, multicast_locators and content_filter_property have an
// entry here but none among the setters, so they are recorded without being written back.
#define QEL_SUBSCRIPTION_MEMBER_GETTERS(X)                                                         \
    QEL_ENDPOINT_MEMBER_GETTERS(X, subscription)                                                   \
    X(TEXT, subscription, subscription_name, subscription_name.name)                               \
    X(TEXT, subscription, subscription_role_name, subscription_name.role_name)                     \
    X(KEY, subscription, subscriber_key, subscriber_key)                                           \
    X(UNSIGNED, subscription, type_consistency_kind, type_consistency.kind)                        \
    X(DURATION, subscription, time_based_filter_minimum_separation,                                \
      time_based_filter.minimum_separation)                                                        \
    X(LOCATORS, subscription, multicast_locators, multicast_locators)                              \
    X(CONTENT_FILTER, subscription, content_filter_property, content_filter_property)

// Joins the three topics so that one expansion covers all listed getters. X must accept four
// arguments. For an entry to compile, its family needs a QEL_BUILTIN_GETTER_RESULT_ macro below
// and a value_ function in BuiltinTopicValues.cxx, and its topic needs an as_ function in
// BuiltinTopicRecords.hpp. A new member of an existing family therefore takes one new entry, while
// a new family takes the entry, the result macro and the value function.
#define QEL_BUILTIN_TOPIC_MEMBER_GETTERS(X)                                                        \
    QEL_PARTICIPANT_MEMBER_GETTERS(X)                                                              \
    QEL_PUBLICATION_MEMBER_GETTERS(X)                                                              \
    QEL_SUBSCRIPTION_MEMBER_GETTERS(X)
// clang-format on

// The value type each family's getter returns.
#define QEL_BUILTIN_GETTER_RESULT_KEY const OctetVector &
// The reference leads to the provider's shared octet buffer, not into the sample. The next getter
// with an octet result on the same provider overwrites it, so copy the value before calling
// another.
#define QEL_BUILTIN_GETTER_RESULT_OCTETS const OctetVector &
// Always the full vendor array, so the length does not depend on the sample. The setter copies the
// octets back into the same array.
#define QEL_BUILTIN_GETTER_RESULT_VENDOR const OctetVector &
// The octets of the GUID's value array in their stored order. KEY results have this same form,
// because a key is converted to a GUID before it is copied.
#define QEL_BUILTIN_GETTER_RESULT_GUID const OctetVector &
// A serialized type rather than a pointer to one. It is empty when the endpoint has neither a type
// object nor a type code; a failed conversion or serialization throws instead of giving an empty
// value.
#define QEL_BUILTIN_GETTER_RESULT_TYPE_OBJECT const OctetVector &
// Wide enough to keep the top bit of a 32-bit mask as part of the number: 0x80000000 is returned
// as 2147483648, not as a negative value. The INT32 setter narrows it back to the same bits.
#define QEL_BUILTIN_GETTER_RESULT_UNSIGNED int64_t
// The sign survives the widening, so a member of -1 is returned as -1. Under UNSIGNED the same
// bits would be 4294967295, so changing a member's family changes the stored numbers.
#define QEL_BUILTIN_GETTER_RESULT_SIGNED int64_t
// An integer column holding 0 or 1, whatever nonzero value the member uses for true.
#define QEL_BUILTIN_GETTER_RESULT_BOOLEAN int64_t
// One count of nanoseconds: 1 s and 500000000 ns give 1500000000. The infinite duration gives
// 2147483649147483647, which still fits in 64 signed bits.
#define QEL_BUILTIN_GETTER_RESULT_DURATION int64_t
// The reference leads to the provider's shared string, which all the text families below use as
// well, so the next such getter replaces it. A null member reads as empty text, and the column
// cannot tell the two apart.
#define QEL_BUILTIN_GETTER_RESULT_TEXT const std::string &
// Major and minor joined by a dot, as in 2.5. The PROTOCOL setter expects exactly these two
// numbers, so the two forms have to change together.
#define QEL_BUILTIN_GETTER_RESULT_PROTOCOL const std::string &
// Four numbers joined by dots: major, minor, release and revision. The setter rejects a text with
// fewer or more parts.
#define QEL_BUILTIN_GETTER_RESULT_PRODUCT const std::string &
// The partition names with a separator between them and none at the end. An empty sequence and a
// sequence holding one empty name both give empty text.
#define QEL_BUILTIN_GETTER_RESULT_PARTITION const std::string &
// Name, value and propagate flag for each property, the flag being written as 1 or 0. An empty
// sequence gives empty text.
#define QEL_BUILTIN_GETTER_RESULT_PROPERTIES const std::string &
// One labelled group of kind, port, encapsulations and address per locator. The same rendering is
// nested inside the LOCATOR_FILTER text, so a change to it alters both families.
#define QEL_BUILTIN_GETTER_RESULT_LOCATORS const std::string &
// A class id and a maximum message size per transport, both labelled. No setter reads this text
// back.
#define QEL_BUILTIN_GETTER_RESULT_TRANSPORTS const std::string &
// Empty when the policy has no filter name, even if it holds locator filters. Otherwise the
// filters stand between double brackets, and each one has a bracketed list of its own locators.
#define QEL_BUILTIN_GETTER_RESULT_LOCATOR_FILTER const std::string &
// Empty unless the topic names, the filter class and the expression are all present, so a partly
// filled property is not recorded in part. The parameters come last, between double brackets.
#define QEL_BUILTIN_GETTER_RESULT_CONTENT_FILTER const std::string &

// The members older recordings read back, with the text logged when a member cannot be sized
// or copied ("" where nothing is logged). No setter restores the keys, partitions, properties,
// locators, filters, lease durations or the participant's other members.
// clang-format off
#define QEL_ENDPOINT_MEMBER_SETTERS(X, topic, Topic)                                               \
    X(BOUNDED_TEXT, topic, topic_name, topic_name, "topic name string (null)")                    \
    X(BOUNDED_TEXT, topic, type_name, type_name, "type name string (null)")                       \
    X(INT32, topic, durability_kind, durability.kind, "")                                          \
    X(INT32, topic, liveliness_kind, liveliness.kind, "")                                          \
    X(INT32, topic, reliability_kind, reliability.kind, "")                                        \
    X(INT32, topic, reliability_acknowledgment_kind, reliability.acknowledgment_kind, "")          \
    X(INT32, topic, ownership_kind, ownership.kind, "")                                            \
    X(INT32, topic, destination_order_kind, destination_order.kind, "")                            \
    X(INT32, topic, destination_order_scope, destination_order.scope, "")                          \
    X(INT32, topic, presentation_access_scope, presentation.access_scope, "")                      \
    X(INT32, topic, service, service.kind, "")                                                     \
    X(BOOLEAN, topic, durability_direct_communication, durability.direct_communication, "")        \
    X(BOOLEAN, topic, presentation_coherent_access, presentation.coherent_access, "")              \
    X(BOOLEAN, topic, presentation_ordered_access, presentation.ordered_access, "")                \
    X(BOOLEAN, topic, disable_positive_acks, disable_positive_acks, "")                            \
    X(DURATION, topic, deadline_period, deadline.period, "")                                       \
    X(DURATION, topic, latency_budget_duration, latency_budget.duration, "")                       \
    X(DURATION, topic, liveliness_lease_duration, liveliness.lease_duration, "")                   \
    X(DURATION, topic, reliability_max_blocking_time, reliability.max_blocking_time, "")           \
    X(DURATION, topic, destination_order_source_timestamp_tolerance,                               \
      destination_order.source_timestamp_tolerance, "")                                            \
    X(OCTETS, topic, user_data, user_data.value,                                                   \
      "ensure length of " Topic " data's user_data sequence")                                      \
    X(OCTETS, topic, topic_data, topic_data.value,                                                 \
      "ensure length of " Topic " data's topic_data sequence")                                     \
    X(GUID, topic, virtual_guid, virtual_guid, "")                                                 \
    X(PROTOCOL, topic, rtps_protocol_version, rtps_protocol_version, "")                           \
    X(PRODUCT, topic, product_version, product_version, "")                                        \
    X(VENDOR, topic, rtps_vendor_id, rtps_vendor_id, "")

// X takes a fifth argument, the log text, which has to be a string literal because the endpoint
// list joins it with the Topic literal. INT32 serves members that the getters split into UNSIGNED
// and SIGNED. The two type families appear under publication alone: their assign functions take a
// publication record, since they also clear its type_code, and would not compile for a
// subscription. Both write the member type, so if both setters run on one record, the later call
// decides. The typecode column has no getter in these lists.
#define QEL_BUILTIN_TOPIC_MEMBER_SETTERS(X)                                                        \
    X(INT32, participant, dds_builtin_endpoints, dds_builtin_endpoints, "")                        \
    X(INT32, participant, available_builtin_endpoints_ext, available_builtin_endpoints_ext, "")    \
    X(OCTETS, participant, user_data, user_data.value,                                             \
      "ensure length of Participant data's user data octet sequence")                              \
    X(PROTOCOL, participant, rtps_protocol_version, rtps_protocol_version, "")                     \
    X(PRODUCT, participant, product_version, product_version, "")                                  \
    X(VENDOR, participant, rtps_vendor_id, rtps_vendor_id, "")                                     \
    X(DUPLICATED_TEXT, participant, participant_name, participant_name.name,                       \
      "duplicate participant name string")                                                         \
    X(DUPLICATED_TEXT, participant, participant_role_name, participant_name.role_name,             \
      "duplicate participant role name string")                                                    \
    QEL_ENDPOINT_MEMBER_SETTERS(X, publication, "Publication")                                     \
    X(INT32, publication, durability_service_history_kind, durability_service.history_kind, "")    \
    X(INT32, publication, durability_service_history_depth, durability_service.history_depth, "")  \
    X(INT32, publication, durability_service_max_samples, durability_service.max_samples, "")      \
    X(INT32, publication, durability_service_max_instances, durability_service.max_instances, "")  \
    X(INT32, publication, durability_service_max_samples_per_instance,                             \
      durability_service.max_samples_per_instance, "")                                             \
    X(INT32, publication, ownership_strength, ownership_strength.value, "")                        \
    X(DURATION, publication, durability_service_cleanup_delay,                                     \
      durability_service.service_cleanup_delay, "")                                                \
    X(DURATION, publication, lifespan_duration, lifespan.duration, "")                             \
    X(OCTETS, publication, group_data, group_data.value,                                           \
      "ensure length of Publication data's group_data sequence")                                   \
    X(TYPE_OBJECT, publication, type, type, "type object from octet vector")                       \
    X(TYPE_CODE, publication, typecode, type, "convert type-code into type-object")                \
    X(DUPLICATED_TEXT, publication, publication_name, publication_name.name,                       \
      "duplicate publication name string")                                                         \
    X(DUPLICATED_TEXT, publication, publication_role_name, publication_name.role_name,             \
      "duplicate publication role name string")                                                    \
    QEL_ENDPOINT_MEMBER_SETTERS(X, subscription, "Subscription")                                   \
    X(DURATION, subscription, time_based_filter_minimum_separation,                                \
      time_based_filter.minimum_separation, "")                                                    \
    X(OCTETS, subscription, group_data, group_data.value,                                          \
      "ensure length of Subscription data's group data octet sequence")                            \
    X(DUPLICATED_TEXT, subscription, subscription_name, subscription_name.name,                    \
      "duplicate subscription name string")                                                        \
    X(DUPLICATED_TEXT, subscription, subscription_role_name, subscription_name.role_name,          \
      "duplicate subscription role name string")
// clang-format on

// The value type each family's setter takes.
#define QEL_BUILTIN_SETTER_VALUE_INT32 int64_t
// The setter keeps the low octet of the number without reducing it to 0 or 1: 1 stays 1, while 256
// becomes 0.
#define QEL_BUILTIN_SETTER_VALUE_BOOLEAN int64_t
// Nanoseconds, as the getter returns them. The stored infinite value is recognised before any
// splitting, because as plain nanoseconds it would be 2147483649 s and 147483647 ns, whose seconds
// exceed 32 bits. Other values have their seconds clamped to the 32-bit range.
#define QEL_BUILTIN_SETTER_VALUE_DURATION int64_t
// An empty vector leaves the sequence as it was, so it does not clear octets that the record
// already holds. Lengths above the 32-bit signed maximum fail the precondition check before
// anything is copied.
#define QEL_BUILTIN_SETTER_VALUE_OCTETS const OctetVector &
// Unlike OCTETS, an empty vector has an effect here: the record loses its type object and its type
// code. Both are also cleared before the bytes are tried, so a blob that cannot be read leaves no
// type behind.
#define QEL_BUILTIN_SETTER_VALUE_TYPE_OBJECT const OctetVector &
// Carries the same serialized form as TYPE_OBJECT and differs in the message that is logged on
// failure.
#define QEL_BUILTIN_SETTER_VALUE_TYPE_CODE const OctetVector &
// An empty vector is logged as a warning and leaves the member unchanged.
#define QEL_BUILTIN_SETTER_VALUE_GUID const OctetVector &
// An empty vector is skipped without a log entry, in contrast to GUID.
#define QEL_BUILTIN_SETTER_VALUE_VENDOR const OctetVector &
// Parsed up to the first line break. 2.5 sets major 2 and minor 5; 2 alone or 2.5.1 is logged and
// changes neither field, because the parts are assigned after the whole text has parsed.
#define QEL_BUILTIN_SETTER_VALUE_PROTOCOL const std::string &
// Each part is reduced to its low octet and then read as a signed character, so the 4294967295
// that the getter writes for -1 becomes 255 and then -1 again.
#define QEL_BUILTIN_SETTER_VALUE_PRODUCT const std::string &
// The setter frees the old string and stores a duplicate that the record then holds, so the value
// need not outlive the call. Empty text keeps the old string.
#define QEL_BUILTIN_SETTER_VALUE_DUPLICATED_TEXT const std::string &
// The member must already point to a string. A null one is logged and stays null, whereas
// DUPLICATED_TEXT would give it a new string. Empty text changes nothing and is not logged.
#define QEL_BUILTIN_SETTER_VALUE_BOUNDED_TEXT const std::string &
