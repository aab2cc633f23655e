/*
 * Holds one native reply structure from construction to destruction and refills it for each
 * command. The constructor initializes the structure and then calls clear, so a new reply starts
 * in the same state as a cleared one: OK with empty bodies. Setters that need memory throw
 * std::bad_alloc when the native call fails.
 */
#include "recorder/admin/BodyManagedReply.hpp"

#include <cstring>
#include <new>

namespace qel::recording::admin {

BodyManagedReply::BodyManagedReply() {
    if (!QEL_Service_Admin_CommandReply_initialize(&reply_)) {
        throw std::bad_alloc();
    }
    clear();
}

BodyManagedReply::~BodyManagedReply() {
    QEL_Service_Admin_CommandReply_finalize(&reply_);
}

void BodyManagedReply::clear() {
    reply_.retcode = QEL_Service_Admin_OK_RETCODE;
    string_body("");
    DDS_OctetSeq_set_length(&reply_.octet_body, 0);
}

void BodyManagedReply::string_body(const std::string &text) {
    if (DDS_String_replace(&reply_.string_body, text.c_str()) == nullptr) {
        throw std::bad_alloc();
    }
}

void BodyManagedReply::octet_body(const std::vector<uint8_t> &octets) {
    const auto length = static_cast<DDS_Long>(octets.size());
    if (!DDS_OctetSeq_ensure_length(&reply_.octet_body, length, length)) {
        throw std::bad_alloc();
    }
    // An empty vector may return null from data(), which memcpy must not be given even for zero
    // bytes.
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&reply_.octet_body), octets.data(),
                    octets.size());
    }
}

} // namespace qel::recording::admin
