/* The policies a route's automatic QoS follows, one descriptor each: where discovery keeps what
 * an endpoint shows of it, where a QoS holds it, how the endpoints of a topic join into one
 * value, and whether a running writer keeps what it offered. Every step of the automatic QoS
 * (reading an endpoint, joining a topic's endpoints, comparing summaries, applying a summary to
 * a port's QoS, raising a summary to a live writer's offer) walks ROUTERAutoQosPolicies. */
#ifndef router_ddsAdapter_DdsAutoQos_h
#define router_ddsAdapter_DdsAutoQos_h

#include "dds/Qos.h"

#include <algorithm>
#include <vector>

/* What one endpoint offers (a publication) or requests (a subscription) of the policies a route's
 * automatic QoS follows. */
struct ROUTERDiscoveredQos {
    DDS_OwnershipQosPolicyKind ownershipKind = DDS_SHARED_OWNERSHIP_QOS;
    DDS_ReliabilityQosPolicyKind reliabilityKind = DDS_BEST_EFFORT_RELIABILITY_QOS;
    DDS_DurabilityQosPolicyKind durabilityKind = DDS_VOLATILE_DURABILITY_QOS;
    DDS_DestinationOrderQosPolicyKind destinationOrderKind =
        DDS_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS;
    DDS_DestinationOrderQosPolicyScopeKind destinationOrderScope =
        DDS_INSTANCE_SCOPE_DESTINATIONORDER_QOS;
    struct DDS_HistoryQosPolicy history = {DDS_KEEP_LAST_HISTORY_QOS, 1};
    std::vector<DDS_DataRepresentationId_t> representation;
    bool operator==(const ROUTERDiscoveredQos &other) const;
};

/* How the endpoints of a topic join into one value: for publications the least any of them
 * offers (a reader asking for it matches them all), for subscriptions the most any of them
 * requests (a writer offering it matches them all); a policy that does not order is the
 * earliest endpoint's still there. */
enum class ROUTERAutoQosJoin { ORDERED, EARLIEST };

/* A policy that is one value in both (an enumeration that orders, or not), described by
 * `Policy`: how it joins (`joining`), whether a live writer raises it (`raisedByLiveWriter`),
 * `discovered(q)` (its field in ROUTERDiscoveredQos) and `value(qos)` (its field in a DDS QoS or in
 * an endpoint's built-in topic data). */
template <typename Policy> struct ROUTERAutoQosValue {
    template <typename Data> static void read(ROUTERDiscoveredQos &qos, const Data &data) {
        Policy::discovered(qos) = Policy::value(data);
    }
    static void join(ROUTERDiscoveredQos &summary, const ROUTERDiscoveredQos &endpoint,
                     bool least) {
        if constexpr (Policy::joining == ROUTERAutoQosJoin::ORDERED) {
            auto &value = Policy::discovered(summary);
            const auto other = Policy::discovered(endpoint);
            value = least ? std::min(value, other) : std::max(value, other);
        }
    }
    static void takeEarliest(ROUTERDiscoveredQos &summary, const ROUTERDiscoveredQos &earliest) {
        if constexpr (Policy::joining == ROUTERAutoQosJoin::EARLIEST) {
            Policy::discovered(summary) = Policy::discovered(earliest);
        }
    }
    static bool equal(const ROUTERDiscoveredQos &a, const ROUTERDiscoveredQos &b) {
        return Policy::discovered(a) == Policy::discovered(b);
    }
    /* The configuration left it at the participant's default: the topic's. */
    template <typename Qos>
    static void apply(const ROUTERDiscoveredQos &topic, const Qos &configured, const Qos &defaults,
                      Qos *qos) {
        if (Policy::value(configured) == Policy::value(defaults)) {
            Policy::value(*qos) = Policy::discovered(topic);
        }
    }
    static void raise(ROUTERDiscoveredQos &summary, const DDS_DataWriterQos &live) {
        if constexpr (Policy::raisedByLiveWriter) {
            Policy::discovered(summary) =
                std::max(Policy::discovered(summary), Policy::value(live));
        }
    }
};

#define ROUTER_AUTO_QOS_VALUE(Name, field, policy, member, joinKind, raised)                       \
    struct Name : ROUTERAutoQosValue<Name> {                                                       \
        static constexpr ROUTERAutoQosJoin joining = ROUTERAutoQosJoin::joinKind;                  \
        static constexpr bool raisedByLiveWriter = raised;                                         \
        template <typename Q> static auto &discovered(Q &qos) { return qos.field; }                \
        template <typename Q> static auto &value(Q &qos) { return qos.policy.member; }             \
    }

ROUTER_AUTO_QOS_VALUE(ROUTERAutoQosDurability, durabilityKind, durability, kind, ORDERED, true);
ROUTER_AUTO_QOS_VALUE(ROUTERAutoQosReliability, reliabilityKind, reliability, kind, ORDERED, true);
ROUTER_AUTO_QOS_VALUE(ROUTERAutoQosOwnership, ownershipKind, ownership, kind, EARLIEST, false);
ROUTER_AUTO_QOS_VALUE(ROUTERAutoQosDestinationOrder, destinationOrderKind, destination_order, kind,
                      ORDERED, true);
ROUTER_AUTO_QOS_VALUE(ROUTERAutoQosDestinationOrderScope, destinationOrderScope, destination_order,
                      scope, ORDERED, false);

#undef ROUTER_AUTO_QOS_VALUE

/* History: the deepest of the endpoints' (keep-all deepest), whatever the side; the
 * configuration leaves it to discovery when both kind and depth are the defaults. */
struct ROUTERAutoQosHistory {
    static bool deeper(const DDS_HistoryQosPolicy &a, const DDS_HistoryQosPolicy &b) {
        return a.kind != DDS_KEEP_ALL_HISTORY_QOS &&
               (b.kind == DDS_KEEP_ALL_HISTORY_QOS || b.depth > a.depth);
    }
    template <typename Data> static void read(ROUTERDiscoveredQos &qos, const Data &data) {
        qos.history = data.history;
    }
    static void join(ROUTERDiscoveredQos &summary, const ROUTERDiscoveredQos &endpoint, bool) {
        if (deeper(summary.history, endpoint.history)) {
            summary.history = endpoint.history;
        }
    }
    static void takeEarliest(ROUTERDiscoveredQos &, const ROUTERDiscoveredQos &) {}
    static bool equal(const ROUTERDiscoveredQos &a, const ROUTERDiscoveredQos &b) {
        return a.history.kind == b.history.kind &&
               (a.history.kind == DDS_KEEP_ALL_HISTORY_QOS || a.history.depth == b.history.depth);
    }
    template <typename Qos>
    static void apply(const ROUTERDiscoveredQos &topic, const Qos &configured, const Qos &defaults,
                      Qos *qos) {
        if (configured.history.kind == defaults.history.kind &&
            configured.history.depth == defaults.history.depth) {
            /* A keep-all history has no depth: the one an endpoint shows with it is left out,
             * so that endpoints that differ only there change nothing. */
            qos->history.kind = topic.history.kind;
            if (topic.history.kind != DDS_KEEP_ALL_HISTORY_QOS) {
                qos->history.depth = topic.history.depth;
            }
        }
    }
    static void raise(ROUTERDiscoveredQos &summary, const DDS_DataWriterQos &live) {
        if (live.history.kind == DDS_KEEP_ALL_HISTORY_QOS ||
            (summary.history.kind != DDS_KEEP_ALL_HISTORY_QOS &&
             live.history.depth > summary.history.depth)) {
            summary.history = live.history;
        }
    }
};

/* Data representation: the earliest endpoint's list; the writer chooses from it itself
 * (DdsStreamWriter.cxx) and the reader takes every representation whatever it shows
 * (DdsStreamReader.cxx), so it applies nothing here. */
struct ROUTERAutoQosRepresentation {
    template <typename Data> static void read(ROUTERDiscoveredQos &qos, const Data &data) {
        const DDS_DataRepresentationIdSeq &ids = data.representation.value;
        qos.representation.assign(ids._contiguous_buffer, ids._contiguous_buffer + ids._length);
    }
    static void join(ROUTERDiscoveredQos &, const ROUTERDiscoveredQos &, bool) {}
    static void takeEarliest(ROUTERDiscoveredQos &summary, const ROUTERDiscoveredQos &earliest) {
        summary.representation = earliest.representation;
    }
    static bool equal(const ROUTERDiscoveredQos &a, const ROUTERDiscoveredQos &b) {
        return a.representation == b.representation;
    }
    template <typename Qos>
    static void apply(const ROUTERDiscoveredQos &, const Qos &, const Qos &, Qos *) {}
    static void raise(ROUTERDiscoveredQos &, const DDS_DataWriterQos &) {}
};

template <typename... Policies> struct ROUTERAutoQosPolicyList {
    template <typename Step> static void forEach(Step &&step) { (step(Policies{}), ...); }
    template <typename Test> static bool all(Test &&test) { return (test(Policies{}) && ...); }
};

using ROUTERAutoQosPolicies =
    ROUTERAutoQosPolicyList<ROUTERAutoQosDurability, ROUTERAutoQosReliability,
                            ROUTERAutoQosOwnership, ROUTERAutoQosDestinationOrder,
                            ROUTERAutoQosDestinationOrderScope, ROUTERAutoQosHistory,
                            ROUTERAutoQosRepresentation>;

/* What an endpoint's built-in topic data shows of each policy. */
template <typename Data> ROUTERDiscoveredQos ROUTERDiscoveredQos_of(const Data &data) {
    ROUTERDiscoveredQos qos;
    ROUTERAutoQosPolicies::forEach([&](auto policy) { decltype(policy)::read(qos, data); });
    return qos;
}

/* Joins an endpoint after the first into a topic's summary (`least` for publications). */
inline void ROUTERDiscoveredQos_join(ROUTERDiscoveredQos *summary,
                                     const ROUTERDiscoveredQos &endpoint, bool least) {
    ROUTERAutoQosPolicies::forEach(
        [&](auto policy) { decltype(policy)::join(*summary, endpoint, least); });
}

/* The summary takes the policies that do not order from the earliest endpoint still there. */
inline void ROUTERDiscoveredQos_takeEarliest(ROUTERDiscoveredQos *summary,
                                             const ROUTERDiscoveredQos &earliest) {
    ROUTERAutoQosPolicies::forEach(
        [&](auto policy) { decltype(policy)::takeEarliest(*summary, earliest); });
}

/* The summary raised to what a live writer offers of the policies it keeps. */
inline void ROUTERDiscoveredQos_raiseToOffer(ROUTERDiscoveredQos *summary,
                                             const DDS_DataWriterQos &live) {
    ROUTERAutoQosPolicies::forEach([&](auto policy) { decltype(policy)::raise(*summary, live); });
}

/* Policies the configuration left at the participant's defaults take the discovered topic's. */
template <typename Qos>
void ROUTERDiscoveredTopic_applyQos(const struct ROUTERDiscoveredQos *topic, const Qos &configured,
                                    const Qos &defaults, Qos *qos) {
    ROUTERAutoQosPolicies::forEach(
        [&](auto policy) { decltype(policy)::apply(*topic, configured, defaults, qos); });
}

inline bool ROUTERDiscoveredQos::operator==(const ROUTERDiscoveredQos &other) const {
    return ROUTERAutoQosPolicies::all(
        [&](auto policy) { return decltype(policy)::equal(*this, other); });
}

#endif /* router_ddsAdapter_DdsAutoQos_h */
