/* What the observables use of the monitoring provider that made them: the service and its
 * context, and the rendering of configuration elements into their Config samples. The provider
 * itself, which makes the observables, is in MonitoringProviderImpl.h. */
#ifndef router_monitoring_MonitoringProvider_h
#define router_monitoring_MonitoringProvider_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERMonitoringProviderImpl;
struct ROUTERService;
struct ROUTERServiceContext;

/* Renders the element, without the elements of its child resources, as XML text into the string
 * (which may hold an earlier text); 1 or 0. */
int ROUTERMonitoringProviderImpl_xmlToString(char **string, const QELXMLUTILSObject *element);

struct ROUTERService *
ROUTERMonitoringProviderImpl_getService(struct ROUTERMonitoringProviderImpl *self);
/* The application's resource GUID octets. */
const unsigned char *
ROUTERMonitoringProviderImpl_getGuid(struct ROUTERMonitoringProviderImpl *self);
struct ROUTERServiceContext *
ROUTERMonitoringProviderImpl_getContext(struct ROUTERMonitoringProviderImpl *self);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringProvider_h */
