/*
 * Finds the first policy that stops a live reader or writer from taking a new QoS. A probe starts
 * as a copy of the current QoS; the wanted policies are put into it one at a time, and the
 * equality function for the whole QoS tells whether that one made a difference. The first hit ends
 * the search and its name is returned.
 */
#include "router/ddsAdapter/DdsQosChange.h"

namespace {

/* Whether `wanted`'s policy, put into a copy of `current`, makes it differ: the copy lends the
 * policy shallowly and gets its own back before it is finalized. */
template <typename Qos, typename Policy>
bool differs(Qos *probe, const Qos &current, const Qos &wanted, Policy Qos::*policy,
             DDS_Boolean (*equals)(const Qos *, const Qos *)) {
    Policy own = probe->*policy;
    probe->*policy = wanted.*policy;
    // All other policies in the probe still equal the current ones, so an unequal result can only
    // come from the one lent. This holds only because each call puts the probe's own policy back.
    bool result = !equals(probe, &current);
    probe->*policy = own;
    return result;
}

// Each use ends in an open else, so a row of them forms one if-else chain and the last needs an
// empty body. It relies on the locals probe, current, wanted, equals and found and on the typedef
// Qos of the function around it.
#define ROUTER_QOS_POLICY(name)                                                                    \
    if (differs(&probe, *current, *wanted, &Qos::name, equals)) {                                  \
        found = #name;                                                                             \
    } else

} // namespace

const char *ROUTERDdsQosChange_immutableReaderPolicy(const struct DDS_DataReaderQos *current,
                                                     const struct DDS_DataReaderQos *wanted) {
    typedef DDS_DataReaderQos Qos;
    DDS_Boolean (*equals)(const Qos *, const Qos *) = DDS_DataReaderQos_equals;
    Qos probe;
    DDS_DataReaderQos_initialize(&probe);
    DDS_DataReaderQos_copy(&probe, current);
    const char *found = nullptr;
    // The order decides what is reported: if durability and deadline both differ, the result is
    // "durability". A difference in a policy not listed here goes unreported and gives null.
    ROUTER_QOS_POLICY(durability)
    ROUTER_QOS_POLICY(reliability)
    ROUTER_QOS_POLICY(history)
    ROUTER_QOS_POLICY(resource_limits)
    ROUTER_QOS_POLICY(ownership)
    ROUTER_QOS_POLICY(destination_order)
    ROUTER_QOS_POLICY(liveliness)
    ROUTER_QOS_POLICY(deadline)
    ROUTER_QOS_POLICY(latency_budget)
    ROUTER_QOS_POLICY(representation)
    ROUTER_QOS_POLICY(type_consistency)
    ROUTER_QOS_POLICY(reader_resource_limits)
    ROUTER_QOS_POLICY(protocol)
    ROUTER_QOS_POLICY(property)
    ROUTER_QOS_POLICY(service)
    ROUTER_QOS_POLICY(subscription_name) {}
    DDS_DataReaderQos_finalize(&probe);
    // Points to a string literal made by the macro, so it outlives the probe and must not be
    // freed.
    return found;
}

const char *ROUTERDdsQosChange_immutableWriterPolicy(const struct DDS_DataWriterQos *current,
                                                     const struct DDS_DataWriterQos *wanted) {
    typedef DDS_DataWriterQos Qos;
    DDS_Boolean (*equals)(const Qos *, const Qos *) = DDS_DataWriterQos_equals;
    Qos probe;
    DDS_DataWriterQos_initialize(&probe);
    DDS_DataWriterQos_copy(&probe, current);
    const char *found = nullptr;
    // Policies that only writers have, such as publish_mode, are listed here as well; a new
    // immutable policy needs its own entry before the last one.
    ROUTER_QOS_POLICY(durability)
    ROUTER_QOS_POLICY(reliability)
    ROUTER_QOS_POLICY(history)
    ROUTER_QOS_POLICY(resource_limits)
    ROUTER_QOS_POLICY(ownership)
    ROUTER_QOS_POLICY(destination_order)
    ROUTER_QOS_POLICY(liveliness)
    ROUTER_QOS_POLICY(deadline)
    ROUTER_QOS_POLICY(latency_budget)
    ROUTER_QOS_POLICY(representation)
    ROUTER_QOS_POLICY(durability_service)
    ROUTER_QOS_POLICY(transport_priority)
    ROUTER_QOS_POLICY(writer_resource_limits)
    ROUTER_QOS_POLICY(protocol)
    ROUTER_QOS_POLICY(publish_mode)
    ROUTER_QOS_POLICY(property)
    ROUTER_QOS_POLICY(service)
    ROUTER_QOS_POLICY(topic_query_dispatch)
    ROUTER_QOS_POLICY(publication_name) {}
    DDS_DataWriterQos_finalize(&probe);
    return found;
}
