/* The engine object of one domain_route element: its connections (one per connection or
 * participant element) and its sessions. It starts its connections before its sessions and stops
 * them the other way, and it processes the discovery its connections announce: the service's
 * discovery thread hands it a triggered discovery condition, it takes the announced streams,
 * updates the connection's registry and tells every session. */
#ifndef router_service_DomainRoute_h
#define router_service_DomainRoute_h

#include "dds/Condition.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/service/DomainRouteAsParent.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileSession;
struct ROUTERConnection;
struct ROUTERService;
struct ROUTERServiceContext;
struct ROUTERSession;

struct ROUTERDomainRoute {
    struct REDAInlineListNode _node; /* first: the service's list holds the domain route */
    struct ROUTERCfgFileDomainRoute *_domainRouteCfg;
    char *_resourceId;
    struct ROUTERServiceContext *_context;
    struct REDAInlineList _sessionList;
    struct REDAInlineList _connectionList;
    DDS_ConditionHandler _asConditionHandler;
    int started;
    int _monitoringStarted;
    void *_monitorable;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
    /* Set while the discovery thread processes one of its conditions. */
    int _isDispatching;
};

struct ROUTERDomainRoute *ROUTERDomainRoute_new(struct ROUTERCfgFileDomainRoute *cfg,
                                                struct ROUTERService *service);
/* Frees the domain route when it could be finalized; one whose stop failed stays alive, with
 * everything it uses, and 0 is returned. */
int ROUTERDomainRoute_delete(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_initialize(struct ROUTERDomainRoute *self,
                                 struct ROUTERCfgFileDomainRoute *cfg,
                                 struct ROUTERService *service);
/* 1 when everything was released; 0 when the domain route could not be stopped (nothing is
 * released) or a session of it could not be deleted (its connections stay). */
int ROUTERDomainRoute_finalize(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_start(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_stop(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_startSessions(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_stopSessions(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_pause(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_resume(struct ROUTERDomainRoute *self);
struct ROUTERSession *ROUTERDomainRoute_createSession(struct ROUTERDomainRoute *self,
                                                      struct ROUTERCfgFileSession *cfg);
int ROUTERDomainRoute_deleteSession(struct ROUTERDomainRoute *self, struct ROUTERSession *session);
/* 1 when every session was deleted; each is tried once. */
int ROUTERDomainRoute_deleteSessions(struct ROUTERDomainRoute *self);
struct ROUTERSession *ROUTERDomainRoute_getFirstSession(struct ROUTERDomainRoute *self);
struct ROUTERSession *ROUTERDomainRoute_findSession(struct ROUTERDomainRoute *self,
                                                    const char *name);
int ROUTERDomainRoute_enableMonitoring(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_disableMonitoring(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_updateMonitoringCfg(int *statusPubStarted,
                                          struct ROUTERCfgFileDomainRoute *cfg,
                                          const struct ROUTERCfgFileEntityMonitoring *newSettings,
                                          int checkCorrect, int applyChanges);
int ROUTERDomainRoute_update(struct ROUTERCfgFileDomainRoute *cfg,
                             const struct ROUTERCfgFileDomainRoute *newCfg);
int ROUTERDomainRoute_needsJniSupport(struct ROUTERDomainRoute *self);
void ROUTERDomainRoute_onConditionTriggered(void *handlerData, DDS_Condition *condition);
int ROUTERDomainRoute_onStreamDiscovered(struct ROUTERDomainRoute *self,
                                         struct ROUTERConnection *connection,
                                         struct QEL_RoutingServiceStreamInfo *discoveredStreamInfo,
                                         int isPublicationStream);
int ROUTERDomainRoute_onStreamDisposed(struct ROUTERDomainRoute *self,
                                       struct ROUTERConnection *connection,
                                       struct QEL_RoutingServiceStreamInfo *receivedStreamInfo,
                                       int isPublicationStream);

#ifdef __cplusplus
}
#endif

#endif /* router_service_DomainRoute_h */
