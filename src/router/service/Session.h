/* The engine object of one session element: the unit of threading and of adapter sessions. It
 * holds one adapter session per connection of its domain route while it is enabled, and the
 * routes and auto routes configured in it.
 *
 * STAND-IN for the route management: a session creates no route or auto route of its own (each
 * configured one is reported once with a warning) and discovered streams reach no route. Its own
 * life cycle, thread pool, adapter sessions, the attachment of routes to its threads and the
 * stream dispatch entry points are the real ones. */
#ifndef router_service_Session_h
#define router_service_Session_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/service/SessionProcessingThread.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileSession;
struct ROUTERConnection;
struct ROUTERDomainRoute;
struct ROUTERServiceContext;
struct ROUTERTopicRoute;

/* The adapter session a session holds for one connection. */
struct ROUTERSessionAdapterInfo {
    struct REDAInlineListNode node; /* first */
    const char *connectionName;
    struct ROUTERConnection *connection;
    QEL_RoutingServiceSessionExt *sessionAdapter;
};

struct ROUTERSession {
    struct REDAInlineListNode _node; /* first: the domain route's list holds the session */
    struct ROUTERDomainRoute *_domainRoute;
    struct ROUTERCfgFileSession *_sessionCfg;
    char *_resourceId;
    struct ROUTERServiceContext *_context;
    struct REDAInlineList _topicRouteList;
    struct REDAInlineList autoTopicRouteList;
    struct REDAInlineList _sessionAdapterInfoList;
    /* The threads its routes run on; started and stopped with the session. */
    struct ROUTERSessionProcessingThread _sessionProcessingThread;
    int _isEnabled;
    int _isStarted;
    int _monitoringStarted;
    void *_observable;
    struct QEL_RoutingServiceEnvironment _env;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
};

struct ROUTERSession *ROUTERSession_new(struct ROUTERDomainRoute *domainRoute,
                                        struct ROUTERCfgFileSession *cfg,
                                        struct ROUTERServiceContext *context);
/* Frees the session when it could be finalized; one that cannot be stopped stays alive and 0 is
 * returned. */
int ROUTERSession_delete(struct ROUTERSession *self);
int ROUTERSession_initialize(struct ROUTERSession *self, struct ROUTERDomainRoute *domainRoute,
                             struct ROUTERCfgFileSession *cfg,
                             struct ROUTERServiceContext *context);
int ROUTERSession_finalize(struct ROUTERSession *self);
int ROUTERSession_canEnable(struct ROUTERSession *self);
int ROUTERSession_enableI(struct ROUTERSession *self);
int ROUTERSession_disableI(struct ROUTERSession *self);
int ROUTERSession_start(struct ROUTERSession *self);
int ROUTERSession_stop(struct ROUTERSession *self);
int ROUTERSession_pause(struct ROUTERSession *self);
int ROUTERSession_run(struct ROUTERSession *self);
int ROUTERSession_suspendThreads(struct ROUTERSession *self);
int ROUTERSession_resumeThreads(struct ROUTERSession *self);
int ROUTERSession_update(struct ROUTERCfgFileSession *cfg,
                         const struct ROUTERCfgFileSession *newCfg);
int ROUTERSession_updateMonitoringCfg(int *statusPubStarted, struct ROUTERCfgFileSession *cfg,
                                      const struct ROUTERCfgFileEntityMonitoring *newSettings,
                                      int checkCorrect, int applyChanges);
int ROUTERSession_enableMonitoring(struct ROUTERSession *self);
int ROUTERSession_disableMonitoring(struct ROUTERSession *self);
int ROUTERSession_isStarted(const struct ROUTERSession *self);
/* Attaching to a session that is not started does nothing (1); detaching a route that is not in
 * the session's list does nothing (1). */
int ROUTERSession_attachTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *route);
int ROUTERSession_detachTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *route);
struct ROUTERDomainRoute *ROUTERSession_getDomainRoute(const struct ROUTERSession *self);
struct ROUTERSession *ROUTERSession_getNext(const struct ROUTERSession *self);
struct ROUTERSessionAdapterInfo *
ROUTERSession_getFirstSessionAdapterInfo(const struct ROUTERSession *self);
struct ROUTERSessionAdapterInfo *
ROUTERSession_findSessionAdapterInfo(const struct ROUTERSession *self, const char *connectionName);
struct ROUTERSessionAdapterInfo *
ROUTERSession_addSessionAdapterInfo(struct ROUTERSession *self,
                                    QEL_RoutingServiceSessionExt *sessionAdapter,
                                    struct ROUTERConnection *connection);
QEL_RoutingServiceSessionExt *ROUTERSession_findSessionAdapter(const struct ROUTERSession *self,
                                                               struct ROUTERConnection *connection);
void ROUTERSession_onStreamDiscovered(struct ROUTERSession *self, const char *connectionName,
                                      struct QEL_RoutingServiceStreamInfo *discoveredStreamInfo,
                                      int isPublicationStream);
void ROUTERSession_onStreamDisposed(struct ROUTERSession *self, const char *connectionName,
                                    struct QEL_RoutingServiceStreamInfo *disposedStreamInfo,
                                    int isPublicationStream);

struct ROUTERSessionAdapterInfo *
ROUTERSessionAdapterInfo_new(struct ROUTERConnection *connection,
                             QEL_RoutingServiceSessionExt *sessionAdapter);
void ROUTERSessionAdapterInfo_delete(struct ROUTERSessionAdapterInfo *self);
int ROUTERSessionAdapterInfo_initialize(struct ROUTERSessionAdapterInfo *self,
                                        struct ROUTERConnection *connection,
                                        QEL_RoutingServiceSessionExt *sessionAdapter);
void ROUTERSessionAdapterInfo_finalize(struct ROUTERSessionAdapterInfo *self);
struct ROUTERSessionAdapterInfo *
ROUTERSessionAdapterInfo_getNext(const struct ROUTERSessionAdapterInfo *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_Session_h */
