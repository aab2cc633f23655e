// Stream queries proxied by the routing processor over a real route of a running service, on the
// in-memory adapter whose connections offer a service-request reader of the test's making: input
// In0 has the output's type, In1 another one.
#include "router/routingProcessor/RoutingProcessor.h"

#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"
#include "router/service/Processor.h"
#include "router/service/TopicRoute.h"

#include <cstring>
#include <string>
#include <vector>

namespace qel::router::testing {
namespace {

const char *const PROPAGATION = "<topic_query_proxy><enabled>true</enabled></topic_query_proxy>";

bool sameGuid(const DDS_GUID_t &left, const DDS_GUID_t &right) {
    return std::memcmp(&left, &right, sizeof(left)) == 0;
}

class StreamQueryProxyTest : public ServiceTest {
protected:
    // Starts the route; `running` waits until it runs.
    void start(const char *proxy = PROPAGATION, bool offerRequests = true, bool running = true) {
        // The generic route's schema has no proxy setting; the engine reads it on any route.
        property().enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        adapter_.withStreamRequests = true;
        adapter_.serviceRequests = offerRequests ? &requests_ : nullptr;
        route_ =
            startRoute(adapter_.table(), {"Sample", "Other"},
                       std::string(proxy) + portXml("input", "In0", "Sample") +
                           portXml("input", "In1", "Other") + portXml("output", "Out0", "Sample"),
                       running);
        ASSERT_NE(route_, nullptr);
        in0_ = adapter_.reader("In0");
        in1_ = adapter_.reader("In1");
        out_ = adapter_.writer("Out0");
    }

    // The output's adapter tells of a request (+1) or of its end (-1).
    void request(int instance, int change, int serviceId = DDS_TOPIC_QUERY_SERVICE_REQUEST_ID) {
        QEL_RoutingServiceOutputStreamRequestStatus status{};
        status.last_request_handle = testHandle(instance);
        status.service_id = serviceId;
        status.current_count_change = change;
        out_->notify(&status);
    }

    // Events of a route are handled in order: once live data went through, so did every event
    // before it.
    void settle() {
        const long long before = out_->writtenCount();
        in0_->addBatch({&live_}, {&liveInfo_});
        in0_->notify();
        ASSERT_TRUE(waitFor([this, before] { return out_->writtenCount() > before; }))
            << log_.text();
        ASSERT_TRUE(waitFor([this] { return in0_->outstandingLoans() == 0; }));
    }

    ROUTERRoutingProcessor *processor() {
        return static_cast<ROUTERRoutingProcessor *>(
            ROUTERTopicRoute_getProcessor(route_)->_processor->processor_data);
    }
    ROUTERStreamQueryRoutingTable *table() { return &processor()->_topicQueryRoutingTable; }
    QEL_RoutingServiceInput *input(int index) {
        return QEL_RoutingServiceRoute_get_input_at(route_->_route, index);
    }
    QEL_RoutingServiceOutput *output() {
        return QEL_RoutingServiceRoute_get_output_at(route_->_route, 0);
    }
    bool requestRecorded(int instance) {
        const DDS_InstanceHandle_t handle = testHandle(instance);
        return ROUTERStreamQueryRoutingTable_lookUpRequestRecord(table(), output(), &handle) !=
               nullptr;
    }
    bool proxyRecorded(int instance, int inputIndex) {
        const DDS_InstanceHandle_t handle = testHandle(instance);
        return ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
                   table(), output(), &handle, input(inputIndex)) != nullptr;
    }
    // Once the session thread is done with the last event: the handlers below are then called
    // directly, as the route's own thread would.
    bool idle() {
        return waitFor([this] { return requests_.outstandingLoans() == 0; });
    }

    ROUTERTopicRoute *route_ = nullptr;
    MemoryAdapter adapter_;
    ServiceRequestReader requests_;
    TestStreamReader *in0_ = nullptr;
    TestStreamReader *in1_ = nullptr;
    TestStreamWriter *out_ = nullptr;
    int live_ = 0;
    DDS_SampleInfo liveInfo_ = [] {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        info.valid_data = DDS_BOOLEAN_TRUE;
        return info;
    }();
    QEL_RoutingServiceEnvironment env_{};
};

TEST_F(StreamQueryProxyTest, AQueryIsProxiedToInputsOfItsTypeAndAnsweredToItsReaderOnly) {
    start();
    ASSERT_FALSE(HasFailure());
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "x > 3", 5);
    request(1, 1);
    ASSERT_TRUE(waitFor([this] { return in0_->streamRequests().size() == 1; })) << log_.text();
    ASSERT_TRUE(idle());
    EXPECT_EQ(in0_->streamRequestBodies(), std::vector<std::string>{"x > 3"});
    EXPECT_TRUE(in1_->streamRequests().empty());
    EXPECT_TRUE(requestRecorded(1));
    EXPECT_TRUE(proxyRecorded(1, 0));
    EXPECT_EQ(requests_.instances(), 1) << "a read leaves the request in the reader";

    // Replies carry the stream request's id; they go to the one querying reader, with the id
    // of its own query. Live data still goes to every output.
    const DDS_GUID_t proxyId = in0_->streamRequests()[0];
    int reply = 1, disposed = 2, live = 3;
    DDS_SampleInfo replyInfo, disposedInfo, liveInfo;
    for (DDS_SampleInfo *info : {&replyInfo, &disposedInfo, &liveInfo}) {
        DDS_SampleInfo_initialize(info);
        info->valid_data = DDS_BOOLEAN_TRUE;
        info->source_guid = testGuid(40);
    }
    replyInfo.topic_query_guid = proxyId;
    disposedInfo.topic_query_guid = proxyId;
    disposedInfo.valid_data = DDS_BOOLEAN_FALSE;
    disposedInfo.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    in0_->addBatch({&reply, &disposed, &live}, {&replyInfo, &disposedInfo, &liveInfo});
    in0_->notify();
    ASSERT_TRUE(waitFor([this] { return out_->paramsWrites().size() == 2; })) << log_.text();
    ASSERT_TRUE(waitFor([this] { return out_->writtenCount() == 1; })) << log_.text();
    EXPECT_EQ(out_->written, std::vector<void *>{&live});
    const std::vector<TestStreamWriter::ParamsWrite> writes = out_->paramsWrites();
    EXPECT_EQ(writes[0].sample, &reply);
    EXPECT_EQ(writes[1].sample, &disposed);
    EXPECT_EQ(writes[0].params.write_action, QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE);
    EXPECT_EQ(writes[1].params.write_action, QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE);
    for (const TestStreamWriter::ParamsWrite &write : writes) {
        EXPECT_TRUE(sameGuid(write.params.destination_output_stream_reader, testGuid(5)));
        EXPECT_TRUE(sameGuid(write.params.base.topic_query_guid, testGuid(9)));
    }

    // The query goes: its stream request and both records go, and nothing of it stays cached.
    request(1, -1);
    ASSERT_TRUE(waitFor([this] { return in0_->streamRequests().empty(); })) << log_.text();
    ASSERT_TRUE(idle());
    EXPECT_EQ(requests_.instances(), 0);
    EXPECT_FALSE(requestRecorded(1));
    EXPECT_FALSE(proxyRecorded(1, 0));
    EXPECT_FALSE(log_.contains("processing error")) << log_.text();
}

// A request that changes (a new sample of the same instance) would otherwise leave the first
// stream request on the input, unrecorded and never deleted.
TEST_F(StreamQueryProxyTest, AChangedQueryReplacesItsStreamRequest) {
    start();
    ASSERT_FALSE(HasFailure());
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "x > 3", 5);
    request(1, 1);
    ASSERT_TRUE(waitFor([this] { return in0_->streamRequests().size() == 1; })) << log_.text();
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "x > 4", 5);
    request(1, 1);
    ASSERT_TRUE(waitFor([this] {
        return in0_->streamRequestBodies() == std::vector<std::string>{"x > 4"};
    })) << log_.text();
    ASSERT_TRUE(idle());
    const DDS_GUID_t live = in0_->streamRequests()[0];
    EXPECT_NE(ROUTERStreamQueryRoutingTable_lookUpProxyRecord(table(), input(0), &live), nullptr);
    EXPECT_FALSE(log_.contains("processing error")) << log_.text();
}

TEST_F(StreamQueryProxyTest, WhatIsNotAProxiedQueryIsIgnoredWithSuccess) {
    start();
    ASSERT_FALSE(HasFailure());
    // Another service's request, even with propagation on.
    requests_.put(1, 7, 9, "x", 5);
    request(1, 1, 7);
    // The end of a query that was never proxied.
    request(2, -1);
    ASSERT_TRUE(waitFor([this] {
        return log_.contains("no record found for disposed stream query");
    })) << log_.text();
    settle();
    EXPECT_TRUE(in0_->streamRequests().empty());
    EXPECT_FALSE(log_.contains("processing error")) << log_.text();
}

TEST_F(StreamQueryProxyTest, WithoutPropagationNoOutputIsFollowed) {
    start("<topic_query_proxy><enabled>true</enabled><mode>DISPATCH</mode></topic_query_proxy>",
          /*offerRequests=*/false);
    ASSERT_FALSE(HasFailure());
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "x", 5);
    request(1, 1);
    settle();
    EXPECT_EQ(processor()->isStreamQueryPropagationEnabled, 0);
    EXPECT_EQ(REDAInlineList_getSize(&processor()->_outputInfoList), 0);
    EXPECT_TRUE(in0_->streamRequests().empty());
    EXPECT_FALSE(log_.contains("processing error")) << log_.text();
}

TEST_F(StreamQueryProxyTest, AnOutputWhoseConnectionOffersNoRequestsIsNotEnabled) {
    start(PROPAGATION, /*offerRequests=*/false, /*running=*/false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([this] { return log_.contains("process output enabled failure"); }))
        << log_.text();
    EXPECT_TRUE(log_.contains("lookup StreameRequest built-in StreamWriter failure"));
    EXPECT_FALSE(ROUTERTopicRoute_isRunning(route_));
}

TEST_F(StreamQueryProxyTest, AStreamRequestTheInputRefusesFailsTheRequestEvent) {
    start();
    ASSERT_FALSE(HasFailure());
    in0_->failStreamRequests = true;
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "x", 5);
    request(1, 1);
    ASSERT_TRUE(waitFor([this] { return log_.contains("output stream request processing error"); }))
        << log_.text();
    EXPECT_TRUE(log_.contains("Failed to create stream request from input")) << log_.text();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(proxyRecorded(1, 0));
}

TEST_F(StreamQueryProxyTest, PortsComingAndGoingTakeTheirStreamRequestsWithThem) {
    start();
    ASSERT_FALSE(HasFailure());
    requests_.put(1, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 9, "a", 5);
    requests_.put(2, DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, 10, "b", 6);
    request(1, 1);
    request(2, 1);
    ASSERT_TRUE(waitFor([this] { return in0_->streamRequests().size() == 2; })) << log_.text();
    ASSERT_TRUE(idle());
    ROUTERRoutingProcessor *self = processor();
    QEL_RoutingServiceRoute *route = route_->_route;

    // A disabled input loses its stream requests; the queries stay recorded for the output.
    ROUTERRoutingProcessor_onInputDisabled(self, route, input(0), &env_);
    EXPECT_TRUE(in0_->streamRequests().empty());
    EXPECT_FALSE(proxyRecorded(1, 0));
    EXPECT_TRUE(requestRecorded(1));
    EXPECT_TRUE(requestRecorded(2));

    // Enabled again, it gets every recorded query; an input of another type gets none, since the
    // output could not carry its replies.
    EXPECT_TRUE(ROUTERRoutingProcessor_onInputEnabled(self, route, input(0), &env_));
    EXPECT_TRUE(ROUTERRoutingProcessor_onInputEnabled(self, route, input(1), &env_));
    EXPECT_EQ(in0_->streamRequestBodies(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(proxyRecorded(1, 0));
    EXPECT_TRUE(proxyRecorded(2, 0));
    EXPECT_TRUE(in1_->streamRequests().empty());
    EXPECT_EQ(requests_.outstandingLoans(), 0);

    // A disabled output takes its queries and their stream requests with it.
    ROUTERRoutingProcessor_onOutputDisabled(self, route, output(), &env_);
    EXPECT_TRUE(in0_->streamRequests().empty());
    EXPECT_FALSE(requestRecorded(1));
    EXPECT_FALSE(requestRecorded(2));
    EXPECT_FALSE(proxyRecorded(2, 0));
}

} // namespace
} // namespace qel::router::testing
