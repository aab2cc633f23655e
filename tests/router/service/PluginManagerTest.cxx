// Plug-ins declared in the configuration, attached by the host, and built in.
#include "ServiceTestSupport.hpp"

#include "qel/Version.h"
#include "qel/routing/LegacyAdapterPlugin.h"
#include "router/service/PluginManager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qel::router::testing {
namespace {

// Builds the smallest service that makes a start use a plug-in: one domain route with one
// connection whose plugin_name is the given text. Starting such a service looks the plug-in up and
// creates it, so a plug-in that cannot be had shows up as a failed start. Both arguments are
// pasted in unescaped and must hold no XML special characters.
std::string serviceWithConnection(const char *name, const char *pluginName) {
    return std::string("<routing_service name=\"") + name + "\"><domain_route name=\"D\">" +
           "<connection name=\"C\" plugin_name=\"" + pluginName + "\"/>" +
           "</domain_route></routing_service>";
}

// Adds no state of its own; deriving from the shared fixture gives these tests a suite name of
// their own.
class PluginManagerTest : public ServiceTest {};

// Follows one declared plug-in through start, stop and a second start: the first use creates it,
// the stop deletes it and empties the manager, and the restart creates it afresh.
TEST_F(PluginManagerTest, DeclaredPluginIsCreatedOnFirstUseWithItsFourProperties) {
    ROUTERService *service = create(configXml(serviceWithConnection("S", "Lib::Adapter")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    ASSERT_NE(state, nullptr);
    // The counters are compared with values taken here, so the test does not depend on them
    // beginning at zero.
    const int created = state->createCount;
    const int deleted = state->deleteCount;

    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    EXPECT_EQ(state->createCount, created + 1);
    const std::string properties = state->properties;
    // The recorded text is a run of name=value; entries. Where the value is known it is matched
    // together with the closing semicolon, so a longer value would not pass; for group_name and
    // verbosity only the presence of the name is checked.
    EXPECT_NE(properties.find("own.setting=42;"), std::string::npos) << properties;
    EXPECT_NE(properties.find("qel.routing_service.app_name=" +
                              std::string(service->context.routingServiceName) + ";"),
              std::string::npos)
        << properties;
    EXPECT_NE(properties.find("qel.routing_service.group_name="), std::string::npos);
    // QEL_VERSION_TEXT has to be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_NE(properties.find("qel.routing_service.version=" QEL_VERSION_TEXT ";"),
              std::string::npos)
        << properties;
    EXPECT_NE(properties.find("qel.routing_service.verbosity="), std::string::npos);

    // Every other declared plug-in stays registered but uncreated.
    ROUTERPlugin *other =
        ROUTERPluginManager_lookupPluginByName(service->context.pluginLoader, "Lib::Processor");
    // Looking a plug-in up by name returns its registration record and must not create the
    // instance, or the null check that follows would fail.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->_pluginInstance, nullptr);

    ASSERT_TRUE(ROUTERService_stop(service));
    EXPECT_EQ(state->deleteCount, deleted + 1);
    // Stop drops the registrations as well, including those of plug-ins that were never created,
    // so the next start has to register everything again.
    EXPECT_EQ(ROUTERPluginManager_getPluginCount(service->context.pluginLoader), 0);

    // A second start hands the four properties once each again.
    ASSERT_TRUE(ROUTERService_start(service));
    const std::string again = state->properties;
    // Counts the occurrences of a name by searching again from one character past each hit. In
    // "a=1;a=1;" the name "a=" is found at 0 and at 4, which gives 2; a name that is absent gives
    // 0.
    auto count = [&again](const std::string &name) {
        size_t n = 0;
        for (size_t at = again.find(name); at != std::string::npos; at = again.find(name, at + 1)) {
            ++n;
        }
        return n;
    };
    // A count of 2 would mean that the entries of the first start were still in place when the
    // second start added its own.
    EXPECT_EQ(count("qel.routing_service.app_name="), 1u) << again;
    EXPECT_EQ(count("qel.routing_service.group_name="), 1u);
    EXPECT_EQ(count("qel.routing_service.version="), 1u);
    EXPECT_EQ(count("qel.routing_service.verbosity="), 1u);
}

// The table's class is one the manager does not know. The start must fail, and the table must
// still be released through the delete function it carries, exactly once.
TEST_F(PluginManagerTest, TableOfUnknownClassIsRefusedAndDeletedThroughItsOwnDelete) {
    ROUTERService *service = create(configXml(serviceWithConnection("S", "Lib::Bad")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    const int deleted = state->deleteCount;
    // Cleared so that the checks below can match only what this start logs, not what was logged
    // while the service was created.
    log_.clear();
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("invalid initialization of plugin=Lib::Bad")) << log_.text();
    EXPECT_TRUE(log_.contains("plugin shall be initialized with "
                              "QEL_RoutingService[Adapter|Transformation|Processor]_initialize"));
    EXPECT_EQ(state->deleteCount, deleted + 1);
    EXPECT_FALSE(ROUTERService_isStarted(service));

    // A retried creation hands the engine's properties once, as the first did.
    EXPECT_FALSE(ROUTERService_start(service));
    // The first and the last occurrence are at the same place unless the name appears twice. The
    // check of group_name after it shows that the engine's properties did reach the retried
    // creation.
    const std::string properties = state->properties;
    EXPECT_EQ(properties.find("qel.routing_service.app_name="),
              properties.rfind("qel.routing_service.app_name="))
        << properties;
    EXPECT_NE(properties.find("qel.routing_service.group_name="), std::string::npos);
}

// A plug-in built against another minor version is reported but still used, so the start has to
// succeed.
TEST_F(PluginManagerTest, TableOfAnotherMinorVersionIsUsedAfterTwoWarnings) {
    ROUTERService *service = create(configXml(serviceWithConnection("S", "Lib::OtherMinor")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    log_.clear();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    EXPECT_TRUE(log_.contains("plugin=Lib::OtherMinor built with a different major version of"))
        << log_.text();
    // Keeps this build's major and release numbers and raises the minor by one: a build numbered
    // 3.4.1 would expect 3.5.1 here.
    const std::string otherMinor = std::to_string(QEL_VERSION_MAJOR) + "." +
                                   std::to_string(QEL_VERSION_MINOR + 1) + "." +
                                   std::to_string(QEL_VERSION_RELEASE);
    EXPECT_TRUE(log_.contains("current version=" QEL_VERSION_TEXT "; plugin built with version=" +
                              otherMinor));
}

// Runs each kind of failure through a whole service. The connection that needs the plug-in makes
// the start fail, and a second start must try again and report the same cause instead of
// remembering the first result.
TEST_F(PluginManagerTest, FailedCreationsFailTheEntityThatAskedAndAreRetried) {
    struct Case {
        const char *plugin;
        const char *expected;
    };
    // The cases fail at different points: a create function that runs and refuses, a create
    // function that cannot be loaded from its library, a name with no registration behind it, and
    // a Java plug-in.
    const Case cases[] = {
        {"Lib::Failing", "Adapter error (adapter=Lib::Failing, retcode=0: test plug-in refuses)"},
        {"Lib::Missing", "load plugin's create function from library"},
        {"Lib::Nowhere", "!adapter Lib::Nowhere not found"},
        {"Lib::Java", "Java JNI support"},
    };
    for (const Case &c : cases) {
        // Names the plug-in in any failure message, since the cases share the same assertions.
        SCOPED_TRACE(c.plugin);
        ROUTERService *service = create(configXml(serviceWithConnection("S", c.plugin)), "S");
        ASSERT_NE(service, nullptr) << log_.text();
        log_.clear();
        EXPECT_FALSE(ROUTERService_start(service));
        EXPECT_TRUE(log_.contains(c.expected)) << log_.text();
        // Without this second clearing, the text of the first start would satisfy the check made
        // after the retry.
        log_.clear();
        EXPECT_FALSE(ROUTERService_start(service));
        EXPECT_TRUE(log_.contains(c.expected)) << log_.text();
    }
}

// An adapter with the older interface is not registered as it is: the manager holds a bridge that
// offers the extended interface and passes the deletion on to the wrapped table.
TEST_F(PluginManagerTest, LegacyAdapterIsWrappedAndDeletedThroughTheBridge) {
    ROUTERService *service = create(configXml(serviceWithConnection("S", "Lib::Legacy")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    const int deleted = state->deleteCount;
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ROUTERPluginInstance *instance =
        ROUTERPluginManager_lookupPluginInstance(service->context.pluginLoader, "Lib::Legacy");
    ASSERT_NE(instance, nullptr);
    // The plug-in itself supplies an older table, so the extended class seen here shows that the
    // instance is the bridge.
    EXPECT_EQ(instance->_init, ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    ASSERT_TRUE(ROUTERService_stop(service));
    // Deleting the bridge must reach the plug-in's own delete once and no more.
    EXPECT_EQ(state->deleteCount, deleted + 1);
}

// An older table the bridge refuses is deleted by the bridge alone; a host's table is checked
// before wrapping and stays with the host.
TEST_F(PluginManagerTest, AnIncompleteLegacyAdapterIsDeletedOnceOrLeftWithTheHost) {
    ROUTERService *service =
        create(configXml(serviceWithConnection("S", "Lib::IncompleteLegacy")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    const int deleted = state->deleteCount;
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("create connection function not defined")) << log_.text();
    // A difference of 2 would mean that the bridge and the manager had each deleted the same
    // table.
    EXPECT_EQ(state->deleteCount, deleted + 1);

    ROUTERService *attaching = create(configXml("<routing_service name=\"T\"/>"), "T");
    ASSERT_NE(attaching, nullptr) << log_.text();
    // A table made by the host is viewed through the older adapter's public type so that one
    // required operation can be blanked. Its deleteFunction is left in place, because the test
    // needs it at the end.
    TestPluginTable *table = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER);
    auto *legacy = reinterpret_cast<QEL_RoutingServiceAdapterPlugin *>(table);
    legacy->adapter_plugin_delete_connection = nullptr;
    log_.clear();
    EXPECT_FALSE(ROUTERService_attachAdapterPlugin(
        attaching, reinterpret_cast<ROUTERPluginInstance *>(table), "host.incomplete"));
    EXPECT_TRUE(log_.contains("delete connection function not defined")) << log_.text();
    // The count is the same as after the first half, so the refused attach did not touch the
    // host's table.
    EXPECT_EQ(state->deleteCount, deleted + 1);
    // After the refusal the table is still the test's own, so it has to be released here.
    table->deleteFunction(table, nullptr);
}

// Covers what a host may attach as an adapter and who owns the table afterwards: on success the
// service takes it over, on refusal the caller keeps it.
TEST_F(PluginManagerTest, AttachedAdaptersOfBothInterfacesAreRegisteredAndOthersRefused) {
    ROUTERService *service = create(configXml("<routing_service name=\"S\"/>"), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginState *state = pluginState();
    ROUTERPluginManager *manager = service->context.pluginLoader;

    TestPluginTable *ext = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(ext), "host.ext"));
    // An extended adapter is registered as it was given, so the lookup returns the very same
    // pointer.
    EXPECT_EQ(ROUTERPluginManager_lookupPluginInstance(manager, "host.ext"),
              reinterpret_cast<ROUTERPluginInstance *>(ext));

    TestPluginTable *legacy = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER);
    ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(legacy), "host.legacy"));
    ROUTERPluginInstance *bridge = ROUTERPluginManager_lookupPluginInstance(manager, "host.legacy");
    ASSERT_NE(bridge, nullptr);
    // For the older interface the lookup returns a different object of the extended class, which
    // is the bridge around the attached table.
    EXPECT_EQ(bridge->_init, ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    EXPECT_NE(bridge, reinterpret_cast<ROUTERPluginInstance *>(legacy));

    // A processor table is not an adapter: refused, and left with its owner.
    TestPluginTable *processor = newPluginTable(ROUTER_PLUGIN_CLASS_PROCESSOR);
    log_.clear();
    EXPECT_FALSE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(processor), "host.notAdapter"));
    EXPECT_TRUE(log_.contains("invalid initialization of plugin=host.notAdapter")) << log_.text();
    // A refused attach must leave no record under its name.
    EXPECT_EQ(ROUTERPluginManager_lookupPluginByName(manager, "host.notAdapter"), nullptr);
    // Released before the baseline below is read, so this deletion does not enter the later
    // counts.
    processor->deleteFunction(processor, nullptr);

    // Every refusal leaves the table with the caller, a duplicate name included; the first stays.
    const int deleted = state->deleteCount;
    // Three name clashes follow, and none of them may delete the table passed in or replace the
    // adapter registered first.
    TestPluginTable *duplicate = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    EXPECT_FALSE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(duplicate), "host.ext"));
    EXPECT_TRUE(log_.contains("plugin already exists"));
    EXPECT_EQ(ROUTERPluginManager_lookupPluginInstance(manager, "host.ext"),
              reinterpret_cast<ROUTERPluginInstance *>(ext));
    // The older interface needs its own case: whatever bridge the attach makes for the table must
    // be given up without deleting the table inside it.
    TestPluginTable *legacyDuplicate = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER);
    EXPECT_FALSE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(legacyDuplicate), "host.legacy"));
    // Adapters and processors share one set of names, so a processor cannot take "host.ext" while
    // an adapter holds it.
    TestPluginTable *second = newPluginTable(ROUTER_PLUGIN_CLASS_PROCESSOR);
    EXPECT_FALSE(ROUTERService_attachProcessorPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(second), "host.ext"));
    EXPECT_EQ(state->deleteCount, deleted);
    // Still the caller's and whole: deleting them is the caller's job.
    for (TestPluginTable *table : {duplicate, legacyDuplicate, second}) {
        table->deleteFunction(table, nullptr);
    }
    // One deletion for each of the three tables in the loop, and none from the refused attaches.
    EXPECT_EQ(state->deleteCount, deleted + 3);
}

// An attached plug-in lasts for one run. Stop removes it with the other registrations, and since
// the configuration does not declare it, the next start cannot bring it back.
TEST_F(PluginManagerTest, AttachedPluginIsGoneAfterStopAndStart) {
    ROUTERService *service = create(configXml(serviceWithConnection("S", "host.adapter")), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    TestPluginTable *table = newPluginTable(ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    // The attach must come before the start, because the connection in the configuration looks for
    // "host.adapter" while the service starts.
    ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(table), "host.adapter"));
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    ASSERT_TRUE(ROUTERService_stop(service));
    EXPECT_EQ(ROUTERPluginManager_lookupPluginByName(service->context.pluginLoader, "host.adapter"),
              nullptr);
    log_.clear();
    // The connection still names the plug-in but nothing is registered under that name now, so the
    // start fails in the lookup.
    EXPECT_FALSE(ROUTERService_start(service));
    EXPECT_TRUE(log_.contains("!adapter host.adapter not found")) << log_.text();
}

TEST_F(PluginManagerTest, BuiltinsAreRegisteredByEveryStart) {
    ROUTERService *service = create(configXml("<routing_service name=\"S\"/>"), "S");
    ASSERT_NE(service, nullptr) << log_.text();
    // Two rounds are needed because stop empties the manager: built-ins registered only when the
    // service is created would pass the first round and fail the second.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
        ROUTERPluginManager *manager = service->context.pluginLoader;
        ROUTERPluginInstance *dds =
            ROUTERPluginManager_lookupPluginInstance(manager, "qel.routingservice.adapters.dds");
        ASSERT_NE(dds, nullptr);
        EXPECT_EQ(dds->_init, ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
        // The cache adapter and routing processor are created on first use, without properties.
        ROUTERPlugin *processor =
            ROUTERPluginManager_lookupPluginByName(manager, "qel.routingservice.RoutingProcessor");
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->_pluginInstance, nullptr);
        // Asking the record for its instance is what creates it: the pointer was null just before,
        // and a processor table must come back now.
        ROUTERPluginInstance *table = ROUTERPlugin_getInstance(processor);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->_init, ROUTER_PLUGIN_CLASS_PROCESSOR);
        EXPECT_NE(ROUTERPluginManager_lookupPluginByName(manager, "qel.routingservice.cache"),
                  nullptr);
        ASSERT_TRUE(ROUTERService_stop(service));
    }
}

// Checks how a library's short name becomes a path, both for names that match a file and for names
// that do not.
TEST(PluginDllPath, CandidatesAreTriedInOrder) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("qel_dllpath_" + std::to_string(getpid()));
    fs::create_directories(dir / "search");
    const fs::path previous = fs::current_path();
    // The expected results are relative paths, so the lookup must run with this directory as the
    // current one. The setting holds for the whole process, which is why the previous directory is
    // kept and restored below.
    fs::current_path(dir);
    // One byte is not a loadable library, so the results can rest only on whether the files exist.
    std::ofstream(dir / "libhere.so").put('x');
    std::ofstream(dir / "search" / "libinsearch.so").put('x');

    struct Case {
        const char *search;
        const char *library;
        std::string expected;
    };
    // "here" is found in the current directory and "insearch" in the search directory, both with
    // "lib" and ".so" added. With "." as the search directory, "insearch" is not found, since its
    // file lies one level down, and the name comes back unchanged, as "nowhere" does.
    const Case cases[] = {
        {"search", "here", "libhere.so"},
        {"search", "insearch", "search/libinsearch.so"},
        {".", "insearch", "insearch"},
        {"search", "nowhere", "nowhere"},
    };
    for (const Case &c : cases) {
        char *path = ROUTERPlugin_getDllPath(c.search, c.library);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::string(path), c.expected) << c.library;
        // The returned string belongs to the caller, also when it is only the unchanged name.
        DDS_String_free(path);
    }
    // Leaves the directory before deleting it, so the process is not left with a current directory
    // that no longer exists.
    fs::current_path(previous);
    fs::remove_all(dir);
}

} // namespace
} // namespace qel::router::testing

namespace qel::router::testing {
namespace {

// A library declared with the older tags must work like any other: it is read, its plug-in is
// created by the start, and the only difference is a warning that names the new tag.
TEST_F(PluginManagerTest, OlderLibraryTagsAreReadWithADeprecationWarning) {
    // The path is given without the "lib" prefix and the ".so" ending, as in the path lookup
    // tested above.
    const std::string dll = std::string(QEL_TEST_PLUGIN_DIR) + "/qeltestplugin";
    const std::string xml = "<dds><adapter_library name=\"Old\"><adapter_plugin name=\"A\"><dll>" +
                            dll +
                            "</dll><create_function>TestPlugin_createAdapter</create_function>"
                            "</adapter_plugin></adapter_library>"
                            "<routing_service name=\"S\"><domain_route name=\"D\">"
                            "<connection name=\"C\" plugin_name=\"Old::A\"/></domain_route>"
                            "</routing_service></dds>";
    ROUTERService *service = create(xml, "S");
    ASSERT_NE(service, nullptr) << log_.text();
    // The log is cleared after creation and the warning is still expected, so it has to come from
    // the start, when the libraries are read.
    log_.clear();
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    EXPECT_TRUE(log_.contains("tag <adapter_library> is deprecated, use <plugin_library> instead"))
        << log_.text();
    // The name to look up joins the library's name and the plug-in's name with "::".
    EXPECT_NE(ROUTERPluginManager_lookupPluginInstance(service->context.pluginLoader, "Old::A"),
              nullptr);
}

} // namespace
} // namespace qel::router::testing
