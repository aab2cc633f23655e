// Auto routes under a running service with the scripted adapter: a route per discovered stream,
// samples through those routes, the route gone with its stream, the filters, and auto routes
// without an input template.
#include "ScriptedAdapter.hpp"
#include "TestProcessor.hpp"

#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

namespace qel::router::testing {

namespace {

using Names = std::vector<std::string>;

// Has no filters, so the tests using it get a route for each input stream they announce on C1.
const char *const kInToOut = "<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\"/>"
                             "<output name=\"out\" connection=\"C2\"/></auto_route>";

// Runs a service whose streams are announced by the test itself. A test calls start(), announces
// streams through adapter_, waits with waitForRoutes() for the route names it expects and pushes
// samples through with routes(). Announcements are handled apart from the test's own flow, so
// results have to be waited for and cannot be checked straight after the call.
class AutoRouteTest : public ScriptedServiceTest {
protected:
    // Creates, attaches and starts the service; the session is `session_`.
    ROUTERService *start(const std::string &sessionContent) {
        ROUTERService *service = createAndAttach(sessionService(sessionContent));
        // The failure is added by hand because the ASSERT macros need a function returning void.
        // Callers get null and have to check it.
        if (service == nullptr || !ROUTERService_start(service)) {
            ADD_FAILURE() << log_.text();
            return nullptr;
        }
        session_ = ROUTERService_findSession(service, "D", "S1");
        return service;
    }

    bool waitForRoutes(const Names &expected) {
        // The whole list has to match, order included. A generated route is named after its auto
        // route and stream, as in "ar@Square", and a new one goes to the end.
        return waitFor([&] { return routeNames(session_) == expected; });
    }

    // Hands the stream's reader a batch and waits until the writer of `to` (by default the same
    // stream) wrote it.
    bool routes(const std::string &stream, std::vector<void *> samples, std::string to = "") {
        to = to.empty() ? stream : to;
        // The route's reader and writer may not exist yet even when the route is already listed,
        // so both are waited for before they are used.
        if (!waitFor([&] {
                return adapter_.streams().reader(stream) && adapter_.streams().writer(to);
            })) {
            return false;
        }
        TestStreamWriter *writer = adapter_.streams().writer(to);
        // Read before the batch is handed over; read later, it could already include some of these
        // samples. With 2 written before and 3 samples, the wait below ends at exactly 5, so a
        // sample written twice by then would not pass for success.
        const long long before = writer->writtenCount();
        // Taken here because the vector is moved into the reader below and its size can no longer
        // be relied on.
        const auto count = static_cast<long long>(samples.size());
        TestStreamReader *reader = adapter_.streams().reader(stream);
        // The batch is queued first, so that the data is there when the notification makes the
        // route read.
        reader->addBatch(std::move(samples));
        reader->notify();
        // Being written is not the end of a sample: the reader must also get its loans back. The
        // samples are pointers to the caller's local variables, so this second wait keeps the
        // route from still holding them when the helper returns.
        return waitFor([&] { return writer->writtenCount() == before + count; }) &&
               waitFor([&] { return reader->outstandingLoans() == 0; });
    }

    // Null until start() has succeeded, or until a test that starts its service itself sets it.
    ROUTERSession *session_ = nullptr;
    TestProcessorPlugin processor_; // outlives the services, which delete its table
};

TEST_F(AutoRouteTest, EachDiscoveredStreamGetsARouteThatCarriesItsSamplesAndGoesWithIt) {
    ASSERT_NE(start(kInToOut), nullptr);
    adapter_.announce("C1", true, "Square", "ShapeType");
    adapter_.announce("C1", true, "Circle", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"ar@Square", "ar@Circle"})) << log_.text();
    ROUTERAutoTopicRoute *autoRoute = ROUTERSession_findAutoTopicRoute(session_, "ar");
    ASSERT_NE(autoRoute, nullptr);
    EXPECT_EQ(ROUTERAutoTopicRoute_getTopicRouteCount(autoRoute), 2);

    int values[3] = {1, 2, 3};
    ASSERT_TRUE(routes("Square", {&values[0], &values[1]})) << log_.text();
    ASSERT_TRUE(routes("Circle", {&values[2]})) << log_.text();
    // The pointers themselves are compared: the route passes on the samples it was given, in
    // order, and not copies of them.
    EXPECT_EQ(adapter_.streams().writer("Square")->written,
              (std::vector<void *>{&values[0], &values[1]}));
    EXPECT_EQ(adapter_.streams().writer("Circle")->written, (std::vector<void *>{&values[2]}));

    // The route goes with its stream, its reader and writer with it; the stream coming back
    // makes a new one.
    adapter_.announce("C1", true, "Square", nullptr, true);
    // The count covers the whole test: Square, Circle and now the disposal of Square make three.
    ASSERT_TRUE(recorder_.waitForStreamEvents(3)) << log_.text();
    EXPECT_EQ(routeNames(session_), Names{"ar@Circle"});
    EXPECT_EQ(adapter_.streams().reader("Square"), nullptr);
    EXPECT_EQ(adapter_.streams().writer("Square"), nullptr);
    EXPECT_EQ(ROUTERAutoTopicRoute_getTopicRouteCount(autoRoute), 1);
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"ar@Circle", "ar@Square"})) << log_.text();
    ASSERT_TRUE(routes("Square", {&values[0]})) << log_.text();
}

TEST_F(AutoRouteTest, FiltersChooseTheStreamsByNameTypeDirectionAndConnection) {
    // Circle, Triangle, Sun and Star all match the allowed names, so each is kept out by one other
    // rule alone. Circle matches C* as well as the deny filter, which shows that deny wins over
    // allow.
    ASSERT_NE(start("<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\">"
                    "<allow_stream_name_filter>S*,C*,T*</allow_stream_name_filter>"
                    "<deny_stream_name_filter>Circle</deny_stream_name_filter>"
                    "<deny_registered_type_name_filter>Secret*</deny_registered_type_name_filter>"
                    "</input></auto_route>"),
              nullptr);
    struct Case {
        const char *connection;
        bool input;
        const char *stream;
        const char *type;
    } cases[] = {
        {"C1", true, "Square", "ShapeType"},    // routed
        {"C1", true, "Circle", "ShapeType"},    // stream name denied
        {"C1", true, "Triangle", "SecretType"}, // type name denied
        {"C1", true, "Hexagon", "ShapeType"},   // stream name not allowed
        {"C2", true, "Sun", "ShapeType"},       // another connection
        {"C1", false, "Star", "ShapeType"},     // a destination: the auto route has no output
    };
    for (const Case &c : cases) {
        adapter_.announce(c.connection, c.input, c.stream, c.type);
    }
    // A stream that is turned away leaves nothing to wait for. Waiting until all the announcements
    // have been handled makes the check for a single route meaningful.
    ASSERT_TRUE(recorder_.waitForStreamEvents(std::size(cases))) << log_.text();
    EXPECT_EQ(routeNames(session_), Names{"ar@Square"});
}

TEST_F(AutoRouteTest, AnAutoRouteWithoutInputMakesOneRoutePerStream) {
    ASSERT_NE(start("<auto_route name=\"ar\"><output name=\"out\" connection=\"C2\"/>"
                    "</auto_route>"),
              nullptr);
    adapter_.announce("C2", false, "Square", "ShapeType");
    adapter_.announce("C2", false, "Circle", "ShapeType");
    // Square a second time, with another type. With no input to tell the two apart, the existing
    // route covers it, so three events give two routes.
    adapter_.announce("C2", false, "Square", "OtherType");
    ASSERT_TRUE(recorder_.waitForStreamEvents(3)) << log_.text();
    EXPECT_EQ(routeNames(session_), (Names{"ar@Square", "ar@Circle"})) << log_.text();
    EXPECT_EQ(
        ROUTERAutoTopicRoute_getTopicRouteCount(ROUTERSession_findAutoTopicRoute(session_, "ar")),
        2);
}

TEST_F(AutoRouteTest, AStoppedSessionKeepsItsConfiguredRoutesAndDropsTheGeneratedOnes) {
    // The auto route denies Lone because the configured route "r" already takes that stream;
    // without the filter "ar@Lone" would appear as well. Route "r" writes to a stream of another
    // name, Copy.
    ROUTERService *service =
        start("<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\">"
              "<deny_stream_name_filter>Lone</deny_stream_name_filter></input>"
              "<output name=\"out\" connection=\"C2\"/></auto_route>"
              "<route name=\"r\"><input name=\"in\" connection=\"C1\"><stream_name>Lone"
              "</stream_name><registered_type_name>ShapeType</registered_type_name></input>"
              "<output name=\"out\" connection=\"C2\"><stream_name>Copy</stream_name>"
              "<registered_type_name>ShapeType</registered_type_name></output></route>");
    ASSERT_NE(service, nullptr);
    adapter_.announce("C1", true, "Lone", "ShapeType");
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"r", "ar@Square"})) << log_.text();
    ASSERT_TRUE(recorder_.waitForStreamEvents(2)); // the dispatch is over
    int value = 7;
    // The samples go in at Lone and come out at Copy, so the writer to watch has to be named.
    ASSERT_TRUE(routes("Lone", {&value}, "Copy")) << log_.text();

    // The same configuration object serves to disable the session and to enable it again.
    ROUTERCfgFileSession *cfg = session_->_sessionCfg;
    ASSERT_TRUE(ROUTERService_disableSession(service, cfg)) << log_.text();
    // "r" is still listed, but it is idle: the two checks that follow show that its reader and
    // writer went away along with those of the generated route.
    EXPECT_EQ(routeNames(session_), Names{"r"});
    EXPECT_EQ(adapter_.streams().liveReaders(), 0);
    EXPECT_EQ(adapter_.streams().liveWriters(), 0);
    // Started again, the session offers its auto route the streams it knows.
    ASSERT_TRUE(ROUTERService_enableSession(service, cfg)) << log_.text();
    ASSERT_TRUE(waitForRoutes({"r", "ar@Square"})) << log_.text();
    ASSERT_TRUE(routes("Square", {&value})) << log_.text();
}

TEST_F(AutoRouteTest, FiltersOfAnEnabledAutoRouteChangeOnlyOnceItsConfigurationIsDisabled) {
    ROUTERService *service = start(kInToOut);
    ASSERT_NE(service, nullptr);
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"ar@Square"})) << log_.text();
    ASSERT_TRUE(recorder_.waitForStreamEvents(1)); // the dispatch is over
    ROUTERAutoTopicRoute *autoRoute = ROUTERSession_findAutoTopicRoute(session_, "ar");
    ROUTERCfgFileAutoTopicRoute *cfg = autoRoute->_autoTopicRouteCfg;
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session_);
    // Keeps discovery from using the filters while they change. The order is nested: detach, take
    // the DOM lock, update, leave the lock, attach again.
    ASSERT_TRUE(
        ROUTERServiceDiscoveryThread_detachDomainRoute(&service->_discoveryThread, domainRoute));
    // The update copy, made and deleted as the administration does, under the DOM lock.
    ROUTERXmlDomGuard dom(service->xmlSupport, ROUTER_SUBMODULE_MASK_SERVICE);
    ASSERT_TRUE(dom.held());
    QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(
        service->xmlSupport, cfg->_parent.xmlObject,
        "<auto_route><input name=\"in\"><deny_stream_name_filter>Circle"
        "</deny_stream_name_filter></input></auto_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // The parsed XML object carries the typed configuration as its user data. It belongs to copy
    // and must not be used after copy is deleted below.
    auto *update = static_cast<ROUTERCfgFileAutoTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    const ROUTERCfgFileAutoRouteStreamPort *input =
        ROUTERCfgFileAutoTopicRoute_getInputStreamPort(cfg);

    // Refused while the configuration is enabled, and the refusal must leave the old state whole:
    // the input still has no deny filter.
    EXPECT_FALSE(ROUTERAutoTopicRoute_update(cfg, update));
    EXPECT_TRUE(log_.contains("Filters can only be changed when disabled")) << log_.text();
    EXPECT_EQ(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(input), nullptr);
    // Only the flag in the configuration is cleared. The auto route itself is not stopped, which
    // is why "ar@Square" is still expected at the end.
    cfg->_parent.enabled = DDS_BOOLEAN_FALSE;
    EXPECT_TRUE(ROUTERAutoTopicRoute_update(cfg, update)) << log_.text();
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(input), "Circle");
    ROUTERCfgFileParser_deleteEntity(service->xmlSupport, copy);
    // Left explicitly, because the guard would otherwise hold the lock until the end of the test,
    // past the attach and the wait for new routes.
    ASSERT_TRUE(dom.leave());
    ASSERT_TRUE(
        ROUTERServiceDiscoveryThread_attachDomainRoute(&service->_discoveryThread, domainRoute));

    // The running auto route applies the new filter to the streams that come next.
    adapter_.announce("C1", true, "Circle", "ShapeType");
    // Circle gives no route to wait for, so Triangle is announced after it. The list must then
    // show "ar@Triangle" without "ar@Circle".
    adapter_.announce("C1", true, "Triangle", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"ar@Square", "ar@Triangle"})) << log_.text();
}

TEST_F(AutoRouteTest, AnAutoRouteWhoseRoutesCannotBeDisabledStaysWithItsSession) {
    // start() cannot be used here: the processor plugin named in the configuration has to be
    // attached between creating the service and starting it.
    ROUTERService *service = createAndAttach(
        sessionService("<auto_route name=\"ar\"><processor plugin_name=\"test.Processor\"/>"
                       "<input name=\"in\" connection=\"C1\"/>"
                       "<output name=\"out\" connection=\"C2\"/></auto_route>"));
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_attachProcessorPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(processor_.table()), "test.Processor"));
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    session_ = ROUTERService_findSession(service, "D", "S1");
    adapter_.announce("C1", true, "Square", "ShapeType");
    ASSERT_TRUE(waitForRoutes({"ar@Square"})) << log_.text();
    ASSERT_TRUE(recorder_.waitForStreamEvents(1)); // the dispatch is over
    ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(session_);
    ASSERT_NE(autoRoute, nullptr);

    // The deletion stops at the route that cannot be disabled, and the auto route stays listed
    // rather than unlinked and lost. Discovery is held off, as the service does around changes.
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session_);
    ASSERT_TRUE(
        ROUTERServiceDiscoveryThread_detachDomainRoute(&service->_discoveryThread, domainRoute));
    // Makes the processor's deletion fail, and with it the disabling of the route that uses it.
    processor_.script.deleteFails = true;
    EXPECT_FALSE(ROUTERSession_deleteAutoTopicRoute(session_, autoRoute));
    EXPECT_TRUE(log_.contains("disable AutoTopicRoute")) << log_.text();
    // The same pointer is still the first in the session, so the caller can go on using autoRoute
    // and try again.
    EXPECT_EQ(ROUTERSession_getFirstAutoTopicRoute(session_), autoRoute);
    processor_.script.deleteFails = false;
    // With the script back to normal the second attempt succeeds, which shows that the failed one
    // left the auto route in a state that can still be deleted. Its generated route goes with it.
    EXPECT_TRUE(ROUTERSession_deleteAutoTopicRoute(session_, autoRoute)) << log_.text();
    EXPECT_EQ(ROUTERSession_getFirstAutoTopicRoute(session_), nullptr);
    EXPECT_EQ(ROUTERSession_findAutoTopicRoute(session_, "ar"), nullptr);
    EXPECT_EQ(routeNames(session_), Names{});
    EXPECT_TRUE(
        ROUTERServiceDiscoveryThread_attachDomainRoute(&service->_discoveryThread, domainRoute));
}

} // namespace
} // namespace qel::router::testing
