// The state resource of the service: UPDATE starts, stops, pauses or resumes it.
#pragma once

#include "qel/routing/RoutingService.hpp"
#include "recorder/admin/AdminObjectBase.hpp"

#include <string>

namespace qel::recording::service {

class ServiceStateAdminObject : public virtual AdminObjectBase {
public:
    explicit ServiceStateAdminObject(RemoteService &remote_service)
        : AdminObjectBase(remote_service) {}

    void on_command(const QEL_Service_Admin_CommandRequest &request,
                    const DDS_SampleInfo &info) override;
};

// Throws when an element follows the "state" element.
void validate_state_resource_id(const std::string &resource_identifier);
// The CDR entity state of the octet body, else the state named by the whole string body.
QEL_Service_EntityStateKind
get_state_from_request_body(const QEL_Service_Admin_CommandRequest &request);

} // namespace qel::recording::service
