// The service resource itself: DELETE shuts the service down, UPDATE with the "flush" method
// makes every recording route store what its processor holds.
#pragma once

#include "recorder/admin/AdminObjectBase.hpp"

#include <cstdint>

namespace qel::recording::service {

extern const char *const RECORDER_FLUSH_COMMAND_NAME;
extern const char *const RECORDER_FLUSH_COUNT_PROPERTY_NAME;

class ServiceAdminObject : public virtual AdminObjectBase {
public:
    explicit ServiceAdminObject(RemoteService &remote_service) : AdminObjectBase(remote_service) {}

    void on_command(const QEL_Service_Admin_CommandRequest &request,
                    const DDS_SampleInfo &info) override;
    void on_update_command(const QEL_Service_Admin_CommandRequest &request,
                           const DDS_SampleInfo &info);

private:
    void shutdown();

    uint32_t num_flush_calls_ = 0;
};

} // namespace qel::recording::service
