// A raw relay on this layer: domain A to domain B, serialized bytes never decoded.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

struct Relay {
    DDS_DataReader *in;
    DDS_DataWriter *out;
    int written = 0, disposed = 0, unregistered = 0;
    std::map<std::string, DDS_InstanceStateKind> forwarded; // last state sent, by key hash

    // Whether the reader still has samples of the instance (they come in a later step).
    bool holdsMore(const DDS_InstanceHandle_t &handle) {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_instance_serialized(
                in, &samples, &count, &infos, 1, &handle, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                DDS_ANY_INSTANCE_STATE, 0) != DDS_RETCODE_OK)
            return false;
        DDS_DataReader_return_loan_serialized(in, samples, &infos);
        return true;
    }

    // Takes what is there and forwards it. Samples go out as they come; a dispose or unregister,
    // on its own or folded into the instance state of valid samples, goes out once, after the
    // instance's last sample: when the state differs from the one last forwarded and the reader
    // holds no more samples of the instance.
    void step() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                in, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
            return;
        std::map<std::string, DDS_Long> lastOf;
        for (DDS_Long i = 0; i < count; ++i) {
            DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            std::string kh(reinterpret_cast<char *>(info->instance_handle.keyHash.value), 16);
            if (info->valid_data) {
                struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
                DDS_WriteParams_from_sample_info(&params, info);
                EXPECT_EQ(DDS_DataWriter_write_serialized(out, &samples[i], &params),
                          DDS_RETCODE_OK);
                ++written;
                forwarded[kh] = DDS_ALIVE_INSTANCE_STATE;
            }
            if (info->instance_state != DDS_ALIVE_INSTANCE_STATE)
                lastOf[kh] = i;
        }
        for (const auto &[kh, i] : lastOf) {
            DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            auto known = forwarded.find(kh);
            if (known != forwarded.end() && known->second == info->instance_state)
                continue;
            if (holdsMore(info->instance_handle))
                continue;
            struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
            DDS_WriteParams_from_sample_info(&params, info);
            if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
                EXPECT_EQ(DDS_DataWriter_dispose_serialized(out, &samples[i], &params),
                          DDS_RETCODE_OK);
                ++disposed;
            } else {
                EXPECT_EQ(DDS_DataWriter_unregister_serialized(out, &samples[i], &params),
                          DDS_RETCODE_OK);
                ++unregistered;
            }
            forwarded[kh] = info->instance_state;
        }
        DDS_DataReader_return_loan_serialized(in, samples, &infos);
    }
};

TEST(DdsRelay, ForwardsSamplesDisposesAndUnregistersOnceAndInOrder) {
    int domainA = qel::testing::reserveDomainId();
    int domainB = qel::testing::reserveDomainId();
    Node source(domainA), relayIn(domainA), relayOut(domainB), sink(domainB);
    DDS_DataWriter *w = source.writer(false);
    Relay relay{relayIn.reader(), relayOut.writer(false), 0, 0, 0, {}};
    DDS_DataReader *r = sink.reader();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(relay.in, nullptr);
    ASSERT_NE(relay.out, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(relay.out, 1); }));

    auto write = [&](const char *color, int x) {
        DDS_DynamicData *d = source.sample(color, x, x * 2);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    };
    auto act = [&](const char *color, bool dispose) {
        DDS_DynamicData *d = source.sample(color, 0, 0);
        if (dispose)
            EXPECT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, nullptr),
                      DDS_RETCODE_OK);
        else
            EXPECT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, d, nullptr),
                      DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    };

    std::vector<ShapeSample> got;
    // Samples then a dispose and an unregister, each relayed as it comes.
    for (int x = 1; x <= 5; ++x)
        write("RED", x);
    write("BLUE", 1);
    ASSERT_TRUE(waitFor([&] {
        relay.step();
        takeAll(r, got);
        return got.size() >= 6;
    }));
    act("RED", true);
    act("BLUE", false);
    ASSERT_TRUE(waitFor([&] {
        relay.step();
        return relay.disposed == 1 && relay.unregistered == 1;
    }));

    // A dispose that reaches the relay while the instance's sample is unread arrives folded into
    // that sample's instance state.
    write("GREEN", 9);
    act("GREEN", true);
    ASSERT_TRUE(waitFor([&] {
        DDS_SerializedSample *s = nullptr;
        DDS_Long n = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                relay.in, &s, &n, &infos, 10, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, 0) != DDS_RETCODE_OK)
            return false;
        DDS_DataReader_return_loan_serialized(relay.in, s, &infos);
        return true;
    }));
    relay.step();
    EXPECT_EQ(relay.disposed, 2);

    std::map<std::string, ShapeSample> last;
    std::map<std::string, std::vector<int>> xs;
    ASSERT_TRUE(waitFor([&] {
        relay.step();
        takeAll(r, got);
        last.clear();
        for (const auto &s : got)
            last[s.color] = s;
        return last.size() == 3 && last["RED"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
               last["BLUE"].state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE &&
               last["GREEN"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    }));
    for (const auto &s : got)
        if (s.valid)
            xs[s.color].push_back(s.x);
    EXPECT_EQ(xs["RED"], (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(xs["BLUE"], (std::vector<int>{1}));
    EXPECT_EQ(xs["GREEN"], (std::vector<int>{9}));
    EXPECT_EQ(relay.written, 7);
    EXPECT_EQ(relay.disposed, 2);
    EXPECT_EQ(relay.unregistered, 1);
}

} // namespace
