// Processors and transformations: plug-in references, properties, the built-in routing
// processor's reference to its record, type resolution and updates.
#include "CfgTestSupport.hpp"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFileProcessorTransformationTest = CfgTest;

// Holds one plug-in of each kind under "Lib", so that a reference can name a plug-in that exists
// but is of the wrong kind, such as Lib::T from a processor.
const char *const kLibrary =
    "<plugin_library name=\"Lib\">"
    "<processor_plugin name=\"P\"><dll>p</dll><create_function>f</create_function>"
    "</processor_plugin>"
    "<transformation_plugin name=\"T\"><dll>t</dll><create_function>f</create_function>"
    "</transformation_plugin>"
    "<adapter_plugin name=\"A\"><dll>a</dll><create_function>f</create_function>"
    "</adapter_plugin></plugin_library>";

// One input on participant 1 and one output on participant 2, without type names; enough for a
// topic route whose ports are not the subject of the test.
const char *const kPorts =
    "<input name=\"in\" participant=\"1\"/><output name=\"out\" participant=\"2\"/>";

// Builds a property block with a single element. Name and value go into the XML unescaped, so they
// must not contain markup characters.
std::string property(const char *name, const char *value) {
    return std::string("<property><value><element><name>") + name + "</name><value>" + value +
           "</value></element></value></property>";
}

// A reference is refused when plugin_name is absent or when it finds a plug-in of another kind. A
// name that finds nothing, such as Nowhere::P, is accepted at load time, so code that uses the
// record cannot assume the plug-in was found. An element directly under the session has no route
// or port to belong to and fails on its parent.
TEST_F(CfgFileProcessorTransformationTest, PluginReferencesAreChecked) {
    struct Case {
        std::string routes;
        const char *failure; // nullptr: accepted
    } cases[] = {
        {std::string("<topic_route name=\"R\"><processor/>") + kPorts + "</topic_route>",
         "attribute=plugin_name is required"},
        {std::string("<topic_route name=\"R\"><processor plugin_name=\"Lib::T\"/>") + kPorts +
             "</topic_route>",
         "invalid plugin name"},
        {"<processor plugin_name=\"Lib::P\"/>", "invalid parent"},
        {std::string("<topic_route name=\"R\"><processor plugin_name=\"Lib::P\"/>") + kPorts +
             "</topic_route>",
         nullptr},
        {std::string("<topic_route name=\"R\"><processor plugin_name=\"Nowhere::P\"/>") + kPorts +
             "</topic_route>",
         nullptr},
        {"<topic_route name=\"R\"><input name=\"in\" participant=\"1\"><transformation/></input>"
         "</topic_route>",
         "attribute=plugin_name is required"},
        {"<topic_route name=\"R\"><input name=\"in\" participant=\"1\"><transformation "
         "plugin_name=\"Lib::A\"/></input></topic_route>",
         "invalid plugin name"},
        {"<transformation plugin_name=\"Lib::T\"/>", "invalid parent"},
        {"<topic_route name=\"R\"><input name=\"in\" participant=\"1\"><transformation "
         "plugin_name=\"Lib::T\"><output_type_name>X</output_type_name><output_connection_name>"
         "nobody</output_connection_name></transformation></input></topic_route>",
         "referenced connection"},
        {std::string("<topic_route name=\"R\"><transformation plugin_name=\"Nowhere::T\"/>") +
             kPorts + "</topic_route>",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routes);
        freshParser();
        const bool loaded = loadObjects(configuration(c.routes, "", kLibrary));
        // Checks both directions: a case with a failure text must not load, and a case without one
        // must.
        EXPECT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
        }
    }
}

// The built-in processor receives its own record through its properties: the one entry in
// "properties" is named after the plug-in and its value is the address of the processor record.
// Properties from the document therefore live in stringProperties, where they cannot be confused
// with that pointer.
TEST_F(CfgFileProcessorTransformationTest,
       TheBuiltinProcessorKeepsItsReferenceFirstAndItsStringsApart) {
    ASSERT_TRUE(
        loadObjects(configuration("<topic_route name=\"R\"><processor plugin_name=\"" +
                                  std::string(ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) + "\">" +
                                  property("k", "v") + "</processor>" + kPorts + "</topic_route>")))
        << log_.text();
    ROUTERCfgFileTopicRoute *live = route("R");
    ROUTERCfgFileProcessor *processor = ROUTERCfgFileAbstractRoute_getXmlProcessor(&live->_parent);
    ASSERT_NE(processor, nullptr);
    // The route has a processor element of its own, so no default one was generated beside it.
    EXPECT_EQ(live->_parent._xmlDefaultProcessor, nullptr);
    EXPECT_EQ(ROUTERCfgFileProcessor_getParentXmlTopicRoute(processor), &live->_parent);
    ASSERT_EQ(processor->properties.count, 1);
    // False marks the values as raw pointers. Code that handled this list as strings would read
    // the processor record as text.
    EXPECT_FALSE(processor->properties.string_values);
    EXPECT_STREQ(processor->properties.properties[0].name, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    EXPECT_EQ(processor->properties.properties[0].value, processor);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&processor->stringProperties, "k"),
                 "v");

    // An update copy names the live record, which outlives it.
    const std::string path =
        std::string("S::D::Sess::R::") + QELXMLUTILSObject_getName(processor->xmlObject);
    // The processor element has no name attribute, so the last part of the path is taken from the
    // name its XML object carries.
    QELXMLUTILSObject *copy =
        updateCopy(path, "<processor>" + property("k", "v2") + "</processor>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileProcessor *>(QELXMLUTILSObject_getUserData(copy));
    // The update text has no plugin_name; the copy took it from the live processor. It needs the
    // name to know that it is the built-in one and must hold the reference checked below.
    EXPECT_STREQ(update->pluginName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    ASSERT_EQ(update->properties.count, 1);
    EXPECT_EQ(update->properties.properties[0].value, processor);
    DDS_Long updated = 0;
    // The return value reports success, while the out parameter tells whether something changed;
    // the two must be read separately.
    ASSERT_EQ(ROUTERCfgFileProcessor_update(&updated, processor, update), 1) << log_.text();
    // The copy goes away before the live record is examined, so "v2" must by then be held by the
    // live record itself and not by memory of the copy.
    deleteCopy(copy);
    EXPECT_EQ(updated, 1);
    ASSERT_EQ(processor->properties.count, 1);
    EXPECT_EQ(processor->properties.properties[0].value, processor);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&processor->stringProperties, "k"),
                 "v2");
}

// An update that repeats the current value succeeds but leaves the flag at 0, so a caller can tell
// a real change from a repeated request.
TEST_F(CfgFileProcessorTransformationTest, ProcessorUpdatesRaiseTheFlagOnlyForChangedProperties) {
    ASSERT_TRUE(
        loadObjects(configuration("<topic_route name=\"R\"><processor name=\"p\" "
                                  "plugin_name=\"Lib::P\">" +
                                  property("k", "v") + "</processor>" + kPorts + "</topic_route>")))
        << log_.text();
    auto *live = static_cast<ROUTERCfgFileProcessor *>(object("S::D::Sess::R::p"));
    ASSERT_NE(live, nullptr);
    struct Case {
        const char *value;
        DDS_Long updated;
    } cases[] = {{"v", 0}, {"w", 1}};
    // The cases share one live processor, so their order matters. It was loaded with k=v: the
    // first update writes v over v and gives 0, the second writes w over v and gives 1. In reverse
    // order both would count as changes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Without plugin_name: an update keeps the live plug-in.
        QELXMLUTILSObject *copy =
            updateCopy("S::D::Sess::R::p", "<processor>" + property("k", c.value) + "</processor>");
        ASSERT_NE(copy, nullptr) << log_.text();
        DDS_Long updated = 0;
        ASSERT_EQ(ROUTERCfgFileProcessor_update(
                      &updated, live,
                      static_cast<ROUTERCfgFileProcessor *>(QELXMLUTILSObject_getUserData(copy))),
                  1);
        deleteCopy(copy);
        EXPECT_EQ(updated, c.updated);
        EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&live->properties, "k"), c.value);
        EXPECT_STREQ(live->pluginName, "Lib::P");
    }
}

// Processors can also be made from parameters, without an XML element. The plug-in name must then
// be kept in full whatever its length.
TEST_F(CfgFileProcessorTransformationTest, ProcessorsFromLongPluginNames) {
    ASSERT_TRUE(loadObjects(
        configuration(std::string("<topic_route name=\"R\">") + kPorts + "</topic_route>")))
        << log_.text();
    // The first two lengths differ by a single character and the third is far longer, so a limit
    // on the stored name would show as a shortened string in the comparison below.
    for (size_t length : {size_t{228}, size_t{229}, size_t{1000}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        ROUTERCfgFileProcessor *processor =
            ROUTERCfgFileProcessor_newFromParameters(parser(), &route("R")->_parent, name.c_str());
        ASSERT_NE(processor, nullptr) << log_.text();
        EXPECT_EQ(std::string(processor->pluginName), name);
        // A processor made this way belongs to the caller, who deletes it here before the next one
        // is made for the same route.
        ROUTERCfgFileProcessor_delete(processor);
    }
}

// Follows a transformation on an input port from type resolution at load through an update. The
// output type is found by its registered name on a participant of the domain route, and the input
// side comes from the port that holds the transformation.
TEST_F(CfgFileProcessorTransformationTest, TransformationTypesResolveThroughTheDomainRoute) {
    std::string text = configuration(
        "<topic_route name=\"R\"><input name=\"in\" participant=\"1\"><transformation "
        "name=\"t\" plugin_name=\"Lib::T\"><output_type_name>Shape</output_type_name>" +
            property("k", "v") +
            "</transformation></input><output name=\"out\" participant=\"2\"/></topic_route>",
        "",
        std::string(kLibrary) + "<types><struct name=\"ShapeType\"><member name=\"x\" "
                                "type=\"long\"/></struct></types>");
    const std::string anchor = "<participant name=\"2\"><domain_id>1</domain_id>";
    // The registration is patched in right behind the domain_id of participant 2. The anchor must
    // match the text of configuration() exactly: without a match, find() gives npos, the sum wraps
    // round to a small offset, and the element lands in the wrong place.
    text.insert(text.find(anchor) + anchor.size(),
                "<register_type name=\"Shape\" type_ref=\"ShapeType\"/>");
    ASSERT_TRUE(loadObjects(text)) << log_.text();
    auto *transformation =
        static_cast<ROUTERCfgFileTransformation *>(object("S::D::Sess::R::in::t"));
    ASSERT_NE(transformation, nullptr);
    EXPECT_EQ(ROUTERCfgFileTransformation_getParentXmlStreamPort(transformation),
              &routePort("R", "in")->_parent);
    // The transformation names no output connection. It gets "2" because that is the participant
    // where Shape was registered above.
    EXPECT_STREQ(transformation->outputTypeConnection, "2");
    ASSERT_NE(transformation->outputTypeCode, nullptr);
    // The registered name and the type's own name differ: Shape leads through type_ref to the
    // struct, so the type code is called ShapeType.
    EXPECT_STREQ(DDS_TypeCode_name(transformation->outputTypeCode, nullptr), "ShapeType");
    // The port filled in its own side.
    EXPECT_STREQ(transformation->inputRegisteredTypeName, "in");
    EXPECT_STREQ(transformation->inputTypeConnection, "1");

    // Only the properties of a running transformation change.
    QELXMLUTILSObject *copy = updateCopy(
        "S::D::Sess::R::in::t", "<transformation plugin_name=\"Lib::Other\"><output_type_name>Else"
                                "</output_type_name>" +
                                    property("k", "w") + "</transformation>");
    ASSERT_NE(copy, nullptr) << log_.text();
    DDS_Long updated = 0;
    // The copy also asks for another plug-in and another output type. The update still succeeds
    // and takes over just the property, from k=v to k=w; the other two differences are passed over
    // without an error, as the checks on pluginName and outputRegisteredTypeName show.
    ASSERT_EQ(ROUTERCfgFileTransformation_update(
                  &updated, transformation,
                  static_cast<ROUTERCfgFileTransformation *>(QELXMLUTILSObject_getUserData(copy))),
              1);
    deleteCopy(copy);
    EXPECT_EQ(updated, 1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&transformation->properties, "k"),
                 "w");
    EXPECT_STREQ(transformation->pluginName, "Lib::T");
    EXPECT_STREQ(transformation->outputRegisteredTypeName, "Shape");

    // An update copy without plugin_name keeps the live plug-in; a port cannot gain one.
    copy = updateCopy("S::D::Sess::R::in::t", "<transformation/>");
    ASSERT_NE(copy, nullptr) << log_.text();
    EXPECT_STREQ(
        static_cast<ROUTERCfgFileTransformation *>(QELXMLUTILSObject_getUserData(copy))->pluginName,
        "Lib::T");
    deleteCopy(copy);
    log_.clear();
    // Here the refusal comes while the copy is being built, so there is no copy to delete and no
    // update call to make.
    EXPECT_EQ(updateCopy("S::D::Sess::R::out",
                         "<output><transformation plugin_name=\"Lib::T\"/></output>"),
              nullptr);
    EXPECT_TRUE(logged("transformation cannot be added in an update operation")) << log_.text();
}

} // namespace
} // namespace qel::router::testing
