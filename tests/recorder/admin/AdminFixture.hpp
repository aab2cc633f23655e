// What the administration tests share: a temporary directory and domain, recorder configurations
// run as the host runs them, commands through the public call and a client on the
// administration topic.
#pragma once

#include "ServiceAdmin.h"

#include "qel/recording/ServiceProperty.hpp"
#include "recorder/service/Service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ROUTERRemoteConfigClient;

namespace qel::recording::testing {

using Reply = QEL::Service::Admin::CommandReply;

constexpr int CREATE = QEL_Service_Admin_CREATE_ACTION;
constexpr int GET = QEL_Service_Admin_GET_ACTION;
constexpr int UPDATE = QEL_Service_Admin_UPDATE_ACTION;
constexpr int DELETE = QEL_Service_Admin_DELETE_ACTION;

// The host's property for `role` ("record", "replay") running service `name` of `file`, with
// `domain_base` added to its domain ids, taking remote commands on `administration_domain`
// unless it is negative.
ServiceProperty host_property(const std::string &role, const std::string &file,
                              const std::string &name, int domain_base,
                              int administration_domain = -1);

class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // <dir>/<name>.xml holding `xml` inside <dds>.
    std::string write_config(const std::string &name, const std::string &xml) const;
    // The host's property on the test's domain, taking remote commands there when
    // `administration`.
    ServiceProperty property(const std::string &role, const std::string &file,
                             const std::string &name, bool administration = false) const;
    static Reply execute(service::Service &service, int action, const std::string &resource,
                         const std::string &body = "", const std::vector<uint8_t> &octets = {});

    std::string dir_;
    int domain_ = 0;
};

bool is_ok(const Reply &reply);
// Whether the reply's text holds `part`.
bool says(const Reply &reply, const std::string &part);
// Polls `condition` for up to `limit`.
bool wait_until(const std::function<bool()> &condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// A requester of the administration topic on its own participant of `domain`.
class AdminClient {
public:
    // Waits until a service's administration matches it.
    explicit AdminClient(int domain);
    ~AdminClient();
    AdminClient(const AdminClient &) = delete;
    AdminClient &operator=(const AdminClient &) = delete;

    bool matched() const;
    // The reply of the service named `target`, or nothing when none came.
    std::optional<Reply> send(const std::string &target, int action, const std::string &resource,
                              const std::string &body = "",
                              const std::vector<uint8_t> &octets = {});

private:
    ROUTERRemoteConfigClient *client_;
};

} // namespace qel::recording::testing
