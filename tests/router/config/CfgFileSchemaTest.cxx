/*
 * Checks which documents the router's XML schema accepts, using small texts with an expected
 * verdict. Two tests take the validator from a parser, turn each text into a DOM, validate it and
 * free it, so no configuration objects are built from these texts. One covers complete documents
 * under dds, the other the reduced forms that serve as validation roots for updates. The last test
 * goes through the full load instead and makes sure that the default file in the resource
 * directory is accepted.
 */
#include "CfgTestSupport.hpp"

#include "xml/Parser.h"
#include "xml/Validator.h"

namespace qel::router::testing {
namespace {

using CfgFileSchemaTest = CfgTest;

// Wraps the content in the smallest document that gives it a domain route. The content is inserted
// as it is, so its order is exactly what the schema judges.
std::string service(const std::string &domainRouteContent) {
    return "<dds><routing_service name=\"S\"><domain_route name=\"D\">" + domainRouteContent +
           "</domain_route></routing_service></dds>";
}

// Puts the content into a session behind a participant "p" that is itself valid. A refusal is then
// due to the content, and routes have a participant to name.
std::string session(const std::string &content) {
    return service("<participant name=\"p\"><domain_id>0</domain_id></participant>"
                   "<session name=\"X\">" +
                   content + "</session>");
}

// Many cases come in pairs that differ in one point, so the verdict can be traced to it. For
// instance, an input without a participant is refused while an output without one passes, and a
// registered_type is valid after domain_id but not before it.
TEST_F(CfgFileSchemaTest, DocumentsAcceptedAndRefused) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr) << log_.text();
    // The validator is obtained from the parser and used for the whole table, so a refused
    // document must not influence the verdict on the next one.
    QELXMLUTILSValidator *validator = ROUTERCfgFileParser_getValidator(parser);
    ASSERT_NE(validator, nullptr);
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {session("<subscriber_qos/><publisher_qos/>"), true},
        {session("<publisher_qos/>"), true},
        {session("<subscriber_qos/>"), true},
        {session("<publisher_qos/><publisher_qos/>"), false},
        {session("<publisher_qos/><property/>"), false},
        {session("<topic_route><input participant=\"p\"/></topic_route>"), true},
        {session("<topic_route><input/></topic_route>"), false},
        {session("<topic_route><output/></topic_route>"), true},
        {"<dds version=\"6.1.0\"/>", true},
        {"<dds version=\"6.1.0.2\"/>", true},
        {"<dds version=\"6.10.0\"/>", false},
        {"<dds><routing_service name=\"S\"><internal_clock>monotonic, realtime</internal_clock>"
         "</routing_service></dds>",
         true},
        {"<dds><routing_service name=\"S\"><internal_clock>monotonic, sundial</internal_clock>"
         "</routing_service></dds>",
         false},
        {session("<auto_route><dds_input/><input/></auto_route>"), false},
        {session("<auto_route><dds_input/><output/></auto_route>"), true},
        {service("<participant name=\"p\"><registered_type name=\"a\" type_name=\"T\"/>"
                 "<domain_id>0</domain_id></participant>"),
         false},
        {service("<participant name=\"p\"><domain_id>0</domain_id>"
                 "<registered_type name=\"a\" type_name=\"T\"/></participant>"),
         true},
        {service("<participant name=\"p\"><process_discovery_events>true</process_discovery_events>"
                 "</participant>"),
         false},
        {session("<thread/>"), false},
        // QoS elements: known policies are checked, unknown ones accepted.
        {session("<publisher_qos><partition><name><element>A</element></name></partition>"
                 "<some_future_policy><x>1</x></some_future_policy></publisher_qos>"),
         true},
        {"<dds><qos_library name=\"L\"><qos_profile name=\"P\" base_name=\"B::C\">"
         "<datawriter_qos topic_filter=\"A*\"><history><kind>KEEP_LAST_HISTORY_QOS</kind>"
         "<depth>0x10</depth></history><reliability><max_blocking_time><sec>1</sec>"
         "</max_blocking_time></reliability></datawriter_qos></qos_profile></qos_library></dds>",
         true},
        // A history keeps at least one sample.
        {"<dds><qos_library name=\"L\"><qos_profile name=\"P\"><datawriter_qos><history>"
         "<depth>LENGTH_UNLIMITED</depth></history></datawriter_qos></qos_profile></qos_library>"
         "</dds>",
         false},
        {"<dds><qos_library name=\"L\"><qos_profile name=\"P\"><datawriter_qos><history>"
         "<depth>0</depth></history></datawriter_qos></qos_profile></qos_library></dds>",
         false},
        {"<dds><qos_library name=\"L\"><qos_profile name=\"P\"><datawriter_qos><history>"
         "<kind>KEEP_SOME</kind></history></datawriter_qos></qos_profile></qos_library></dds>",
         false},
        {"<dds><qos_library name=\"L\"><qos_profile name=\"P\"><datareader_qos><reliability>"
         "<kind>DDS_RELIABLE_RELIABILITY_QOS</kind></reliability></datareader_qos></qos_profile>"
         "</qos_library></dds>",
         true},
        {"<dds><plugin_library name=\"Lib\"><adapter_plugin name=\"A\"><dll>x</dll>"
         "<create_function>f</create_function></adapter_plugin></plugin_library></dds>",
         true},
        {"<dds><plugin_library name=\"Lib\"><adapter_plugin name=\"A\"><dll>x</dll>"
         "</adapter_plugin></plugin_library></dds>",
         false},
        {"<dds><types><module name=\"M\"><struct name=\"S\"><member name=\"a\" type=\"long\"/>"
         "</struct></module></types><configuration_variables><value><element><name>A</name>"
         "<value>1</value></element></value></configuration_variables></dds>",
         true},
        {session("<auto_topic_route><input participant=\"p\"><allow_topic_name_filter>Sq*, "
                 "qel/[a-z]</allow_topic_name_filter><creation_mode>ON_DOMAIN_MATCH"
                 "</creation_mode></input></auto_topic_route>"),
         true},
        {session("<auto_topic_route><input><creation_mode>WHENEVER</creation_mode></input>"
                 "</auto_topic_route>"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QELXMLUTILSObject *document = QELXMLUTILSParser_parseString(c.text.c_str());
        // Parsing checks only that the text is well formed. Documents the schema refuses must
        // still produce a DOM here, otherwise a typing error in a case could pass for a refusal.
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(QELXMLUTILSValidator_validate(validator, document) == 1, c.valid) << log_.text();
        // The test owns the DOM and frees it in each round, after the validator has finished with
        // it.
        QELXMLUTILSParser_freeDom(document);
    }
}

// An update is validated from its own root element rather than from dds, and its form is narrower
// than the full one. A session update may change the periodic action but carries neither a name
// nor routes, and an administration update accepts save_path but not domain_id.
TEST_F(CfgFileSchemaTest, UpdateFormsThroughValidationRoots) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    QELXMLUTILSValidator *validator = ROUTERCfgFileParser_getValidator(parser);
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"<session_update><periodic_action><sec>1</sec></periodic_action></session_update>", true},
        {"<session_update name=\"X\"/>", false},
        {"<session_update><route/></session_update>", false},
        {"<routing_service_update><administration><save_path>p</save_path></administration>"
         "</routing_service_update>",
         true},
        {"<routing_service_update><administration><domain_id>1</domain_id></administration>"
         "</routing_service_update>",
         false},
        {"<domain_route_update><session/></domain_route_update>", false},
        {"<topic_route_input_update><topic_name>T</topic_name></topic_route_input_update>", true},
        {"<auto_route_output><allow_stream_name_filter>*</allow_stream_name_filter>"
         "</auto_route_output>",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The texts have no dds element around them: the root's own name selects the rules that
        // apply.
        QELXMLUTILSObject *document = QELXMLUTILSParser_parseString(c.text);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(QELXMLUTILSValidator_validate(validator, document) == 1, c.valid) << log_.text();
        QELXMLUTILSParser_freeDom(document);
    }
}

// Guards the default file against changes to the schema or the reader that would make it unusable.
// Unlike the tests above, it loads the file through the parser, so the content must also be
// accepted when its objects are built.
TEST_F(CfgFileSchemaTest, ShippedDefaultFileIsValid) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    // The path is built from the source directory, so the test reads the file in the source tree
    // whatever the working directory is.
    const std::string shipped =
        std::string(QEL_SOURCE_DIR) + "/resource/xml/QEL_ROUTING_SERVICE.xml";
    ASSERT_EQ(ROUTERCfgFileParser_loadUrlGroup(parser, shipped.c_str()), 1) << log_.text();
    // A successful load is not enough: the file must also define an object named "default"
    // directly under the root.
    EXPECT_NE(QELXMLUTILSObject_lookUp(parser->_xmlRoot, "default"), nullptr);
}

} // namespace
} // namespace qel::router::testing
