// The discovery registry on its own: topics, partitions, endpoints and types as discovery
// samples assert and remove them.
#include "DdsAdapterTestSupport.hpp"
#include "TypeCodeHolder.hpp"

#include "router/ddsAdapter/DdsDiscovery.h"

using namespace qel::router::testing;

namespace {

// Feeds hand-made discovery data straight into a registry, with no participants or network, and
// checks the change flag and the lists it leaves. A small number stands for an endpoint: asserting
// the same number again updates that endpoint, and a new number adds one. All endpoints are on
// topic "T" with type name "ShapeType", so they meet in one topic entry per side. The tests share
// discovery_ between their steps, and each expected value builds on the calls before it; init
// starts over with an empty registry.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { init(1); }
    void TearDown() override { ROUTERDdsDiscovery_finalize(&discovery_); }
    void init(int partitions) {
        // Tests call init again to start over, so the earlier content is released first. On the
        // first call, from SetUp, the registry is merely value-initialized, and finalizing must
        // cope with that.
        ROUTERDdsDiscovery_finalize(&discovery_);
        // The first field switches partition tracking: 1 keeps a partition list per topic, 0
        // leaves it empty.
        ROUTERDdsDiscoveryProperty property = {partitions, 65536, 0};
        ASSERT_EQ(ROUTERDdsDiscovery_initialize(&discovery_, &property), 1);
    }

    static DDS_InstanceHandle_t handle(int n) {
        DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
        // The number fills the last key byte and the other bytes stay zero, so equal numbers give
        // equal handles. Only 0 to 255 are distinct: 257 would give the handle of 1.
        h.keyHash.value[15] = static_cast<DDS_Octet>(n);
        h.keyHash.length = 16;
        h.isValid = 1;
        return h;
    }

    // Asserts writer n on "T" in the partitions; returns the change flag.
    int assertWriter(int n, std::vector<const char *> partitions,
                     const DDS_TypeCode *type = nullptr) {
        DDS_PublicationBuiltinTopicData data;
        DDS_PublicationBuiltinTopicData_initialize(&data);
        // The initial strings are freed before duplicates take their place; the finalize call
        // below releases the duplicates.
        DDS_String_free(data.topic_name);
        DDS_String_free(data.type_name);
        data.topic_name = DDS_String_dup("T");
        data.type_name = DDS_String_dup("ShapeType");
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        // The data gets a clone, so the caller's type stays the caller's when the data is
        // finalized.
        data.type_code =
            type != nullptr
                ? DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), type, &ex)
                : nullptr;
        // An empty vector gives a sequence of length 0, which is how a writer without a partition
        // list is announced.
        DDS_StringSeq_from_array(&data.partition.name, partitions.data(),
                                 static_cast<DDS_Long>(partitions.size()));
        // Neither 0 nor 1, so a call that leaves the flag unset fails the test's comparison.
        int changed = -1;
        DDS_InstanceHandle_t h = handle(n);
        EXPECT_NE(ROUTERDdsDiscovery_assertDiscoveredPublication(&discovery_, &changed, &h, &data),
                  nullptr);
        // The data ends here, yet the tests read names, partitions and type codes from the
        // registry later, so the registry can't lean on this memory.
        DDS_PublicationBuiltinTopicData_finalize(&data);
        return changed;
    }

    int removeWriter(int n, bool *topicGone = nullptr) {
        int changed = -1;
        ROUTERDiscoveredTopic *topic = nullptr;
        // Receives the topic when its last endpoint goes, and destroys it on return; it stays
        // empty while the topic lives on. The call must return 1 even for a handle that was never
        // asserted.
        std::unique_ptr<ROUTERDiscoveredTopic> removed;
        DDS_InstanceHandle_t h = handle(n);
        EXPECT_EQ(ROUTERDdsDiscovery_removeDiscoveredPublication(&discovery_, &changed, &topic,
                                                                 &removed, &h),
                  1);
        if (topicGone != nullptr) {
            *topicGone = removed != nullptr;
        }
        return changed;
    }

    // Gives "name/count " for each partition in list order, as in "A/2 B/1 ". "none" means that
    // the topic is missing, an empty text that it exists without partitions.
    std::string partitions() {
        ROUTERDiscoveredTopic *topic =
            ROUTERDdsDiscovery_lookupDiscoveredTopic(&discovery_._pubTopicList, "T");
        if (topic == nullptr) {
            return "none";
        }
        std::string text;
        for (auto &info : topic->_partitionInfoList) {
            text += info->partitionName + "/" + std::to_string(info->remoteEndpointCount) + " ";
        }
        // The topic holds its partitions twice, as a counted list and as a sequence, and the two
        // must stay the same length.
        EXPECT_EQ(topic->_partitionSeq.element_count,
                  static_cast<DDS_Long>(topic->_partitionInfoList.size()));
        return text;
    }

    ROUTERDdsDiscovery discovery_{};
};

} // namespace

TEST_F(Registry, PartitionsAreCountedPerTopicAndRaiseTheFlagWhenTheListChanges) {
    EXPECT_EQ(assertWriter(1, {"A"}), 1); // a new topic
    EXPECT_EQ(assertWriter(2, {"A", "B"}), 1);
    // Writers 1 and 2 both name A, only writer 2 names B.
    EXPECT_EQ(partitions(), "A/2 B/1 ");
    // An announcement replaces what the writer said before. Were it added instead, A would stand
    // at 3 here and at 2 after writer 1 has left it.
    EXPECT_EQ(assertWriter(2, {"A", "B"}), 0); // re-announced unchanged
    EXPECT_EQ(assertWriter(1, {"C"}), 1);      // A stays (writer 2), C is new
    // Writer 1's move takes one from A, 2 to 1, and puts C at the end of the list with 1.
    EXPECT_EQ(partitions(), "A/1 B/1 C/1 ");
    EXPECT_EQ(removeWriter(2), 1); // A and B were its own
    EXPECT_EQ(partitions(), "C/1 ");
    // An unknown writer is no error and leaves the topic alone: writer 1 is still there to be
    // removed next.
    EXPECT_EQ(removeWriter(9), 0); // never asserted
    bool gone = false;
    EXPECT_EQ(removeWriter(1, &gone), 1);
    EXPECT_TRUE(gone);
    EXPECT_EQ(partitions(), "none");
}

TEST_F(Registry, NoPartitionListIsTheDefaultPartitionAndPartitionsCanBeOff) {
    EXPECT_EQ(assertWriter(1, {}), 1);
    // The default partition is an entry with an empty name, hence nothing before the slash.
    EXPECT_EQ(partitions(), "/1 ");
    // Starts over with partitions off; the earlier writer 1 is forgotten, so asserting it again
    // creates the topic and raises the flag.
    init(0);
    EXPECT_EQ(assertWriter(1, {"A"}), 1);
    // With partitions off, neither a second writer with another partition nor a writer changing
    // its own is a change.
    EXPECT_EQ(assertWriter(2, {"B"}), 0);
    EXPECT_EQ(assertWriter(1, {"C"}), 0);
    // Empty rather than "none": the topic is there, but its list is not filled.
    EXPECT_EQ(partitions(), "");
    // Writer 2 still holds the topic, so nothing visible changes; its own removal takes the topic
    // away and raises the flag.
    EXPECT_EQ(removeWriter(1), 0);
    EXPECT_EQ(removeWriter(2), 1);
}

TEST_F(Registry, TheFirstTypeCodeOfANameIsTheOneKept) {
    const qel::testing::OwnedTypeCode first(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    const qel::testing::OwnedTypeCode second(makeShapeType("ShapeType", DDS_MUTABLE_EXTENSIBILITY));
    assertWriter(1, {}); // without a type code
    // Asserting the name without a type code gives its entry, still without one. The pointer is
    // read again after two more writers, so the entry must be filled in place and not replaced.
    ROUTERTypeInfo *type = ROUTERDdsDiscovery_assertType(&discovery_, "ShapeType", nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ROUTERTypeInfo_getTypeCode(type), nullptr);
    assertWriter(2, {}, first.get());
    assertWriter(3, {}, second.get());
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The two types share a name but differ in extensibility, final against mutable, so equality
    // tells which one was kept.
    EXPECT_TRUE(DDS_TypeCode_equal(ROUTERTypeInfo_getTypeCode(type), first.get(), &ex));
    ROUTERDiscoveredEntity *entity = [&] {
        DDS_InstanceHandle_t h = handle(3);
        return ROUTERDdsDiscovery_lookupDiscoveredPublication(&discovery_, &h);
    }();
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(DDS_TypeCode_equal(entity->typeCode, second.get(), &ex))
        << "each endpoint keeps its own";
}

namespace {

struct EndpointQos {
    DDS_ReliabilityQosPolicyKind reliability;
    DDS_DurabilityQosPolicyKind durability;
    DDS_Long depth; // 0: keep all
};

// Asserts endpoint n of "T" with the QoS; returns the change flag.
template <typename Data>
int assertEndpoint(ROUTERDdsDiscovery *discovery, int n, const EndpointQos &qos,
                   ROUTERDiscoveredTopic *(*assertData)(ROUTERDdsDiscovery *, int *,
                                                        const DDS_InstanceHandle_t *, const Data *),
                   DDS_ReturnCode_t (*init)(Data *), DDS_ReturnCode_t (*fini)(Data *)) {
    // Publication and subscription data are separate types with the same members for everything
    // set here, so one template serves both, given the matching assert, initialize and finalize
    // functions.
    Data data;
    init(&data);
    DDS_String_free(data.topic_name);
    DDS_String_free(data.type_name);
    data.topic_name = DDS_String_dup("T");
    data.type_name = DDS_String_dup("ShapeType");
    data.reliability.kind = qos.reliability;
    data.durability.kind = qos.durability;
    // Depth 5 becomes keep-last 5, while 0 becomes keep-all with a depth of 1 that has no bearing
    // on that kind.
    data.history = qos.depth == 0 ? DDS_HistoryQosPolicy{DDS_KEEP_ALL_HISTORY_QOS, 1}
                                  : DDS_HistoryQosPolicy{DDS_KEEP_LAST_HISTORY_QOS, qos.depth};
    // Must match the layout of Registry::handle, because the tests remove with handle(1) what was
    // asserted here as endpoint 1.
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    h.keyHash.value[15] = static_cast<DDS_Octet>(n);
    h.keyHash.length = 16;
    h.isValid = 1;
    int changed = -1;
    EXPECT_NE(assertData(discovery, &changed, &h, &data), nullptr);
    fini(&data);
    return changed;
}

} // namespace

// A topic's QoS summary joins its current endpoints: publications the least any offers,
// subscriptions the most any asks for, the deepest history on both sides; it follows endpoints
// that come and go, and the flag is raised whenever it changes.
TEST_F(Registry, TheQosSummaryJoinsEveryCurrentEndpoint) {
    // The two endpoints differ in all three policies, so the least and the most of each can't be
    // confused.
    const EndpointQos bestEffort{DDS_BEST_EFFORT_RELIABILITY_QOS, DDS_VOLATILE_DURABILITY_QOS, 1};
    const EndpointQos durable{DDS_RELIABLE_RELIABILITY_QOS, DDS_TRANSIENT_LOCAL_DURABILITY_QOS, 0};
    const struct {
        bool publications;
        DDS_ReliabilityQosPolicyKind reliability; // with both endpoints
        DDS_DurabilityQosPolicyKind durability;
    } sides[] = {
        {true, DDS_BEST_EFFORT_RELIABILITY_QOS, DDS_VOLATILE_DURABILITY_QOS},
        {false, DDS_RELIABLE_RELIABILITY_QOS, DDS_TRANSIENT_LOCAL_DURABILITY_QOS},
    };
    for (const auto &side : sides) {
        SCOPED_TRACE(side.publications ? "publications" : "subscriptions");
        // Each side starts from an empty registry and can use the endpoint numbers 1 and 2 again.
        init(1);
        auto add = [&](int n, const EndpointQos &qos) {
            return side.publications
                       ? assertEndpoint<DDS_PublicationBuiltinTopicData>(
                             &discovery_, n, qos, ROUTERDdsDiscovery_assertDiscoveredPublication,
                             DDS_PublicationBuiltinTopicData_initialize,
                             DDS_PublicationBuiltinTopicData_finalize)
                       : assertEndpoint<DDS_SubscriptionBuiltinTopicData>(
                             &discovery_, n, qos, ROUTERDdsDiscovery_assertDiscoveredSubscription,
                             DDS_SubscriptionBuiltinTopicData_initialize,
                             DDS_SubscriptionBuiltinTopicData_finalize);
        };
        // Looks the topic up each time, so every check sees the registry's current entry.
        auto summary = [&] {
            return ROUTERDdsDiscovery_lookupDiscoveredTopic(
                side.publications ? &discovery_._pubTopicList : &discovery_._subTopicList, "T");
        };
        EXPECT_EQ(add(1, bestEffort), 1);
        // For publications the least reliability and durability stay as they were, and the flag
        // comes from history alone, going from keep-last 1 to keep-all. For subscriptions all
        // three policies rise.
        EXPECT_EQ(add(2, durable), 1);
        ASSERT_NE(summary(), nullptr);
        EXPECT_EQ(summary()->reliabilityKind, side.reliability);
        EXPECT_EQ(summary()->durabilityKind, side.durability);
        EXPECT_EQ(summary()->history.kind, DDS_KEEP_ALL_HISTORY_QOS);
        EXPECT_EQ(add(2, durable), 0); // re-announced unchanged
        // The first endpoint leaves: the summary is the second one's.
        int changed = -1;
        ROUTERDiscoveredTopic *topic = nullptr;
        std::unique_ptr<ROUTERDiscoveredTopic> removed;
        DDS_InstanceHandle_t h = handle(1);
        EXPECT_EQ(side.publications ? ROUTERDdsDiscovery_removeDiscoveredPublication(
                                          &discovery_, &changed, &topic, &removed, &h)
                                    : ROUTERDdsDiscovery_removeDiscoveredSubscription(
                                          &discovery_, &changed, &topic, &removed, &h),
                  1);
        // Publications go from best effort and volatile up to reliable and transient-local, so the
        // flag is 1. Subscriptions already showed the durable endpoint's values, so the same
        // removal leaves 0.
        EXPECT_EQ(changed, side.publications ? 1 : 0);
        EXPECT_EQ(summary()->reliabilityKind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(summary()->durabilityKind, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
    }
}

// A reliable publication showing keep-last 1, which is what one that announces no history shows,
// counts as keep-all; any other history is taken as shown, and subscriptions' always are.
TEST_F(Registry, AReliablePublicationShowingKeepLastOneCountsAsKeepAll) {
    // The first row is the special case, and each other row changes one condition of it: best
    // effort, depth 5, or a subscription. All three must break the rule, so each condition is
    // shown to be needed.
    const struct {
        bool publication;
        DDS_ReliabilityQosPolicyKind reliability;
        DDS_Long depth; // 0: keep all
        DDS_HistoryQosPolicyKind kind;
        DDS_Long summaryDepth;
    } cases[] = {
        {true, DDS_RELIABLE_RELIABILITY_QOS, 1, DDS_KEEP_ALL_HISTORY_QOS, 1},
        {true, DDS_BEST_EFFORT_RELIABILITY_QOS, 1, DDS_KEEP_LAST_HISTORY_QOS, 1},
        {true, DDS_RELIABLE_RELIABILITY_QOS, 5, DDS_KEEP_LAST_HISTORY_QOS, 5},
        {false, DDS_RELIABLE_RELIABILITY_QOS, 1, DDS_KEEP_LAST_HISTORY_QOS, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.publication ? "publication" : "subscription") + " depth " +
                     std::to_string(c.depth) + " reliability " + std::to_string(c.reliability));
        // An empty registry per row leaves one endpoint in the topic, so the summary is that
        // endpoint's history and not a join.
        init(1);
        const EndpointQos qos{c.reliability, DDS_VOLATILE_DURABILITY_QOS, c.depth};
        EXPECT_EQ(c.publication
                      ? assertEndpoint<DDS_PublicationBuiltinTopicData>(
                            &discovery_, 1, qos, ROUTERDdsDiscovery_assertDiscoveredPublication,
                            DDS_PublicationBuiltinTopicData_initialize,
                            DDS_PublicationBuiltinTopicData_finalize)
                      : assertEndpoint<DDS_SubscriptionBuiltinTopicData>(
                            &discovery_, 1, qos, ROUTERDdsDiscovery_assertDiscoveredSubscription,
                            DDS_SubscriptionBuiltinTopicData_initialize,
                            DDS_SubscriptionBuiltinTopicData_finalize),
                  1);
        const ROUTERDiscoveredTopic *topic = ROUTERDdsDiscovery_lookupDiscoveredTopic(
            c.publication ? &discovery_._pubTopicList : &discovery_._subTopicList, "T");
        ASSERT_NE(topic, nullptr);
        EXPECT_EQ(topic->history.kind, c.kind);
        // Only the kind is reinterpreted: the first row turns into keep-all but keeps its
        // announced depth of 1, and keep-last 5 comes through unchanged.
        EXPECT_EQ(topic->history.depth, c.summaryDepth);
    }
}
