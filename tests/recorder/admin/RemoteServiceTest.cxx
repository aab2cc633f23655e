// The recording service's remote administration, through the public call and over DDS.
#include "ServiceAdmin.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/remoteConfig/AdminSupport.h"
#include "recorder/service/Service.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using qel::recording::ServiceProperty;
using qel::recording::service::ApplicationProperty;
using qel::recording::service::Service;
using Reply = QEL::Service::Admin::CommandReply;
using Request = QEL::Service::Admin::CommandRequest;
using Action = QEL::Service::Admin::CommandActionKind;

namespace {

class RemoteServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/recadmin_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        domain_ = qel::testing::reserveDomainId();
        file_ = dir_ + "/rec1.xml";
        std::ofstream(file_)
            << "<dds><recording_service name=\"rec1\"><storage><sqlite><fileset><workspace_dir>"
            << dir_
            << "</workspace_dir></fileset></sqlite></storage>"
               "<domain_participant name=\"P\"><domain_id>0</domain_id></domain_participant>"
               "<session name=\"S\" default_participant_ref=\"P\">"
               "<topic_group name=\"G\"><allow_topic_name_filter>*</allow_topic_name_filter>"
               "</topic_group></session></recording_service></dds>";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ServiceProperty property(bool administration = false) {
        std::vector<std::string> words = {"qelrecordingservice", "record", "-cfgFile", file_,
                                          "-cfgName", "rec1", "-domainIdBase",
                                          std::to_string(domain_)};
        if (administration) {
            words.push_back("-remoteAdministrationDomainId");
            words.push_back(std::to_string(domain_));
        }
        std::vector<const char *> argv;
        for (const std::string &word : words) {
            argv.push_back(word.c_str());
        }
        ServiceProperty result =
            ApplicationProperty(static_cast<int>(argv.size()), argv.data()).service_property();
        result.ignore_default_files(true);
        return result;
    }

    static Reply execute(Service &service, int action, const std::string &resource,
                         const std::string &body = "",
                         const std::vector<uint8_t> &octets = {}) {
        Request request;
        request.action(static_cast<Action>(action));
        request.resource_identifier(resource);
        request.string_body(body);
        request.octet_body(octets);
        Reply reply;
        service.remote_service().execute_command(reply, request);
        return reply;
    }

    static std::vector<uint8_t> cdr_state(QEL_Service_EntityStateKind state) {
        QEL_Service_Admin_CommandRequest native;
        QEL_Service_Admin_CommandRequest_initialize(&native);
        EXPECT_TRUE(QEL_RoutingServiceAdminSupport_set_state_in_request(&native, state));
        const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&native.octet_body);
        std::vector<uint8_t> result(octets, octets + DDS_OctetSeq_get_length(&native.octet_body));
        QEL_Service_Admin_CommandRequest_finalize(&native);
        return result;
    }

    std::string dir_;
    std::string file_;
    int domain_ = 0;
};

bool is_ok(const Reply &reply) {
    return reply.retcode() == QEL::Service::Admin::CommandReplyRetcode::OK_RETCODE;
}

TEST_F(RemoteServiceTest, WhichRequestsTheServiceServesRefusesOrIgnores) {
    qel::testing::LogCapture log(0x1F);
    Service service(property(), nullptr);
    const int GET = QEL_Service_Admin_GET_ACTION;
    struct Case {
        int action;
        std::string resource;
        bool ok;
        std::string text; // the whole reply text for OK, a part of it for ERROR
    } cases[] = {
        // Another service of the same role, or of another role: no reply, an empty OK here.
        {GET, "/recording_services/rec2/state", true, ""},
        {GET, "/routing_services/x/state", true, ""},
        // The own state resource, in full, without a name and by its shortcut.
        {GET, "/recording_services/rec1/state", false,
         "command=GET not supported for resource=/recording_services/rec1/state"},
        {GET, "/recording_services//state", false, "command=GET not supported"},
        {GET, "/state", false, "command=GET not supported for resource=/state"},
        {GET, "/recording_services/rec1", false, "command=GET not supported"},
        {7, "/recording_services/rec1", false, "unknown command action=7"},
        {GET, "/foo/bar", false, "unknown or unsupported top-level resource=foo"},
        {GET, "/recordng_services/rec1", false,
         "syntax error in top-level resource. Found closest valid resource=recording_services"},
        {GET, "/recording_services/rec1/domain_routes/dr1", false, "unsupported resource\n"},
        {QEL_Service_Admin_UPDATE_ACTION, "/recording_services/rec1/state/x", false,
         "invalid resource ID. Nothing is allowed after 'state'"},
        {GET, "/recording_services/rec1/\"unterminated", false, "malformed resource identifier"},
        // Without a host hook the engine refuses the shutdown.
        {QEL_Service_Admin_DELETE_ACTION, "/recording_services/rec1", false,
         "!process remote command: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resource);
        const Reply reply = execute(service, c.action, c.resource);
        EXPECT_EQ(is_ok(reply), c.ok) << reply.string_body();
        if (c.ok) {
            EXPECT_EQ(reply.string_body(), c.text);
        } else {
            EXPECT_NE(reply.string_body().find(c.text), std::string::npos) << reply.string_body();
        }
        EXPECT_TRUE(reply.octet_body().empty());
    }
    EXPECT_TRUE(log.contains("ignored command for different service with name=rec2"));
    EXPECT_TRUE(log.contains("top-level resource targets a different service"));
}

TEST_F(RemoteServiceTest, StateChangesByNameAndByCdrEntityState) {
    Service service(property(), nullptr);
    const int UPDATE = QEL_Service_Admin_UPDATE_ACTION;
    const std::string state = "/recording_services/rec1/state";

    Reply reply = execute(service, UPDATE, state, "STARTED");
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(reply.string_body(), state + ": ran start operation");
    EXPECT_TRUE(service.is_started());

    reply = execute(service, UPDATE, state, "Paused");
    EXPECT_EQ(reply.string_body(), state + ": ran pause operation");
    EXPECT_TRUE(service.is_paused());
    reply = execute(service, UPDATE, "/state", "running");
    EXPECT_EQ(reply.string_body(), "/state: ran resume operation");
    EXPECT_FALSE(service.is_paused());

    // Only the whole body names a state.
    reply = execute(service, UPDATE, state, " paused");
    EXPECT_FALSE(is_ok(reply));
    EXPECT_NE(reply.string_body().find("state from request string body"), std::string::npos);
    EXPECT_FALSE(service.is_paused());

    reply = execute(service, UPDATE, state, "", cdr_state(QEL_Service_DISABLED));
    EXPECT_EQ(reply.string_body(), state + ": ran stop operation");
    EXPECT_FALSE(service.is_started());
    reply = execute(service, UPDATE, state, "", cdr_state(QEL_Service_ENABLED));
    EXPECT_EQ(reply.string_body(), state + ": ran start operation");
    EXPECT_TRUE(service.is_started());

    reply = execute(service, UPDATE, state, "", cdr_state(QEL_Service_INVALID));
    EXPECT_FALSE(is_ok(reply));
    EXPECT_NE(reply.string_body().find("unrecognized target state"), std::string::npos);
    // A failure leaves no success text behind: the reply starts cleared.
    reply = execute(service, UPDATE, state, "", {0x01});
    EXPECT_FALSE(is_ok(reply));
    EXPECT_NE(reply.string_body().find("state from octet body"), std::string::npos);
}

TEST_F(RemoteServiceTest, FlushUpdatesEveryRouteAndNamesNoOtherMethod) {
    Service service(property(), nullptr);
    service.start();
    const int UPDATE = QEL_Service_Admin_UPDATE_ACTION;
    Reply reply = execute(service, UPDATE, "/recording_services/rec1:flush");
    EXPECT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(reply.string_body(), "/recording_services/rec1:flush: invoked flush operation");
    reply = execute(service, UPDATE, "/recording_services/rec1:rewind");
    EXPECT_NE(reply.string_body().find("unrecognized service method: rewind"), std::string::npos)
        << reply.string_body();
    reply = execute(service, UPDATE, "/recording_services/rec1");
    EXPECT_NE(reply.string_body().find("no method to invoke"), std::string::npos);
}

// The host's thread and the administration thread share one reply: each must get its own.
TEST_F(RemoteServiceTest, ConcurrentCommandsEachGetTheirOwnReply) {
    Service service(property(), nullptr);
    std::atomic<int> wrong{0};
    const auto run = [&](const std::string &resource, bool ok) {
        for (int i = 0; i < 300; ++i) {
            const Reply reply = execute(service, QEL_Service_Admin_GET_ACTION, resource);
            if (is_ok(reply) != ok || reply.string_body().empty() == !ok) {
                ++wrong;
            }
        }
    };
    std::thread refused(run, "/state", false);
    std::thread ignored(run, "/recording_services/rec2/state", true);
    refused.join();
    ignored.join();
    EXPECT_EQ(wrong.load(), 0);
}

void count_shutdown(void *data) {
    ++*static_cast<std::atomic<int> *>(data);
}

// A client on its own participant sends the commands over loopback.
TEST_F(RemoteServiceTest, ClientOnTheAdministrationTopicControlsTheService) {
    std::atomic<int> shutdowns{0};
    const QEL_RoutingServiceRemoteShutdownHook hook = {&shutdowns, &count_shutdown};
    Service service(property(true), &hook);
    service.start();
    ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain_, 3);
    ASSERT_NE(client, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ROUTERRemoteConfigClient_hasMatchingServer(client) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto send = [&](QEL_Service_Admin_CommandReply &reply, int action,
                          const char *resource, const char *body) {
        QEL_Service_Admin_CommandRequest request;
        QEL_Service_Admin_CommandRequest_initialize(&request);
        QEL_RoutingServiceAdminSupport_setAction(&request, action);
        DDS_String_replace(&request.resource_identifier, resource);
        DDS_String_replace(&request.string_body, body);
        const bool received =
            ROUTERRemoteConfigClient_sendCommandRequest(client, &reply, "rec1", &request, 0);
        QEL_Service_Admin_CommandRequest_finalize(&request);
        return received;
    };
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);

    ASSERT_TRUE(send(reply, QEL_Service_Admin_UPDATE_ACTION, "/recording_services/rec1/state",
                     "paused"));
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_OK_RETCODE) << reply.string_body;
    EXPECT_STREQ(reply.string_body, "/recording_services/rec1/state: ran pause operation");
    EXPECT_TRUE(service.is_paused());

    ASSERT_TRUE(send(reply, QEL_Service_Admin_GET_ACTION, "/foo/bar", ""));
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_ERROR_RETCODE);
    EXPECT_NE(std::strstr(reply.string_body, "unknown or unsupported top-level resource=foo"),
              nullptr);

    // Requests for other services get no reply at all.
    EXPECT_FALSE(send(reply, QEL_Service_Admin_UPDATE_ACTION, "/recording_services/rec2/state",
                      "running"));
    EXPECT_FALSE(send(reply, QEL_Service_Admin_GET_ACTION, "/routing_services/x", ""));
    EXPECT_TRUE(service.is_paused());

    ASSERT_TRUE(send(reply, QEL_Service_Admin_DELETE_ACTION, "/recording_services/rec1", ""));
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_OK_RETCODE) << reply.string_body;
    EXPECT_STREQ(reply.string_body, "/recording_services/rec1: ran shutdown operation");
    EXPECT_EQ(shutdowns.load(), 1);

    QEL_Service_Admin_CommandReply_finalize(&reply);
    ROUTERRemoteConfigClient_delete(client);
}

} // namespace
