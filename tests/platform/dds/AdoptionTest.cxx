// What a reader does with the instance of a sample written under another writer's identity, which
// it did not receive from that writer, once it lost that writer with autodispose.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

// A sample's serialized form, as a persistence service holds it.
struct Copy {
    std::vector<char> bytes;
    DDS_SerializedSample sample() const {
        return {reinterpret_cast<const DDS_Octet *>(bytes.data()),
                static_cast<DDS_UnsignedLong>(bytes.size()), DDS_BOOLEAN_FALSE, nullptr};
    }
};

Copy copyOf(const Node &node, const char *color) {
    DDS_DynamicData *d = node.sample(color, 1, 2);
    DDS_UnsignedLong length = 0;
    DDS_DynamicData_to_cdr_buffer(d, nullptr, &length);
    Copy copy{std::vector<char>(length)};
    DDS_DynamicData_to_cdr_buffer(d, copy.bytes.data(), &length);
    DDS_DynamicData_delete(d);
    return copy;
}

// Adopts the instance of `copy`, a sample of the writer `original`.
DDS_ReturnCode_t adopt(DDS_DataReader *r, const Copy &copy, const DDS_GUID_t &original) {
    DDS_SampleInfo info{};
    info.valid_data = DDS_BOOLEAN_TRUE;
    info.instance_state = DDS_ALIVE_INSTANCE_STATE;
    info.original_publication_virtual_guid = original;
    const DDS_SerializedSample sample = copy.sample();
    return DDS_DataReader_adopt_instanceI(r, &info, &sample);
}

// Hands r `copy`, a sample of the writer `original`, through a remote writer queue of its own
// (`mark` fills the queue's GUID).
DDS_ReturnCode_t queueCopy(DDS_DataReader *r, unsigned char mark, const Copy &copy,
                           const DDS_GUID_t &original) {
    DDS_GUID_t queue;
    std::memset(queue.value, mark, sizeof queue.value);
    const DDS_ReturnCode_t rc = DDS_DataReader_assert_remote_writer_queue(r, &queue, nullptr);
    if (rc != DDS_RETCODE_OK)
        return rc;
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.identity.writer_guid = original;
    params.identity.sequence_number = DDS_SequenceNumber_t{0, 1u << 30};
    const DDS_SerializedSample sample = copy.sample();
    return DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, &queue, &sample, &params);
}

// What a test's reader took: each color's last instance state, and the writer of the last valid
// sample.
struct Taken {
    std::map<std::string, DDS_InstanceStateKind> last;
    DDS_GUID_t writer = DDS_GUID_UNKNOWN;
    void from(DDS_DataReader *r) {
        forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
            if (info.valid_data)
                DDS_GUID_from_instance_handle(&writer, &info.publication_handle);
            char *color = nullptr;
            DDS_UnsignedLong size = 0;
            if (DDS_DynamicData_get_string(d, &color, &size, "color", 0) == DDS_RETCODE_OK) {
                last[color] = info.instance_state;
                DDS_String_free(color);
            }
        });
    }
};

} // namespace

// The writer is a plain Cyclone peer in another process (autodispose on, the DDS default) that
// stops cleanly: its leaving disposes what the reader adopted from it, and the instance of a copy
// that comes after it left is not adopted but said to be ended, for the caller to dispose it; a
// remote-writer queue's copy is followed by its dispose.
TEST(DdsAdoption, ACopyOfAWriterLostWithAutodisposeIsOfAnEndedInstance) {
    const int domain = qel::testing::reserveDomainId();
    Node node(domain, "Adopted");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    ASSERT_NE(r, nullptr);
    PeerProcess peer("stream-autodispose", domain, "Adopted");
    ASSERT_TRUE(peer.started());
    Taken taken;
    auto &last = taken.last;
    const auto take = [&] { taken.from(r); };
    ASSERT_TRUE(waitFor([&] {
        take();
        return last.count("RED") > 0;
    })) << peer.output();
    const DDS_GUID_t original = taken.writer;
    const Copy green = copyOf(node, "GREEN"), blue = copyOf(node, "BLUE"),
               yellow = copyOf(node, "YELLOW");
    ASSERT_EQ(adopt(r, green, original), DDS_RETCODE_OK);

    kill(peer.pid(), SIGTERM);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
    // The reader knows the writer ended once the dispose of what it adopted from it came.
    ASSERT_TRUE(waitFor([&] {
        take();
        return last["GREEN"] == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    }));
    EXPECT_EQ(last["RED"], DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(adopt(r, blue, original), DDS_RETCODE_ALREADY_DELETED);
    DDS_GUID_t another = original;
    another.value[11] ^= 0xff;
    EXPECT_EQ(adopt(r, blue, another), DDS_RETCODE_OK);

    ASSERT_EQ(queueCopy(r, 0x0a, yellow, original), DDS_RETCODE_OK);
    take();
    EXPECT_EQ(last["YELLOW"], DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
}

// How the lease of a writer whose process is stopped lapses: its participant's (the reader's
// Cyclone forgets the participant, and matches the writer again once it is back), or the writer's
// own liveliness (MANUAL_BY_TOPIC: it stays matched, and is alive again at its next write).
struct Lapse {
    const char *name;
    const char *mode;           // the ShapePeer mode
    bool shortParticipantLease; // the peer's participant is leased for a second
};

const Lapse kLapses[] = {{"ParticipantLease", "stream-autodispose", true},
                         {"WriterLiveliness", "stream-leased", false}};

class DdsAdoptionLapse : public ::testing::TestWithParam<Lapse> {};

// The reader loses the stopped writer with autodispose; resumed, the writer is back under the same
// GUID, alive: a copy of its sample is then of a live instance again, adopted, and a remote-writer
// queue's copy stays alive.
TEST_P(DdsAdoptionLapse, AWriterBackAfterItsLeaseLapsedIsAliveAgain) {
    const Lapse &lapse = GetParam();
    const int domain = qel::testing::reserveDomainId();
    Node node(domain, "Adopted");
    ASSERT_NE(node.topic, nullptr);
    DDS_DataReader *r = node.reader();
    ASSERT_NE(r, nullptr);
    std::vector<std::string> environment;
    if (lapse.shortParticipantLease) {
        const char *uri = std::getenv("CYCLONEDDS_URI");
        environment.push_back(std::string("CYCLONEDDS_URI=") + (uri != nullptr ? uri : "") +
                              ",<Discovery><LeaseDuration>1s</LeaseDuration></Discovery>");
    }
    PeerProcess peer(QEL_SHAPE_PEER, {lapse.mode, std::to_string(domain), "Adopted"}, environment);
    ASSERT_TRUE(peer.started());
    Taken taken;
    auto &last = taken.last;
    const auto take = [&] { taken.from(r); };
    const auto redBecomes = [&](DDS_InstanceStateKind state) {
        return waitFor(
            [&] {
                take();
                return last.count("RED") > 0 && last["RED"] == state;
            },
            std::chrono::seconds(120));
    };
    ASSERT_TRUE(redBecomes(DDS_ALIVE_INSTANCE_STATE)) << peer.output();
    const DDS_GUID_t original = taken.writer;
    const Copy green = copyOf(node, "GREEN"), blue = copyOf(node, "BLUE"),
               yellow = copyOf(node, "YELLOW");

    // Asked while the writer is still stopped: once resumed, it is soon back.
    kill(peer.pid(), SIGSTOP);
    const bool lost = redBecomes(DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    const DDS_ReturnCode_t whileStopped = adopt(r, blue, original);
    kill(peer.pid(), SIGCONT);
    ASSERT_TRUE(lost) << peer.output();
    EXPECT_EQ(whileStopped, DDS_RETCODE_ALREADY_DELETED);
    ASSERT_TRUE(redBecomes(DDS_ALIVE_INSTANCE_STATE)) << peer.output();
    ASSERT_EQ(std::memcmp(&taken.writer, &original, sizeof original), 0)
        << "back under another GUID";
    EXPECT_EQ(adopt(r, green, original), DDS_RETCODE_OK);

    ASSERT_EQ(queueCopy(r, 0x0b, yellow, original), DDS_RETCODE_OK);
    take();
    EXPECT_EQ(last["YELLOW"], DDS_ALIVE_INSTANCE_STATE);

    kill(peer.pid(), SIGTERM);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
}

INSTANTIATE_TEST_SUITE_P(Lapses, DdsAdoptionLapse, ::testing::ValuesIn(kLapses),
                         [](const ::testing::TestParamInfo<Lapse> &info) {
                             return std::string(info.param.name);
                         });
