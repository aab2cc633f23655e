/*
 * Computes monitoring GUIDs through C functions that write into the caller's ResourceGuid, and
 * turns a zero result into a ServiceException. The application's GUID comes first, as it is an
 * input to each resource's.
 */
#include "apputils/monitoring/MonitoringSupport.hpp"

#include "apputils/MonitoringSupport.h"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

namespace qel::apputils::monitoring {

// The C functions get a bare pointer with no size, so a length mismatch has to stop the build
// here.
static_assert(sizeof(ResourceGuid().value()) == APPUTILS_MONITORING_GUID_LENGTH);

void compute_application_guid(ResourceGuid &guid_out, const std::string &application_name) {
    if (!APPUTILSMonitoringSupport_compute_application_guid(guid_out.value().data(),
                                                            application_name.c_str())) {
        throw ServiceException("compute_application_guid", &QEL_LOG_ANY_FAILURE_s,
                               "compute application GUID");
    }
}

// Takes the same application GUID for resources that belong together. When this throws, do not
// rely on what `guid_out` holds.
void compute_object_id(ResourceGuid &guid_out, const ResourceGuid &application_guid,
                       const ResourceIdentifier &resource_id) {
    if (!APPUTILSMonitoringSupport_compute_resource_guid(guid_out.value().data(),
                                                         application_guid.value().data(),
                                                         to_native_string(resource_id))) {
        throw ServiceException("compute_object_id", &QEL_LOG_ANY_FAILURE_s,
                               "compute resource GUID");
    }
}

} // namespace qel::apputils::monitoring
