// The processor host with a scriptable processor plug-in registered in the real plug-in manager.
#include "ServiceTestSupport.hpp"
#include "TestProcessor.hpp"

#include "router/config/CfgFileProcessor.h"
#include "router/service/PluginManager.h"
#include "router/service/Processor.h"

#include <cstring>

namespace qel::router::testing {
namespace {

// How often the service was asked to shut down. SetUp installs onShutdown as the hook and resets
// the count, so a fatal error is counted here.
int g_shutdownCalls = 0;
void onShutdown(void *) {
    ++g_shutdownCalls;
}

// Sets up a service that is created but not started, with a scripted processor attached to its
// manager. The tests then drive the processor host directly, without a running route.
class ProcessorTest : public ServiceTest {
protected:
    void SetUp() override {
        service_ = create(configXml("<routing_service name=\"S\"/>"), "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        ASSERT_TRUE(ROUTERService_attachProcessorPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(plugin_.table()), "test.Processor"));
        service_->context.shutdownHook = {nullptr, onShutdown};
        g_shutdownCalls = 0;
        ASSERT_TRUE(QEL_RoutingServiceProperties_initialize(&cfg_.properties));
        ASSERT_TRUE(QEL_RoutingServiceProperties_initialize(&newCfg_.properties));
        // The name points to a string literal, so it must be neither written to nor freed;
        // TearDown finalizes only the properties.
        cfg_.pluginName = const_cast<char *>("test.Processor");
        ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&cfg_.properties, "p", "1"));
    }
    void TearDown() override {
        QEL_RoutingServiceProperties_finalize(&cfg_.properties);
        QEL_RoutingServiceProperties_finalize(&newCfg_.properties);
        ServiceTest::TearDown();
    }
    // Reads cfg_ at the time of the call, so a test that wants another plug-in name changes cfg_
    // first. The result is null when the host cannot be made.
    ROUTERProcessor *newHost() {
        return ROUTERProcessor_new(&cfg_, service_->context.pluginLoader, &service_->context,
                                   route_);
    }

    ROUTERService *service_ = nullptr;
    // The plug-in manager points into this object's table. As a member it lives until after
    // TearDown.
    TestProcessorPlugin plugin_;
    ROUTERCfgFileProcessor cfg_{};
    ROUTERCfgFileProcessor newCfg_{};
    // A non-null address that the tests only compare. No route lies behind it, so it must not be
    // dereferenced as one.
    QEL_RoutingServiceRoute *route_ = reinterpret_cast<QEL_RoutingServiceRoute *>(&cfg_);
};

TEST_F(ProcessorTest, LifeCycleHandsTheRouteToCreateAndNullToADeleteDuringDestruction) {
    ROUTERProcessor *host = newHost();
    ASSERT_NE(host, nullptr) << log_.text();
    // Creation links the configuration to its host; the destruction checked at the end sets the
    // link back to null.
    EXPECT_EQ(cfg_.object, host);
    EXPECT_FALSE(ROUTERProcessor_isEnabled(host));
    ASSERT_TRUE(ROUTERProcessor_enable(host));
    EXPECT_EQ(plugin_.createRoute, route_);
    ASSERT_TRUE(ROUTERProcessor_disable(host));
    EXPECT_EQ(plugin_.deleteRoute, route_);

    ASSERT_TRUE(ROUTERProcessor_enable(host));
    // The host has to delete the processor itself here. The total of 2 is one deletion from the
    // disable above and one from this call, and the null route tells the plug-in that the route
    // can no longer be used.
    ROUTERProcessor_delete(host); // still enabled: the route is being destroyed
    EXPECT_EQ(plugin_.deleteCount, 2);
    EXPECT_EQ(plugin_.deleteRoute, nullptr);
    EXPECT_EQ(cfg_.object, nullptr);
}

// A create function may return a processor and report an error as well. The enable fails, but the
// object exists and has to be deleted later.
TEST_F(ProcessorTest, ProcessorMadeWithAnErrorIsKeptAndDeletedByTheDisable) {
    ROUTERProcessor *host = newHost();
    ASSERT_NE(host, nullptr);
    plugin_.script.createFailsButReturns = true;
    log_.clear();
    EXPECT_FALSE(ROUTERProcessor_enable(host));
    EXPECT_TRUE(log_.contains(
        "Processor error (processor=test.Processor, retcode=0: scripted create failure)"))
        << log_.text();
    // Disable must work after a failed enable, since it is what releases the kept processor.
    ASSERT_TRUE(ROUTERProcessor_disable(host));
    EXPECT_EQ(plugin_.deleteCount, 1);

    plugin_.script = {};
    // With no object returned there is nothing to keep, and the error text comes from the host.
    plugin_.script.createReturnsNull = true;
    EXPECT_FALSE(ROUTERProcessor_enable(host));
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&host->_env),
                 "Function returned NULL");
    ROUTERProcessor_delete(host);
}

TEST_F(ProcessorTest, EventErrorsFailTheCallAndAFatalOneShutsTheServiceDown) {
    ROUTERProcessor *host = newHost();
    ASSERT_NE(host, nullptr);
    QEL_RoutingServiceRouteEvent event{};
    ASSERT_TRUE(QEL_RoutingServiceRouteEvent_initialize(&event, route_));
    log_.clear();
    EXPECT_FALSE(ROUTERProcessor_onRouteEvent(host, &event)); // not enabled
    EXPECT_TRUE(log_.contains("!ROUTERProcessor_isEnabled(self)")) << log_.text();
    ASSERT_TRUE(ROUTERProcessor_enable(host));

    event.eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP;
    EXPECT_TRUE(ROUTERProcessor_onRouteEvent(host, &event));
    // The script's masks hold one bit for each event kind, so this makes only WAKEUP fail.
    plugin_.script.failOnKindMask = 1 << QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP;
    EXPECT_FALSE(ROUTERProcessor_onRouteEvent(host, &event));
    // An ordinary error fails this one call and leaves the service running.
    EXPECT_EQ(g_shutdownCalls, 0);
    // The same event now fails and is fatal as well, which adds the shutdown request to the failed
    // call.
    plugin_.script.fatalOnKindMask = plugin_.script.failOnKindMask;
    log_.clear();
    EXPECT_FALSE(ROUTERProcessor_onRouteEvent(host, &event));
    EXPECT_TRUE(log_.contains("Fatal error. The routing service will shut down.")) << log_.text();
    EXPECT_EQ(g_shutdownCalls, 1);
    ROUTERProcessor_delete(host);
}

// The plug-in is shown the new properties first and may refuse them. Only after it accepts are
// they copied into the configuration, so a refusal leaves both sides with the old values.
TEST_F(ProcessorTest, UpdateTellsTheProcessorBeforeTheConfigurationChanges) {
    ROUTERProcessor *host = newHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(ROUTERProcessor_enable(host));
    ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&newCfg_.properties, "p", "2"));
    DDS_Long updated = 0;

    plugin_.script.updateFails = true;
    EXPECT_FALSE(ROUTERProcessor_update(&cfg_, &newCfg_, &updated));
    // The processor was given p=2 while the configuration still holds p=1.
    EXPECT_EQ(plugin_.updates, std::vector<std::string>{"p=2;"});
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&cfg_.properties, "p"), "1");
    EXPECT_EQ(updated, 0);

    plugin_.script.updateFails = false;
    EXPECT_TRUE(ROUTERProcessor_update(&cfg_, &newCfg_, &updated));
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&cfg_.properties, "p"), "2");
    // The counter rises only for an update that was carried out: 0 after the refusal, 1 now.
    EXPECT_EQ(updated, 1);

    // Until now newCfg_ had no plug-in name, which is accepted. A different name is refused,
    // because an update cannot replace the plug-in of an existing host.
    newCfg_.pluginName = const_cast<char *>("other.Processor");
    log_.clear();
    EXPECT_FALSE(ROUTERProcessor_update(&cfg_, &newCfg_, &updated));
    EXPECT_TRUE(log_.contains("changing the plug-in type is not allowed"));
    ROUTERProcessor_delete(host);
}

TEST_F(ProcessorTest, MissingPluginOrOperationsFailTheCreation) {
    cfg_.pluginName = const_cast<char *>("no.Such");
    log_.clear();
    EXPECT_EQ(newHost(), nullptr);
    EXPECT_TRUE(log_.contains("Processor plugin: no.Such")) << log_.text();
    // A failed creation must not leave the configuration pointing to a host that does not exist.
    EXPECT_EQ(cfg_.object, nullptr);

    cfg_.pluginName = const_cast<char *>("test.Processor");
    // The operation is removed after the table was attached, so it is the creation of the host
    // that has to notice the gap.
    plugin_.table()->delete_processor = nullptr;
    log_.clear();
    EXPECT_EQ(newHost(), nullptr);
    EXPECT_TRUE(log_.contains("delete_processor not defined"));
}

} // namespace
} // namespace qel::router::testing
