// The public plug-in headers: a C plug-in built against them alone is accepted by the plug-in
// manager, and the records it exchanges have the layout the engine uses.
#include "ServiceTestSupport.hpp"

#include "dds/Infrastructure.h"
#include "dds/SampleInfo.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/ProcessorPlugin.h"
#include "qel/routing/TransformationPlugin.h"
#include "router/config/ProductInfo.h"
#include "router/service/PluginManager.h"

#include "PluginHeadersC.h"

#include <cstddef>

namespace qel::router::testing {
namespace {

// Holds sizes and offsets computed in C against the same expressions evaluated in C++, then takes
// tables built in C through plug-in creation, instance lookup and deletion. The layout check needs
// no service, while the table check creates one because a plug-in is made with the service's
// context. A last test covers the text given for route event kinds, including values outside the
// named ones.
TEST(PluginHeadersTest, RecordsSeenFromCMatchTheEngineLayout) {
    // Zeroed, so a size the C side did not fill stays 0 and cannot equal any sizeof.
    PluginHeadersCLayout c{};
    PluginHeadersC_layout(&c);
    EXPECT_EQ(c.guid, sizeof(DDS_GUID_t));
    EXPECT_EQ(c.instanceHandle, sizeof(DDS_InstanceHandle_t));
    EXPECT_EQ(c.time, sizeof(DDS_Time_t));
    EXPECT_EQ(c.duration, sizeof(DDS_Duration_t));
    EXPECT_EQ(c.sampleIdentity, sizeof(DDS_SampleIdentity_t));
    EXPECT_EQ(c.stringSeq, sizeof(DDS_StringSeq));
    EXPECT_EQ(c.writeParams, sizeof(DDS_WriteParams_t));
    EXPECT_EQ(c.writeParamsHandle, offsetof(DDS_WriteParams_t, handle));
    EXPECT_EQ(c.writeParamsRelatedReader, offsetof(DDS_WriteParams_t, related_reader_guid));
    EXPECT_EQ(c.routingWriteParams, sizeof(QEL_RoutingServiceWriteParams));
    EXPECT_EQ(c.selectorState, sizeof(QEL_RoutingServiceSelectorState));
    EXPECT_EQ(c.selectorQueryData, offsetof(QEL_RoutingServiceSelectorState, query_data));
    EXPECT_EQ(c.environment, sizeof(QEL_RoutingServiceEnvironment));
    EXPECT_EQ(c.streamInfo, sizeof(QEL_RoutingServiceStreamInfo));
    // The checks above compare two views of the same headers; this one uses a literal, so it also
    // notices a changed value on which both languages agree.
    EXPECT_EQ(c.routeEventKindAll, 0xFFFFFFFFul);
}

// Needs a name of its own: GoogleTest does not allow a suite to mix TEST and TEST_F, and
// PluginHeadersTest is already used with TEST.
class PluginHeadersServiceTest : public ServiceTest {};

TEST_F(PluginHeadersServiceTest, TablesMadeByTheInitializeHelpersAreAcceptedWithoutWarnings) {
    ROUTERService *service = create(configXml("<routing_service name=\"S\"/>"), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    struct Case {
        const char *name;
        // One function type has to stand for three functions with different return types, hence
        // the casts below. The class id then tells which kind of table came back.
        ROUTERPlugin_CreateFnc create;
        DDS_Long classId;
    } cases[] = {
        {"C::Adapter", reinterpret_cast<ROUTERPlugin_CreateFnc>(PluginHeadersC_createAdapter),
         QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_EXT_CLASS_ID},
        {"C::Processor", reinterpret_cast<ROUTERPlugin_CreateFnc>(PluginHeadersC_createProcessor),
         QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID},
        {"C::Transformation",
         reinterpret_cast<ROUTERPlugin_CreateFnc>(PluginHeadersC_createTransformation),
         QEL_ROUTING_SERVICE_TRANSFORMATION_PLUGIN_CLASS_ID},
    };
    for (const Case &c : cases) {
        // Keeps the warning check below to the plug-in of this round.
        log_.clear();
        ROUTERPlugin *plugin = ROUTERPlugin_newStatic(c.create, nullptr, c.name, &service->context);
        ASSERT_NE(plugin, nullptr);
        ROUTERPluginInstance *instance = ROUTERPlugin_getInstance(plugin);
        ASSERT_NE(instance, nullptr) << c.name << log_.text();
        // The C create functions do not set this member or the version below themselves, so both
        // checks depend on the initialize helpers having been run.
        EXPECT_EQ(instance->_init, c.classId);
        // A result of 0 means equal versions: the table names the engine's own version as the one
        // it was built for.
        EXPECT_EQ(QEL_RoutingServiceVersion_compare(&instance->_rs_version, &ROUTER_VERSION), 0);
        EXPECT_FALSE(log_.contains("different major version")) << log_.text();
        ROUTERPlugin_delete(plugin); // through the table's own delete operation
    }
}

TEST(PluginHeadersTest, RouteEventKindNames) {
    EXPECT_STREQ(QEL_RoutingServiceRouteEventKind_to_string(QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE),
                 "NONE");
    EXPECT_STREQ(
        QEL_RoutingServiceRouteEventKind_to_string(QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION),
        "PERODIC_ACTION");
    EXPECT_STREQ(QEL_RoutingServiceRouteEventKind_to_string(QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP),
                 "WAKEUP");
    // Two outcomes outside the named kinds: the COUNT value has a text, "INVALID", while 14 below
    // gives a null pointer, so code that prints the result must be ready for null.
    EXPECT_STREQ(QEL_RoutingServiceRouteEventKind_to_string(QEL_RoutingServiceRouteEventKind_COUNT),
                 "INVALID");
    EXPECT_EQ(QEL_RoutingServiceRouteEventKind_to_string(
                  static_cast<QEL_RoutingServiceRouteEventKind>(14)),
              nullptr);
}

} // namespace
} // namespace qel::router::testing
