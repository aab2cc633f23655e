// The writer's identity and sequence numbers beside received samples, and the drop hook.
#include <gtest/gtest.h>

#include <cstring>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

struct Received {
    int x;
    int64_t seq;
    DDS_GUID_t writer;
};

void takeValid(DDS_DataReader *r, std::vector<Received> &out) {
    forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
        if (!info.valid_data)
            return;
        Received s{0, seqOf(info.publication_sequence_number), info.source_guid};
        DDS_DynamicData_get_long(d, &s.x, "x", 0);
        EXPECT_EQ(seqOf(info.original_publication_virtual_sequence_number), s.seq);
        EXPECT_EQ(
            std::memcmp(&info.original_publication_virtual_guid, &s.writer, sizeof(DDS_GUID_t)), 0);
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
        EXPECT_NE(std::memcmp(&s.writer, &DDS_GUID_UNKNOWN, sizeof(DDS_GUID_t)), 0);
        EXPECT_EQ(std::memcmp(&s.writer, &got.front().writer, sizeof(DDS_GUID_t)), 0);
    }
    EXPECT_EQ(DDS_DataReader_set_drop_hookI(nullptr, dropSecond, nullptr),
              DDS_RETCODE_BAD_PARAMETER);
    DDS_Subscriber_delete_datareader(node.subscriber, all);
    DDS_Subscriber_delete_datareader(node.subscriber, lossy);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

} // namespace
