// A QoS element nothing reads (a misspelt policy, a policy of another entity, a misspelt QoS
// element in a profile) would leave an entity with other QoS than its configuration says: every
// host refuses it when it loads, wherever it stands, naming the file, the line, the element and
// the elements allowed there, with or without the schema check; a remote creation or update
// whose body holds one is refused the same way and changes nothing.
#include "AdminClient.hpp"
#include "Process.hpp"
#include "ScratchDirectory.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qel::testing::Process;

// `text` with each "%NAME%" of `values` replaced, the others removed.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>> &values) {
    // Each placeholder is a pair of percent signs with the name between them, so a template may
    // hold percent signs in such pairs only. A name missing from `values` leaves `value` empty and
    // the placeholder vanishes, but the line break after it stays, so the lines below keep their
    // places.
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        const size_t end = text.find('%', at + 1);
        const std::string name = text.substr(at + 1, end - at - 1);
        std::string value;
        // The loop does not stop at a match, so the last of several entries with the same key
        // wins.
        for (const auto &[key, given] : values) {
            if (key == name) {
                value = given;
            }
        }
        text.replace(at, end - at + 1, value);
        // Stepping over the inserted value keeps it from being scanned, so a percent sign inside a
        // value is not taken for a placeholder.
        at += value.size();
    }
    return text;
}

// A valid routing configuration once its four placeholders are removed. Each marks a place where a
// QoS element can stand, and a test row fills one of them, so the refusal can have a single cause.
// The names "s", "D", "S", "T" and "out" are used again in the command lines and the
// administration paths below.
const std::string ROUTING = R"(<dds>
  <qos_library name="Lib">
    <qos_profile name="Profile">
      %PROFILE%
    </qos_profile>
  </qos_library>
  <routing_service name="s">
    <domain_route name="D">
      <participant name="1">
        <domain_id>0</domain_id>
        %PARTICIPANT%
      </participant>
      <session name="S">
        <topic_route name="T">
          <input name="in" participant="1">
            <topic_name>A</topic_name>
            <registered_type_name>T</registered_type_name>
            %INPUT%
          </input>
          <output name="out" participant="1">
            <topic_name>B</topic_name>
            <registered_type_name>T</registered_type_name>
          </output>
        </topic_route>
        <auto_topic_route name="Auto">
          <input participant="1">
            <allow_topic_name_filter>*</allow_topic_name_filter>
          </input>
          <output participant="1">
            <allow_topic_name_filter>*</allow_topic_name_filter>
            %AUTO_OUTPUT%
          </output>
        </auto_topic_route>
      </session>
    </domain_route>
  </routing_service>
</dds>
)";

// The same for recording and replay. %ROLE% stands in both the start and the end tag, and `fill`
// replaces every occurrence, so one entry keeps the two tags matched. %STORAGE% also has to be
// given, as the two roles name their storage with different elements.
const std::string RECORDING = R"(<dds>
  <qos_library name="Lib">
    <qos_profile name="Profile">
      %PROFILE%
    </qos_profile>
  </qos_library>
  <%ROLE% name="r">
    <storage>
      <sqlite>%STORAGE%</sqlite>
    </storage>
    <domain_participant name="P">
      <domain_id>0</domain_id>
    </domain_participant>
    <session name="S" default_participant_ref="P">
      <topic_group name="G">
        <allow_topic_name_filter>*</allow_topic_name_filter>
        %TOPIC_GROUP%
      </topic_group>
    </session>
  </%ROLE%>
</dds>
)";

// Here the domain is written into the configuration itself, while the other templates fix domain 0
// and their hosts get the reserved domain through -domainIdBase.
const std::string PERSISTENCE = R"(<dds>
  <persistence_service name="p">
    <participant name="P">
      <domain_id>%DOMAIN%</domain_id>
      <persistence_group name="G" filter="*">
        %GROUP%
      </persistence_group>
    </participant>
  </persistence_service>
</dds>
)";

// The line breaks matter: the misspelt element stands one line below the QoS element that holds
// it, so a test can tell which of the two a message points at. Only the element's name is wrong,
// its content being an ordinary reliability kind.
const std::string READER_TYPO = "<datareader_qos>\n"
                                "  <reliabilty><kind>RELIABLE_RELIABILITY_QOS</kind></reliabilty>\n"
                                "</datareader_qos>";
// The writer's counterpart, with another misspelling, so that a message about one cannot be
// mistaken for a message about the other.
const std::string WRITER_TYPO =
    "<datawriter_qos>\n"
    "  <durabilty><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durabilty>\n"
    "</datawriter_qos>";

using MisspelledQosTest = qel::testing::ScratchDirectoryTest;

// The line of the first `marker` in `text`, counted from 1.
int lineOf(const std::string &text, const std::string &marker) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find(marker), '\n'));
}

// The first line of `output` that holds every one of `parts`, or "".
std::string lineWith(const std::string &output, const std::vector<std::string> &parts) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // All parts must be on the same line, so that words scattered over several messages do not
        // pass for one complete message. Their order within the line is free.
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string &part) {
                return line.find(part) != std::string::npos;
            })) {
            return line;
        }
    }
    return "";
}

// Each row's configuration is written over the same file, then the host is started on it as a
// separate process, which must end by itself with exit code 1 and without ever printing "running".
TEST_F(MisspelledQosTest, EveryHostRefusesItAtLoadNamingFileLineAndTheElementsAllowed) {
    const std::string path = (dir_ / "typo.xml").string();
    const std::string domain = std::to_string(qel::testing::reserveDomainId());
    const std::vector<std::string> routing = {
        QEL_ROUTING_SERVICE_HOST, "-cfgFile",      path,  "-cfgName", "s",
        "-skipDefaultFiles",      "-domainIdBase", domain};
    // `role` is the host's own argument, "record" or "replay". It has to agree with the %ROLE%
    // element of the row's configuration, "recording_service" or "replay_service".
    const auto recording = [&](const std::string &role) {
        return std::vector<std::string>{QEL_RECORDING_SERVICE_HOST,
                                        role,
                                        "-cfgFile",
                                        path,
                                        "-cfgName",
                                        "r",
                                        "-domainIdBase",
                                        domain};
    };
    const std::vector<std::string> persistence = {QEL_PERSISTENCE_SERVICE_HOST, "-cfgFile", path,
                                                  "-cfgName", "p"};
    // Recording names a database file and replay a directory. Nothing in this test creates either,
    // so the refusal has to come from reading the configuration and not from opening the storage.
    const std::string recordStorage = "<file>" + (dir_ / "r.db").string() + "</file>";
    const std::string replayStorage =
        "<database_dir>" + (dir_ / "recording").string() + "</database_dir>";
    const struct {
        std::string where;
        // The program and its arguments; those with a schema check are run without it too.
        std::vector<std::string> command;
        // The complete text with its placeholders filled. It is both written to disk and searched
        // for `lineMarker`, so the expected line number follows the template when that is edited.
        std::string config;
        // The element written, one that may stand there instead, and the text whose line the
        // message names.
        std::string written, allowed, lineMarker;
        // The schema declares the policy's settings and refuses it first, without the list.
        bool schemaRefuses = false;
    } cases[] = {
        {"a route's input", routing, fill(ROUTING, {{"INPUT", READER_TYPO}}), "reliabilty",
         "reliability", "<reliabilty>"},
        {"an auto route's output", routing, fill(ROUTING, {{"AUTO_OUTPUT", WRITER_TYPO}}),
         "durabilty", "durability", "<durabilty>"},
        {"a participant", routing,
         fill(ROUTING, {{"PARTICIPANT", "<domain_participant_qos><entity_factroy/>"
                                        "</domain_participant_qos>"}}),
         "entity_factroy", "entity_factory", "<entity_factroy/>"},
        {"a policy's setting in a profile of the QoS library", routing,
         fill(ROUTING, {{"PROFILE", "<datareader_qos><history><dpeth>5</dpeth></history>"
                                    "</datareader_qos>"}}),
         "dpeth", "depth", "<dpeth>", true},
        {"a QoS element of a profile of the QoS library", routing,
         fill(ROUTING, {{"PROFILE", "<datareadr_qos/>"}}), "datareadr_qos", "datareader_qos",
         "<datareadr_qos/>"},
        {"a recorded topic group", recording("record"),
         fill(RECORDING, {{"ROLE", "recording_service"},
                          {"STORAGE", recordStorage},
                          {"TOPIC_GROUP", READER_TYPO}}),
         "reliabilty", "reliability", "<reliabilty>"},
        {"a replayed topic group", recording("replay"),
         fill(RECORDING, {{"ROLE", "replay_service"},
                          {"STORAGE", replayStorage},
                          {"TOPIC_GROUP", WRITER_TYPO}}),
         "durabilty", "durability", "<durabilty>"},
        {"a profile of a recording's QoS library", recording("record"),
         fill(RECORDING, {{"ROLE", "recording_service"},
                          {"STORAGE", recordStorage},
                          {"PROFILE", "<datawriter_qos><ownership_strenght/></datawriter_qos>"}}),
         "ownership_strenght", "ownership_strength", "<ownership_strenght/>"},
        // The persistence service's document type refuses it first, at its QoS element.
        {"a persistence group", persistence,
         fill(PERSISTENCE, {{"DOMAIN", domain}, {"GROUP", READER_TYPO}}), "reliabilty",
         "reliability", "<datareader_qos>"},
        // One its document type allows but nothing reads.
        {"a persistence group's reader", persistence,
         fill(PERSISTENCE, {{"DOMAIN", domain},
                            {"GROUP", "<datareader_qos><user_data/>"
                                      "</datareader_qos>"}}),
         "user_data", "reliability", "<user_data/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        write("typo.xml", c.config);
        const std::string at = path + ":" + std::to_string(lineOf(c.config, c.lineMarker)) + ":";
        std::vector<std::vector<std::string>> runs = {c.command};
        // The persistence host is run once, without the flag. The other hosts run a second time
        // with the schema check off, which shows that the refusal does not depend on the schema.
        if (c.command.front() != QEL_PERSISTENCE_SERVICE_HOST) {
            runs.push_back(c.command);
            runs.back().push_back("-ignoreXsdValidation");
        }
        for (const auto &run : runs) {
            // The last argument tells the two runs apart in a failure: it is the flag in the
            // second run and an ordinary argument in the first.
            SCOPED_TRACE(run.back());
            // The first string of a run is the program and the rest are its arguments, so they are
            // split here.
            Process host(run.front(), std::vector<std::string>(run.begin() + 1, run.end()),
                         dir_.string());
            EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
            // False only for a row with `schemaRefuses` in its run with the schema check, the
            // misspelt "dpeth". The list of allowed elements is not expected there, so the next
            // check asks for `written` twice, which demands nothing more. With the flag, "depth"
            // is required as well.
            const bool listed = !c.schemaRefuses || run.back() == "-ignoreXsdValidation";
            // No misspelt word contains its correct form or is contained in it, so finding
            // `written` does not satisfy the search for `allowed`.
            EXPECT_NE(lineWith(host.output(), {at, c.written, listed ? c.allowed : c.written}), "")
                << host.output();
            EXPECT_EQ(host.output().find("running"), std::string::npos) << host.output();
        }
    }
}

// Remote bodies are read as a file is: one with a misspelt QoS element is refused with the
// element and what is allowed, and the running configuration stays as it was.
TEST_F(MisspelledQosTest, RemoteCreationsAndUpdatesWithItAreRefused) {
    // Administration gets a domain of its own, apart from the one the routes run on.
    const int administration = qel::testing::reserveDomainId();
    // With no values given, every placeholder is removed and the host must start normally. It is
    // the unchanged configuration the final check relies on.
    const std::string config = write("s.xml", fill(ROUTING, {}));
    Process host(QEL_ROUTING_SERVICE_HOST,
                 {"-cfgFile", config, "-cfgName", "s", "-skipDefaultFiles", "-domainIdBase",
                  std::to_string(qel::testing::reserveDomainId()), "-remoteAdministrationDomainId",
                  std::to_string(administration)});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    qel::testing::AdminClient admin(administration);
    ASSERT_TRUE(admin.made());
    // The creation is addressed to the session that is to hold the new route, and the update to
    // the existing output below it, which is why the update's body needs no name on its <output>
    // element.
    const std::string session = "/routing_services/s/domain_routes/D/sessions/S";
    const struct {
        std::string what;
        int action;
        std::string resource, body, written, allowed;
    } requests[] = {
        {"a new route", QEL_Service_Admin_CREATE_ACTION, session,
         "<topic_route name=\"New\"><input participant=\"1\"><topic_name>C</topic_name>"
         "<registered_type_name>T</registered_type_name>" +
             READER_TYPO +
             "</input><output participant=\"1\"><topic_name>D</topic_name>"
             "<registered_type_name>T</registered_type_name></output></topic_route>",
         "reliabilty", "reliability"},
        {"an update of a route's output", QEL_Service_Admin_UPDATE_ACTION,
         session + "/routes/T/outputs/out", "<output>" + WRITER_TYPO + "</output>", "durabilty",
         "durability"},
    };
    for (const auto &r : requests) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(admin.send("s", r.action, r.resource, "str://\"" + r.body + "\""))
            << host.output();
        EXPECT_EQ(admin.reply().retcode, QEL_Service_Admin_ERROR_RETCODE)
            << admin.reply().string_body;
        // The reply is checked for its code, and the wording is looked for in the host's output.
        // That is read from another process and may arrive after the reply, hence the wait. The
        // two requests have different misspellings, so the line logged for the first cannot
        // satisfy the second.
        EXPECT_TRUE(host.waitUntil([&](const std::string &output) {
            return !lineWith(output, {"element <" + r.written + "> is unknown", r.allowed}).empty();
        })) << host.output();
    }
    ASSERT_TRUE(admin.send("s", QEL_Service_Admin_GET_ACTION, "", ""));
    // The two searches below look for absent text and would also succeed on an error message, so
    // they mean something only when this reply is a success.
    EXPECT_EQ(admin.reply().retcode, QEL_Service_Admin_OK_RETCODE) << admin.reply().string_body;
    const std::string configuration = admin.reply().string_body;
    // The new route's name would show that the creation took effect in part, and the misspelt
    // policy below that the update did.
    EXPECT_EQ(configuration.find("name=\"New\""), std::string::npos) << configuration;
    EXPECT_EQ(configuration.find("durabilty"), std::string::npos) << configuration;
    // A clean exit on SIGINT shows that the host was still running and able to stop in order after
    // both refusals.
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

} // namespace
