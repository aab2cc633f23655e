// The routed path under load: a publisher writing as fast as it can through a route to a
// subscriber that takes slowly, the route driven as a route's processor drives the DDS adapter's
// stream reader and writer, and run by a service.
#include "DdsAdapterTestSupport.hpp"

#include "qel/routing/RoutingService.h"
#include "router/ddsAdapter/DdsStreamWriter.h"

#include <unistd.h>

#include <cstdio>
#include <future>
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

// A publisher writing as fast as it can on one domain and a slow subscriber on the other, each on
// its own thread, for whatever routes between them.
class LoadPeers {
public:
    LoadPeers(int from, int to, const DDS_TypeCode *types)
        : source_(from, "Square", types), sink_(to, "Square", types) {
        // In the representation the route's writer offers, so that samples pass through.
        w_ = source_.writer(DDS_XCDR_DATA_REPRESENTATION);
        // The subscriber bounds its own reader, so what grows can only be the route's.
        struct DDS_DataReaderQos q;
        DDS_DataReaderQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        q.resource_limits.max_samples = 256;
        q.reader_resource_limits.max_samples_per_read = 32;
        r_ = DDS_Subscriber_create_datareader(
            sink_.subscriber, DDS_Topic_as_topicdescription(sink_.topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
    }
    ~LoadPeers() {
        stopPublishing();
        subscribing_ = false;
        if (subscriber_.joinable())
            subscriber_.join();
    }

    bool ready() const { return w_ != nullptr && r_ != nullptr; }
    bool routed() const {
        DDS_SubscriptionMatchedStatus s;
        return matched(w_, 1) &&
               DDS_DataReader_get_subscription_matched_status(r_, &s) == DDS_RETCODE_OK &&
               s.current_count >= 1;
    }

    void start() {
        publisher_ = std::thread([this] {
            while (publishing_) {
                // A full route holds the publisher back; an application tries again.
                DDS_DynamicData *d = source_.sample("RED", written_, 0);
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
        subscriber_ = std::thread([this] {
            std::vector<Shape> got;
            while (subscribing_) {
                if (!stalled_) {
                    got.clear();
                    sink_.takeAll(r_, got);
                    for (const Shape &s : got) {
                        if (s.valid && s.x != received_++)
                            outOfOrder_ = true;
                    }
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

    // The publisher kept going at the subscriber's pace and the subscriber got every sample, in
    // order.
    void expectEverySampleArrived() {
        stopPublishing();
        ASSERT_TRUE(waitFor([&] { return received_ >= written_; })) << received_ << "/" << written_;
        EXPECT_EQ(received_.load(), written_.load());
        EXPECT_FALSE(outOfOrder_.load()) << "a sample was lost or reordered";
    }

    std::atomic<int> written_{0}, received_{0};
    // A stalled subscriber takes nothing: its reader fills and the route's writes wait.
    std::atomic<bool> stalled_{false};

private:
    Peer source_, sink_;
    DDS_DataWriter *w_ = nullptr;
    DDS_DataReader *r_ = nullptr;
    std::atomic<bool> publishing_{true}, subscribing_{true};
    std::atomic<bool> outOfOrder_{false};
    std::thread publisher_, subscriber_;
};

// The route as the adapter's stream reader and writer driven by a thread of the test.
class DdsRouteLoadTest : public DdsAdapterTest {
protected:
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
        peers_ = std::make_unique<LoadPeers>(domainA_, domainB_, types_);
        ASSERT_TRUE(peers_->ready());
        ASSERT_TRUE(waitFor([&] { return peers_->routed(); }));
        peers_->start();
        forwarder_ = std::thread([this] {
            while (forwarding_) {
                if (forward(in_, out_) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void TearDown() override {
        if (peers_ != nullptr)
            peers_->stopPublishing();
        forwarding_ = false;
        if (forwarder_.joinable())
            forwarder_.join();
        peers_.reset();
        closeConnections();
        DdsAdapterTest::TearDown();
    }

    DDS_TypeCode *types_ = makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY);
    QEL_RoutingServiceStreamReaderExt *in_ = nullptr;
    QEL_RoutingServiceStreamWriterExt *out_ = nullptr;
    std::unique_ptr<LoadPeers> peers_;
    std::atomic<bool> forwarding_{true};
    std::thread forwarder_;

public:
    ~DdsRouteLoadTest() override { deleteType(types_); }
};

// The same through a running service: its session's threads run the route, and its outputs
// keep the standard blocking time.
class ServiceLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int from = qel::testing::reserveDomainId();
        const int to = qel::testing::reserveDomainId();
        cfg_ = std::string("<dds><types><struct name=\"ShapeType\" extensibility=\"final\">"
                           "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" "
                           "key=\"true\"/><member name=\"x\" type=\"int32\"/>"
                           "<member name=\"y\" type=\"int32\"/></struct></types>"
                           "<routing_service name=\"S\"><domain_route name=\"D\">") +
               participant("A", from) + participant("B", to) +
               "<session name=\"Sess\"><topic_route name=\"R\">"
               "<input participant=\"A\"><topic_name>Square</topic_name>"
               "<registered_type_name>ShapeType</registered_type_name>"
               "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
               "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
               "<output participant=\"B\"><topic_name>Square</topic_name>"
               "<registered_type_name>ShapeType</registered_type_name>"
               "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
               "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>"
               "</topic_route></session></domain_route></routing_service></dds>";
        ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
        strings_[0] = cfg_.c_str();
        property_.cfg_strings = strings_;
        property_.cfg_strings_count = 1;
        property_.skip_default_files = DDS_BOOLEAN_TRUE;
        DDS_String_replace(&property_.service_name, "S");
        service_ = QEL_RoutingService_new(&property_);
        ASSERT_NE(service_, nullptr) << log_.text();
        ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();
        peers_ = std::make_unique<LoadPeers>(from, to, types_);
        ASSERT_TRUE(peers_->ready());
        ASSERT_TRUE(waitFor([&] { return peers_->routed(); })) << log_.text();
        peers_->start();
    }

    void TearDown() override {
        if (peers_ != nullptr)
            peers_->stopPublishing();
        if (service_ != nullptr)
            QEL_RoutingService_delete(service_);
        peers_.reset();
        QEL_RoutingServiceProperty_finalize(&property_);
    }

    static std::string participant(const char *name, int domain) {
        return std::string("<participant name=\"") + name + "\"><domain_id>" +
               std::to_string(domain) + "</domain_id><register_type name=\"ShapeType\" " +
               "type_ref=\"ShapeType\"/></participant>";
    }

    qel::testing::LogCapture log_{0xFF};
    DDS_TypeCode *types_ = makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY);
    std::string cfg_;
    const char *strings_[1] = {nullptr};
    QEL_RoutingServiceProperty property_{};
    QEL_RoutingService *service_ = nullptr;
    std::unique_ptr<LoadPeers> peers_;

public:
    ~ServiceLoadTest() override { deleteType(types_); }
};

} // namespace

TEST_F(DdsRouteLoadTest, AFastPublisherIsHeldBackLosingNothingAndMemoryStaysFlat) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long warm = residentKiB();
    int writtenWarm = peers_->written_;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long loaded = residentKiB();
    // The publisher went at the subscriber's pace, not its own: the route buffered nothing
    // that the subscriber had not yet asked for.
    EXPECT_LT(loaded - warm, 8 * 1024)
        << "resident KiB after warm-up " << warm << ", after " << loaded << "; written "
        << writtenWarm << " then " << peers_->written_.load();
    peers_->expectEverySampleArrived();
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out_->stream_writer_data);
    EXPECT_EQ(streamWriter->_simpleStreamWriter.serializedWriteCount, peers_->written_.load());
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

TEST_F(ServiceLoadTest, ASlowSubscriberGetsEverySampleThroughTheService) {
    // Long enough for the route's writer to wait past its blocking time again and again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    peers_->expectEverySampleArrived();
}

TEST_F(ServiceLoadTest, DeletingTheServiceLetsGoOfWritesBlockedOnAStalledSubscriber) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    peers_->stalled_ = true;
    // The subscriber's reader fills, then the route's writer waits for it with the route's
    // own reader full behind it.
    int before = -1;
    ASSERT_TRUE(waitFor([&] {
        const int now = peers_->written_;
        const bool still = now == before;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return still;
    }));
    Clock::time_point begin = Clock::now();
    auto deletion = std::async(std::launch::async, [this] {
        QEL_RoutingService_delete(service_);
        service_ = nullptr;
    });
    const bool gone = deletion.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    // A deletion that hangs on the writer is let go by the subscriber, so the test can end.
    peers_->stalled_ = false;
    deletion.wait();
    EXPECT_TRUE(gone) << "the deletion waited for the stalled subscriber";
    std::printf("service deleted under load in %lld ms\n", static_cast<long long>(took.count()));
}
