// A reader of ours holds the samples of a writer in another process that announces identity
// records until their records come, and delivers them all even when the records never come.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "StoredHistoryPlace.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"

namespace {

using qel::dds::testing::PeerProcess;
using qel::dds::testing::takeBuiltin;
using qel::dds::testing::waitFor;

constexpr int kSamples = 10;

// interop::Counted of the peer: final { @key long id; long value; }.
DDS_TypeCode *countedType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, "interop::Counted",
                                                            DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode_add_member(tc, "id", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "value", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    return tc;
}

int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

struct Taken {
    int32_t id, value;
    DDS_GUID_t original;
    int64_t originalSeq, ownSeq;
};

// A reliable keep-all reader of ours on the peer's topic, in a participant of its own.
class CountedReader {
public:
    explicit CountedReader(int domain) {
        type_ = countedType();
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
        if (participant_ == nullptr ||
            DDS_DomainParticipant_register_type_code(participant_, "interop::Counted", type_) !=
                DDS_RETCODE_OK)
            return;
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(
            participant_, "Counted", "interop::Counted", DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(
            participant_, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
        if (topic == nullptr || sub == nullptr)
            return;
        DDS_DataReaderQos q;
        qel::dds::testing::Node::reliableKeepAll(q);
        reader_ = DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(topic), &q,
                                                   nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
    }
    ~CountedReader() {
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
        }
        DDS_ExceptionCode_t ex;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type_, &ex);
    }
    CountedReader(const CountedReader &) = delete;
    CountedReader &operator=(const CountedReader &) = delete;
    bool ok() const { return reader_ != nullptr; }
    const std::vector<Taken> &poll() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)
            return got_;
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            if (!info->valid_data)
                continue;
            // XCDR1: header, id, value.
            Taken t{};
            std::memcpy(&t.id, samples[i].buffer + 4, 4);
            std::memcpy(&t.value, samples[i].buffer + 8, 4);
            t.original = info->original_publication_virtual_guid;
            t.originalSeq = seqOf(info->original_publication_virtual_sequence_number);
            t.ownSeq = seqOf(info->publication_sequence_number);
            got_.push_back(t);
        }
        DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        return got_;
    }

private:
    DDS_TypeCode *type_ = nullptr;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
    std::vector<Taken> got_;
};

// The records the peer's "records" mode printed: by sequence number, the original one each
// names (0: none).
std::multimap<long long, long long> recordsNamed(const std::string &output) {
    std::istringstream lines(output);
    std::multimap<long long, long long> named;
    for (std::string word; lines >> word;) {
        if (word != "record")
            continue;
        long long seq = 0, original = 0;
        unsigned flags = 0;
        lines >> seq >> flags >> original;
        named.emplace(seq, flags & 1u ? original : 0);
    }
    return named;
}

// Runs the peer in `mode` and expects its samples under the identity its records name.
void deliveredUnderRecordedIdentity(const char *mode) {
    const int domain = qel::testing::reserveDomainId();
    CountedReader reader(domain);
    ASSERT_TRUE(reader.ok());
    PeerProcess peer(QEL_IDENTITY_PEER,
                     {mode, std::to_string(domain), "Counted", std::to_string(kSamples)});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(waitFor([&] { return reader.poll().size() >= kSamples; }, std::chrono::seconds(60)))
        << reader.poll().size() << peer.output();
    const std::vector<Taken> &got = reader.poll();
    ASSERT_EQ(got.size(), static_cast<size_t>(kSamples));
    DDS_GUID_t original;
    std::memset(original.value, 0x11, 16);
    for (int i = 0; i < kSamples; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, i + 1);
        EXPECT_EQ(got[i].value, 10 * (i + 1));
        EXPECT_TRUE(DDS_GUID_equals(&got[i].original, &original));
        EXPECT_EQ(got[i].originalSeq, 1000 + i + 1);
        EXPECT_EQ(got[i].ownSeq, i + 1);
    }
}

// Each sample is written 50 ms before its record, or all records come seconds after all samples:
// the reader holds each sample until its record comes and shows the identity the record names,
// in the order written.
TEST(IdentityRecords, ASampleWaitsForItsRecordAndTakesItsIdentity) {
    for (const char *mode : {"late", "behind"}) {
        SCOPED_TRACE(mode);
        deliveredUnderRecordedIdentity(mode);
    }
}

// Runs the peer in `mode` and expects its samples under its own identity.
void deliveredUnderOwnIdentity(const char *mode) {
    const int domain = qel::testing::reserveDomainId();
    CountedReader reader(domain);
    ASSERT_TRUE(reader.ok());
    PeerProcess peer(QEL_IDENTITY_PEER,
                     {mode, std::to_string(domain), "Counted", std::to_string(kSamples)});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(waitFor([&] { return peer.output().find("written") != std::string::npos; },
                        std::chrono::seconds(60)))
        << peer.output();
    ASSERT_TRUE(waitFor([&] { return reader.poll().size() >= kSamples; }, std::chrono::seconds(30)))
        << reader.poll().size();
    // Nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<Taken> &got = reader.poll();
    ASSERT_EQ(got.size(), static_cast<size_t>(kSamples));
    for (int i = 0; i < kSamples; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, i + 1);
        EXPECT_EQ(got[i].originalSeq, i + 1);
        EXPECT_EQ(got[i].ownSeq, i + 1);
    }
}

// The writer announces records but sends none (or only records that name it under another
// participant's GUID, which no companion may speak for): after the bounded wait its samples come
// all the same, once each, in order, under its own identity.
TEST(IdentityRecords, SamplesWhoseRecordsNeverComeAreDeliveredAfterTheWait) {
    for (const char *mode : {"silent", "forged"}) {
        SCOPED_TRACE(mode);
        deliveredUnderOwnIdentity(mode);
    }
}

// A writer's copies of another writer's samples come before that writer's own (as a persistence
// service's may while the application's are sent again): the copy of the last value of an
// instance waits for the original writer's samples before it, so that the instance shows each
// value once, in its writer's order, and ends at the last one; the copy of a sample the original
// writer never sends is delivered once the wait is over.
TEST(IdentityRecords, ACopyWaitsForItsOriginalWritersEarlierSamples) {
    constexpr int n = 5;
    const int domain = qel::testing::reserveDomainId();
    CountedReader reader(domain);
    ASSERT_TRUE(reader.ok());
    PeerProcess peer(QEL_IDENTITY_PEER,
                     {"ahead", std::to_string(domain), "Counted", std::to_string(n)});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(waitFor([&] { return reader.poll().size() >= n + 1; }, std::chrono::seconds(60)))
        << reader.poll().size() << peer.output();
    std::vector<std::pair<int32_t, int64_t>> first, second;
    for (const Taken &t : reader.poll())
        (t.id == 1 ? first : second).emplace_back(t.value, t.originalSeq);
    std::vector<std::pair<int32_t, int64_t>> written;
    for (int v = 1; v <= n; ++v)
        written.emplace_back(10 * v, v);
    EXPECT_EQ(first, written);
    EXPECT_EQ(second, (std::vector<std::pair<int32_t, int64_t>>{{2, n + 1}}));
}

// Runs the peer in `mode` (its copying writer's companion, or that writer too, go while the
// reader holds the copy) and expects the copy dropped after its original.
void copyDroppedAfterItsOriginal(const char *mode) {
    constexpr int n = 5;
    const int domain = qel::testing::reserveDomainId();
    CountedReader reader(domain);
    ASSERT_TRUE(reader.ok());
    PeerProcess peer(QEL_IDENTITY_PEER,
                     {mode, std::to_string(domain), "Counted", std::to_string(n)});
    ASSERT_TRUE(peer.started());
    // The values taken of the instance `id`, with their original sequence numbers.
    auto taken = [&](int32_t id) {
        std::vector<std::pair<int32_t, int64_t>> values;
        for (const Taken &t : reader.poll())
            if (t.id == id)
                values.emplace_back(t.value, t.originalSeq);
        return values;
    };
    // The third writer's unrecorded sample goes once the reader knows the companion is gone.
    ASSERT_TRUE(waitFor([&] { return taken(3).size() == 2; }, std::chrono::seconds(60)))
        << peer.output();
    EXPECT_EQ(taken(3), (std::vector<std::pair<int32_t, int64_t>>{{3, 1}, {4, 2}}));
    ASSERT_EQ(kill(peer.pid(), SIGUSR1), 0);
    ASSERT_TRUE(waitFor([&] { return taken(1).size() >= n; }, std::chrono::seconds(60)))
        << peer.output();
    std::vector<std::pair<int32_t, int64_t>> written;
    for (int v = 1; v <= n; ++v)
        written.emplace_back(10 * v, v);
    EXPECT_EQ(taken(1), written);
}

// The companion of the copying writer goes, alone or with that writer (as when their process is
// killed), while the reader holds the copy, whose record came, for its original writer's earlier
// samples: the copy keeps the identity its record named and still waits, so that the instance
// shows each value once, in its writer's order; the samples whose records never came go under
// their writer's own identity.
TEST(IdentityRecords, ACopyHeldWhenItsCopierGoesKeepsItsIdentityAndWaitsForItsOriginal) {
    for (const char *mode : {"orphaned", "vanished"}) {
        SCOPED_TRACE(mode);
        copyDroppedAfterItsOriginal(mode);
    }
}

// A reader deleted while it holds samples frees them (the leak check sees the rest).
TEST(IdentityRecords, AReaderDeletedWhileItHoldsSamplesFreesThem) {
    const int domain = qel::testing::reserveDomainId();
    auto reader = std::make_unique<CountedReader>(domain);
    ASSERT_TRUE(reader->ok());
    PeerProcess peer(QEL_IDENTITY_PEER,
                     {"silent", std::to_string(domain), "Counted", std::to_string(kSamples)});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(waitFor([&] { return peer.output().find("written") != std::string::npos; },
                        std::chrono::seconds(60)))
        << peer.output();
    reader.reset();
}

// The records' own endpoints never show in discovery data: routes and recordings made from
// what discovery shows would otherwise carry them.
TEST(IdentityRecords, TheRecordEndpointsAreLeftOutOfDiscoveryData) {
    const int domain = qel::testing::reserveDomainId();
    qel::dds::testing::Node a(domain), b(domain);
    DDS_DataWriterQos q;
    qel::dds::testing::Node::reliableKeepAll(q);
    DDS_PropertyQosPolicyHelper_add_property(&q.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1",
                                             DDS_BOOLEAN_FALSE);
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(a.publisher, a.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(b.reader(), nullptr);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(b.participant);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    DDS_DataReader *subscriptions =
        DDS_Subscriber_lookup_datareader(builtin, DDS_SUBSCRIPTION_TOPIC_NAME);
    std::vector<std::string> topics;
    auto take = [&](auto &record) { topics.push_back(record.topic_name); };
    auto seen = [&](const char *name, size_t times) {
        return static_cast<size_t>(std::count(topics.begin(), topics.end(), name)) >= times;
    };
    // The writer, and the readers of both participants (each makes its reader of records first).
    ASSERT_TRUE(waitFor([&] {
        takeBuiltin<DDS_PublicationBuiltinTopicData>(publications, take);
        takeBuiltin<DDS_SubscriptionBuiltinTopicData>(subscriptions, take);
        return seen("Square", 2);
    }));
    EXPECT_FALSE(seen("QEL_SampleIdentity", 1));
}

// Writes sample i (BLUE for odd i, RED for even) under the sequence number 100 + i of an
// original writer of GUID 0x33...
void writeUnderOriginal(qel::dds::testing::Node &node, DDS_DataWriter *w, int i) {
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    std::memset(params.identity.writer_guid.value, 0x33, 16);
    params.identity.sequence_number = {0, static_cast<DDS_UnsignedLong>(100 + i)};
    DDS_DynamicData *d = node.sample(i % 2 == 0 ? "RED" : "BLUE", i, 0);
    EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

// A PERSISTENT writer made again restores what it stored, each sample under the identity it was
// written under, and records each sample once. A reader of records takes the record of a later
// sample for the loss of an earlier one's: restored samples recorded both at the restore and
// when a reader of records came would, from a keep-last companion whose second records replaced
// part of the first ones, reach it out of order and let samples through under the writer's own
// identity.
TEST(IdentityRecords, ARestoredWriterRecordsEachOfItsSamplesOnce) {
    const qel::dds::testing::StoredHistoryPlace place;
    ASSERT_TRUE(place.ok);
    const int domain = qel::testing::reserveDomainId();
    qel::dds::testing::Node node(domain, "Restored");
    ASSERT_NE(node.topic, nullptr);
    auto persistentWriter = [&] {
        DDS_DataWriterQos q;
        qel::dds::testing::Node::reliableKeepAll(q);
        q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
        qel::dds::testing::storedHistory(q, place.driverPtr, place.dsn("WH.db"),
                                         {{"restore", "1"}});
        DDS_PropertyQosPolicyHelper_add_property(&q.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME,
                                                 "1", DDS_BOOLEAN_FALSE);
        DDS_DataWriter *w =
            DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    };
    constexpr int kStored = 4;
    DDS_DataWriter *w = persistentWriter();
    ASSERT_NE(w, nullptr);
    for (int i = 1; i <= kStored; ++i)
        writeUnderOriginal(node, w, i);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node.publisher, w), DDS_RETCODE_OK);

    w = persistentWriter();
    ASSERT_NE(w, nullptr);
    PeerProcess records(QEL_IDENTITY_PEER, {"records", std::to_string(domain), "Restored",
                                            std::to_string(kStored + 1)});
    ASSERT_TRUE(records.started());
    ASSERT_TRUE(waitFor([&] { return records.output().find("matched") != std::string::npos; },
                        std::chrono::seconds(60)))
        << records.output();
    // A sample written now is recorded after the restored ones: its record ends the peer's.
    writeUnderOriginal(node, w, kStored + 1);
    ASSERT_EQ(records.wait(), 0) << records.output();
    const std::multimap<long long, long long> expected = {
        {1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}};
    EXPECT_EQ(recordsNamed(records.output()), expected) << records.output();
    DDS_Publisher_delete_datawriter(node.publisher, w);
}

// A TRANSIENT keep-last 1 writer that requires a durable subscription none of whose readers came
// keeps all its samples beyond the depth: a reader of records that joins late gets the record of
// each, not only of the last of each instance (without it, a late reader of ours took the others
// under the writer's own identity and dropped some for copies). Once nothing requires them, the
// samples beyond the depth go, and their records with them.
TEST(IdentityRecords, ALateReaderOfRecordsGetsThoseOfEverySampleTheHistoryHolds) {
    const int domain = qel::testing::reserveDomainId();
    qel::dds::testing::Node node(domain, "Held");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataWriterQos q;
    qel::dds::testing::Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    q.history.depth = 1;
    DDS_PropertyQosPolicyHelper_add_property(&q.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1",
                                             DDS_BOOLEAN_FALSE);
    q.availability.enable_required_subscriptions = DDS_BOOLEAN_TRUE;
    DDS_EndpointGroupSeq &groups = q.availability.required_matched_endpoint_groups;
    ASSERT_TRUE(DDS_EndpointGroupSeq_ensure_length(&groups, 1, 1));
    DDS_String_replace(&DDS_EndpointGroupSeq_get_reference(&groups, 0)->role_name, "ds");
    DDS_EndpointGroupSeq_get_reference(&groups, 0)->quorum_count = 1;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    // Three rounds of two instances, sample i under the original writer's sequence number 100 + i.
    constexpr int kWritten = 6;
    for (int i = 1; i <= kWritten; ++i)
        writeUnderOriginal(node, w, i);
    // The records of a reader of records that joins now, once it has that of the last sample.
    auto lateRecords = [&] {
        PeerProcess records(QEL_IDENTITY_PEER,
                            {"records", std::to_string(domain), "Held", std::to_string(kWritten)});
        EXPECT_EQ(records.wait(), 0) << records.output();
        return recordsNamed(records.output());
    };
    const std::multimap<long long, long long> all = {{1, 101}, {2, 102}, {3, 103},
                                                     {4, 104}, {5, 105}, {6, 106}};
    // The first reader of records starts them (the history's samples recorded as they are); the
    // second gets what the companion keeps for late joiners.
    EXPECT_EQ(lateRecords(), all);
    EXPECT_EQ(lateRecords(), all);
    DDS_DataWriterQos_initialize(&q);
    ASSERT_EQ(DDS_DataWriter_get_qos(w, &q), DDS_RETCODE_OK);
    DDS_EndpointGroupSeq_ensure_length(&q.availability.required_matched_endpoint_groups, 0, 1);
    EXPECT_EQ(DDS_DataWriter_set_qos(w, &q), DDS_RETCODE_OK);
    DDS_DataWriterQos_finalize(&q);
    // Records of samples that went stay until the readers of records acknowledged them.
    const std::multimap<long long, long long> last = {{5, 105}, {6, 106}};
    std::multimap<long long, long long> got;
    EXPECT_TRUE(waitFor([&] { return (got = lateRecords()) == last; }, std::chrono::seconds(60)))
        << got.size();
    DDS_Publisher_delete_datawriter(node.publisher, w);
}

} // namespace
