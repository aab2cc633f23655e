/*
 * Runs the life cycle of a session: its configured routes and auto routes are created with it, a
 * start opens one adapter session per connection of the domain route and then brings up auto
 * routes, thread pool and routes, and a stop undoes this in an order that keeps the pool until the
 * routes are disabled. Two flags carry the state, and started implies enabled, so the adapter
 * sessions are there while routes run. Steps that fail are rolled back where possible; if an auto
 * route or the pool cannot be stopped, the session stays started so that a later stop can try
 * again. Listeners and monitoring are told of each transition along the way.
 */
#include "router/service/Session.h"

#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/Connection.h"
#include "router/service/DomainRouteAsParent.h"
#include "router/service/EntityReport.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/TopicRoute.h"

namespace {

using qel::router::EntityActivity;
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The result is meant to be held in a local variable, so that the activity lasts as long as the
// enclosing block. It reads the resource identifier and entity name, which must therefore be set
// before the first call.
EntityActivity activity(ROUTERSession *self, const char *what, const char *param = nullptr) {
    return EntityActivity(self->_context, self->_resourceId,
                          self->_entityListenerContext.entity_name, what, param);
}

// The cast from list node to record relies on node being the first member of
// ROUTERSessionAdapterInfo.
ROUTERSessionAdapterInfo *firstInfo(const ROUTERSession *self) {
    return reinterpret_cast<ROUTERSessionAdapterInfo *>(
        REDAInlineList_getFirst(&self->_sessionAdapterInfoList));
}

// Creates the configured auto routes, then the configured routes up to the first route
// configuration an auto route generated (those belong to the auto routes' life cycle).
int createRoutes(ROUTERSession *self) {
    ROUTERCfgFileSession *cfg = self->_sessionCfg;
    for (ROUTERCfgFileAutoTopicRoute *autoCfg = ROUTERCfgFileSession_getFirstAutoTopicRoute(cfg);
         autoCfg != nullptr; autoCfg = ROUTERCfgFileSession_getNextAutoTopicRoute(cfg, autoCfg)) {
        if (ROUTERSession_createAutoTopicRoute(self, autoCfg) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "auto topic route");
            return 0;
        }
    }
    // Relies on generated configurations standing behind the configured ones: with A, B and a
    // generated G in the list, A and B are created and the loop ends at G.
    for (ROUTERCfgFileTopicRoute *routeCfg = ROUTERCfgFileSession_getFirstTopicRoute(cfg);
         routeCfg != nullptr && !routeCfg->_fromAutoRoute;
         routeCfg = ROUTERCfgFileSession_getNextTopicRoute(cfg, routeCfg)) {
        if (ROUTERSession_createTopicRoute(self, routeCfg) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic route");
            return 0;
        }
    }
    return 1;
}

// The route side of a stop: auto routes disabled (with the routes they created), then the
// remaining routes. 0 when an auto route cannot be disabled; the routes are then untouched.
int disableRoutes(ROUTERSession *self) {
    for (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self);
         autoRoute != nullptr; autoRoute = ROUTERAutoTopicRoute_getNext(autoRoute)) {
        if (!ROUTERSession_disableAutoTopicRoute(self, autoRoute)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable AutoTopicRoute");
            return 0;
        }
    }
    // A route that fails to disable is only logged, so one bad route does not keep the others, or
    // the pool, from being stopped.
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        if (!ROUTERSession_disableTopicRoute(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable topic route");
        }
    }
    return 1;
}

// Nothing of a route runs while its session's pool is suspended, on receive threads either.
void setThreadsSuspended(ROUTERSession *self, int suspended) {
    self->_threadsSuspended = suspended;
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        // Routes that are not attached are passed over; the flag set on the session above still
        // records the suspension for them.
        if (route->_isAttached) {
            ROUTERTopicRoute_setForwardingOnReceive(route, !suspended);
        }
    }
}

// Writes of every route blocked on full readers let go (1) together, so a stop waits for none of
// them, or wait for the readers again (0).
void interruptWrites(ROUTERSession *self, int interrupted) {
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        ROUTERTopicRoute_interruptWrites(route, interrupted);
    }
}

// Auto routes, then the thread pool, then the routes; 0 when an auto route or the pool fails.
int startRoutes(ROUTERSession *self) {
    // An auto route that fails ends the start at once, before the pool runs; the caller then rolls
    // back those enabled before it.
    for (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self);
         autoRoute != nullptr; autoRoute = ROUTERAutoTopicRoute_getNext(autoRoute)) {
        if (autoRoute->_autoTopicRouteCfg->_parent.enabled &&
            !ROUTERSession_enableAutoTopicRoute(self, autoRoute)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable AutoTopicRoute");
            return 0;
        }
    }
    // The pool has to run before the configured routes are enabled, as it is the session's threads
    // that process them.
    if (!ROUTERSessionProcessingThread_start(&self->_sessionProcessingThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start SessionProcessingThread");
        return 0;
    }
    // Routes created by the auto routes above are enabled already and only refreshed here.
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        // Disabled routes get a state update instead of being enabled. In either case a failure is
        // logged and the start goes on, so a started session may hold routes that did not come up.
        if (route->_topicRouteCfg->_parent.enabled) {
            if (!ROUTERSession_enableTopicRoute(self, route)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "TopicRoute");
            }
        } else if (!ROUTERSession_updateTopicRouteState(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update TopicRoute state");
        }
    }
    return 1;
}

// Undoes a start that failed in its route steps: what the auto routes made and the pool go.
// 0 when an auto route cannot be disabled (the session then stays started).
int rollBackStart(ROUTERSession *self) {
    // The routes go first, as in a stop, so that no enabled route is left behind on a stopped
    // pool.
    if (!disableRoutes(self)) {
        return 0;
    }
    // The start may have failed on an auto route, before the pool was started, or on the pool
    // itself; stopping is tried only when it runs.
    if (ROUTERSessionProcessingThread_isStarted(&self->_sessionProcessingThread) &&
        !ROUTERSessionProcessingThread_stop(&self->_sessionProcessingThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop SessionProcessingThread");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

/* ---- Adapter-session records ------------------------------------------------------------------
 */

struct ROUTERSessionAdapterInfo *
ROUTERSessionAdapterInfo_new(struct ROUTERConnection *connection,
                             QEL_RoutingServiceSessionExt *sessionAdapter) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERSessionAdapterInfo object",
                                 ROUTERSessionAdapterInfo_initialize, connection, sessionAdapter);
}

// Frees the record only. The adapter session it points to belongs to the connection and has to be
// deleted there first, since the record holds the pointers needed for that.
void ROUTERSessionAdapterInfo_delete(struct ROUTERSessionAdapterInfo *self) {
    qel::osapi::deleteObjectIfAny(self, ROUTERSessionAdapterInfo_finalize);
}

int ROUTERSessionAdapterInfo_initialize(struct ROUTERSessionAdapterInfo *self,
                                        struct ROUTERConnection *connection,
                                        QEL_RoutingServiceSessionExt *sessionAdapter) {
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connection == nullptr || sessionAdapter == nullptr, return 0);
    std::memset(self, 0, sizeof(*self));
    REDAInlineListNode_init(&self->node);
    // The name is borrowed from the connection, not copied, so the record must not outlive its
    // connection.
    self->connectionName = ROUTERConnection_getName(connection);
    self->connection = connection;
    self->sessionAdapter = sessionAdapter;
    return 1;
}

// Clears the borrowed pointers without freeing what they point to.
void ROUTERSessionAdapterInfo_finalize(struct ROUTERSessionAdapterInfo *self) {
    if (self != nullptr) {
        self->connectionName = nullptr;
        self->connection = nullptr;
        self->sessionAdapter = nullptr;
    }
}

struct ROUTERSessionAdapterInfo *
ROUTERSessionAdapterInfo_getNext(const struct ROUTERSessionAdapterInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // As in firstInfo, the cast needs node to be the first member.
    return reinterpret_cast<ROUTERSessionAdapterInfo *>(REDAInlineListNode_getNext(&self->node));
}

/* ---- Session ----------------------------------------------------------------------------------
 */

struct ROUTERSession *ROUTERSession_new(struct ROUTERDomainRoute *domainRoute,
                                        struct ROUTERCfgFileSession *cfg,
                                        struct ROUTERServiceContext *context) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "router session",
                                 ROUTERSession_initialize, domainRoute, cfg, context);
}

// Can fail: a session that cannot be stopped, or a route that cannot be deleted, makes
// ROUTERSession_finalize return 0, and the caller must then treat the session as still alive.
int ROUTERSession_delete(struct ROUTERSession *self) {
    return qel::osapi::deleteObjectIfFinalized(ROUTERLog_path(SUBMODULE), self,
                                               ROUTERSession_finalize);
}

// Builds a session that is neither enabled nor started. The identifier comes first because
// activities and monitoring use it; failing there returns directly, as nothing else has been set
// up. A later failure goes through ROUTERSession_finalize, which removes the routes created so
// far.
int ROUTERSession_initialize(struct ROUTERSession *self, struct ROUTERDomainRoute *domainRoute,
                             struct ROUTERCfgFileSession *cfg,
                             struct ROUTERServiceContext *context) {
    ROUTERLog_precondition(SUBMODULE,
                           self == nullptr || domainRoute == nullptr || cfg == nullptr ||
                               context == nullptr,
                           return 0);
    // The zeroes matter for the error path: with _isStarted at 0, ROUTERSession_stop returns at
    // once when ROUTERSession_finalize calls it.
    std::memset(self, 0, sizeof(*self));
    if (!ROUTERService_initializeResourceId(&self->_resourceId,
                                            ROUTERDomainRoute_getResourceId(domainRoute),
                                            QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION, cfg->name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    self->_context = context;
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION;
    self->_entityListenerContext.entity_name = qel::router::entityFullName(cfg->xmlObject);
    int ok = 0;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        ROUTERServiceContext_onBeforeCreateEntity(context, &self->_entityListenerContext);
        REDAInlineListNode_init(&self->_node);
        self->_domainRoute = domainRoute;
        self->_sessionCfg = cfg;
        // From here on the configuration leads to the session; ROUTERSession_update and
        // ROUTERSession_updateMonitoringCfg find it through this pointer.
        cfg->object = self;
        ROUTERServiceContext_initializeEnvironment(context, &self->_env);
        // The lists must be ready before createRoutes, and also before a failure, because
        // ROUTERSession_finalize walks the route lists.
        REDAInlineList_init(&self->_topicRouteList);
        REDAInlineList_init(&self->autoTopicRouteList);
        REDAInlineList_init(&self->_sessionAdapterInfoList);
        if (!ROUTERSessionProcessingThread_initialize(&self->_sessionProcessingThread,
                                                      &cfg->asyncWaitSetProperty, context)) {
            // The three steps form a chain in which each runs only if the one before succeeded; ok
            // stays 0 unless createRoutes reports success.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "SessionProcessingThread");
        } else if (!ROUTERSession_enableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        } else {
            ok = createRoutes(self);
        }
        // The listeners get the outcome even when creation failed, so each before-create call is
        // paired with an after-create call.
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterCreateEntity(context, &self->_entityListenerContext);
    }
    // Runs after the activity's block has ended, because ROUTERSession_finalize frees the
    // identifier the activity was given.
    if (!ok) {
        ROUTERSession_finalize(self);
    }
    return ok;
}

int ROUTERSession_finalize(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Routes are deleted only from a stopped session. If the stop fails, nothing has been torn
    // down and the caller can try again.
    if (!ROUTERSession_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop session");
        return 0;
    }
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        // The pointer is cleared only if it still leads here, so a configuration that has
        // meanwhile been tied to another session keeps its link.
        if (self->_sessionCfg != nullptr && self->_sessionCfg->object == self) {
            self->_sessionCfg->object = nullptr;
        }
        self->_entityListenerContext.ok = 1;
        ROUTERServiceContext_onBeforeDeleteEntity(self->_context, &self->_entityListenerContext);
        // Takes the head each time instead of stepping with getNext, as the element is gone after
        // its deletion. The loop ends because deletion takes the auto route off the list. Auto
        // routes go before routes, as they own the routes they generated.
        while (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self)) {
            ROUTERSession_deleteAutoTopicRoute(self, autoRoute);
        }
        while (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self)) {
            if (!ROUTERSession_deleteTopicRoute(self, route)) {
                // The pool stays for the route that is left; the session stays alive.
                ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "topic route");
                self->_entityListenerContext.ok = 0;
                ROUTERServiceContext_onAfterDeleteEntity(self->_context,
                                                         &self->_entityListenerContext);
                return 0;
            }
        }
        // Monitoring and pool outlast the routes, mirroring ROUTERSession_initialize, where both
        // are set up before createRoutes.
        ROUTERSession_disableMonitoring(self);
        ROUTERSessionProcessingThread_finalize(&self->_sessionProcessingThread);
        ROUTERServiceContext_onAfterDeleteEntity(self->_context, &self->_entityListenerContext);
    }
    // Freed outside the block above, once the activity that was given this string has ended.
    DDS_String_free(self->_resourceId);
    self->_resourceId = nullptr;
    return 1;
}

// Checks without changing anything whether a start could succeed: the domain route is started, it
// has at least one connection, and every connection has its adapter. Creating adapter sessions in
// ROUTERSession_enableI depends on the last point.
int ROUTERSession_canEnable(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERDomainRoute_isStarted(self->_domainRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent Domain Route not started");
        return 0;
    }
    ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self->_domainRoute);
    if (connection == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "sessions are not allowed in DomainRoutes with no Connections");
        return 0;
    }
    for (; connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        if (connection->connectionAdapter == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "no connection adapter attached to session");
            return 0;
        }
    }
    return 1;
}

// Opens an adapter session on each connection of the domain route, with the properties the
// configuration holds for that connection, and records it in the session's list. It is all or
// nothing: one failure closes the ones already opened. Enabling twice is harmless and returns 1.
int ROUTERSession_enableI(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_isEnabled) {
        return 1;
    }
    // Set before the work is done, since ROUTERSession_disableI returns early when the flag is 0
    // and would then leave the adapter sessions of a half-finished enable open.
    self->_isEnabled = 1;
    int ok = 1;
    {
        EntityActivity scope = activity(self, "ENABLE");
        qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                                  QEL_Service_ENABLED_ENTITY_STATE);
        ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self->_domainRoute);
        if (connection == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "Sessions are not allowed in DomainRoutes with no Connections");
            ok = 0;
        }
        for (; ok && connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
            // Each connection needs its own entry in the configuration; a missing one is an error
            // here, whereas ROUTERSession_update skips it.
            ROUTERCfgFileSessionAdapterInfo *info = ROUTERCfgFileSession_findSessionAdapterInfo(
                self->_sessionCfg, connection->cfgFileAbstractConnection);
            if (info == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "configuration session adapter information not found");
                ok = 0;
                break;
            }
            QEL_RoutingServiceSessionExt *sessionAdapter =
                ROUTERConnection_createSessionAdapter(connection, info->properties);
            if (sessionAdapter == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "session adapter");
                ok = 0;
                break;
            }
            if (ROUTERSession_addSessionAdapterInfo(self, sessionAdapter, connection) == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s,
                                    "session adapter information");
                // The adapter session is not in the list yet, so ROUTERSession_disableI would not
                // find it and it has to be deleted here.
                ROUTERConnection_deleteSessionAdapter(connection, sessionAdapter);
                ok = 0;
                break;
            }
        }
        if (ok) {
            qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                                      QEL_Service_ENABLED_ENTITY_STATE);
        }
        qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    }
    // Comes after the failed enable has been reported, so listeners see the enable end before the
    // disable begins.
    if (!ok) {
        ROUTERSession_disableI(self);
    }
    return ok;
}

// Closes the adapter sessions and empties their list. The session must be stopped first, because
// running routes use these adapter sessions. Calling it on a session that is not enabled does
// nothing and returns 1.
int ROUTERSession_disableI(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, self->_isStarted, return 0);
    if (!self->_isEnabled) {
        return 1;
    }
    EntityActivity scope = activity(self, "DISABLE");
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_DISABLED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_DISABLED_ENTITY_STATE);
    // The record is read first, then unlinked, then freed. It leaves the list even if its adapter
    // session could not be deleted; otherwise the loop would meet the same head forever.
    while (ROUTERSessionAdapterInfo *info = firstInfo(self)) {
        if (!ROUTERConnection_deleteSessionAdapter(info->connection, info->sessionAdapter)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "session adapter");
        }
        REDAInlineList_removeNodeEA(&self->_sessionAdapterInfoList, &info->node);
        ROUTERSessionAdapterInfo_delete(info);
    }
    self->_isEnabled = 0;
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, 1);
    return 1;
}

// Checks, enables and then starts the routes. Starting a started session returns 1 without effect.
// On failure the session normally ends up disabled; only if the roll back fails too does it stay
// started, and ROUTERSession_stop can then be called on it.
int ROUTERSession_start(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_sessionCfg, return 0);
    if (self->_isStarted) {
        return 1;
    }
    if (!ROUTERSession_canEnable(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable, operation not allowed");
        return 0;
    }
    if (!ROUTERSession_enableI(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable");
        return 0;
    }
    int ok = 0;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_START);
        qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                                  QEL_Service_STARTED_ENTITY_STATE);
        // Raised before the routes start and lowered only after a complete roll back. If the roll
        // back fails, the flag stays 1 and ROUTERSession_stop does not return early.
        self->_isStarted = 1;
        for (ROUTERSessionAdapterInfo *info = firstInfo(self); info != nullptr;
             info = ROUTERSessionAdapterInfo_getNext(info)) {
            // One Java adapter among the connections is enough to need JNI support, hence the
            // break. It is set before startRoutes starts the pool's threads.
            if (info->connection->isJavaAdapter) {
                ROUTERSessionProcessingThread_setJniSupport(&self->_sessionProcessingThread, 1);
                break;
            }
        }
        if (startRoutes(self)) {
            // Monitoring learns of the started state only after success, while listeners are told
            // beforehand and get the result in reportAfter.
            qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                                      QEL_Service_STARTED_ENTITY_STATE);
            ok = 1;
        } else if (rollBackStart(self)) {
            self->_isStarted = 0;
        }
        qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    }
    // A failed start leaves nothing behind: the adapter sessions go with it.
    if (!ok && !self->_isStarted && !ROUTERSession_disableI(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable");
    }
    return ok;
}

// Stops and also disables: after success the adapter sessions are closed as well. A session that
// is not started returns 1 at once. A return of 0 with _isStarted still set means that the routes
// or the pool could not be stopped.
int ROUTERSession_stop(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_STOP);
        qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                                  QEL_Service_STOPPED_ENTITY_STATE);
        qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                                  QEL_Service_STOPPED_ENTITY_STATE);
        // Must precede disableRoutes, which could otherwise wait on a write that is blocked by a
        // full reader.
        interruptWrites(self, 1);
        // An auto route that cannot be disabled leaves the pool running and the session started.
        if (disableRoutes(self)) {
            // The pool stops only after the routes are disabled; the flag falls only when both
            // steps have worked.
            if (ROUTERSessionProcessingThread_stop(&self->_sessionProcessingThread)) {
                self->_isStarted = 0;
            } else {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "stop SessionProcessingThread");
            }
        }
        // Undone on success and failure alike, so that writes wait for their readers again when
        // the session goes on running or is started anew.
        interruptWrites(self, 0);
        qel::router::reportAfter(self->_context, &self->_entityListenerContext, !self->_isStarted);
    }
    // The order of the test matters: with the session still started, ROUTERSession_disableI would
    // break its own precondition, so it is not called.
    if (self->_isStarted || !ROUTERSession_disableI(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable");
        return 0;
    }
    return 1;
}

// Pause (1) or resume (0) every enabled route, then every enabled auto route's routes.
static int ROUTERSession_changeRunI(struct ROUTERSession *self, int pause) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Session is stopped");
        return 0;
    }
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        // Routes disabled in the configuration are passed over. The first failure ends the whole
        // change, and the routes handled before it keep their new state.
        if (route->_topicRouteCfg->_parent.enabled &&
            !(pause ? ROUTERSession_pauseTopicRoute(self, route)
                    : ROUTERSession_resumeTopicRoute(self, route))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                pause ? "pause topic route" : "resume topic route");
            return 0;
        }
    }
    // Reached only when all enabled routes have changed; the auto routes then pass the change on
    // to the routes they created.
    for (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self);
         autoRoute != nullptr; autoRoute = ROUTERAutoTopicRoute_getNext(autoRoute)) {
        if (autoRoute->_autoTopicRouteCfg->_parent.enabled &&
            !(pause ? ROUTERSession_pauseAutoTopicRoute(self, autoRoute)
                    : ROUTERSession_resumeAutoTopicRoute(self, autoRoute))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                pause ? "pause autoTopic route" : "resume autoTopic route");
            return 0;
        }
    }
    return 1;
}

// Needs a started session, unlike ROUTERSession_suspendThreads, which accepts a stopped one. It
// works route by route and leaves the thread pool running.
int ROUTERSession_pause(struct ROUTERSession *self) {
    return ROUTERSession_changeRunI(self, 1);
}

int ROUTERSession_run(struct ROUTERSession *self) {
    return ROUTERSession_changeRunI(self, 0);
}

int ROUTERSession_suspendThreads(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Without a started session there is no running pool, so there is nothing to suspend and this
    // counts as success.
    if (!self->_isStarted) {
        return 1;
    }
    EntityActivity scope = activity(self, "SUSPEND %s", "thread pool");
    if (!ROUTERSessionProcessingThread_suspend(&self->_sessionProcessingThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "suspend processing thread");
        return 0;
    }
    // The pool does not cover forwarding done on receive threads, so that is switched off
    // separately, and only once the pool is really suspended.
    setThreadsSuspended(self, 1);
    return 1;
}

int ROUTERSession_resumeThreads(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    EntityActivity scope = activity(self, "RESUME %s", "thread pool");
    if (!ROUTERSessionProcessingThread_resume(&self->_sessionProcessingThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "resume processing thread");
        return 0;
    }
    // Forwarding on receive threads returns after the pool has resumed; if resuming fails, the
    // routes stay as the suspension left them.
    setThreadsSuspended(self, 0);
    return 1;
}

// Checks new monitoring settings, applies them, or both, as checkCorrect and applyChanges select.
// It works on the configuration, so it also serves one whose session has not been created; the
// pointer to the running flag is null then.
int ROUTERSession_updateMonitoringCfg(int *statusPubStarted, struct ROUTERCfgFileSession *cfg,
                                      const struct ROUTERCfgFileEntityMonitoring *newSettings,
                                      int checkCorrect, int applyChanges) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newSettings == nullptr, return 0);
    auto *self = static_cast<ROUTERSession *>(cfg->object);
    return qel::router::updateMonitoringSettings(
        statusPubStarted, &cfg->entityMonitoring, newSettings,
        self != nullptr ? &self->_monitoringStarted : nullptr, checkCorrect, applyChanges,
        [self](int enable) {
            return enable ? ROUTERSession_enableMonitoring(self)
                          : ROUTERSession_disableMonitoring(self);
        });
}

// Changes a configuration and, if it has one, its live session. With a session, everything that
// may be refused comes first: monitoring settings, pool size and the adapters' own updates. Only
// then is the stored configuration overwritten, after which monitoring and routes are refreshed.
// Without a session only the configuration steps remain.
int ROUTERSession_update(struct ROUTERCfgFileSession *cfg,
                         const struct ROUTERCfgFileSession *newCfg) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    auto *self = static_cast<ROUTERSession *>(cfg->object);
    if (self != nullptr) {
        // The arguments 1 and 0 ask for a check without applying; the call further down uses 0 and
        // 1 once the configuration has been updated.
        if (!ROUTERSession_updateMonitoringCfg(nullptr, cfg, &newCfg->entityMonitoring, 1, 0)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "status publication configuration cannot be changed while "
                                "enabled");
            return 0;
        }
        // Compares against cfg while it still holds the old values, so this must stay before
        // ROUTERCfgFileSession_update.
        if (newCfg->asyncWaitSetProperty.thread_pool_size !=
            cfg->asyncWaitSetProperty.thread_pool_size) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "thread pool settings cannot be changed while enabled");
            return 0;
        }
        for (ROUTERSessionAdapterInfo *info = firstInfo(self); info != nullptr;
             info = ROUTERSessionAdapterInfo_getNext(info)) {
            const ROUTERCfgFileAbstractConnection *connectionCfg =
                info->connection->cfgFileAbstractConnection;
            ROUTERCfgFileSessionAdapterInfo *current =
                ROUTERCfgFileSession_findSessionAdapterInfo(cfg, connectionCfg);
            ROUTERCfgFileSessionAdapterInfo *next =
                ROUTERCfgFileSession_findSessionAdapterInfo(newCfg, connectionCfg);
            // A connection without an entry on both sides has no pair of properties to go from and
            // to, so its adapter session is left alone.
            if (current == nullptr || next == nullptr) {
                continue;
            }
            // The update function is optional in an adapter, and a session using an adapter
            // without it cannot be updated at all.
            if (info->sessionAdapter->update == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "update not defined");
                return 0;
            }
            // An earlier error left in the shared environment would otherwise be taken for a
            // failure of this adapter.
            QEL_RoutingServiceEnvironment_clear_error(&self->_env);
            info->sessionAdapter->update(info->sessionAdapter->session_data, next->properties,
                                         &self->_env);
            if (QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
                const char *adapterName = info->connection->adapterName;
                ROUTERLog_exception(SUBMODULE, ROUTER_LOG_SESSION_ADAPTER_ERROR_sds, adapterName,
                                    static_cast<int>(self->_env.error.nativeCode),
                                    self->_env.error.message);
                // A fatal adapter error concerns more than this update: it also invokes the
                // service's shutdown hook. Other errors only refuse the update.
                if (self->_env.error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
                    ROUTERServiceContext_invokeShutdownHook(self->_context);
                }
                return 0;
            }
        }
    }
    DDS_Long updated = 0;
    int ok = 0;
    int statusPubStarted = 0;
    if (!ROUTERCfgFileSession_update(cfg, newCfg, &updated)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update configuration");
    } else if (!ROUTERSession_updateMonitoringCfg(&statusPubStarted, cfg, &newCfg->entityMonitoring,
                                                  0, 1)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "updating monitoring configuration failed");
    } else {
        // The session's properties may change what its routes see of the known streams.
        for (ROUTERTopicRoute *route = self != nullptr ? ROUTERSession_getFirstTopicRoute(self)
                                                       : nullptr;
             route != nullptr; route = ROUTERTopicRoute_getNext(route)) {
            ROUTERSession_updateStreamInformation(self, route);
            if (!ROUTERSession_updateTopicRouteState(self, route)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update TopicRoute state");
                break;
            }
        }
        ok = 1;
    }
    // Monitoring that has just been started counts as a change even if no other setting differs,
    // so the resource is published below.
    if (statusPubStarted) {
        updated = 1;
    }
    if (self != nullptr && self->_monitoringStarted && updated) {
        ROUTERMonitoringProvider_onUpdateResource(self->_context, self->_observable);
    }
    return ok;
}

// Called during ROUTERSession_initialize and again when updated settings switch monitoring on, so
// it has to report the state the session is in at that moment.
int ROUTERSession_enableMonitoring(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The listener context holds no state until the session is first enabled.
    return qel::router::enableMonitoring(
        self->_context, &self->_monitoringStarted, &self->_observable, self->_resourceId,
        &self->_sessionCfg->entityMonitoring,
        self->_isEnabled ? self->_entityListenerContext.entity_state_kind
                         : QEL_Service_DISABLED_ENTITY_STATE);
}

int ROUTERSession_disableMonitoring(struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    qel::router::disableMonitoring(self->_context, &self->_monitoringStarted, &self->_observable);
    return 1;
}

// A null session counts as not started and is not logged as an error, unlike in the neighbouring
// functions.
int ROUTERSession_isStarted(const struct ROUTERSession *self) {
    return self != nullptr ? self->_isStarted : 0;
}

// Needs a session; there is no null check. The string belongs to the session and is freed by
// ROUTERSession_finalize, so it must not be kept longer than that.
const char *ROUTERSession_getResourceId(const struct ROUTERSession *self) {
    return self->_resourceId;
}

struct ROUTERDomainRoute *ROUTERSession_getDomainRoute(const struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_domainRoute;
}

struct ROUTERSession *ROUTERSession_getNext(const struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The cast relies on _node being the first member of ROUTERSession.
    return reinterpret_cast<ROUTERSession *>(REDAInlineListNode_getNext(&self->_node));
}

struct ROUTERSessionAdapterInfo *
ROUTERSession_getFirstSessionAdapterInfo(const struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstInfo(self);
}

// Searches by name through the records made by ROUTERSession_enableI, so on a session that is not
// enabled the list is empty and the result is null.
struct ROUTERSessionAdapterInfo *
ROUTERSession_findSessionAdapterInfo(const struct ROUTERSession *self, const char *connectionName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || connectionName == nullptr, return nullptr);
    for (ROUTERSessionAdapterInfo *info = firstInfo(self); info != nullptr;
         info = ROUTERSessionAdapterInfo_getNext(info)) {
        if (std::strcmp(info->connectionName, connectionName) == 0) {
            return info;
        }
    }
    return nullptr;
}

// Ties an adapter session to its connection at the end of the list. On failure the adapter session
// stays with the caller, who has to delete it, as ROUTERSession_enableI does.
struct ROUTERSessionAdapterInfo *
ROUTERSession_addSessionAdapterInfo(struct ROUTERSession *self,
                                    QEL_RoutingServiceSessionExt *sessionAdapter,
                                    struct ROUTERConnection *connection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERSessionAdapterInfo *info = ROUTERSessionAdapterInfo_new(connection, sessionAdapter);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "SessionAdapterInfo");
        return nullptr;
    }
    REDAInlineList_addNodeToBackEA(&self->_sessionAdapterInfoList, &info->node);
    return info;
}

QEL_RoutingServiceSessionExt *
ROUTERSession_findSessionAdapter(const struct ROUTERSession *self,
                                 struct ROUTERConnection *connection) {
    // A null connection is refused here, before its name is read for the search.
    ROUTERLog_precondition(SUBMODULE, self == nullptr || connection == nullptr, return nullptr);
    ROUTERSessionAdapterInfo *info =
        ROUTERSession_findSessionAdapterInfo(self, ROUTERConnection_getName(connection));
    if (info == nullptr) {
        return nullptr;
    }
    // The search goes by name alone, so this confirms that the record is for this very connection
    // and not for another of the same name.
    ROUTERLog_precondition(SUBMODULE, info->connection != connection, return nullptr);
    return info->sessionAdapter;
}

} // extern "C"
