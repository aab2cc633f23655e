// Interoperation with a typed Cyclone program (types from idlc) in another process.
#include <fcntl.h>
#include <csignal>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/Builtin.h"
#include "dds/Condition.h"

using namespace qel::dds::testing;

namespace {

// Our participant with the peer's type registered under the peer's type name.
struct InteropNode {
    // This pointer and `topic` stay null when creating the participant fails, because the
    // constructor then returns early. A test therefore needs to check only `topic` to cover both
    // failures.
    DDS_DomainParticipant *participant = nullptr;
    DDS_Topic *topic = nullptr;
    // Made before the constructor's body runs, so it exists even after an early return and the
    // destructor can delete it unconditionally.
    DDS_TypeCode *type = makeShapeType();
    // Set by `reader()`, and overwritten by each further call. A test needs it to delete the
    // reader it got last; an earlier reader goes with the participant.
    DDS_Subscriber *subscriber = nullptr;

    InteropNode(int domain, const char *topicName) {
        participant = DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory,
                                                                      domain, nullptr, nullptr, 0);
        if (participant == nullptr)
            return;
        DDS_DomainParticipant_register_type_code(participant, "interop::Shape", type);
        topic = DDS_DomainParticipant_create_topic(participant, topicName, "interop::Shape",
                                                   nullptr, nullptr, 0);
    }
    ~InteropNode() {
        if (participant != nullptr) {
            // A participant can be deleted only once it holds no entities, so topics, readers and
            // writers go first. The type goes last, when the participant it was registered with no
            // longer exists.
            DDS_DomainParticipant_delete_contained_entities(participant);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
        }
        DDS_ExceptionCode_t ex;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    }
    // A reliable keep-all reader of the topic, holding at most `maxSamples`, in a subscriber of
    // its own (`subscriber`).
    DDS_DataReader *reader(DDS_Long maxSamples = DDS_LENGTH_UNLIMITED) {
        subscriber = DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr, 0);
        DDS_DataReaderQos q;
        Node::reliableKeepAll(q);
        // Set after the common QoS so that this limit is the one that holds. With 32, say, the
        // reader keeps 32 samples and the reliable writer has to hold back the rest until there is
        // room.
        q.resource_limits.max_samples = maxSamples;
        DDS_DataReader *r = DDS_Subscriber_create_datareader(
            subscriber, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
        return r;
    }
    // A reliable keep-all writer of the topic, in a publisher of its own, with `adjust` applied to
    // its QoS.
    template <typename Adjust> DDS_DataWriter *writer(Adjust adjust) {
        // The publisher is not kept in a field: the destructor frees it with the participant's
        // other entities.
        DDS_Publisher *pub =
            DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr, 0);
        DDS_DataWriterQos q;
        Node::reliableKeepAll(q);
        // Runs after the common settings, so that a test can override any of them, and before the
        // writer is made, since some policies can't change afterwards.
        adjust(q);
        DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    }
    // The caller owns the returned data and must delete it. The 0 after each name leaves the
    // member id unspecified, so the member is found by its name.
    DDS_DynamicData *sample(const char *color, int x, int y) {
        DDS_DynamicData *d = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        DDS_DynamicData_set_string(d, "color", 0, color);
        DDS_DynamicData_set_long(d, "x", 0, x);
        DDS_DynamicData_set_long(d, "y", 0, y);
        return d;
    }
};

// The values are checked by the peer, not here: this side sees only the return codes, the
// acknowledgment and the peer's exit status. The peer's output is shown when it exits with
// anything but 0.
TEST(DdsInterop, OurWriterReachesTypedReaderWithValuesKeysDisposeAndUnregister) {
    int domain = qel::testing::reserveDomainId();
    PeerProcess peer("sub", domain, "InteropA");
    ASSERT_TRUE(peer.started());
    InteropNode node(domain, "InteropA");
    ASSERT_NE(node.topic, nullptr);
    // With autodispose on, unregistering YELLOW would dispose it too, and the peer could not tell
    // an unregistered instance from a disposed one.
    DDS_DataWriter *w = node.writer([](DDS_DataWriterQos &q) {
        q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    });
    ASSERT_NE(w, nullptr);
    // Nothing is written before the peer's reader is matched. Without a matched reader the wait
    // for acknowledgments below would succeed at once and prove nothing. The limit is long because
    // the peer is a process that has yet to start and be discovered.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }, std::chrono::seconds(60)));

    for (int x = 1; x <= 3; ++x) {
        DDS_DynamicData *d = node.sample("GREEN", x, 2 * x);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    }
    // Only the key, the color, matters to a dispose, so x and y are left at 0. It ends the
    // instance that got (1, 2), (2, 4) and (3, 6).
    DDS_DynamicData *green = node.sample("GREEN", 0, 0);
    EXPECT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, green, nullptr), DDS_RETCODE_OK);
    DDS_DynamicData_delete(green);
    DDS_DynamicData *yellow = node.sample("YELLOW", 5, 10);
    EXPECT_EQ(DDS_DataWriter_write_untypedI(w, yellow, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    // The same data serves to name the instance by its key. YELLOW is thus written once and then
    // left without a writer, never disposed.
    EXPECT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, yellow, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(yellow);
    DDS_Duration_t wait = {30, 0};
    // The writer must stay alive until the peer has everything, so the acknowledgments are awaited
    // while the node still exists.
    EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &wait), DDS_RETCODE_OK);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

TEST(DdsInterop, TypedWriterReachesOurReaderAsDynamicData) {
    int domain = qel::testing::reserveDomainId();
    InteropNode node(domain, "InteropB");
    ASSERT_NE(node.topic, nullptr);
    // The reader is made before the peer starts, so it is there when the typed writer appears.
    DDS_DataReader *r = node.reader();
    ASSERT_NE(r, nullptr);
    PeerProcess peer("pub", domain, "InteropB");
    ASSERT_TRUE(peer.started());

    std::vector<ShapeSample> got;
    std::map<std::string, ShapeSample> last;
    ASSERT_TRUE(waitFor(
        [&] {
            // `last` ends up with the latest sample of each color, as later entries overwrite
            // earlier ones. Looking up a color that has not come yet adds a default entry, so the
            // condition can be evaluated from the first poll on.
            takeAll(r, got);
            for (const auto &s : got)
                last[s.color] = s;
            // The two instances end differently: RED is disposed, while BLUE only loses its
            // writer. Waiting for both ensures that the values compared below are complete.
            return last["RED"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
                   last["BLUE"].state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
        },
        std::chrono::seconds(60)))
        << peer.output();
    std::vector<std::pair<int, int>> red, blue;
    for (const auto &s : got) {
        // A sample without valid data only reports a change of state; its x and y are not values
        // that were written. Valid samples of any color but RED are put in `blue`, so a stray
        // color fails the comparison too.
        if (!s.valid)
            continue;
        (s.color == "RED" ? red : blue).emplace_back(s.x, s.y);
    }
    EXPECT_EQ(red, (std::vector<std::pair<int, int>>{{1, 2}, {2, 4}, {3, 6}}));
    EXPECT_EQ(blue, (std::vector<std::pair<int, int>>{{10, 20}}));
    // The reader goes before the wait for the peer, which ends once its samples arrived and the
    // reader is gone.
    DDS_Subscriber_delete_datareader(node.subscriber, r);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

// A reader whose history is full while another program streams into it: deleting it ends soon,
// the stream going on.
TEST(DdsInterop, AFullReaderIsDeletedUnderAStreamThatGoesOn) {
    int domain = qel::testing::reserveDomainId();
    InteropNode node(domain, "InteropFull");
    ASSERT_NE(node.topic, nullptr);
    constexpr int kHeld = 32;
    DDS_DataReader *r = node.reader(kHeld);
    ASSERT_NE(r, nullptr);
    PeerProcess peer("stream", domain, "InteropFull");
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(waitFor(
        [&] {
            // The last argument, 0, reads without taking, so the samples stay in the reader and
            // the count grows from poll to poll until it reaches the limit. Taking them would make
            // room each time and the history might never be seen full.
            void **samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_untypedI(r, nullptr, &samples, &count, &infos,
                                                     DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                     DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                                     0) != DDS_RETCODE_OK)
                return false;
            // The loan is returned before the count is judged: a reader with a loan outstanding
            // refuses to be deleted. `count` is a local copy and stays usable.
            DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
            return count == kHeld;
        },
        std::chrono::seconds(60)))
        << peer.output();
    // The deletion is timed with a clock that never jumps. The peer is still streaming here and
    // its end is not awaited.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DDS_Subscriber_delete_datareader(node.subscriber, r), DDS_RETCODE_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A reader of another process that no longer acknowledges (the peer is stopped: so looks a reader
// that its participant deleted while it had lost this process) holds a reliable writer back; once
// forgotten, it is matched no more and the writer's data counts as acknowledged. Only a matched
// reader is forgotten.
TEST(DdsInterop, AForgottenSubscriptionNoLongerHoldsTheWriterBack) {
    int domain = qel::testing::reserveDomainId();
    PeerProcess peer("sub", domain, "InteropForget");
    ASSERT_TRUE(peer.started());
    InteropNode node(domain, "InteropForget");
    ASSERT_NE(node.topic, nullptr);
    // With no blocking time, a write that finds no room fails at once instead of waiting, so the
    // loop below ends at the first refusal.
    DDS_DataWriter *w = node.writer(
        [](DDS_DataWriterQos &q) { q.reliability.max_blocking_time = DDS_DURATION_ZERO; });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }, std::chrono::seconds(60)));
    DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    ASSERT_EQ(DDS_DataWriter_get_matched_subscriptions(w, &handles), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_InstanceHandleSeq_get_length(&handles), 1);
    // The handle is copied out, since the sequence is finalized right after. It is used again
    // after the match is gone, to show that forgetting twice is refused.
    const DDS_InstanceHandle_t reader = *DDS_InstanceHandleSeq_get_reference(&handles, 0);
    DDS_InstanceHandleSeq_finalize(&handles);

    // Stopping the process, rather than ending it, keeps it from announcing that it leaves: its
    // reader stays matched but acknowledges nothing.
    kill(peer.pid(), SIGSTOP);
    // Held by a smart pointer so that an ASSERT, which returns from the test, still frees it. The
    // one object is reused for every write; only x changes, so all samples belong to the ORANGE
    // instance.
    std::unique_ptr<DDS_DynamicData, decltype(&DDS_DynamicData_delete)> d(
        node.sample("ORANGE", 0, 0), &DDS_DynamicData_delete);
    const auto write = [&](int x) {
        DDS_DynamicData_set_long(d.get(), "x", 0, x);
        return DDS_DataWriter_write_untypedI(w, d.get(), &DDS_HANDLE_NIL);
    };
    // The writer refuses a write once its unacknowledged data reaches its limit (which moves, so
    // a later write may go through again), and its data stays unacknowledged.
    int x = 0;
    // After the loop x is the first value refused: if 0 to 499 were accepted, x is 500. The bound
    // keeps the test from running forever if the writer is never held back.
    while (x < 1000000 && write(x) == DDS_RETCODE_OK)
        ++x;
    ASSERT_LT(x, 1000000) << "the stopped reader never held the writer back";
    // A timeout after one second shows that data is really pending before the reader is forgotten;
    // otherwise the successful wait further down would prove nothing.
    DDS_Duration_t brief = {1, 0};
    EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &brief), DDS_RETCODE_TIMEOUT);

    EXPECT_EQ(DDS_DataWriter_forget_subscriptionI(w, &reader), DDS_RETCODE_OK);
    EXPECT_TRUE(waitFor(
        [&] {
            // The status is filled in by the call, so its count is looked at only when the call
            // succeeded.
            DDS_PublicationMatchedStatus s;
            return DDS_DataWriter_get_publication_matched_status(w, &s) == DDS_RETCODE_OK &&
                   s.current_count == 0;
        },
        std::chrono::seconds(60)));
    DDS_Duration_t wait = {60, 0};
    EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &wait), DDS_RETCODE_OK);
    // The value refused above is written again and now goes through, as no reader holds the writer
    // back any more.
    EXPECT_EQ(write(x), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DataWriter_forget_subscriptionI(w, &reader), DDS_RETCODE_PRECONDITION_NOT_MET);
}

} // namespace

namespace {

// Uses a bare participant instead of `InteropNode`, which would register our own version of the
// type. Here the only description of the type is the one that came with the peer's announcement.
TEST(DdsInterop, TypedWriterIsReadWithTheTypeResolvedFromDiscoveryAlone) {
    int domain = qel::testing::reserveDomainId();
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, nullptr, nullptr, 0);
    ASSERT_NE(p, nullptr);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(p);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    PeerProcess peer("pub", domain, "InteropC");
    ASSERT_TRUE(peer.started());
    qel::testing::OwnedTypeCode resolved;
    std::string typeName;
    ASSERT_TRUE(waitFor(
        [&] {
            void **samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            // The last argument, 1, takes the announcements, so each is looked at in one poll
            // only.
            if (DDS_DataReader_read_or_take_untypedI(publications, nullptr, &samples, &count,
                                                     &infos, DDS_LENGTH_UNLIMITED,
                                                     DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                     DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
                return false;
            for (DDS_Long i = 0; i < count; ++i) {
                auto *d = static_cast<DDS_PublicationBuiltinTopicData *>(samples[i]);
                // Validity is tested first, so that the topic name is not read from a sample that
                // carries no data. Announcements of other topics are skipped.
                if (!DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data ||
                    std::string(d->topic_name) != "InteropC")
                    continue;
                // Copied, because the sample is on loan and goes back below. A name that is no
                // longer empty is also what ends the wait.
                typeName = d->type_name;
                // Checked for each announcement of the topic taken here, so an announcement with a
                // type that is yet to be resolved fails the test instead of being waited out.
                EXPECT_EQ(d->type_code_resolution, DDS_TYPE_CODE_RESOLVED);
                if (d->type_code != nullptr) {
                    DDS_ExceptionCode_t ex;
                    // The type code belongs to the loaned sample and may not be used once the loan
                    // is returned; the clone is owned by `resolved` and lasts until the test ends.
                    resolved.reset(DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(),
                                                                d->type_code, &ex));
                }
            }
            DDS_DataReader_return_loan_untypedI(publications, samples, count, &infos);
            return !typeName.empty();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(typeName, "interop::Shape");
    ASSERT_NE(resolved.get(), nullptr);
    DDS_ExceptionCode_t ex;
    // The shape has three members: the key color at index 0, then x at index 1, and y. Checking
    // the key flag and a name shows that more than the type's name came through discovery.
    EXPECT_EQ(DDS_TypeCode_member_count(resolved.get(), &ex), 3u);
    EXPECT_TRUE(DDS_TypeCode_is_member_key(resolved.get(), 0, &ex));
    EXPECT_STREQ(DDS_TypeCode_member_name(resolved.get(), 1, &ex), "x");

    // A reader made with that type alone, after discovery, as a router makes them: it matches the
    // typed writer and decodes its samples. The peer ends once they arrived and the reader is gone.
    ASSERT_EQ(DDS_DomainParticipant_register_type_code(p, typeName.c_str(), resolved.get()),
              DDS_RETCODE_OK);
    // Both the topic name and the type name are those the peer announced, so that the reader can
    // match its writer.
    DDS_Topic *topic =
        DDS_DomainParticipant_create_topic(p, "InteropC", typeName.c_str(), nullptr, nullptr, 0);
    ASSERT_NE(topic, nullptr);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(p, nullptr, nullptr, 0);
    DDS_DataReaderQos q;
    Node::reliableKeepAll(q);
    DDS_DataReader *r =
        DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    std::vector<ShapeSample> got;
    std::map<std::string, ShapeSample> last;
    ASSERT_TRUE(waitFor(
        [&] {
            // As in the test with our own type, the final states of both instances are awaited,
            // although only RED's values are compared afterwards.
            takeAll(r, got);
            for (const auto &s : got)
                last[s.color] = s;
            return last["RED"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
                   last["BLUE"].state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
        },
        std::chrono::seconds(60)))
        << peer.output();
    std::vector<std::pair<int, int>> red;
    for (const auto &s : got)
        if (s.valid && s.color == "RED")
            red.emplace_back(s.x, s.y);
    EXPECT_EQ(red, (std::vector<std::pair<int, int>>{{1, 2}, {2, 4}, {3, 6}}));
    DDS_Subscriber_delete_datareader(sub, r);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
    // No `InteropNode` cleans up here, so the participant and its entities are deleted by hand,
    // entities first. `resolved` is destroyed after that, when the test returns.
    DDS_DomainParticipant_delete_contained_entities(p);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
}

} // namespace

namespace {

// interop::Keyed*: @key long id; @key string<16> name; long value. The key can be longer than
// 16 bytes, so its hash is an MD5, while Cyclone sends the short actual key zero-padded.
DDS_TypeCode *makeKeyedType(DDS_ExtensibilityKind ext) {
    // The struct is named "Keyed" for all three kinds of extensibility; the name the peer knows is
    // given when the type is registered. The caller owns the result.
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, "Keyed", ext, nullptr, &ex);
    // In CDR the longest key takes 4 bytes for the id, 4 for the string's length and 17 for 16
    // characters and the terminator, 25 in all. The key used in the test, 7 and "inst-0", takes 4
    // + 4 + 7 = 15 and would fit in 16. This gap between the longest and the actual key is what
    // the test is about.
    DDS_TypeCode *str = DDS_TypeCodeFactory_create_string_tc(f, 16, &ex);
    DDS_TypeCode_add_member(tc, "id", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "name", DDS_TYPECODE_MEMBER_ID_INVALID, str,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "value", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The string type is needed only while the member is added; the struct is used after it is
    // gone.
    DDS_TypeCodeFactory_delete_tc(f, str, &ex);
    return tc;
}

// One row of the parameterized test. The three fields must agree: the peer's mode has to write the
// type of that name with that extensibility, or the reader would not match or decode it.
struct KeyedCase {
    DDS_ExtensibilityKind ext;
    const char *peerMode;
    const char *typeName;
};
// Found by googletest through the namespace of its argument; without it a failing case would be
// printed as raw bytes.
void PrintTo(const KeyedCase &c, std::ostream *os) {
    *os << c.typeName;
}

// A copy of what the checks need, so that it outlives the loan. `value` stays 0 for a sample
// without valid data.
struct KeyedSample {
    int value = 0;
    bool valid = false;
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
    DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
};

// Reads without taking, so each call returns everything the reader holds, not just what is new,
// and a caller can replace its earlier result. The result is empty when there is nothing to read
// or the read fails.
std::vector<KeyedSample> readKeyed(DDS_DataReader *r) {
    std::vector<KeyedSample> out;
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_untypedI(
            r, nullptr, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 0) != DDS_RETCODE_OK)
        return out;
    for (DDS_Long i = 0; i < count; ++i) {
        DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        KeyedSample s;
        s.valid = info->valid_data;
        s.state = info->instance_state;
        s.handle = info->instance_handle;
        // A sample that only reports a dispose has no value to get.
        if (s.valid)
            DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[i]), &s.value, "value",
                                     0);
        out.push_back(s);
    }
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
    return out;
}

class DdsInteropKeyed : public ::testing::TestWithParam<KeyedCase> {};

// One key is one instance, whoever wrote it: a sample of the typed program and one of ours with
// the same key share the instance, it is known from arrival, and our dispose reaches it.
TEST_P(DdsInteropKeyed, KeyWrittenByTypedProgramAndByUsIsOneInstanceKnownFromArrival) {
    const KeyedCase &kc = GetParam();
    int domain = qel::testing::reserveDomainId();
    // One type serves both participants and is declared before them. It is freed when the test
    // returns, after both have been deleted.
    const qel::testing::OwnedTypeCode type(makeKeyedType(kc.ext));
    // Returns null when creation fails; the callers check that. Our writer and our reader get a
    // participant each, so they find each other by discovery.
    auto makeParticipant = [&] {
        DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, nullptr, nullptr, 0);
        if (p != nullptr)
            DDS_DomainParticipant_register_type_code(p, kc.typeName, type.get());
        return p;
    };
    DDS_DomainParticipant *readingSide = makeParticipant();
    DDS_DomainParticipant *writingSide = makeParticipant();
    ASSERT_NE(readingSide, nullptr);
    ASSERT_NE(writingSide, nullptr);
    DDS_Topic *rt =
        DDS_DomainParticipant_create_topic(readingSide, "Keyed", kc.typeName, nullptr, nullptr, 0);
    DDS_Topic *wt =
        DDS_DomainParticipant_create_topic(writingSide, "Keyed", kc.typeName, nullptr, nullptr, 0);
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(wt, nullptr);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(readingSide, nullptr, nullptr, 0);
    DDS_DataReaderQos rq;
    Node::reliableKeepAll(rq);
    DDS_DataReader *r =
        DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(rt), &rq, nullptr, 0);
    DDS_DataReaderQos_finalize(&rq);
    ASSERT_NE(r, nullptr);
    // Tells that a sample arrived without reading it. That is what allows the lookup below to come
    // before the first read.
    DDS_ReadCondition *arrived = DDS_DataReader_create_readcondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    PeerProcess peer(kc.peerMode, domain, "Keyed");
    ASSERT_TRUE(peer.started());

    // Serves first as the key to look up, then as the sample we write with value 2. The id and the
    // name must equal those the peer writes, or there would be two instances.
    DDS_DynamicData *key = DDS_DynamicData_new(type.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    DDS_DynamicData_set_long(key, "id", 0, 7);
    DDS_DynamicData_set_string(key, "name", 0, "inst-0");
    ASSERT_TRUE(waitFor([&] { return DDS_Condition_get_trigger_value(arrived) != 0; },
                        std::chrono::seconds(60)))
        << peer.output();
    // Known before the first read.
    DDS_InstanceHandle_t known = DDS_DataReader_lookup_instance_untypedI(r, key);
    EXPECT_FALSE(DDS_InstanceHandle_is_nil(&known));
    // Exactly the peer's one sample, with value 1. It stays in the reader, so it is expected again
    // in the last check.
    std::vector<KeyedSample> got = readKeyed(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 1);
    EXPECT_TRUE(DDS_InstanceHandle_equals(&got[0].handle, &known));

    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(writingSide, nullptr, nullptr, 0);
    DDS_DataWriterQos wq;
    Node::reliableKeepAll(wq);
    // Leaves the explicit dispose below as the only thing that can dispose the instance.
    wq.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, wt, &wq, nullptr, 0);
    DDS_DataWriterQos_finalize(&wq);
    ASSERT_NE(w, nullptr);
    DDS_DynamicData_set_long(key, "value", 0, 2);
    // The peer is already running and our reader exists, so the default time limit is enough here.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, key, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, key, nullptr), DDS_RETCODE_OK);
    // Each poll replaces `got` with the whole content of the reader. The test for an empty result
    // comes first because `back()` is undefined on an empty vector.
    ASSERT_TRUE(waitFor([&] {
        got = readKeyed(r);
        return !got.empty() && got.back().state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    }));
    // Both values, one instance, disposed.
    std::vector<int> values;
    // The instance state is that of the instance at the time of the read, not of the sample's
    // arrival. So the sample with value 1, which was read as alive before, now shows the disposed
    // state as well.
    for (const auto &s : got) {
        EXPECT_TRUE(DDS_InstanceHandle_equals(&s.handle, &known));
        EXPECT_EQ(s.state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
        if (s.valid)
            values.push_back(s.value);
    }
    // The peer's value and then ours. A sample that only carries the dispose adds no value. If the
    // two programs' keys gave different instances, the comparison of handles above would fail.
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    // The dispose must not make the reader forget the instance while it still holds its samples:
    // the lookup gives the same handle as before.
    known = DDS_DataReader_lookup_instance_untypedI(r, key);
    EXPECT_TRUE(DDS_InstanceHandle_equals(&got[0].handle, &known));

    DDS_DynamicData_delete(key);
    DDS_Subscriber_delete_datareader(sub, r);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
    for (DDS_DomainParticipant *p : {readingSide, writingSide}) {
        DDS_DomainParticipant_delete_contained_entities(p);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extensibility, DdsInteropKeyed,
    ::testing::Values(
        KeyedCase{DDS_FINAL_EXTENSIBILITY, "keyed-final", "interop::KeyedFinal"},
        KeyedCase{DDS_EXTENSIBLE_EXTENSIBILITY, "keyed-appendable", "interop::KeyedAppendable"},
        KeyedCase{DDS_MUTABLE_EXTENSIBILITY, "keyed-mutable", "interop::KeyedMutable"}),
    [](const ::testing::TestParamInfo<KeyedCase> &info) {
        // Skips the six characters of "keyed-", so "keyed-final" gives the test name "final". Test
        // names may not contain a hyphen, so a new mode needs this prefix and no hyphen after it.
        return std::string(info.param.peerMode + 6);
    });

} // namespace
