/* The built-in routing processor: on data and periodic events it takes everything each input
 * holds and writes it, as one batch, to every output. */
#ifndef router_routingProcessor_RoutingProcessor_h
#define router_routingProcessor_RoutingProcessor_h

#include "qel/routing/ProcessorPlugin.h"
#include "router/routingProcessor/StreamQueryRoutingTable.h"

#include <atomic>

#ifndef ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME
#define ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME "qel.routingservice.RoutingProcessor"
#endif

struct ROUTERCfgFileProcessor;

struct ROUTERRoutingProcessor {
    QEL_RoutingServiceProcessor _parent; /* first: the table's address is the processor's */
    int publishWithOriginalInfo;
    int publishWithOriginalTimestamp;
    struct ROUTERStreamQueryRoutingTable _topicQueryRoutingTable;
    int isStreamQueryPropagationEnabled;
    /* Samples taken that an output accepted without writing them (no error reported). */
    std::atomic<long long> droppedSampleCount;
};

#ifdef __cplusplus
extern "C" {
#endif

QEL_RoutingServiceProcessorPlugin *
ROUTERRoutingProcessorPlugin_new(const struct QEL_RoutingServiceProperties *properties,
                                 struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessorPlugin_delete(QEL_RoutingServiceProcessorPlugin *plugin,
                                         struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceProcessor *
ROUTERRoutingProcessorPlugin_createProcessor(void *pluginData, QEL_RoutingServiceRoute *route,
                                             const struct QEL_RoutingServiceProperties *properties,
                                             struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessorPlugin_deleteProcessor(void *pluginData,
                                                  QEL_RoutingServiceProcessor *processor,
                                                  QEL_RoutingServiceRoute *route,
                                                  struct QEL_RoutingServiceEnvironment *env);
int ROUTERRoutingProcessor_initialize(struct ROUTERRoutingProcessor *self,
                                      struct ROUTERCfgFileProcessor *cfg,
                                      struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessor_finalize(struct ROUTERRoutingProcessor *self);
void ROUTERRoutingProcessor_onRouteEvent(void *processorData, QEL_RoutingServiceRouteEvent *event,
                                         struct QEL_RoutingServiceEnvironment *env);
int ROUTERRoutingProcessor_onRouteData(struct ROUTERRoutingProcessor *self,
                                       QEL_RoutingServiceRoute *route);
int ROUTERRoutingProcessor_routeToMatchingOutputs(struct ROUTERRoutingProcessor *self,
                                                  QEL_RoutingServiceRoute *route,
                                                  QEL_RoutingServiceInput *input);

#ifdef __cplusplus
}
#endif

#endif /* router_routingProcessor_RoutingProcessor_h */
