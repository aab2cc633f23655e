/* The engine object of one auto_route or auto_topic_route element: while enabled it offers each
 * discovered stream to its input template (stream sources) or output template (stream
 * destinations), filtered by stream and registered type names, and creates one route per stream
 * name, named "<auto route>@<stream>". It keeps the routes it created ordered by stream name;
 * the session owns them, adds them to its route list, enables them and deletes them. */
#ifndef router_service_AutoTopicRoute_h
#define router_service_AutoTopicRoute_h

#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "reda/Skiplist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileAutoRouteStreamPort;
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileEntityMonitoring;
struct ROUTERServiceContext;
struct ROUTERSession;
struct ROUTERTopicRoute;

struct ROUTERAutoTopicRoute {
    struct REDAInlineListNode _node; /* first: the session's auto-route list holds it */
    struct ROUTERSession *_session;
    struct ROUTERCfgFileAutoTopicRoute *_autoTopicRouteCfg; /* its `object` is this auto route */
    char *_resourceId;
    struct ROUTERServiceContext *_context;
    struct REDASkiplistDescription topicRouteListDesc;
    /* The routes created, one per stream name; the session owns them. */
    struct REDASkiplist topicRouteList;
    int enabled;
    int _monitoringStarted;
    void *_observable;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
};

struct ROUTERAutoTopicRoute *ROUTERAutoTopicRoute_new(struct ROUTERSession *session,
                                                      struct ROUTERCfgFileAutoTopicRoute *cfg,
                                                      struct ROUTERServiceContext *context);
void ROUTERAutoTopicRoute_delete(struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_initialize(struct ROUTERAutoTopicRoute *self,
                                    struct ROUTERSession *session,
                                    struct ROUTERCfgFileAutoTopicRoute *cfg,
                                    struct ROUTERServiceContext *context);
void ROUTERAutoTopicRoute_finalize(struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_enable(struct ROUTERAutoTopicRoute *self);
/* The routes created stay: the session disables and deletes them. */
int ROUTERAutoTopicRoute_disable(struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_isEnabled(const struct ROUTERAutoTopicRoute *self);
/* The next auto route of the same session, or NULL. */
struct ROUTERAutoTopicRoute *ROUTERAutoTopicRoute_getNext(const struct ROUTERAutoTopicRoute *self);
struct ROUTERSession *ROUTERAutoTopicRoute_getSession(const struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_getTopicRouteCount(const struct ROUTERAutoTopicRoute *self);
/* The first route created, in stream-name order, or NULL. */
struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_getFirstTopicRoute(const struct ROUTERAutoTopicRoute *self);
/* The route created after `topicRoute` in stream-name order, or NULL. */
struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_getNextTopicRoute(const struct ROUTERAutoTopicRoute *self,
                                       const struct ROUTERTopicRoute *topicRoute);
int ROUTERAutoTopicRoute_isMonitoringEnabled(const struct ROUTERAutoTopicRoute *self);
/* The route created for the stream, or NULL: not for this auto route (disabled, no template of
 * that direction, another connection, filtered out), a route for that stream name exists, or the
 * route could not be created. The route is neither in the session's list nor enabled yet. */
struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_matchStream(struct ROUTERAutoTopicRoute *self, const char *connectionName,
                                 const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                 int isPublicationStream);
struct ROUTERTopicRoute *ROUTERAutoTopicRoute_createTopicRoute(struct ROUTERAutoTopicRoute *self,
                                                               const char *topicName,
                                                               const char *typeName);
/* The route created for `streamName` once no stream of that name is left to either template:
 * no stream source on the input template's connection and no stream destination on the output
 * template's. The session deletes it, so that routes do not pile up as streams come and go;
 * NULL while one of them is still known, or when there is no such route. */
struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_findOrphanTopicRoute(struct ROUTERAutoTopicRoute *self,
                                          const char *streamName);
/* Forgets a route the session deletes; a route this auto route does not hold is ignored. */
void ROUTERAutoTopicRoute_removeTopicRoute(struct ROUTERAutoTopicRoute *self,
                                           struct ROUTERTopicRoute *topicRoute);
/* Orders by the stream name of each route's first input, or of its first output when it has no
 * input, so that routes of an auto route without input template are told apart too. */
int ROUTERAutoTopicRoute_compareTopicRoute(const struct ROUTERTopicRoute *left,
                                           const struct ROUTERTopicRoute *right);
int ROUTERAutoTopicRoute_enableMonitoring(struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_disableMonitoring(struct ROUTERAutoTopicRoute *self);
int ROUTERAutoTopicRoute_updateMonitoringCfg(int *statusPubStarted,
                                             struct ROUTERCfgFileAutoTopicRoute *cfg,
                                             const struct ROUTERCfgFileEntityMonitoring *newCfg,
                                             int checkCorrect, int applyChanges);
int ROUTERAutoTopicRoute_checkValidAutoRouteStreamPortConfigurationUpdate(
    const struct ROUTERCfgFileAutoRouteStreamPort *cfg,
    const struct ROUTERCfgFileAutoRouteStreamPort *newCfg);
int ROUTERAutoTopicRoute_update(struct ROUTERCfgFileAutoTopicRoute *cfg,
                                const struct ROUTERCfgFileAutoTopicRoute *newCfg);

#ifdef __cplusplus
}
#endif

#endif /* router_service_AutoTopicRoute_h */
