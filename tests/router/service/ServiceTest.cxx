// The service object: creation, start, stop, reload, deletion, and its entity operations.
#include "ServiceTestSupport.hpp"

#include "log/ActivityContext.h"
#include "osapi/Host.h"
#include "router/common/ServiceEventThread.h"
#include "router/config/CfgFileParser.h"
#include "router/service/PluginManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace qel::router::testing {
namespace {

const std::string kTwoServices =
    "<routing_service name=\"A\"><domain_route name=\"D1\">"
    "<connection name=\"C\" plugin_name=\"Lib::Adapter\"/>"
    "<participant name=\"p\"><domain_id>0</domain_id></participant>"
    "<session name=\"X\"><topic_route name=\"R\"><input participant=\"p\"/></topic_route>"
    "</session></domain_route></routing_service>"
    "<routing_service name=\"B\" group_name=\"G\"/>";

std::vector<std::string> calls(std::initializer_list<const char *> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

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
    DDS_String_replace(&service->property.service_name, "B");
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    EXPECT_TRUE(ROUTERService_isStarted(service));
    EXPECT_STREQ(service->_resourceId, "/routing_services/B");
    EXPECT_STREQ(service->context.groupName, "G");
    EXPECT_EQ(ROUTERService_findDomainRoute(service, "D1"), nullptr);
    EXPECT_EQ(recorder_.serviceCalls(), calls({"before_state_change:4", "after_state_change:4:1",
                                               "before_state_change:3", "after_state_change:3:1"}));
    ASSERT_EQ(recorder_.events.back().name, "B");

    recorder_.clear();
    ROUTERService_delete(service);
    services_.clear();
    EXPECT_EQ(recorder_.serviceCalls(),
              calls({"before_state_change:4", "after_state_change:4:1", "before_state_change:2",
                     "after_state_change:2:1", "before_delete", "after_delete:1"}));
}

struct Fired {
    QELEventGeneratorListener listener; // first: handed back by the generator
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *, QELNtpTime *,
                       const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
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
    ASSERT_NE(ROUTERServiceContext_getSessionPeriodicEventThread(&service->context), nullptr);
    DDS_String_replace(&service->property.service_name, "B");
    ASSERT_TRUE(ROUTERService_load(service, nullptr)) << log_.text();
    ROUTERServiceEventThread *thread =
        ROUTERServiceContext_getSessionPeriodicEventThread(&service->context);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->_clock, service->context.clock);
    Fired fired;
    fired.listener.onEvent = Fired::onEvent;
    QELEventGeneratorListenerStorage storage{};
    const QELNtpTime soon = {0, 1u << 24};
    ASSERT_TRUE(ROUTERServiceEventThread_postEvent(thread, &soon, &fired.listener, &storage));
    std::unique_lock<std::mutex> lock(fired.mutex);
    EXPECT_TRUE(fired.cv.wait_for(lock, std::chrono::seconds(30), [&] { return fired.count > 0; }));
}

TEST_F(ServiceTest, LifeCycleMessagesCarryTheServiceAndTheActivity) {
    const std::string xml = configXml(
        "<routing_service name=\"S\"><domain_route name=\"D\">"
        "<connection name=\"C\" plugin_name=\"Lib::Nowhere\"/></domain_route></routing_service>");
    ROUTERService *service = create(xml, "S");
    ASSERT_NE(service, nullptr) << log_.text();
    log_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("[/routing_services/S|START] ")) << log_.text();
    EXPECT_TRUE(log_.contains("[/routing_services/S|START|/routing_services/S|STOP] "));
    EXPECT_EQ(QELOsapiContext_getDepth(), 0);
}

TEST_F(ServiceTest, GlobalsAreCountedPerService) {
    const int base = ROUTERService_getGlobalsReferenceCount();
    ROUTERService *first = create(configXml(kTwoServices), "A");
    ASSERT_NE(first, nullptr) << log_.text();
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 1);
    ROUTERService *second = create(configXml(kTwoServices), "B");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 2);
    ROUTERService_delete(first);
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base + 1);
    ROUTERService_delete(second);
    services_.clear();
    EXPECT_EQ(ROUTERService_getGlobalsReferenceCount(), base);
}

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
    const int deleted = state->deleteCount;
    recorder_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_FALSE(ROUTERService_isStarted(service));
    EXPECT_EQ(REDAInlineList_getSize(&service->_domainRouteList), 0);
    EXPECT_EQ(ROUTERPluginManager_getPluginCount(service->context.pluginLoader), 0);
    EXPECT_EQ(service->_discoveryThread._started, 0);
    EXPECT_EQ(state->deleteCount, deleted + 1); // the first route's adapter
    EXPECT_EQ(recorder_.serviceCalls(), calls({"before_state_change:3", "after_state_change:3:0",
                                               "before_state_change:4", "after_state_change:4:1"}));
}

TEST_F(ServiceTest, StartIsSkippedWhenAskedOrDisabled) {
    property().dont_start_service = 1;
    ROUTERService *held = create(configXml(kTwoServices), "A");
    ASSERT_NE(held, nullptr) << log_.text();
    property().dont_start_service = 0;
    ROUTERService *disabled =
        create(configXml("<routing_service name=\"Off\" enabled=\"false\"/>"), "Off");
    ASSERT_NE(disabled, nullptr) << log_.text();
    for (ROUTERService *service : {held, disabled}) {
        recorder_.clear();
        EXPECT_TRUE(ROUTERService_start(service));
        EXPECT_FALSE(ROUTERService_isStarted(service));
        EXPECT_TRUE(recorder_.events.empty());
        EXPECT_TRUE(ROUTERService_stop(service));
        EXPECT_TRUE(recorder_.events.empty());
    }
}

TEST_F(ServiceTest, CreationWithoutServiceNameNeedsAdministration) {
    EXPECT_EQ(create(configXml(kTwoServices), nullptr), nullptr);
    EXPECT_TRUE(log_.contains("service configuration not specified and remote access not enabled"))
        << log_.text();
    EXPECT_EQ(recorder_.serviceCalls(),
              calls({"before_create", "after_create:0", "before_state_change:2",
                     "after_state_change:2:1", "before_delete", "after_delete:1"}));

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
    EXPECT_TRUE(log_.contains("Nope")) << log_.text();
}

TEST_F(ServiceTest, SettersAreRefusedWhileStarted) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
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
    EXPECT_TRUE(ROUTERService_setConfigInterceptor(service, &interceptor));
}

TEST_F(ServiceTest, IdentifiedExecutionNamesHostAndProcess) {
    char *name = ROUTERService_generateRoutingServiceName("app");
    ASSERT_NE(name, nullptr);
    char host[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
    QELOsapiHost_getHostName(host, sizeof(host));
    const std::string pid = std::to_string(getpid());
    const std::string hostPart = std::string(host) == "localhost" || std::string(host).empty()
                                     ? std::to_string(static_cast<int>(QELOsapiHost_getId()))
                                     : std::string(host);
    EXPECT_EQ(std::string(name), "app_" + hostPart + "_" + pid);
    DDS_String_free(name);

    property().identify_execution = 1;
    DDS_String_replace(&property().application_name, "app");
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_EQ(std::string(service->context.routingServiceName).rfind("app_", 0), 0u);
}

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
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERDomainRoute stray{};
    EXPECT_TRUE(ROUTERService_disableDomainRoute(service, &stray));
    EXPECT_TRUE(log_.contains("service already stopped"));
    EXPECT_FALSE(ROUTERService_enableDomainRoute(service, &stray));
    EXPECT_TRUE(log_.contains("service not started"));
    EXPECT_FALSE(ROUTERService_pause(service));

    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERDomainRoute *route = ROUTERService_findDomainRoute(service, "D1");
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(ROUTERService_pause(service));
    EXPECT_TRUE(route->paused);
    EXPECT_TRUE(ROUTERService_resume(service));
    EXPECT_FALSE(route->paused);
    EXPECT_TRUE(ROUTERService_disableDomainRoute(service, route));
    EXPECT_FALSE(route->started);
    log_.clear();
    EXPECT_FALSE(ROUTERService_pauseDomainRoute(service, route));
    EXPECT_TRUE(log_.contains("DomainRoute not enabled"));
    EXPECT_TRUE(ROUTERService_enableDomainRoute(service, route));
    EXPECT_TRUE(route->started);
}

TEST_F(ServiceTest, ProcessorLookUpFailsCleanly) {
    ROUTERService *service = create(configXml(kTwoServices), "A");
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "A::D1"), nullptr);
    EXPECT_TRUE(log_.contains("service not started"));
    ASSERT_TRUE(ROUTERService_start(service));
    log_.clear();
    EXPECT_EQ(ROUTERService_lookUpProcessor(service, "D1::Missing"), nullptr);
    EXPECT_TRUE(log_.contains("!transformation D1::Missing not found")) << log_.text();
    log_.clear();
    // Configured entities without engine objects are never read through.
    for (const char *name : {"D1", "D1::X::R"}) {
        log_.clear();
        EXPECT_EQ(ROUTERService_lookUpProcessor(service, name), nullptr);
        EXPECT_TRUE(log_.contains("entity not created")) << log_.text();
    }
}

} // namespace
} // namespace qel::router::testing
