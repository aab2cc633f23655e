// An asynchronous writer: a write returns once its sample is queued, and the writer's own thread
// sends the samples in the order they were written, holding the caller back only when the queue
// is full; what must see the writes so far waits for them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DdsTestSupport.hpp"
#include "LogCapture.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

// Source timestamps are this many seconds plus the order of the write.
constexpr int kEpoch = 1000000;
constexpr DDS_Duration_t kLongBlocking{30, 0};
constexpr DDS_Duration_t kShortBlocking{0, 200000000};

enum class Op { Write, Dispose, Unregister };

// One sample as it reached a reader: the order it was written in, whether it was valid, its
// instance's state and the name of the thread that delivered it.
struct Arrival {
    int order = 0;
    bool valid = false;
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
    std::string thread;
};

// What a reader's hook sees arrive, in arrival order.
class Arrivals {
public:
    static DDS_Boolean record(void *arg, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
        auto *self = static_cast<Arrivals *>(arg);
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->got_.push_back({info->source_timestamp.sec - kEpoch, info->valid_data != 0,
                              info->instance_state, name});
        return DDS_BOOLEAN_FALSE;
    }
    std::vector<Arrival> got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }

private:
    std::mutex mutex_;
    std::vector<Arrival> got_;
};

DDS_DataWriter *asyncWriter(Node &node, const DDS_Duration_t &maxBlocking,
                            DDS_DurabilityQosPolicyKind durability = DDS_VOLATILE_DURABILITY_QOS) {
    DDS_DataWriterQos q;
    Node::reliableKeepAll(q);
    q.publish_mode.kind = DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
    q.reliability.max_blocking_time = maxBlocking;
    q.durability.kind = durability;
    q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    return w;
}

// A reliable keep-all reader holding at most `room` samples, telling `arrivals` when given.
DDS_DataReader *reader(Node &node, int room, Arrivals *arrivals = nullptr) {
    DDS_DataReaderQos q;
    Node::reliableKeepAll(q);
    q.resource_limits.max_samples = room;
    q.resource_limits.max_samples_per_instance = room;
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        node.subscriber, DDS_Topic_as_topicdescription(node.topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    if (r != nullptr && arrivals != nullptr)
        DDS_DataReader_set_drop_hookI(r, Arrivals::record, arrivals);
    return r;
}

// Writes, disposes or unregisters the instance `color` (x = order) at source time kEpoch + order.
DDS_ReturnCode_t put(Node &node, DDS_DataWriter *w, Op op, const std::string &color, int order) {
    DDS_DynamicData *d = node.sample(color, order, 0);
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.source_timestamp = DDS_Time_t{kEpoch + order, 0};
    const DDS_ReturnCode_t rc =
        op == Op::Write ? DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params)
        : op == Op::Dispose
            ? DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, &params)
            : DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, d, &params);
    DDS_DynamicData_delete(d);
    return rc;
}

// Every arrival came from an asynchronous writer's thread, not from the writing one.
void expectFromWriterThread(const std::vector<Arrival> &got) {
    size_t others = 0;
    for (const Arrival &a : got)
        others += a.thread.rfind("qDdsAsyncPub", 0) == 0 ? 0 : 1;
    EXPECT_EQ(others, 0u) << "e.g. from \"" << (got.empty() ? "" : got.front().thread) << "\"";
}

void expectOrders(const std::vector<Arrival> &got, int count) {
    ASSERT_EQ(got.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)].order, i) << "arrival " << i;
}

class AsyncPublication : public ::testing::Test {
protected:
    const int domain_ = qel::testing::reserveDomainId();
    Node writing_{domain_, "Async"};
    Node reading_{domain_, "Async"};
};

TEST_F(AsyncPublication, WritesDisposesAndUnregistersArriveInOrderFromTheWritersThread) {
    constexpr int kCount = 20000;
    Arrivals arrivals;
    DDS_DataReader *r = reader(reading_, kCount, &arrivals);
    DDS_DataWriter *w = asyncWriter(writing_, kLongBlocking);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));

    // Thirteen instances; a dispose or an unregister now and then, each after a write.
    std::vector<Op> ops(kCount, Op::Write);
    std::vector<Op> last(13, Op::Dispose);
    for (int i = 0; i < kCount; ++i) {
        Op &previous = last[static_cast<size_t>(i % 13)];
        if (previous == Op::Write && i % 7 == 3)
            ops[static_cast<size_t>(i)] = Op::Dispose;
        else if (previous == Op::Write && i % 11 == 5)
            ops[static_cast<size_t>(i)] = Op::Unregister;
        previous = ops[static_cast<size_t>(i)];
        ASSERT_EQ(put(writing_, w, previous, "C" + std::to_string(i % 13), i), DDS_RETCODE_OK)
            << "write " << i;
    }
    ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return arrivals.got().size() >= kCount; }));

    const std::vector<Arrival> got = arrivals.got();
    expectOrders(got, kCount);
    for (int i = 0; i < kCount; ++i) {
        const Arrival &a = got[static_cast<size_t>(i)];
        const Op op = ops[static_cast<size_t>(i)];
        ASSERT_EQ(a.valid, op == Op::Write) << "arrival " << i;
        ASSERT_EQ(a.state, op == Op::Write     ? DDS_ALIVE_INSTANCE_STATE
                           : op == Op::Dispose ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                                               : DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE)
            << "arrival " << i;
    }
    expectFromWriterThread(got);
}

// A reader that does not take holds the writer's thread back: the queue fills, then a write
// waits the writer's max blocking time and fails without queueing its sample; once the reader
// takes, every accepted sample arrives.
TEST_F(AsyncPublication, AFullQueueHoldsTheCallerBackAndLosesNothingAccepted) {
    DDS_DataReader *r = reader(reading_, 8);
    DDS_DataWriter *w = asyncWriter(writing_, kShortBlocking);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));

    int accepted = 0;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    std::chrono::steady_clock::duration lastCall{};
    while (rc == DDS_RETCODE_OK && accepted < 100000) {
        const auto start = std::chrono::steady_clock::now();
        rc = put(writing_, w, Op::Write, "RED", accepted);
        lastCall = std::chrono::steady_clock::now() - start;
        accepted += rc == DDS_RETCODE_OK ? 1 : 0;
    }
    ASSERT_EQ(rc, DDS_RETCODE_TIMEOUT);
    // The caller was held by the queue, not by the reader.
    EXPECT_GE(accepted, 1000);
    EXPECT_GE(lastCall, std::chrono::milliseconds(200));
    EXPECT_FALSE(DDS_DataWriter_writes_one_without_waitingI(w));

    std::vector<ShapeSample> got;
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= static_cast<size_t>(accepted);
    }));
    ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
    takeAll(r, got);
    ASSERT_EQ(got.size(), static_cast<size_t>(accepted));
    for (int i = 0; i < accepted; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)].x, i);
    EXPECT_TRUE(DDS_DataWriter_writes_one_without_waitingI(w));
}

// Deleting the writer right after a burst sends the burst first, also to a reader that takes it
// slowly, holding the writer back for longer than the deletion waits for a sample to go (each that
// goes counts); what a reader that never takes keeps it from sending is dropped, and said so.
TEST_F(AsyncPublication, DeletingTheWriterSendsWhatItQueuedOrCountsWhatItDropped) {
    constexpr int kSlowRoom = 8;
    const struct {
        const char *what;
        int burst;
        int room;
        int takesEveryMs; // 0: does not take
    } cases[] = {{"a reader with room", 3000, 3000, 0},
                 {"a reader that takes slowly", 200, kSlowRoom, 150},
                 {"a reader that never takes", 3000, kSlowRoom, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qel::testing::LogCapture log;
        Arrivals arrivals;
        DDS_DataReader *r = reader(reading_, c.room, &arrivals);
        DDS_DataWriter *w = asyncWriter(writing_, kShortBlocking);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        for (int i = 0; i < c.burst; ++i)
            ASSERT_EQ(put(writing_, w, Op::Write, "C" + std::to_string(i % 5), i), DDS_RETCODE_OK);
        std::atomic<bool> deleted{false};
        std::vector<ShapeSample> taken;
        std::thread taker([&] {
            while (c.takesEveryMs > 0 && !deleted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.takesEveryMs));
                takeAll(r, taken);
            }
        });
        ASSERT_EQ(DDS_Publisher_delete_datawriter(writing_.publisher, w), DDS_RETCODE_OK);
        deleted = true;
        taker.join();

        const std::vector<Arrival> got = arrivals.got();
        expectFromWriterThread(got);
        if (c.room == c.burst) {
            expectOrders(got, c.burst);
            EXPECT_FALSE(log.contains("dropped")) << log.text();
        } else if (c.takesEveryMs > 0) {
            // The reader's hook also sees the tries its full history turned down: count what
            // the reader took, each written sample once (a take goes instance by instance).
            takeAll(r, taken);
            std::vector<int> orders;
            for (const ShapeSample &t : taken)
                orders.push_back(t.x);
            std::sort(orders.begin(), orders.end());
            ASSERT_EQ(orders.size(), static_cast<size_t>(c.burst));
            for (int i = 0; i < c.burst; ++i)
                ASSERT_EQ(orders[static_cast<size_t>(i)], i);
            EXPECT_FALSE(log.contains("dropped")) << log.text();
        } else {
            std::vector<ShapeSample> held;
            takeAll(r, held);
            EXPECT_LT(held.size(), 100u);
            EXPECT_TRUE(log.contains(std::to_string(c.burst - held.size()) +
                                     " queued samples dropped at deletion"))
                << log.text();
        }
        ASSERT_EQ(DDS_Subscriber_delete_datareader(reading_.subscriber, r), DDS_RETCODE_OK);
    }
}

TEST_F(AsyncPublication, FlushAcknowledgmentsAndHeldSamplesSeeTheWritesSoFar) {
    constexpr int kCount = 2000;
    const DDS_Duration_t wait{30, 0};
    const struct {
        const char *what;
        // The operation, and how many samples it saw (-1: it tells none).
        std::function<int(DDS_DataWriter *)> call;
    } cases[] = {
        {"flush",
         [](DDS_DataWriter *w) {
             EXPECT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
             return -1;
         }},
        {"wait for acknowledgments",
         [&wait](DDS_DataWriter *w) {
             EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &wait), DDS_RETCODE_OK);
             return -1;
         }},
        {"held samples",
         [](DDS_DataWriter *w) {
             int held = 0;
             EXPECT_EQ(DDS_DataWriter_for_each_held_sampleI(
                           w,
                           [](void *arg, const DDS_SampleInfo *, const DDS_SerializedSample *) {
                               ++*static_cast<int *>(arg);
                           },
                           &held),
                       DDS_RETCODE_OK);
             return held;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Arrivals arrivals;
        DDS_DataReader *r = reader(reading_, kCount, &arrivals);
        DDS_DataWriter *w = asyncWriter(writing_, kLongBlocking, DDS_TRANSIENT_DURABILITY_QOS);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(put(writing_, w, Op::Write, "C" + std::to_string(i % 5), i), DDS_RETCODE_OK);
        const int seen = c.call(w);
        if (seen >= 0)
            EXPECT_EQ(seen, kCount);
        else
            expectOrders(arrivals.got(), kCount);
        expectFromWriterThread(arrivals.got());
        ASSERT_EQ(DDS_Publisher_delete_datawriter(writing_.publisher, w), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_Subscriber_delete_datareader(reading_.subscriber, r), DDS_RETCODE_OK);
    }
}

// Making the writer again with the other publish mode sends what was queued first, and the
// writes go on in order, from the caller's thread while the writer is synchronous.
TEST_F(AsyncPublication, ChangingThePublishModeKeepsTheOrderOfTheWrites) {
    constexpr int kCount = 1000;
    Arrivals arrivals;
    DDS_DataReader *r = reader(reading_, 3 * kCount, &arrivals);
    DDS_DataWriter *w = asyncWriter(writing_, kLongBlocking);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    ASSERT_EQ(DDS_DataWriter_get_qos(w, &q), DDS_RETCODE_OK);
    int order = 0;
    for (DDS_PublishModeQosPolicyKind kind :
         {DDS_SYNCHRONOUS_PUBLISH_MODE_QOS, DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS}) {
        for (int i = 0; i < kCount; ++i, ++order)
            ASSERT_EQ(put(writing_, w, Op::Write, "C" + std::to_string(i % 5), order),
                      DDS_RETCODE_OK);
        q.publish_mode.kind = kind;
        ASSERT_EQ(DDS_DataWriter_recreate_with_qosI(w, &q), DDS_RETCODE_OK);
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        ASSERT_EQ(put(writing_, w, Op::Write, "RED", order++), DDS_RETCODE_OK);
    }
    DDS_DataWriterQos_finalize(&q);
    ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return arrivals.got().size() >= static_cast<size_t>(order); }));

    const std::vector<Arrival> got = arrivals.got();
    expectOrders(got, order);
    // The writes between the two changes came from the caller's thread.
    for (int i = 0; i < order; ++i) {
        const bool synchronous = i >= kCount && i <= 2 * kCount;
        ASSERT_EQ(got[static_cast<size_t>(i)].thread.rfind("qDdsAsyncPub", 0) == 0, !synchronous)
            << "arrival " << i;
    }
}

} // namespace
