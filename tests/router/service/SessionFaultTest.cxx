// What a session does when its own machinery fails under it: a route whose event queue refuses
// the stop a disposal asks for, a thread pool that cannot start after the adapter sessions were
// made, a thread pool that cannot be suspended, resumed or stopped. The failures are injected into
// the engine's records (the adapters are not involved in these paths).
#include "ScriptedAdapter.hpp"

#include "router/service/DomainRoute.h"
#include "router/service/ProcessorEventScheduler.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

#include <atomic>

namespace qel::router::testing {
namespace {

using Names = std::vector<std::string>;

// Inputs that go with their stream, so that a disposal stops their route.
const std::string kRoutes =
    "<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\">"
    "<allow_stream_name_filter>Square</allow_stream_name_filter>"
    "<creation_mode>ON_DOMAIN_MATCH</creation_mode></input>"
    "<output name=\"out\" connection=\"C2\"/></auto_route>"
    "<route name=\"r\"><input name=\"in\" connection=\"C1\"><stream_name>Circle</stream_name>"
    "<registered_type_name>ShapeType</registered_type_name>"
    "<creation_mode>ON_DOMAIN_MATCH</creation_mode></input>"
    "<output name=\"out\" connection=\"C2\"><stream_name>Circle</stream_name>"
    "<registered_type_name>ShapeType</registered_type_name></output></route>";

// An event-data plug-in on one event kind of a route's queue whose copy fails while `failing`
// is above zero, once per firing: the queue then refuses that event.
struct RefusedEvent {
    static std::atomic<int> failing;
    static void *copy(void *destination, const void *) {
        return failing.fetch_sub(1) > 0 ? nullptr : destination;
    }
    static bool install(ROUTERTopicRoute *route, QEL_RoutingServiceRouteEventKind kind) {
        const ROUTERProcessorEventDataTypePlugin plugin = {nullptr, copy, nullptr};
        return ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
                   &route->_processorEventScheduler, kind, &plugin, 1, 1) == 1;
    }
};
std::atomic<int> RefusedEvent::failing{0};

class SessionFaultTest : public ScriptedServiceTest {
protected:
    void TearDown() override {
        RefusedEvent::failing = 0;
        ScriptedServiceTest::TearDown();
    }
};

// A configured route that cannot take a disposal goes out of service but stays the session's,
// so that it can be enabled again; a generated one goes with its stream.
TEST_F(SessionFaultTest, ARouteThatCannotTakeADisposalIsDisabledAndOnlyAGeneratedOneDeleted) {
    ROUTERService *service = createAndAttach(sessionService(kRoutes));
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERSession *session = ROUTERService_findSession(service, "D", "S1");
    adapter_.announce("C1", true, "Circle", "ShapeType");
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitFor([&] {
        return routeNames(session) == Names{"r", "ar@Square"};
    })) << log_.text();
    ASSERT_TRUE(recorder_.waitForStreamEvents(2));
    ROUTERTopicRoute *r = ROUTERService_findTopicRoute(service, "D", "S1", "r");
    ROUTERTopicRoute *generated = ROUTERService_findTopicRoute(service, "D", "S1", "ar@Square");
    ASSERT_TRUE(r && generated);
    ASSERT_TRUE(waitFor([&] {
        return ROUTERTopicRoute_isRunning(r) && ROUTERTopicRoute_isRunning(generated);
    })) << log_.text();

    // Each route's queue refuses the first STOPPED event it is given.
    ASSERT_TRUE(RefusedEvent::install(r, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED));
    ASSERT_TRUE(RefusedEvent::install(generated, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED));
    RefusedEvent::failing = 1;
    adapter_.announce("C1", true, "Circle", "ShapeType", true);
    ASSERT_TRUE(recorder_.waitForStreamEvents(3));
    EXPECT_TRUE(log_.contains("attempt to stop TopicRoute")) << log_.text();
    EXPECT_EQ(routeNames(session), (Names{"r", "ar@Square"})) << "the configured route was deleted";
    EXPECT_FALSE(ROUTERTopicRoute_isEnabled(r));
    EXPECT_TRUE(ROUTERTopicRoute_isEnabled(generated));

    RefusedEvent::failing = 1;
    adapter_.announce("C1", true, "Square", "ShapeType", true);
    ASSERT_TRUE(recorder_.waitForStreamEvents(4));
    EXPECT_EQ(routeNames(session), Names{"r"});

    // The disabled route comes back when enabled and runs once its stream is there again.
    ASSERT_TRUE(ROUTERService_enableTopicRoute(service, r->_topicRouteCfg)) << log_.text();
    adapter_.announce("C1", true, "Circle", "ShapeType");
    EXPECT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); })) << log_.text();
}

// A start that fails once the adapter sessions exist (the thread pool cannot start) leaves
// neither adapter sessions nor generated routes behind, and a later start succeeds.
TEST_F(SessionFaultTest, AStartFailingAfterItsAdapterSessionsExistRollsBack) {
    ROUTERService *service =
        createAndAttach("<routing_service name=\"S\"><domain_route name=\"D\">" +
                        scriptedConnectionXml("C1") + scriptedConnectionXml("C2") +
                        "<session name=\"S1\"/><session name=\"S2\" enabled=\"false\">" + kRoutes +
                        "</session></domain_route></routing_service>");
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(recorder_.waitForStreamEvents(1));
    ROUTERSession *s2 = ROUTERService_findSession(service, "D", "S2");
    ASSERT_NE(s2, nullptr);
    ASSERT_EQ(adapter_.liveSessions(), 2);

    DDS_AsyncWaitSet *pool = s2->_sessionProcessingThread._aws;
    s2->_sessionProcessingThread._aws = nullptr;
    adapter_.clearTrace();
    EXPECT_FALSE(ROUTERService_enableSession(service, s2->_sessionCfg));
    s2->_sessionProcessingThread._aws = pool;
    EXPECT_TRUE(log_.contains("start SessionProcessingThread")) << log_.text();
    EXPECT_FALSE(ROUTERSession_isStarted(s2));
    EXPECT_EQ(adapter_.liveSessions(), 2) << "the failed start left its adapter sessions";
    EXPECT_EQ(routeNames(s2), Names{"r"});

    ASSERT_TRUE(ROUTERService_enableSession(service, s2->_sessionCfg)) << log_.text();
    EXPECT_EQ(adapter_.liveSessions(), 4);
    EXPECT_TRUE(waitFor([&] { return routeNames(s2) == Names{"r", "ar@Square"}; })) << log_.text();
}

TEST_F(SessionFaultTest, AThreadPoolThatCannotBeSuspendedOrResumedIsReported) {
    ROUTERService *service = createAndAttach(sessionService(""));
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERSession *session = ROUTERService_findSession(service, "D", "S1");
    ASSERT_NE(session, nullptr);

    DDS_AsyncWaitSet *pool = session->_sessionProcessingThread._aws;
    session->_sessionProcessingThread._aws = nullptr;
    EXPECT_FALSE(ROUTERSession_suspendThreads(session));
    EXPECT_FALSE(ROUTERService_suspendSessions(service));
    EXPECT_TRUE(log_.contains("suspend Session's thread pool")) << log_.text();
    EXPECT_FALSE(ROUTERSession_resumeThreads(session));
    EXPECT_FALSE(ROUTERService_resumeSessions(service));
    EXPECT_TRUE(log_.contains("resume Session's thread pool")) << log_.text();
    session->_sessionProcessingThread._aws = pool;
    EXPECT_TRUE(ROUTERService_suspendSessions(service));
    EXPECT_TRUE(ROUTERService_resumeSessions(service));
}

// A domain route deletes each of its sessions once: one that cannot stop (its thread pool
// cannot) is kept and reported, and the sessions after it still go.
TEST_F(SessionFaultTest, ASessionThatCannotStopIsKeptAndTheOthersAreStillDeleted) {
    ROUTERService *service =
        createAndAttach("<routing_service name=\"S\"><domain_route name=\"D\">" +
                        scriptedConnectionXml("C1") + scriptedConnectionXml("C2") +
                        "<session name=\"S1\"/><session name=\"S2\"/>"
                        "</domain_route></routing_service>");
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERSession *stuck = ROUTERService_findSession(service, "D", "S1");
    ASSERT_NE(stuck, nullptr);
    ASSERT_NE(ROUTERService_findSession(service, "D", "S2"), nullptr);
    ROUTERDomainRoute *domainRoute = stuck->_domainRoute;

    DDS_AsyncWaitSet *pool = stuck->_sessionProcessingThread._aws;
    stuck->_sessionProcessingThread._aws = nullptr;
    EXPECT_FALSE(ROUTERDomainRoute_deleteSessions(domainRoute));
    EXPECT_TRUE(log_.contains("stop SessionProcessingThread")) << log_.text();
    EXPECT_EQ(ROUTERDomainRoute_getFirstSession(domainRoute), stuck);
    EXPECT_EQ(ROUTERSession_getNext(stuck), nullptr) << "the session after it was not deleted";

    stuck->_sessionProcessingThread._aws = pool;
    EXPECT_TRUE(ROUTERDomainRoute_deleteSessions(domainRoute)) << log_.text();
    EXPECT_EQ(ROUTERDomainRoute_getFirstSession(domainRoute), nullptr);
}

} // namespace
} // namespace qel::router::testing
