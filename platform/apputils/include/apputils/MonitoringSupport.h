/* The GUIDs under which services publish monitored resources: one per application name, and
 * one per resource of the application. Every process computes the same GUID for the same names,
 * so that a resource keeps its GUID across restarts and across services. */
#ifndef apputils_MonitoringSupport_h
#define apputils_MonitoringSupport_h

#ifdef __cplusplus
extern "C" {
#endif

#define APPUTILS_MONITORING_GUID_LENGTH 16

/* 1, or 0 when an argument is NULL. */
int APPUTILSMonitoringSupport_compute_application_guid(
    unsigned char guid[APPUTILS_MONITORING_GUID_LENGTH], const char *applicationName);
int APPUTILSMonitoringSupport_compute_resource_guid(
    unsigned char guid[APPUTILS_MONITORING_GUID_LENGTH],
    const unsigned char applicationGuid[APPUTILS_MONITORING_GUID_LENGTH], const char *resourceId);

#ifdef __cplusplus
}
#endif

#endif /* apputils_MonitoringSupport_h */
