// Auto routes: generation and removal of a route configuration per discovered stream, their
// ports, processors and updates.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileXml.h"

#include <string>
#include <vector>

namespace qel::router::testing {
namespace {

using CfgFileAutoTopicRouteTest = CfgTest;

// Collects the tags of the direct children in document order, so one vector comparison checks
// which children exist, how many there are and how they are ordered. Grandchildren are not
// visited, and an element without children gives an empty vector.
std::vector<std::string> childTags(const QELXMLUTILSObject *element) {
    std::vector<std::string> tags;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        tags.push_back(QELXMLUTILSObject_getTagName(child));
    }
    return tags;
}

// Counts by way of childTags, so it too sees direct children only. A filter inside a port, for
// example, does not change the count taken on the session.
int childCount(const QELXMLUTILSObject *element) {
    return static_cast<int>(childTags(element).size());
}

// Gives nullptr when the element has no child with this tag. EXPECT_STREQ reports that as a
// mismatch with a literal, but a std::string must not be built from it, so a caller that wraps the
// result needs the child to be there.
const char *childText(const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    return child != nullptr ? QELXMLUTILSObject_getText(child) : nullptr;
}

// Template shared by several tests. The port names matter because updates find ports by name, and
// only the input has a filter, so a filter later seen on the output must come from an update. The
// filter S* does not restrict generation by direct call: a route for Circle is created from this
// template too.
const char *const kAutoTopicRoute =
    "<auto_topic_route name=\"AR\"><input name=\"in\" participant=\"1\">"
    "<allow_topic_name_filter>S*</allow_topic_name_filter></input>"
    "<output name=\"out\" participant=\"2\"/></auto_topic_route>";

// Follows one generated route from creation to removal and checks that the DOM, the returned
// record and the lookup by name agree. The route's name is the auto route's name, an @ and the
// stream name, so AR and Square give AR@Square.
TEST_F(CfgFileAutoTopicRouteTest,
       GeneratesANamedTopicRouteWithPortsAndTheBuiltinProcessorAndRemovesIt) {
    ASSERT_TRUE(loadObjects(configuration(kAutoTopicRoute))) << log_.text();
    ROUTERCfgFileAutoTopicRoute *autoRoute = this->autoRoute("AR");
    ASSERT_NE(autoRoute, nullptr);
    // The template names no processor and has no default recorded either. The built-in processor
    // found further down therefore belongs to the generated route, not to the auto route.
    EXPECT_EQ(autoRoute->_parent._xmlDefaultProcessor, nullptr);
    QELXMLUTILSObject *session = element("S::D::Sess");
    // Baseline taken before generation. After the deletion the session must have this many
    // children again, which catches a leftover element whatever its tag is.
    const int sessionChildren = childCount(session);

    ROUTERCfgFileTopicRoute *generated =
        ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute, "Square", "ShapeType");
    ASSERT_NE(generated, nullptr) << log_.text();
    QELXMLUTILSObject *routeElement = element("S::D::Sess::AR@Square");
    // Compares pointers, not names: the element found by lookup must be the very one the record
    // holds. A record tied to a second element of the same name would pass a check on the name
    // alone.
    ASSERT_EQ(routeElement, generated->_parent.xmlObject);
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(routeElement), "topic_route");
    EXPECT_EQ(QELXMLUTILSObject_getParent(routeElement), session);
    EXPECT_STREQ(generated->_parent.name, "AR@Square");
    EXPECT_EQ(generated->_fromAutoRoute, 1);
    // Link back to the template by pointer. The generated route depends on the auto route record
    // staying alive for as long as this pointer is used.
    EXPECT_EQ(generated->_xmlAutoRoute, autoRoute);
    // An auto_topic_route yields a topic_route element and a record of topic kind. An auto_route
    // yields a plain route element, as the later tests check.
    EXPECT_TRUE(generated->_parent._isTopicKind);
    // Left out of saved configurations, and tells which auto route made it.
    EXPECT_EQ(ROUTERXmlUtils_canSave(routeElement), 0);
    // The stored name is relative to the service: lookups from the top use S::D::Sess::AR, while
    // the instruction holds D::Sess::AR without the leading S.
    EXPECT_STREQ(QELXMLUTILSObject_lookUpProcessingInstruction(
                     routeElement, QEL_ROUTING_SERVICE_XML_AUTOROUTE_FQN_PI_NAME),
                 "D::Sess::AR");

    ROUTERCfgFileRouteStreamPort *input =
        ROUTERCfgFileTopicRoute_getFirstInputStreamPort(generated);
    ROUTERCfgFileRouteStreamPort *output =
        ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(generated);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    // The ports are the only child elements, so the built-in processor checked below exists as a
    // record without a processor element in the DOM.
    EXPECT_EQ(childTags(routeElement), (std::vector<std::string>{"input", "output"}));
    EXPECT_STREQ(QELXMLUTILSObject_getName(input->_parent.xmlObject), "in");
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(input->_parent.xmlObject, "participant"), "1");
    // The stream and type names passed to the call must appear both as child elements of the port
    // and in the fields of its record. Code may read either side, so a value present in just one
    // of them would be an inconsistency.
    EXPECT_STREQ(childText(input->_parent.xmlObject, "topic_name"), "Square");
    EXPECT_STREQ(childText(input->_parent.xmlObject, "registered_type_name"), "ShapeType");
    EXPECT_STREQ(input->streamName, "Square");
    EXPECT_STREQ(input->registeredTypeName, "ShapeType");
    // The participant attribute ends up as the connection name of the port record. It stays text,
    // so the participant called 2 is compared as a string.
    EXPECT_STREQ(output->_parent.xmlConnectionName, "2");
    EXPECT_TRUE(input->_parent.isDdsPort);
    // The DDS adapter finds the generated port itself through the reserved property.
    EXPECT_EQ(input->_parent.properties.count, 1);
    EXPECT_EQ(input->_parent.properties.properties[0].value, input);

    // The processor has to be linked in both directions: the route leads to it, and its parent
    // pointer leads back to this route, compared by the address of the embedded base record.
    ROUTERCfgFileProcessor *processor =
        ROUTERCfgFileAbstractRoute_getXmlProcessor(&generated->_parent);
    ASSERT_NE(processor, nullptr);
    EXPECT_STREQ(processor->pluginName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    EXPECT_EQ(ROUTERCfgFileProcessor_getParentXmlTopicRoute(processor), &generated->_parent);

    // Deletion takes the generated record, not its name. After this call the record and the
    // element and port pointers taken from it must not be used, so the checks that follow go
    // through the session and a new lookup.
    ASSERT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(generated), 1);
    EXPECT_EQ(element("S::D::Sess::AR@Square"), nullptr);
    EXPECT_EQ(childCount(session), sessionChildren);

    // A route still generated when the parser goes is released with the configuration.
    ASSERT_NE(ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute, "Circle", "T"),
              nullptr);
}

// Puts XML syntax into stream and type names and expects the text back character for character
// from the DOM and the record. A successful creation alone would prove little, since text taken as
// elements could also parse.
TEST_F(CfgFileAutoTopicRouteTest, StreamNamesFromTheNetworkNeverBecomeMarkup) {
    ASSERT_TRUE(
        loadObjects(configuration("<auto_route name=\"AR\"><input name=\"in\" connection=\"C\"/>"
                                  "<output name=\"out\" connection=\"C\"/></auto_route>")))
        << log_.text();
    // The names cover different positions in the generated XML. The first holds characters with a
    // meaning in XML, the second tries to end an attribute value and its element, and the third
    // tries to end the stream_name element that it is written into.
    const std::string hostile[] = {
        "a\"b<c&d",
        "x\"/><processor plugin_name=\"Evil::Lib\"/><input connection=\"C\" name=\"y",
        "</stream_name><transformation plugin_name=\"Evil::T\"/><stream_name>",
    };
    for (const std::string &stream : hostile) {
        SCOPED_TRACE(stream);
        // The type name carries the same characters plus a suffix, so both children are put to the
        // test and a mix-up of the two values would show.
        const std::string type = stream + "Type";
        ROUTERCfgFileTopicRoute *generated =
            ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute("AR"),
                                                                      stream.c_str(), type.c_str());
        ASSERT_NE(generated, nullptr) << log_.text();
        QELXMLUTILSObject *routeElement = generated->_parent.xmlObject;
        EXPECT_STREQ(QELXMLUTILSObject_getTagName(routeElement), "route");
        EXPECT_EQ(std::string(QELXMLUTILSObject_getName(routeElement)), "AR@" + stream);
        // If a quote in the stream name ended the attribute value early, the rest could turn into
        // further attributes. A count of one leaves room for the name only.
        EXPECT_EQ(QELXMLUTILSObject_getAttributeCount(routeElement), 1);
        // Nothing was injected: exactly the two ports, no processor, no transformation.
        EXPECT_EQ(childTags(routeElement), (std::vector<std::string>{"input", "output"}));
        ROUTERCfgFileRouteStreamPort *input =
            ROUTERCfgFileTopicRoute_getFirstInputStreamPort(generated);
        ASSERT_NE(input, nullptr);
        // An input on a connection is no DDS port, and its first child is stream_name. The input
        // on a participant in the first test is a DDS port and has topic_name instead.
        EXPECT_FALSE(input->_parent.isDdsPort);
        EXPECT_EQ(childTags(input->_parent.xmlObject),
                  (std::vector<std::string>{"stream_name", "registered_type_name"}));
        EXPECT_EQ(std::string(childText(input->_parent.xmlObject, "stream_name")), stream);
        EXPECT_EQ(std::string(input->streamName), stream);
        EXPECT_EQ(std::string(input->registeredTypeName), type);
        EXPECT_STREQ(QELXMLUTILSObject_getAttribute(input->_parent.xmlObject, "connection"), "C");
        EXPECT_STREQ(ROUTERCfgFileAbstractRoute_getXmlProcessor(&generated->_parent)->pluginName,
                     ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
        EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(generated), 1);
    }
}

// Generation is all or nothing: when it returns nullptr, the session must hold the same children
// as before, with no partly built route among them.
TEST_F(CfgFileAutoTopicRouteTest, AFailedGenerationLeavesTheSessionAsItWas) {
    ASSERT_TRUE(loadObjects(configuration(kAutoTopicRoute))) << log_.text();
    QELXMLUTILSObject *session = element("S::D::Sess");
    // Keeps the whole tag list and not just a count, so a child replaced by one with another tag,
    // or a changed order, would show as well.
    const std::vector<std::string> before = childTags(session);
    // A control character cannot be carried by XML: the name is refused, nothing is added.
    EXPECT_EQ(
        ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute("AR"), "bad\x01", "T"),
        nullptr);
    // The message ties the null result to building the route's configuration, so the test cannot
    // pass because of some unrelated refusal.
    EXPECT_TRUE(logged("TopicRoute configuration from string")) << log_.text();
    EXPECT_EQ(childTags(session), before);
}

// Here the processor is declared on the template, and two routes are generated from it. The test
// runs with a plug-in processor and with the built-in one because these two keep their configured
// properties in different places.
TEST_F(CfgFileAutoTopicRouteTest, EachGeneratedRouteGetsItsOwnProcessorRecord) {
    struct Case {
        const char *plugin;
        const char *property;
    } cases[] = {{"MyLib::MyProcessor", "<property><value><element><name>k</name><value>v</value>"
                                        "</element></value></property>"},
                 {ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME,
                  "<property><value><element><name>k</name><value>v</value></element></value>"
                  "</property>"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plugin);
        freshParser();
        ASSERT_TRUE(
            loadObjects(configuration(std::string("<auto_topic_route name=\"AR\"><processor "
                                                  "plugin_name=\"") +
                                      c.plugin + "\">" + c.property +
                                      "</processor><input participant=\"1\"/></auto_topic_route>")))
            << log_.text();
        ROUTERCfgFileAutoTopicRoute *autoRoute = this->autoRoute("AR");
        ROUTERCfgFileProcessor *autoProcessor =
            ROUTERCfgFileAbstractRoute_getXmlProcessor(&autoRoute->_parent);
        ASSERT_NE(autoProcessor, nullptr);
        ROUTERCfgFileTopicRoute *a =
            ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute, "A", "T");
        // The second route is made while the first still exists. If the first were deleted before
        // that, a record shared by both would go unnoticed.
        ROUTERCfgFileTopicRoute *b =
            ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute, "B", "T");
        ASSERT_NE(a, nullptr) << log_.text();
        ASSERT_NE(b, nullptr) << log_.text();
        for (ROUTERCfgFileTopicRoute *generated : {a, b}) {
            ROUTERCfgFileProcessor *processor =
                ROUTERCfgFileAbstractRoute_getXmlProcessor(&generated->_parent);
            ASSERT_NE(processor, nullptr);
            // The content is taken over from the template but the record is not. The parent check
            // below also proves that the two routes do not share one, since a single record could
            // not point back to both.
            EXPECT_NE(processor, autoProcessor);
            EXPECT_STREQ(processor->pluginName, c.plugin);
            EXPECT_EQ(ROUTERCfgFileProcessor_getParentXmlTopicRoute(processor),
                      &generated->_parent);
            // A plug-in processor has its configured strings in properties. For the built-in one
            // they are in stringProperties, because its properties hold a single entry whose value
            // is a pointer to the processor record, not text.
            const QEL_RoutingServiceProperties &strings =
                ROUTERCfgFileProcessor_isBuiltin(processor) ? processor->stringProperties
                                                            : processor->properties;
            EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&strings, "k"), "v");
            if (ROUTERCfgFileProcessor_isBuiltin(processor)) {
                // The reference leads to this route's own record, never the auto route's.
                ASSERT_EQ(processor->properties.count, 1);
                EXPECT_STREQ(processor->properties.properties[0].name,
                             ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
                EXPECT_EQ(processor->properties.properties[0].value, processor);
            }
        }
        EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(a), 1);
        EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(b), 1);
    }
}

// Uses an auto_route with a DDS input and no output to show what generation takes from the
// template: the route's kind sets the route tag, a port keeps its own tag, and a port that the
// template lacks is not made up.
TEST_F(CfgFileAutoTopicRouteTest, PortsAndGeneratedRoutesFollowTheTemplate) {
    ASSERT_TRUE(loadObjects(configuration("<auto_route name=\"AR\"><dds_input name=\"in\" "
                                          "participant=\"1\"/></auto_route>")))
        << log_.text();
    ROUTERCfgFileAutoRouteStreamPort *input =
        ROUTERCfgFileAutoTopicRoute_getInputStreamPort(autoRoute("AR"));
    ASSERT_NE(input, nullptr);
    // Without filter elements the two allow filters read as *, but the deny filter is nullptr.
    // Code that uses the deny filter must handle null as no filter.
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(input), "*");
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowRegisteredTypeNameFilter(input), "*");
    EXPECT_EQ(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(input), nullptr);
    EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(autoRoute("AR")), nullptr);
    // Input and output templates are no entities.
    DDS_UnsignedLong kind = 0;
    // The lookup still succeeds for the port, with a name relative to the service element given as
    // the start. Callers therefore have to look at the kind and not only at the returned pointer.
    ASSERT_NE(ROUTERCfgFileParser_findEntity(element("S"), &kind, "D::Sess::AR::in"), nullptr);
    EXPECT_EQ(kind, static_cast<DDS_UnsignedLong>(ROUTER_CFG_ENTITY_KIND_OTHER));

    ROUTERCfgFileTopicRoute *generated = ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(
        autoRoute("AR"), "Temperature", "SensorData");
    ASSERT_NE(generated, nullptr) << log_.text();
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(generated->_parent.xmlObject), "route");
    EXPECT_EQ(ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(generated), nullptr);
    ROUTERCfgFileRouteStreamPort *port = ROUTERCfgFileTopicRoute_getFirstInputStreamPort(generated);
    ASSERT_NE(port, nullptr);
    // The port stays a dds_input and carries topic_name, although its route is a plain route. So
    // the choice between topic_name and stream_name follows the port, not the route.
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(port->_parent.xmlObject), "dds_input");
    EXPECT_STREQ(childText(port->_parent.xmlObject, "topic_name"), "Temperature");
    EXPECT_STREQ(childText(port->_parent.xmlObject, "registered_type_name"), "SensorData");
    EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(generated), 1);
}

// Each case doubles one direction and expects the message for that direction. A single input
// without an output is valid, as the test above relies on.
TEST_F(CfgFileAutoTopicRouteTest, AnAutoRouteTakesOneInputAndOneOutput) {
    struct Case {
        const char *ports;
        const char *failure;
    } cases[] = {
        {"<dds_input participant=\"1\"/><dds_input participant=\"1\"/>",
         "AutoRoute configurations can have only a single input"},
        {"<output connection=\"C\"/><output connection=\"C\"/>",
         "AutoRoute configurations can have only a single output"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ports);
        freshParser();
        EXPECT_FALSE(loadObjects(
            configuration(std::string("<auto_route name=\"AR\">") + c.ports + "</auto_route>")));
        EXPECT_TRUE(logged(c.failure)) << log_.text();
    }
    // A port under a session is refused by the factory.
    freshParser();
    EXPECT_FALSE(loadObjects(configuration("<input connection=\"C\"/>")));
    EXPECT_TRUE(logged("invalid parent")) << log_.text();
}

// An update takes three steps: updateCopy builds a separate element for the named entity, the
// element's user data gives the update record, and the update call merges that record into the
// live one. The copy is deleted by the test afterwards.
TEST_F(CfgFileAutoTopicRouteTest, UpdatesMergeFiltersButNotRouteTypes) {
    ASSERT_TRUE(loadObjects(configuration(kAutoTopicRoute))) << log_.text();
    ROUTERCfgFileAutoTopicRoute *live = autoRoute("AR");
    // Fetched before the merge and read after it, so the merge has to change this port record in
    // place. Replacing the record would break holders of the pointer.
    ROUTERCfgFileAutoRouteStreamPort *liveInput =
        ROUTERCfgFileAutoTopicRoute_getInputStreamPort(live);

    QELXMLUTILSObject *copy = updateCopy(
        "S::D::Sess::AR", "<auto_topic_route><route_types>false</route_types><input name=\"in\">"
                          "<deny_topic_name_filter>Secret*</deny_topic_name_filter></input>"
                          "</auto_topic_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileAutoTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileAutoTopicRoute_update(&updated, live, update), 1) << log_.text();
    // The return value tells success, while this output tells whether something changed. The
    // second update below succeeds too but leaves it at 0.
    EXPECT_EQ(updated, 1);
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(liveInput), "Secret*");
    // The update did not mention the allow filter, so S* has to survive beside the new deny
    // filter.
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(liveInput), "S*");
    // route_types reaches the DOM but not the record.
    EXPECT_TRUE(live->_parent.routeTypes);
    EXPECT_STREQ(childText(element("S::D::Sess::AR"), "route_types"), "false");

    // Routes generated from an update copy get no default processor of their own.
    ROUTERCfgFileTopicRoute *probe =
        ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(update, "", "");
    ASSERT_NE(probe, nullptr) << log_.text();
    EXPECT_EQ(ROUTERCfgFileAbstractRoute_getXmlProcessor(&probe->_parent), nullptr);
    // A generated route keeps a pointer to its auto route, here the update record, so the probe is
    // deleted before the copy that owns that record.
    EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(probe), 1);
    deleteCopy(copy);

    // An update without filters changes nothing.
    copy =
        updateCopy("S::D::Sess::AR", "<auto_topic_route><input name=\"in\"/></auto_topic_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // Reset so that the 1 left by the first merge cannot be mistaken for a result of this one.
    updated = 0;
    ASSERT_EQ(ROUTERCfgFileAutoTopicRoute_update(
                  &updated, live,
                  static_cast<ROUTERCfgFileAutoTopicRoute *>(QELXMLUTILSObject_getUserData(copy))),
              1);
    deleteCopy(copy);
    EXPECT_EQ(updated, 0);
    // Leaving an element out of an update keeps its value and does not clear it: the deny filter
    // set by the first update is still there.
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(liveInput), "Secret*");
}

// A port name that the route lacks is refused while the copy is being built, before a merge is
// even called. A known name changes that port and leaves the other one alone.
TEST_F(CfgFileAutoTopicRouteTest, UpdatePortsAreMatchedByName) {
    ASSERT_TRUE(loadObjects(configuration(kAutoTopicRoute))) << log_.text();
    // A port the route does not have would be added by the merge, without an object.
    log_.clear();
    EXPECT_EQ(updateCopy("S::D::Sess::AR", "<auto_topic_route><input name=\"other\">"
                                           "<allow_topic_name_filter>X*</allow_topic_name_filter>"
                                           "</input></auto_topic_route>"),
              nullptr);
    EXPECT_TRUE(logged("inputs cannot be added in an update operation")) << log_.text();
    EXPECT_EQ(element("S::D::Sess::AR::other"), nullptr);

    QELXMLUTILSObject *copy = updateCopy(
        "S::D::Sess::AR", "<auto_topic_route><output name=\"out\"><allow_topic_name_filter>T*"
                          "</allow_topic_name_filter></output></auto_topic_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileAutoTopicRoute_update(
                  &updated, autoRoute("AR"),
                  static_cast<ROUTERCfgFileAutoTopicRoute *>(QELXMLUTILSObject_getUserData(copy))),
              1)
        << log_.text();
    // The template gives the output no filter, so T* can only come from the update. The S* checked
    // next shows that the input was not touched.
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(
                     ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(autoRoute("AR"))),
                 "T*");
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(
                     ROUTERCfgFileAutoTopicRoute_getInputStreamPort(autoRoute("AR"))),
                 "S*");
}

// Gives AR2 an update that was built for AR, so the mismatch is met by the merge and not by
// updateCopy. Both routes have an input called in, yet the update is refused: the short name alone
// does not make a port match.
TEST_F(CfgFileAutoTopicRouteTest, RefusedUpdateLeavesTheRouteAsItWas) {
    ASSERT_TRUE(loadObjects(
        configuration(std::string(kAutoTopicRoute) +
                      "<auto_topic_route name=\"AR2\"><input name=\"in\" participant=\"1\">"
                      "<allow_topic_name_filter>G*</allow_topic_name_filter></input>"
                      "<output name=\"out\" participant=\"2\"/></auto_topic_route>")))
        << log_.text();
    // An update built for AR: its settings are fine, its ports are not AR2's.
    QELXMLUTILSObject *copy = updateCopy(
        "S::D::Sess::AR", "<auto_topic_route><periodic_action><sec>9</sec></periodic_action>"
                          "<input name=\"in\"><allow_topic_name_filter>X*"
                          "</allow_topic_name_filter></input></auto_topic_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    ROUTERCfgFileAutoTopicRoute *other = autoRoute("AR2");
    DDS_Long updated = 0;
    // Cleared so that the message expected below must come from this merge and not from building
    // the copy.
    log_.clear();
    EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_update(
                  &updated, other,
                  static_cast<ROUTERCfgFileAutoTopicRoute *>(QELXMLUTILSObject_getUserData(copy))),
              0);
    EXPECT_TRUE(logged("no such port to update")) << log_.text();
    EXPECT_EQ(updated, 0);
    // The periodic action in the update is valid by itself. Finding it still disabled shows that a
    // refusal over the ports leaves no setting half applied.
    EXPECT_EQ(other->_parent.periodicActionEnabled, DDS_BOOLEAN_FALSE);
    EXPECT_STREQ(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(
                     ROUTERCfgFileAutoTopicRoute_getInputStreamPort(other)),
                 "G*");
    // The DOM is checked as well as the record, because an update reaches both and either could be
    // left changed.
    EXPECT_EQ(QELXMLUTILSObject_getFirstChildWithTag(element("S::D::Sess::AR2"), "periodic_action"),
              nullptr);
}

} // namespace
} // namespace qel::router::testing
