// The fixture of the remote administration tests: a service in this process with administration
// on a reserved domain, and a client on its own participant that sends it commands over loopback.
#pragma once

// First: it brings the generated administration types before the public headers name them.
#include "WaitFor.hpp"
#include "router/remoteConfig/RemoteService.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/service/Service.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::router::testing {

using namespace std::chrono_literals;

// Applies to the client that `send` makes for itself; a test that expects silence passes a shorter
// one to `connect`.
constexpr int kReplyTimeoutSec = 20;

// Owns the strings of the reply sample: the constructor initializes the sample and the destructor
// finalizes it. Copying is deleted because two copies would finalize the same strings.
struct Reply {
    QEL_Service_Admin_CommandReply value;
    bool received = false;
    Reply() { QEL_Service_Admin_CommandReply_initialize(&value); }
    ~Reply() { QEL_Service_Admin_CommandReply_finalize(&value); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    // False both for an error reply and for no reply at all, so tests check the result of `send`
    // first to tell the two apart.
    bool ok() const { return received && value.retcode == QEL_Service_Admin_OK_RETCODE; }
    std::string text() const { return value.string_body != nullptr ? value.string_body : ""; }
};

// An aggregate that tests fill by position as action, resource, body, octets, so the field order
// matters; `remote` stays false when left out.
struct Command {
    int action = QEL_Service_Admin_GET_ACTION;
    std::string resource;
    std::string body;
    std::string octets;
    bool remote = false; // a "file://" body names a file on the service's side
};

using qel::testing::waitFor;

// `create` builds the service from XML text, `send` reaches it over DDS through a client that is
// connected on first use, and `execute` runs a command in-process. `destroy` undoes all of it, so
// one test can call `create` several times with a `destroy` between.
class RemoteAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qel_admin_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        // Before the log is printed, so that messages of the stop and the deletion are in it as
        // well.
        destroy();
        if (HasFailure()) {
            std::fputs(log_.text().c_str(), stderr);
        }
        std::system(("rm -rf " + dir_).c_str());
    }

    // The client and the service go; another may be created.
    void destroy() {
        // Each pointer is cleared once its object is gone, so a second call does nothing and the
        // next `send` connects a new client.
        if (client_ != nullptr) {
            ROUTERRemoteConfigClient_delete(client_);
            client_ = nullptr;
        }
        if (service_ != nullptr) {
            QEL_RoutingService_stop(service_);
            QEL_RoutingService_delete(service_);
            service_ = nullptr;
        }
        // The flag keeps the finalize call away from a property that was never initialized and
        // from one already finalized.
        if (propertyInitialized_) {
            QEL_RoutingServiceProperty_finalize(&property_);
            propertyInitialized_ = false;
        }
    }

    std::string domain() const { return std::to_string(domain_); }

    // A service "name" with one domain route "DR" (a participant on the test domain, session
    // "S") and administration on the test domain.
    std::string config(const std::string &name, const std::string &administration = "",
                       const std::string &moreSessions = "") const {
        // The name is pasted in unescaped. An apostrophe is fine inside the double quotes, but a
        // double quote or a `<` would break the XML.
        return "<dds><routing_service name=\"" + name + "\"><administration><domain_id>" +
               domain() + "</domain_id>" + administration +
               "</administration><domain_route name=\"DR\"><participant name=\"p\"><domain_id>" +
               domain() + "</domain_id></participant><session name=\"S\"/>" + moreSessions +
               "</domain_route></routing_service></dds>";
    }

    // Creates the service from the text; with `start`, starts it.
    void create(const std::string &xml, const std::string &name, bool start = true,
                const QEL_RoutingServiceConfigInterceptor *interceptor = nullptr) {
        // `property_` keeps a pointer to the text, not the text itself, so the copy must live in
        // the fixture rather than in the caller's temporary.
        xml_ = xml;
        strings_[0] = xml_.c_str();
        ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
        propertyInitialized_ = true;
        property_.cfg_strings = strings_;
        property_.cfg_strings_count = 1;
        property_.service_name = DDS_String_dup(name.c_str());
        QEL_RoutingServiceDescription description = {};
        description.property = &property_;
        description.config_interceptor = interceptor;
        description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
        service_ = QEL_RoutingService_new_from_description(&description);
        // A failed ASSERT returns from `create` alone; the test body goes on unless it checks for
        // itself.
        ASSERT_NE(service_, nullptr);
        if (start) {
            ASSERT_TRUE(QEL_RoutingService_start(service_));
        }
    }

    ROUTERService *impl() const { return service_->_impl; }

    // Waits for discovery, so that the first request does not go out before a server is matched.
    // The caller deletes the client, unless it is stored in `client_`, which `destroy` deletes.
    ROUTERRemoteConfigClient *connect(int timeoutSec = kReplyTimeoutSec) {
        ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain_, timeoutSec);
        EXPECT_NE(client, nullptr);
        if (client != nullptr) {
            EXPECT_TRUE(
                waitFor([&] { return ROUTERRemoteConfigClient_hasMatchingServer(client); }));
        }
        return client;
    }

    // Returns whether a reply came, not whether the command succeeded: a refused command returns
    // true and leaves `ok()` false.
    bool send(Reply &reply, const Command &command, const std::string &target = "RS",
              ROUTERRemoteConfigClient *client = nullptr) {
        if (client == nullptr) {
            if (client_ == nullptr) {
                client_ = connect();
            }
            client = client_;
        }
        QEL_Service_Admin_CommandRequest request;
        QEL_Service_Admin_CommandRequest_initialize(&request);
        QEL_RoutingServiceAdminSupport_setAction(&request, command.action);
        DDS_String_replace(&request.resource_identifier, command.resource.c_str());
        DDS_String_replace(&request.string_body, command.body.c_str());
        DDS_OctetSeq_ensure_length(&request.octet_body,
                                   static_cast<DDS_Long>(command.octets.size()),
                                   static_cast<DDS_Long>(command.octets.size()));
        // The buffer of an empty sequence may be null, which memcpy must not be given even for
        // zero bytes.
        if (!command.octets.empty()) {
            std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body),
                        command.octets.data(), command.octets.size());
        }
        reply.received = ROUTERRemoteConfigClient_sendCommandRequest(
            client, &reply.value, target.c_str(), &request, command.remote ? 1 : 0);
        QEL_Service_Admin_CommandRequest_finalize(&request);
        return reply.received;
    }

    // Runs the command through the host's public call; the reply lands in `reply`.
    void execute(Reply &reply, const Command &command) {
        // The octets and the `remote` flag of the command are not passed on here, so a command
        // that needs them has to go through `send`.
        QEL_Service_Admin_CommandRequest request;
        QEL_Service_Admin_CommandRequest_initialize(&request);
        QEL_RoutingServiceAdminSupport_setAction(&request, command.action);
        DDS_String_replace(&request.resource_identifier, command.resource.c_str());
        DDS_String_replace(&request.string_body, command.body.c_str());
        // Null asks the service for a reply of its own. It is copied out before it is returned,
        // because commands from elsewhere wait until then.
        QEL_Service_Admin_CommandReply *answer = nullptr;
        QEL_RoutingService_execute_command(service_, &answer, &request);
        reply.received = answer != nullptr;
        if (answer != nullptr) {
            reply.value.retcode = answer->retcode;
            DDS_String_replace(&reply.value.string_body, answer->string_body);
            QEL_RoutingService_return_reply(service_, answer);
        }
        QEL_Service_Admin_CommandRequest_finalize(&request);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; without a
    // reply the result is empty.
    std::string getConfiguration() {
        Reply reply;
        EXPECT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}));
        EXPECT_TRUE(reply.ok()) << reply.text();
        return reply.text();
    }

    // Looks in the domain route "DR" alone and gives null when the session is absent.
    ROUTERSession *session(const char *name) const {
        return ROUTERService_findSession(impl(), "DR", name);
    }

    // The first member, so it captures before the others are set up and until after they are gone.
    qel::testing::LogCapture log_{0x07};
    int domain_ = qel::testing::reserveDomainId();
    std::string dir_;
    QEL_RoutingService *service_ = nullptr;
    ROUTERRemoteConfigClient *client_ = nullptr;

private:
    QEL_RoutingServiceProperty property_{};
    bool propertyInitialized_ = false;
    std::string xml_;
    const char *strings_[1] = {nullptr};
};

// The host's interceptor sees every request and answers it itself: it refuses deletions and
// runs the rest through the public execute call.
struct HostInterceptor {
    // A pointer to the host's service pointer, because the interceptor is set up before the
    // service exists.
    QEL_RoutingService **service;
    std::mutex mutex;
    std::vector<std::string> seen;

    static void onRequest(void *data, const QEL_Service_Admin_CommandRequest *request,
                          const DDS_SampleInfo *info, QEL_RoutingServiceAdminReplier *replier) {
        auto *self = static_cast<HostInterceptor *>(data);
        {
            // Held for the recording alone, not while the command runs.
            std::lock_guard<std::mutex> lock(self->mutex);
            self->seen.push_back(request->resource_identifier);
        }
        // A refused request never reaches the execute call, so the entity it names stays.
        if (QEL_RoutingServiceAdminSupport_getAction(request) == QEL_Service_Admin_DELETE_ACTION) {
            QEL_Service_Admin_CommandReply refusal;
            QEL_Service_Admin_CommandReply_initialize(&refusal);
            refusal.retcode = QEL_Service_Admin_ERROR_RETCODE;
            DDS_String_replace(&refusal.string_body, "refused by the host");
            QEL_RoutingServiceAdminReplier_send_reply(replier, &refusal, info);
            QEL_Service_Admin_CommandReply_finalize(&refusal);
            return;
        }
        // The reply belongs to the service, so it is sent before it is returned and not touched
        // afterwards.
        QEL_Service_Admin_CommandReply *reply = nullptr;
        QEL_RoutingService_execute_command(*self->service, &reply, request);
        QEL_RoutingServiceAdminReplier_send_reply(replier, reply, info);
        QEL_RoutingService_return_reply(*self->service, reply);
    }
};

} // namespace qel::router::testing
