// Route set-up: default processor, simple-route optimisation, transformation types, stream
// query proxying and the type checks between inputs and outputs.
#include "CfgTestSupport.hpp"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFileRouteSetUpTest = CfgTest;

// The two structs differ in member name and member type, so they are not equivalent. Tests can
// thus tell a mismatch of types from a mere difference in registered names.
const char *const kTypes =
    "<types><struct name=\"ShapeType\"><member name=\"x\" type=\"long\"/></struct>"
    "<struct name=\"OtherType\"><member name=\"y\" type=\"string\"/></struct>"
    "</types>";

// Participant 1 registers Shape and Other, participant 2 registers ShapeType as Same.
std::string typedConfiguration(const std::string &routes) {
    std::string text = configuration(routes, "", kTypes,
                                     "<register_type name=\"Shape\" type_ref=\"ShapeType\"/>"
                                     "<register_type name=\"Other\" type_ref=\"OtherType\"/>");
    const std::string anchor = "<participant name=\"2\"><domain_id>1</domain_id>";
    // The extra registrations passed to configuration() reach participant 1, so the one for
    // participant 2 is inserted into the finished text. It depends on the anchor being there word
    // for word, since the result of find() is used without a test.
    text.insert(text.find(anchor) + anchor.size(),
                "<register_type name=\"Same\" type_ref=\"ShapeType\"/>");
    return text;
}

// A topic route without a processor element is given a built-in one during the load. It is held in
// _xmlDefaultProcessor and is also what the general getter returns, so later code need not care
// whether the processor was written or generated.
TEST_F(CfgFileRouteSetUpTest, RoutesWithoutProcessorGetTheBuiltinOneOnce) {
    ASSERT_TRUE(
        loadObjects(configuration("<topic_route name=\"T\"><input name=\"in\" participant=\"1\"/>"
                                  "<output name=\"out\" participant=\"2\"/></topic_route>")))
        << log_.text();
    ROUTERCfgFileTopicRoute *live = route("T");
    ROUTERCfgFileProcessor *processor = live->_parent._xmlDefaultProcessor;
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(ROUTERCfgFileAbstractRoute_getXmlProcessor(&live->_parent), processor);
    EXPECT_STREQ(processor->pluginName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    EXPECT_EQ(ROUTERCfgFileProcessor_getParentXmlTopicRoute(processor), &live->_parent);
    ASSERT_EQ(processor->properties.count, 1);
    // The generated processor carries the same reference to its own record as one written in the
    // document.
    EXPECT_EQ(processor->properties.properties[0].value, processor);
    // No second default processor for an update copy.
    EXPECT_EQ(ROUTERCfgFileAbstractRoute_createDefaultProcessorConfiguration(&live->_parent),
              nullptr);
    QELXMLUTILSObject *copy = updateCopy("S::D::Sess::T", "<topic_route/>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    // The copy describes changes to a route that already has its default processor. Its null
    // pointer means that none was made for the copy, not that the live route has lost its own.
    EXPECT_EQ(update->_parent._xmlDefaultProcessor, nullptr);
    deleteCopy(copy);
}

// Shows how the setting meets obstacles. Left out, it gives way silently to a batching writer, a
// transformation or a custom processor. Set to true, it turns the batching conflict into a load
// error. FORCE_ENABLED overrides a transformation but not batching, which is still refused with a
// more specific message.
TEST_F(CfgFileRouteSetUpTest, SimpleRouteOptimisationStaysOnOnlyWhereItCan) {
    const char *batching = "<datawriter_qos><batch><enable>true</enable></batch></datawriter_qos>";
    const char *transformation = "<transformation plugin_name=\"L::X\"/>";
    struct Case {
        const char *label;
        std::string settings; // route children before the ports
        const char *outputQos;
        const char *failure; // nullptr: the load succeeds
        // Read only for cases that load; in the refused ones the value has no effect.
        bool optimized;
    } cases[] = {
        {"batching output switches it off", "", batching, nullptr, false},
        {"batching output refused when asked for",
         "<simple_route_optimization>true</simple_route_optimization>", batching,
         "simple route optimization cannot be enabled with current route settings", false},
        {"batching output refused also when forced",
         "<simple_route_optimization>FORCE_ENABLED</simple_route_optimization>", batching,
         "output writer is enabling batching", false},
        {"a transformation switches it off", transformation, "", nullptr, false},
        {"forced over a transformation",
         std::string("<simple_route_optimization>FORCE_ENABLED</simple_route_optimization>") +
             transformation,
         "", nullptr, true},
        {"a custom processor switches it off", "<processor plugin_name=\"L::P\"/>", "", nullptr,
         false},
        {"plain topic route", "", "", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        freshParser();
        const bool loaded = loadObjects(configuration(
            "<topic_route name=\"T\">" + c.settings +
            "<input name=\"in\" participant=\"1\"/><output name=\"out\" participant=\"2\">" +
            c.outputQos + "</output></topic_route>"));
        // An unexpected result ends the test here, because the steps below ask for a route that a
        // failed load would not provide.
        ASSERT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
            // A refused document has no route T to inspect, so the optimisation flag must not be
            // looked at.
            continue;
        }
        EXPECT_EQ(route("T")->_parent.optimizeSimpleRouting != 0, c.optimized);
    }
}

// Transformations may leave out their types when the ports supply them. One on the route takes its
// input side from the input and its output side from the output. One on the input port takes the
// near side from that port and the far side from the output across the route.
TEST_F(CfgFileRouteSetUpTest, TransformationTypesAreFilledInFromThePorts) {
    ASSERT_TRUE(loadObjects(typedConfiguration(
        "<topic_route name=\"RouteLevel\"><input name=\"in\" participant=\"1\">"
        "<registered_type_name>Shape</registered_type_name></input>"
        "<output name=\"out\" participant=\"2\"><registered_type_name>Same</registered_type_name>"
        "</output><transformation plugin_name=\"L::X\"/></topic_route>"
        "<topic_route name=\"PortLevel\"><input name=\"in\" participant=\"1\">"
        "<registered_type_name>Shape</registered_type_name><transformation plugin_name=\"L::X\"/>"
        "</input><output name=\"out\" participant=\"2\"><registered_type_name>Same"
        "</registered_type_name></output></topic_route>")))
        << log_.text();
    const ROUTERCfgFileTransformation *routeLevel =
        ROUTERCfgFileAbstractRoute_getXmlTransformation(&route("RouteLevel")->_parent);
    ASSERT_NE(routeLevel, nullptr);
    // The route-level element has no type elements at all: Shape comes from port "in" and Same
    // from port "out".
    EXPECT_STREQ(routeLevel->inputRegisteredTypeName, "Shape");
    EXPECT_STREQ(routeLevel->outputRegisteredTypeName, "Same");
    // Names alone are not enough: both sides are also resolved to type codes through the
    // registrations on participants 1 and 2.
    EXPECT_NE(routeLevel->inputTypeCode, nullptr);
    EXPECT_NE(routeLevel->outputTypeCode, nullptr);

    // The input's transformation takes its output side from the route's output.
    const ROUTERCfgFileTransformation *portLevel =
        ROUTERCfgFileStreamPort_getXmlTransformation(&routePort("PortLevel", "in")->_parent);
    ASSERT_NE(portLevel, nullptr);
    EXPECT_STREQ(portLevel->inputRegisteredTypeName, "Shape");
    EXPECT_STREQ(portLevel->inputTypeConnection, "1");
    // For the port-level form, the far side has both a type name and a connection: Same belongs to
    // participant 2, while the near side stays with Shape on participant 1.
    EXPECT_STREQ(portLevel->outputRegisteredTypeName, "Same");
    EXPECT_STREQ(portLevel->outputTypeConnection, "2");
    // Compares pointers, not contents: the transformation refers to the very type code the output
    // port holds, so it must not be treated as a separate copy.
    EXPECT_EQ(portLevel->outputTypeCode, routePort("PortLevel", "out")->typeCode);
    EXPECT_TRUE(logged("transformation configured with input_type_name=Shape, "
                       "output_type_name=Same"))
        << log_.text();
}

// Filling in types needs an unambiguous source. In the first case the only output has a
// transformation of its own, so it cannot tell the input's transformation what to produce. In the
// second, a route-level transformation faces two inputs with the types A and B and no output.
TEST_F(CfgFileRouteSetUpTest, TransformationsThatCannotBeCompletedAreRefused) {
    struct Case {
        const char *routes;
        const char *failure;
    } cases[] = {
        {"<topic_route name=\"T\"><input name=\"in\" participant=\"1\"><transformation "
         "plugin_name=\"L::X\"/></input><output name=\"out\" participant=\"2\"><transformation "
         "plugin_name=\"L::Y\"/></output></topic_route>",
         "output_type_name is not specified and cannot be obtained from other outputs"},
        {"<topic_route name=\"T\"><input name=\"a\" participant=\"1\"><registered_type_name>A"
         "</registered_type_name></input><input name=\"b\" participant=\"1\">"
         "<registered_type_name>B</registered_type_name></input><transformation "
         "plugin_name=\"L::X\"/></topic_route>",
         "TopicRoute configuration cannot support a Transformation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        // Both documents describe a route of the same name, so each gets a parser of its own.
        freshParser();
        EXPECT_FALSE(loadObjects(configuration(c.routes)));
        EXPECT_TRUE(logged(c.failure)) << log_.text();
    }
}

// The output asks for TRANSIENT_LOCAL and BEST_EFFORT, a pair that neither mode leaves as it is.
// Dispatch needs the first and lifts BEST_EFFORT to RELIABLE; propagation accepts the second and
// lowers TRANSIENT_LOCAL to VOLATILE. Each accepted case thus proves that the proxy overrides a
// value set explicitly in the document.
TEST_F(CfgFileRouteSetUpTest, StreamQueryProxyConfiguresTheDdsOutputs) {
    struct Case {
        const char *label;
        const char *proxy;
        // Adds a transformation to the DDS output. Dispatch loads with it, but the proxy merely
        // enabled, without a mode, is refused.
        bool withTransformation;
        const char *failure;
        // The expected durability and reliability matter only where failure is null; the refused
        // case fills them in just to complete the row.
        DDS_DurabilityQosPolicyKind durability;
        DDS_ReliabilityQosPolicyKind reliability;
    } cases[] = {
        {"dispatch", "<mode>DISPATCH</mode>", false, nullptr, DDS_TRANSIENT_LOCAL_DURABILITY_QOS,
         DDS_RELIABLE_RELIABILITY_QOS},
        {"dispatch by mode alone, transformations or not", "<mode>DISPATCH</mode>", true, nullptr,
         DDS_TRANSIENT_LOCAL_DURABILITY_QOS, DDS_RELIABLE_RELIABILITY_QOS},
        {"propagation", "<enabled>true</enabled>", false, nullptr, DDS_VOLATILE_DURABILITY_QOS,
         DDS_BEST_EFFORT_RELIABILITY_QOS},
        {"enabled with a transformation", "<enabled>true</enabled>", true,
         "stream query proxy cannot be enabled if transformations are present",
         DDS_VOLATILE_DURABILITY_QOS, DDS_BEST_EFFORT_RELIABILITY_QOS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        freshParser();
        const bool loaded = loadObjects(configuration(
            std::string("<route name=\"R\"><topic_query_proxy>") + c.proxy +
            "</topic_query_proxy><dds_input name=\"in\" participant=\"1\"/>"
            "<dds_output name=\"out\" participant=\"2\"><datawriter_qos><durability><kind>"
            "TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability><reliability><kind>"
            "BEST_EFFORT_RELIABILITY_QOS</kind></reliability></datawriter_qos>" +
            (c.withTransformation ? "<transformation plugin_name=\"L::X\"><input_type_name>X"
                                    "</input_type_name></transformation>"
                                  : "") +
            "</dds_output><output name=\"generic\" connection=\"C\"/></route>"));
        ASSERT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
            continue;
        }
        const ROUTERCfgFileStreamPort &out = routePort("R", "out")->_parent;
        // Query dispatch is switched on in the writer for both modes, although the document never
        // mentions it in the writer QoS.
        EXPECT_TRUE(out.writerQos.topic_query_dispatch.enable);
        EXPECT_FALSE(out._isDefaultWriterQos);
        EXPECT_EQ(out.writerQos.durability.kind, c.durability);
        EXPECT_EQ(out.writerQos.reliability.kind, c.reliability);
        // The route has a second output on a generic connection. The proxy must leave its writer
        // settings alone, since they are not those of a DDS output.
        EXPECT_FALSE(routePort("R", "generic")->_parent.writerQos.topic_query_dispatch.enable);
    }
}

// Without a custom processor, data passes from input to output as it is, so the types must fit.
// Built-in types must be the same, user types need only be equivalent, and a built-in type cannot
// meet a user type. An unknown type passes because there is nothing to compare. Naming the
// built-in processor explicitly keeps the check; a custom plug-in turns it off, even if that
// plug-in cannot be found.
TEST_F(CfgFileRouteSetUpTest, TypesOfInputsAndOutputsMustAgreeUnlessAProcessorDecides) {
    struct Case {
        const char *label;
        const char *inputType;
        const char *outputType;
        const char *processor;
        const char *failure;
    } cases[] = {
        {"built-in in, user type out", "DDS_ParticipantBuiltinTopicData", "Shape", "",
         "Mixing built-in and regular types for Topic Route (name='T') and no custom processor "
         "has been specified. Input type: 'DDS_ParticipantBuiltinTopicData'; Output type: "
         "'Shape'."},
        {"two different built-in types", "DDS::String", "DDS::Octets", "",
         "Different built-in types found for Topic Route (name='T')"},
        {"non-equivalent user types", "Shape", "Other", "",
         "Non-equivalent types found for Topic Route (name='T') and no custom processor has been "
         "specified. Input type: 'Shape'; Output type: 'Other'."},
        {"equivalent user types", "Shape", "Same", "", nullptr},
        {"the same built-in type", "DDS::String", "DDS::String", "", nullptr},
        {"an unknown type passes", "Shape", "Unknown", "", nullptr},
        {"the built-in processor checks", "Shape", "Other",
         "<processor plugin_name=\"qel.routingservice.RoutingProcessor\"/>",
         "Non-equivalent types found"},
        {"a custom processor skips the check", "DDS_ParticipantBuiltinTopicData", "Shape",
         "<processor plugin_name=\"L::P\"/>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        freshParser();
        const std::string routes =
            std::string("<topic_route name=\"T\"><route_types>false</route_types>") + c.processor +
            "<input name=\"in\" participant=\"1\"><registered_type_name>" + c.inputType +
            "</registered_type_name></input><output name=\"out\" participant=\"2\">"
            "<registered_type_name>" +
            c.outputType + "</registered_type_name></output></topic_route>";
        // Participant 2 knows Other too, under the same name.
        std::string text = typedConfiguration(routes);
        const std::string anchor = "<register_type name=\"Same\" type_ref=\"ShapeType\"/>";
        // Without this registration, Other would be unknown on participant 2 and would pass like
        // the "Unknown" case, so the non-equivalent cases would load instead of failing. The
        // anchor is the element that typedConfiguration() has just inserted.
        text.insert(text.find(anchor) + anchor.size(),
                    "<register_type name=\"Other\" type_ref=\"OtherType\"/>");
        const bool loaded = loadObjects(text);
        EXPECT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
        }
    }
}

// The check compares what leaves the input's transformation with what the output carries, not the
// types of the two ports. The first route goes from Shape through the transformation to Other and
// fits, although the port types differ.
TEST_F(CfgFileRouteSetUpTest, PortTransformationsAreCheckedWithTheirFarSide) {
    // The input's transformation turns Shape into Other, which the output carries.
    ASSERT_TRUE(loadObjects(typedConfiguration(
        "<topic_route name=\"T\"><input name=\"in\" participant=\"1\"><registered_type_name>Shape"
        "</registered_type_name><transformation plugin_name=\"L::X\"><output_type_name>Other"
        "</output_type_name><output_connection_name>1</output_connection_name></transformation>"
        "</input><output name=\"out\" participant=\"1\"><registered_type_name>Other"
        "</registered_type_name></output></topic_route>")))
        << log_.text();
    freshParser();
    // The reverse case: both ports carry Other, so comparing ports alone would accept it. The
    // transformation turns Other into Shape on the way, and Shape does not fit the output.
    EXPECT_FALSE(loadObjects(typedConfiguration(
        "<topic_route name=\"T\"><input name=\"in\" participant=\"1\"><registered_type_name>Other"
        "</registered_type_name><transformation plugin_name=\"L::X\"><output_type_name>Shape"
        "</output_type_name></transformation></input><output name=\"out\" participant=\"1\">"
        "<registered_type_name>Other</registered_type_name></output></topic_route>")));
    // The message gives the transformed type and marks where it came from, since Shape is not the
    // type registered on the input port.
    EXPECT_TRUE(logged("Input type: 'Shape' (from transformation); Output type: 'Other'."))
        << log_.text();
}

} // namespace
} // namespace qel::router::testing
