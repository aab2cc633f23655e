// Remote administration of a running service: a client on its own participant sends commands
// over loopback to the service's administration server; the host's public path runs the same
// commands in-process.
#include "router/remoteConfig/RemoteService.h"

#include "RemoteAdminFixture.hpp"

#include "FailingAllocation.hpp"
#include "MonitoringTestSupport.hpp"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/remoteConfig/RemoteConfigServer.h"
#include "router/service/DomainRoute.h"
#include "router/service/Service.h"
#include "router/service/Session.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace qel::router::testing;

// A file that cannot be opened reads as empty text, so a check that something is absent from it
// means little without a check that something else is present.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names come in whatever order readdir gives them, and a directory that cannot be opened gives
// an empty list. Callers therefore compare a single entry or a count.
std::vector<std::string> listDirectory(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// The empty resource, the service, its config and the root all lead to the same document.
TEST_F(RemoteAdminTest, GetReturnsTheLoadedConfiguration) {
    create(config("RS"), "RS");
    for (const char *resource : {"", "/routing_services/RS", "/routing_services/RS/config", "/"}) {
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, resource, "", ""})) << resource;
        EXPECT_TRUE(reply.ok()) << resource << ": " << reply.text();
        EXPECT_NE(reply.text().find("<routing_service name=\"RS\">"), std::string::npos);
        EXPECT_NE(reply.text().find("<session name=\"S\""), std::string::npos);
    }
    // The state can only be changed.
    Reply state;
    ASSERT_TRUE(send(state, {QEL_Service_Admin_GET_ACTION, "/routing_services/RS/state", "", ""}));
    EXPECT_FALSE(state.ok());
    EXPECT_NE(state.text().find("unsupported resource"), std::string::npos) << state.text();
}

// A suggestion is given only for a near miss: "stat" leads to 'state' and "sesions" to 'sessions',
// while "/monitoring/x" and "/dr/x" are just called unknown. An unbalanced quote fails earlier, as
// a malformed identifier.
TEST_F(RemoteAdminTest, MisspeltResourcesGetTheClosestMatch) {
    create(config("RS"), "RS");
    struct Case {
        const char *resource;
        const char *expected;
    } cases[] = {
        {"/routing_servics/RS", "Found closest valid resource=routing_services"},
        {"/routing_services/RS/domain_routes/DR/stat",
         "unknown resource=stat. Did you mean 'state'?"},
        {"/routing_services/RS/domain_routes/DR/sesions", "Did you mean 'sessions'?"},
        {"/monitoring/x", "unknown or unsupported top-level resource=monitoring"},
        // The shortcut to the domain routes is a kind of the service's own, misspelt like any.
        {"/domain_route/DR", "Found closest valid resource=domain_routes"},
        {"/dr/x", "unknown or unsupported top-level resource=dr"},
        {"/routing_services/\"RS", "malformed resource identifier"},
    };
    for (const Case &c : cases) {
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_UPDATE_ACTION, c.resource, "PAUSED", ""}))
            << c.resource;
        // Compares the code itself, as a reply that merely lacks success would also satisfy a
        // negated `ok()`.
        EXPECT_EQ(reply.value.retcode, QEL_Service_Admin_ERROR_RETCODE) << c.resource;
        EXPECT_NE(reply.text().find(c.expected), std::string::npos)
            << c.resource << ": " << reply.text();
    }
}

TEST_F(RemoteAdminTest, RequestsForAnotherServiceGetNoReply) {
    create(config("RS"), "RS");
    // A client of its own with a 2 s timeout, since each unanswered request blocks until the
    // timeout: three cases cost about 6 s instead of 60 s with the default of 20 s.
    ROUTERRemoteConfigClient *quick = connect(2);
    ASSERT_NE(quick, nullptr);
    struct Case {
        const char *target;
        const char *resource;
    } cases[] = {
        {"Other", ""},                      // filtered out before it is read
        {"RS", "/routing_services/Other"},  // names another routing service
        {"RS", "/recording_services/rec1"}, // another kind of service
    };
    for (const Case &c : cases) {
        Reply reply;
        EXPECT_FALSE(
            send(reply, {QEL_Service_Admin_GET_ACTION, c.resource, "", ""}, c.target, quick))
            << c.target << " " << c.resource;
    }
    // Sent through the same client, this shows that the silence above came from the addressing and
    // not from a client or server that had stopped working.
    Reply mine;
    EXPECT_TRUE(send(mine, {QEL_Service_Admin_GET_ACTION, "", "", ""}, "RS", quick));
    EXPECT_TRUE(mine.ok());
    // `destroy` knows only `client_`, so this one is deleted by hand.
    ROUTERRemoteConfigClient_delete(quick);
}

// The steps build on each other: the session is stopped, refuses to pause, is started again,
// pauses and runs, and is finally deleted while its siblings stay. Moving a step changes the state
// that the next one expects.
TEST_F(RemoteAdminTest, StateChangesCreateAndDeleteOfSessionsAndDomainRoutes) {
    create(config("RS"), "RS");
    const std::string sessionPath = "/routing_services/RS/domain_routes/DR/sessions/S";
    ASSERT_NE(session("S"), nullptr);
    EXPECT_TRUE(session("S")->_isStarted);
    Reply reply;
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, sessionPath + "/state", "DISABLED", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), "entity updated OK");
    // Looked up in the running service, so the reply's word is checked against the session itself.
    EXPECT_FALSE(session("S")->_isStarted);
    // A stopped session cannot pause.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, sessionPath + "/state", "PAUSED", ""}));
    EXPECT_FALSE(reply.ok());
    // The state as CDR in the octet body, addressed by the configuration name.
    Command enable{QEL_Service_Admin_UPDATE_ACTION, "DR::S", "", ""};
    {
        // The support call encodes the state into the request's octet body. The bytes are copied
        // out before the finalize, which releases the buffer they sit in.
        QEL_Service_Admin_CommandRequest request;
        QEL_Service_Admin_CommandRequest_initialize(&request);
        ASSERT_TRUE(
            QEL_RoutingServiceAdminSupport_set_state_in_request(&request, QEL_Service_ENABLED));
        // Taken with an explicit length, because encoded data may hold zero bytes that would end a
        // C string early.
        enable.octets.assign(
            reinterpret_cast<const char *>(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body)),
            static_cast<size_t>(DDS_OctetSeq_get_length(&request.octet_body)));
        QEL_Service_Admin_CommandRequest_finalize(&request);
    }
    // The name form needs "resource://state" to address the state; without it the octets are a
    // state nonetheless only for state resources, so the path form is used here.
    enable.resource = sessionPath + "/state";
    // The string body is empty here, so the state can only come from the octets.
    ASSERT_TRUE(send(reply, enable));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_TRUE(session("S")->_isStarted);
    // Pausing works now that the session is started, though the same request failed while it was
    // stopped. The lower-case spelling shows that the case of a state name does not matter.
    for (const char *state : {"paused", "RUNNING"}) {
        ASSERT_TRUE(
            send(reply, {QEL_Service_Admin_UPDATE_ACTION, sessionPath + "/state", state, ""}));
        EXPECT_TRUE(reply.ok()) << state << ": " << reply.text();
    }
    // The name form with the resource in the octet body: exactly "resource://state", unterminated.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, "DR::S", "STARTED", "resource://state"}));
    // The refusal speaks of a state and not of bad XML, which proves that the octets directed
    // "STARTED" to the state resource although the path named just the session.
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(reply.text().find("unsupported state=STARTED"), std::string::npos) << reply.text();

    // A session from "str://" XML, quoted and unquoted, is built and started at once.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/domain_routes/DR",
                     "str://\"<session name=\"S2\"/>\"", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), "entity created OK");
    // The parent is given by its configuration name this time, so both forms of address are
    // covered for a create.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_CREATE_ACTION, "DR", "str://<session name=\"S3\"/>", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    // No state request was sent for either session; being created under a running domain route is
    // enough to start them.
    for (const char *name : {"S2", "S3"}) {
        ASSERT_NE(session(name), nullptr) << name;
        EXPECT_TRUE(session(name)->_isStarted) << name;
    }
    // Addressed by path. The checks below look at the running service first and at the
    // configuration document second, since the two could disagree.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_DELETE_ACTION, sessionPath, "", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(session("S"), nullptr);
    const std::string document = getConfiguration();
    // The closing quote is part of the search text: without it "S" would also match "S2" and "S3",
    // and the check would fail although the session is gone.
    EXPECT_EQ(document.find("<session name=\"S\""), std::string::npos);
    EXPECT_NE(document.find("<session name=\"S2\""), std::string::npos);

    // The domain route stops and starts again.
    ROUTERDomainRoute *route = ROUTERService_findDomainRoute(impl(), "DR");
    // The same pointer is read after the stop and after the restart, so the test relies on the
    // domain route object being kept through both.
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_UPDATE_ACTION,
                             "/routing_services/RS/domain_routes/DR/state", "DISABLED", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_FALSE(route->started);
    // This path leaves out the "/routing_services/RS" prefix, which the stop above had, and
    // reaches the same domain route.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, "/domain_routes/DR/state", "ENABLED", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_TRUE(route->started);
}

// The update carries a session element without a name: the resource says which session is meant,
// and the element gives just the settings to change.
TEST_F(RemoteAdminTest, UpdateOfASessionChangesItsConfiguration) {
    create(config("RS"), "RS");
    Reply reply;
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_UPDATE_ACTION,
                             "/routing_services/RS/domain_routes/DR/sessions/S",
                             "str://\"<session><periodic_action><sec>3</sec><nanosec>0</nanosec></"
                             "periodic_action></session>\"",
                             ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    ROUTERSession *s = session("S");
    ASSERT_NE(s, nullptr);
    // Read from the running session's own configuration, not from the document that a GET returns.
    EXPECT_EQ(s->_sessionCfg->periodicActionPeriod.sec, 3);
    // An update whose element is not the target's kind changes nothing.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_UPDATE_ACTION, "DR::S", "<domain_route/>", ""}));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(s->_sessionCfg->periodicActionPeriod.sec, 3);
}

// One service is taken through monitoring off, on, changed, refused and off again. Each step is
// checked in the service's flags or by a reader that sees what the service publishes.
TEST_F(RemoteAdminTest, UpdatesOfTheServiceReachItsMonitoring) {
    using ConfigReader =
        qel::monitoring::testing::MonitoringReader<QEL_RoutingService_Monitoring_Config>;
    // Monitoring would follow administration onto its domain; here it starts off.
    std::string xml = config("RS");
    // Placed in front of the first domain route, so the element becomes a child of the service.
    // The insert relies on `config` containing that text, as the position is not checked.
    xml.insert(xml.find("<domain_route"), "<monitoring><enabled>false</enabled></monitoring>");
    create(xml, "RS");
    ASSERT_FALSE(impl()->_isInstrumentationStarted);
    // A domain apart from the administration's, so the reader sees monitoring only where the
    // update told it to go.
    const std::string monitoringDomain = std::to_string(qel::testing::reserveDomainId());
    ConfigReader configs(std::stoi(monitoringDomain), "qel/service/monitoring/config",
                         "QEL::Service::Monitoring::Config", qel::monitoring::testing::kConfigOps);
    // The service's published configurations that contain `text`.
    auto published = [&](const char *text) {
        // Taking removes the samples from the reader, so each call counts only what has arrived
        // since the one before. A positive count must be used at once and cannot be asked for
        // again.
        int count = 0;
        for (const auto &received : configs.take()) {
            // The order of the tests matters: an invalid sample carries no data, and the union
            // member may be read only after the discriminator says it is the routing service's.
            if (received.valid &&
                received.sample.value._d == QEL_Service_Monitoring_ROUTING_SERVICE &&
                std::strstr(received.sample.value._u.routing_service.parent.configuration, text) !=
                    nullptr) {
                ++count;
            }
        }
        return count;
    };
    // The reply is passed in by reference because it cannot be copied or returned.
    const auto update = [&](Reply &reply, const std::string &settings) {
        EXPECT_TRUE(
            send(reply, {QEL_Service_Admin_UPDATE_ACTION, "/routing_services/RS",
                         "str://\"<routing_service>" + settings + "</routing_service>\"", ""}));
    };
    const std::string monitoringOn = "<monitoring><enabled>true</enabled><domain_id>" +
                                     monitoringDomain + "</domain_id></monitoring>";

    // Turned on while the service runs: the service publishes its configuration.
    Reply on;
    // The flag is read right after the reply, so monitoring must be up by the time the command is
    // answered.
    update(on, monitoringOn);
    EXPECT_TRUE(on.ok()) << on.text();
    EXPECT_TRUE(impl()->_monitoringStarted);
    ASSERT_TRUE(waitFor([&] { return published("<routing_service") > 0; }));
    // A published setting changes: the service publishes it again.
    const std::string savePath = dir_ + "/monitored.xml";
    Reply saved;
    update(saved, "<administration><save_path>" + savePath + "</save_path></administration>");
    EXPECT_TRUE(saved.ok()) << saved.text();
    EXPECT_TRUE(waitFor([&] { return published(savePath.c_str()) > 0; }));
    // What monitoring cannot change while it runs is refused and stays as it was.
    Reply refused;
    // One above the current domain, simply to be different: with monitoring on domain 20, the
    // update asks for 21 and the stored value must still be 20.
    update(refused, "<monitoring><domain_id>" + std::to_string(std::stoi(monitoringDomain) + 1) +
                        "</domain_id></monitoring>");
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.text().find("monitoring domain id can't be changed while enabled"),
              std::string::npos)
        << refused.text();
    EXPECT_EQ(impl()->xmlService->monitoring.domainId, std::stoi(monitoringDomain));
    // Turned off: the instrumentation goes.
    Reply off;
    // Both flags must drop: the monitoring itself and the instrumentation, which was off at the
    // start of the test too.
    update(off, "<monitoring><enabled>false</enabled></monitoring>");
    EXPECT_TRUE(off.ok()) << off.text();
    EXPECT_FALSE(impl()->_monitoringStarted);
    EXPECT_FALSE(impl()->_isInstrumentationStarted);
}

// A create first loads the element and then builds the entity. When building fails, the element
// has to come out again, or it would show up in the next GET and be written by the next save.
TEST_F(RemoteAdminTest, AFailedCreateLeavesNothingInTheConfiguration) {
    const std::string saved = dir_ + "/saved.xml";
    // Saving on update is on, so a successful command writes the file without being asked to.
    create(
        config("RS", "<save_path>" + saved + "</save_path><save_on_update>true</save_on_update>"),
        "RS");
    Reply reply;
    // Domain 300 cannot be joined: the domain route is refused after its element was loaded.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS",
                             "str://\"<domain_route name=\"Broken\"><participant "
                             "name=\"q\"><domain_id>300</domain_id></participant></domain_route>\"",
                             ""}));
    // The refused name is looked for in the document and among the running domain routes, since
    // either could have kept it.
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(getConfiguration().find("Broken"), std::string::npos);
    EXPECT_EQ(ROUTERService_findDomainRoute(impl(), "Broken"), nullptr);
    // A good create afterwards is saved without the refused element.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_CREATE_ACTION, "DR", "<session name=\"Saved\"/>", ""}));
    // This create succeeds and so triggers the save; the file does not exist before it unless an
    // earlier step wrote it.
    EXPECT_TRUE(reply.ok()) << reply.text();
    const std::string file = readFile(saved);
    // Finding the new session shows that the file was really written. Otherwise the absence of
    // "Broken" below would also hold for a missing file.
    EXPECT_NE(file.find("Saved"), std::string::npos);
    EXPECT_EQ(file.find("Broken"), std::string::npos);
}

// Four unsuitable files are tried with three commands each, so there are twelve refusals, and each
// must leave the configuration text exactly as it was.
TEST_F(RemoteAdminTest, FileBodiesAreReadOnlyFromRegularFilesWithinTheLimit) {
    create(config("RS"), "RS");
    // Kept as the reference that the configuration is compared with after each refusal.
    const std::string configuration = getConfiguration();
    const std::string fifo = dir_ + "/fifo";
    // A plain blocking open of a FIFO for reading waits until some writer opens it, so reading
    // this one carelessly would hang the administration.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: one byte over the limit costs no disk.
    const std::string huge = dir_ + "/huge.xml";
    { std::ofstream out(huge); }
    // truncate lengthens the empty file by a hole, so its reported size is one byte over the limit
    // with hardly any content stored.
    ASSERT_EQ(truncate(huge.c_str(), ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX + 1), 0);
    const struct {
        std::string file;
        std::string text;
    } files[] = {
        {"/dev/zero", "file /dev/zero is not a regular file"},
        {fifo, "file " + fifo + " is not a regular file"},
        {dir_, "file " + dir_ + " is not a regular file"},
        {huge, "file " + huge + " is larger than the limit of " +
                   std::to_string(ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX) + " bytes"},
    };
    // The device has no end to read to, the FIFO has no writer, the directory has no text, and the
    // last file is regular but one byte too long.
    for (const auto &f : files) {
        // Created under the domain route, updating the session, and as the whole configuration.
        for (const Command &command :
             {Command{QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/domain_routes/DR",
                      "file://" + f.file, "", true},
              Command{QEL_Service_Admin_UPDATE_ACTION,
                      "/routing_services/RS/domain_routes/DR/sessions/S", "file://" + f.file, "",
                      true},
              Command{QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/config",
                      "file://" + f.file, "", true}}) {
            Reply reply;
            // Getting an answer matters as much as its content: a service stuck in reading the
            // file would let the request time out here.
            ASSERT_TRUE(send(reply, command)) << command.resource;
            EXPECT_FALSE(reply.ok()) << f.file;
            EXPECT_NE(reply.text().find(f.text), std::string::npos)
                << command.resource << ": " << reply.text();
            // The third command would replace the whole configuration, so this also shows that a
            // running service is not taken down for a file that cannot be read.
            EXPECT_TRUE(QEL_RoutingService_is_started(service_));
            EXPECT_EQ(getConfiguration(), configuration) << f.file;
        }
    }
    // A regular file within the limit is read.
    const std::string sessionFile = dir_ + "/session.xml";
    {
        // The inner block closes the stream, so the text is on its way out of the buffer before
        // the service opens the file.
        std::ofstream out(sessionFile);
        out << "<session name=\"FromFile\"/>";
    }
    Reply reply;
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/domain_routes/DR",
                     "file://" + sessionFile, "", true}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_NE(session("FromFile"), nullptr);
    // The client reads a local file within the same limits, and sends nothing otherwise.
    ROUTERRemoteConfigClient *client = connect();
    // The request below is built by hand because the refusal must come from the client's own
    // reading, which the 0 as last argument selects.
    ASSERT_NE(client, nullptr);
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_CREATE_ACTION);
    DDS_String_replace(&request.resource_identifier, "/routing_services/RS/domain_routes/DR");
    DDS_String_replace(&request.string_body, ("file://" + fifo).c_str());
    EXPECT_FALSE(
        ROUTERRemoteConfigClient_sendCommandRequest(client, &reply.value, "RS", &request, 0));
    // The client returns just false, so the log is where the reason can be checked.
    EXPECT_TRUE(log_.contains("Can't open local file " + fifo));
    QEL_Service_Admin_CommandRequest_finalize(&request);
    ROUTERRemoteConfigClient_delete(client);
}

// The peak resident memory of the process in bytes, from /proc/self/status.
long peakResidentBytes() {
    // For a line such as "VmHWM: 5120 kB", the substring skips the label, stol skips the blanks
    // and stops at the unit, and 5120 * 1024 gives 5242880 bytes. The result is -1 when there is
    // no such line.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6)) * 1024;
        }
    }
    return -1;
}

TEST_F(RemoteAdminTest, ALargeOctetBodyCostsWhatItsBytesCost) {
    create(config("RS"), "RS");
    // 8 MiB, large enough that a cost per octet stands out from the other memory use of the
    // process.
    constexpr size_t kSize = 8 << 20;
    Reply reply;
    // Warmed up first: what the first command costs is not the body's.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}));
    // The kernel's figure is a high-water mark that does not fall when memory is freed, so the
    // difference taken later is the growth above everything that came before.
    const long before = peakResidentBytes();
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", std::string(kSize, 'x')}))
        << log_.text();
    EXPECT_TRUE(reply.ok()) << reply.text();
    // A few copies of the body on its way (client, wire, filter, server), not a node per octet.
    const long grown = peakResidentBytes() - before;
    // Client and service share this process, so both sides' copies count. The bound is 16 * 8 MiB
    // = 128 MiB: several whole copies fit, whereas a node of just 32 bytes per octet would need
    // 256 MiB.
    EXPECT_LT(grown, static_cast<long>(16 * kSize)) << grown;
}

// An older file stands at the target, the configuration is changed and then saved on request, and
// a second service is built from the result.
TEST_F(RemoteAdminTest, SaveReplacesTheFileWholeAndItLoadsAgain) {
    const std::string saved = dir_ + "/saved.xml";
    {
        // Known old content, which later tells a file that was left alone from one that was
        // replaced.
        std::ofstream old(saved);
        old << "previous";
    }
    create(config("RS", "<save_path>" + saved + "</save_path>"), "RS");
    Reply reply;
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_CREATE_ACTION, "DR", "<session name=\"Added\"/>", ""}));
    ASSERT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(readFile(saved), "previous"); // no autosave configured
    // The part after the colon names an operation on the service instead of a resource below it;
    // it needs no body.
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, "/routing_services/RS:save", "", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), "");
    // Compared as the whole listing, so a temporary file left beside the target would fail the
    // test too.
    EXPECT_EQ(listDirectory(dir_), std::vector<std::string>{"saved.xml"});
    // The saved file is a configuration that loads and holds the added session.
    QEL_RoutingServiceProperty property;
    // A property of its own, because `create` takes its configuration from text and this one must
    // come from the file.
    QEL_RoutingServiceProperty_initialize(&property);
    property.cfg_file = DDS_String_dup(saved.c_str());
    property.service_name = DDS_String_dup("RS");
    // Built but not started: loading is all that is tested, and the first service is still
    // running.
    QEL_RoutingService *reloaded = QEL_RoutingService_new(&property);
    ASSERT_NE(reloaded, nullptr);
    void *added = QEL_RoutingService_lookup_xml_entity(
        reloaded, QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION, "DR::Added");
    EXPECT_NE(added, nullptr);
    // The entity found above belongs to this service, so it is not used after this line.
    QEL_RoutingService_delete(reloaded);
    QEL_RoutingServiceProperty_finalize(&property);
}

// Cyclone takes a participant's discovery peers from its configuration when the participant is
// made: a running participant's peers cannot change, and both methods say so.
TEST_F(RemoteAdminTest, PeersOfARunningParticipantCannotChange) {
    // The participant is addressed as a connection of its domain route, under the name "p" that
    // `config` gives it, with the operation appended after a colon.
    create(config("RS"), "RS");
    for (const char *method : {":add_peer", ":remove_peer"}) {
        Reply reply;
        ASSERT_TRUE(send(
            reply, {QEL_Service_Admin_UPDATE_ACTION,
                    std::string("/routing_services/RS/domain_routes/DR/connections/p") + method,
                    "udpv4://127.0.0.1", ""}))
            << method;
        EXPECT_FALSE(reply.ok()) << method;
        EXPECT_NE(reply.text().find("discovery peers cannot be changed on a running participant"),
                  std::string::npos)
            << method << ": " << reply.text();
    }
    // The service runs on as it was.
    Reply reply;
    // A further command must still be answered after the two refusals.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
}

TEST_F(RemoteAdminTest, AFailedSaveKeepsTheTargetAndLeavesNoTemporaryFile) {
    // The target is a directory: the rename over it fails.
    const std::string target = dir_ + "/target";
    // The directory also gets a file inside, so it could not be replaced as an empty one might be,
    // and its content can be checked afterwards.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    {
        std::ofstream keep(target + "/keep");
        keep << "kept";
    }
    create(config("RS", "<save_path>" + target + "</save_path>"), "RS");
    Reply reply;
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, "/routing_services/RS:save", "", ""}));
    EXPECT_FALSE(reply.ok());
    // The content of the target must survive the failed save.
    EXPECT_EQ(readFile(target + "/keep"), "kept");
    // The listing does not descend into directories, so "target" is the one name expected;
    // anything else would be a remainder of the failed save.
    EXPECT_EQ(listDirectory(dir_), std::vector<std::string>{"target"});
}

// Each case is wrong in a different way, yet each must bring an error with a text. Silence would
// make the sender wait for its full timeout.
TEST_F(RemoteAdminTest, MalformedRequestsOfAForeignProgramGetAnErrorEach) {
    create(config("RS"), "RS");
    // Far longer than any resource the service has, to reach whatever holds the path while it is
    // taken apart.
    const std::string longPath = "/routing_services/RS/" + std::string(2000, 'x');
    const std::string sessionState = "/routing_services/RS/domain_routes/DR/sessions/S/state";
    // A state as CDR whose value no state has.
    std::string noState;
    {
        QEL_Service_Admin_CommandRequest request;
        QEL_Service_Admin_CommandRequest_initialize(&request);
        ASSERT_TRUE(
            QEL_RoutingServiceAdminSupport_set_state_in_request(&request, QEL_Service_ENABLED));
        // Starts from a correctly encoded state, so that nothing but the value is wrong and the
        // decoding itself gets through.
        noState.assign(
            reinterpret_cast<const char *>(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body)),
            static_cast<size_t>(DDS_OctetSeq_get_length(&request.octet_body)));
        QEL_Service_Admin_CommandRequest_finalize(&request);
        // Guards the subtraction below: with fewer than four bytes, `size() - 4` would wrap around
        // to a huge index.
        ASSERT_GE(noState.size(), 4u);
        const int32_t value = 42;
        // The value is taken to be the last four bytes of the encoding, so they are overwritten in
        // place and the bytes before them stay valid.
        std::memcpy(&noState[noState.size() - 4], &value, 4);
    }
    // The single zero byte is built with a count, because a "\0" literal would turn into an empty
    // string. The cases range from overlong names and broken XML to octets that are too short,
    // hold no known state or name no known resource.
    const Command cases[] = {
        {QEL_Service_Admin_GET_ACTION, longPath, "", ""},
        {QEL_Service_Admin_UPDATE_ACTION, "DR::" + std::string(2040, 'y'), "<session/>", ""},
        {QEL_Service_Admin_CREATE_ACTION, "DR", "bogus://nothing", ""},
        {QEL_Service_Admin_CREATE_ACTION, "DR", "str://\"", ""},
        {QEL_Service_Admin_CREATE_ACTION, "DR", "str://\"<session name=", ""},
        {QEL_Service_Admin_CREATE_ACTION, "DR", "", ""},
        {QEL_Service_Admin_UPDATE_ACTION, sessionState, "", "\x01\x02\x03"},
        {QEL_Service_Admin_UPDATE_ACTION, sessionState, "", noState},
        {QEL_Service_Admin_UPDATE_ACTION, sessionState, "", std::string(1, '\0')},
        {QEL_Service_Admin_CREATE_ACTION, "DR::S", "str://<topic_route name=\"R\"><input", ""},
        {QEL_Service_Admin_UPDATE_ACTION,
         "/routing_services/RS/domain_routes/DR/sessions/S/routes/"
         "Nothing/state",
         "PAUSED", ""},
        {QEL_Service_Admin_UPDATE_ACTION, "DR::S", "", "resou"},
        {QEL_Service_Admin_UPDATE_ACTION, "DR::S", "", "resource://nonsense"},
        {QEL_Service_Admin_DELETE_ACTION, "DR::p", "", ""},
    };
    for (const Command &c : cases) {
        Reply reply;
        // The resource is cut to 40 characters in the message, since two of them are about 2000
        // long.
        ASSERT_TRUE(send(reply, c)) << c.resource.substr(0, 40) << " " << c.body;
        EXPECT_EQ(reply.value.retcode, QEL_Service_Admin_ERROR_RETCODE)
            << c.resource.substr(0, 40) << " " << c.body;
        EXPECT_FALSE(reply.text().empty());
    }
    // The list holds updates and a create aimed at this session, so it must still be in place
    // after all of them.
    EXPECT_NE(getConfiguration().find("<session name=\"S\""), std::string::npos);
}

// The document has to exceed the smaller buffer size clearly, so that the reply cannot fit in what
// was configured.
TEST_F(RemoteAdminTest, LargeRepliesGrowBeyondTheConfiguredBuffer) {
    std::string sessions;
    // Each element takes 42 to 44 characters, about 6.5 kB for the 150 of them and so more than
    // 4096. They are disabled so that the test does not have to start them all.
    for (int i = 0; i < 150; ++i) {
        sessions += "<session name=\"Session" + std::to_string(i) + "\" enabled=\"false\"/>";
    }
    for (const char *size : {"4096", "LENGTH_UNLIMITED"}) {
        // Adds the size to each failure message, as both settings run through the same checks.
        SCOPED_TRACE(size);
        create(config("RS",
                      std::string("<memory_management><sample_buffer_min_size>") + size +
                          "</sample_buffer_min_size><sample_buffer_trim_to_size>true"
                          "</sample_buffer_trim_to_size></memory_management>",
                      sessions),
               "RS");
        // Trimming is switched on, so the second round asks for the large reply again after the
        // buffer may have been cut back.
        for (int round = 0; round < 2; ++round) {
            const std::string document = getConfiguration();
            EXPECT_GT(document.size(), 4096u);
            // The last session and the closing tag stand near the end of the document, so finding
            // them shows that the reply was not cut off.
            EXPECT_NE(document.find("Session149"), std::string::npos);
            EXPECT_NE(document.find("</dds>"), std::string::npos);
        }
        // An error after a large reply fits in the same buffers.
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_DELETE_ACTION, "DR::Nothing", "", ""}));
        EXPECT_FALSE(reply.ok());
        // Needed in each pass, because `create` overwrites the service pointer and the shared
        // client belongs to the service just tested.
        destroy();
    }
}

// The client puts the service's name into each request and the service filters on it. A reply
// therefore proves that the name came through the filter unchanged.
TEST_F(RemoteAdminTest, ServiceNamesReachTheFilterWhole) {
    // A quote would end a filter text it were pasted into; a long name would cut it.
    for (const std::string &name : {std::string("Quote'Service"), std::string(250, 'n')}) {
        // Used twice: as the name inside the XML and as the one the service is asked to load,
        // which must agree.
        create(config(name), name);
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}, name));
        EXPECT_TRUE(reply.ok()) << reply.text();
        // The next pass uses another name, and the service and its client have to be gone before
        // it.
        destroy();
    }
}

TEST_F(RemoteAdminTest, RemoteReloadLeavesThePropertyWithoutTheRequestText) {
    // The new configuration keeps the service's name and the administration domain, so the client
    // that sent it can still reach the service. Only the session's name differs.
    create(config("RS"), "RS");
    const std::string reloaded = "<dds><routing_service name=\"RS\"><administration><domain_id>" +
                                 domain() +
                                 "</domain_id></administration><domain_route name=\"DR\">"
                                 "<participant name=\"p\"><domain_id>" +
                                 domain() +
                                 "</domain_id></participant><session name=\"Reloaded\"/>"
                                 "</domain_route></routing_service></dds>";
    Reply reply;
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/config",
                             "str://\"" + reloaded + "\"", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    // The new text came with a request and belongs to it. A pointer to it kept in the property
    // would outlive the request, so the property must hold no strings at all.
    EXPECT_EQ(impl()->property.cfg_strings, nullptr);
    EXPECT_EQ(impl()->property.cfg_strings_count, 0);
    EXPECT_TRUE(QEL_RoutingService_is_started(service_));
    // Looked up anew: a session pointer from before the reload must not be used any more.
    ASSERT_NE(session("Reloaded"), nullptr);
    // The administration server went on serving through the reload.
    EXPECT_NE(getConfiguration().find("Reloaded"), std::string::npos);
}

TEST_F(RemoteAdminTest, DeletingTheServiceAsksTheHostToShutDown) {
    // Not started yet, because the hook can be set only before the start. The administration
    // answers already in this state, as the first command shows.
    create(config("RS"), "RS", false);
    // Atomic because the hook is called while the service handles a remote command, not by the
    // test's own code.
    std::atomic<int> calls{0};
    const QEL_RoutingServiceRemoteShutdownHook hook = {
        &calls, [](void *data) { ++*static_cast<std::atomic<int> *>(data); }};
    Reply reply;
    // With no hook there is nobody to ask, so the command fails.
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_DELETE_ACTION, "/routing_services/RS", "", ""}));
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(reply.text().find("shutdown hook not installed"), std::string::npos);
    ASSERT_TRUE(QEL_RoutingService_set_remote_shutdown_hook(service_, &hook));
    ASSERT_TRUE(QEL_RoutingService_start(service_));
    // The running service refuses the hook, even though it is the same one.
    EXPECT_FALSE(QEL_RoutingService_set_remote_shutdown_hook(service_, &hook));
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_DELETE_ACTION, "/routing_services/RS", "", ""}));
    EXPECT_TRUE(reply.ok()) << reply.text();
    // Read right after the reply, so the hook must have run once before the command was answered.
    EXPECT_EQ(calls.load(), 1);
    // The service is still there and answers: the command asks the host, and whether the service
    // goes is left to the host.
    EXPECT_NE(getConfiguration().find("routing_service name=\"RS\""), std::string::npos);
}

// ---- The public C path -------------------------------------------------------------------------

TEST_F(RemoteAdminTest, PublicCallsRunTheSameCommands) {
    create(config("RS"), "RS");
    // The caller owns this string and gives it back through the interface's own free call.
    char *document = QEL_RoutingService_get_configuration(service_);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(std::string(document).find("<session name=\"S\""), std::string::npos);
    QEL_RoutingService_free_string(document);

    // The text argument is used here and the file argument further down; the one not used is null.
    EXPECT_TRUE(QEL_RoutingService_create_entity(service_, "DR", nullptr, "<session name=\"P\"/>"));
    ASSERT_NE(session("P"), nullptr);
    const std::string file = dir_ + "/session.xml";
    {
        std::ofstream out(file);
        out << "<session name=\"FromFile\"/>";
    }
    EXPECT_TRUE(QEL_RoutingService_create_entity(service_, "/routing_services/RS/domain_routes/DR",
                                                 file.c_str(), nullptr));
    EXPECT_NE(session("FromFile"), nullptr);
    // An unknown parent and a missing one both make the call return false; neither creates
    // anything.
    EXPECT_FALSE(
        QEL_RoutingService_create_entity(service_, "Nowhere", nullptr, "<session name=\"Q\"/>"));
    EXPECT_FALSE(QEL_RoutingService_create_entity(service_, nullptr, nullptr, "<session/>"));
    EXPECT_TRUE(QEL_RoutingService_delete_entity(service_, "DR::P"));
    EXPECT_EQ(session("P"), nullptr);
    // A null name is turned down with a log entry, which the next line looks for.
    EXPECT_FALSE(QEL_RoutingService_delete_entity(service_, nullptr));
    EXPECT_TRUE(log_.contains("bad parameter entity_name"));

    EXPECT_NE(QEL_RoutingService_lookup_xml_entity(
                  service_, QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION, "DR::S"),
              nullptr);
    // The entity exists, but as a session. The kind asked for has to match as well, otherwise the
    // result is null and the log says so.
    EXPECT_EQ(QEL_RoutingService_lookup_xml_entity(
                  service_, QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE, "DR::S"),
              nullptr);
    EXPECT_TRUE(log_.contains("expected entity did not match XML object with name="));

    // Each call that holds something is followed by the one that lets it go, so the service is
    // left as it was found.
    EXPECT_TRUE(QEL_RoutingService_begin_update(service_));
    EXPECT_TRUE(QEL_RoutingService_end_update(service_));
    EXPECT_TRUE(QEL_RoutingService_suspend_sessions(service_));
    EXPECT_TRUE(QEL_RoutingService_resume_sessions(service_));
}

// Over DDS a request for another service is met with silence, since that service may answer it. A
// caller in the same process waits for a result, so here each such request gets an error reply.
TEST_F(RemoteAdminTest, ExecuteCommandAnswersEveryRequestItIsGiven) {
    create(config("RS"), "RS");
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    request.action = QEL_Service_Admin_GET_ACTION;
    struct Case {
        const char *resource; // nullptr: none at all
        bool ok;
        const char *text;
    } cases[] = {
        {"", true, "<routing_service name=\"RS\">"},
        {nullptr, false, "request without resource identifier"},
        {"/routing_services/Other", false, "addressed to another service"},
        {"/recording_services/x", false, "addressed to another service"},
    };
    for (const Case &c : cases) {
        // The same request is reused, and only its resource is replaced for each case; nullptr
        // leaves it with none.
        DDS_String_replace(&request.resource_identifier, c.resource);
        QEL_Service_Admin_CommandReply *reply = nullptr;
        QEL_RoutingService_execute_command(service_, &reply, &request);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->retcode == QEL_Service_Admin_OK_RETCODE, c.ok)
            << (c.resource != nullptr ? c.resource : "(null)");
        EXPECT_NE(std::string(reply->string_body).find(c.text), std::string::npos)
            << reply->string_body;
        // Returned within the loop, because a reply still handed out makes the next command wait.
        QEL_RoutingService_return_reply(service_, reply);
    }
    // An action no enumerator names, as a foreign program may send it.
    QEL_RoutingServiceAdminSupport_setAction(&request, 7);
    DDS_String_replace(&request.resource_identifier, "");
    QEL_Service_Admin_CommandReply *unknown = nullptr;
    QEL_RoutingService_execute_command(service_, &unknown, &request);
    ASSERT_NE(unknown, nullptr);
    // The reply quotes the number it was given, so the sender can see what arrived.
    EXPECT_EQ(unknown->retcode, QEL_Service_Admin_ERROR_RETCODE);
    EXPECT_NE(std::string(unknown->string_body).find("unknown command action=7"),
              std::string::npos);
    QEL_RoutingService_return_reply(service_, unknown);
    // Puts back a valid action, as the request is used once more below.
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_GET_ACTION);
    // A reply record of the caller's own is written, whatever it held.
    Reply own;
    DDS_String_replace(&request.resource_identifier, "");
    // A pointer that is not null means that the caller provides the record. The service fills it
    // and leaves the pointer alone, so there is nothing to return; `own` finalizes itself.
    QEL_Service_Admin_CommandReply *slot = &own.value;
    QEL_RoutingService_execute_command(service_, &slot, &request);
    EXPECT_EQ(slot, &own.value);
    // Set by hand, since `send` is not involved and `ok()` requires it.
    own.received = true;
    EXPECT_TRUE(own.ok());
    EXPECT_NE(own.text().find("<routing_service"), std::string::npos);
    QEL_Service_Admin_CommandRequest_finalize(&request);
}

// The reply comes from storage that the service keeps, so a second command has to wait until the
// first caller gives it back, or it would write over the text being read.
TEST_F(RemoteAdminTest, TheHandedOutReplyIsNotOverwrittenByARemoteCommand) {
    create(config("RS"), "RS");
    // Connected beforehand, so that discovery takes no part in the second measured below.
    client_ = connect();
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    request.action = QEL_Service_Admin_DELETE_ACTION;
    // No such entity exists, so the held reply is an error with a text of its own, easy to tell
    // from the document the GET brings.
    DDS_String_replace(&request.resource_identifier, "DR::Missing");
    QEL_Service_Admin_CommandReply *reply = nullptr;
    QEL_RoutingService_execute_command(service_, &reply, &request);
    ASSERT_NE(reply, nullptr);
    // A copy to compare with; the reply's own string is what might be overwritten.
    const std::string held = reply->string_body;
    ASSERT_EQ(reply->retcode, QEL_Service_Admin_ERROR_RETCODE);
    // A remote GET waits until the reply is returned.
    auto remote = std::async(std::launch::async, [&] {
        Reply get;
        send(get, {QEL_Service_Admin_GET_ACTION, "", "", ""});
        return get.ok() && get.text().find("<routing_service") != std::string::npos;
    });
    // One second is long enough for a GET that is not held back, yet well below the 20 s reply
    // timeout, so the same request can still succeed after the release.
    EXPECT_EQ(remote.wait_for(1s), std::future_status::timeout);
    EXPECT_EQ(reply->string_body, held);
    EXPECT_EQ(reply->retcode, QEL_Service_Admin_ERROR_RETCODE);
    // From here the waiting GET can proceed; `get` below joins its thread and gives its result.
    QEL_RoutingService_return_reply(service_, reply);
    EXPECT_TRUE(remote.get());
    QEL_Service_Admin_CommandRequest_finalize(&request);
}

// Whichever allocation of a remote command fails, the command ends there and the next one runs:
// the command lock is never left taken.
TEST_F(RemoteAdminTest, ACommandOutOfMemoryLeavesTheCommandLockFree) {
    create(config("RS"), "RS");
    // The handler is called directly on this thread, without the middleware between, so that the
    // allocations counted are those of the command.
    ROUTERRemoteService *remote = impl()->_remoteService;
    QEL_RoutingServiceAdminReplier *replier =
        ROUTERRemoteConfigServer_getReplier(impl()->_remoteConfigServer);
    ASSERT_NE(replier, nullptr);
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    request.action = QEL_Service_Admin_GET_ACTION;
    DDS_String_replace(&request.resource_identifier, "/routing_services/RS/domain_routes/DR");
    // Zeroed, as no real requester stands behind this request.
    const DDS_SampleInfo info{};
    // Makes the take below a mere question: a lock that is still held shows up as a status at once
    // instead of blocking the test.
    const QELNtpTime noWait = {0, 0};
    // Each pass lets a later allocation fail. If the command makes five, passes 1 to 5 each hit
    // one, and pass 6 finds none left to fail and ends the loop.
    for (int nth = 1;; ++nth) {
        int failed = 0;
        {
            // Lives in a block of its own, so that the checks after it can allocate normally.
            FailingAllocation failing(FailingAllocation::anySize, nth,
                                      FailingAllocation::Counted::everyAllocation);
            EXPECT_NO_THROW(ROUTERRemoteService_onCommandRequest(remote, &request, &info, replier))
                << "allocation " << nth;
            // Read while the object still exists; zero means that the command ran through without
            // a failure.
            failed = failing.failed();
        }
        ASSERT_EQ(QELOsapiSemaphore_take(remote->_commandLock, &noWait),
                  QEL_OSAPI_SEMAPHORE_STATUS_OK)
            << "the command lock is still taken after allocation " << nth << " failed";
        // Given back at once, or the next pass would wait for a lock that the test itself holds.
        ASSERT_EQ(QELOsapiSemaphore_give(remote->_commandLock), QEL_OSAPI_SEMAPHORE_STATUS_OK);
        if (failed == 0) {
            break;
        }
    }
    // A complete command through the public call confirms that the service is still usable after
    // all the failures.
    Reply reply;
    execute(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""});
    EXPECT_TRUE(reply.ok()) << reply.text();
    QEL_Service_Admin_CommandRequest_finalize(&request);
}

// With an interceptor installed, the service hands each request over and the host gives the
// answer. The first request is refused, the second is run through the public call.
TEST_F(RemoteAdminTest, AHostInterceptorSeesEveryRequestAndCanRefuseIt) {
    // Takes the address of `service_`, which is still null here and is set by `create` before the
    // first request can arrive.
    HostInterceptor host{&service_, {}, {}};
    const QEL_RoutingServiceConfigInterceptor interceptor = {&host, HostInterceptor::onRequest};
    // Left unstarted, since the interceptor can be set only before the start; the second attempt
    // below is refused.
    create(config("RS"), "RS", false);
    ASSERT_TRUE(QEL_RoutingService_set_config_interceptor(service_, &interceptor));
    ASSERT_TRUE(QEL_RoutingService_start(service_));
    EXPECT_FALSE(QEL_RoutingService_set_config_interceptor(service_, &interceptor));
    EXPECT_NE(QEL_RoutingService_get_admin_replier(service_), nullptr);
    Reply reply;
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_DELETE_ACTION, "DR::S", "", ""}));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), "refused by the host");
    // The delete was refused by the host and so must not have touched the session.
    EXPECT_NE(session("S"), nullptr);
    ASSERT_TRUE(
        send(reply, {QEL_Service_Admin_UPDATE_ACTION, "DR::S", "DISABLED", "resource://state"}));
    // The octets name the state resource, so the name form works here, and the service's own reply
    // comes back through the interceptor.
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_FALSE(session("S")->_isStarted);
    // The interceptor may still be returning the last reply: the service goes before it does.
    destroy();
    // The refused request is listed as well: recording comes before the decision.
    EXPECT_EQ(host.seen, (std::vector<std::string>{"DR::S", "DR::S"}));
}

TEST_F(RemoteAdminTest, AdministrationFromThePropertyAndTheMatchingQueries) {
    // No administration element: the property turns it on.
    const std::string xml = "<dds><routing_service name=\"RS\"><domain_route name=\"DR\">"
                            "<participant name=\"p\"><domain_id>" +
                            domain() +
                            "</domain_id></participant><session name=\"S\"/></domain_route>"
                            "</routing_service></dds>";
    create(xml, "RS", false);
    // Without an administration element and with the property unset, there is no replier to hand
    // out.
    EXPECT_EQ(QEL_RoutingService_get_admin_replier(service_), nullptr);
    // Taken down by hand, because a second service replaces it within the test; the fixture's
    // property is finalized later by TearDown.
    QEL_RoutingService_stop(service_);
    QEL_RoutingService_delete(service_);
    service_ = nullptr;

    QEL_RoutingServiceProperty property;
    // `create` has no way to switch administration on through the property, so this one is filled
    // here.
    QEL_RoutingServiceProperty_initialize(&property);
    const char *strings[1] = {xml.c_str()};
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    property.service_name = DDS_String_dup("RS");
    property.enable_administration = 1;
    property.administration_domain_id = domain_;
    // Assigned to the fixture's pointer, so `send` and TearDown work with it as usual. It is not
    // started: the administration is there as soon as the service is built.
    service_ = QEL_RoutingService_new(&property);
    QEL_RoutingServiceProperty_finalize(&property);
    ASSERT_NE(service_, nullptr);
    QEL_RoutingServiceAdminReplier *replier = QEL_RoutingService_get_admin_replier(service_);
    ASSERT_NE(replier, nullptr);
    QEL_RoutingServiceAdminRequester *requester =
        QEL_RoutingServiceAdminSupport_create_requester(domain_, 5);
    ASSERT_NE(requester, nullptr);
    // Each side discovers the other on its own, so a match seen by the requester does not mean
    // that the replier has one yet; both are waited for.
    EXPECT_TRUE(
        waitFor([&] { return QEL_RoutingServiceAdminRequester_has_matching_replier(requester); }));
    EXPECT_TRUE(
        waitFor([&] { return QEL_RoutingServiceAdminReplier_has_matching_requester(replier); }));
    // One service runs on this reserved domain, so asking for two repliers must fail.
    EXPECT_FALSE(QEL_RoutingServiceAdminRequester_has_matching_repliers(requester, 2));
    QEL_RoutingServiceAdminSupport_delete_requester(requester);
    // Null simply counts as no match.
    EXPECT_FALSE(QEL_RoutingServiceAdminReplier_has_matching_requester(nullptr));
    Reply reply;
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}));
    EXPECT_TRUE(reply.ok());
}

} // namespace

namespace {

// Standard output of the calls inside, as text.
template <class Call> std::string captureStdout(Call call) {
    // Writes out what was buffered before, so that it does not end up in the captured text.
    std::fflush(stdout);
    char path[] = "/tmp/qel_admin_stdout_XXXXXX";
    const int file = mkstemp(path);
    // Keeps the real standard output reachable while the descriptor points at the file. The switch
    // affects the whole process, so output of other threads in that time is captured too.
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    call();
    // Must come before the descriptor is restored, or text still in the buffer would go to the
    // real output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    const std::string text = readFile(path);
    // The text is already in memory, so the file can go.
    unlink(path);
    return text;
}

TEST_F(RemoteAdminTest, ProcessWideFacilitiesOfThePublicInterface) {
    // Available configurations, without a service.
    const std::string both =
        "<dds><routing_service name=\"First\"/><routing_service name=\"Second\"/></dds>";
    QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    const char *strings[1] = {both.c_str()};
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    // Only the two configurations given as text are to be listed, whatever files the machine has.
    property.skip_default_files = 1;
    const std::string listing =
        captureStdout([&] { QEL_RoutingService_print_available_config(&property); });
    EXPECT_NE(listing.find("- First"), std::string::npos) << listing;
    EXPECT_NE(listing.find("- Second"), std::string::npos) << listing;
    // The strings belong to this test, so they are detached before the property is finalized.
    property.cfg_strings = nullptr;
    property.cfg_strings_count = 0;
    QEL_RoutingServiceProperty_finalize(&property);
    QEL_RoutingService_print_available_config(nullptr);
    EXPECT_TRUE(log_.contains("bad parameter property"));

    // Variables of an element, from the host's environment.
    create(config("RS"), "RS", false);
    void *element = QEL_RoutingService_lookup_xml_entity(
        service_, QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION, "DR::S");
    ASSERT_NE(element, nullptr);
    QEL_RoutingServiceProperties environment;
    QEL_RoutingServiceProperties_initialize(&environment);
    // The configuration text uses no variable, so the expansion has nothing to replace and must
    // still succeed.
    QEL_RoutingServiceProperties_add(&environment, "UNUSED", "1");
    EXPECT_TRUE(QEL_RoutingService_expand_xml_variables(element, &environment));
    // Either argument missing makes the call fail; for the element the log names it.
    EXPECT_FALSE(QEL_RoutingService_expand_xml_variables(nullptr, &environment));
    EXPECT_TRUE(log_.contains("bad parameter=xmlElement"));
    EXPECT_FALSE(QEL_RoutingService_expand_xml_variables(element, nullptr));
    QEL_RoutingServiceProperties_finalize(&environment);

    // The product texts are replaced and restored.
    const QEL_RoutingServiceProductInfo info = {"exe", "shell", "Product", "log", "app"};
    // Process-wide, so it is reset below and later tests in the same process see the usual texts
    // again.
    QEL_RoutingService_set_product_info(&info);
    EXPECT_STREQ(QEL_RoutingService_get_product_info()->product_name, "Product");
    QEL_RoutingService_reset_product_info();
    EXPECT_STRNE(QEL_RoutingService_get_product_info()->product_name, "Product");

    // An administration participant named after the service.
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    // Without a QoS to start from there is no participant, and null comes back.
    EXPECT_EQ(QEL_RoutingService_create_remote_admin_participant(domain_, nullptr, "Svc", 3),
              nullptr);
    DDS_DomainParticipant *participant =
        QEL_RoutingService_create_remote_admin_participant(domain_, &qos, "Svc", 3);
    ASSERT_NE(participant, nullptr);
    struct DDS_DomainParticipantQos actual;
    // Read back from the participant, so the checks see what it really runs with and not what was
    // passed in.
    DDS_DomainParticipantQos_initialize(&actual);
    DDS_DomainParticipant_get_qos(participant, &actual);
    EXPECT_NE(std::string(actual.participant_name.name).find(": Svc"), std::string::npos);
    EXPECT_NE(DDS_PropertyQosPolicyHelper_lookup_property(&actual.property, "qel.service.version"),
              nullptr);
    DDS_DomainParticipantQos_finalize(&actual);
    DDS_DomainParticipantQos_finalize(&qos);
    // The participant belongs to the caller, who deletes it through the factory.
    DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(),
                                                    participant);
}

TEST_F(RemoteAdminTest, HeapSnapshotLoopEndsOnItsFlagOrItsTime) {
    QEL_RoutingServiceHeapMonitorProperty property = {dir_.c_str(), "t", 100};
    volatile DDS_Boolean exit = 1;
    // The flag is set before the call and the time is 0, so the loop must return on the flag
    // alone, before its first snapshot.
    QEL_RoutingService_execute_heap_snapshot_loop(&property, 0, &exit);
    EXPECT_TRUE(listDirectory(dir_).empty());
    exit = 0;
    // The loop counts its 200 ms steps, not the clock: one snapshot a step for 1 s of steps when
    // the period is shorter than a step, one at once and one every five steps for 1 s, none for
    // a period of 0.
    const struct {
        DDS_Long periodMillis;
        DDS_Long stopAfterSec;
        size_t snapshots;
    } cases[] = {{100, 1, 5}, {1000, 2, 2}, {0, 1, 0}};
    // For {100, 1, 5}, 1000 / 200 makes five steps with a snapshot in each. For {1000, 2, 2} there
    // are ten steps, with a snapshot in the first and in the sixth.
    for (const auto &c : cases) {
        // Removes the snapshots of the case before, so that the listing holds just those of this
        // one.
        std::system(("rm -f " + dir_ + "/*").c_str());
        property.snapshot_period_millis = c.periodMillis;
        QEL_RoutingService_execute_heap_snapshot_loop(&property, c.stopAfterSec, &exit);
        const std::vector<std::string> snapshots = listDirectory(dir_);
        // Fatal, as the checks below look into a snapshot file and mean nothing when the count is
        // wrong.
        ASSERT_EQ(snapshots.size(), c.snapshots) << c.periodMillis;
        if (!snapshots.empty()) {
            EXPECT_NE(readFile(dir_ + "/" + snapshots.front()).find("physical_memory_bytes="),
                      std::string::npos);
            // The loop turned heap monitoring on for its snapshots.
            EXPECT_NE(readFile(dir_ + "/" + snapshots.front()).find("heap_monitoring=on"),
                      std::string::npos);
        }
    }
}

} // namespace
