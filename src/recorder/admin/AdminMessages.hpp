// The helpers the recording service's administration objects share to refuse or fail a command
// and read its body.
#pragma once

#include "log/Log.h"

#include <cstdint>
#include <stdexcept>
#include <string>

struct QEL_Service_Admin_CommandRequest;

namespace qel::recording::admin {

// Throws the unsupported-command or unknown-command error for an action this resource refuses.
[[noreturn]] void refuse_action(const char *throwing_context, int action,
                                const char *resource_identifier);
// Throws the command-failure error with `text`.
[[noreturn]] void command_failure(const char *throwing_context, const std::string &text);

std::string resource_identifier_of(const QEL_Service_Admin_CommandRequest &request);
std::string string_body_of(const QEL_Service_Admin_CommandRequest &request);
const uint8_t *octet_body_of(const QEL_Service_Admin_CommandRequest &request, std::size_t &size);

// Reads the request's octet body as a CDR sample of a generated class; false when it holds none
// (an empty body included).
template <typename Sample>
bool read_octet_body(const QEL_Service_Admin_CommandRequest &request, Sample &sample) {
    std::size_t size = 0;
    const uint8_t *data = octet_body_of(request, size);
    if (size == 0) {
        return false;
    }
    try {
        from_cdr(sample, data, size);
    } catch (const std::invalid_argument &) {
        return false;
    }
    return true;
}

} // namespace qel::recording::admin
