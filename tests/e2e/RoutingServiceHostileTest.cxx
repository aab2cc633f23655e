// The engine's host against hostile input: configurations that would exhaust or block it,
// administration requests it cannot decode or that would blow up, and a stop while it loads.
#include "HostileFiles.hpp"
#include "HostileRequest.hpp"
#include "Process.hpp"
#include "RefusedAtLoad.hpp"
#include "ScratchDirectory.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qel::testing::Process;

const std::string HOST = QEL_ROUTING_SERVICE_HOST;

const std::string SERVICE = "<dds>\n"
                            "  <routing_service name=\"s\">\n"
                            "    <domain_route name=\"D\"/>\n"
                            "  </routing_service>\n"
                            "</dds>\n";

class RoutingServiceHostileTest : public qel::testing::ScratchDirectoryTest {
protected:
    // The host's command line for `config`, on a domain of its own.
    static std::vector<std::string> hostArgs(const std::string &config) {
        return {"-cfgFile",
                config,
                "-cfgName",
                "s",
                "-skipDefaultFiles",
                "-domainIdBase",
                std::to_string(qel::testing::reserveDomainId())};
    }
};

// Each is refused at once with what the file is; none grows the host or blocks it.
TEST_F(RoutingServiceHostileTest, ConfigurationsThatWouldExhaustOrBlockTheHostAreRefused) {
    for (const auto &file : qel::testing::hostileFiles(dir_, SERVICE, "dds")) {
        SCOPED_TRACE(file.path);
        Process host(HOST, {"-cfgFile", file.path, "-cfgName", "s", "-skipDefaultFiles"});
        EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
        EXPECT_NE(host.output().find(file.message), std::string::npos) << host.output();
        EXPECT_EQ(host.output().find("not found"), std::string::npos) << host.output();
    }
}

// A plug-in whose loading never ends holds the host in its configuration: a signal still ends
// it at once.
TEST_F(RoutingServiceHostileTest, ASignalEndsTheHostWhileItLoads) {
    const std::string config =
        write("blocking.xml",
              "<dds><adapter_library name=\"L\"><adapter_plugin name=\"A\"><dll>" +
                  std::string(QEL_BLOCKING_PLUGIN) +
                  "</dll><create_function>create</create_function></adapter_plugin>"
                  "</adapter_library><routing_service name=\"s\"><domain_route name=\"D\">"
                  "<connection name=\"C\" plugin_name=\"L::A\"/></domain_route>"
                  "</routing_service></dds>");
    const std::string loading = (dir_ / "loading").string();
    // The host inherits it; nothing else of the test reads it.
    setenv("QEL_BLOCKING_PLUGIN_MARK", loading.c_str(), 1);
    for (int signalNumber : {SIGINT, SIGTERM}) {
        fs::remove(loading);
        Process host(HOST, {"-cfgFile", config, "-cfgName", "s", "-skipDefaultFiles"});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(loading) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(loading)) << host.output();
        host.signal(signalNumber);
        EXPECT_EQ(host.waitForExit(5s), 128 + signalNumber) << host.output();
        EXPECT_NE(host.output().find("interrupted by"), std::string::npos) << host.output();
    }
    unsetenv("QEL_BLOCKING_PLUGIN_MARK");
}

// What no reader could have is refused at load, naming the element.
TEST_F(RoutingServiceHostileTest, ImpossibleHistoryDepthsAreRefused) {
    for (const std::string depth : {"0", "-1", "2147483648", "9223372036854775808"}) {
        SCOPED_TRACE(depth);
        const std::string config = write(
            "depth.xml", "<dds><routing_service name=\"s\"><domain_route name=\"D\">"
                         "<participant name=\"1\"><domain_id>0</domain_id></participant>"
                         "<session name=\"S\"><topic_route name=\"T\"><input participant=\"1\">"
                         "<topic_name>A</topic_name><registered_type_name>T"
                         "</registered_type_name><datareader_qos><history><kind>"
                         "KEEP_LAST_HISTORY_QOS</kind><depth>" +
                             depth +
                             "</depth></history></datareader_qos></input><output "
                             "participant=\"1\"><topic_name>B</topic_name><registered_type_name>"
                             "T</registered_type_name></output></topic_route></session>"
                             "</domain_route></routing_service></dds>");
        // The schema refuses it at load; without the schema, the QoS parser does.
        qel::testing::expectRefusedAtLoad(HOST, hostArgs(config), "depth", depth);
    }
}

// QoS that serves entities made later (an automatic route's ports when a matching topic
// appears, the monitoring writers when monitoring starts, if it does) is read when the
// configuration loads: an impossible value stops the host at once, named with its element.
TEST_F(RoutingServiceHostileTest, ImpossibleQosOfLaterEntitiesIsRefusedAtLoad) {
    const struct {
        std::string input;
        std::string output;
        std::string monitoring;
        std::string element;
        std::string value;
    } cases[] = {
        {"<datareader_qos><resource_limits><max_samples>-7</max_samples></resource_limits>"
         "</datareader_qos>",
         "", "", "max_samples", "-7"},
        {"<datareader_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>0</depth></history>"
         "</datareader_qos>",
         "", "", "depth", "0"},
        {"",
         "<datawriter_qos><resource_limits><max_instances>-3</max_instances></resource_limits>"
         "</datawriter_qos>",
         "", "max_instances", "-3"},
        {"",
         "<datawriter_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>-2</depth></history>"
         "</datawriter_qos>",
         "", "depth", "-2"},
        {"", "",
         "<datawriter_qos><resource_limits><max_samples_per_instance>-4"
         "</max_samples_per_instance></resource_limits></datawriter_qos>",
         "max_samples_per_instance", "-4"},
    };
    for (const auto &c : cases) {
        const std::string config = write(
            "later.xml", "<dds><routing_service name=\"s\"><monitoring><enabled>false</enabled>" +
                             c.monitoring +
                             "</monitoring><domain_route name=\"D\"><participant name=\"1\">"
                             "<domain_id>0</domain_id></participant><session name=\"S\">"
                             "<auto_topic_route name=\"A\"><input participant=\"1\">"
                             "<allow_topic_name_filter>*</allow_topic_name_filter>" +
                             c.input +
                             "</input><output participant=\"1\">"
                             "<allow_topic_name_filter>*</allow_topic_name_filter>" +
                             c.output +
                             "</output></auto_topic_route></session></domain_route>"
                             "</routing_service></dds>");
        SCOPED_TRACE(c.element + " " + c.value);
        qel::testing::expectRefusedAtLoad(HOST, hostArgs(config), c.element, c.value);
    }
}

class RoutingServiceAdministrationHostileTest : public RoutingServiceHostileTest {
protected:
    void SetUp() override {
        RoutingServiceHostileTest::SetUp();
        domain_ = qel::testing::reserveDomainId();
        host_ = std::make_unique<Process>(
            HOST, std::vector<std::string>{"-cfgFile", write("s.xml", SERVICE), "-cfgName", "s",
                                           "-skipDefaultFiles", "-remoteAdministrationDomainId",
                                           std::to_string(domain_)});
        ASSERT_TRUE(host_->waitForOutput("running")) << host_->output();
        QEL_Service_Admin_CommandReply_initialize(&reply_);
    }
    void TearDown() override {
        QEL_Service_Admin_CommandReply_finalize(&reply_);
        host_.reset();
        RoutingServiceHostileTest::TearDown();
    }

    int domain_ = 0;
    std::unique_ptr<Process> host_;
    QEL_Service_Admin_CommandReply reply_;
};

// A request whose body cannot be decoded is answered with an error and logged, never left to
// the requester's timeout; the service goes on answering.
TEST_F(RoutingServiceAdministrationHostileTest, UndecodableRequestsAreAnsweredWithAnError) {
    ASSERT_TRUE(qel::testing::replyToRawRequest(domain_, QEL_Service_Admin_GET_ACTION, reply_))
        << host_->output();
    EXPECT_EQ(reply_.retcode, QEL_Service_Admin_OK_RETCODE) << reply_.string_body;
    ASSERT_TRUE(qel::testing::replyToRawRequest(domain_, 99, reply_)) << host_->output();
    EXPECT_EQ(reply_.retcode, QEL_Service_Admin_ERROR_RETCODE);
    EXPECT_STREQ(reply_.string_body,
                 "the request could not be decoded as an administration request");
    EXPECT_TRUE(host_->waitForOutput("an administration request could not be decoded"))
        << host_->output();
}

// An update whose body defines entities is refused at once, whatever they would expand to, and
// the service answers the next request.
TEST_F(RoutingServiceAdministrationHostileTest, UpdatesDefiningEntitiesAreRefusedAtOnce) {
    ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain_, 30);
    ASSERT_NE(client, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ROUTERRemoteConfigClient_hasMatchingServer(client) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string body =
        "str://\"" +
        qel::testing::entityExpansion("<domain_route name='D'></domain_route>", "domain_route") +
        "\"";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
        client, &reply_, "s", QEL_Service_Admin_UPDATE_ACTION,
        "/routing_services/s/domain_routes/D", body.c_str(), 0))
        << host_->output();
    EXPECT_EQ(reply_.retcode, QEL_Service_Admin_ERROR_RETCODE) << reply_.string_body;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 20s);
    EXPECT_TRUE(host_->waitForOutput("a document type declaration is not accepted here"))
        << host_->output();
    ASSERT_TRUE(ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
        client, &reply_, "s", QEL_Service_Admin_GET_ACTION, "", "", 0));
    EXPECT_EQ(reply_.retcode, QEL_Service_Admin_OK_RETCODE) << reply_.string_body;
    ROUTERRemoteConfigClient_delete(client);
}

} // namespace
