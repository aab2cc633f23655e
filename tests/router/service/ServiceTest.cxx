// The service object: creation, start, stop, reload, deletion, and its entity operations.
#include "ServiceTestSupport.hpp"
#include "TestDomain.hpp"

#include "log/ActivityContext.h"
#include "osapi/Host.h"
#include "router/common/ServiceEventThread.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"
#include "router/service/PluginManager.h"
#include "router/service/ServiceResourceId.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace qel::router::testing {
namespace {

// Service A has a full chain from domain route to processor, and B has nothing but a group name. A
// switch from A to B therefore shows in D1 disappearing and in the group becoming "G". Tests
// address parts of A by path, such as "D1::X::R::Proc", so renaming an element here breaks them.
const std::string kTwoServices =
    "<routing_service name=\"A\"><domain_route name=\"D1\">"
    "<connection name=\"C\" plugin_name=\"Lib::Adapter\"/>"
    "<participant name=\"p\"><domain_id>0</domain_id></participant>"
    "<session name=\"X\"><topic_route name=\"R\">"
    "<processor name=\"Proc\" plugin_name=\"Lib::Processor\"/><input participant=\"p\"/>"
    "</topic_route>"
    "</session></domain_route></routing_service>"
    "<routing_service name=\"B\" group_name=\"G\"/>";

// Builds the expected list in the type the recorder returns, so gtest can compare the two and
// print both. In an entry such as "after_state_change:3:0" the first number is the state and the
// last tells success (1) or failure (0). Here 3 goes with a start, 4 with a stop and 2 with
// deletion.
std::vector<std::string> calls(std::initializer_list<const char *> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// Creation ends in state 1, and start and stop each report a before and after pair. The whole list
// is compared, so an extra, missing or swapped call fails the test.
TEST_F(ServiceTest, ListenerSeesTheLifeCycleInOrderAcrossAReload) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    EXPECT_TRUE(ROUTERService_isStarted(service));
    EXPECT_NE(ROUTERService_findDomainRoute(service, "D1"), nullptr);
    ASSERT_TRUE(ROUTERService_stop(service));
    EXPECT_EQ(recorder_.serviceCalls(),
              calls({"before_create", "after_create:1", "before_state_change:1",
                     "after_state_change:1:1", "before_state_change:3", "after_state_change:3:1",
                     "before_state_change:4", "after_state_change:4:1"}));

    // A reload of a started service with another name: stopped, reloaded, started again.
    ASSERT_TRUE(ROUTERService_start(service));
    recorder_.clear();
    // load is given no new properties, so it takes the name from the service's own property, which
    // is changed in place here.
    DDS_String_replace(&service->property.service_name, "B");
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    EXPECT_TRUE(ROUTERService_isStarted(service));
    EXPECT_STREQ(service->_resourceId, "/routing_services/B");
    EXPECT_STREQ(service->context.groupName, "G");
    EXPECT_EQ(ROUTERService_findDomainRoute(service, "D1"), nullptr);
    // A reload shows up only as a stop (4) followed by a start (3). No create or delete call
    // appears, because the service object itself stays the same.
    EXPECT_EQ(recorder_.serviceCalls(), calls({"before_state_change:4", "after_state_change:4:1",
                                               "before_state_change:3", "after_state_change:3:1"}));
    // The last event belongs to the restart, so it must already carry the new name.
    ASSERT_EQ(recorder_.events().back().name, "B");

    recorder_.clear();
    // Deleting a started service stops it first, which is why the stop pair comes before state 2
    // and the delete calls.
    ROUTERService_delete(service);
    // The service has been deleted by the test, so its pointer must not stay in the fixture's
    // list.
    services_.clear();
    EXPECT_EQ(recorder_.serviceCalls(),
              calls({"before_state_change:4", "after_state_change:4:1", "before_state_change:2",
                     "after_state_change:2:1", "before_delete", "after_delete:1"}));
}

// Counts deliveries from the event thread. The test waits on cv itself and must hold the mutex
// when it reads count.
struct Fired {
    QELEventGeneratorListener listener; // first: handed back by the generator
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *, QELNtpTime *,
                       const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
        // Valid only because listener is the first member, so both addresses are the same.
        auto *self = reinterpret_cast<Fired *>(listener);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
        self->cv.notify_all();
        return 0;
    }
};

TEST_F(ServiceTest, PeriodicEventsRunAfterAReloadReplacedTheClock) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service));
    // Asking for the thread before the reload matters: it makes one on the first clock, so the
    // test can catch a reload that keeps it.
    ASSERT_NE(ROUTERServiceContext_getSessionPeriodicEventThread(&service->context), nullptr);
    DDS_String_replace(&service->property.service_name, "B");
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    ROUTERServiceEventThread *thread =
        ROUTERServiceContext_getSessionPeriodicEventThread(&service->context);
    ASSERT_NE(thread, nullptr);
    // The thread holds a pointer to the clock it was made with. After a reload it has to be the
    // context's present clock, or the thread would go on using the replaced one.
    EXPECT_EQ(thread->_thread._clock, service->context.clock);
    Fired fired;
    fired.listener.onEvent = Fired::onEvent;
    QELEventGeneratorListenerStorage storage{};
    // NTP time counts fractions of a second in units of 2^-32, so 2^24 is 1/256 of a second, about
    // 4 ms.
    const QELNtpTime soon = {0, 1u << 24};
    ASSERT_TRUE(ROUTERServiceEventThread_postEvent(thread, &soon, &fired.listener, &storage));
    // The event may already have fired by now. The predicate then sees count at 1 and the wait
    // returns at once.
    std::unique_lock<std::mutex> lock(fired.mutex);
    EXPECT_TRUE(fired.cv.wait_for(lock, std::chrono::seconds(30), [&] { return fired.count > 0; }));
}

TEST_F(ServiceTest, LifeCycleMessagesCarryTheServiceAndTheActivity) {
    const std::string xml = configXml(
        "<routing_service name=\"S\"><domain_route name=\"D\">"
        "<connection name=\"C\" plugin_name=\"Lib::Nowhere\"/></domain_route></routing_service>");
    // Creation succeeds although the configuration names "Lib::Nowhere", and the failure comes
    // only when start needs the plugin.
    ROUTERService *service = create(xml, "S");
    ASSERT_NE(service, nullptr) << log_.text();
    log_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("[/routing_services/S|START] ")) << log_.text();
    // The failed start cleans up by calling stop from within, so the STOP entry is nested behind
    // the START entry in the message prefix.
    EXPECT_TRUE(log_.contains("[/routing_services/S|START|/routing_services/S|STOP] "));
    // Each activity entered must be left on the failure path too. A leftover one would put a stale
    // prefix on later messages of this thread.
    EXPECT_EQ(QELOsapiContext_getDepth(), 0);
}

TEST_F(ServiceTest, GlobalsAreCountedPerService) {
    // The count is shared by the whole process, so the test measures changes from this base and
    // does not expect absolute values.
    const int base = ROUTERService_getGlobalsReferenceCount();
    ROUTERService *first = create(configXml(kTwoServices), "A");
    ASSERT_NE(first, nullptr) << log_.text();
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 1);
    ROUTERService *second = create(configXml(kTwoServices), "B");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 2);
    // The first service goes while the second is alive. The count must drop by one, to base + 1,
    // because the globals are still needed.
    ROUTERService_delete(first);
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 1);
    ROUTERService_delete(second);
    services_.clear();
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base);
}

// The first domain route is built before the second one fails, so start has real work to undo: the
// route list, the loaded plugins, the discovery thread and the links from the configuration.
TEST_F(ServiceTest, StartFailingAtTheSecondDomainRouteLeavesNothingBehind) {
    const std::string xml = configXml(
        "<routing_service name=\"S\">"
        "<domain_route name=\"Good\"><connection name=\"C\" plugin_name=\"Lib::Adapter\"/>"
        "</domain_route>"
        "<domain_route name=\"Broken\"><connection name=\"C\" plugin_name=\"Lib::Nowhere\"/>"
        "</domain_route></routing_service>");
    ROUTERService *service = create(xml, "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    // The plugin's counter may already be above zero, so only the growth during this start is
    // checked.
    const int deleted = state->deleteCount;
    recorder_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_FALSE(ROUTERService_isStarted(service));
    EXPECT_EQ(REDAInlineList_getSize(&service->_domainRouteList), 0);
    EXPECT_EQ(ROUTERPluginManager_getPluginCount(service->context.pluginLoader), 0);
    EXPECT_FALSE(ROUTERServiceDiscoveryThread_isStarted(&service->_discoveryThread));
    EXPECT_EQ(state->deleteCount, deleted + 1); // the first route's adapter
    for (const char *name : {"Good", "Broken"}) {
        // Both configuration elements must have lost their engine object, the one that was built
        // as well as the one that failed. Otherwise they would point at deleted routes.
        EXPECT_EQ(ROUTERCfgFileService_findDomainRoute(service->xmlService, name)->object, nullptr);
    }
    // The failed start reports state 3 with result 0. The clean-up that follows is a regular stop
    // and reports state 4 with result 1.
    EXPECT_EQ(recorder_.serviceCalls(), calls({"before_state_change:3", "after_state_change:3:0",
                                               "before_state_change:4", "after_state_change:4:1"}));
}

TEST_F(ServiceTest, StartIsSkippedWhenAskedOrDisabled) {
    property().dont_start_service = 1;
    ROUTERService *held = create(configXml(kTwoServices), "A");
    ASSERT_NE(held, nullptr) << log_.text();
    // Reset before either service is started, yet the first one must still not start. The setting
    // therefore has to be taken over at creation.
    property().dont_start_service = 0;
    ROUTERService *disabled =
        create(configXml("<routing_service name=\"Off\" enabled=\"false\"/>"), "Off");
    ASSERT_NE(disabled, nullptr) << log_.text();
    for (ROUTERService *service : {held, disabled}) {
        recorder_.clear();
        // A skipped start counts as success, so callers have to ask isStarted to learn whether the
        // service runs. Stopping such a service succeeds as well, and neither call reaches the
        // listener.
        EXPECT_TRUE(ROUTERService_start(service));
        EXPECT_FALSE(ROUTERService_isStarted(service));
        EXPECT_TRUE(recorder_.events().empty());
        EXPECT_TRUE(ROUTERService_stop(service));
        EXPECT_TRUE(recorder_.events().empty());
    }
}

TEST_F(ServiceTest, CreationWithoutServiceNameNeedsAdministration) {
    EXPECT_EQ(create(configXml(kTwoServices), nullptr), nullptr);
    EXPECT_TRUE(log_.contains("service configuration not specified and remote access not enabled"))
        << log_.text();
    // A failed creation still pairs its calls: after_create reports 0, then the half-made service
    // goes through state 2 and the delete calls. A listener can thus release what it set up in
    // before_create.
    EXPECT_EQ(recorder_.serviceCalls(),
              calls({"before_create", "after_create:0", "before_state_change:2",
                     "after_state_change:2:1", "before_delete", "after_delete:1"}));

    // With administration on, a service can be chosen later, so creation succeeds without a name
    // and the resource id uses "BuiltinDefault". Start then returns success but has nothing to
    // run.
    property().enable_administration = 1;
    ROUTERService *service = create(configXml(kTwoServices), nullptr);
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_STREQ(service->_resourceId, "/routing_services/BuiltinDefault");
    EXPECT_TRUE(ROUTERService_start(service));
    EXPECT_FALSE(ROUTERService_isStarted(service));

    // Look-ups without a selected service fail cleanly.
    void *object = nullptr;
    DDS_UnsignedLong kind = 0;
    EXPECT_FALSE(ROUTERService_findEntity(service, &object, &kind, "A::D1"));
}

TEST_F(ServiceTest, UnknownServiceNameFailsCreation) {
    EXPECT_EQ(create(configXml(kTwoServices), "Nope"), nullptr);
    // The message has to contain the name that was asked for.
    EXPECT_TRUE(log_.contains("Nope")) << log_.text();
}

TEST_F(ServiceTest, SettersAreRefusedWhileStarted) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    // Both hooks share this function and differ only in their data, null for the first and &marker
    // for the second. Null data after the refused call therefore proves that the first hook is
    // still set.
    auto onShutdown = [](void *) {};
    QEL_RoutingServiceRemoteShutdownHook first{nullptr, onShutdown};
    ASSERT_TRUE(ROUTERService_setRemoteShutdownHook(service, &first));
    ASSERT_TRUE(ROUTERService_start(service));
    int marker = 0;
    QEL_RoutingServiceRemoteShutdownHook second{&marker, onShutdown};
    EXPECT_FALSE(ROUTERService_setRemoteShutdownHook(service, &second));
    EXPECT_TRUE(log_.contains("the shutdown hook can be set only while the service is stopped"));
    EXPECT_EQ(service->context.shutdownHook.shutdown_hook_data, nullptr);
    QEL_RoutingServiceConfigInterceptor interceptor{
        &marker, [](void *, const QEL_Service_Admin_CommandRequest *, const DDS_SampleInfo *,
                    QEL_RoutingServiceAdminReplier *) {}};
    EXPECT_FALSE(ROUTERService_setConfigInterceptor(service, &interceptor));
    ASSERT_TRUE(ROUTERService_stop(service));
    // The same interceptor that was refused above is accepted now, so the running state was the
    // only reason for the refusal.
    EXPECT_TRUE(ROUTERService_setConfigInterceptor(service, &interceptor));
}

TEST_F(ServiceTest, IdentifiedExecutionNamesHostAndProcess) {
    // The result has the form name_host_process: "app" on a host called "alpha" in process 42
    // gives "app_alpha_42". The caller owns the string and frees it.
    char *name = ROUTERService_generateRoutingServiceName("app");
    ASSERT_NE(name, nullptr);
    // One byte more than the longest host name, for the terminator. It starts empty, so a failed
    // look-up leads to the host id below.
    char host[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
    QELOsapiHost_getHostName(host, sizeof(host));
    const std::string pid = std::to_string(getpid());
    // An empty name or "localhost" does not tell machines apart, so the numeric host id is
    // expected in its place.
    const std::string hostPart = std::string(host) == "localhost" || std::string(host).empty()
                                     ? std::to_string(static_cast<int>(QELOsapiHost_getId()))
                                     : std::string(host);
    EXPECT_EQ(std::string(name), "app_" + hostPart + "_" + pid);
    DDS_String_free(name);

    property().identify_execution = 1;
    DDS_String_replace(&property().application_name, "app");
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    // rfind with start position 0 can match only at the beginning, which makes this a test for the
    // prefix.
    EXPECT_EQ(std::string(service->context.routingServiceName).rfind("app_", 0), 0u);
}

// The kind depends on the last collection name in the path, whatever comes before it:
// ".../routes/R/outputs/O" is an output and not a route. An unknown collection such as "widgets"
// and a text without any collection both give OTHER. No service is needed for this call.
TEST_F(ServiceTest, EntityKindComesFromTheLastCollection) {
    struct Case {
        const char *resource;
        QEL_RoutingServiceEntityKind kind;
    };
    const Case cases[] = {
        {"/routing_services/S", QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE},
        {"/routing_services/S/domain_routes/D/sessions/X/auto_routes/R",
         QEL_ROUTING_SERVICE_ENTITY_KIND_AUTO_TOPIC_ROUTE},
        {"/routing_services/S/domain_routes/D/sessions/X/routes/R/outputs/O",
         QEL_ROUTING_SERVICE_ENTITY_KIND_OUTPUT},
        {"/routing_services/S/widgets/W", QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER},
        {"plain", QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ROUTERService_getEntityKind(c.resource), c.kind) << c.resource;
    }
}

TEST_F(ServiceTest, DomainRouteOperationsFollowTheServiceState) {
    const std::string xml =
        configXml("<routing_service name=\"A\">"
                  "<domain_route name=\"D1\"><connection name=\"C\" plugin_name=\"Lib::Adapter\"/>"
                  "</domain_route></routing_service>"
                  "<routing_service name=\"B\"><domain_route name=\"Off\" enabled=\"false\"/>"
                  "</routing_service>");
    ROUTERService *service = create(xml, "A");
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *cfg = ROUTERCfgFileService_findDomainRoute(service->xmlService, "D1");
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(service->xmlService->object, service);
    // Disabling while the service is stopped succeeds with a message, since the wanted state
    // already holds. Enabling and pausing need a running service and fail.
    EXPECT_TRUE(ROUTERService_disableDomainRoute(service, cfg));
    EXPECT_TRUE(log_.contains("service already stopped"));
    EXPECT_FALSE(ROUTERService_enableDomainRoute(service, cfg));
    EXPECT_TRUE(log_.contains("service not started"));
    EXPECT_FALSE(ROUTERService_pause(service));

    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERDomainRoute *route = ROUTERService_findDomainRoute(service, "D1");
    ASSERT_NE(route, nullptr);
    // Starting links the configuration element to its engine route. Enable and disable are given
    // the element and reach the route through this link.
    EXPECT_EQ(cfg->object, route);
    EXPECT_TRUE(ROUTERService_pause(service));
    EXPECT_TRUE(ROUTERService_resume(service));
    EXPECT_TRUE(ROUTERService_disableDomainRoute(service, cfg));
    // Disabling stops the route but keeps the object, so the pointer stays valid here and enabling
    // starts the same route again.
    EXPECT_FALSE(route->started);
    log_.clear();
    EXPECT_FALSE(ROUTERService_pauseDomainRoute(service, route));
    EXPECT_TRUE(log_.contains("DomainRoute not enabled"));
    EXPECT_TRUE(ROUTERService_enableDomainRoute(service, cfg));
    EXPECT_TRUE(route->started);

    ASSERT_TRUE(ROUTERService_stop(service));
    // Stopping the service destroys its routes and clears the link. The pointer in route must not
    // be used from here on.
    EXPECT_EQ(cfg->object, nullptr);

    // A disabled domain route exists but stays stopped until enabled; the enable leaves its
    // configuration saying disabled, so the next start leaves it stopped again.
    service = create(xml, "B");
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *off =
        ROUTERCfgFileService_findDomainRoute(service->xmlService, "Off");
    ASSERT_NE(off, nullptr);
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERDomainRoute *stopped = ROUTERService_findDomainRoute(service, "Off");
    ASSERT_NE(stopped, nullptr);
    EXPECT_FALSE(stopped->started);
    EXPECT_TRUE(ROUTERService_enableDomainRoute(service, off));
    EXPECT_TRUE(stopped->started);
    EXPECT_FALSE(off->enabled);
    ASSERT_TRUE(ROUTERService_stop(service));
    EXPECT_EQ(off->object, nullptr);
    ASSERT_TRUE(ROUTERService_start(service));
    // Looked up afresh, because the route found before the stop no longer exists.
    EXPECT_FALSE(ROUTERService_findDomainRoute(service, "Off")->started);

    // An engine object that does not exist is a precondition failure, not a crash.
    ROUTERCfgFileDomainRoute unbuilt{};
    // The service is running at this point, so the refusal comes from the missing engine object
    // and not from the service state.
    EXPECT_FALSE(ROUTERService_enableDomainRoute(service, &unbuilt));
    EXPECT_FALSE(ROUTERService_disableDomainRoute(service, &unbuilt));
}

// Returns the clock set in a participant's QoS, or null when the property is absent. EXPECT_STREQ
// treats null as different from any text, so a missing clock fails the comparison without a crash.
// The pointer leads into the QoS and is valid only as long as that is unchanged.
const char *clockOf(const DDS_DomainParticipantQos &qos) {
    const DDS_Property_t *clock =
        DDS_PropertyQosPolicyHelper_lookup_property(&qos.property, "dds.clock.internal_clock");
    return clock != nullptr ? clock->value : nullptr;
}

// Three clocks compete: "system" from the service property, "monotonic" from the configuration and
// "realtime" in the QoS of participant "own". The property beats the configuration, with a
// message. It is then written to each participant QoS that names no clock, so "plain" gets
// "system" while "own" keeps "realtime" and causes a second message.
TEST_F(ServiceTest, PropertyClockWinsAndReachesEveryDdsParticipant) {
    DDS_String_replace(&property().internal_clock, "system");
    // Starting creates participants on every domain, monitoring's among them.
    const std::string xml = configXml(
        "<routing_service name=\"S\"><administration><domain_id>" +
        std::to_string(qel::testing::reserveDomainId()) +
        "</domain_id></administration>"
        "<internal_clock>monotonic</internal_clock><domain_route name=\"D\">"
        "<participant name=\"plain\"><domain_id>" +
        std::to_string(qel::testing::reserveDomainId()) +
        "</domain_id></participant>"
        "<participant name=\"own\"><domain_id>" +
        std::to_string(qel::testing::reserveDomainId()) +
        "</domain_id><participant_qos><property><value>"
        "<element><name>dds.clock.internal_clock</name><value>realtime</value></element>"
        "</value></property></participant_qos></participant>"
        "<connection name=\"C\" plugin_name=\"Lib::Adapter\"/></domain_route></routing_service>");
    ROUTERService *service = create(xml, "S");
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_TRUE(log_.contains("internal clock mismatch. Service Property internal clock value has "
                              "preference over XML Tag internal clock value."))
        << log_.text();
    EXPECT_EQ(service->context.clockKind, ROUTER_SYSTEM_CLOCK);
    ROUTERCfgFileService *cfg = service->xmlService;
    // The QoS is checked before start, since participants are created from it then and a clock
    // added later would not reach them.
    EXPECT_STREQ(clockOf(cfg->administration.participantQos), "system");
    // Administration switched monitoring on, so its participant gets the clock too.
    ASSERT_TRUE(cfg->monitoring.enabled);
    EXPECT_STREQ(clockOf(cfg->monitoring.participantQos), "system");
    ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_findDomainRoute(cfg, "D");
    ROUTERCfgFileParticipant *plain = ROUTERCfgFileDomainRoute_lookUpParticipant(route, "plain");
    ROUTERCfgFileParticipant *own = ROUTERCfgFileDomainRoute_lookUpParticipant(route, "own");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(clockOf(plain->participantQos), "system");
    EXPECT_STREQ(clockOf(own->participantQos), "realtime");
    EXPECT_TRUE(log_.contains("Connection Participant internal clock set to a different value"));
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
}

TEST_F(ServiceTest, LoadPointsTheContextAtTheSelectedServiceAndUnloadForgetsIt) {
    // The service publishes its monitoring on the domain of the property, not of the document.
    const int monitoringDomain = qel::testing::reserveDomainId();
    property().enable_monitoring = 1;
    property().monitoring_domain_id = monitoringDomain;
    const std::string xml = configXml(
        "<routing_service name=\"A\"><monitoring><domain_id>3</domain_id></monitoring>"
        "<entity_monitoring><statistics_sampling_period><sec>2</sec>"
        "</statistics_sampling_period></entity_monitoring>"
        "<jvm><class_path><element>a.jar</element></class_path>"
        "<options><element>-Xmx1g</element></options></jvm></routing_service>"
        "<routing_service name=\"B\"><jvm><class_path><element>b.jar</element></class_path>"
        "</jvm></routing_service>");
    ROUTERService *service = create(xml, "A");
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileService *cfg = service->xmlService;
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->object, service);
    // The document says 3, but the property's domain must win.
    EXPECT_EQ(cfg->monitoring.domainId, monitoringDomain);
    // The context points into the configuration and holds no copy. The pointer has to follow each
    // reload and be cleared on unload, or it would refer to a freed document.
    EXPECT_EQ(service->context.entityMonitoringCfg, &cfg->entityMonitoring);
    EXPECT_EQ(service->context.entityMonitoringCfg->statsSamplingPeriod.sec, 2);
    const QEL_RoutingServiceStringSeq &classPath = service->context._jniSupport.classPath;
    // Five is the one configured entry plus the four default jars, with the configured one first.
    ASSERT_EQ(classPath.element_count, 5);
    EXPECT_STREQ(classPath.element_array[0], "a.jar");
    const QEL_RoutingServiceStringSeq &options = service->context._jniSupport.javaOptions;
    // The configured option comes first and "-Xrs" is added behind it, which makes two.
    ASSERT_EQ(options.element_count, 2);
    EXPECT_STREQ(options.element_array[0], "-Xmx1g");
    EXPECT_STREQ(options.element_array[1], "-Xrs");

    // A reload selects the other service; the Java settings of the first load stay.
    DDS_String_replace(&service->property.service_name, "B");
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    // Read again from the service, because the reload replaced the configuration that cfg points
    // to.
    ASSERT_NE(service->xmlService, nullptr);
    EXPECT_EQ(service->xmlService->object, service);
    EXPECT_EQ(service->context.entityMonitoringCfg, &service->xmlService->entityMonitoring);
    // Service B configures b.jar, so finding a.jar here shows that its Java settings were not
    // taken over.
    EXPECT_STREQ(service->context._jniSupport.classPath.element_array[0], "a.jar");

    ASSERT_TRUE(ROUTERService_unload(service));
    EXPECT_EQ(service->xmlService, nullptr);
    EXPECT_EQ(service->xmlSupport, nullptr);
    EXPECT_EQ(service->context.entityMonitoringCfg, nullptr);
    EXPECT_EQ(service->context.pluginLoader, nullptr);
    // With nothing loaded, start is skipped and still returns success, just as for a disabled
    // service.
    EXPECT_TRUE(ROUTERService_start(service));
    EXPECT_FALSE(ROUTERService_isStarted(service));
}

TEST_F(ServiceTest, FailedReloadLeavesTheServiceUnloaded) {
    ROUTERService *service = create(configXml(kTwoServices), "B");
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();

    // The service is selected, then its clock cannot be made: nothing half-loaded stays.
    DDS_String_replace(&service->property.internal_clock, "sundial");
    log_.clear();
    // The service was running, so load stops it before it tries the new configuration. When the
    // clock fails, neither the old configuration nor the started state is restored.
    EXPECT_FALSE(ROUTERService_load(service, nullptr));
    EXPECT_TRUE(log_.contains("configuration not loaded: the service stays unloaded"))
        << log_.text();
    EXPECT_EQ(service->xmlService, nullptr);
    EXPECT_EQ(service->xmlSupport, nullptr);
    EXPECT_EQ(service->context.pluginLoader, nullptr);
    EXPECT_FALSE(ROUTERService_isStarted(service));
    // Start on the unloaded service returns success without starting anything, so only isStarted
    // tells the two outcomes apart.
    EXPECT_TRUE(ROUTERService_start(service));
    EXPECT_FALSE(ROUTERService_isStarted(service));

    DDS_String_replace(&service->property.internal_clock, "realtime");
    // The same service object recovers once the clock name is valid: a new load is enough, with no
    // need to create the service again.
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    EXPECT_TRUE(ROUTERService_isStarted(service));
}

TEST_F(ServiceTest, ProcessorLookUpFailsCleanly) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    // The running state is checked first. The message says that the service is not started and not
    // that the path is wrong.
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "A::D1"), nullptr);
    EXPECT_TRUE(log_.contains("service not started"));
    ASSERT_TRUE(ROUTERService_start(service));
    log_.clear();
    // Paths begin below the service, at the domain route. A path that leads nowhere and one that
    // leads to another kind of entity give different messages, and the log is cleared between the
    // calls so that each message belongs to its own look-up.
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "D1::Missing"), nullptr);
    EXPECT_TRUE(log_.contains("!transformation D1::Missing not found")) << log_.text();
    log_.clear();
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "D1"), nullptr);
    EXPECT_TRUE(log_.contains("the specified entity is not a Processor")) << log_.text();
    // A route names its processor; the processor element names the same one.
    void *processor = ROUTERService_lookUpProcessor(service, "D1::X::R");
    EXPECT_NE(processor, nullptr) << log_.text();
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "D1::X::R::Proc"), processor);
}

} // namespace
} // namespace qel::router::testing
