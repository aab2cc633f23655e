// The one native administration reply the remote service reuses for every request.
#pragma once

#include "ServiceAdmin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::admin {

class BodyManagedReply {
public:
    BodyManagedReply();
    ~BodyManagedReply();
    BodyManagedReply(const BodyManagedReply &) = delete;
    BodyManagedReply &operator=(const BodyManagedReply &) = delete;

    // Empty string and octet bodies, retcode OK.
    void clear();
    void retcode(QEL_Service_Admin_CommandReplyRetcode value) { reply_.retcode = value; }
    void string_body(const std::string &text);
    void octet_body(const std::vector<uint8_t> &octets);

    const QEL_Service_Admin_CommandReply &native() const { return reply_; }

private:
    QEL_Service_Admin_CommandReply reply_;
};

} // namespace qel::recording::admin
