// The engine's generated administration types come before its public headers, which otherwise
// declare their own subset of them.
#include "ServiceAdmin.h"

#include "recorder/service/RemoteService.hpp"

#include "advlog/ContextScope.hpp"
#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Clock.h"
#include "osapi/Time.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/BodyManagedReply.hpp"
#include "recorder/admin/EngineRequest.hpp"
#include "recorder/admin/PlaybackAdminObject.hpp"
#include "recorder/admin/ServiceAdminObject.hpp"
#include "recorder/admin/ServiceStateAdminObject.hpp"
#include "recorder/admin/StorageAdminObject.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/service/Service.hpp"
#include "router/remoteConfig/AdminRequestTarget.h"
#include "router/remoteConfig/AdminSupport.h"
#include "router/remoteConfig/RemoteConfigLog.h"

#include <cstring>
#include <new>

namespace qel::recording::service {

namespace {

const char SEPARATOR[] = "/";

// The sample information of a command run in process: written now.
DDS_SampleInfo sample_info_now() {
    // The braces zero the record, so the timestamp stays zero when the clock cannot be read.
    DDS_SampleInfo info{};
    QELNtpTime now;
    if (QELOsapiUtility_getTime(&now)) {
        int64_t seconds = 0;
        uint32_t nanoseconds = 0;
        QELNtpTime_unpackToNanosec(&seconds, &nanoseconds, &now);
        info.source_timestamp.sec = static_cast<DDS_Long>(seconds);
        info.source_timestamp.nanosec = nanoseconds;
    }
    return info;
}

// The resource names of the role's service, its storage and its playback.
struct RoleNames {
    explicit RoleNames(ApplicationRoleKind role) {
        // at() throws when the role has no entry for one of these kinds, so a role without a
        // service or storage name fails here and not later with an empty key.
        const auto &names = config::XmlSupport::entity_kind_to_resource_map(role);
        service = names.at(config::EntityKind::SERVICE);
        storage = names.at(config::EntityKind::STORAGE);
    }
    std::string service;
    std::string storage;
    std::string state = QEL_SERVICE_WELL_KNOWN_RESOURCE_KIND_NAMES[2];
    std::string playback = config::PlaybackProperty::tag_name();
};

// The activity of one command, entered for its length, and the line that announces it.
class CommandScope {
public:
    // resource_ is declared before scope_ and so destroyed after it: the text handed to enter() is
    // still there when the scope is left.
    CommandScope(const Service &service, const QEL_Service_Admin_CommandRequest &request)
        : resource_(apputils::to_string(service.resource_id())) {
        scope_.enter(resource_.c_str());
        scope_.enter(QEL_RoutingServiceAdminSupport_getActionActivity(
                         QEL_RoutingServiceAdminSupport_getAction(&request)),
                     nullptr);
        log::print_plain(QEL_LOG_BIT_REMOTE, QEL_LOG_ANY_ss, "\n\tresource_id=",
                         request.resource_identifier != nullptr ? request.resource_identifier : "");
    }

private:
    std::string resource_;
    advlog::ContextScope scope_;
};

} // namespace

RemoteService::RemoteService(Service &service)
    : service_(service), managed_reply_(std::make_unique<admin::BodyManagedReply>()) {
    // Reads the service's property while the service itself may still be under construction, so
    // the property has to be initialized before this object is.
    const ApplicationRoleKind role = service.property().application_role();
    const RoleNames names(role);
    // Each key has an object of its own: the full form under the service kind, then the shortcut.
    for (const std::string &prefix : {SEPARATOR + names.service, std::string()}) {
        // With a service name S and a state name T, the first round makes the keys "/S" and
        // "/S/T". The second has an empty prefix and makes "/" and "/T", the root key being
        // written out since an empty one would not match the lookup in on_commandI.
        auto &nodes = resource_kind_to_administered_nodes_;
        nodes[prefix.empty() ? SEPARATOR : prefix] = std::make_shared<ServiceAdminObject>(*this);
        nodes[prefix + SEPARATOR + names.state] = std::make_shared<ServiceStateAdminObject>(*this);
        // Storage belongs to recording and playback to replay. A request for the other role's
        // resource finds no key and ends as an unsupported resource.
        if (role == ApplicationRoleKind::RECORD_APPLICATION) {
            nodes[prefix + SEPARATOR + names.storage] = std::make_shared<StorageAdminObject>(*this);
        }
        if (role == ApplicationRoleKind::REPLAY_APPLICATION) {
            nodes[prefix + SEPARATOR + names.playback] =
                std::make_shared<PlaybackAdminObject>(*this);
        }
    }
}

RemoteService::~RemoteService() = default;

bool RemoteService::accept_request(const QEL_Service_Admin_CommandRequest &request) {
    const char *text = request.resource_identifier != nullptr ? request.resource_identifier : "";
    // The result stays in the member, where on_commandI and the administration objects read it, so
    // the caller must hold the command lock from here until the reply is done.
    resource_identifier_.parse(text);

    const RoleNames names(service_.property().application_role());
    const char *const kinds[] = {names.service.c_str(), names.storage.c_str(),
                                 names.playback.c_str()};
    // Holds bare pointers into `names`, which therefore has to live until the target is worked
    // out. The count must match the length of `kinds`.
    const ROUTERAdminRequestService own = {kinds, 3, service_.property().service_name().c_str()};
    const apputils::RelativeResource first = resource_identifier_.begin();
    const std::string kind = first.kind();
    const std::string name = first.name();
    // There are three ways out: our own request gives true, one for another name or service gives
    // false and so no reply on the topic, and a misspelt or unknown resource throws, which the
    // callers turn into an ERROR reply.
    const ROUTERAdminRequestTarget target =
        ROUTERAdminRequestTarget_of(&own, kind.c_str(), name.c_str());
    switch (target.kind) {
    case ROUTER_ADMIN_REQUEST_OWN:
        return true;
    case ROUTER_ADMIN_REQUEST_OTHER_NAME:
        log::print_plain(QEL_LOG_BIT_REMOTE, QEL_LOG_ANY_ss,
                         "ignored command for different service with name=", name.c_str());
        return false;
    case ROUTER_ADMIN_REQUEST_OTHER_SERVICE:
        log::print_plain(QEL_LOG_BIT_REMOTE, QEL_LOG_ANY_s,
                         "top-level resource targets a different service");
        return false;
    case ROUTER_ADMIN_REQUEST_MISSPELT:
        throw apputils::ServiceException(
            "accept_request", &QEL_LOG_ANY_ss,
            "syntax error in top-level resource. Found closest valid resource=", target.closest);
    // Leaves the switch for the throw below, which also catches a kind that none of the cases
    // lists.
    case ROUTER_ADMIN_REQUEST_UNKNOWN:
        break;
    }
    throw apputils::ServiceException("accept_request", &QEL_LOG_ANY_ss,
                                     "unknown or unsupported top-level resource=", kind.c_str());
}

bool RemoteService::on_commandI(const QEL_Service_Admin_CommandRequest &request,
                                const DDS_SampleInfo &info) {
    // Comes before accept_request because execute_command copies the reply out even when the
    // request is not ours; without it the host would get the previous command's answer.
    managed_reply_->clear();
    if (!accept_request(request)) {
        return false;
    }
    // A request that names no kind is meant for the service itself, which the constructor stored
    // under "/".
    std::string kind = resource_identifier_.fully_qualified_kind();
    if (kind.empty()) {
        kind = SEPARATOR;
    }
    const auto node = resource_kind_to_administered_nodes_.find(kind);
    if (node == resource_kind_to_administered_nodes_.end()) {
        throw apputils::ServiceException("on_commandI", &QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
    }
    // The object works on this service's shared reply through managed_reply(). True is returned
    // whatever it wrote there, so a command that leaves the reply cleared is still answered.
    node->second->on_command(request, info);
    return true;
}

void RemoteService::fail(const char *text) {
    // Drops whatever the command had written before it failed, so that no half-built body goes out
    // with the error code.
    managed_reply_->clear();
    managed_reply_->retcode(QEL_Service_Admin_ERROR_RETCODE);
    managed_reply_->string_body(text);
}

void RemoteService::on_command(const QEL_Service_Admin_CommandRequest &request,
                               const DDS_SampleInfo &info,
                               QEL_RoutingServiceAdminReplier &replier) {
    // Without a router the request is dropped unanswered. The engine is given this interceptor
    // while it is being created, and router_ is set after that.
    if (service_.router().is_nil()) {
        return;
    }
    // Taken before the shared reply is cleared and kept until it has been sent; otherwise a host
    // call on another thread could overwrite it in between.
    const auto commands = hold_commands();
    const CommandScope scope(service_, request);
    // Starts as true because a throw in on_commandI skips the assignment, and a failed request
    // must still get its ERROR reply.
    bool reply_required = true;
    std::string failure;
    if (!apputils::run_at_engine_boundary({"on_command", nullptr, &failure},
                                          [&] { reply_required = on_commandI(request, info); })) {
        fail(failure.c_str());
    }
    // Stands outside the boundary above: a failure to send cannot be reported in a reply, so it is
    // thrown to the caller.
    if (reply_required &&
        !QEL_RoutingServiceAdminReplier_send_reply(&replier, &managed_reply_->native(), &info)) {
        throw apputils::ServiceException("on_command", &QEL_LOG_ANY_FAILURE_s, "send reply");
    }
}

QEL::Service::Admin::CommandReply &
RemoteService::execute_command(QEL::Service::Admin::CommandReply &reply,
                               const QEL::Service::Admin::CommandRequest &request) {
    admin::EngineRequest native(QEL_Service_Admin_UPDATE_ACTION); // to_native sets the action
    // Also outside the boundary, so running out of memory while converting reaches the host as an
    // exception and not as an ERROR reply.
    to_native(native.value, request);
    // Taken before the lock, so the timestamp tells when the host made the call, not when an
    // earlier command let it through.
    const DDS_SampleInfo info = sample_info_now();
    const auto commands = hold_commands();
    const CommandScope scope(service_, native.value);
    std::string failure;
    // The result is ignored, since a host call is given a reply in any case.
    if (!apputils::run_at_engine_boundary({.failure = &failure},
                                          [&] { on_commandI(native.value, info); })) {
        fail(failure.c_str());
    }
    // Copied while the lock is still held, because the next command clears the shared reply.
    from_native(reply, managed_reply_->native());
    return reply;
}

void to_native(QEL_Service_Admin_CommandRequest &native,
               const QEL::Service::Admin::CommandRequest &request) {
    native.instance_id = request.instance_id();
    const auto copy = [](char *&field, const char *text) {
        // A null result counts as a failure only when there was text to copy; a null text, as for
        // an absent application name, simply empties the field.
        if (DDS_String_replace(&field, text) == nullptr && text != nullptr) {
            throw std::bad_alloc();
        }
    };
    copy(native.application_name,
         request.application_name() ? request.application_name()->c_str() : nullptr);
    QEL_RoutingServiceAdminSupport_setAction(&native, static_cast<int>(request.action()));
    copy(native.resource_identifier, request.resource_identifier().c_str());
    copy(native.string_body, request.string_body().c_str());
    const auto length = static_cast<DDS_Long>(request.octet_body().size());
    // Done for an empty body too, so that the native length always matches the request's.
    if (!DDS_OctetSeq_ensure_length(&native.octet_body, length, length)) {
        throw std::bad_alloc();
    }
    // An empty vector or sequence may have a null buffer, which memcpy must not be given even for
    // zero bytes.
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&native.octet_body),
                    request.octet_body().data(), request.octet_body().size());
    }
}

void from_native(QEL::Service::Admin::CommandReply &reply,
                 const QEL_Service_Admin_CommandReply &native) {
    // A plain cast, so the two enumerations have to keep the same numbers.
    reply.retcode(static_cast<QEL::Service::Admin::CommandReplyRetcode>(native.retcode));
    reply.native_retcode(native.native_retcode);
    // A std::string cannot be built from a null pointer, so a reply without text becomes an empty
    // one.
    reply.string_body(native.string_body != nullptr ? native.string_body : "");
    const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&native.octet_body);
    reply.octet_body(
        std::vector<uint8_t>(octets, octets + DDS_OctetSeq_get_length(&native.octet_body)));
}

} // namespace qel::recording::service
