/*
 * Gives administration tests a temporary directory for configuration files, a reserved domain and
 * service properties made by the real command line parser. Commands can reach a service in two
 * ways: execute calls its remote service in the same process, while AdminClient sends them through
 * the remote configuration client. Both produce the same Reply type, so is_ok and says work on
 * either. SetUp has to run first, because the directory and domain that the other fixture methods
 * use are set there.
 */
#include "AdminFixture.hpp"

#include "TestDomain.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/service/RemoteService.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qel::recording::testing {

void AdminFixture::SetUp() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/recadmin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    domain_ = qel::testing::reserveDomainId();
}

void AdminFixture::TearDown() {
    std::filesystem::remove_all(dir_);
}

std::string AdminFixture::write_config(const std::string &name, const std::string &xml) const {
    const std::string file = dir_ + "/" + name + ".xml";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned. Writing the same name again replaces the earlier content.
    std::ofstream(file) << "<dds>" << xml << "</dds>";
    return file;
}

// Builds the property from command line words, so the tests go through the option parsing too. A
// negative administration domain leaves that option out altogether; 0 is a valid domain and is
// passed on.
ServiceProperty host_property(const std::string &role, const std::string &file,
                              const std::string &name, int domain_base, int administration_domain) {
    std::vector<std::string> words = {
        "qelrecordingservice",      role, "-cfgFile", file, "-cfgName", name, "-domainIdBase",
        std::to_string(domain_base)};
    if (administration_domain >= 0) {
        words.push_back("-remoteAdministrationDomainId");
        words.push_back(std::to_string(administration_domain));
    }
    std::vector<const char *> argv;
    // Filled only once words is complete: the pointers refer into its strings, and adding another
    // word could move them.
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    ServiceProperty result =
        service::ApplicationProperty(static_cast<int>(argv.size()), argv.data()).service_property();
    result.ignore_default_files(true);
    return result;
}

ServiceProperty AdminFixture::property(const std::string &role, const std::string &file,
                                       const std::string &name, bool administration) const {
    // One reserved domain serves both as the base for the configuration's domains and, if wanted,
    // as the administration domain; -1 leaves administration out.
    return host_property(role, file, name, domain_, administration ? domain_ : -1);
}

// Runs the command as a direct call, with no client or matching involved, so it also works for a
// service without an administration domain.
Reply AdminFixture::execute(service::Service &service, int action, const std::string &resource,
                            const std::string &body, const std::vector<uint8_t> &octets) {
    QEL::Service::Admin::CommandRequest request;
    request.action(static_cast<QEL::Service::Admin::CommandActionKind>(action));
    request.resource_identifier(resource);
    request.string_body(body);
    request.octet_body(octets);
    Reply reply;
    service.remote_service().execute_command(reply, request);
    return reply;
}

bool is_ok(const Reply &reply) {
    return reply.retcode() == QEL::Service::Admin::CommandReplyRetcode::OK_RETCODE;
}

bool says(const Reply &reply, const std::string &part) {
    return reply.string_body().find(part) != std::string::npos;
}

// The condition is tested before the clock, so it gets at least one try even with a limit of zero.
// The limit bounds the polling but cannot interrupt a condition that blocks.
bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

AdminClient::AdminClient(int domain) : client_(ROUTERRemoteConfigClient_new(domain, 3)) {
    if (client_ != nullptr) {
        // The outcome is not kept, so a client that found no server is still constructed; callers
        // ask matched, which checks again at that moment.
        wait_until([this] { return ROUTERRemoteConfigClient_hasMatchingServer(client_) != 0; });
    }
}

AdminClient::~AdminClient() {
    ROUTERRemoteConfigClient_delete(client_);
}

bool AdminClient::matched() const {
    return client_ != nullptr && ROUTERRemoteConfigClient_hasMatchingServer(client_);
}

// An empty result means the request got no reply. A command the service rejected still yields a
// Reply, with the failure in its retcode.
std::optional<Reply> AdminClient::send(const std::string &target, int action,
                                       const std::string &resource, const std::string &body,
                                       const std::vector<uint8_t> &octets) {
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, action);
    DDS_String_replace(&request.resource_identifier, resource.c_str());
    DDS_String_replace(&request.string_body, body.c_str());
    const auto length = static_cast<DDS_Long>(octets.size());
    DDS_OctetSeq_ensure_length(&request.octet_body, length, length);
    // An empty body skips the copy, as the sequence may then have no buffer to copy into.
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body), octets.data(),
                    octets.size());
    }
    QEL_Service_Admin_CommandReply native;
    QEL_Service_Admin_CommandReply_initialize(&native);
    std::optional<Reply> reply;
    if (ROUTERRemoteConfigClient_sendCommandRequest(client_, &native, target.c_str(), &request,
                                                    0)) {
        reply.emplace();
        // The conversion has to happen before the native reply is finalized below, which releases
        // its strings and octets.
        service::from_native(*reply, native);
    }
    QEL_Service_Admin_CommandReply_finalize(&native);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    return reply;
}

} // namespace qel::recording::testing
