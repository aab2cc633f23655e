// Built-in discovery readers, propagated properties and ignore.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"

using namespace qel::dds::testing;

namespace {

// The first 12 of a GUID's 16 bytes are the prefix that all entities of one participant share; the
// last 4 name the entity within it. Comparing 12 bytes lets one helper match a participant's own
// key as well as the participant_key of an endpoint record.
bool samePrefix(const DDS_BuiltinTopicKey_t &key, DDS_Entity *entity) {
    DDS_GUID_t a, b;
    DDS_BuiltinTopicKey_to_guid(&key, &a);
    DDS_Entity_get_guid(entity, &b);
    return std::memcmp(a.value, b.value, 12) == 0;
}

TEST(DdsBuiltin, RemoteParticipantPropertiesAndPublicationQosArrive) {
    int domain = qel::testing::reserveDomainId();
    struct DDS_DomainParticipantQos pq;
    DDS_DomainParticipantQos_initialize(&pq);
    pq.participant_name.name = DDS_String_dup("alpha");
    // The last argument decides whether a property is propagated. This one is sent with discovery
    // (1) and "local.only" below is not (0), so the remote side must find the first and miss the
    // second.
    DDS_PropertyQosPolicyHelper_add_property(&pq.property, "qel.routing_service.group_name", "grp",
                                             1);
    DDS_PropertyQosPolicyHelper_add_property(&pq.property, "local.only", "x", 0);
    pq.service.kind = DDS_ROUTING_SERVICE_QOS;
    // Node is given only a domain here, so these settings reach its participant through the
    // factory default. The default is replaced again right after a is made, before b is, so that
    // the name, properties and service kind are meant for a alone.
    DDS_DomainParticipantFactory_set_default_participant_qos(DDS_TheParticipantFactory, &pq);
    Node a(domain);
    DDS_DomainParticipantFactory_set_default_participant_qos(DDS_TheParticipantFactory, nullptr);
    DDS_DomainParticipantQos_finalize(&pq);
    Node b(domain);
    ASSERT_NE(a.participant, nullptr);

    struct DDS_PublisherQos pubq;
    DDS_PublisherQos_initialize(&pubq);
    // The second name is a pattern; it has to arrive literally as "P2*", not expanded or matched
    // against anything.
    const char *parts[] = {"P1", "P2*"};
    DDS_StringSeq_from_array(&pubq.partition.name, parts, 2);
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(a.participant, &pubq, nullptr, 0);
    DDS_PublisherQos_finalize(&pubq);
    struct DDS_DataWriterQos wq;
    Node::reliableKeepAll(wq);
    // Durability, ownership, strength and deadline all differ from the DDS defaults (volatile,
    // shared, 0, infinite), so a record filled in from defaults cannot pass the checks below.
    wq.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    wq.ownership.kind = DDS_EXCLUSIVE_OWNERSHIP_QOS;
    wq.ownership_strength.value = 7;
    wq.deadline.period = DDS_Duration_t{2, 0};
    // No reader is created in this test: the publication is to be seen through discovery alone,
    // without any match.
    ASSERT_NE(DDS_Publisher_create_datawriter(pub, a.topic, &wq, nullptr, 0), nullptr);
    DDS_DataWriterQos_finalize(&wq);

    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(b.participant);
    DDS_DataReader *participants =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PARTICIPANT_TOPIC_NAME);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    ASSERT_NE(participants, nullptr);
    ASSERT_NE(publications, nullptr);
    // Looking the reader up twice must give the same one, not a second reader with its own
    // samples.
    EXPECT_EQ(DDS_Subscriber_lookup_datareader(builtin, DDS_PARTICIPANT_TOPIC_NAME), participants);

    // The flags live outside the polled lambda because the two records may arrive in different
    // rounds; the wait ends once both have been seen, in either order.
    bool sawParticipant = false, sawPublication = false;
    ASSERT_TRUE(waitFor([&] {
        takeBuiltin<DDS_ParticipantBuiltinTopicData>(
            participants, [&](const DDS_ParticipantBuiltinTopicData &d) {
                if (!samePrefix(d.key, DDS_DomainParticipant_as_entity(a.participant)))
                    return;
                // Set before the assertions on purpose of order: a failing ASSERT returns only
                // from this inner lambda, so the failure is recorded and the wait can still finish
                // instead of running to its timeout.
                sawParticipant = true;
                DDS_Property_t *group = DDS_PropertyQosPolicyHelper_lookup_property(
                    &d.property, "qel.routing_service.group_name");
                ASSERT_NE(group, nullptr);
                EXPECT_STREQ(group->value, "grp");
                EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(&d.property, "local.only"),
                          nullptr);
                EXPECT_STREQ(d.participant_name.name, "alpha");
                EXPECT_EQ(d.service.kind, DDS_ROUTING_SERVICE_QOS);
            });
        takeBuiltin<DDS_PublicationBuiltinTopicData>(
            publications, [&](const DDS_PublicationBuiltinTopicData &d) {
                if (std::strcmp(d.topic_name, "Square") != 0)
                    return;
                sawPublication = true;
                EXPECT_TRUE(
                    samePrefix(d.participant_key, DDS_DomainParticipant_as_entity(a.participant)));
                EXPECT_STREQ(d.type_name, "ShapeType");
                // Fatal, unlike its neighbours, because the next two lines index the buffer and
                // need exactly two elements there.
                ASSERT_EQ(d.partition.name._length, 2);
                EXPECT_STREQ(d.partition.name._contiguous_buffer[0], "P1");
                EXPECT_STREQ(d.partition.name._contiguous_buffer[1], "P2*");
                EXPECT_EQ(d.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
                EXPECT_EQ(d.durability.kind, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
                EXPECT_EQ(d.ownership.kind, DDS_EXCLUSIVE_OWNERSHIP_QOS);
                EXPECT_EQ(d.ownership_strength.value, 7);
                EXPECT_EQ(d.deadline.period.sec, 2);
                EXPECT_EQ(d.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
            });
        return sawParticipant && sawPublication;
    }));
}

// The ignoring is done by b only. The ignored node knows nothing of it, so its writer still
// matches b's reader and sends; b has to drop both its samples and its endpoint announcements,
// while those of the other node get through.
TEST(DdsBuiltin, IgnoredParticipantsDataAndDiscoveryAreDropped) {
    int domain = qel::testing::reserveDomainId();
    Node ignoredNode(domain), other(domain), b(domain);
    DDS_DataReader *r = b.reader();
    DDS_InstanceHandle_t h =
        DDS_Entity_get_instance_handle(DDS_DomainParticipant_as_entity(ignoredNode.participant));
    // Done before either writer exists, so that b has had no publication from the ignored
    // participant when it starts to ignore it.
    ASSERT_EQ(DDS_DomainParticipant_ignore_participant(b.participant, &h), DDS_RETCODE_OK);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(b.participant);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    DDS_DataWriter *wi = ignoredNode.writer();
    DDS_DataWriter *wo = other.writer();
    // Both writers are expected to match b's reader, the ignored one too. Without this wait a
    // sample could be missing merely because it was written before the match.
    ASSERT_TRUE(waitFor([&] { return matched(wi, 1) && matched(wo, 1); }));
    DDS_DynamicData *fromIgnored = ignoredNode.sample("IGNORED", 1, 1);
    DDS_DynamicData *fromOther = other.sample("OTHER", 1, 1);
    DDS_DataWriter_write_untypedI(wi, fromIgnored, &DDS_HANDLE_NIL);
    DDS_DataWriter_write_untypedI(wo, fromOther, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(fromIgnored);
    DDS_DynamicData_delete(fromOther);
    DDS_Duration_t wait = {10, 0};
    // The acknowledgment shows that b's side has dealt with the ignored sample. Its absence from
    // the results therefore means it was dropped, not that it is still on the way.
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(wi, &wait), DDS_RETCODE_OK);
    std::vector<ShapeSample> got;
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return !got.empty();
    }));
    // One more take after the wait picks up whatever landed after the last poll, so a late
    // "IGNORED" sample would still fail the loop below.
    takeAll(r, got);
    for (const auto &s : got)
        EXPECT_EQ(s.color, "OTHER");

    // An absence can only be judged against something that did arrive. The other node's
    // publication is that marker, and the ignored node's records are counted over every round up
    // to it, not just in the last one.
    bool sawOther = false;
    int fromIgnoredCount = 0;
    ASSERT_TRUE(waitFor([&] {
        takeBuiltin<DDS_PublicationBuiltinTopicData>(
            publications, [&](const DDS_PublicationBuiltinTopicData &d) {
                if (samePrefix(d.participant_key,
                               DDS_DomainParticipant_as_entity(other.participant)))
                    sawOther = true;
                if (samePrefix(d.participant_key,
                               DDS_DomainParticipant_as_entity(ignoredNode.participant)))
                    ++fromIgnoredCount;
            });
        return sawOther;
    }));
    EXPECT_EQ(fromIgnoredCount, 0);
    // A nil handle names no participant and must be refused rather than quietly accepted.
    DDS_InstanceHandle_t nil = DDS_HANDLE_NIL;
    EXPECT_EQ(DDS_DomainParticipant_ignore_participant(b.participant, &nil),
              DDS_RETCODE_BAD_PARAMETER);
}

} // namespace

namespace {

TEST(DdsBuiltin, MatchedEndpointDataOfWriterAndReader) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    // This covers the writer's side only. The reader may learn of the match later, which is why
    // its lookup further down is polled while the writer's is asserted at once.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    struct DDS_InstanceHandleSeq subs = DDS_SEQUENCE_INITIALIZER;
    ASSERT_EQ(DDS_DataWriter_get_matched_subscriptions(w, &subs), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_InstanceHandleSeq_get_length(&subs), 1);
    // The handle comes from the reader entity itself, in the other participant. Both ends must
    // derive the same handle for one reader, or handles could not be used for lookups across
    // participants.
    DDS_InstanceHandle_t readerHandle = DDS_Entity_get_instance_handle(DDS_DataReader_as_entity(r));
    EXPECT_TRUE(
        DDS_InstanceHandle_equals(DDS_InstanceHandleSeq_get_reference(&subs, 0), &readerHandle));
    struct DDS_SubscriptionBuiltinTopicData sd;
    DDS_SubscriptionBuiltinTopicData_initialize(&sd);
    ASSERT_EQ(DDS_DataWriter_get_matched_subscription_data(w, &sd, &readerHandle), DDS_RETCODE_OK);
    EXPECT_STREQ(sd.topic_name, "Square");
    EXPECT_STREQ(sd.type_name, "ShapeType");
    EXPECT_EQ(sd.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    DDS_SubscriptionBuiltinTopicData_finalize(&sd);
    DDS_InstanceHandle_t unknown = readerHandle;
    // Flipping all bits of the last byte always changes it (0x00 becomes 0xff, for example), so
    // the handle is well formed but differs from that of the only matched reader.
    unknown.keyHash.value[15] ^= 0xff;
    // The record was finalized above, so it is initialized anew before being used again, and
    // finalized again even though the call is expected to fail.
    DDS_SubscriptionBuiltinTopicData_initialize(&sd);
    EXPECT_EQ(DDS_DataWriter_get_matched_subscription_data(w, &sd, &unknown),
              DDS_RETCODE_BAD_PARAMETER);
    DDS_SubscriptionBuiltinTopicData_finalize(&sd);
    DDS_InstanceHandleSeq_finalize(&subs);

    struct DDS_PublicationBuiltinTopicData pd;
    DDS_PublicationBuiltinTopicData_initialize(&pd);
    DDS_InstanceHandle_t writerHandle = DDS_Entity_get_instance_handle(DDS_DataWriter_as_entity(w));
    // The same initialized record is passed on each attempt and finalized once, after the
    // successful one has been checked.
    ASSERT_TRUE(waitFor([&] {
        return DDS_DataReader_get_matched_publication_data(r, &pd, &writerHandle) == DDS_RETCODE_OK;
    }));
    EXPECT_STREQ(pd.topic_name, "Square");
    EXPECT_EQ(pd.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    DDS_PublicationBuiltinTopicData_finalize(&pd);
}

// Cyclone's discovery samples of the process's own endpoints carry no type information; the
// built-in readers resolve their types all the same, as they do those of other processes.
TEST(DdsBuiltin, EndpointsOfThisProcessComeWithTheirTypes) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    // Both endpoints belong to a and are observed from b, another participant of the same process.
    ASSERT_NE(a.writer(), nullptr);
    ASSERT_NE(a.reader(), nullptr);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(b.participant);
    // The second argument is there for its type alone: decltype(record) selects the publication or
    // subscription form of takeBuiltin, and its contents are never read. The result of the wait is
    // not needed, since a timeout leaves the pair at (not announced, false), which fails the
    // comparison in the caller.
    auto typeOf = [&](const char *builtinTopic, auto record) {
        DDS_TypeCodeResolutionKind resolution = DDS_TYPE_CODE_NOT_ANNOUNCED;
        bool same = false;
        waitFor([&] {
            takeBuiltin<decltype(record)>(
                DDS_Subscriber_lookup_datareader(builtin, builtinTopic), [&](auto &d) {
                    if (std::strcmp(d.topic_name, "Square") != 0)
                        return;
                    resolution = d.type_code_resolution;
                    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
                    // Only the verdict is kept, not the type code, so nothing of the record is
                    // used after the callback. A record without a type code counts as not the
                    // same, and the null check keeps it from reaching the comparison.
                    same =
                        d.type_code != nullptr && DDS_TypeCode_equivalent(d.type_code, a.type, &ex);
                });
            // Any outcome but "not announced" ends the wait, a failed resolution included, so that
            // the caller's check reports the actual kind.
            return resolution != DDS_TYPE_CODE_NOT_ANNOUNCED;
        });
        return std::make_pair(resolution, same);
    };
    EXPECT_EQ(typeOf(DDS_PUBLICATION_TOPIC_NAME, DDS_PublicationBuiltinTopicData{}),
              std::make_pair(DDS_TYPE_CODE_RESOLVED, true));
    EXPECT_EQ(typeOf(DDS_SUBSCRIPTION_TOPIC_NAME, DDS_SubscriptionBuiltinTopicData{}),
              std::make_pair(DDS_TYPE_CODE_RESOLVED, true));
}

} // namespace

namespace {

// What a built-in publication reader's listener saw of the typed program's publication.
struct ResolvingListener {
    // Guards release, which the test sets and the listener waits on through the condition
    // variable.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Written last by the listener. Once the test reads true here, the plain fields resolution and
    // readTime are complete and can be read without the mutex.
    std::atomic<bool> seen{false};
    DDS_TypeCodeResolutionKind resolution = DDS_TYPE_CODE_NOT_ANNOUNCED;
    std::chrono::steady_clock::duration readTime{};
};

// Runs as the reader's data callback. It takes the records, notes how the type of "Resolved" was
// settled and how long the take lasted, then blocks until the test releases it. Calls without that
// topic, or after it has been seen, return at once, so it blocks only the first time.
void takePublications(void *data, DDS_DataReader *r) {
    auto *l = static_cast<ResolvingListener *>(data);
    // Started before the take, because resolving the type is part of the read and is what the time
    // is meant to cover.
    auto start = std::chrono::steady_clock::now();
    bool found = false;
    takeBuiltin<DDS_PublicationBuiltinTopicData>(r, [&](DDS_PublicationBuiltinTopicData &d) {
        if (std::strcmp(d.topic_name, "Resolved") != 0 || l->seen)
            return;
        l->resolution = d.type_code_resolution;
        found = true;
    });
    if (!found)
        return;
    l->readTime = std::chrono::steady_clock::now() - start;
    l->seen = true;
    // A slow listener: the discovery of other participants goes on meanwhile.
    std::unique_lock<std::mutex> lock(l->mutex);
    // The predicate covers a release given before the wait begins as well as spurious wakeups. The
    // 60 seconds bound the block if no release ever comes.
    l->released.wait_for(lock, std::chrono::seconds(60), [&] { return l->release; });
}

// Collects the participants other than self in the caller's set and returns how many it holds so
// far. Because the set outlives the call, a participant taken in an earlier round still counts,
// and one announced twice counts once.
size_t remoteParticipants(DDS_DataReader *participants, DDS_DomainParticipant *self,
                          std::set<std::string> &seen) {
    takeBuiltin<DDS_ParticipantBuiltinTopicData>(
        participants, [&](DDS_ParticipantBuiltinTopicData &d) {
            if (!samePrefix(d.key, DDS_DomainParticipant_as_entity(self)))
                seen.insert(std::string(reinterpret_cast<const char *>(d.key.value), 12));
        });
    return seen.size();
}

TEST(DdsBuiltin, TypeResolvedInTheListenerWhileDiscoveryGoesOn) {
    int domain = qel::testing::reserveDomainId();
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, nullptr, nullptr, 0);
    ASSERT_NE(p, nullptr);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(p);
    DDS_DataReader *participants =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PARTICIPANT_TOPIC_NAME);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    ResolvingListener listener;
    struct DDS_DataReaderListener rl = DDS_DataReaderListener_INITIALIZER;
    rl.listener_data = &listener;
    rl.on_data_available = takePublications;
    // Attached before the peer program starts, so its publication arrives through the callback.
    ASSERT_EQ(DDS_DataReader_set_listener(publications, &rl, DDS_DATA_AVAILABLE_STATUS),
              DDS_RETCODE_OK);

    // The typed program's writer: its type is resolved over the network, within the read.
    PeerProcess first("pub", domain, "Resolved");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitFor([&] { return listener.seen.load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(listener.resolution, DDS_TYPE_CODE_RESOLVED);
    // The resolution must not hold up the read: the whole take, with the type fetched from the
    // other process, stays below one second.
    EXPECT_LT(listener.readTime, std::chrono::seconds(1));

    // While that listener still runs, another program's participant is discovered.
    std::set<std::string> seen;
    // The first program's participant is accounted for before the second starts, so that reaching
    // 2 below can only come from a further participant, found while the callback is still blocked.
    ASSERT_TRUE(waitFor([&] { return remoteParticipants(participants, p, seen) >= 1; }));
    PeerProcess second("pub", domain, "Other");
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(waitFor([&] { return remoteParticipants(participants, p, seen) >= 2; }));
    {
        // Set under the mutex, so the change cannot slip in between the listener's check of the
        // predicate and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(listener.mutex);
        listener.release = true;
    }
    listener.released.notify_all();
    // A participant can only be deleted once it contains no entities, hence this order.
    DDS_DomainParticipant_delete_contained_entities(p);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
}

} // namespace

namespace {

struct SeenFilter {
    std::string expression = "<none>";
    std::vector<std::string> parameters;
    std::string className;
    std::string userData;
};

SeenFilter seenFilterOf(const DDS_SubscriptionBuiltinTopicData &s) {
    SeenFilter seen;
    const DDS_ContentFilterProperty_t &p = s.content_filter_property;
    if (p.filter_expression != nullptr)
        seen.expression = p.filter_expression;
    if (p.filter_class_name != nullptr)
        seen.className = p.filter_class_name;
    for (DDS_Long i = 0; i < DDS_StringSeq_get_length(&p.expression_parameters); ++i)
        seen.parameters.emplace_back(*DDS_StringSeq_get_reference(&p.expression_parameters, i));
    // User data is a run of octets without a terminator, so the text is built from pointer and
    // length.
    seen.userData.assign(reinterpret_cast<const char *>(s.user_data.value._contiguous_buffer),
                         static_cast<size_t>(s.user_data.value._length));
    return seen;
}

} // namespace

// Readers made here announce their content filter; their own user data stays theirs.
TEST(DdsBuiltin, ReadersAnnounceTheirContentFilterInDiscovery) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    struct DDS_StringSeq params = DDS_SEQUENCE_INITIALIZER;
    const char *five[] = {"5"};
    DDS_StringSeq_from_array(&params, five, 1);
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic(
        b.participant, "Announced", b.topic, "x > %0", &params);
    ASSERT_NE(cft, nullptr);
    DDS_DataReaderQos q;
    Node::reliableKeepAll(q);
    const char own[] = "mine";
    // The length is set first so that the buffer has room for the copy. Only 4 of the array's 5
    // bytes are copied, leaving out the terminating zero.
    DDS_OctetSeq_ensure_length(&q.user_data.value, 4, 4);
    std::memcpy(q.user_data.value._contiguous_buffer, own, 4);
    DDS_DataReader *filtered = DDS_Subscriber_create_datareader(
        b.subscriber, DDS_ContentFilteredTopic_as_topicdescription(cft), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    ASSERT_NE(filtered, nullptr);
    // An unfiltered reader beside the filtered one, to show that the filter is announced for its
    // own reader only.
    DDS_DataReader *plain = b.reader();
    ASSERT_NE(plain, nullptr);

    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(a.participant);
    DDS_DataReader *subscriptions =
        DDS_Subscriber_lookup_datareader(builtin, DDS_SUBSCRIPTION_TOPIC_NAME);
    ASSERT_NE(subscriptions, nullptr);
    std::map<std::string, SeenFilter> seen; // by the reader's GUID
    auto collect = [&] {
        takeBuiltin<DDS_SubscriptionBuiltinTopicData>(
            subscriptions, [&](const DDS_SubscriptionBuiltinTopicData &s) {
                DDS_GUID_t g;
                DDS_BuiltinTopicKey_to_guid(&s.key, &g);
                // A later record of the same reader replaces the earlier one, which is how the
                // changed filter becomes visible further down.
                seen[std::string(reinterpret_cast<const char *>(g.value), 16)] = seenFilterOf(s);
            });
    };
    // Builds the same 16-byte key from a local reader that collect builds from an announced
    // record, so the two can be matched up.
    auto keyOf = [](DDS_DataReader *r) {
        DDS_GUID_t g;
        DDS_Entity_get_guid(DDS_DataReader_as_entity(r), &g);
        return std::string(reinterpret_cast<const char *>(g.value), 16);
    };
    ASSERT_TRUE(waitFor([&] {
        collect();
        return seen.count(keyOf(filtered)) && seen.count(keyOf(plain));
    }));
    EXPECT_EQ("x > %0", seen[keyOf(filtered)].expression);
    EXPECT_EQ(std::vector<std::string>{"5"}, seen[keyOf(filtered)].parameters);
    // The test names no filter class, so the one announced must be that of the built-in SQL
    // filter.
    EXPECT_EQ(DDS_SQLFILTER_NAME, seen[keyOf(filtered)].className);
    EXPECT_EQ("mine", seen[keyOf(filtered)].userData);
    EXPECT_EQ("<none>", seen[keyOf(plain)].expression);

    // A changed filter is announced again, and the writer's view follows.
    const char *seven[] = {"7"};
    // The sequence is used again: "5" gives way to "7", and expression and parameters then change
    // in a single call.
    DDS_StringSeq_from_array(&params, seven, 1);
    ASSERT_EQ(DDS_RETCODE_OK, DDS_ContentFilteredTopic_set_expression(cft, "y < %0", &params));
    DDS_StringSeq_finalize(&params);
    ASSERT_TRUE(waitFor([&] {
        collect();
        return seen[keyOf(filtered)].expression == "y < %0";
    }));
    EXPECT_EQ(std::vector<std::string>{"7"}, seen[keyOf(filtered)].parameters);
    // The second announcement must carry the user data along with the new filter, not lose it.
    EXPECT_EQ("mine", seen[keyOf(filtered)].userData);

    DDS_DataWriter *w = a.writer();
    // Two matches are expected, the filtered reader and the plain one. The writer is created only
    // now, after the change, and must see the current filter.
    ASSERT_TRUE(waitFor([&] { return matched(w, 2); }));
    DDS_InstanceHandle_t handle;
    DDS_GUID_t guid;
    DDS_Entity_get_guid(DDS_DataReader_as_entity(filtered), &guid);
    // Here the handle is computed from the GUID instead of being asked of the entity; the writer's
    // lookup must accept it too.
    DDS_GUID_to_instance_handle(&guid, &handle);
    struct DDS_SubscriptionBuiltinTopicData data;
    DDS_SubscriptionBuiltinTopicData_initialize(&data);
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DataWriter_get_matched_subscription_data(w, &data, &handle));
    EXPECT_EQ("y < %0", seenFilterOf(data).expression);
    DDS_SubscriptionBuiltinTopicData_finalize(&data);
}

// A subscription record as a sample of the subscription type: keys, names, policy kinds,
// partitions and the content filter with its parameters all travel.
TEST(DdsBuiltin, SubscriptionRecordBecomesDynamicDataOfItsType) {
    // Filled in by hand, with no participant or network involved, so this checks the conversion
    // alone.
    struct DDS_SubscriptionBuiltinTopicData d;
    DDS_SubscriptionBuiltinTopicData_initialize(&d);
    // The values 1 to 4 differ from each other, so a key copied out of order or only in part shows
    // up; the last one, 4, is checked below.
    for (int i = 0; i < 4; ++i) {
        d.key.value[i] = i + 1;
    }
    DDS_String_replace(&d.topic_name, "Square");
    DDS_String_replace(&d.type_name, "ShapeType");
    d.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    const char *partitions[] = {"P1", "P2"};
    DDS_StringSeq_from_array(&d.partition.name, partitions, 2);
    // The filter class name is deliberately not set next to it: the check on "filter_class_name"
    // below depends on that.
    DDS_String_replace(&d.content_filter_property.filter_expression, "x > %0");
    const char *parameters[] = {"5"};
    DDS_StringSeq_from_array(&d.content_filter_property.expression_parameters, parameters, 1);

    const DDS_TypeCode *type = DDS_SubscriptionBuiltinTopicData_get_typecode();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(DDS_TypeCode_name(type, nullptr),
                 DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name());
    DDS_DynamicData *out = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_EQ(DDS_SubscriptionBuiltinTopicData_to_dynamic_data(&d, out), DDS_RETCODE_OK);

    DDS_Long key[4] = {};
    DDS_UnsignedLong keyLength = 4;
    ASSERT_EQ(DDS_DynamicData_get_long_array(out, key, &keyLength, "key", 0), DDS_RETCODE_OK);
    EXPECT_EQ(key[3], 4);
    auto text = [](DDS_DynamicData *data, const char *member, DDS_DynamicDataMemberId id = 0) {
        char *value = nullptr;
        DDS_UnsignedLong size = 0;
        std::string result =
            DDS_DynamicData_get_string(data, &value, &size, member, id) == DDS_RETCODE_OK
                ? value
                : "<none>";
        DDS_String_free(value);
        return result;
    };
    EXPECT_EQ(text(out, "topic_name"), "Square");
    // Created without a type: each takes on the type of the member it is bound to, so the same two
    // objects serve for members of different types.
    DDS_DynamicData *view = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    DDS_DynamicData *inner = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(out, view, "reliability", 0), DDS_RETCODE_OK);
    // Starts from a value that is no policy kind, so a failed read, whose return code is not
    // looked at, still fails the check.
    DDS_Long kind = -1;
    DDS_DynamicData_get_long(view, &kind, "kind", 0);
    EXPECT_EQ(kind, DDS_RELIABLE_RELIABILITY_QOS);
    // The view has to be released before it can be bound to the next member.
    DDS_DynamicData_unbind_complex_member(out, view);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(out, view, "partition", 0), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(view, inner, "name", 0), DDS_RETCODE_OK);
    // Element ids count from 1, so id 2 is the second partition, "P2".
    EXPECT_EQ(text(inner, nullptr, 2), "P2");
    // Unbound from the inside out: inner is bound within view, so it goes first.
    DDS_DynamicData_unbind_complex_member(view, inner);
    DDS_DynamicData_unbind_complex_member(out, view);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(out, view, "content_filter_property", 0),
              DDS_RETCODE_OK);
    EXPECT_EQ(text(view, "filter_expression"), "x > %0");
    EXPECT_EQ(text(view, "filter_class_name"), "") << "an absent text is empty";
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(view, inner, "expression_parameters", 0),
              DDS_RETCODE_OK);
    EXPECT_EQ(text(inner, nullptr, 1), "5");
    DDS_DynamicData_unbind_complex_member(view, inner);
    DDS_DynamicData_unbind_complex_member(out, view);
    DDS_DynamicData_delete(inner);
    DDS_DynamicData_delete(view);
    DDS_DynamicData_delete(out);
    DDS_SubscriptionBuiltinTopicData_finalize(&d);
}
