// The remote administration of one recording service: every request of the engine's
// administration topic and every request the host runs through the public interface. It decides
// whether a request concerns this service, hands it to the administration object of the resource
// it names, and replies itself.
#pragma once

#include "qel/routing/RoutingService.hpp"

#include "apputils/ResourceIdentifier.hpp"
#include "recorder/admin/AdminObjectBase.hpp"

#include <qel/service/ServiceAdmin.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qel::recording::admin {
class BodyManagedReply;
}

namespace qel::recording::service {

class Service;

class RemoteService : public qel::service::admin::RequestInterceptor {
public:
    explicit RemoteService(Service &service);
    ~RemoteService() override;

    // Sends at most one reply; throws only when sending fails.
    void on_command(const QEL_Service_Admin_CommandRequest &request, const DDS_SampleInfo &info,
                    QEL_RoutingServiceAdminReplier &replier) override;
    // Failures come back as ERROR replies; a request for another service gives an empty OK reply.
    QEL::Service::Admin::CommandReply &
    execute_command(QEL::Service::Admin::CommandReply &reply,
                    const QEL::Service::Admin::CommandRequest &request);

    // Parses the identifier; false when the request is for another service, throws when refused.
    bool accept_request(const QEL_Service_Admin_CommandRequest &request);
    // Clears the reply, accepts and dispatches; false when no reply is due.
    bool on_commandI(const QEL_Service_Admin_CommandRequest &request, const DDS_SampleInfo &info);

    // Held for the length of each command and by the service's start and stop, so that no
    // command meets the engine's entities while they are made or deleted. Re-entrant: a command
    // may itself start or stop the service.
    std::unique_lock<std::recursive_mutex> hold_commands() {
        return std::unique_lock<std::recursive_mutex>(command_mutex_);
    }

    Service &service() { return service_; }
    admin::BodyManagedReply &managed_reply() { return *managed_reply_; }
    const apputils::ResourceIdentifier &resource_identifier() const { return resource_identifier_; }

private:
    // Writes the failure of the request being served into the reply.
    void fail(const char *text);

    std::map<std::string, std::shared_ptr<AdminObjectBase>> resource_kind_to_administered_nodes_;
    Service &service_;
    apputils::ResourceIdentifier resource_identifier_;
    // Held apart so that this header needs no generated type.
    std::unique_ptr<admin::BodyManagedReply> managed_reply_;
    // The host's thread and the administration thread share the identifier and the reply.
    std::recursive_mutex command_mutex_;
};

// The class-interface request seen as a native one; valid while `request` lives unchanged.
void to_native(QEL_Service_Admin_CommandRequest &native,
               const QEL::Service::Admin::CommandRequest &request);
void from_native(QEL::Service::Admin::CommandReply &reply,
                 const QEL_Service_Admin_CommandReply &native);

} // namespace qel::recording::service
