// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/admin/AdminMessages.hpp"

#include "apputils/ServiceException.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "router/remoteConfig/RemoteConfigLog.h"

namespace qel::recording::admin {

// Raises the error for an action the resource does not serve. Both paths throw, so a caller's
// switch may end with this call and needs no break.
void refuse_action(const char *throwing_context, int action, const char *resource_identifier) {
    // This range test holds only while the known actions keep consecutive values from CREATE to
    // DELETE. A number outside it has no name to print, so the second error carries the raw value.
    if (action >= QEL_Service_Admin_CREATE_ACTION && action <= QEL_Service_Admin_DELETE_ACTION) {
        throw apputils::ServiceException(throwing_context, &log::REMOTE_UNSUPPORTED_COMMAND,
                                         qel::service::admin::to_string(action).c_str(),
                                         resource_identifier);
    }
    throw apputils::ServiceException(throwing_context,
                                     &QEL_SERVICE_LOG_REMOTE_SERVICE_UNKNOWN_COMMAND_d, action);
}

void command_failure(const char *throwing_context, const std::string &text) {
    throw apputils::ServiceException(throwing_context, &log::REMOTE_COMMAND_FAILURE, text.c_str());
}

// A null identifier becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string resource_identifier_of(const QEL_Service_Admin_CommandRequest &request) {
    return request.resource_identifier != nullptr ? request.resource_identifier : "";
}

std::string string_body_of(const QEL_Service_Admin_CommandRequest &request) {
    return request.string_body != nullptr ? request.string_body : "";
}

// Returns the request's own buffer, not a copy, so the pointer must not outlive the request. With
// an empty body `size` is 0 and the result is null, and read_octet_body tests the size before it
// uses the pointer.
const uint8_t *octet_body_of(const QEL_Service_Admin_CommandRequest &request, std::size_t &size) {
    size = static_cast<std::size_t>(DDS_OctetSeq_get_length(&request.octet_body));
    return size > 0 ? DDS_OctetSeq_get_contiguous_buffer(&request.octet_body) : nullptr;
}

} // namespace qel::recording::admin
