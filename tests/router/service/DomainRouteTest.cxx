// Domain routes, connections and sessions under a running service: start and stop order,
// discovery through the service's discovery thread, adapter-session failures, and the service's
// operations on sessions.
#include "ScriptedAdapter.hpp"
#include "ServiceTestSupport.hpp"

#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileSession.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/Session.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace qel::router::testing {
namespace {

// Drives a service with one domain route D, whose connections C1 and C2 come from a scripted
// adapter, with S1 enabled and S2 disabled. A test sets the adapter's failure switches, starts the
// service and compares what three recorders kept: the adapter's call trace, the listener events
// and the log. These recorders accumulate, so tests clear them between phases to make a comparison
// cover one phase. Stream announcements are handled on another thread, so tests wait for a number
// of stream events or poll a condition before they read the results.
const std::string kService = "<routing_service name=\"S\"><domain_route name=\"D\">" +
                             scriptedConnectionXml("C1") + scriptedConnectionXml("C2") +
                             "<session name=\"S1\"/><session name=\"S2\" enabled=\"false\"/>"
                             "</domain_route></routing_service>";

// Builds strings from the literals so that the comparison is by content and not by pointer. The
// call's parentheses also keep the commas of the braced list from splitting the arguments of the
// EXPECT_EQ macro.
std::vector<std::string> trace(std::initializer_list<const char *> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

class DomainRouteTest : public ScriptedServiceTest {
protected:
    // Hides the base's version that takes a configuration, hence the qualified call: inside this
    // class the bare name finds only this one without parameters.
    ROUTERService *createAndAttach() { return ScriptedServiceTest::createAndAttach(kService); }

    // Null when D is not found. Some tests pass the result straight to streamsOf, so they rely on
    // D and the connection being there.
    ROUTERConnection *connection(ROUTERService *service, const char *name) {
        ROUTERDomainRoute *domainRoute = ROUTERService_findDomainRoute(service, "D");
        return domainRoute != nullptr ? ROUTERDomainRoute_findConnection(domainRoute, name)
                                      : nullptr;
    }

    // A `sources` of 1 selects the streams announced with true, 0 those announced with false.
    // Names come in the registry's index order, not in order of announcement: Square then Circle
    // reads back as Circle, Square. They are copied into strings, so the result does not follow
    // later changes of the registry.
    std::vector<std::string> streamsOf(ROUTERConnection *connection, int sources) {
        std::vector<std::string> names;
        for (int i = 0; i < ROUTERConnection_getDiscoveredStreamCount(connection, sources); ++i) {
            names.emplace_back(
                ROUTERConnection_getDiscoveredStream(connection, sources, i)->stream_name);
        }
        return names;
    }

    // State changes of domain routes and sessions as "<name> <state>[:<ok>]".
    std::vector<std::string> stateChanges() const {
        std::vector<std::string> changes;
        for (const ListenerEvent &event : recorder_.events()) {
            // Drops other entity kinds, such as connections, and calls that do not concern a
            // state, so the expected lists need not name them.
            if ((event.kind != QEL_ROUTING_SERVICE_ENTITY_KIND_DOMAIN_ROUTE &&
                 event.kind != QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION) ||
                event.call.find("state") == std::string::npos) {
                continue;
            }
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. The call before a change to state 1 gives "S::D 1"; the one after it
            // gives "S::D 1:1" on success and "S::D 1:0" on failure.
            const bool after = event.call.rfind("after_", 0) == 0;
            changes.push_back(event.name + " " + std::to_string(event.state) +
                              (after ? ":" + std::to_string(event.ok) : ""));
        }
        return changes;
    }
};

TEST_F(DomainRouteTest, ConnectionsOpenInOrderBeforeSessionsAndCloseAfterThem) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    // Drops what creating and attaching the service recorded, so the lists below hold the start
    // alone.
    recorder_.clear();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    // The disabled session S2 exists but is not started.
    EXPECT_EQ(adapter_.trace(), trace({"create_connection C1", "create_connection C2",
                                       "create_session C1", "create_session C2"}));
    // The session's changes nest inside the route's: "S::D 3" is announced first, S1 is then
    // created (1) and started (3), and only after that does "S::D 3:1" report the route as
    // started. S2 causes no event here.
    EXPECT_EQ(stateChanges(), trace({"S::D 1", "S::D 1:1", "S::D 3", "S::D::S1 1", "S::D::S1 1:1",
                                     "S::D::S1 3", "S::D::S1 3:1", "S::D 3:1"}));
    ASSERT_NE(ROUTERService_findSession(service, "D", "S2"), nullptr);
    EXPECT_FALSE(ROUTERSession_isStarted(ROUTERService_findSession(service, "D", "S2")));

    adapter_.clearTrace();
    recorder_.clear();
    ASSERT_TRUE(ROUTERService_stop(service));
    // Both adapter sessions go before either connection, since a session belongs to a connection
    // that must still be open. Within each group the order is that of creation, not its reverse.
    EXPECT_EQ(adapter_.trace(), trace({"delete_session C1", "delete_session C2",
                                       "delete_connection C1", "delete_connection C2"}));
    // S1 is stopped (4) and deleted (2) between the route's "S::D 4" and "S::D 4:1", so a listener
    // told that the route has stopped can no longer meet a running session in it.
    EXPECT_EQ(stateChanges(), trace({"S::D 4", "S::D::S1 4", "S::D::S1 4:1", "S::D::S1 2",
                                     "S::D::S1 2:1", "S::D 4:1", "S::D 2", "S::D 2:1"}));
    EXPECT_EQ(adapter_.liveConnections(), 0);
}

TEST_F(DomainRouteTest, ASecondConnectionFailingLeavesTheFirstClosed) {
    // C2 is tried second, so C1 is already open when the failure comes and has to be undone.
    adapter_.failConnections = {"C2"};
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    recorder_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("enable Connection")) << log_.text();
    // C2 has no delete call because its creation yielded no connection. No session call appears
    // either: sessions are made only after every connection is open.
    EXPECT_EQ(adapter_.trace(),
              trace({"create_connection C1", "create_connection C2", "delete_connection C1"}));
    // Created, started with ok cleared, stopped by the failed start, deleted.
    EXPECT_EQ(stateChanges(), trace({"S::D 1", "S::D 1:1", "S::D 3", "S::D 3:0", "S::D 4",
                                     "S::D 4:1", "S::D 2", "S::D 2:1"}));
    EXPECT_EQ(adapter_.liveConnections(), 0);
    EXPECT_FALSE(ROUTERService_isStarted(service));
}

TEST_F(DomainRouteTest, DiscoveredStreamsReachTheRegistryAndDisposalRemovesThem) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    adapter_.announce("C1", true, "Square", "ShapeType");
    adapter_.announce("C1", true, "Circle", "ShapeType");
    adapter_.announce("C2", false, "Triangle", "ShapeType");
    // Counts events of both connections together: two from C1 and one from C2. Without the wait
    // the registry could be read before the discovery thread has filled it.
    ASSERT_TRUE(recorder_.waitForStreamEvents(3));
    ROUTERConnection *c1 = connection(service, "C1");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(streamsOf(c1, 1), trace({"Circle", "Square"}));
    EXPECT_TRUE(streamsOf(c1, 0).empty());
    EXPECT_EQ(streamsOf(connection(service, "C2"), 0), trace({"Triangle"}));

    // The last argument marks a disposal, which needs no type name. Square is known and leaves the
    // registry. Hexagon was not announced before, so its disposal only logs that the stream was
    // not found.
    adapter_.announce("C1", true, "Square", nullptr, true);
    adapter_.announce("C1", true, "Hexagon", nullptr, true);
    // The count runs on from the first three. The disposal of the unknown Hexagon is reported as
    // an event too, which makes five.
    ASSERT_TRUE(recorder_.waitForStreamEvents(5));
    EXPECT_EQ(streamsOf(c1, 1), trace({"Circle"}));
    EXPECT_TRUE(log_.contains("stream info not found")) << log_.text();
    // Polled, because the loan may be returned only after the event that ended the wait above.
    EXPECT_TRUE(waitFor([this] { return adapter_.outstandingLoans() == 0; }));
    // A stop empties the registry.
    ASSERT_TRUE(ROUTERService_stop(service));
}

TEST_F(DomainRouteTest, AnnouncementWhileDetachedIsProcessedOnceAfterReattachment) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERDomainRoute *domainRoute = ROUTERService_findDomainRoute(service, "D");
    ASSERT_TRUE(
        ROUTERServiceDiscoveryThread_detachDomainRoute(&service->_discoveryThread, domainRoute));
    adapter_.announce("C1", true, "Square", "ShapeType");
    adapter_.announce("C1", true, "Circle", "ShapeType");
    ROUTERConnection *c1 = connection(service, "C1");
    // The condition counts announcements still to be handled. With the route detached nothing
    // takes them, so it stays at 2 with no take and no event.
    EXPECT_EQ(DDS_CountingCondition_get_count(c1->pubCondition), 2);
    EXPECT_EQ(adapter_.takes(), 0);
    EXPECT_TRUE(recorder_.streamEvents().empty());

    ASSERT_TRUE(
        ROUTERServiceDiscoveryThread_attachDomainRoute(&service->_discoveryThread, domainRoute));
    ASSERT_TRUE(recorder_.waitForStreamEvents(2));
    // Polled, since the count may drop after the second event is recorded.
    EXPECT_TRUE(waitFor([c1] { return DDS_CountingCondition_get_count(c1->pubCondition) == 0; }));
    // One take delivers both announcements, so the count has to fall by the number handled, 2, and
    // not by one per take. Otherwise it would stay at 1 and wake the thread again for nothing.
    EXPECT_EQ(adapter_.takes(), 1);
    // Events keep the order of announcement, unlike the registry's listing.
    EXPECT_EQ(recorder_.streamEvents(), trace({"discovered Square", "discovered Circle"}));
}

TEST_F(DomainRouteTest, AFailedTakeKeepsTheAnnouncementCountedAndReturnsItsLoan) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    // Only the first take fails. Since the announcement stays counted, the discovery thread tries
    // again without a new one.
    adapter_.failingTakes = 1;
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(recorder_.waitForStreamEvents(1)) << log_.text();
    EXPECT_EQ(recorder_.streamEvents(), trace({"discovered Square"}));
    // One failed take and one that worked, yet a single event: the failed one reported nothing to
    // the listener.
    EXPECT_EQ(adapter_.takes(), 2);
    EXPECT_TRUE(waitFor([this] { return adapter_.outstandingLoans() == 0; }));
    EXPECT_EQ(streamsOf(connection(service, "C1"), 1), trace({"Square"}));
}

TEST_F(DomainRouteTest, AnAdapterSessionMadeDespiteAnErrorIsDeletedAndTheStartFails) {
    // With both switches set, the adapter reports an error for C2's session and still hands one
    // back. The engine must delete that one as well as C1's; keeping both would leave a live count
    // of 2.
    adapter_.failSessions = {"C2"};
    adapter_.sessionErrorReturnsSession = true;
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("Adapter error (adapter=host.scripted, retcode=0: scripted session "
                              "failure)"))
        << log_.text();
    // Neither the failed one nor the first connection's session stays behind.
    EXPECT_EQ(adapter_.liveSessions(), 0);
    EXPECT_EQ(adapter_.liveConnections(), 0);
}

TEST_F(DomainRouteTest, ConnectionsWithoutSessionsServeAsTheirOwn) {
    adapter_.withSessions = false;
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERSession *session = ROUTERService_findSession(service, "D", "S1");
    ASSERT_NE(session, nullptr);
    ROUTERSessionAdapterInfo *info = ROUTERSession_findSessionAdapterInfo(session, "C2");
    ASSERT_NE(info, nullptr);
    ROUTERConnection *c2 = connection(service, "C2");
    // Compares addresses: the session adapter in use is the record embedded in the connection
    // itself, so it lives exactly as long as the connection and must not be deleted as a separate
    // session.
    EXPECT_EQ(info->sessionAdapter, &c2->connectionAsSessionAdapter);
    // Session calls get the connection's own data, as the adapter made no other object for them.
    EXPECT_EQ(info->sessionAdapter->session_data, c2->connectionAdapter->connection_data);
    EXPECT_EQ(ROUTERSession_findSessionAdapterInfo(session, "C3"), nullptr);
}

TEST_F(DomainRouteTest, SessionOperationsByFullyQualifiedName) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    void *object = nullptr;
    DDS_UnsignedLong kind = 0;
    // The name starts below the service, "D::S2", whereas the names in listener events begin with
    // the service, "S::D".
    ASSERT_TRUE(ROUTERService_findEntity(service, &object, &kind, "D::S2"));
    // The entity comes back as an untyped pointer, so the cast below is valid only for this kind.
    EXPECT_EQ(kind, static_cast<DDS_UnsignedLong>(ROUTER_CFG_ENTITY_KIND_SESSION));
    auto *s2 = static_cast<ROUTERCfgFileSession *>(object);
    ASSERT_TRUE(ROUTERService_findEntity(service, &object, &kind, "D::S1"));
    auto *s1 = static_cast<ROUTERCfgFileSession *>(object);

    // A stopped service has no engine sessions.
    log_.clear();
    EXPECT_FALSE(ROUTERService_enableSession(service, s1));
    EXPECT_TRUE(log_.contains("entity not created")) << log_.text();
    EXPECT_FALSE(ROUTERService_suspendSessions(service));
    EXPECT_TRUE(log_.contains("Service not started"));

    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    // The configuration nodes found before the start remain in use; starting fills their object
    // member with the engine's session, for the disabled S2 too.
    auto *session1 = static_cast<ROUTERSession *>(s1->object);
    auto *session2 = static_cast<ROUTERSession *>(s2->object);
    ASSERT_NE(session2, nullptr);
    EXPECT_EQ(ROUTERService_findSession(service, "D", "S2"), session2);
    EXPECT_EQ(ROUTERService_findSession(service, "D", "Nope"), nullptr);
    EXPECT_EQ(ROUTERService_findSession(service, "Nope", "S2"), nullptr);

    // Enabled through the service, the configuration still says disabled.
    adapter_.clearTrace();
    ASSERT_TRUE(ROUTERService_enableSession(service, s2)) << log_.text();
    EXPECT_TRUE(ROUTERSession_isStarted(session2));
    EXPECT_FALSE(s2->enabled);
    // Adapter sessions are made when a session starts, one on each connection, and so not for S2
    // until now.
    EXPECT_EQ(adapter_.trace(), trace({"create_session C1", "create_session C2"}));
    ASSERT_TRUE(ROUTERService_disableSession(service, s2));
    EXPECT_FALSE(ROUTERSession_isStarted(session2));

    EXPECT_TRUE(ROUTERService_pauseSession(service, session1));
    EXPECT_TRUE(ROUTERService_resumeSession(service, session1));
    log_.clear();
    // S2 was disabled just above, so pausing it is refused, while the calls for all sessions below
    // succeed although S2 is stopped.
    EXPECT_FALSE(ROUTERService_pauseSession(service, session2));
    EXPECT_TRUE(log_.contains("Session is stopped")) << log_.text();
    EXPECT_TRUE(ROUTERService_suspendSessions(service));
    EXPECT_TRUE(ROUTERService_resumeSessions(service));

    // Refusals: an unknown name, an entity of another kind, a session without engine object.
    log_.clear();
    EXPECT_FALSE(ROUTERService_findEntity(service, &object, &kind, "D::Nope"));
    // D::S1 exists but is a session, so the lookup logs the wrong kind and returns null instead of
    // a pointer of the wrong type.
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "D::S1"), nullptr);
    EXPECT_TRUE(log_.contains("the specified entity is not a Processor")) << log_.text();
    // Zeroed, so its object member is null, the same state as a session whose service has not been
    // started.
    ROUTERCfgFileSession unbuilt{};
    EXPECT_FALSE(ROUTERService_enableSession(service, &unbuilt));
    EXPECT_TRUE(log_.contains("entity not created"));

    // Sessions of a stopped domain route refuse to start.
    ASSERT_TRUE(ROUTERService_disableDomainRoute(
        service, static_cast<ROUTERDomainRoute *>(ROUTERService_findDomainRoute(service, "D"))
                     ->_domainRouteCfg));
    log_.clear();
    EXPECT_FALSE(ROUTERService_enableSession(service, s1));
    EXPECT_TRUE(log_.contains("parent Domain Route not started")) << log_.text();
    EXPECT_TRUE(log_.contains("enable, operation not allowed"));
}

TEST_F(DomainRouteTest, DeletionThatCannotStopKeepsWhatRunningDomainRoutesUse) {
    ROUTERService *service = createAndAttach();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    // The host deletes the service from a stream event, that is from the discovery thread,
    // which cannot stop itself: the domain route it is serving must survive.
    std::atomic<bool> done{false};
    // Runs on the discovery thread. It refers to a local of this test, so the test waits for the
    // flag and then removes the callback before that local goes away.
    recorder_.afterStreamEvent = [service, &done](const QEL_RoutingServiceStreamInfo *) {
        ROUTERService_delete(service);
        // Set after the deletion call has returned, so the checks below see its full outcome.
        done = true;
    };
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitFor([&done] { return done.load(); }));
    recorder_.afterStreamEvent = nullptr;
    EXPECT_TRUE(log_.contains("domain routes still running: the service is kept")) << log_.text();
    EXPECT_TRUE(waitFor([this] { return adapter_.outstandingLoans() == 0; }));
    // Both connections stay open, as the refused deletion must not close what the running route
    // still uses.
    EXPECT_EQ(adapter_.liveConnections(), 2);
    // From another thread the same deletion completes (the fixture deletes it).
    EXPECT_TRUE(ROUTERService_isStarted(service));
}

} // namespace
} // namespace qel::router::testing
