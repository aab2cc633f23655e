// The writer's identity and sequence numbers beside received samples, and the drop hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "StoredHistoryPlace.hpp"
#include "TestDomain.hpp"
#include "dds/CacheStatistics.h"
#include "dds/Condition.h"

using namespace qel::dds::testing;

namespace {

int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

DDS_SequenceNumber_t sn(int64_t seq) {
    return DDS_SequenceNumber_t{static_cast<DDS_Long>(seq >> 32),
                                static_cast<DDS_UnsignedLong>(seq)};
}

DDS_GUID_t guid(unsigned char tag) {
    DDS_GUID_t g{};
    for (unsigned char &o : g.value)
        o = tag;
    return g;
}

bool sameGuid(const DDS_GUID_t &a, const DDS_GUID_t &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Received {
    int x;
    int64_t seq;            // original writer's
    int64_t publicationSeq; // the sending writer's
    DDS_GUID_t writer;
    DDS_GUID_t source;
    DDS_GUID_t relatedSource;
    DDS_GUID_t publication;
};

// The serialized Shape sample.
std::vector<char> shapeBytes(const Node &node, const char *color, int x) {
    DDS_DynamicData *d = node.sample(color, x, 2 * x);
    DDS_UnsignedLong length = 0;
    DDS_DynamicData_to_cdr_buffer(d, nullptr, &length);
    std::vector<char> bytes(length);
    DDS_DynamicData_to_cdr_buffer(d, bytes.data(), &length);
    DDS_DynamicData_delete(d);
    return bytes;
}

// Injects the sample with the original writer's identity (writer, seq) through the queue.
DDS_ReturnCode_t inject(DDS_DataReader *r, const DDS_GUID_t &queue, const std::vector<char> &bytes,
                        const DDS_GUID_t &writer, int64_t seq) {
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.identity.writer_guid = writer;
    params.identity.sequence_number = sn(seq);
    params.source_guid = guid(0x51);
    params.related_source_guid = guid(0x52);
    DDS_SerializedSample s{reinterpret_cast<const DDS_Octet *>(bytes.data()),
                           static_cast<DDS_UnsignedLong>(bytes.size()), DDS_BOOLEAN_FALSE, nullptr};
    return DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, &queue, &s, &params);
}

// Writes `d` (and deletes it) with the republisher under the original writer's identity (writer,
// seq), as a persistence service re-publishes what it received.
DDS_ReturnCode_t writeCopy(DDS_DataWriter *republisher, DDS_DynamicData *d,
                           const DDS_GUID_t &writer, int64_t seq) {
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.identity.writer_guid = writer;
    params.identity.sequence_number = sn(seq);
    const DDS_ReturnCode_t rc =
        DDS_DataWriter_write_w_params_untyped_generalI(republisher, d, &params);
    DDS_DynamicData_delete(d);
    return rc;
}

void takeValid(DDS_DataReader *r, std::vector<Received> &out) {
    forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
        if (!info.valid_data)
            return;
        Received s{0,
                   seqOf(info.original_publication_virtual_sequence_number),
                   seqOf(info.publication_sequence_number),
                   info.original_publication_virtual_guid,
                   info.source_guid,
                   info.related_source_guid,
                   DDS_GUID_t{}};
        DDS_GUID_from_instance_handle(&s.publication, &info.publication_handle);
        DDS_DynamicData_get_long(d, &s.x, "x", 0);
        out.push_back(s);
    });
}

DDS_Boolean dropSecond(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    return seqOf(info->publication_sequence_number) == 2;
}

TEST(DdsSampleIdentity, RemoteWriterSequenceNumbersAndADroppedSampleShowsAGap) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityA", DDS_FINAL_EXTENSIBILITY, "interop::Shape");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *all = node.reader();
    DDS_DataReader *lossy = node.reader();
    ASSERT_NE(all, nullptr);
    ASSERT_NE(lossy, nullptr);
    ASSERT_EQ(DDS_DataReader_set_drop_hookI(lossy, dropSecond, nullptr), DDS_RETCODE_OK);
    PeerProcess peer("pub", domain, "IdentityA");
    ASSERT_TRUE(peer.started());

    std::vector<Received> got, gotLossy;
    ASSERT_TRUE(waitFor(
        [&] {
            takeValid(all, got);
            takeValid(lossy, gotLossy);
            return got.size() >= 4 && gotLossy.size() >= 3;
        },
        std::chrono::seconds(60)))
        << peer.output();
    // The peer writes RED x=1..3 and BLUE x=10 as its first four samples.
    std::vector<std::pair<int, int64_t>> seqs, lossySeqs;
    for (const auto &s : got)
        seqs.emplace_back(s.x, s.seq);
    for (const auto &s : gotLossy)
        lossySeqs.emplace_back(s.x, s.seq);
    EXPECT_EQ(seqs, (std::vector<std::pair<int, int64_t>>{{1, 1}, {2, 2}, {3, 3}, {10, 4}}));
    EXPECT_EQ(lossySeqs, (std::vector<std::pair<int, int64_t>>{{1, 1}, {3, 3}, {10, 4}}));
    for (const auto &s : got) {
        EXPECT_EQ(s.publicationSeq, s.seq);
        EXPECT_FALSE(sameGuid(s.writer, DDS_GUID_UNKNOWN));
        EXPECT_TRUE(sameGuid(s.writer, got.front().writer));
        EXPECT_TRUE(sameGuid(s.source, s.writer));
        EXPECT_TRUE(sameGuid(s.publication, s.writer));
    }
    EXPECT_EQ(DDS_DataReader_set_drop_hookI(nullptr, dropSecond, nullptr),
              DDS_RETCODE_BAD_PARAMETER);
    DDS_Subscriber_delete_datareader(node.subscriber, all);
    DDS_Subscriber_delete_datareader(node.subscriber, lossy);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

TEST(DdsSampleIdentity, InjectedSamplesAreTakenWithTheirIdentityAndDuplicatesAreDropped) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityB");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    ASSERT_NE(r, nullptr);
    DDS_ReadCondition *available = DDS_DataReader_create_readcondition(
        r, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    const DDS_GUID_t queue = guid(0x0a), writer = guid(0x0b);
    const std::vector<char> one = shapeBytes(node, "RED", 1), two = shapeBytes(node, "RED", 2),
                            three = shapeBytes(node, "RED", 3);
    EXPECT_EQ(inject(r, queue, one, writer, 1), DDS_RETCODE_PRECONDITION_NOT_MET);
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &queue, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &queue, nullptr), DDS_RETCODE_OK);
    EXPECT_FALSE(DDS_Condition_get_trigger_value(DDS_ReadCondition_as_condition(available)));
    ASSERT_EQ(inject(r, queue, one, writer, 1), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, queue, two, writer, 2), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_Condition_get_trigger_value(DDS_ReadCondition_as_condition(available)));

    std::vector<Received> got;
    takeValid(r, got);
    ASSERT_EQ(got.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].x, i + 1);
        EXPECT_EQ(got[i].seq, i + 1);
        EXPECT_TRUE(sameGuid(got[i].writer, writer));
        EXPECT_TRUE(sameGuid(got[i].source, guid(0x51)));
        EXPECT_TRUE(sameGuid(got[i].relatedSource, guid(0x52)));
        EXPECT_TRUE(sameGuid(got[i].publication, queue));
    }
    // A sample taken already is dropped, whichever queue brings it again; a later one passes,
    // and so does an earlier one that was missing.
    const DDS_GUID_t other = guid(0x0c);
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &other, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, other, two, writer, 2), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, queue, three, writer, 5), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, other, three, writer, 3), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, other, three, writer, 5), DDS_RETCODE_OK);
    got.clear();
    takeValid(r, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].seq, 5);
    EXPECT_EQ(got[1].seq, 3);

    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    DDS_SerializedSample red{reinterpret_cast<const DDS_Octet *>(one.data()),
                             static_cast<DDS_UnsignedLong>(one.size()), DDS_BOOLEAN_FALSE, nullptr};
    ASSERT_EQ(DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(r, &queue, &red, &params),
              DDS_RETCODE_OK);
    std::vector<ShapeSample> ended;
    takeAll(r, ended);
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back().color, "RED");
    EXPECT_EQ(ended.back().state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    DDS_DataReader_delete_readcondition(r, available);
}

TEST(DdsSampleIdentity, AGapInAWritersSamplesIsFilledThroughAQueue) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityC", DDS_FINAL_EXTENSIBILITY, "interop::Shape");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    ASSERT_NE(r, nullptr);
    const DDS_GUID_t queue = guid(0x0d);
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &queue, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataReader_set_drop_hookI(r, dropSecond, nullptr), DDS_RETCODE_OK);
    PeerProcess peer("pub", domain, "IdentityC");
    ASSERT_TRUE(peer.started());
    std::vector<Received> got;
    ASSERT_TRUE(waitFor(
        [&] {
            takeValid(r, got);
            return got.size() >= 3;
        },
        std::chrono::seconds(60)))
        << peer.output();
    ASSERT_EQ(got.size(), 3u);
    const DDS_GUID_t writer = got.front().writer;
    ASSERT_EQ(DDS_DataReader_set_drop_hookI(r, nullptr, nullptr), DDS_RETCODE_OK);
    // What another copy of the writer's samples holds: 2 is missing here, 3 is not.
    ASSERT_EQ(inject(r, queue, shapeBytes(node, "RED", 2), writer, 2), DDS_RETCODE_OK);
    ASSERT_EQ(inject(r, queue, shapeBytes(node, "RED", 3), writer, 3), DDS_RETCODE_OK);
    got.clear();
    takeValid(r, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 2);
    EXPECT_EQ(got[0].seq, 2);
    DDS_Subscriber_delete_datareader(node.subscriber, r);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

// A writer of this process gives its samples their sequence numbers, though Cyclone delivers them
// with no submessage; a copy written under its identity by another writer (as a persistence
// service re-publishes) is dropped whether it comes after the original or before it.
TEST(DdsSampleIdentity, LocalSamplesCarryTheirSequenceNumbersAndACopyIsDroppedEitherWay) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityD");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    DDS_DataWriter *original = node.writer();
    DDS_DataWriter *republisher = node.writer();
    ASSERT_TRUE(r != nullptr && original != nullptr && republisher != nullptr);
    auto write = [&](DDS_DataWriter *w, int x, const DDS_WriteParams_t *params) {
        DDS_DynamicData *d = node.sample("RED", x, 0);
        DDS_ReturnCode_t rc = DDS_DataWriter_write_w_params_untyped_generalI(
            w, d, const_cast<DDS_WriteParams_t *>(params));
        DDS_DynamicData_delete(d);
        return rc;
    };
    ASSERT_EQ(write(original, 1, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(write(original, 2, nullptr), DDS_RETCODE_OK);
    std::vector<Received> got;
    takeValid(r, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].seq, 1);
    EXPECT_EQ(got[1].seq, 2);
    EXPECT_EQ(got[1].publicationSeq, 2);
    const DDS_GUID_t writer = got[0].writer;
    ASSERT_FALSE(sameGuid(writer, DDS_GUID_UNKNOWN));
    auto copyOf = [&](int x, int64_t seq) {
        return writeCopy(republisher, node.sample("RED", x, 0), writer, seq);
    };
    // After the original: dropped. Before it: the copy is kept, the original dropped.
    ASSERT_EQ(copyOf(2, 2), DDS_RETCODE_OK);
    ASSERT_EQ(copyOf(3, 3), DDS_RETCODE_OK);
    ASSERT_EQ(write(original, 3, nullptr), DDS_RETCODE_OK);
    got.clear();
    takeValid(r, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 3);
    EXPECT_EQ(got[0].seq, 3);
    EXPECT_TRUE(sameGuid(got[0].writer, writer));
    EXPECT_FALSE(sameGuid(got[0].publication, writer));
    // The two copies the takes dropped are counted as such.
    DDS_DataReaderProtocolStatus status{};
    ASSERT_EQ(DDS_DataReader_get_datareader_protocol_status(r, &status), DDS_RETCODE_OK);
    EXPECT_EQ(status.duplicate_sample_count, 2);
}

// A dispose that arrives while the instance's only unread samples are copies of samples taken
// before shows in their instance state alone. The take that drops the copies hands out the last
// one of that instance as the instance's end, without data and under the dispose's identity; the
// copy of an instance that is still alive is dropped as before.
TEST(DdsSampleIdentity, ADisposeShownOnlyByCopiesIsTakenAsTheInstancesEnd) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityF");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    DDS_DataWriter *original = node.writer(false);
    DDS_DataWriter *republisher = node.writer(false);
    ASSERT_TRUE(r != nullptr && original != nullptr && republisher != nullptr);
    for (const char *color : {"RED", "GREEN"}) {
        DDS_DynamicData *d = node.sample(color, 1, 1);
        ASSERT_EQ(DDS_DataWriter_write_untypedI(original, d, nullptr), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    }
    std::vector<Received> got;
    takeValid(r, got);
    ASSERT_EQ(got.size(), 2u);
    const DDS_GUID_t writer = got[0].writer;
    for (const Received &taken : got)
        ASSERT_EQ(writeCopy(republisher, node.sample(taken.seq == 1 ? "RED" : "GREEN", 1, 1),
                            writer, taken.seq),
                  DDS_RETCODE_OK);
    DDS_DynamicData *red = node.sample("RED", 0, 0);
    ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(original, red, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(red);
    std::vector<std::pair<std::string, DDS_SampleInfo>> taken;
    forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
        char *color = nullptr;
        DDS_UnsignedLong size = 0;
        DDS_DynamicData_get_string(d, &color, &size, "color", 0);
        taken.emplace_back(color != nullptr ? color : "", info);
        DDS_String_free(color);
    });
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, "RED");
    const DDS_SampleInfo &end = taken[0].second;
    EXPECT_FALSE(end.valid_data);
    EXPECT_EQ(end.instance_state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(seqOf(end.original_publication_virtual_sequence_number), 3);
    EXPECT_TRUE(sameGuid(end.original_publication_virtual_guid, writer));
}

// The other order: the original writer disposes RED, or unregisters it, before the republisher's
// copies of what the reader took already arrive, and the copies make the instance alive again in
// the history, where the dispose no longer shows. The take that drops the copies hands out the
// last one as the dispose; an unregister is the original writer's alone (the republisher still
// writes the instance), and the copies go as copies.
TEST(DdsSampleIdentity, ADisposeThatCopiesArrivedAfterIsTakenAsTheInstancesEnd) {
    for (const bool dispose : {true, false}) {
        SCOPED_TRACE(dispose ? "dispose" : "unregister");
        int domain = qel::testing::reserveDomainId();
        Node node(domain, "IdentityR");
        ASSERT_NE(node.topic, nullptr);
        DDS_DataReader *r = node.reader();
        DDS_DataWriter *original = node.writer(false);
        DDS_DataWriter *republisher = node.writer(false);
        ASSERT_TRUE(r != nullptr && original != nullptr && republisher != nullptr);
        for (int x : {1, 2}) {
            DDS_DynamicData *d = node.sample("RED", x, x);
            ASSERT_EQ(DDS_DataWriter_write_untypedI(original, d, nullptr), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        std::vector<Received> got;
        takeValid(r, got);
        ASSERT_EQ(got.size(), 2u);
        const DDS_GUID_t writer = got[0].writer;
        DDS_DynamicData *red = node.sample("RED", 0, 0);
        ASSERT_EQ(dispose ? DDS_DataWriter_dispose_w_params_untyped_generalI(original, red, nullptr)
                          : DDS_DataWriter_unregister_instance_w_params_untyped_generalI(
                                original, red, nullptr),
                  DDS_RETCODE_OK);
        DDS_DynamicData_delete(red);
        for (const Received &taken : got)
            ASSERT_EQ(
                writeCopy(republisher, node.sample("RED", taken.x, taken.x), writer, taken.seq),
                DDS_RETCODE_OK);
        std::vector<DDS_SampleInfo> taken;
        forEachTaken(r,
                     [&](DDS_DynamicData *, const DDS_SampleInfo &info) { taken.push_back(info); });
        if (!dispose) {
            EXPECT_TRUE(taken.empty());
            continue;
        }
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_FALSE(taken[0].valid_data);
        EXPECT_EQ(taken[0].instance_state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
        EXPECT_EQ(seqOf(taken[0].original_publication_virtual_sequence_number), 3);
        EXPECT_TRUE(sameGuid(taken[0].original_publication_virtual_guid, writer));
    }
}

// What a take returns of a writer that has gone still names it: RED's last sample, which the
// writer left untaken, and the unregister its exit left of BLUE, taken already. The take that
// empties the reader forgets the writer only after naming them.
TEST(DdsSampleIdentity, SamplesTakenAfterTheirWriterWentStillNameIt) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityG");
    Node other(domain, "IdentityG");
    ASSERT_TRUE(node.topic != nullptr && other.topic != nullptr);
    DDS_DataReader *r = node.reader();
    DDS_DataWriter *w = other.writer(false);
    ASSERT_TRUE(r != nullptr && w != nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }, std::chrono::seconds(30)));
    auto write = [&](const char *color, int x) {
        DDS_DynamicData *d = other.sample(color, x, 0);
        DDS_ReturnCode_t rc = DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
        DDS_DynamicData_delete(d);
        return rc;
    };
    ASSERT_EQ(write("RED", 1), DDS_RETCODE_OK);
    ASSERT_EQ(write("BLUE", 1), DDS_RETCODE_OK);
    std::vector<Received> got;
    ASSERT_TRUE(waitFor(
        [&] {
            takeValid(r, got);
            return got.size() == 2;
        },
        std::chrono::seconds(30)));
    const DDS_GUID_t writer = got[0].publication;
    ASSERT_FALSE(sameGuid(writer, DDS_GUID_UNKNOWN));
    ASSERT_EQ(write("RED", 2), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(other.publisher, w), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor(
        [&] {
            DDS_SubscriptionMatchedStatus st;
            return DDS_DataReader_get_subscription_matched_status(r, &st) == DDS_RETCODE_OK &&
                   st.current_count == 0;
        },
        std::chrono::seconds(30)));
    std::vector<std::string> taken;
    forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
        char *color = nullptr;
        DDS_UnsignedLong size = 0;
        DDS_DynamicData_get_string(d, &color, &size, "color", 0);
        taken.push_back(std::string(color != nullptr ? color : "") +
                        (info.valid_data ? " sample" : " unregister"));
        DDS_String_free(color);
        DDS_GUID_t publication;
        DDS_GUID_from_instance_handle(&publication, &info.publication_handle);
        EXPECT_TRUE(sameGuid(publication, writer)) << taken.back();
        EXPECT_TRUE(sameGuid(info.original_publication_virtual_guid, writer)) << taken.back();
        EXPECT_EQ(info.instance_state, DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE);
    });
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"BLUE unregister", "RED sample"}));
    // Named, then forgotten: a take that empties the reader (once the writer's loss was
    // handled) leaves nothing of the writer.
    EXPECT_TRUE(waitFor(
        [&] {
            forEachTaken(r, [&](DDS_DynamicData *, const DDS_SampleInfo &) { ADD_FAILURE(); });
            DDS_CacheStatisticsI kept{};
            return DDS_DomainParticipant_get_cache_statisticsI(node.participant, &kept) ==
                       DDS_RETCODE_OK &&
                   kept.reader_publications == 0;
        },
        std::chrono::seconds(30)));
}

// What a reader takes for a dispose or an unregister (the instance's key) carries the identity
// of the dispose or unregister received: its writer's sequence number, or the identity it was
// injected under. A later sample of the instance supersedes it.
TEST(DdsSampleIdentity, DisposesAndUnregistersCarryTheIdentityOfWhatEndedTheirInstance) {
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityE");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    DDS_DataWriter *w = node.writer(false);
    ASSERT_TRUE(r != nullptr && w != nullptr);
    struct Ended {
        std::string color;
        DDS_InstanceStateKind state;
        int64_t seq;
        DDS_GUID_t writer, source, relatedSource;
    };
    auto takeEnded = [&] {
        std::vector<Ended> ended;
        forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
            if (info.valid_data)
                return;
            char *color = nullptr;
            DDS_UnsignedLong size = 0;
            DDS_DynamicData_get_string(d, &color, &size, "color", 0);
            ended.push_back({color != nullptr ? color : "", info.instance_state,
                             seqOf(info.original_publication_virtual_sequence_number),
                             info.original_publication_virtual_guid, info.source_guid,
                             info.related_source_guid});
            DDS_String_free(color);
        });
        return ended;
    };
    auto end = [&](DDS_ReturnCode_t (*how)(DDS_DataWriter *, const void *, DDS_WriteParams_t *),
                   const char *color) {
        DDS_DynamicData *d = node.sample(color, 0, 0);
        DDS_ReturnCode_t rc = how(w, d, nullptr);
        DDS_DynamicData_delete(d);
        return rc;
    };
    for (const char *color : {"RED", "BLUE", "GREEN"}) {
        DDS_DynamicData *d = node.sample(color, 1, 1);
        ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, nullptr), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    }
    std::vector<Received> got;
    takeValid(r, got);
    ASSERT_EQ(got.size(), 3u);
    // RED disposed (4), BLUE unregistered (5); GREEN disposed (6), then written again (7).
    ASSERT_EQ(end(DDS_DataWriter_dispose_w_params_untyped_generalI, "RED"), DDS_RETCODE_OK);
    ASSERT_EQ(end(DDS_DataWriter_unregister_instance_w_params_untyped_generalI, "BLUE"),
              DDS_RETCODE_OK);
    ASSERT_EQ(end(DDS_DataWriter_dispose_w_params_untyped_generalI, "GREEN"), DDS_RETCODE_OK);
    DDS_DynamicData *green = node.sample("GREEN", 2, 2);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, green, nullptr), DDS_RETCODE_OK);
    DDS_DynamicData_delete(green);
    std::vector<Ended> ended = takeEnded();
    ASSERT_EQ(ended.size(), 2u);
    std::sort(ended.begin(), ended.end(),
              [](const Ended &a, const Ended &b) { return a.seq < b.seq; });
    EXPECT_EQ(ended[0].color, "RED");
    EXPECT_EQ(ended[0].state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(ended[0].seq, 4);
    EXPECT_TRUE(sameGuid(ended[0].writer, got[0].writer));
    EXPECT_EQ(ended[1].color, "BLUE");
    EXPECT_EQ(ended[1].seq, 5);

    // ORANGE written (8) and disposed (9) before a take: the dispose is no sample of its own,
    // its identity is asked for with the sample that shows it.
    DDS_DynamicData *orange = node.sample("ORANGE", 4, 4);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, orange, nullptr), DDS_RETCODE_OK);
    DDS_DynamicData_delete(orange);
    ASSERT_EQ(end(DDS_DataWriter_dispose_w_params_untyped_generalI, "ORANGE"), DDS_RETCODE_OK);
    std::vector<DDS_SampleInfo> folded;
    forEachTaken(r, [&](DDS_DynamicData *, const DDS_SampleInfo &info) { folded.push_back(info); });
    ASSERT_EQ(folded.size(), 1u);
    ASSERT_TRUE(folded[0].valid_data);
    EXPECT_EQ(folded[0].instance_state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(seqOf(folded[0].original_publication_virtual_sequence_number), 8);
    DDS_SampleInfo disposal = folded[0];
    ASSERT_EQ(DDS_DataReader_take_instance_end_identityI(r, &disposal), DDS_RETCODE_OK);
    EXPECT_EQ(seqOf(disposal.original_publication_virtual_sequence_number), 9);
    EXPECT_TRUE(sameGuid(disposal.original_publication_virtual_guid, got[0].writer));
    EXPECT_EQ(DDS_DataReader_take_instance_end_identityI(r, &disposal), DDS_RETCODE_NO_DATA);

    // Injected: the identity and the services it passed through.
    const DDS_GUID_t queue = guid(0x71);
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &queue, nullptr), DDS_RETCODE_OK);
    const std::vector<char> yellow = shapeBytes(node, "YELLOW", 3);
    ASSERT_EQ(inject(r, queue, yellow, guid(0x61), 8), DDS_RETCODE_OK);
    got.clear();
    takeValid(r, got);
    ASSERT_EQ(got.size(), 1u);
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.identity.writer_guid = guid(0x61);
    params.identity.sequence_number = sn(9);
    params.source_guid = guid(0x51);
    params.related_source_guid = guid(0x52);
    DDS_SerializedSample s{reinterpret_cast<const DDS_Octet *>(yellow.data()),
                           static_cast<DDS_UnsignedLong>(yellow.size()), DDS_BOOLEAN_FALSE,
                           nullptr};
    ASSERT_EQ(DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(r, &queue, &s, &params),
              DDS_RETCODE_OK);
    ended = takeEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].color, "YELLOW");
    EXPECT_EQ(ended[0].seq, 9);
    EXPECT_TRUE(sameGuid(ended[0].writer, guid(0x61)));
    EXPECT_TRUE(sameGuid(ended[0].source, guid(0x51)));
    EXPECT_TRUE(sameGuid(ended[0].relatedSource, guid(0x52)));
}

} // namespace

// A PERSISTENT writer storing its history in a database restores, when made again, each sample
// under the identity it was written under: a reader that had the original drops the restored
// copy, and a new reader sees the original writer's identity.
TEST(DdsSampleIdentity, RestoredSamplesKeepTheIdentityTheyWereWrittenUnder) {
    const StoredHistoryPlace place;
    ASSERT_TRUE(place.ok);
    int domain = qel::testing::reserveDomainId();
    Node node(domain, "IdentityR");
    ASSERT_NE(node.topic, nullptr);
    auto persistentWriter = [&] {
        DDS_DataWriterQos q;
        Node::reliableKeepAll(q);
        storedHistory(q, place.driverPtr, place.dsn("WH.db"), {{"restore", "1"}});
        DDS_DataWriter *w =
            DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    };
    auto write = [&](DDS_DataWriter *w, const char *color, int x, const DDS_GUID_t *writer,
                     int64_t seq) {
        DDS_WriteParams_t params;
        DDS_WriteParams_t_initialize(&params);
        if (writer != nullptr) {
            params.identity.writer_guid = *writer;
            params.identity.sequence_number = sn(seq);
        }
        DDS_DynamicData *d = node.sample(color, x, 0);
        EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    };
    DDS_DataReader *early = node.reader();
    DDS_DataWriter *application = node.writer();
    ASSERT_TRUE(early != nullptr && application != nullptr);
    write(application, "RED", 1, nullptr, 0);
    std::vector<Received> got;
    takeValid(early, got);
    ASSERT_EQ(got.size(), 1u);
    const DDS_GUID_t applicationGuid = got[0].writer;
    const DDS_GUID_t absent = guid(0x22);

    // The persistent writer stores the application's sample under its identity, one under an
    // absent writer's and one of its own.
    DDS_DataWriter *persistent = persistentWriter();
    ASSERT_NE(persistent, nullptr);
    write(persistent, "RED", 1, &applicationGuid, 1);
    write(persistent, "BLUE", 3, &absent, 103);
    write(persistent, "GREEN", 5, nullptr, 0);
    got.clear();
    takeValid(early, got);
    ASSERT_EQ(got.size(), 2u); // the copy of the application's sample dropped
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node.publisher, persistent), DDS_RETCODE_OK);

    DDS_DataReader *late = node.reader();
    ASSERT_NE(late, nullptr);
    persistent = persistentWriter();
    ASSERT_NE(persistent, nullptr);
    const DDS_InstanceHandle_t restoredHandle =
        DDS_Entity_get_instance_handle(DDS_DataWriter_as_entity(persistent));
    DDS_GUID_t restoredGuid;
    DDS_GUID_from_instance_handle(&restoredGuid, &restoredHandle);
    got.clear();
    takeValid(late, got);
    ASSERT_EQ(got.size(), 3u);
    std::sort(got.begin(), got.end(),
              [](const Received &a, const Received &b) { return a.x < b.x; });
    EXPECT_TRUE(sameGuid(got[0].writer, applicationGuid));
    EXPECT_EQ(got[0].seq, 1);
    EXPECT_TRUE(sameGuid(got[1].writer, absent));
    EXPECT_EQ(got[1].seq, 103);
    EXPECT_TRUE(sameGuid(got[2].writer, restoredGuid)); // its own, under the new writer's
    for (const Received &r : got)
        EXPECT_TRUE(sameGuid(r.publication, restoredGuid));
    // The reader that had them keeps only the sample the writer wrote under its own identity.
    got.clear();
    takeValid(early, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 5);
    DDS_Publisher_delete_datawriter(node.publisher, persistent);
}
