// The persistence service's host program: started with a configuration file, it answers the
// health check and the administration client, refuses a second service on its storage, stops
// on a remote SHUTDOWN, and refuses bad command lines with a message and a non-zero exit.
#include "Process.hpp"
#include "TestDomain.hpp"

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

#include <filesystem>
#include <fstream>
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

    PERSISTENCERemoteConfigClient *client = PERSISTENCERemoteConfigClient_new(domain_, 30);
    ASSERT_NE(client, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client) < 1 ||
            PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client) < 1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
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

// Started beside an application, the host keeps what the application's TRANSIENT writer wrote
// and serves it to a reader that joins after the application has gone, the application's
// dispose of one instance included.
TEST_F(PersistenceServiceHost, ServesLateJoinersAfterTheApplicationHasGone) {
    const std::string memoryXml = dir_ + "/memory.xml";
    std::ofstream(memoryXml) << "<dds><persistence_service name=\"memory\"><participant name=\"p\">"
                                "<domain_id>"
                             << domain_
                             << "</domain_id><persistence_group name=\"all\" filter=\"*\"/>"
                                "</participant></persistence_service></dds>\n";
    Process host(QEL_PERSISTENCE_SERVICE_HOST, {"-cfgFile", memoryXml, "-cfgName", "memory"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    const std::string d = std::to_string(domain_);
    // The application waits until the persistence reader has matched, writes 10 samples and an
    // eleventh it disposes, and exits once they are acknowledged.
    Process app(QEL_PERSIST_PEER, {"pub", d, "Persisted", "10", "1"});
    ASSERT_EQ(app.waitForExit(), 0) << app.output();
    Process late(QEL_PERSIST_PEER, {"sub", d, "Persisted", "10", "dispose"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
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
