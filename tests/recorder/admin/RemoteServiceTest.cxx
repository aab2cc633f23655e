// The recording service's remote administration, through the public call and over DDS.
#include "ServiceAdmin.h"

#include "AdminFixture.hpp"
#include "LogCapture.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/remoteConfig/AdminSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qel::recording::testing {
namespace {

using service::Service;

class RemoteServiceTest : public AdminFixture {
protected:
    // The base class has to run first, because the configuration text and write_config both use
    // the directory it sets up. The domain id in the XML is 0, since the property adds the test's
    // domain to it.
    void SetUp() override {
        AdminFixture::SetUp();
        file_ = write_config(
            "rec1", "<recording_service name=\"rec1\"><storage><sqlite><fileset><workspace_dir>" +
                        dir_ +
                        "</workspace_dir></fileset></sqlite></storage>"
                        "<domain_participant name=\"P\"><domain_id>0</domain_id>"
                        "</domain_participant><session name=\"S\" default_participant_ref=\"P\">"
                        "<topic_group name=\"G\"><allow_topic_name_filter>*"
                        "</allow_topic_name_filter></topic_group></session></recording_service>");
    }

    // Hides the base class's function of the same name and fixes the role, file and service name,
    // which is why the call inside has to be qualified.
    ServiceProperty property(bool administration = false) const {
        return AdminFixture::property("record", file_, "rec1", administration);
    }

    // The native request serves only as a place for the support function to encode the state. The
    // octets are copied into a vector before finalize, which releases the buffer they are read
    // from.
    static std::vector<uint8_t> cdr_state(QEL_Service_EntityStateKind state) {
        QEL_Service_Admin_CommandRequest native;
        QEL_Service_Admin_CommandRequest_initialize(&native);
        EXPECT_TRUE(QEL_RoutingServiceAdminSupport_set_state_in_request(&native, state));
        const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&native.octet_body);
        std::vector<uint8_t> result(octets, octets + DDS_OctetSeq_get_length(&native.octet_body));
        QEL_Service_Admin_CommandRequest_finalize(&native);
        return result;
    }

    std::string file_;
};

TEST_F(RemoteServiceTest, WhichRequestsTheServiceServesRefusesOrIgnores) {
    // The capture is set up before the service so that it sees the messages about ignored
    // commands. Those messages are the only sign of why a command was ignored, as its reply is
    // just an empty OK.
    qel::testing::LogCapture log(0x1F);
    // The service is never started in this test: these requests are sorted out and answered
    // without that. The null hook is what makes the DELETE case at the end of the table fail.
    Service service(property(), nullptr);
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
        {GET, "/storag/s", false,
         "syntax error in top-level resource. Found closest valid resource=storage"},
        {GET, "/recording_services/rec1/domain_routes/dr1", false, "unsupported resource\n"},
        {UPDATE, "/recording_services/rec1/state/x", false,
         "invalid resource ID. Nothing is allowed after 'state'"},
        {GET, "/recording_services/rec1/\"unterminated", false, "malformed resource identifier"},
        // Without a host hook the engine refuses the shutdown.
        {DELETE, "/recording_services/rec1", false, "!process remote command: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resource);
        const Reply reply = execute(service, c.action, c.resource);
        EXPECT_EQ(is_ok(reply), c.ok) << reply.string_body();
        // An ignored command must have exactly the empty text, so it is compared in full. For an
        // error only the listed part has to appear, because the reply may wrap it in more text.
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
    // The steps below form one sequence on one service, which begins unstarted, and each relies on
    // the state left by the one before: pausing needs the start, and stopping comes before the
    // second start.
    Service service(property(), nullptr);
    const std::string state = "/recording_services/rec1/state";

    // State names are matched without regard to case, as "STARTED", "Paused" and "running" show.
    // The reply names the operation that was run, not the state that was asked for.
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

    // With an empty text the state is read from the octets. DISABLED stops the service and ENABLED
    // starts it again.
    reply = execute(service, UPDATE, state, "", cdr_state(QEL_Service_DISABLED));
    EXPECT_EQ(reply.string_body(), state + ": ran stop operation");
    EXPECT_FALSE(service.is_started());
    reply = execute(service, UPDATE, state, "", cdr_state(QEL_Service_ENABLED));
    EXPECT_EQ(reply.string_body(), state + ": ran start operation");
    EXPECT_TRUE(service.is_started());

    // This body decodes correctly but holds a state that cannot be a target. The single byte sent
    // after it fails earlier, in the decoding, so the two errors have different texts.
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
    Reply reply = execute(service, UPDATE, "/recording_services/rec1:flush");
    EXPECT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(reply.string_body(), "/recording_services/rec1:flush: invoked flush operation");
    // The method is the part after the colon. An unknown one is refused by name, and an UPDATE of
    // the service itself without a method has nothing to invoke.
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
    // One thread sends a command that is refused with a text, the other one that is ignored with
    // an empty OK. If the replies were mixed up, the result or the text would not fit the thread
    // that reads it.
    const auto run = [&](const std::string &resource, bool ok) {
        for (int i = 0; i < 300; ++i) {
            const Reply reply = execute(service, GET, resource);
            // For ok == true the second half is true when the text is not empty, and for ok ==
            // false when it is empty. Either way it counts a reply whose text belongs to the other
            // kind.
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

// The hook's data pointer is the test's counter. It is atomic because the hook may run on a
// different thread from the one that reads the count.
void count_shutdown(void *data) {
    ++*static_cast<std::atomic<int> *>(data);
}

// A client on its own participant sends the commands over loopback.
TEST_F(RemoteServiceTest, ClientOnTheAdministrationTopicControlsTheService) {
    // The counter and the hook are declared before the service, so they are destroyed after it and
    // the pointers given to it stay valid for its whole life.
    std::atomic<int> shutdowns{0};
    const QEL_RoutingServiceRemoteShutdownHook hook = {&shutdowns, &count_shutdown};
    Service service(property(true), &hook);
    service.start();
    // Created after the service has started, because the constructor waits for a match with the
    // service's administration.
    AdminClient client(domain_);
    ASSERT_TRUE(client.matched());

    std::optional<Reply> reply =
        client.send("rec1", UPDATE, "/recording_services/rec1/state", "paused");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(is_ok(*reply)) << reply->string_body();
    EXPECT_EQ(reply->string_body(), "/recording_services/rec1/state: ran pause operation");
    EXPECT_TRUE(service.is_paused());

    reply = client.send("rec1", GET, "/foo/bar");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(is_ok(*reply));
    EXPECT_TRUE(says(*reply, "unknown or unsupported top-level resource=foo"));

    // Requests for other services get no reply at all.
    EXPECT_FALSE(client.send("rec1", UPDATE, "/recording_services/rec2/state", "running"));
    EXPECT_FALSE(client.send("rec1", GET, "/routing_services/x"));
    EXPECT_TRUE(service.is_paused());

    // With a hook in place the shutdown that is refused without one succeeds. The hook only
    // counts, so the service object lives on until the test ends.
    reply = client.send("rec1", DELETE, "/recording_services/rec1");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(is_ok(*reply)) << reply->string_body();
    EXPECT_EQ(reply->string_body(), "/recording_services/rec1: ran shutdown operation");
    EXPECT_EQ(shutdowns.load(), 1);
}

} // namespace
} // namespace qel::recording::testing
