/* The engine-side holder of a route's processor: finds the processor plug-in the route's
 * configuration names, creates the processor when the route is enabled and deletes it when the
 * route is disabled, hands it every route event and applies configuration updates. No lock of
 * its own: the route enables it before attaching its event condition to the session's threads
 * and disables it after detaching, so events and life cycle never overlap. */
#ifndef router_service_Processor_h
#define router_service_Processor_h

#include "qel/routing/ProcessorPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileProcessor;
struct ROUTERPluginManager;
struct ROUTERServiceContext;

struct ROUTERProcessor {
    struct ROUTERCfgFileProcessor *_cfgFileProcessor; /* its `object` is this host */
    QEL_RoutingServiceRoute *_route;
    QEL_RoutingServiceProcessorPlugin *_processorPluginInstance; /* owned by the plug-in manager */
    QEL_RoutingServiceProcessor *_processor; /* the host is enabled while it is set */
    struct QEL_RoutingServiceEnvironment _env;
    struct ROUTERServiceContext *_serviceContext;
    /* The plug-in name the processor was made from, kept so an update cannot pull it away. */
    char *_pluginName;
};

struct ROUTERProcessor *ROUTERProcessor_new(struct ROUTERCfgFileProcessor *cfgFileProcessor,
                                            struct ROUTERPluginManager *processorLoader,
                                            struct ROUTERServiceContext *serviceContext,
                                            QEL_RoutingServiceRoute *route);
void ROUTERProcessor_delete(struct ROUTERProcessor *self);
int ROUTERProcessor_initialize(struct ROUTERProcessor *self,
                               struct ROUTERCfgFileProcessor *cfgFileProcessor,
                               struct ROUTERPluginManager *processorLoader,
                               struct ROUTERServiceContext *serviceContext,
                               QEL_RoutingServiceRoute *route);
/* Deletes a processor still alive with a NULL route handle. */
void ROUTERProcessor_finalize(struct ROUTERProcessor *self);
int ROUTERProcessor_enable(struct ROUTERProcessor *self);
int ROUTERProcessor_disable(struct ROUTERProcessor *self);
int ROUTERProcessor_isEnabled(const struct ROUTERProcessor *self);
const char *ROUTERProcessor_getName(const struct ROUTERProcessor *self);
/* 1 when the processor reported no error. */
int ROUTERProcessor_onRouteEvent(struct ROUTERProcessor *self, QEL_RoutingServiceRouteEvent *event);
/* The processor is told first; a refused update leaves the configuration as it was. */
int ROUTERProcessor_update(struct ROUTERCfgFileProcessor *xmlProcessor,
                           const struct ROUTERCfgFileProcessor *newXmlProcessor, DDS_Long *updated);

#ifdef __cplusplus
}
#endif

#endif /* router_service_Processor_h */
