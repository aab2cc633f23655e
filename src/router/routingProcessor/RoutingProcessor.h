/* The built-in routing processor: on data and periodic events it takes everything each input
 * holds and writes it, as one batch, to every output. */
#ifndef router_routingProcessor_RoutingProcessor_h
#define router_routingProcessor_RoutingProcessor_h

#include "qel/routing/ProcessorPlugin.h"
#include "reda/InlineList.h"
#include "router/routingProcessor/StreamQueryRoutingTable.h"

#include <atomic>

#ifndef ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME
#define ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME "qel.routingservice.RoutingProcessor"
#endif

struct ROUTERCfgFileProcessor;

/* What the processor keeps of an output while it proxies stream queries: the built-in reader of
 * service requests on the output's connection, where each query is one instance. */
struct ROUTERRoutingProcessorOutputInfo {
    struct REDAInlineListNode _node;
    QEL_RoutingServiceOutput *output;
    const struct QEL_RoutingServiceStreamInfo *streamInfo; /* the output's: its type decides */
    QEL_RoutingServiceStreamReaderExt *builtinStreamRequestStreamReader;
};

struct ROUTERRoutingProcessor {
    QEL_RoutingServiceProcessor _parent; /* first: the table's address is the processor's */
    int publishWithOriginalInfo;
    int publishWithOriginalTimestamp;
    struct ROUTERStreamQueryRoutingTable _topicQueryRoutingTable;
    int isStreamQueryPropagationEnabled;
    /* One ROUTERRoutingProcessorOutputInfo per output enabled while propagation is on. */
    struct REDAInlineList _outputInfoList;
    /* Samples taken that an output accepted without writing them (no error reported). */
    std::atomic<long long> droppedSampleCount;
};

struct DDS_ServiceRequest;
struct DDS_SampleInfo;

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

/* Stream-query proxying: each handler returns at once with success while propagation is off. */
int ROUTERRoutingProcessor_onOutputEnabled(struct ROUTERRoutingProcessor *self,
                                           QEL_RoutingServiceOutput *output,
                                           struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessor_onOutputDisabled(struct ROUTERRoutingProcessor *self,
                                             QEL_RoutingServiceRoute *route,
                                             QEL_RoutingServiceOutput *output,
                                             struct QEL_RoutingServiceEnvironment *env);
int ROUTERRoutingProcessor_onInputEnabled(struct ROUTERRoutingProcessor *self,
                                          QEL_RoutingServiceRoute *route,
                                          QEL_RoutingServiceInput *input,
                                          struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessor_onInputDisabled(struct ROUTERRoutingProcessor *self,
                                            QEL_RoutingServiceRoute *route,
                                            QEL_RoutingServiceInput *input,
                                            struct QEL_RoutingServiceEnvironment *env);
int ROUTERRoutingProcessor_onOutputStreamRequestReceived(
    struct ROUTERRoutingProcessor *self, QEL_RoutingServiceRoute *route,
    QEL_RoutingServiceOutput *output, const QEL_RoutingServiceOutputStreamRequestStatus *status,
    struct QEL_RoutingServiceEnvironment *env);
/* Creates (valid data) or deletes (a disposed instance) the request's stream requests on the
 * route's enabled inputs of the output's type; `serviceRequest` is NULL for a disposal. */
int ROUTERRoutingProcessor_proxyStreamQuery(struct ROUTERRoutingProcessor *self,
                                            QEL_RoutingServiceRoute *route,
                                            struct ROUTERRoutingProcessorOutputInfo *outputInfo,
                                            const struct DDS_ServiceRequest *serviceRequest,
                                            const struct DDS_SampleInfo *sampleInfo,
                                            struct QEL_RoutingServiceEnvironment *env);
struct ROUTERRoutingProcessorOutputInfo *
ROUTERRoutingProcessor_lookUpOutputInfo(struct ROUTERRoutingProcessor *self,
                                        QEL_RoutingServiceOutput *output);
int ROUTERRoutingProcessorOutputInfo_initialize(struct ROUTERRoutingProcessorOutputInfo *self,
                                                QEL_RoutingServiceOutput *output,
                                                struct QEL_RoutingServiceEnvironment *env);
void ROUTERRoutingProcessorOutputInfo_finalize(struct ROUTERRoutingProcessorOutputInfo *self);

#ifdef __cplusplus
}
#endif

#endif /* router_routingProcessor_RoutingProcessor_h */
