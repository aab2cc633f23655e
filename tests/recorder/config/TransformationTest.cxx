/*
 * Checks the whole path from a user's configuration to the document given to the routing engine,
 * for the record, replay and converter roles. The fixture loads a configuration for a role and
 * returns the resulting engine text, which the tests compare with stored documents or search for
 * single settings. Most searches rely on exact spelling or on counts, so a change in how the
 * engine document is printed affects them too. Where engine_loads is called, the engine itself
 * must also accept the text under the given service name.
 */
#include "FailingAllocation.hpp"
#include "LoaderFixture.hpp"
#include "apputils/ServiceException.hpp"

#include <fstream>
#include <sstream>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::ApplicationRoleKind;
using qel::recording::testing::LoaderFixture;

namespace {

// A file that cannot be opened gives an empty string, so a missing golden document shows up as a
// failed comparison and not as an error here.
std::string read(const std::string &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searching goes on one character after each match, so overlapping matches would count separately.
// The tags searched for here cannot overlap themselves.
std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

class TransformationTest : public LoaderFixture {
protected:
    std::string transform(ApplicationRoleKind role, const std::string &body) {
        write_file("config.xml", "<dds>\n" + body + "\n</dds>\n");
        const auto support = load(role, "config.xml");
        return router_text(*support);
    }
};

// Small configurations of each role against engine documents reviewed by hand.
TEST_F(TransformationTest, GoldenDocuments) {
    const struct {
        ApplicationRoleKind role;
        const char *name;
    } cases[] = {
        {ApplicationRoleKind::RECORD_APPLICATION, "record"},
        {ApplicationRoleKind::REPLAY_APPLICATION, "replay"},
        {ApplicationRoleKind::CONVERTER_APPLICATION, "converter"},
    };
    for (const auto &c : cases) {
        // Each role has a pair of files, one ending in _input.xml and one in _router.xml, and the
        // service in them is named Svc. The text must match exactly, white space included.
        const std::string golden = std::string(QEL_RECORDER_GOLDEN_DIR) + "/" + c.name;
        const auto support = load(c.role, golden + "_input.xml");
        const std::string text = router_text(*support);
        EXPECT_EQ(text, read(golden + "_router.xml")) << c.name;
        EXPECT_TRUE(engine_loads(text, "Svc")) << text;
    }
}

// Out of memory at each allocation of loading a record configuration and transforming it into
// the engine's, throwing new included: each failure is an exception the service reports (never a
// crash, nor half a configuration), nothing is left behind (the sanitizer finds what leaks), and
// once memory is back the same configuration gives the same engine document.
TEST_F(TransformationTest, ATransformationThatRunsOutOfMemoryThrowsAndLeavesNothing) {
    const std::string input = std::string(QEL_RECORDER_GOLDEN_DIR) + "/record_input.xml";
    // Computed before any allocation is made to fail, so that the final result can be compared
    // with an undisturbed run.
    const std::string expected = router_text(*load(ApplicationRoleKind::RECORD_APPLICATION, input));
    std::string got;
    // The first function resets the result, the second makes one attempt and tells whether it
    // succeeded, and the third checks what a failed attempt left behind.
    const int attempts = qel::router::testing::failEachAllocationInTurn(
        [&] { got.clear(); },
        [&] {
            try {
                // The assignment happens only after loading and transforming have both finished,
                // so an exception from either leaves the cleared string empty.
                got = router_text(*load(ApplicationRoleKind::RECORD_APPLICATION, input));
                return true;
            } catch (const std::exception &) {
                return false;
            }
        },
        [&](int nth) { EXPECT_TRUE(got.empty()) << "allocation " << nth; });
    // Guards against a run in which hardly any allocation was reached, which would pass the other
    // checks without having tested much.
    EXPECT_GT(attempts, 20);
    EXPECT_EQ(got, expected);
}

TEST_F(TransformationTest, RecordRoutesDiscoveryAndOptimization) {
    // Shared by the variants below, which differ in their storage or reader settings, so a
    // difference in the output comes from those settings alone.
    const std::string participants =
        "<domain_participant name='A'><domain_id>1</domain_id></domain_participant>"
        "<domain_participant name='B'><domain_id>2</domain_id></domain_participant>";
    const std::string session = "<session name='S' default_participant_ref='A'>"
                                "<topic name='T'><registered_type_name>X</registered_type_name>"
                                "</topic><topic_group name='G'/></session>";
    const std::string cdr =
        transform(ApplicationRoleKind::RECORD_APPLICATION,
                  "<recording_service name='R'>" + participants + session + "</recording_service>");
    // Two matches for a session with two members, topic T and group G. The storage uses its
    // default format here.
    EXPECT_EQ(count(cdr, "<simple_route_optimization>FORCE_ENABLED"), 2u);
    // Discovery data is recorded for each participant: three built-in topics for A and three for
    // B, although session S refers only to A.
    for (const char *route : {"A@DCPSParticipant", "A@DCPSPublication", "A@DCPSSubscription",
                              "B@DCPSParticipant", "B@DCPSPublication", "B@DCPSSubscription"}) {
        EXPECT_NE(cdr.find(std::string("<route name=\"") + route + "\""), std::string::npos)
            << route;
    }
    // The engine document carries the recorder's own name of the topic, with a leading "::" and
    // without the domain route level.
    EXPECT_NE(cdr.find("<value>::R::S::T</value>"), std::string::npos);
    EXPECT_TRUE(engine_loads(cdr, "R")) << cdr;

    const std::string json =
        transform(ApplicationRoleKind::RECORD_APPLICATION,
                  "<recording_service name='R'><storage><flush_period><sec>2</sec></flush_period>"
                  "<sqlite><storage_format>JSON_SQLITE</storage_format></sqlite></storage>" +
                      participants + session + "</recording_service>");
    // With JSON storage the optimization setting must be gone altogether, not merely set to
    // another value.
    EXPECT_EQ(json.find("simple_route_optimization"), std::string::npos);
    EXPECT_NE(json.find("<sec>2</sec>"), std::string::npos);

    // Inputs without a reader QoS keep what they receive and follow the publications; a
    // configured reader QoS stands as it is.
    EXPECT_EQ(count(cdr, "<auto_configure_qos>true"), 2u);
    EXPECT_EQ(count(cdr, "<kind>KEEP_ALL_HISTORY_QOS"), 2u);
    const std::string configured =
        transform(ApplicationRoleKind::RECORD_APPLICATION,
                  "<recording_service name='R'>" + participants +
                      "<session name='S' default_participant_ref='A'><topic_group name='G'>"
                      "<datareader_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>7</depth>"
                      "</history></datareader_qos></topic_group></session></recording_service>");
    // The added settings must not mix with the user's: one explicit history is enough to keep both
    // the automatic QoS and KEEP_ALL out, and the depth of 7 passes through.
    EXPECT_EQ(configured.find("auto_configure_qos"), std::string::npos) << configured;
    EXPECT_EQ(configured.find("KEEP_ALL"), std::string::npos) << configured;
    EXPECT_NE(configured.find("<depth>7</depth>"), std::string::npos) << configured;
    // In buffering mode the reader's history is what a flush stores: it keeps the default.
    const std::string buffering =
        transform(ApplicationRoleKind::RECORD_APPLICATION,
                  "<recording_service name='R'><storage><enable_buffering_mode>true"
                  "</enable_buffering_mode></storage>" +
                      participants + session + "</recording_service>");
    EXPECT_EQ(buffering.find("auto_configure_qos"), std::string::npos) << buffering;
    EXPECT_EQ(buffering.find("datareader_qos"), std::string::npos) << buffering;
}

TEST_F(TransformationTest, MissingParticipantStopsWithServiceLineAndTopic) {
    const struct {
        ApplicationRoleKind role;
        const char *body;
        const char *context;
        const char *message;
    } cases[] = {
        {ApplicationRoleKind::RECORD_APPLICATION,
         "<recording_service name='R'>\n<session name='S'>\n<topic name='T'>"
         "<registered_type_name>X</registered_type_name></topic></session></recording_service>",
         "transform_record_to_router_xml:transformation of Recorder into Router failure",
         "R: Error at line 4: Error parsing topic 'T':  No participant_ref or "
         "default_participant_ref specified in configuration of topic or parent session"},
        {ApplicationRoleKind::REPLAY_APPLICATION,
         "<replay_service name='P'>\n<session name='S'>\n\n<topic_group name='G'/></session>"
         "</replay_service>",
         "transform_replay_to_router_xml:transformation of Replay into Router failure",
         "P: Error at line 5: Error parsing topic_group 'G':  No participant_ref or "
         "default_participant_ref specified in configuration of topic_group or parent session"},
        {ApplicationRoleKind::CONVERTER_APPLICATION,
         "<converter name='C'>\n<session name='S'>\n<topic_group name='G' participant_ref='Z'/>"
         "</session></converter>",
         "transform_converter_to_router_xml:transformation of Converter into Router failure",
         "Z: No 'domain_participant' found with that name. Error at line 4"},
    };
    for (const auto &c : cases) {
        // Without clearing, a message logged by an earlier case could satisfy the check of a later
        // one.
        log_.clear();
        try {
            transform(c.role, c.body);
            ADD_FAILURE() << c.body;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.context);
        }
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    }
}

TEST_F(TransformationTest, ReplayPeriodsAndWriterLifecycle) {
    const std::string text = transform(
        ApplicationRoleKind::REPLAY_APPLICATION,
        "<replay_service name='P'><domain_participant name='A'/>"
        "<session name='S' default_participant_ref='A'><topic name='T'>"
        "<registered_type_name>X</registered_type_name><datawriter_qos>"
        "<writer_data_lifecycle><autodispose_unregistered_instances>true"
        "</autodispose_unregistered_instances></writer_data_lifecycle></datawriter_qos></topic>"
        "<topic_group name='G'><deny_topic_name_filter>Secret*</deny_topic_name_filter>"
        "</topic_group></session></replay_service>");
    // Every session, the built-in one too, wakes every millisecond without a sampling period.
    EXPECT_EQ(count(text, "<nanosec>1000000</nanosec>"), 2u);
    // The user asks for true on topic T, and the transformation overrides it. The two false values
    // are for T and for G, which has no writer QoS of its own.
    EXPECT_EQ(text.find(">true</autodispose"), std::string::npos);
    EXPECT_EQ(count(text, "<autodispose_unregistered_instances>false"), 2u);
    // The built-in stream is put in front of the user's filter, separated by a comma, so a user's
    // filter cannot displace it.
    EXPECT_NE(text.find("<deny_topic_name_filter>qel.replay.builtin_stream,Secret*"),
              std::string::npos);
    EXPECT_NE(text.find("<value>0</value>"), std::string::npos); // domain of A
    EXPECT_TRUE(engine_loads(text, "P")) << text;

    // A configured sampling period replaces the default of one millisecond. The service has
    // neither participants nor sessions, so the value can only come from the built-in part.
    const std::string sampled =
        transform(ApplicationRoleKind::REPLAY_APPLICATION,
                  "<replay_service name='P'><playback><fidelity><sampling_period><nanosec>5000"
                  "</nanosec></sampling_period></fidelity></playback></replay_service>");
    EXPECT_NE(sampled.find("<nanosec>5000</nanosec>"), std::string::npos);
}

// With no session given, the converter makes one for each participant, named after it, with a
// topic group inside. Domain 4 for A and none for B show that a participant does not need a domain
// to get its session.
TEST_F(TransformationTest, ConverterWithoutSessionsConvertsEachParticipant) {
    const std::string text = transform(
        ApplicationRoleKind::CONVERTER_APPLICATION,
        "<converter name='C'><input_storage><sqlite/></input_storage><output_storage><sqlite>"
        "<storage_format>XCDR2</storage_format></sqlite></output_storage>"
        "<domain_participant name='A'><domain_id>4</domain_id></domain_participant>"
        "<domain_participant name='B'/></converter>");
    EXPECT_NE(text.find("<session name=\"ImplicitSession_A\""), std::string::npos);
    EXPECT_NE(text.find("<session name=\"ImplicitSession_B\""), std::string::npos);
    EXPECT_NE(text.find("<value>::C::ImplicitSession_A::ImplicitTopicGroup</value>"),
              std::string::npos);
    // Two implicit sessions with one topic group each give the two matches, here with XCDR2 as the
    // output format.
    EXPECT_EQ(count(text, "<simple_route_optimization>FORCE_ENABLED"), 2u);
    EXPECT_TRUE(engine_loads(text, "C")) << text;
}

// Every library keeps its name in the engine's document, the storage plug-ins left out; the
// converter takes only those with a transformation plug-in.
TEST_F(TransformationTest, PluginLibrariesKeepTheirNames) {
    // StorageOnly has nothing the engine can use, while Both has a plug-in of each type. Together
    // they show the difference between dropping a plug-in and dropping a library.
    const std::string libraries =
        "<plugin_library name='StorageOnly'><storage_plugin name='S'><dll>s</dll>"
        "<create_function>c</create_function></storage_plugin></plugin_library>"
        "<plugin_library name='Both'><storage_plugin name='S'><dll>s</dll>"
        "<create_function>c</create_function></storage_plugin><transformation_plugin name='T'>"
        "<dll>t</dll><create_function>c</create_function></transformation_plugin>"
        "</plugin_library>";
    const std::string record = transform(
        ApplicationRoleKind::RECORD_APPLICATION,
        libraries + "<recording_service name='R'><domain_participant name='P'/>"
                    "<session name='S' default_participant_ref='P'><topic_group name='G'>"
                    "<allow_topic_name_filter>*</allow_topic_name_filter></topic_group></session>"
                    "</recording_service>");
    // The library stays as an empty element once its storage plug-in is left out, and the engine
    // must still accept the document.
    EXPECT_NE(record.find("<plugin_library name=\"StorageOnly\"/>"), std::string::npos) << record;
    EXPECT_NE(record.find("<plugin_library name=\"Both\">"), std::string::npos) << record;
    EXPECT_EQ(record.find("storage_plugin"), std::string::npos) << record;
    EXPECT_TRUE(engine_loads(record, "R")) << record;

    const std::string converter = transform(
        ApplicationRoleKind::CONVERTER_APPLICATION,
        libraries + "<converter name='C'><input_storage><sqlite/></input_storage><output_storage>"
                    "<sqlite/></output_storage><domain_participant name='A'/></converter>");
    // For the converter the same library disappears completely, name included, because no
    // transformation plug-in remains in it.
    EXPECT_EQ(converter.find("StorageOnly"), std::string::npos) << converter;
    EXPECT_NE(converter.find("<plugin_library name=\"Both\">"), std::string::npos) << converter;
}
