/* The engine object of one session element: the unit of threading and of adapter sessions. It
 * holds one adapter session per connection of its domain route while it is enabled, the thread
 * pool its routes run on, the routes and auto routes configured in it and the routes its auto
 * routes create for discovered streams. Discovered and disposed streams reach its routes and
 * auto routes through it. */
#ifndef router_service_Session_h
#define router_service_Session_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/service/SessionAsParent.h"
#include "router/service/SessionProcessingThread.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERAutoTopicRoute;
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileSession;
struct ROUTERCfgFileTopicRoute;
struct ROUTERConnection;
struct ROUTERDomainRoute;
struct ROUTERServiceContext;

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
    /* Configured routes in configuration order, later ones (remote, generated) at the back;
     * changed inside the monitorable area, which monitoring holds while it samples them. */
    struct REDAInlineList _topicRouteList;
    struct REDAInlineList autoTopicRouteList;
    struct REDAInlineList _sessionAdapterInfoList;
    struct ROUTERSessionProcessingThread _sessionProcessingThread;
    int _isEnabled;
    int _isStarted;
    int _threadsSuspended; /* its pool was suspended by a control thread */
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
/* 1 for a session that is not started; 0 when its pool refuses. */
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

/* Routes and auto routes. Operations on one route need a started session where they say so;
 * the route (auto route) must be this session's. */
struct ROUTERTopicRoute *ROUTERSession_getFirstTopicRoute(const struct ROUTERSession *self);
struct ROUTERTopicRoute *ROUTERSession_findTopicRoute(const struct ROUTERSession *self,
                                                      const char *name);
struct ROUTERAutoTopicRoute *ROUTERSession_getFirstAutoTopicRoute(const struct ROUTERSession *self);
struct ROUTERAutoTopicRoute *ROUTERSession_findAutoTopicRoute(const struct ROUTERSession *self,
                                                              const char *name);
struct ROUTERTopicRoute *ROUTERSession_createTopicRoute(struct ROUTERSession *self,
                                                        struct ROUTERCfgFileTopicRoute *cfg);
int ROUTERSession_addTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_removeTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
/* 0 when the route cannot be disabled or deleted: it then stays in the list, disabled or not. */
int ROUTERSession_deleteTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_enableTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_disableTopicRoute(struct ROUTERSession *self,
                                    struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_pauseTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_resumeTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_stopTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_updateTopicRouteState(struct ROUTERSession *self,
                                        struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_attachTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERSession_detachTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute);
/* Offers the route every stream already discovered on the domain route's connections. */
void ROUTERSession_updateStreamInformation(struct ROUTERSession *self,
                                           struct ROUTERTopicRoute *topicRoute);
struct ROUTERAutoTopicRoute *
ROUTERSession_createAutoTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERCfgFileAutoTopicRoute *cfg);
int ROUTERSession_addAutoTopicRoute(struct ROUTERSession *self,
                                    struct ROUTERAutoTopicRoute *autoTopicRoute);
/* 0 when a started session cannot disable the auto route: it then stays listed and alive. */
int ROUTERSession_deleteAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute);
int ROUTERSession_enableAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute);
/* Also disables and deletes every route the auto route created. */
int ROUTERSession_disableAutoTopicRoute(struct ROUTERSession *self,
                                        struct ROUTERAutoTopicRoute *autoTopicRoute);
int ROUTERSession_pauseAutoTopicRoute(struct ROUTERSession *self,
                                      struct ROUTERAutoTopicRoute *autoTopicRoute);
int ROUTERSession_resumeAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute);
/* The route created, added and enabled for the stream, or NULL; `matched` (may be NULL) is set
 * when a route was created but could not be added or enabled (it is deleted again). */
struct ROUTERTopicRoute *ROUTERSession_matchTopicRoute(
    struct ROUTERSession *self, struct ROUTERAutoTopicRoute *autoTopicRoute,
    const char *connectionName, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    int isPublicationStream, int *matched);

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
