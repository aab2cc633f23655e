/* The engine object of one session element: the unit of threading and of adapter sessions. It
 * holds one adapter session per connection of its domain route while it is enabled, and the
 * routes and auto routes configured in it.
 *
 * STAND-IN for the routes: until routes and the session thread pool exist, a session creates no
 * route or auto route (each configured one is reported once with a warning), starts no threads,
 * and discovered streams reach no route. Its own life cycle, adapter sessions and stream
 * dispatch entry points are the real ones. */
#ifndef router_service_Session_h
#define router_service_Session_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileSession;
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
    struct REDAInlineList _topicRouteList;
    struct REDAInlineList autoTopicRouteList;
    struct REDAInlineList _sessionAdapterInfoList;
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
