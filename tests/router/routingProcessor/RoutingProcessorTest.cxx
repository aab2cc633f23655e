// The built-in routing processor as every route without a processor of its own gets it: a route
// of two inputs and three outputs on the in-memory adapter, run by its session's threads.
#include "router/routingProcessor/RoutingProcessor.h"

#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"
#include "router/service/Processor.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qel::router::testing {
namespace {

// Each test queues batches on the two in-memory readers, raises a notification and lets the
// session's threads run the processor. The test thread then polls with waitFor until the writers,
// the log or the drop counter show the outcome. The helpers depend on SetUp having started the
// route, since the route, reader and writer pointers are filled in there. Samples are the
// addresses of values_ elements, so the checks compare which pointers arrived, not what they hold.
// The creation test instead calls a plugin object directly.
class RoutingProcessorTest : public ServiceTest {
protected:
    void SetUp() override {
        route_ = startRoute(adapter_.table(), {"Sample"},
                            portXml("input", "In0") + portXml("input", "In1") +
                                portXml("output", "Out0") + portXml("output", "Out1") +
                                portXml("output", "Out2"));
        ASSERT_NE(route_, nullptr);
        for (int i = 0; i < 2; ++i) {
            in_[i] = adapter_.reader("In" + std::to_string(i));
        }
        for (int o = 0; o < 3; ++o) {
            out_[o] = adapter_.writer("Out" + std::to_string(o));
        }
    }

    // Data on the inputs: the processor takes every input, in index order.
    void dataOn(int input) { in_[input]->notify(); }

    // Loans are returned on a session thread, possibly after the write or log line a test has just
    // waited for, so the counts are polled rather than read once.
    bool loansBack() {
        return waitFor(
            [this] { return in_[0]->outstandingLoans() == 0 && in_[1]->outstandingLoans() == 0; });
    }

    // The cast holds only because the route configures no processor of its own, so processor_data
    // belongs to the built-in one.
    ROUTERRoutingProcessor *processor() {
        QEL_RoutingServiceProcessor *processor = ROUTERTopicRoute_getProcessor(route_)->_processor;
        return static_cast<ROUTERRoutingProcessor *>(processor->processor_data);
    }

    ROUTERTopicRoute *route_ = nullptr;
    MemoryAdapter adapter_;
    TestStreamReader *in_[2] = {};
    TestStreamWriter *out_[3] = {};
    int values_[3] = {1, 2, 3};
};

TEST_F(RoutingProcessorTest, EveryInputGoesToEveryOutputInIndexOrderWithEveryLoanReturned) {
    ASSERT_NE(ROUTERService_lookUpProcessor(services_[0], "D::S1::R"), nullptr) << log_.text();
    // Both batches are queued before the single notification, and that comes from input 1, so the
    // order seen below is by index and not by which input signalled.
    in_[0]->addBatch({&values_[0], &values_[1]});
    in_[1]->addBatch({&values_[2]});
    dataOn(1);
    ASSERT_TRUE(waitFor([this] { return out_[2]->writtenCount() == 3; })) << log_.text();
    ASSERT_TRUE(loansBack());
    for (TestStreamWriter *out : out_) {
        EXPECT_EQ(out->written, (std::vector<void *>{&values_[0], &values_[1], &values_[2]}));
        // Writes are counted per batch, not per sample: three samples in two batches make two
        // writes on each output.
        ASSERT_EQ(out->writeOrder.size(), 2u);
    }
    // Input 0's batch went to outputs 0, 1 and 2 before input 1's did.
    std::vector<long long> order;
    // Lists six positions, outputs 0 to 2 for the first batch and then for the second, so one
    // sorted check covers the order across writers.
    for (int batch = 0; batch < 2; ++batch) {
        for (TestStreamWriter *out : out_) {
            order.push_back(out->writeOrder[batch]);
        }
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(processor()->droppedSampleCount.load(), 0);
}

TEST_F(RoutingProcessorTest, AFailedWriteEndsTheEventAfterReturningTheLoan) {
    // Failing the middle output shows both sides of the stop: output 0 has already been written
    // and output 2 must stay empty.
    out_[1]->errorCode = 1;
    in_[0]->addBatch({&values_[0]});
    in_[1]->addBatch({&values_[1]});
    dataOn(0);
    ASSERT_TRUE(waitFor([this] { return log_.contains("route data processing error"); }))
        << log_.text();
    ASSERT_TRUE(loansBack());
    EXPECT_EQ(out_[0]->written, std::vector<void *>{&values_[0]});
    EXPECT_TRUE(out_[2]->written.empty());
    EXPECT_EQ(in_[1]->lentSamples(), 0) << "later inputs are not visited";
}

TEST_F(RoutingProcessorTest, AFailedTakeMovesOnToTheNextInput) {
    // Unlike a failed write, a failed take leaves the rest of the event running, so input 1's
    // sample still reaches all three outputs.
    in_[0]->errorCode = 1;
    in_[1]->addBatch({&values_[2]});
    dataOn(1);
    ASSERT_TRUE(waitFor([this] { return out_[2]->writtenCount() == 1; })) << log_.text();
    for (TestStreamWriter *out : out_) {
        EXPECT_EQ(out->written, std::vector<void *>{&values_[2]});
    }
    EXPECT_TRUE(loansBack());
}

// An output that writes fewer samples than it was given, without an error, lost samples: the
// processor says so and counts them instead of reporting a complete route.
TEST_F(RoutingProcessorTest, AnOutputThatDropsSamplesIsLoggedAndCounted) {
    // Three samples offered and one accepted leave 3 - 1 = 2 dropped, the count awaited below.
    out_[2]->acceptsAtMost = 1;
    in_[0]->addBatch({&values_[0], &values_[1], &values_[2]});
    dataOn(0);
    ASSERT_TRUE(waitFor([this] { return processor()->droppedSampleCount.load() == 2; }))
        << log_.text();
    EXPECT_TRUE(log_.contains("wrote 1 of 3 samples")) << log_.text();
    EXPECT_TRUE(loansBack());
}

TEST_F(RoutingProcessorTest, CreationRequiresTheProcessorConfigurationFirst) {
    QEL_RoutingServiceEnvironment env{};
    QEL_RoutingServiceProcessorPlugin *plugin = ROUTERRoutingProcessorPlugin_new(nullptr, &env);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->_init, 8765432);
    QEL_RoutingServiceProperties other;
    QEL_RoutingServiceProperties_initialize(&other);
    // The value added next is the address of env and not text, so the set must be marked as not
    // holding strings first.
    other.string_values = DDS_BOOLEAN_FALSE;
    QEL_RoutingServiceProperties_add(&other, "another", &env);
    // The set is not empty but lacks the processor configuration, so creation must return null
    // rather than a half-configured processor.
    EXPECT_EQ(plugin->create_processor(plugin->processor_plugin_data, nullptr, &other, &env),
              nullptr);
    QEL_RoutingServiceProperties_finalize(&other);
    plugin->plugin_delete(plugin, &env);
}

} // namespace
} // namespace qel::router::testing
