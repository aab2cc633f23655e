// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/admin/ServiceStateAdminObject.hpp"

#include "apputils/ResourceIdentifier.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/BodyManagedReply.hpp"
#include "recorder/service/RemoteService.hpp"
#include "recorder/service/Service.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <strings.h>

namespace qel::recording::service {

// Looks for the first element of kind "state" and decides by its name. Whatever follows "state"
// shows up as that element's name, so "state/x" is rejected while a closing "state" passes. An
// identifier without a "state" element passes too: this function does not demand one.
void validate_state_resource_id(const std::string &resource_identifier) {
    apputils::ResourceIdentifier id;
    id.parse(resource_identifier);
    for (apputils::RelativeResource element = id.begin(); element != id.end(); ++element) {
        if (element.kind() == "state") {
            if (!element.name().empty()) {
                throw apputils::ServiceException(
                    "validate_state_resource_id", &QEL_LOG_GET_FAILURE_s,
                    "invalid resource ID. Nothing is allowed after 'state'");
            }
            // The first "state" element settles the matter; later elements are not examined.
            return;
        }
    }
}

// A non-empty octet body takes precedence, and the string body is then not looked at. Both ways of
// failing throw, so a returned value was either decoded or matched by name.
QEL_Service_EntityStateKind
get_state_from_request_body(const QEL_Service_Admin_CommandRequest &request) {
    if (DDS_OctetSeq_get_length(&request.octet_body) > 0) {
        // Starts out as invalid, so the sample does not hold an arbitrary state before decoding.
        QEL_Service_EntityState sample = {QEL_Service_INVALID};
        if (QEL_Service_EntityStatePlugin_deserialize_from_cdr_buffer(
                &sample,
                reinterpret_cast<const char *>(
                    DDS_OctetSeq_get_contiguous_buffer(&request.octet_body)),
                static_cast<DDS_UnsignedLong>(DDS_OctetSeq_get_length(&request.octet_body))) !=
            DDS_RETCODE_OK) {
            // A damaged octet body is an error of its own; there is no fallback to the string
            // body.
            throw apputils::ServiceException("get_state_from_request_body", &QEL_LOG_GET_FAILURE_s,
                                             "state from octet body");
        }
        return sample.state;
    }
    const char *body = request.string_body != nullptr ? request.string_body : "";
    // Only these four states can be requested by text. ENABLED and DISABLED, which on_command also
    // accepts, can arrive through the octet body alone.
    for (const routing::EntityStateKind kind :
         {routing::EntityStateKind::STARTED, routing::EntityStateKind::STOPPED,
          routing::EntityStateKind::PAUSED, routing::EntityStateKind::RUNNING}) {
        // Compares the whole text without regard to case; surrounding blanks or extra characters
        // prevent a match.
        if (strcasecmp(body, routing::to_string(kind)) == 0) {
            // The cast relies on both enumerations using the same numbers for the same states;
            // on_command casts back in the other direction.
            return static_cast<QEL_Service_EntityStateKind>(kind);
        }
    }
    throw apputils::ServiceException("get_state_from_request_body", &QEL_LOG_GET_FAILURE_s,
                                     "state from request string body");
}

// Checks the identifier, then the action, then the requested state, and only after that calls the
// service, so a malformed request does not change its state.
void ServiceStateAdminObject::on_command(const QEL_Service_Admin_CommandRequest &request,
                                         const DDS_SampleInfo &) {
    const std::string identifier =
        request.resource_identifier != nullptr ? request.resource_identifier : "";
    validate_state_resource_id(identifier);
    const int action = QEL_RoutingServiceAdminSupport_getAction(&request);
    if (action != QEL_Service_Admin_UPDATE_ACTION) {
        admin::refuse_action("on_command", action, identifier.c_str());
    }
    Service &service = remote_service_.service();
    const char *done = nullptr;
    switch (static_cast<routing::EntityStateKind>(get_state_from_request_body(request))) {
    // Enabling is treated as starting, just as disabling is treated as stopping below.
    case routing::EntityStateKind::STARTED:
    case routing::EntityStateKind::ENABLED:
        service.start();
        done = ": ran start operation";
        break;
    case routing::EntityStateKind::STOPPED:
    case routing::EntityStateKind::DISABLED:
        service.stop();
        done = ": ran stop operation";
        break;
    case routing::EntityStateKind::PAUSED:
        service.pause();
        done = ": ran pause operation";
        break;
    case routing::EntityStateKind::RUNNING:
        service.run();
        done = ": ran resume operation";
        break;
    // Reached by values that an octet body can carry but no case handles, such as the invalid
    // state. command_failure throws, so `done` is not null when the reply is built.
    default:
        admin::command_failure("on_command", "unrecognized target state");
    }
    remote_service_.managed_reply().string_body(identifier + done);
}

} // namespace qel::recording::service
