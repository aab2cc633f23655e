/* The resource GUIDs of monitoring samples: the application's, from its name, and each
 * resource's, from the application's GUID and the resource identifier. */
#ifndef router_monitoring_MonitoringSupport_h
#define router_monitoring_MonitoringSupport_h

#include "ServiceCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

int ROUTERMonitoringSupport_computeApplicationGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                   const char *applicationName);
int ROUTERMonitoringSupport_computeResourceGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                const unsigned char *applicationGuid,
                                                const char *resourceId);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringSupport_h */
