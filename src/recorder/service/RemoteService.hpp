// The administration requests of a recording service: those of the engine's administration
// topic and those the host runs through the public interface. Until the recording service's
// own resources (state, storage, playback) are answered here, every request goes to the
// engine's command handler.
#pragma once

#include "qel/routing/RoutingService.hpp"

#include <qel/service/ServiceAdmin.hpp>

namespace qel::recording::service {

class Service;

class RemoteService : public qel::service::admin::RequestInterceptor {
public:
    explicit RemoteService(Service &service) : service_(service) {}

    void on_command(const QEL_Service_Admin_CommandRequest &request, const DDS_SampleInfo &info,
                    QEL_RoutingServiceAdminReplier &replier) override;
    QEL::Service::Admin::CommandReply &execute_command(
        QEL::Service::Admin::CommandReply &reply, const QEL::Service::Admin::CommandRequest &request);

private:
    Service &service_;
};

} // namespace qel::recording::service
