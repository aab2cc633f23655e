/* What a route's input and output have in common: the configured port bound to the connection
 * that serves it, its stream information and type, its optional transformation, its monitoring
 * counters and the checks of configuration updates. Inputs and outputs embed it first. */
#ifndef router_service_StreamPort_h
#define router_service_StreamPort_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/config/CfgFileStreamPort.h"
#include "router/service/StreamPortPeers.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileRouteStreamPort;
struct ROUTERCfgFileTransformation;
struct ROUTERConnection;
struct ROUTERPluginManager;
struct ROUTERServiceContext;
struct ROUTERSession;
struct ROUTERStreamPortListener;
struct ROUTERTopicRoute;
struct ROUTERTransformation;

struct ROUTERStreamPortStatistics {
    DDS_UnsignedLong sampleCount; /* both wrap at 2^32 */
    DDS_UnsignedLong byteCount;
};

struct ROUTERStreamPort {
    struct REDAInlineListNode _node; /* first: the route's port list */
    char *_resourceId;               /* the port's resource identifier */
    struct ROUTERConnection *connection;
    struct ROUTERSession *session;
    /* The route the port lives in, for all of the port's life. */
    struct ROUTERTopicRoute *_route;
    QEL_RoutingServiceSessionExt *sessionAdapter; /* set while enabled */
    struct ROUTERServiceContext *_context;
    struct QEL_RoutingServiceStreamInfo streamInfo; /* the representation is borrowed */
    int _isStreamTypeAvailable;
    /* The route said that the port could not take its type: said once until the type is reset. */
    int _typeFailureSaid;
    int _useXcdr2;
    struct ROUTERCfgFileRouteStreamPort *cfgFileRouteStreamPort; /* its `object` is this port */
    int _monitoringStarted;
    void *_observable;
    struct ROUTERStreamPortStatistics _statisticsValues;
    struct ROUTERTransformation *_transformation;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
    void *_userData;
    /* What the port was set up with; updates replace it under the session's area. */
    char *_name;
    char *_connectionName;
    int _creationMode;
    int _isInput;
    int _isDdsPort;
    /* What the adapter's listener reaches the port through while the adapter entity exists. */
    struct ROUTERStreamPortListener *_listener;
};

int ROUTERStreamPort_initialize(struct ROUTERStreamPort *self,
                                struct ROUTERCfgFileRouteStreamPort *cfgFileRouteStreamPort,
                                struct ROUTERSession *session,
                                struct ROUTERServiceContext *context);
void ROUTERStreamPort_finalize(struct ROUTERStreamPort *self);
const char *ROUTERStreamPort_getName(const struct ROUTERStreamPort *self);
const char *ROUTERStreamPort_getFullyQualifiedName(const struct ROUTERStreamPort *self);
struct QEL_RoutingServiceStreamInfo *ROUTERStreamPort_getStreamInfo(struct ROUTERStreamPort *self);
struct ROUTERCfgFileRouteStreamPort *
ROUTERStreamPort_getConfiguration(const struct ROUTERStreamPort *self);
ROUTERCfgFileStreamPortCreationModeKind
ROUTERStreamPort_getCreationMode(const struct ROUTERStreamPort *self);
struct ROUTERConnection *ROUTERStreamPort_getConnection(const struct ROUTERStreamPort *self);
struct ROUTERTopicRoute *ROUTERStreamPort_getTopicRoute(const struct ROUTERStreamPort *self);
struct ROUTERStreamPortStatistics *ROUTERStreamPort_getStatistics(struct ROUTERStreamPort *self);
int ROUTERStreamPort_hasTransformation(const struct ROUTERStreamPort *self);
int ROUTERStreamPort_isTypeAvailable(const struct ROUTERStreamPort *self);
int ROUTERStreamPort_matchesStreamTypeInformation(
    const struct ROUTERStreamPort *self, const struct QEL_RoutingServiceTypeInfo *typeInfo);
int ROUTERStreamPort_matchesStream(const struct ROUTERStreamPort *self,
                                   const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                   const char *sourceConnection);
int ROUTERStreamPort_provideTypeInformation(struct ROUTERStreamPort *self,
                                            struct QEL_RoutingServiceTypeInfo *typeInfo,
                                            const char *sourceConnection, int ignoreConnection,
                                            int shouldCheckCompatibility);
int ROUTERStreamPort_isCompatibleWithType(struct ROUTERStreamPort *self,
                                          struct QEL_RoutingServiceTypeInfo *typeInfo);
int ROUTERStreamPort_isTransformationCompatibleWithType(
    struct ROUTERStreamPort *self, struct QEL_RoutingServiceTypeInfo *typeInfo);
int ROUTERStreamPort_checkTypeCodeCompatibility(int *compatibleTypes, int *canFastForward,
                                                const void *selfTypeCode,
                                                const void *otherSideTypeCode, int selfIsInput,
                                                int useXcdr2, int checkFastForward);
int ROUTERStreamPort_loadTransformation(struct ROUTERStreamPort *self,
                                        struct ROUTERCfgFileTransformation *cfg,
                                        struct ROUTERPluginManager *transformationLoader);
int ROUTERStreamPort_enableMonitoring(struct ROUTERStreamPort *self);
int ROUTERStreamPort_disableMonitoring(struct ROUTERStreamPort *self);
/* Samples always; bytes only for DDS ports, whose samples are dynamic data or serialized
 * samples (other adapters' samples are opaque). */
int ROUTERStreamPort_computeMonitoringStatistics(struct ROUTERStreamPort *self,
                                                 QEL_RoutingServiceSample *sampleList,
                                                 int sampleLength);
int ROUTERStreamPort_updateMonitoringCfg(DDS_Long *updated,
                                         struct ROUTERCfgFileRouteStreamPort *cfg,
                                         const struct ROUTERCfgFileEntityMonitoring *newCfg);
int ROUTERStreamPort_checkValidConfigurationUpdate(
    const struct ROUTERCfgFileRouteStreamPort *cfg,
    const struct ROUTERCfgFileRouteStreamPort *newCfg, int isStreamPortEnabled);
int ROUTERStreamPort_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                             const struct ROUTERCfgFileRouteStreamPort *newCfg);

#ifdef __cplusplus
}
#endif

#endif /* router_service_StreamPort_h */
