// The routed path under load: a publisher writing as fast as it can through a route (the DDS
// adapter's stream reader and writer, driven as a route's processor drives them) to a subscriber
// that takes slowly.
#include "DdsAdapterTestSupport.hpp"

#include "router/ddsAdapter/DdsStreamWriter.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

// Freed memory is held back by the address sanitizer before reuse; a small quarantine keeps the
// resident size a measure of what the route holds.
extern "C" const char *__asan_default_options() {
    return "quarantine_size_mb=4";
}

using namespace qel::router::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Reliable and keep-all, the output blocking up to 10 s as in the example configuration; the
// resource limits left to the defaults.
const char *kRoute =
    "<topic_route name=\"R\">"
    "<input name=\"in\" participant=\"A\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>"
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
    "<output name=\"out\" participant=\"B\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>"
    "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind>"
    "<max_blocking_time><sec>10</sec><nanosec>0</nanosec></max_blocking_time></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>"
    "</topic_route>";

long residentKiB() {
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class DdsRouteLoadTest : public DdsAdapterTest {
protected:
    // Publisher, route and slow subscriber, each on its own thread, until stop().
    void start() {
        ASSERT_TRUE(load(kRoute));
        QEL_RoutingServiceConnectionExt *a = connect("A");
        QEL_RoutingServiceConnectionExt *b = connect("B");
        QEL_RoutingServiceSessionExt *sa = session(a);
        QEL_RoutingServiceSessionExt *sb = session(b);
        ASSERT_TRUE(a && b && sa && sb);
        in_ = reader(a, sa, "R", "in", "Square", types_);
        out_ = writer(b, sb, "R", "out", "Square", types_);
        ASSERT_NE(in_, nullptr) << env_.error.message;
        ASSERT_NE(out_, nullptr) << env_.error.message;
        source_ = std::make_unique<Peer>(domainA_, "Square", types_);
        sink_ = std::make_unique<Peer>(domainB_, "Square", types_);
        w_ = source_->writer();
        // The subscriber bounds its own reader, so what grows can only be the route's.
        struct DDS_DataReaderQos q;
        DDS_DataReaderQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        q.resource_limits.max_samples = 256;
        q.reader_resource_limits.max_samples_per_read = 32;
        r_ = DDS_Subscriber_create_datareader(
            sink_->subscriber, DDS_Topic_as_topicdescription(sink_->topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
        ASSERT_NE(r_, nullptr);
        auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out_->stream_writer_data);
        ASSERT_TRUE(waitFor([&] { return matched(w_, 1) && matched(streamWriter->writer, 1); }));

        publisher_ = std::thread([this] {
            while (publishing_) {
                // A full route holds the publisher back; an application tries again.
                DDS_DynamicData *d = source_->sample("RED", written_, 0);
                DDS_ReturnCode_t rc;
                while ((rc = DDS_DataWriter_write_w_params_untyped_generalI(w_, d, nullptr)) ==
                           DDS_RETCODE_TIMEOUT &&
                       publishing_) {
                }
                DDS_DynamicData_delete(d);
                if (rc != DDS_RETCODE_OK)
                    break;
                ++written_;
            }
        });
        forwarder_ = std::thread([this] {
            while (forwarding_) {
                if (forward(in_, out_) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        subscriber_ = std::thread([this] {
            std::vector<Shape> got;
            while (subscribing_) {
                got.clear();
                sink_->takeAll(r_, got);
                for (const Shape &s : got) {
                    if (s.valid && s.x != received_++)
                        outOfOrder_ = true;
                }
                // Slow: at most 32 samples every 2 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    void stopPublishing() {
        publishing_ = false;
        if (publisher_.joinable())
            publisher_.join();
    }

    void TearDown() override {
        stopPublishing();
        forwarding_ = false;
        subscribing_ = false;
        for (std::thread *t : {&forwarder_, &subscriber_}) {
            if (t->joinable())
                t->join();
        }
        closeConnections();
        source_.reset();
        sink_.reset();
        DdsAdapterTest::TearDown();
    }

    DDS_TypeCode *types_ = makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY);
    QEL_RoutingServiceStreamReaderExt *in_ = nullptr;
    QEL_RoutingServiceStreamWriterExt *out_ = nullptr;
    std::unique_ptr<Peer> source_, sink_;
    DDS_DataWriter *w_ = nullptr;
    DDS_DataReader *r_ = nullptr;
    std::atomic<bool> publishing_{true}, forwarding_{true}, subscribing_{true};
    std::atomic<int> written_{0}, received_{0};
    std::atomic<bool> outOfOrder_{false};
    std::thread publisher_, forwarder_, subscriber_;

public:
    ~DdsRouteLoadTest() override { deleteType(types_); }
};

} // namespace

TEST_F(DdsRouteLoadTest, AFastPublisherIsHeldBackLosingNothingAndMemoryStaysFlat) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long warm = residentKiB();
    int writtenWarm = written_;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long loaded = residentKiB();
    stopPublishing();
    // The publisher went at the subscriber's pace, not its own: the route buffered nothing
    // that the subscriber had not yet asked for.
    EXPECT_LT(loaded - warm, 8 * 1024)
        << "resident KiB after warm-up " << warm << ", after " << loaded << "; written "
        << writtenWarm << " then " << written_.load();
    ASSERT_TRUE(waitFor([&] { return received_ >= written_; })) << received_ << "/" << written_;
    EXPECT_EQ(received_.load(), written_.load());
    EXPECT_FALSE(outOfOrder_.load()) << "a sample was lost or reordered";
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out_->stream_writer_data);
    EXPECT_EQ(streamWriter->_simpleStreamWriter.serializedWriteCount, written_.load());
}

TEST_F(DdsRouteLoadTest, AStopUnderLoadIsPrompt) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The publisher keeps going and the subscriber stays slow while the route goes.
    Clock::time_point begin = Clock::now();
    forwarding_ = false;
    forwarder_.join();
    closeConnections();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    EXPECT_LT(took.count(), 5000);
    std::printf("route stopped under load in %lld ms\n", static_cast<long long>(took.count()));
}
