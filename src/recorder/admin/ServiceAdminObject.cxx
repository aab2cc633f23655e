// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/admin/ServiceAdminObject.hpp"

#include "apputils/ServiceException.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/BodyManagedReply.hpp"
#include "recorder/admin/EngineRequest.hpp"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlRouterAdapter.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/service/RemoteService.hpp"
#include "recorder/service/Service.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <new>
#include <string>

namespace qel::recording::service {

// Compared with the custom method of the request's resource identifier; a string that differs in
// any character is refused as an unrecognized method.
const char *const RECORDER_FLUSH_COMMAND_NAME = "flush";
const char *const RECORDER_FLUSH_COUNT_PROPERTY_NAME = "qel.recording.flush_count";

namespace {

// The recorder's fully qualified name, from the service down.
std::string recorder_name(QELXMLUTILSObject *element) {
    // A null name is taken as empty text, because constructing a std::string from a null pointer
    // is undefined.
    const char *name = QELXMLUTILSObject_getFullyQualifiedName(element);
    std::string text = name != nullptr ? name : "";
    // The unnamed root element leaves an empty first name.
    if (text.rfind("::", 0) == 0) {
        // Drops the leading separator, so "::svc::s1" becomes "svc::s1"; a name that does not
        // start with "::" is returned as it is.
        text.erase(0, 2);
    }
    return text;
}

// Builds the property that carries the flush number to a route's processor; for count 3 the inner
// value is "3". The text needs no XML escaping, since it consists of a fixed name and decimal
// digits.
std::string flush_property(uint32_t count) {
    return std::string("<property><value><element><name>") + RECORDER_FLUSH_COUNT_PROPERTY_NAME +
           "</name><value>" + std::to_string(count) + "</value></element></value></property>";
}

// Replaces a string the request owns with a copy of `text`, so the caller's temporary may go away
// afterwards. A null result means the copy failed; command_failure then throws, and the request is
// not sent with a stale or missing field.
void set_text(char *&field, const std::string &text, const char *failure) {
    if (DDS_String_replace(&field, text.c_str()) == nullptr) {
        admin::command_failure("on_update_command", failure);
    }
}

// Updates the engine route of every element with the request's body.
void update_routes(QEL_RoutingService *engine, QEL_Service_Admin_CommandRequest &request,
                   const std::string &service_prefix, config::ElementIterator elements,
                   config::EntityKind kind) {
    // Topic groups correspond to the engine's auto routes, topics to its plain routes. The flag
    // only picks the wording of the messages; the body has to be set to the matching kind by the
    // caller beforehand.
    const bool auto_routes = kind == config::EntityKind::TOPIC_GROUP;
    const std::string request_word = auto_routes ? "auto-route" : "route";
    const std::string route_word = auto_routes ? "auto_route" : "route";
    for (; !elements.at_end(); ++elements) {
        const std::string fqn = recorder_name(*elements);
        std::string route =
            config::XmlRouterAdapter::instance().from_recorder_entity(kind, fqn).full_name();
        // The engine looks a name up below its service element.
        if (route.rfind(service_prefix, 0) == 0) {
            // With the prefix "svc::" a route "svc::s1::t1" is sent as "s1::t1". A name without
            // the prefix goes out unchanged.
            route.erase(0, service_prefix.size());
        }
        // The same request is sent for one element after another: only the identifier changes
        // here, while the body stays as the caller left it.
        set_text(request.resource_identifier, route,
                 ("could not replace resource identifier in " + request_word +
                  " update command request; route_id=" + route)
                     .c_str());
        std::string failure;
        // The first route that fails ends the whole command by an exception. Routes before it have
        // already been updated and are not rolled back; those after it are not reached.
        if (!admin::execute_on_engine(engine, request, failure)) {
            const std::string text = route_word + " update for flush command failed;" +
                                     (auto_routes ? " " : "") + "\n    reply msg=" + failure +
                                     "\n    " + route_word + " FQN=" + fqn;
            admin::command_failure("on_update_command", text);
        }
    }
}

} // namespace

// Chooses the operation by the request's action and writes the reply body last. An operation that
// fails leaves by exception, so the success text is not set for it.
void ServiceAdminObject::on_command(const QEL_Service_Admin_CommandRequest &request,
                                    const DDS_SampleInfo &info) {
    // Copied up front because the reply needs it after the operation has run; a null identifier
    // becomes empty text.
    const std::string identifier =
        request.resource_identifier != nullptr ? request.resource_identifier : "";
    const int action = QEL_RoutingServiceAdminSupport_getAction(&request);
    std::string done;
    if (action == QEL_Service_Admin_UPDATE_ACTION) {
        on_update_command(request, info);
        done = ": invoked flush operation";
    } else if (action == QEL_Service_Admin_DELETE_ACTION) {
        shutdown();
        done = ": ran shutdown operation";
    } else {
        admin::refuse_action("on_command", action, identifier.c_str());
    }
    // The reply repeats the requested identifier followed by what was done, for example
    // "<identifier>: invoked flush operation".
    remote_service_.managed_reply().string_body(identifier + done);
}

// Sends the engine a DELETE request instead of stopping the Service object directly, so the
// shutdown takes the engine's own path. A refusal by the engine is turned into an exception
// carrying its message.
void ServiceAdminObject::shutdown() {
    // The empty identifier names the engine service: the engine calls the host's shutdown hook.
    admin::EngineRequest request(QEL_Service_Admin_DELETE_ACTION);
    std::string failure;
    if (!admin::execute_on_engine(remote_service_.service().router()->native(), request.value,
                                  failure)) {
        admin::command_failure("on_command", failure);
    }
}

// Neither parameter is used: the method name comes from the identifier that remote_service_ holds,
// which must therefore already be that of the current request. All checks run before the counter
// or the engine is touched, so a rejected command has no effect.
void ServiceAdminObject::on_update_command(const QEL_Service_Admin_CommandRequest &,
                                           const DDS_SampleInfo &) {
    const std::string method = remote_service_.resource_identifier().custom_method();
    if (method.empty()) {
        admin::command_failure("on_update_command", "no method to invoke");
    }
    if (method != RECORDER_FLUSH_COMMAND_NAME) {
        admin::command_failure("on_update_command", "unrecognized service method: " + method);
    }
    Service &service = remote_service_.service();
    // Replay and conversion routes hold nothing back: a flush of theirs would do nothing.
    if (service.property().application_role() != ApplicationRoleKind::RECORD_APPLICATION) {
        admin::command_failure("on_update_command",
                               "flush: only a recording service stores what its routes hold");
    }
    // Incremented before use, so the first flush carries 1 and consecutive flushes carry different
    // values. The number is used up even if a route update fails later; being unsigned, it wraps
    // from 4294967295 to 0.
    const uint32_t count = ++num_flush_calls_;
    QEL_RoutingService *engine = service.router()->native();
    // One request serves all routes of all sessions; its body and identifier are overwritten
    // before each use.
    admin::EngineRequest request(QEL_Service_Admin_UPDATE_ACTION);
    // The trailing "::" makes the prefix end at a name boundary: without it, the prefix of a
    // service "svc" would also match a route of "svc2".
    const std::string service_prefix =
        config::XmlRouterAdapter::instance()
            .from_recorder_entity(config::EntityKind::SERVICE, recorder_name(service.xml_service()))
            .full_name() +
        "::";
    // Within each session the auto routes are updated first, then the plain routes. The body has
    // to be set before each update_routes call, which sends whatever body the request holds.
    for (config::ElementIterator session = config::XmlService::get_sessions(service.xml_service());
         !session.at_end(); ++session) {
        set_text(request.value.string_body,
                 "<auto_route><processor>" + flush_property(count) + "</processor></auto_route>",
                 "failed to set request string_body for flush() command");
        update_routes(engine, request.value, service_prefix,
                      config::XmlSession::get_topic_groups(*session),
                      config::EntityKind::TOPIC_GROUP);
        // The root element must name the kind of route being updated, so the auto-route body
        // cannot be reused for topics, although the property inside is the same.
        set_text(request.value.string_body,
                 "<route><processor>" + flush_property(count) + "</processor></route>",
                 "failed to set request string_body");
        update_routes(engine, request.value, service_prefix,
                      config::XmlSession::get_topics(*session), config::EntityKind::TOPIC);
    }
}

} // namespace qel::recording::service
