/*
 * Wraps a native command request so that its strings are released on every exit path, and runs
 * such a request on the engine. A caller builds the request with an action, sets identifier and
 * body, and passes `value` to execute_on_engine, which turns the engine's reply into a bool and a
 * failure text.
 */
#include "recorder/admin/EngineRequest.hpp"

#include "qel/routing/RoutingServiceAdmin.h"

#include <new>

namespace qel::recording::admin {

namespace {

// The pointer is taken by reference so that the newly allocated string lands in the request
// itself.
void replace(char *&field, const std::string &text) {
    if (DDS_String_replace(&field, text.c_str()) == nullptr) {
        throw std::bad_alloc();
    }
}

} // namespace

EngineRequest::EngineRequest(QEL_Service_Admin_CommandActionKind action) {
    if (!QEL_Service_Admin_CommandRequest_initialize(&value)) {
        throw std::bad_alloc();
    }
    value.action = action;
}

EngineRequest::~EngineRequest() {
    QEL_Service_Admin_CommandRequest_finalize(&value);
}

void EngineRequest::resource_identifier(const std::string &resource) {
    replace(value.resource_identifier, resource);
}

void EngineRequest::string_body(const std::string &body) {
    replace(value.string_body, body);
}

bool execute_on_engine(QEL_RoutingService *engine, const QEL_Service_Admin_CommandRequest &request,
                       std::string &failure) {
    QEL_Service_Admin_CommandReply *reply = nullptr;
    QEL_RoutingService_execute_command(engine, &reply, &request);
    if (reply == nullptr) {
        failure = "no reply";
        return false;
    }
    const bool ok = reply->retcode == QEL_Service_Admin_OK_RETCODE;
    if (!ok) {
        // The text is copied before the reply goes back to the engine, because the reply's string
        // must not be read after that. On success `failure` keeps its old content.
        failure = reply->string_body != nullptr ? reply->string_body : "";
    }
    QEL_RoutingService_return_reply(engine, reply);
    return ok;
}

} // namespace qel::recording::admin
