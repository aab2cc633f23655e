// The persistence service's host program: started with a configuration file, it answers the
// health check and the administration client (on UDPv4 whatever the client's process
// configuration says), refuses a second service on its storage, stops
// on a remote SHUTDOWN, and refuses bad command lines with a message and a non-zero exit.
#include "Process.hpp"
#include "TestDomain.hpp"

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "persistence/remoteConfig/RemoteConfigSupport.h"
#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "qel/persistence/PersistenceRemoteConfig.h"
#include "qel/persistence/PersistenceService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

unsigned int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string healthCheck(unsigned int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string received;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        char buffer[256];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return received;
}

// An administration requester of its own participant whose response reader is made only once its
// command was acknowledged, so that the service takes the command before it can know the reader.
class LateReaderRequester {
public:
    explicit LateReaderRequester(int domain)
        : participant_(DDS_DomainParticipantFactory_create_participant(
              DDS_TheParticipantFactory, domain, nullptr, nullptr, 0)) {
        DDS_DataWriterQos qos;
        DDS_DataWriterQos_initialize(&qos);
        if (participant_ == nullptr ||
            !PERSISTENCERemoteConfig_createTopics(participant_, &command_, &response_) ||
            DDS_DomainParticipant_get_default_datawriter_qos(participant_, &qos) !=
                DDS_RETCODE_OK) {
            return;
        }
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_Publisher *publisher =
            DDS_DomainParticipant_create_publisher(participant_, nullptr, nullptr, 0);
        writer_ = publisher != nullptr
                      ? DDS_Publisher_create_datawriter(publisher, command_, &qos, nullptr, 0)
                      : nullptr;
        DDS_DataWriterQos_finalize(&qos);
    }
    ~LateReaderRequester() {
        if (participant_ != nullptr) {
            PERSISTENCERemoteConfig_deleteParticipant(participant_);
        }
    }
    LateReaderRequester(const LateReaderRequester &) = delete;
    LateReaderRequester &operator=(const LateReaderRequester &) = delete;

    // Sends the command to the service once the service's reader matched, and waits until it
    // was acknowledged.
    ::testing::AssertionResult send(QEL_PersistenceService_Administration_CommandKind kind,
                                    const char *target) {
        if (writer_ == nullptr) {
            return ::testing::AssertionFailure() << "no request writer";
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (PERSISTENCERemoteConfig_getWriterMatchCount(writer_) < 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        QEL_PersistenceService_Administration_CommandRequest request;
        QEL_PersistenceService_Administration_CommandRequest_initialize(&request);
        DDS_String_replace(&request.target_ps, target);
        request.command._d = kind;
        DDS_GUID_t guid;
        DDS_Entity_get_guid(DDS_DomainParticipant_as_entity(participant_), &guid);
        std::memcpy(&id_.host, guid.value, 4);
        std::memcpy(&id_.app, guid.value + 4, 4);
        id_.invocation = 1;
        request.id = id_;
        DDS_DynamicData *data = DDS_DynamicData_new(
            QEL_PersistenceService_Administration_CommandRequestTypeSupport_get_typecode(),
            nullptr);
        const DDS_Duration_t acknowledged = {60, 0};
        const bool sent =
            data != nullptr &&
            QEL_PersistenceService_Administration_CommandRequest_to_dynamic_data(&request, data) ==
                DDS_RETCODE_OK &&
            DDS_DataWriter_write_untypedI(writer_, data, nullptr) == DDS_RETCODE_OK &&
            DDS_DataWriter_wait_for_acknowledgments(writer_, &acknowledged) == DDS_RETCODE_OK;
        DDS_DynamicData_delete(data);
        QEL_PersistenceService_Administration_CommandRequest_finalize(&request);
        return sent ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << "the command was not acknowledged";
    }

    // Makes the response reader now and waits for the answer to the command; "" when none came.
    std::string response() {
        DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        DDS_DomainParticipant_get_default_datareader_qos(participant_, &qos);
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_Subscriber *subscriber =
            DDS_DomainParticipant_create_subscriber(participant_, nullptr, nullptr, 0);
        DDS_DataReader *reader =
            subscriber != nullptr
                ? DDS_Subscriber_create_datareader(
                      subscriber, DDS_Topic_as_topicdescription(response_), &qos, nullptr, 0)
                : nullptr;
        DDS_DataReaderQos_finalize(&qos);
        QEL_PersistenceService_Administration_CommandResponse answer;
        QEL_PersistenceService_Administration_CommandResponse_initialize(&answer);
        std::string message;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool got = false;
        while (reader != nullptr && !got && std::chrono::steady_clock::now() < deadline) {
            PERSISTENCERemoteConfigTaken taken(reader);
            for (DDS_Long i = 0; i < taken.count() && !got; ++i) {
                got = taken.data(i) != nullptr &&
                      QEL_PersistenceService_Administration_CommandResponse_from_dynamic_data(
                          &answer, taken.data(i)) == DDS_RETCODE_OK &&
                      answer.id.host == id_.host && answer.id.app == id_.app &&
                      answer.id.invocation == id_.invocation;
            }
            if (!got) {
                std::this_thread::sleep_for(10ms);
            }
        }
        if (got) {
            message = std::string("answered: ") + (answer.message != nullptr ? answer.message : "");
        }
        QEL_PersistenceService_Administration_CommandResponse_finalize(&answer);
        return message;
    }

private:
    DDS_DomainParticipant *participant_;
    DDS_Topic *command_ = nullptr;
    DDS_Topic *response_ = nullptr;
    DDS_DataWriter *writer_ = nullptr;
    QEL_PersistenceService_Administration_CommandId id_ = {};
};

// Whether the client's endpoints have matched the service's (within 30 s); it asks as soon as
// they have.
bool matchesTheService(PERSISTENCERemoteConfigClient *client) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client) < 1 ||
           PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client) < 1) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class PersistenceServiceHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/persistence_host_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        domain_ = qel::testing::reserveDomainId();
        std::ofstream(dir_ + "/service.xml")
            << "<dds>\n"
               "  <persistence_service name=\"hostTest\">\n"
               "    <persistent_storage>\n"
               "      <filesystem><directory>"
            << dir_
            << "</directory></filesystem>\n"
               "    </persistent_storage>\n"
               "    <participant name=\"p\">\n"
               "      <domain_id>"
            << domain_
            << "</domain_id>\n"
               "      <persistence_group name=\"all\" filter=\"*\"/>\n"
               "    </participant>\n"
               "  </persistence_service>\n"
               "</dds>\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> arguments(unsigned int port) const {
        return {"-cfgFile",
                dir_ + "/service.xml",
                "-cfgName",
                "hostTest",
                "-remoteAdministrationDomainId",
                std::to_string(domain_),
                "-healthCheckPort",
                std::to_string(port),
                "-infoDir",
                dir_,
                "-enableDatabaseLocking"};
    }

    std::string dir_;
    int domain_ = 0;
};

TEST_F(PersistenceServiceHost, RunsAnswersItsAdministrationAndShutsDownRemotely) {
    const unsigned int port = freePort();
    Process host(QEL_PERSISTENCE_SERVICE_HOST, arguments(port));
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    EXPECT_EQ(healthCheck(port), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    EXPECT_TRUE(fs::exists(dir_ + "/ps.pid"));

    // A second service on the same storage finds it locked.
    {
        Process second(QEL_PERSISTENCE_SERVICE_HOST, {"-cfgFile", dir_ + "/service.xml", "-cfgName",
                                                      "hostTest", "-enableDatabaseLocking"});
        EXPECT_EQ(second.waitForExit(), 1);
        EXPECT_NE(second.output().find("Database is already in use"), std::string::npos)
            << second.output();
    }

    // The client's participant is restricted to UDPv4, so a configuration that asks for TCP
    // does not take it away from the service, which runs on UDPv4.
    const char *uri = std::getenv("CYCLONEDDS_URI");
    const std::string saved = uri != nullptr ? uri : "";
    setenv("CYCLONEDDS_URI",
           (saved + (saved.empty() ? "" : ",") + "<General><Transport>tcp</Transport></General>")
               .c_str(),
           1);
    PERSISTENCERemoteConfigClient *client = PERSISTENCERemoteConfigClient_new(domain_, 30);
    setenv("CYCLONEDDS_URI", saved.c_str(), 1);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(matchesTheService(client));
    struct Step {
        int (*send)(PERSISTENCERemoteConfigClient *, const char *, PERSISTENCERemoteConfigResult *);
        const char *target;
        int retCode;
        const char *message;
    } steps[] = {
        {PERSISTENCERemoteConfigClient_sendCommandStatus, "hostTest", 0, "STARTED"},
        {PERSISTENCERemoteConfigClient_sendCommandStart, "*", 1, "Already started"},
        {PERSISTENCERemoteConfigClient_sendCommandStop, "host*", 0, "OK"},
        {PERSISTENCERemoteConfigClient_sendCommandStatus, "*", 0, "STOPPED"},
        {PERSISTENCERemoteConfigClient_sendCommandStop, "hostTest", 1, "Already stopped"},
        {PERSISTENCERemoteConfigClient_sendCommandStart, "hostTest", 0, "OK"},
        {PERSISTENCERemoteConfigClient_sendCommandShutdown, "hostTest", 0, ""},
    };
    for (const Step &step : steps) {
        PERSISTENCERemoteConfigResult result = {};
        ASSERT_EQ(step.send(client, step.target, &result), 1) << step.message;
        EXPECT_EQ(result.retCode, step.retCode) << step.message;
        EXPECT_STREQ(result.message, step.message);
    }
    PERSISTENCERemoteConfigClient_delete(client);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_FALSE(fs::exists(dir_ + "/ps.pid"));
    EXPECT_EQ(healthCheck(port), "");
}

// A command can reach the service before the service has discovered the requester's response
// reader (a participant's readers and writers are announced apart, late under load): the answer
// waits for that reader rather than going out to nobody; a SHUTDOWN so answered still stops the
// host.
TEST_F(PersistenceServiceHost, AnswersARequesterWhoseReaderItDiscoversAfterTheCommand) {
    Process host(QEL_PERSISTENCE_SERVICE_HOST, arguments(freePort()));
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    const struct {
        QEL_PersistenceService_Administration_CommandKind kind;
        const char *answer;
    } cases[] = {
        {QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STATUS,
         "answered: STARTED"},
        {QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_SHUTDOWN,
         "answered: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        LateReaderRequester requester(domain_);
        ASSERT_TRUE(requester.send(c.kind, "hostTest")) << host.output();
        EXPECT_EQ(requester.response(), c.answer) << host.output();
    }
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

// A client asks as soon as it has matched the service's endpoints, when the service may not yet
// have matched the client's reply reader: each of many new clients still gets its answer.
TEST_F(PersistenceServiceHost, EveryNewAdministrationClientGetsItsAnswer) {
    Process host(QEL_PERSISTENCE_SERVICE_HOST, arguments(freePort()));
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        PERSISTENCERemoteConfigClient *client = PERSISTENCERemoteConfigClient_new(domain_, 10);
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(matchesTheService(client));
        PERSISTENCERemoteConfigResult result = {};
        EXPECT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "hostTest", &result), 1);
        EXPECT_STREQ(result.message, "STARTED");
        PERSISTENCERemoteConfigClient_delete(client);
    }
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

// Started beside an application, the host keeps what the application's TRANSIENT writer wrote
// and serves it to a reader that joins after the application has gone, the application's
// dispose of one instance included; also when its group reads through the readers'
// data-available listeners (use_wait_set false, allowed by the environment).
TEST_F(PersistenceServiceHost, ServesLateJoinersAfterTheApplicationHasGone) {
    struct Case {
        std::string group, reader;
    } cases[] = {
        {"", "Waitset: YES"},
        {"<use_wait_set>false</use_wait_set>", "Waitset: NO"},
    };
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "1", 1);
    int run = 0;
    for (const Case &c : cases) {
        const std::string memoryXml = dir_ + "/memory.xml";
        std::ofstream(memoryXml) << "<dds><persistence_service name=\"memory\"><participant "
                                    "name=\"p\"><domain_id>"
                                 << domain_
                                 << "</domain_id><persistence_group name=\"all\" filter=\"*\">"
                                 << c.group
                                 << "</persistence_group></participant></persistence_service>"
                                    "</dds>\n";
        Process host(QEL_PERSISTENCE_SERVICE_HOST,
                     {"-cfgFile", memoryXml, "-cfgName", "memory", "-verbosity", "3"});
        ASSERT_TRUE(host.waitForOutput("running")) << host.output();
        const std::string d = std::to_string(domain_);
        const std::string topic = "Persisted" + std::to_string(run++);
        // The application waits until the persistence reader has matched, writes 200 samples
        // and one more it disposes, and exits once they are acknowledged.
        Process app(QEL_PERSIST_PEER, {"pub", d, topic, "200", "1"});
        ASSERT_EQ(app.waitForExit(), 0) << app.output();
        Process late(QEL_PERSIST_PEER, {"sub", d, topic, "200", "dispose"});
        EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << host.output();
        EXPECT_NE(
            host.output().find("(Topic: " + topic + " TypeName: persist::Keyed " + c.reader + ")"),
            std::string::npos)
            << host.output();
        host.signal(SIGINT);
        EXPECT_EQ(host.waitForExit(), 0) << host.output();
    }
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
}

// Two services synchronise their data. The second was away while the application wrote and
// left; started again, it makes the topic from the first one's persistence writer and fills it
// from that service: once the first has gone, a late joiner gets every value from the second
// (the dispose of id 0, whose sample the first service no longer holds, is not filled).
TEST_F(PersistenceServiceHost, AServiceThatWasAwayFillsFromItsPeer) {
    auto syncedXml = [this](const std::string &name) {
        return "<dds><persistence_service name=\"" + name +
               "\"><synchronization><data_synchronization><enable>true</enable>"
               "</data_synchronization></synchronization><participant name=\"p\"><domain_id>" +
               std::to_string(domain_) +
               "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
               "</persistence_service></dds>";
    };
    const std::string firstXml = dir_ + "/first.xml";
    std::ofstream(firstXml) << syncedXml("first") << "\n";
    Process first(QEL_PERSISTENCE_SERVICE_HOST, {"-cfgFile", firstXml, "-cfgName", "first"});
    ASSERT_TRUE(first.waitForOutput("running")) << first.output();
    const std::string d = std::to_string(domain_);
    Process app(QEL_PERSIST_PEER, {"pub", d, "Away", "30", "1"});
    ASSERT_EQ(app.waitForExit(), 0) << app.output();

    const std::string secondXml = syncedXml("second");
    const char *strings[] = {secondXml.c_str()};
    QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    property.cfg_name = "second";
    property.initialize_dp_factory = 0;
    QEL_PersistenceService *second = QEL_PersistenceService_new(&property);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(second));
    auto filled = [second] {
        PERSISTENCEServiceTopicSet *group = PERSISTENCEServiceParticipant_getTopicSetByName(
            PERSISTENCEService_getParticipantByName(second->_impl, "p"), "all");
        PERSISTENCEServiceTopic *topic =
            group != nullptr ? PERSISTENCEServiceTopicSet_findTopic(group, "Away") : nullptr;
        // What the first service keeps of ids 1..30.
        return topic != nullptr && topic->receivedSampleCount >= 30;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!filled() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(filled());
    first.signal(SIGINT);
    EXPECT_EQ(first.waitForExit(), 0) << first.output();
    Process late(QEL_PERSIST_PEER, {"count", d, "Away", "30"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output();
    QEL_PersistenceService_delete(second);
}

// With storage the service's readers are PERSISTENT and DDS matches no TRANSIENT writer to them:
// the shipped defaultOnDisk tells so once per topic, however many such writers come, and still
// serves the PERSISTENT ones.
TEST_F(PersistenceServiceHost, TellsOnceThatItsStorageDoesNotReadTransientWriters) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/resource/xml/QEL_PERSISTENCE_SERVICE.xml");
    std::stringstream shipped;
    shipped << in.rdbuf();
    const std::string d = std::to_string(domain_);
    std::ofstream(dir_ + "/shipped.xml") << std::regex_replace(
        shipped.str(), std::regex("<domain_id>0</domain_id>"), "<domain_id>" + d + "</domain_id>");
    Process host(QEL_PERSISTENCE_SERVICE_HOST,
                 {"-cfgFile", dir_ + "/shipped.xml", "-cfgName", "defaultOnDisk"}, dir_);
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    const std::string told = "Topic 'Durable_reading': its TRANSIENT writers are not persisted by "
                             "group 'defaultOnDisk::defaultParticipant::defaultGroup'";
    const std::vector<std::string> transient = {"pub", d, "reading", "transient", "0", "1", "-"};
    Process first(QEL_DURABLE_PEER, transient);
    EXPECT_TRUE(host.waitForOutput(told)) << host.output();
    // A second one, started before a PERSISTENT writer whose samples the service then stores,
    // is not told of again.
    Process second(QEL_DURABLE_PEER, transient);
    Process persistent(QEL_DURABLE_PEER, {"pub", d, "reading", "persistent", "0", "1", "-"});
    EXPECT_EQ(persistent.waitForExit(90s), 0) << persistent.output() << host.output();
    const std::string output = host.output();
    EXPECT_EQ(output.find(told, output.find(told) + 1), std::string::npos) << output;
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

// Heap snapshots as the other hosts take them: named after the host, in the directory given,
// the loop stopped by the signal that stops the service.
TEST_F(PersistenceServiceHost, TakesHeapSnapshotsEveryPeriodUntilItStops) {
    const std::string snapshots = dir_ + "/snapshots";
    fs::create_directory(snapshots);
    std::vector<std::string> args = arguments(freePort());
    args.insert(args.end(), {"-heapSnapshotPeriod", "1", "-heapSnapshotDir", snapshots});
    Process host(QEL_PERSISTENCE_SERVICE_HOST, args);
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    const std::regex name("QEL_heap_qelpersistenceservice_[0-9]+_[0-9]+\\.log");
    const auto written = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(snapshots)) {
            const bool named = std::regex_match(entry.path().filename().string(), name);
            EXPECT_TRUE(named) << entry.path();
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            count += named && text.find("heap_monitoring=on") != std::string::npos;
        }
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (written() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(written(), 2) << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

TEST_F(PersistenceServiceHost, BadCommandLinesFailWithAMessage) {
    const unsigned int port = freePort();
    // A command line the service cannot run ends with 2, a run that fails with 1.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"-bogus"}, 2, "bad command-line parameter 'bogus'"},
        {{"-cfgFile", dir_ + "/service.xml", "-cfgName", "missing"}, 1, "missing"},
        {{"-cfgFile", dir_ + "/service.xml", "-cfgName", "hostTest", "-healthCheckPort", "-1"},
         1,
         "health check port can't be negative"},
        {{"-cfgFile", dir_ + "/missing.xml", "-cfgName", "hostTest"}, 1, "missing.xml"},
    };
    for (const Case &c : cases) {
        Process host(QEL_PERSISTENCE_SERVICE_HOST, c.args);
        EXPECT_EQ(host.waitForExit(), c.status) << c.args.at(0);
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
    // A pid file left by a run that did not stop refuses the start and stays.
    std::ofstream(dir_ + "/ps.pid") << "1\n";
    Process host(QEL_PERSISTENCE_SERVICE_HOST, arguments(port));
    EXPECT_EQ(host.waitForExit(), 1);
    EXPECT_NE(host.output().find("was not stopped gracefully"), std::string::npos) << host.output();
    EXPECT_TRUE(fs::exists(dir_ + "/ps.pid"));
}

} // namespace
