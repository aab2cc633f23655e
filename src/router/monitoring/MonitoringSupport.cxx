#include "router/monitoring/MonitoringSupport.h"

#include "apputils/MonitoringSupport.h"
#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

static_assert(sizeof(QEL_Service_Monitoring_ResourceGuid::value) == APPUTILS_MONITORING_GUID_LENGTH,
              "a resource GUID is the platform's monitoring GUID");

extern "C" {

int ROUTERMonitoringSupport_computeApplicationGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                   const char *applicationName) {
    ROUTERLog_preconditionNull(SUBMODULE, guid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationName, return 0);
    return APPUTILSMonitoringSupport_compute_application_guid(guid->value, applicationName);
}

int ROUTERMonitoringSupport_computeResourceGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                const unsigned char *applicationGuid,
                                                const char *resourceId) {
    ROUTERLog_preconditionNull(SUBMODULE, guid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationGuid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return 0);
    return APPUTILSMonitoringSupport_compute_resource_guid(guid->value, applicationGuid,
                                                           resourceId);
}

} /* extern "C" */
