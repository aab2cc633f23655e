// A remote administration client of the routing service, as an administration tool is: it
// waits for a service to answer on its domain, sends commands and keeps the last reply.
#pragma once

#include "qel/routing/RemoteConfigClient.h"
#include "router/remoteConfig/AdminSupport.h"

#include <chrono>
#include <string>
#include <thread>

namespace qel::testing {

class AdminClient {
public:
    // Waits up to 30 s for a service on the domain.
    explicit AdminClient(int domain) : client_(ROUTERRemoteConfigClient_new(domain, 30)) {
        QEL_Service_Admin_CommandReply_initialize(&reply_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (client_ != nullptr && !ROUTERRemoteConfigClient_hasMatchingServer(client_) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~AdminClient() {
        QEL_Service_Admin_CommandReply_finalize(&reply_);
        ROUTERRemoteConfigClient_delete(client_);
    }
    AdminClient(const AdminClient &) = delete;
    AdminClient &operator=(const AdminClient &) = delete;

    bool made() const { return client_ != nullptr; }
    // False when no reply came; the reply's own code says how the command went.
    bool send(const std::string &service, int action, const std::string &resource,
              const std::string &body) {
        return client_ != nullptr &&
               ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
                   client_, &reply_, service.c_str(), action, resource.c_str(), body.c_str(), 0);
    }
    const QEL_Service_Admin_CommandReply &reply() const { return reply_; }

private:
    ROUTERRemoteConfigClient *client_;
    QEL_Service_Admin_CommandReply reply_;
};

} // namespace qel::testing
