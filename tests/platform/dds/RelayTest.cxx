// A raw relay on this layer: domain A to domain B, serialized bytes never decoded.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "router/ddsAdapter/DdsInstanceStateFolding.h"

using namespace qel::dds::testing;

namespace {

struct Relay {
    DDS_DataReader *in;
    DDS_DataWriter *out;
    int written = 0, disposed = 0, unregistered = 0;
    qel::router::InstanceStateFolding folding{};
    std::vector<int> stateChanges{};

    // Takes what is there and forwards it: samples as they come, then each dispose or
    // unregister where the engine's folding rule places it.
    void step() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                in, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
            return;
        DDS_SampleInfo **infoArray = DDS_SampleInfoSeq_get_discontiguous_buffer(&infos);
        folding.fold(in, infoArray, count, stateChanges);
        size_t next = 0;
        for (DDS_Long i = 0; i < count; ++i) {
            DDS_SampleInfo *info = infoArray[i];
            struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
            DDS_WriteParams_from_sample_info(&params, info);
            if (info->valid_data) {
                EXPECT_EQ(DDS_DataWriter_write_serialized(out, &samples[i], &params),
                          DDS_RETCODE_OK);
                ++written;
            }
            for (; next < stateChanges.size() && stateChanges[next] == i; ++next) {
                if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
                    EXPECT_EQ(DDS_DataWriter_dispose_serialized(out, &samples[i], &params),
                              DDS_RETCODE_OK);
                    ++disposed;
                } else {
                    EXPECT_EQ(DDS_DataWriter_unregister_serialized(out, &samples[i], &params),
                              DDS_RETCODE_OK);
                    ++unregistered;
                }
            }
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
