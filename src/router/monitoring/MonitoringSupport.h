/* The resource GUIDs of monitoring samples: the application's, from its name, and each
 * resource's, from the application's GUID and the resource identifier. */
#ifndef router_monitoring_MonitoringSupport_h
#define router_monitoring_MonitoringSupport_h

#include "ServiceCommon.h"
#include "dds/Entity.h"
#include "osapi/Time.h"
#include "xml/Object.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int ROUTERMonitoringSupport_computeApplicationGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                   const char *applicationName);
int ROUTERMonitoringSupport_computeResourceGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                const unsigned char *applicationGuid,
                                                const char *resourceId);

/* Bounds of the string members of monitoring samples. */
#define ROUTER_MONITORING_RESOURCE_ID_MAX 2048
#define ROUTER_MONITORING_NAME_MAX 255

/* Whole milliseconds of an NTP time; an infinite time gives INT64_MAX. */
uint64_t ROUTERMonitoringSupport_toMillisec(const QELNtpTime *time);

/* Replaces the string member with `text` when it has at most `bound` characters (0: no bound).
 * Otherwise, or out of memory, logs that `what` could not be copied, `what` being a format that
 * takes the text's length (e.g. "stream name (string length = %zu)"); 1 or 0. */
int ROUTERMonitoringSupport_copyString(char **member, const char *text, size_t bound,
                                       const char *what);

struct APPUTILSResourceIdentifier;
/* The qualified name, relative to the service, of the entity of a resource identifier:
 * "/routing_services/S/domain_routes/D/sessions/X" gives "D::X", the service's own gives "".
 * 1, or 0 when it does not fit into `capacity` characters (with the terminator). */
int ROUTERMonitoringSupport_resourceIdToFullName(
    char *out, size_t capacity, const struct APPUTILSResourceIdentifier *resourceId);

/* Logs that the XML text of `element` could not be copied, `format` taking the element's name
 * (e.g. "XML configuration for route (name = %s)"). */
void ROUTERMonitoringSupport_logCopyFailure(const char *format, const QELXMLUTILSObject *element);

/* The built-in topic key of a DDS entity (a DataReader's or DataWriter's); 1 or 0. */
int ROUTERMonitoringSupport_copyEntityKey(QEL_Service_BuiltinTopicKey *key, DDS_Entity *entity);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringSupport_h */
