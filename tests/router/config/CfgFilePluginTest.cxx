// Plug-in libraries and their plug-ins.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFilePlugin.h"
#include "router/config/CfgFilePluginLibrary.h"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFilePluginTest = CfgTest;

// Pairs a plug-in element with a fragment the log must hold after the load fails. The fragment is
// matched as a substring, so the text around it may change without touching the table.
struct RefusedPlugin {
    const char *plugin;
    const char *message;
};

// Each element lacks exactly what its kind needs: a native adapter its dll, a processor or
// transformation its create_function, a Java adapter its class_name. The Java case does give a
// dll, which shows that a dll does not stand in for the class.
TEST_F(CfgFilePluginTest, IncompletePluginsAreRefused) {
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    const RefusedPlugin cases[] = {
        {"<adapter_plugin name=\"A\"><create_function>f</create_function></adapter_plugin>",
         "missing dll"},
        {"<processor_plugin name=\"A\"><dll>d</dll></processor_plugin>", "missing create_function"},
        {"<java_adapter_plugin name=\"A\"><dll>d</dll></java_adapter_plugin>",
         "missing class_name"},
        {"<transformation_plugin name=\"A\"><dll>d</dll></transformation_plugin>",
         "missing create_function"},
    };
    for (const RefusedPlugin &c : cases) {
        SCOPED_TRACE(c.plugin);
        freshParser();
        // The reader's own checks are the subject here. With schema validation on, an
        // adapter_plugin without create_function would already be refused by the schema, and the
        // expected message would not come from the plug-in reader.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        // Two cases expect the same "missing create_function", so a message left from the earlier
        // one could satisfy the later.
        log_.clear();
        EXPECT_FALSE(load(std::string("<dds><plugin_library name=\"L\">") + c.plugin +
                          "</plugin_library></dds>"));
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    }
}

TEST_F(CfgFilePluginTest, PluginsAreReadAndIterated) {
    ASSERT_TRUE(load(R"xml(<dds>
      <plugin_library name="Empty"/>
      <plugin_library name="L">
        <java_adapter_plugin name="J"><class_name>a.b.MyAdapter</class_name></java_adapter_plugin>
        <processor_plugin name="P">
          <dll>proc</dll><create_function>Proc_create</create_function>
          <property><value>
            <element><name>k</name><value>1</value></element>
            <element><name>k</name><value>2</value></element>
            <element><name>only</name></element>
          </value></property>
        </processor_plugin>
        <adapter_plugin name="A"><dll>ad</dll><create_function>Ad_create</create_function></adapter_plugin>
      </plugin_library>
    </dds>)xml"))
        << log_.text();
    auto *empty = static_cast<ROUTERCfgFilePluginLibrary *>(object("Empty"));
    ASSERT_NE(empty, nullptr);
    // A library without children is a valid record, and its iteration ends at once with null.
    EXPECT_EQ(ROUTERCfgFilePluginLibrary_getFirstPlugin(empty), nullptr);

    auto *library = static_cast<ROUTERCfgFilePluginLibrary *>(object("L"));
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(library->name, "L");
    ROUTERCfgFilePlugin *java = ROUTERCfgFilePluginLibrary_getFirstPlugin(library);
    ASSERT_NE(java, nullptr);
    EXPECT_STREQ(java->name, "J");
    // The dotted class name is stored with slashes, the form JNI uses for class look-up:
    // a.b.MyAdapter becomes a/b/MyAdapter.
    EXPECT_STREQ(java->javaClassName, "a/b/MyAdapter");
    EXPECT_EQ(java->dll, nullptr);
    EXPECT_EQ(java->createFunction, nullptr);
    // Being an adapter and being Java are separate questions: this plug-in answers yes to both,
    // the native adapter "A" below only to the first.
    EXPECT_TRUE(ROUTERCfgFilePlugin_isAdapter(java));
    EXPECT_TRUE(ROUTERCfgFilePlugin_isJava(java));
    EXPECT_FALSE(ROUTERCfgFilePlugin_isProcessor(java));

    ROUTERCfgFilePlugin *processor = ROUTERCfgFilePluginLibrary_getNextPlugin(library, java);
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(ROUTERCfgFilePlugin_isProcessor(processor));
    EXPECT_FALSE(ROUTERCfgFilePlugin_isAdapter(processor));
    // The delete function is optional and stays null when the document gives none, so users of the
    // record must test it.
    EXPECT_EQ(processor->deleteFunction, nullptr);
    // The three elements give two properties: the second "k" replaces the value 1 with 2, and
    // "only", which has no value element, is stored with an empty string instead of being dropped.
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&processor->properties, "k"), "2");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&processor->properties, "only"), "");
    EXPECT_EQ(processor->properties.count, 2);

    ROUTERCfgFilePlugin *adapter = ROUTERCfgFilePluginLibrary_getNextPlugin(library, processor);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(ROUTERCfgFilePlugin_isAdapter(adapter));
    EXPECT_FALSE(ROUTERCfgFilePlugin_isJava(adapter));
    EXPECT_EQ(adapter->properties.count, 0);
    EXPECT_EQ(ROUTERCfgFilePluginLibrary_getNextPlugin(library, adapter), nullptr);
}

TEST_F(CfgFilePluginTest, LibraryIterationSkipsChildrenThatAreNoPlugins) {
    // Without validation a library may hold anything; only plug-ins are records of plug-ins.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // The stray note carries a name just like a plug-in does, so iteration must select children by
    // kind and not by whether they are named. The walk therefore gives A, then T, then null. The
    // adapter_library element yields the same library record as plugin_library.
    ASSERT_TRUE(load(R"xml(<dds><adapter_library name="L">
      <documentation>not a plug-in</documentation>
      <adapter_plugin name="A"><dll>d</dll><create_function>f</create_function></adapter_plugin>
      <note name="Stray"/>
      <transformation_plugin name="T"><dll>d</dll><create_function>g</create_function></transformation_plugin>
    </adapter_library></dds>)xml"))
        << log_.text();
    auto *library = static_cast<ROUTERCfgFilePluginLibrary *>(object("L"));
    ASSERT_NE(library, nullptr);
    ROUTERCfgFilePlugin *first = ROUTERCfgFilePluginLibrary_getFirstPlugin(library);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "A");
    ROUTERCfgFilePlugin *second = ROUTERCfgFilePluginLibrary_getNextPlugin(library, first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name, "T");
    EXPECT_TRUE(ROUTERCfgFilePlugin_isTransformation(second));
    EXPECT_EQ(ROUTERCfgFilePluginLibrary_getNextPlugin(library, second), nullptr);
}

} // namespace
} // namespace qel::router::testing
