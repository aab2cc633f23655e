// A raw relay on this layer: domain A to domain B, serialized bytes never decoded.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "router/ddsAdapter/DdsInstanceStateFolding.h"

using namespace qel::dds::testing;

namespace {

// Forwards serialized samples from a reader in one domain to a writer in another, then checks what
// a reader there receives. Each step takes a batch on loan, writes the valid samples, replays
// disposes and unregisters at the indexes the folding yields, and returns the loan. There is no
// relay thread: the first test drives the steps from inside its wait conditions, and the folding
// object lives on from step to step. The second test forwards by hand instead, so that it can
// compare each loaned sample before and after the call.
struct Relay {
    DDS_DataReader *in;
    DDS_DataWriter *out;
    // Counted per forwarded operation, so an event relayed twice shows up as a total that is too
    // high.
    int written = 0, disposed = 0, unregistered = 0;
    qel::router::InstanceStateFolding folding{};
    // Indexes into the current batch, filled by fold and kept as a member only to be reused. Each
    // step reads it from the front, so it must hold this batch's indexes alone.
    std::vector<int> stateChanges{};

    // Takes what is there and forwards it: samples as they come, then each dispose or
    // unregister where the engine's folding rule places it.
    void step() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The final 1 takes the samples instead of reading them, so the next step does not meet
        // them again. Any result but OK, no data included, ends the step with no loan to give
        // back.
        if (DDS_DataReader_read_or_take_serialized(
                in, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
            return;
        DDS_SampleInfo **infoArray = DDS_SampleInfoSeq_get_discontiguous_buffer(&infos);
        // Runs over the whole batch before anything is written, because where a state change
        // belongs can depend on the infos after it.
        folding.fold(in, infoArray, count, stateChanges);
        size_t next = 0;
        for (DDS_Long i = 0; i < count; ++i) {
            DDS_SampleInfo *info = infoArray[i];
            // Set up anew for each sample, so nothing of the previous one's parameters carries
            // over.
            struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
            DDS_WriteParams_from_sample_info(&params, info);
            // An info without valid data reports only a state change, so there is no sample to
            // write.
            if (info->valid_data) {
                EXPECT_EQ(DDS_DataWriter_write_serialized(out, &samples[i], &params),
                          DDS_RETCODE_OK);
                ++written;
            }
            // A cursor walks the indexes beside i. With stateChanges {1, 3} and four infos,
            // nothing follows sample 0, one event follows sample 1 and one follows sample 3. The
            // indexes must ascend: one below i would hold up those behind it.
            for (; next < stateChanges.size() && stateChanges[next] == i; ++next) {
                // What is not disposed goes out as an unregister, so fold must not list an index
                // whose instance is still alive.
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
        // Comes last because samples and infoArray point into memory that the reader lent.
        DDS_DataReader_return_loan_serialized(in, samples, &infos);
    }
};

TEST(DdsRelay, ForwardsSamplesDisposesAndUnregistersOnceAndInOrder) {
    int domainA = qel::testing::reserveDomainId();
    int domainB = qel::testing::reserveDomainId();
    // Source and relayIn meet in domain A, relayOut and sink in domain B, so the relay is the only
    // way across.
    Node source(domainA), relayIn(domainA), relayOut(domainB), sink(domainB);
    DDS_DataWriter *w = source.writer(false);
    Relay relay{relayIn.reader(), relayOut.writer(false), 0, 0, 0, {}};
    DDS_DataReader *r = sink.reader();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(relay.in, nullptr);
    ASSERT_NE(relay.out, nullptr);
    ASSERT_NE(r, nullptr);
    // Both hops must be matched before the first write, so that the exact counts below do not hang
    // on discovery timing.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(relay.out, 1); }));

    auto write = [&](const char *color, int x) {
        DDS_DynamicData *d = source.sample(color, x, x * 2);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    };
    // Only the color counts here, since it names the instance; x and y are filler.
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
    // All six samples have left the relay's reader by now, so these two changes have no unread
    // sample to fold into, unlike GREEN below.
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
    // Peeks with a read (the final 0) that asks only for disposed instances. RED's dispose has
    // been taken already, so a hit means GREEN, and its sample stays in place for the step that
    // follows.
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
    // One step is enough, as the peek has shown that sample and dispose are both there. RED and
    // GREEN make 2.
    relay.step();
    EXPECT_EQ(relay.disposed, 2);

    // The last entry per color gives its final state, because got is filled in order of arrival
    // and later entries overwrite earlier ones.
    std::map<std::string, ShapeSample> last;
    std::map<std::string, std::vector<int>> xs;
    ASSERT_TRUE(waitFor([&] {
        relay.step();
        takeAll(r, got);
        last.clear();
        for (const auto &s : got)
            last[s.color] = s;
        // The size is tested first, since operator[] would add a missing color to the map.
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
    // Five RED, one BLUE and one GREEN. The waits above kept calling step, so a repeated forward
    // would have raised these totals.
    EXPECT_EQ(relay.written, 7);
    EXPECT_EQ(relay.disposed, 2);
    EXPECT_EQ(relay.unregistered, 1);
}

// A relay that forwards each taken sample, which its writer may send as it is: the sample arrives
// as written, the loan still holds it unchanged until it goes back, and a reader beside the
// relay's that got the same sample keeps it as it came, sequence number included.
TEST(DdsRelay, AForwardedSampleArrivesAndStaysTheLoansAndTheNeighboursOwn) {
    for (const bool neighbour : {false, true}) {
        SCOPED_TRACE(neighbour ? "with a reader beside the relay's" : "the relay's reader alone");
        int domainA = qel::testing::reserveDomainId();
        int domainB = qel::testing::reserveDomainId();
        Node source(domainA), relayIn(domainA), relayOut(domainB), sink(domainB);
        DDS_DataWriter *w = source.writer();
        DDS_DataReader *in = relayIn.reader();
        // Belongs to the same node as the relay's reader, so both get each sample through one
        // participant.
        DDS_DataReader *beside = neighbour ? relayIn.reader() : nullptr;
        DDS_DataWriter *out = relayOut.writer();
        DDS_DataReader *r = sink.reader();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(waitFor([&] { return matched(w, neighbour ? 2 : 1) && matched(out, 1); }));
        constexpr int kSamples = 20;
        for (int x = 1; x <= kSamples; ++x) {
            DDS_DynamicData *d = source.sample(x % 2 ? "RED" : "BLUE", x, -x);
            ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        std::map<int64_t, DDS_Time_t> forwarded; // by sequence number
        std::vector<ShapeSample> got;
        ASSERT_TRUE(waitFor([&] {
            DDS_SerializedSample *samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(
                    in, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) == DDS_RETCODE_OK) {
                for (DDS_Long i = 0; i < count; ++i) {
                    const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
                    struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
                    DDS_WriteParams_from_sample_info(&params, info);
                    // Copies only the record; its buffer pointer still leads to the loaned memory.
                    // The octets are therefore copied separately, or a change in place would go
                    // unnoticed.
                    const DDS_SerializedSample before = samples[i];
                    const std::vector<DDS_Octet> bytes(before.buffer,
                                                       before.buffer + before.length);
                    EXPECT_EQ(DDS_DataWriter_forward_serializedI(out, &samples[i], &params),
                              DDS_RETCODE_OK);
                    EXPECT_EQ(samples[i]._impl, before._impl);
                    EXPECT_EQ(samples[i].length, before.length);
                    EXPECT_EQ(std::vector<DDS_Octet>(samples[i].buffer,
                                                     samples[i].buffer + samples[i].length),
                              bytes);
                    // Joins the two halves of the number into one key: high 1 and low 2 make
                    // 4294967298.
                    const auto &sn = info->publication_sequence_number;
                    forwarded[(static_cast<int64_t>(sn.high) << 32) | sn.low] =
                        info->source_timestamp;
                }
                EXPECT_EQ(DDS_DataReader_return_loan_serialized(in, samples, &infos),
                          DDS_RETCODE_OK);
            }
            takeAll(r, got);
            return got.size() >= kSamples;
        }));
        // The map holds one entry per sequence number, so 20 entries mean 20 different samples
        // were forwarded.
        ASSERT_EQ(forwarded.size(), static_cast<size_t>(kSamples));
        std::map<std::string, std::vector<int>> xs;
        for (const ShapeSample &s : got) {
            ASSERT_TRUE(s.valid);
            EXPECT_EQ(s.y, -s.x);
            xs[s.color].push_back(s.x);
        }
        std::map<std::string, std::vector<int>> written;
        for (int x = 1; x <= kSamples; ++x)
            written[x % 2 ? "RED" : "BLUE"].push_back(x);
        // Compared per color, so order is checked within an instance: RED has 1, 3 up to 19 and
        // BLUE has 2, 4 up to 20.
        EXPECT_EQ(xs, written);
        if (beside == nullptr)
            continue;
        int kept = 0;
        // This reader is first looked at after all the forwarding, so its samples were waiting in
        // the cache meanwhile. Anything the forwarding writer had changed in shared memory would
        // show here.
        ASSERT_TRUE(waitFor([&] {
            forEachTaken(beside, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
                const auto &sn = info.publication_sequence_number;
                auto it = forwarded.find((static_cast<int64_t>(sn.high) << 32) | sn.low);
                // A failed ASSERT leaves only this inner lambda. The sample is then not counted in
                // kept, and the wait runs out.
                ASSERT_NE(it, forwarded.end());
                EXPECT_EQ(info.source_timestamp.sec, it->second.sec);
                EXPECT_EQ(info.source_timestamp.nanosec, it->second.nanosec);
                DDS_Long x = 0, y = 0;
                EXPECT_EQ(DDS_DynamicData_get_long(d, &x, "x", 0), DDS_RETCODE_OK);
                EXPECT_EQ(DDS_DynamicData_get_long(d, &y, "y", 0), DDS_RETCODE_OK);
                EXPECT_EQ(y, -x);
                ++kept;
            });
            return kept >= kSamples;
        }));
    }
}

} // namespace
