// Inputs and outputs: kind, connection, creation mode, content filter, QoS per stream,
// partitions, memory settings, stream and type names, and their updates.
#include "CfgTestSupport.hpp"

#include "dds/Builtin.h"
#include "router/config/CfgFileSession.h"
#include "xtypes/TypeCode.h"

#include <cstring>
#include <string>

namespace qel::router::testing {
namespace {

using CfgFileStreamPortTest = CfgTest;

// Joins the partitions in quotes with commas, so that an empty name stays visible: "*" and "" give
// '*','' while an empty sequence gives an empty text.
std::string partitions(const QEL_RoutingServiceStringSeq &seq) {
    std::string text;
    for (DDS_Long i = 0; i < seq.element_count; ++i) {
        text += std::string(i > 0 ? "," : "") + "'" + seq.element_array[i] + "'";
    }
    return text;
}

TEST_F(CfgFileStreamPortTest, KindDirectionAndConnectionFollowTagsAndAttributes) {
    // Route "R" mixes DDS and generic tags; topic route "T" uses plain <input> and <output>, which
    // count as DDS there. The order of the ports matters, as the default connection depends on the
    // inputs read before.
    ASSERT_TRUE(loadObjects(configuration(
        "<route name=\"R\"><dds_input name=\"di\" participant=\"1\"/>"
        "<input name=\"gi\" connection=\"C\"/><dds_output name=\"do\"/>"
        "<output name=\"go\" connection=\"1\"/></route>"
        "<topic_route name=\"T\"><input name=\"ti\" participant=\"2\"/><output name=\"to\"/>"
        "</topic_route>")))
        << log_.text();
    // The expected kind, direction and connection of one port, found by its route and port names.
    struct Case {
        const char *route;
        const char *port;
        bool dds;
        bool input;
        const char *connection;
    } cases[] = {
        {"R", "di", true, true, "1"},
        {"R", "gi", false, true, "C"},
        // After an input that named "C" (not "1") a port without attribute uses "1".
        {"R", "do", true, false, "1"},
        // A generic port may name a participant.
        {"R", "go", false, false, "1"},
        {"T", "ti", true, true, "2"},
        // After an input that named "2" the default is back to "1".
        {"T", "to", true, false, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route) + "::" + c.port);
        ROUTERCfgFileRouteStreamPort *port = routePort(c.route, c.port);
        ASSERT_NE(port, nullptr);
        // The comparison with 0 turns the C result into a bool, so that any non-zero value counts
        // as true.
        EXPECT_EQ(ROUTERCfgFileStreamPort_isDds(&port->_parent) != 0, c.dds);
        EXPECT_EQ(ROUTERCfgFileStreamPort_isInput(&port->_parent) != 0, c.input);
        EXPECT_EQ(ROUTERCfgFileStreamPort_isOutput(&port->_parent) != 0, !c.input);
        EXPECT_STREQ(ROUTERCfgFileStreamPort_getConnectionName(&port->_parent), c.connection);
        // Three settings follow the kind set by the tag, not the connection. DDS ports propagate
        // disposes, optimize simple routing and have no string-valued properties; generic ports
        // are the reverse. "go" names participant "1" but stays generic, so it gets the generic
        // values.
        EXPECT_EQ(port->_parent.propagateDispose != 0, c.dds);
        EXPECT_EQ(port->_parent.optimizeSimpleRouting != 0, c.dds);
        EXPECT_EQ(port->_parent.properties.string_values == 0, c.dds);
        // No port here states a creation mode, so all of them must have the immediate one.
        EXPECT_EQ(ROUTERCfgFileStreamPort_getCreationMode(&port->_parent),
                  ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE);
    }
}

TEST_F(CfgFileStreamPortTest, AnInputNamingOneMakesTwoTheDefaultForLaterPorts) {
    // The input names "1", so the output without an attribute is given "2".
    ASSERT_TRUE(
        loadObjects(configuration("<topic_route name=\"T\"><input name=\"in\" participant=\"1\"/>"
                                  "<output name=\"out\"/></topic_route>")))
        << log_.text();
    EXPECT_STREQ(routePort("T", "out")->_parent.xmlConnectionName, "2");
    // The substituted name is also logged, so the reader of a configuration can see which
    // participant was chosen.
    EXPECT_TRUE(logged("attribute \"participant\" not set, using \"2\"")) << log_.text();
    // The default carries over to configurations loaded later; an output never changes it.
    ROUTERCfgFileParser *later = newParser();
    ASSERT_NE(later, nullptr);
    // "o1" names "1" just as the earlier input did, but being an output it does not affect the
    // default. "o2" therefore still gets "2", left over from the input that the first parser read.
    ASSERT_TRUE(loadString(later, configuration("<topic_route name=\"U\"><output name=\"o1\" "
                                                "participant=\"1\"/><output name=\"o2\"/>"
                                                "</topic_route>")))
        << log_.text();
    ASSERT_NE(ROUTERCfgFileParser_loadService(later, "S"), nullptr) << log_.text();
    // The lookup starts at the second parser's own root, because both documents contain a session
    // at the same path.
    auto *o2 = static_cast<ROUTERCfgFileRouteStreamPort *>(QELXMLUTILSObject_getUserData(
        QELXMLUTILSObject_lookUp(later->_xmlRoot, "S::D::Sess::U::o2")));
    ASSERT_NE(o2, nullptr);
    EXPECT_STREQ(o2->_parent.xmlConnectionName, "2");
}

TEST_F(CfgFileStreamPortTest, ConnectionsMustExistAndMatchTheKind) {
    // Two different failures: "C" exists but was declared with another tag than <participant>,
    // while "nobody" is not declared at all. Each has its own message.
    struct Case {
        const char *port;
        const char *failure;
    } cases[] = {
        {"<input participant=\"C\"/>", "entity \"C\" is not present with tag <participant>"},
        {"<input participant=\"nobody\"/>", "referenced entity \"nobody\" (participant) not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        // Run for each row, because the previous one ended in a failed load and the next reuses
        // the same names.
        freshParser();
        EXPECT_FALSE(loadObjects(
            configuration(std::string("<topic_route name=\"T\">") + c.port + "</topic_route>")));
        EXPECT_TRUE(logged(c.failure)) << log_.text();
    }
}

TEST_F(CfgFileStreamPortTest, CreationModes) {
    // The conversions are checked directly first. A null text maps to the ANOTHER_TAG value, and
    // that value has no text of its own, so converting it back gives null.
    EXPECT_EQ(ROUTERCfgFileStreamPortCreationMode_getFromString("ON_ROUTE_MATCH"),
              ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH);
    EXPECT_EQ(ROUTERCfgFileStreamPortCreationMode_getFromString(nullptr),
              ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG);
    EXPECT_STREQ(ROUTERCfgFileStreamPortCreationMode_toString(
                     ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH),
                 "ON_DOMAIN_AND_ROUTE_MATCH");
    EXPECT_EQ(ROUTERCfgFileStreamPortCreationMode_toString(
                  ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG),
              nullptr);
    // Names are matched by case, so "immediate" is refused although IMMEDIATE is a mode, and an
    // empty element is refused too. The mode column is compared only in accepted rows; in the
    // others it is a filler.
    struct Case {
        const char *text;
        bool ok;
        ROUTERCfgFileStreamPortCreationModeKind mode;
    } cases[] = {{"ON_DOMAIN_MATCH", true, ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH},
                 {"immediate", false, ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG},
                 {"", false, ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        freshParser();
        const bool loaded = loadObjects(configuration(
            std::string("<topic_route name=\"T\"><input name=\"in\" participant=\"1\">"
                        "<creation_mode>") +
            c.text + "</creation_mode></input></topic_route>"));
        // An assertion, not an expectation: the port may only be looked up below if the load went
        // as planned.
        ASSERT_EQ(loaded, c.ok) << log_.text();
        if (c.ok) {
            EXPECT_EQ(routePort("T", "in")->_parent.creationMode, c.mode);
        } else {
            EXPECT_TRUE(logged("element <creation_mode>")) << log_.text();
        }
    }
}

TEST_F(CfgFileStreamPortTest, ContentFilterParametersInTheirThreeForms) {
    // Three ways to write the same two parameters, "1" and "two". All must give the same filter;
    // they differ only in the deprecation warning.
    struct Case {
        const char *filter;
        const char *deprecated; // the warned tag, or nullptr
    } cases[] = {
        {"<expression>x = %0 AND y = %1</expression><expression_parameters><element>1</element>"
         "<element>two</element></expression_parameters>",
         nullptr},
        {"<expression>x = %0 AND y = %1</expression><parameter_list><param>1</param>"
         "<param>two</param></parameter_list>",
         "tag <parameter_list> is deprecated"},
        {"<expression>x = %0 AND y = %1</expression><parameter>1</parameter>"
         "<parameter>two</parameter>",
         "tag <parameter> is deprecated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        freshParser();
        ASSERT_TRUE(
            loadObjects(configuration(std::string("<topic_route name=\"T\"><input name=\"in\" "
                                                  "participant=\"1\"><content_filter>") +
                                      c.filter + "</content_filter></input></topic_route>")))
            << log_.text();
        const ROUTERCfgFileStreamPortContentFilter &filter =
            routePort("T", "in")->_parent.contentFilter;
        EXPECT_STREQ(filter.expression, "x = %0 AND y = %1");
        // The length is asserted before the elements are dereferenced, and the order must be that
        // of the document since %0 and %1 refer to positions.
        ASSERT_EQ(DDS_StringSeq_get_length(&filter.parameterSeq), 2);
        EXPECT_STREQ(*DDS_StringSeq_get_reference(&filter.parameterSeq, 0), "1");
        EXPECT_STREQ(*DDS_StringSeq_get_reference(&filter.parameterSeq, 1), "two");
        const std::string text = log_.text();
        if (c.deprecated == nullptr) {
            EXPECT_EQ(text.find("deprecated"), std::string::npos) << text;
        } else {
            const size_t first = text.find(c.deprecated);
            ASSERT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.find(c.deprecated, first + 1), std::string::npos) << "warned twice";
        }
    }
}

TEST_F(CfgFileStreamPortTest, WaitForAcknowledgementsMustBeFiniteAndNonZero) {
    // The third row is the shortest non-zero timeout, one nanosecond. It shows that zero seconds
    // alone are not refused, only a duration whose two parts are both zero.
    struct Case {
        const char *duration;
        const char *failure;
    } cases[] = {{"<sec>0</sec><nanosec>0</nanosec>", "cannot be set to zero"},
                 {"<sec>DURATION_INFINITE_SEC</sec>", "cannot be set to infinite"},
                 {"<sec>0</sec><nanosec>1</nanosec>", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.duration);
        freshParser();
        const bool loaded = loadObjects(configuration(
            std::string("<topic_route name=\"T\"><output name=\"out\" participant=\"1\">"
                        "<on_delete_wait_for_ack_timeout>") +
            c.duration + "</on_delete_wait_for_ack_timeout></output></topic_route>"));
        EXPECT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
        } else {
            // Giving the element is enough to switch the wait on; there is no separate setting for
            // it in the markup.
            EXPECT_TRUE(routePort("T", "out")->_parent.waitForAckEnabled);
            EXPECT_EQ(routePort("T", "out")->_parent.waitForAcknowledgements.nanosec, 1u);
        }
    }
}

TEST_F(CfgFileStreamPortTest, PartitionsComeFromTheSessionAndStayThePortsOwn) {
    // The two ports get their partitions in different ways: the input through the session's
    // automatic subscriber QoS, the output through a partition written in the session's publisher
    // QoS.
    ASSERT_TRUE(loadObjects(
        configuration("<topic_route name=\"T\"><input name=\"in\" participant=\"1\"/>"
                      "<output name=\"out\" participant=\"2\"/></topic_route>",
                      "<auto_configure_subscriber_qos>true</auto_configure_subscriber_qos>"
                      "<publisher_qos><partition><name><element>P1</element></name></partition>"
                      "</publisher_qos>")))
        << log_.text();
    ROUTERCfgFileRouteStreamPort *input = routePort("T", "in");
    ROUTERCfgFileRouteStreamPort *output = routePort("T", "out");
    auto *session = static_cast<ROUTERCfgFileSession *>(object("S::D::Sess"));
    ASSERT_NE(session, nullptr);
    // Automatic configuration yields two partitions, "*" and the empty name. Both are needed in
    // the expected text, which is why the helper quotes each one.
    EXPECT_EQ(partitions(*ROUTERCfgFileRouteStreamPort_getPartition(input)), "'*',''");
    // The session's own subscriber QoS holds the same two names, so the port's list and the
    // session's can be told apart once the session's is changed below.
    EXPECT_EQ(DDS_StringSeq_get_length(&session->subscriberQos.partition.name), 2);
    EXPECT_EQ(partitions(output->_parent.partition), "'P1'");

    // A session update replaces its lists; the ports keep what they were set up with.
    DDS_StringSeq_finalize(&session->subscriberQos.partition.name);
    DDS_StringSeq_initialize(&session->subscriberQos.partition.name);
    const char *names[] = {"Q"};
    // Replaces "P1" by "Q" in the session; the output must go on showing "P1".
    ASSERT_TRUE(DDS_StringSeq_from_array(&session->publisherQos.partition.name, names, 1));
    EXPECT_EQ(partitions(input->_parent.partition), "'*',''");
    EXPECT_EQ(partitions(output->_parent.partition), "'P1'");
}

TEST_F(CfgFileStreamPortTest, WithoutAutoConfigurationThePartitionStaysEmpty) {
    ASSERT_TRUE(
        loadObjects(configuration("<topic_route name=\"T\"><input name=\"in\" participant=\"1\"/>"
                                  "</topic_route>")))
        << log_.text();
    // Neither automatic configuration nor a session QoS is given, so the list has no element at
    // all, which differs from a list holding one empty name.
    EXPECT_EQ(routePort("T", "in")->_parent.partition.element_count, 0);
}

TEST_F(CfgFileStreamPortTest, MemoryManagementFollowsTheParticipant) {
    // With no memory settings on the participant the ports carry a buffer limit of 65536. With an
    // unlimited minimum buffer size the property must be absent, not present with some large
    // value.
    struct Case {
        const char *participant;
        const char *expected; // property value, or nullptr for none
    } cases[] = {
        {"", "65536"},
        {"<memory_management><sample_buffer_min_size>LENGTH_UNLIMITED</sample_buffer_min_size>"
         "</memory_management>",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.participant);
        freshParser();
        ASSERT_TRUE(loadObjects(
            configuration("<topic_route name=\"T\"><input name=\"in\" participant=\"1\"/>"
                          "<output name=\"out\" participant=\"1\"/></topic_route>"
                          "<route name=\"G\"><input name=\"gi\" connection=\"1\"/></route>",
                          "", "", c.participant)))
            << log_.text();
        // The reader QoS is checked on the output as well as on the input: the limit is put there
        // for both DDS ports.
        for (const char *name : {"in", "out"}) {
            const DDS_Property_t *property = DDS_PropertyQosPolicyHelper_lookup_property(
                &routePort("T", name)->_parent.readerQos.property,
                ROUTER_FAST_POOL_BUFFER_MAX_SIZE_PROPERTY_NAME);
            // The lookup returns null when the property is missing, so the unlimited case is
            // tested by the pointer and the value is read only in the other case.
            if (c.expected == nullptr) {
                EXPECT_EQ(property, nullptr);
            } else {
                ASSERT_NE(property, nullptr);
                EXPECT_STREQ(property->value, c.expected);
                // The two settings go together: where the buffer limit is set, fragmented samples
                // must also be allocated dynamically.
                EXPECT_TRUE(routePort("T", name)
                                ->_parent.readerQos.reader_resource_limits
                                .dynamically_allocate_fragmented_samples);
            }
        }
        // Generic ports have no DDS reader.
        EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(
                      &routePort("G", "gi")->_parent.readerQos.property,
                      ROUTER_FAST_POOL_BUFFER_MAX_SIZE_PROPERTY_NAME),
                  nullptr);
    }
}

TEST_F(CfgFileStreamPortTest, QosIsResolvedPerStreamThroughTopicFilters) {
    // The profile holds two reader QoS: one for topics matching "Sq*" with depth 7, and one
    // without a filter with depth 2. The depth found on a port therefore tells which of them was
    // chosen.
    const std::string library =
        "<qos_library name=\"Lib\"><qos_profile name=\"P\">"
        "<datareader_qos topic_filter=\"Sq*\"><history><depth>7</depth></history></datareader_qos>"
        "<datareader_qos><history><depth>2</depth></history></datareader_qos>"
        "</qos_profile></qos_library>";
    // "Sq" and "Ci" have a fixed topic, so their QoS can be resolved at load time. "AR" has none,
    // so its choice has to wait until a stream name is known.
    ASSERT_TRUE(loadObjects(configuration(
        "<topic_route name=\"Sq\"><input name=\"in\" participant=\"1\"><topic_name>Square"
        "</topic_name><datareader_qos base_name=\"Lib::P\"/></input></topic_route>"
        "<topic_route name=\"Ci\"><input name=\"in\" participant=\"1\"><topic_name>Circle"
        "</topic_name><datareader_qos base_name=\"Lib::P\"/></input></topic_route>"
        "<auto_topic_route name=\"AR\"><input name=\"in\" participant=\"1\">"
        "<datareader_qos base_name=\"Lib::P\"/></input></auto_topic_route>",
        "", library)))
        << log_.text();
    // "Square" matches the filter and gets 7; "Circle" does not and falls to the unfiltered entry
    // with 2.
    EXPECT_EQ(routePort("Sq", "in")->_parent.readerQos.history.depth, 7);
    EXPECT_EQ(routePort("Ci", "in")->_parent.readerQos.history.depth, 2);
    // Naming a profile counts as stating a QoS, even with nothing written inside the element.
    EXPECT_FALSE(routePort("Sq", "in")->_parent._isDefaultReaderQos);

    // The auto route resolves its port's QoS for every stream it generates a route for.
    struct Case {
        const char *stream;
        DDS_Long depth;
    } cases[] = {{"Square", 7}, {"Circle", 2}, {"Squid", 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        // Builds a route configuration for one stream name; its first input port then carries the
        // QoS resolved for that name.
        ROUTERCfgFileTopicRoute *generated =
            ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(autoRoute("AR"), c.stream,
                                                                      "T");
        ASSERT_NE(generated, nullptr) << log_.text();
        EXPECT_EQ(ROUTERCfgFileTopicRoute_getFirstInputStreamPort(generated)
                      ->_parent.readerQos.history.depth,
                  c.depth);
        // A generated configuration belongs to the caller and is given back through this function,
        // which returns 1 on success.
        EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(generated), 1);
    }
}

// An output's DataWriter disposes on unregistering (and when it goes) only where the
// configuration states it, inline or through a profile; otherwise it only unregisters, whatever
// else its QoS says.
TEST_F(CfgFileStreamPortTest, AnOutputDisposesOnUnregisteringOnlyWhereTheConfigurationSaysSo) {
    // "Disposing" turns the lifecycle setting on. "Reliable" sets only the reliability, to show
    // that a profile which does not mention the lifecycle leaves disposing off.
    const std::string library =
        "<qos_library name=\"Lib\"><qos_profile name=\"Disposing\"><datawriter_qos>"
        "<writer_data_lifecycle><autodispose_unregistered_instances>true"
        "</autodispose_unregistered_instances></writer_data_lifecycle></datawriter_qos>"
        "</qos_profile><qos_profile name=\"Reliable\"><datawriter_qos><reliability><kind>"
        "RELIABLE_RELIABILITY_QOS</kind></reliability></datawriter_qos></qos_profile>"
        "</qos_library>";
    // Builds the same lifecycle element with either value, so the inline rows differ in that value
    // alone.
    auto lifecycle = [](bool dispose) {
        return std::string("<writer_data_lifecycle><autodispose_unregistered_instances>") +
               (dispose ? "true" : "false") +
               "</autodispose_unregistered_instances></writer_data_lifecycle>";
    };
    // The output markup is held as a std::string because some rows are joined from temporaries; a
    // plain pointer into them would dangle. In the last row the inline false must win over the
    // true inherited from the profile.
    struct Case {
        const char *route;
        std::string output;
        bool disposes;
    } cases[] = {
        {"Bare", "", false},
        {"NoLifecycle", "<datawriter_qos><history><depth>3</depth></history></datawriter_qos>",
         false},
        {"Inline", "<datawriter_qos>" + lifecycle(true) + "</datawriter_qos>", true},
        {"InlineOff", "<datawriter_qos>" + lifecycle(false) + "</datawriter_qos>", false},
        {"Profile", "<datawriter_qos base_name=\"Lib::Disposing\"/>", true},
        {"OtherProfile", "<datawriter_qos base_name=\"Lib::Reliable\"/>", false},
        {"Overridden",
         "<datawriter_qos base_name=\"Lib::Disposing\">" + lifecycle(false) + "</datawriter_qos>",
         false},
    };
    // All rows become routes of one configuration that is loaded once, each with an output "out".
    // The route name therefore has to be unique, as it is the key for the lookup afterwards.
    std::string routes;
    for (const Case &c : cases) {
        routes += std::string("<topic_route name=\"") + c.route +
                  "\"><output name=\"out\" participant=\"1\"><topic_name>Square</topic_name>" +
                  c.output + "</output></topic_route>";
    }
    ASSERT_TRUE(loadObjects(configuration(routes, "", library))) << log_.text();
    for (const Case &c : cases) {
        // The flag is read from the resolved writer QoS, after profile and inline settings have
        // been merged, so each row checks the combined result.
        EXPECT_EQ(
            routePort(c.route, "out")
                    ->_parent.writerQos.writer_data_lifecycle.autodispose_unregistered_instances !=
                0,
            c.disposes)
            << c.route;
    }
}

TEST_F(CfgFileStreamPortTest, StreamAndTypeNames) {
    // The ports name themselves to different degrees: "named" gives neither a stream nor a type,
    // "both" gives a stream and a topic name plus a type, and "dds" gives only a stream name.
    ASSERT_TRUE(loadObjects(configuration(
        "<route name=\"R\"><input name=\"named\" connection=\"C\"/>"
        "<input name=\"both\" connection=\"C\"><stream_name>S</stream_name><topic_name>T"
        "</topic_name><registered_type_name>RT</registered_type_name></input>"
        "<dds_input name=\"dds\" participant=\"1\"><stream_name>DS</stream_name></dds_input>"
        "</route>")))
        << log_.text();
    // The names fall back in steps. With no type name the stream name serves as one, so "dds" has
    // type "DS"; with no stream name either, the port's name serves as both. Where both stream and
    // topic name are given, the topic name is used, so "both" yields "T" and not "S".
    struct Case {
        const char *port;
        const char *stream;
        const char *type;
    } cases[] = {{"named", "named", "named"}, {"both", "T", "RT"}, {"dds", "DS", "DS"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ROUTERCfgFileRouteStreamPort *port = routePort("R", c.port);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(ROUTERCfgFileRouteStreamPort_getStreamName(port), c.stream);
        EXPECT_STREQ(ROUTERCfgFileRouteStreamPort_getRegisteredTypeName(port), c.type);
    }
}

// The struct is called ShapeType here but registered as "Shape", so a test can tell the type's own
// name from the registered one.
const char *const kTypes = "<types><struct name=\"ShapeType\"><member name=\"x\" type=\"long\"/>"
                           "</struct></types>";

// Participant 2 registers Shape; participant 1 does not.
std::string withTypeOnParticipant2(std::string text) {
    // The text to insert after must match what configuration() writes for participant 2, character
    // for character; a change to that markup has to be repeated here.
    const std::string anchor = "<participant name=\"2\"><domain_id>1</domain_id>";
    text.insert(text.find(anchor) + anchor.size(),
                "<register_type name=\"Shape\" type_ref=\"ShapeType\"/>");
    return text;
}

TEST_F(CfgFileStreamPortTest, TypeCodesFromTheConnectionTheDomainRouteOrTheBuiltinTable) {
    // Every port sits on participant 1, which does not register Shape. "Shared" and "Own" ask for
    // the same type and differ only in <route_types>, while the last three ask for built-in names.
    ASSERT_TRUE(loadObjects(withTypeOnParticipant2(configuration(
        "<topic_route name=\"Shared\"><input name=\"in\" participant=\"1\"><registered_type_name>"
        "Shape</registered_type_name></input></topic_route>"
        "<topic_route name=\"Own\"><route_types>false</route_types><input name=\"in\" "
        "participant=\"1\"><registered_type_name>Shape</registered_type_name></input>"
        "</topic_route>"
        "<topic_route name=\"Octets\"><input name=\"in\" participant=\"1\"><registered_type_name>"
        "DDS::Octets</registered_type_name></input></topic_route>"
        "<topic_route name=\"Part\"><input name=\"in\" participant=\"1\"><registered_type_name>"
        "DDS_ParticipantBuiltinTopicData</registered_type_name></input></topic_route>"
        "<topic_route name=\"Req\"><input name=\"in\" participant=\"1\"><registered_type_name>"
        "DDS::ServiceRequest</registered_type_name></input></topic_route>",
        "", kTypes))))
        << log_.text();
    // Found although only participant 2 registers it: the search goes beyond the port's own
    // connection to the rest of the domain route.
    const DDS_TypeCode *shape = routePort("Shared", "in")->typeCode;
    ASSERT_NE(shape, nullptr);
    // The code carries the struct's name and not the name it was registered under.
    EXPECT_STREQ(DDS_TypeCode_name(shape, nullptr), "ShapeType");
    // With <route_types> false the type registered on the other participant is not used, so the
    // port has no type code.
    EXPECT_EQ(routePort("Own", "in")->typeCode, nullptr);
    // A built-in name does not guarantee a type code: this one loads without error and leaves the
    // field null.
    EXPECT_EQ(routePort("Octets", "in")->typeCode, nullptr);
    // Compared by address: the port refers to the library's own type code and not to a copy. The
    // service request below works the same way with the code supplied by the router.
    EXPECT_EQ(routePort("Part", "in")->typeCode, DDS_ParticipantBuiltinTopicData_get_typecode());
    EXPECT_EQ(routePort("Req", "in")->typeCode,
              ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode());
    EXPECT_TRUE(ROUTERCfgFileRouteStreamPort_hasTypeCode(routePort("Part", "in")));
    // A null name is allowed and counts as not built in, so callers need not test for it first.
    EXPECT_FALSE(ROUTERCfgFileRouteStreamPort_isBuiltinType(nullptr));
    EXPECT_TRUE(ROUTERCfgFileRouteStreamPort_isBuiltinType("dds::monitoring::Periodic"));
}

// The provider is a plain function pointer and cannot capture a test's local variables, so its
// calls are recorded in this static list. It outlives a single test and has to be cleared before
// use.
std::vector<std::string> &providerCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Notes the name it is asked for and answers with the same type code for every name. The result is
// a global constant; the cast only fits it to the callback's non-const return type.
DDS_TypeCode *recordingProvider(const char *name) {
    providerCalls().push_back(name);
    return const_cast<DDS_TypeCode *>(&DDS_g_tc_long);
}

TEST_F(CfgFileStreamPortTest, TheTypeProviderServesOnlyBuiltinNames) {
    providerCalls().clear();
    // Installed before the configuration is loaded, as the ports get their type codes during the
    // load.
    ROUTERXmlSupport_setTypeProviderFnc(recordingProvider);
    ASSERT_TRUE(loadObjects(configuration(
        "<topic_route name=\"B\"><input name=\"in\" participant=\"1\"><topic_name>Strings"
        "</topic_name><registered_type_name>DDS::String</registered_type_name></input>"
        "</topic_route>"
        "<topic_route name=\"U\"><input name=\"in\" participant=\"1\"><topic_name>Users"
        "</topic_name><registered_type_name>Unknown</registered_type_name></input>"
        "</topic_route>")))
        << log_.text();
    // The code from the provider is stored as it is, by address.
    EXPECT_EQ(routePort("B", "in")->typeCode, &DDS_g_tc_long);
    // "Unknown" is not a built-in type name, so its code stays null even though the provider would
    // have answered for any name.
    EXPECT_EQ(routePort("U", "in")->typeCode, nullptr);
    // Exactly one call, and its argument is the topic name "Strings", not the type name
    // "DDS::String". An extra call for "Users" would make the lists differ.
    EXPECT_EQ(providerCalls(), std::vector<std::string>{"Strings"});
}

// Updates one live port twice and then tries an update that has to fail. The second block relies
// on the history depth and filter expression still being in place after the first.
TEST_F(CfgFileStreamPortTest, UpdatesChangeOnlyWhatARunningPortCanTake) {
    ASSERT_TRUE(loadObjects(configuration(
        "<topic_route name=\"T\"><input name=\"in\" participant=\"1\"><registered_type_name>A"
        "</registered_type_name><datareader_qos><history><depth>3</depth></history>"
        "</datareader_qos><content_filter><expression>x = %0</expression>"
        "<expression_parameters><element>1</element><element>2</element>"
        "</expression_parameters></content_filter></input></topic_route>"
        "<route name=\"R\"><input name=\"gi\" connection=\"C\"/></route>")))
        << log_.text();
    ROUTERCfgFileRouteStreamPort *live = routePort("T", "in");

    // Only the creation mode changes; the type name and the reader QoS stay.
    QELXMLUTILSObject *copy =
        updateCopy("S::D::Sess::T::in", "<input><creation_mode>ON_ROUTE_MATCH</creation_mode>"
                                        "<registered_type_name>B</registered_type_name></input>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileRouteStreamPort *>(QELXMLUTILSObject_getUserData(copy));
    // The update markup has no filter, so these two parameters were inherited from the live port
    // when the copy was made.
    EXPECT_EQ(DDS_StringSeq_get_length(&update->_parent.contentFilter.parameterSeq), 2);
    DDS_Long updated = 0;
    // The flag comes first in this call, unlike in the session's update where it comes last.
    ASSERT_EQ(ROUTERCfgFileRouteStreamPort_update(&updated, live, update), 1) << log_.text();
    // Deleted before the live port is checked, so the live values cannot depend on storage owned
    // by the copy.
    deleteCopy(copy);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(live->_parent.creationMode, ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH);
    // The new type name "B" is passed over without an error. The flag above was raised by the
    // creation mode, which is the change that was applied.
    EXPECT_STREQ(live->registeredTypeName, "A");
    EXPECT_EQ(live->_parent.readerQos.history.depth, 3);

    // New parameters replace the whole inherited list; the QoS update starts from the live QoS.
    copy = updateCopy("S::D::Sess::T::in",
                      "<input><content_filter><expression_parameters><element>9</element>"
                      "</expression_parameters></content_filter><datareader_qos><reliability><kind>"
                      "RELIABLE_RELIABILITY_QOS</kind></reliability></datareader_qos></input>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // Back to 0, or the value left by the first update would hide a missed change.
    updated = 0;
    ASSERT_EQ(ROUTERCfgFileRouteStreamPort_update(
                  &updated, live,
                  static_cast<ROUTERCfgFileRouteStreamPort *>(QELXMLUTILSObject_getUserData(copy))),
              1)
        << log_.text();
    deleteCopy(copy);
    EXPECT_EQ(updated, 1);
    // One parameter and not three: the new list takes the place of the inherited "1" and "2" and
    // is not added to them.
    ASSERT_EQ(DDS_StringSeq_get_length(&live->_parent.contentFilter.parameterSeq), 1);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&live->_parent.contentFilter.parameterSeq, 0), "9");
    // The expression is not part of the update, so it keeps its text although the parameters in
    // the same element changed.
    EXPECT_STREQ(live->_parent.contentFilter.expression, "x = %0");
    EXPECT_EQ(live->_parent.readerQos.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    // Depth 3 from the first load is still there beside the new reliability, because the update's
    // reader QoS started from the live one.
    EXPECT_EQ(live->_parent.readerQos.history.depth, 3);

    // A port cannot change its kind.
    log_.clear();
    updated = 0;
    // "in" is a DDS port and "gi" a generic one. The update returns 0 for the mismatch and leaves
    // the flag at 0, so a caller does not see a refused update as a change.
    EXPECT_EQ(
        ROUTERCfgFileStreamPort_update(&updated, &live->_parent, &routePort("R", "gi")->_parent),
        0);
    EXPECT_TRUE(logged("changing StreamPort class is not allowed")) << log_.text();
    EXPECT_EQ(updated, 0);
}

} // namespace
} // namespace qel::router::testing
