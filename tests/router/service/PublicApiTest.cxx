// The public C interface's argument checks and what it hands to the service.
#include "ServiceTestSupport.hpp"

#include "qel/routing/RoutingService.h"
#include "router/service/PluginManager.h"

namespace qel::router::testing {
namespace {

// Lets a test cast the opaque public handle to this layout and reach the ROUTERService behind it,
// so _impl must sit where the real handle keeps its own pointer.
struct Handle {
    ROUTERService *_impl; // the public handle's only field
};

class PublicApiTest : public ServiceTest {
protected:
    // Builds the handle from an in-memory configuration through the public constructor. The
    // property receives a pointer to strings_, whose element points into xml_, so both are fixture
    // members and outlive this call. The caller checks the result for null and deletes it.
    QEL_RoutingService *newHandle() {
        QEL_RoutingServiceProperty &p = property();
        xml_ = configXml("<routing_service name=\"S\"/>");
        strings_[0] = xml_.c_str();
        p.cfg_strings = strings_;
        p.cfg_strings_count = 1;
        p.skip_default_files = 1;
        DDS_String_replace(&p.service_name, "S");
        return QEL_RoutingService_new(&p);
    }
    std::string xml_;
    const char *strings_[1] = {nullptr};
};

TEST_F(PublicApiTest, BadArgumentsAreRefusedWithTheirNames) {
    // Taken before the refused calls, so that a constructor that fails on its argument can be
    // shown to leave no reference to the globals behind.
    const DDS_UnsignedLong references = QEL_RoutingService_get_globals_reference_countI();
    EXPECT_EQ(QEL_RoutingService_new(nullptr), nullptr);
    EXPECT_TRUE(log_.contains("bad parameter property"));
    EXPECT_EQ(QEL_RoutingService_get_globals_reference_countI(), references);
    QEL_RoutingServiceDescription description{};
    EXPECT_EQ(QEL_RoutingService_new_from_description(nullptr), nullptr);
    EXPECT_TRUE(log_.contains("bad parameter description failure"));
    // A zeroed description passes the null check on the argument itself and fails one level
    // deeper, on its null property, which is why the message names the nested field.
    EXPECT_EQ(QEL_RoutingService_new_from_description(&description), nullptr);
    EXPECT_TRUE(log_.contains("bad parameter description::property"));
    EXPECT_FALSE(QEL_RoutingService_is_started(nullptr));
    EXPECT_FALSE(QEL_RoutingService_start(nullptr));
    EXPECT_FALSE(QEL_RoutingService_stop(nullptr));
    // Without this, a message left by the null calls above could satisfy the check on delete,
    // which returns nothing to test.
    log_.clear();
    QEL_RoutingService_delete(nullptr);
    EXPECT_TRUE(log_.contains("bad parameter self"));

    QEL_RoutingService *service = newHandle();
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginTable *table = newPluginTable(ROUTER_PLUGIN_CLASS_TRANSFORMATION);
    // The three attach functions share one signature, so one table can drive them. Each row has
    // exactly one wrong argument, which ties the expected message to that argument.
    struct Case {
        DDS_Boolean (*attach)(QEL_RoutingService *, void *, const char *);
        QEL_RoutingService *self;
        void *plugin;
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {QEL_RoutingService_attach_adapter_plugin, nullptr, table, "n", "bad parameter self"},
        {QEL_RoutingService_attach_adapter_plugin, service, nullptr, "n", "bad parameter adapter"},
        {QEL_RoutingService_attach_adapter_plugin, service, table, "", "bad parameter plugin_name"},
        {QEL_RoutingService_attach_processor_plugin, service, nullptr, "n",
         "bad parameter processor_plugin"},
        {QEL_RoutingService_attach_processor_plugin, service, table, nullptr,
         "bad parameter plugin_name"},
        {QEL_RoutingService_attach_transformation_plugin, service, nullptr, "n",
         "bad parameter plugin failure"},
        {QEL_RoutingService_attach_transformation_plugin, service, table, "",
         "bad parameter plugin_name"},
    };
    for (const Case &c : cases) {
        // Three rows expect the same plugin_name message, so a line left from an earlier row would
        // hide a missing one.
        log_.clear();
        EXPECT_FALSE(c.attach(c.self, c.plugin, c.name)) << c.message;
        EXPECT_TRUE(log_.contains(c.message)) << c.message << "\n" << log_.text();
    }
    // The transformation is registered under its name once the arguments are right.
    ASSERT_TRUE(QEL_RoutingService_attach_transformation_plugin(service, table, "host.t"));
    ROUTERService *impl = reinterpret_cast<Handle *>(service)->_impl;
    // The lookup must give back the very pointer that was attached.
    EXPECT_EQ(ROUTERPluginManager_lookupPluginInstance(impl->context.pluginLoader, "host.t"),
              reinterpret_cast<ROUTERPluginInstance *>(table));
    QEL_RoutingService_delete(service);
}

TEST_F(PublicApiTest, PluginsAttachOnlyWhileStopped) {
    QEL_RoutingService *service = newHandle();
    ASSERT_NE(service, nullptr) << log_.text();
    ASSERT_TRUE(QEL_RoutingService_start(service));
    EXPECT_TRUE(QEL_RoutingService_is_started(service));
    TestPluginTable *table = newPluginTable(ROUTER_PLUGIN_CLASS_PROCESSOR);
    log_.clear();
    // The arguments are valid here, so only the running state can cause the refusal. The same
    // table and name are accepted after the stop, which also shows that the refused call left
    // nothing registered that blocks a second attempt.
    EXPECT_FALSE(QEL_RoutingService_attach_processor_plugin(service, table, "host.p"));
    EXPECT_TRUE(log_.contains("service not in stopped state"));
    ASSERT_TRUE(QEL_RoutingService_stop(service));
    EXPECT_TRUE(QEL_RoutingService_attach_processor_plugin(service, table, "host.p"));
    QEL_RoutingService_delete(service);
}

TEST_F(PublicApiTest, DeprecatedGlobalsCallsChangeNothing) {
    const DDS_UnsignedLong references = QEL_RoutingService_get_globals_reference_countI();
    EXPECT_TRUE(QEL_RoutingService_initialize_globals());
    EXPECT_TRUE(log_.contains("Calling 'QEL_RoutingService_initialize_globals()' is no longer"));
    EXPECT_TRUE(QEL_RoutingService_finalize_globals());
    EXPECT_EQ(QEL_RoutingService_get_globals_reference_countI(), references);
    EXPECT_TRUE(QEL_RoutingService_initialize_globalsI());
    EXPECT_EQ(QEL_RoutingService_get_globals_reference_countI(), references + 1);
    EXPECT_TRUE(QEL_RoutingService_finalize_globalsI());
    EXPECT_EQ(QEL_RoutingService_get_globals_reference_countI(), references);
    // The underflow can be provoked only when nobody else holds the globals. With a starting count
    // of 1, one more finalize would take away another holder's reference instead of failing.
    if (references == 0) {
        log_.clear();
        EXPECT_FALSE(QEL_RoutingService_finalize_globalsI());
        EXPECT_TRUE(log_.contains("ROUTERServiceGlobals_g_referenceCount == 0")) << log_.text();
    }
}

TEST_F(PublicApiTest, LoggerPrintsWhenTheLevelIsInTheMask) {
    // The second argument is the message's level and the first is the mask it is tested against:
    // level 2 is in the warning mask and prints, level 1 is not and stays silent.
    QEL_RoutingServiceLogger_log_with_mask(QEL_LOG_BIT_WARN, 2, "printed %d", 1);
    QEL_RoutingServiceLogger_log_with_mask(QEL_LOG_BIT_WARN, 1, "hidden %d", 2);
    EXPECT_TRUE(log_.contains("printed 1"));
    EXPECT_FALSE(log_.contains("hidden 2"));
    // From here the configured verbosity decides instead of a mask given by the caller: level 2 is
    // dropped and level 1 still passes. The log is not cleared in between, so each message has its
    // own text.
    QEL_RoutingServiceLogger_set_verbosity(QEL_ROUTING_SERVICE_LOG_VERBOSITY_EXCEPTIONS);
    QEL_RoutingServiceLogger_log(2, "a warning %s", "dropped");
    QEL_RoutingServiceLogger_log(1, "an error %s", "kept");
    EXPECT_FALSE(log_.contains("a warning dropped"));
    EXPECT_TRUE(log_.contains("an error kept"));
}

} // namespace
} // namespace qel::router::testing
