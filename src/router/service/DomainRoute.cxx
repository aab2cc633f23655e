/*
 * Owns the connections and sessions of one configured route and takes them through creation,
 * start, stop and deletion. Connections are made and enabled before sessions, and sessions are
 * stopped and deleted before connections, because sessions use them. The configuration object
 * points back at the live route, which is how a configuration update reaches it. Discovery comes
 * in through a condition handler shared by the connections: it takes the announced samples from a
 * built-in reader, records each stream in its connection or removes it there, and then tells the
 * sessions.
 */
#include "router/service/DomainRoute.h"

#include <cstring>
#include <initializer_list>

#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileSession.h"
#include "router/log/RouterLog.h"
#include "router/service/BuiltinStreamReader.h"
#include "router/service/Connection.h"
#include "router/service/EntityReport.h"
#include "router/service/PluginManager.h"
#include "router/service/ServiceAsParent.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/Session.h"

namespace {

using qel::router::EntityActivity;
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The returned scope lasts until the end of the caller's block. It is built from the route's
// resource id and entity name, so finalize frees the id only after the block holding its scope has
// ended.
EntityActivity activity(ROUTERDomainRoute *self, const char *what) {
    return EntityActivity(self->_context, self->_resourceId,
                          self->_entityListenerContext.entity_name, what);
}

// The cast relies on the list node sitting at the start of ROUTERSession. An empty list gives
// null, which is what ends the session loops at once when there is nothing to visit.
ROUTERSession *firstSession(ROUTERDomainRoute *self) {
    return reinterpret_cast<ROUTERSession *>(REDAInlineList_getFirst(&self->_sessionList));
}

// The adapter table of a connection's plug-in; NULL after logging why.
QEL_RoutingServiceAdapterPluginExt *
adapterOf(ROUTERDomainRoute *self, ROUTERCfgFileAbstractConnection *cfg, ROUTERPlugin **plugin) {
    // The plug-in is returned through the out parameter as well as the adapter, because
    // createConnections still has to ask it whether it is a Java plug-in.
    ROUTERPluginManager *manager = self->_context->pluginLoader;
    *plugin = cfg->pluginName != nullptr && manager != nullptr
                  ? ROUTERPluginManager_lookupPluginByName(manager, cfg->pluginName)
                  : nullptr;
    // A configuration without a plug-in name, a context without a plug-in manager and a name that
    // is not registered all end here. The empty text replaces a null name so that the log never
    // gets a null string.
    if (*plugin == nullptr) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ADAPTER_NOT_FOUND_s,
                            cfg->pluginName != nullptr ? cfg->pluginName : "");
        return nullptr;
    }
    ROUTERPluginInstance *instance = ROUTERPlugin_getInstance(*plugin);
    if (instance == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "adapter plugin instance");
        return nullptr;
    }
    // The cast at the end is only valid for an instance of the extended adapter class, so the
    // class tag is compared before the pointer is used as an adapter table.
    if (instance->_init != ROUTER_PLUGIN_CLASS_ADAPTER_EXT) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "invalid adapter plug-in class; expected class=", "adapter_plugin");
        return nullptr;
    }
    return reinterpret_cast<QEL_RoutingServiceAdapterPluginExt *>(instance);
}

// Stops at the first failure and leaves the connections made so far in the list. With three
// configured and the second lacking its plug-in, the first stays listed, the third is not tried,
// and initialize removes the first through finalize.
int createConnections(ROUTERDomainRoute *self) {
    ROUTERCfgFileDomainRoute *cfg = self->_domainRouteCfg;
    for (ROUTERCfgFileAbstractConnection *connectionCfg =
             ROUTERCfgFileDomainRoute_getFirstAbstractConnection(cfg);
         connectionCfg != nullptr;
         connectionCfg = ROUTERCfgFileDomainRoute_getNextAbstractConnection(cfg, connectionCfg)) {
        ROUTERPlugin *plugin = nullptr;
        QEL_RoutingServiceAdapterPluginExt *adapter = adapterOf(self, connectionCfg, &plugin);
        if (adapter == nullptr) {
            return 0;
        }
        ROUTERConnection *connection =
            ROUTERConnection_new(self, connectionCfg, adapter, ROUTERPlugin_isJava(plugin));
        if (connection == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "create domain route connection: ",
                                qel::router::entityFullName(connectionCfg->xmlObject));
            return 0;
        }
        // The connection joins the list before its conditions get their handler, since
        // connectionOf searches this list to find the owner of a triggered condition. Adding at
        // the back keeps the configuration's order.
        REDAInlineList_addNodeToBackEA(&self->_connectionList, &connection->_node);
        // A connection may have one, both or neither of these conditions. They share the route's
        // single handler, so the condition passed to the callback is the only hint of which
        // connection and direction fired.
        for (DDS_CountingCondition *condition :
             {connection->pubCondition, connection->subCondition}) {
            if (condition != nullptr) {
                DDS_Condition_set_handler(DDS_CountingCondition_as_condition(condition),
                                          &self->_asConditionHandler);
            }
        }
    }
    return 1;
}

// The connection whose discovery condition this is, and which of its two it is.
ROUTERConnection *connectionOf(ROUTERDomainRoute *self, DDS_Condition *condition,
                               int *isPublicationStream) {
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self);
         connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        // The null test comes first because the conversion is applied only to a condition that
        // exists. The out parameter is written only on a match, so it says nothing when the result
        // is null.
        if (connection->pubCondition != nullptr &&
            DDS_CountingCondition_as_condition(connection->pubCondition) == condition) {
            *isPublicationStream = 1;
            return connection;
        }
        if (connection->subCondition != nullptr &&
            DDS_CountingCondition_as_condition(connection->subCondition) == condition) {
            *isPublicationStream = 0;
            return connection;
        }
    }
    return nullptr;
}

// Handles one announcement between the before and after hooks. A failure is logged and left in the
// listener context instead of being returned, so one bad sample does not keep the rest of the
// batch from being dispatched.
void dispatchSample(ROUTERDomainRoute *self, ROUTERConnection *connection,
                    QEL_RoutingServiceStreamInfo *info, int isPublicationStream) {
    EntityActivity scope(self->_context, nullptr, nullptr,
                         info->disposed ? "STREAM_DISPOSED" : "STREAM_DISCOVERED");
    if (scope.entered()) {
        ROUTERLog_local(SUBMODULE, ROUTER_LOG_STREAM_EVENT_sss, info->stream_name,
                        info->type_info.type_name != nullptr ? info->type_info.type_name : "NULL",
                        ROUTERConnection_getName(connection));
    }
    // The context belongs to the connection and is reused for each event, so a 0 left by an
    // earlier failed sample has to be cleared here or it would be reported for this one too.
    connection->_entityListenerContext.ok = 1;
    ROUTERServiceContext_onBeforeStreamEvent(self->_context, &connection->_entityListenerContext,
                                             info);
    if (info->disposed) {
        if (!ROUTERDomainRoute_onStreamDisposed(self, connection, info, isPublicationStream)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "notify stream disposed");
            connection->_entityListenerContext.ok = 0;
        }
    } else if (!ROUTERDomainRoute_onStreamDiscovered(self, connection, info, isPublicationStream)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "notify stream discovered");
        connection->_entityListenerContext.ok = 0;
    }
    // Runs after success and failure alike, with the outcome already in ok. It gets the received
    // info, which is still on loan from the reader, and not the stored entry, which a disposal has
    // deleted by now.
    ROUTERServiceContext_onAfterStreamEvent(self->_context, &connection->_entityListenerContext,
                                            info);
}

} // namespace

extern "C" {

struct ROUTERDomainRoute *ROUTERDomainRoute_new(struct ROUTERCfgFileDomainRoute *cfg,
                                                struct ROUTERService *service) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERDomainRoute object",
                                 ROUTERDomainRoute_initialize, cfg, service);
}

// Finalize can refuse, for instance when a session will not stop, and the route then still holds
// live objects. The finalizer is therefore handed to the helper, so that its result can decide
// about the object.
int ROUTERDomainRoute_delete(struct ROUTERDomainRoute *self) {
    return qel::osapi::deleteObjectIfFinalized(ROUTERLog_path(SUBMODULE), self,
                                               ROUTERDomainRoute_finalize);
}

// Builds the route in an order that lets finalize undo it from any point after the context is set.
// Monitoring comes first, then connections, then sessions; the first failure ends the work and
// tears down what exists.
int ROUTERDomainRoute_initialize(struct ROUTERDomainRoute *self,
                                 struct ROUTERCfgFileDomainRoute *cfg,
                                 struct ROUTERService *service) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr || service == nullptr,
                           return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg->fullName, return 0);
    // Zeroing matters for the failure path: started is 0, so the stop inside finalize returns at
    // once for a route that never ran, and pointers not yet set are null.
    std::memset(self, 0, sizeof(*self));
    // A failure here returns without calling finalize, which needs the context and the lists, and
    // neither has been set up yet.
    if (!ROUTERService_initializeResourceId(
            &self->_resourceId, ROUTERService_getResourceId(service),
            QEL_ROUTING_SERVICE_ENTITY_KIND_DOMAIN_ROUTE, cfg->name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    self->_context = ROUTERService_getContext(service);
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_DOMAIN_ROUTE;
    self->_entityListenerContext.entity_name = qel::router::entityFullName(cfg->xmlObject);
    int ok = 0;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        ROUTERServiceContext_onBeforeCreateEntity(self->_context, &self->_entityListenerContext);
        // Must be set before monitoring is enabled, because ROUTERDomainRoute_enableMonitoring
        // reads its settings through this pointer.
        self->_domainRouteCfg = cfg;
        // This back link is how ROUTERDomainRoute_update and ROUTERDomainRoute_updateMonitoringCfg
        // find the live route when they are given only a configuration.
        cfg->object = self;
        REDAInlineListNode_init(&self->_node);
        // Both lists have to be valid before the first step that can fail, since finalize walks
        // them even when no connection or session was created.
        REDAInlineList_init(&self->_sessionList);
        REDAInlineList_init(&self->_connectionList);
        // Filled in before createConnections, which attaches this handler to the conditions of the
        // new connections.
        self->_asConditionHandler.handler_data = self;
        self->_asConditionHandler.on_condition_triggered = ROUTERDomainRoute_onConditionTriggered;
        if (!ROUTERDomainRoute_enableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        } else if (createConnections(self)) {
            // Set before the loop so that a route configured without sessions counts as complete;
            // the first session that cannot be created turns it back to 0.
            ok = 1;
            for (ROUTERCfgFileSession *sessionCfg = ROUTERCfgFileDomainRoute_getFirstSession(cfg);
                 sessionCfg != nullptr;
                 sessionCfg = ROUTERCfgFileDomainRoute_getNextSession(cfg, sessionCfg)) {
                if (ROUTERDomainRoute_createSession(self, sessionCfg) == nullptr) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "router session");
                    ok = 0;
                    break;
                }
            }
        }
        // The after hook learns the outcome while the partly built route still exists. The
        // teardown for a failed creation follows once this scope has closed, and it opens a scope
        // of its own.
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterCreateEntity(self->_context, &self->_entityListenerContext);
    }
    if (!ok) {
        ROUTERDomainRoute_finalize(self);
        return 0;
    }
    qel::router::reportState(self->_context, &self->_entityListenerContext,
                             QEL_Service_ENABLED_ENTITY_STATE);
    return 1;
}

// Stops the route and then deletes sessions, connections and monitoring in that order. A return of
// 0 means the route is still at least partly alive: its resource id and the configuration's link
// to it remain, so the call can be repeated.
int ROUTERDomainRoute_finalize(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERDomainRoute_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop domain route");
        return 0;
    }
    int ok = 1;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        qel::router::reportState(self->_context, &self->_entityListenerContext,
                                 QEL_Service_DISABLED_ENTITY_STATE);
        ROUTERServiceContext_onBeforeDeleteEntity(self->_context, &self->_entityListenerContext);
        qel::router::monitorState(self->_context, self->_monitoringStarted, self->_monitorable,
                                  QEL_Service_DISABLED_ENTITY_STATE);
        // A session that cannot be deleted keeps using the connections: they stay too.
        if (!ROUTERDomainRoute_deleteSessions(self)) {
            ok = 0;
        }
        // Takes the head off until the list is empty instead of stepping with getNext, because the
        // node is part of the connection and cannot be read once that is deleted. If a session
        // survived, ok is 0 and no connection is touched.
        while (ok && REDAInlineList_getFirst(&self->_connectionList) != nullptr) {
            ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self);
            REDAInlineList_removeNodeEA(&self->_connectionList, &connection->_node);
            ROUTERConnection_delete(connection);
        }
        if (ok) {
            ROUTERDomainRoute_disableMonitoring(self);
            // The link is cleared only while it still names this route, so a configuration that
            // has since been tied to another route keeps that newer link.
            if (self->_domainRouteCfg != nullptr && self->_domainRouteCfg->object == self) {
                self->_domainRouteCfg->object = nullptr;
            }
        }
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterDeleteEntity(self->_context, &self->_entityListenerContext);
    }
    // Comes after the block because the scope was built from the resource id. Setting the pointer
    // to null keeps a second finalize from freeing the same string again.
    if (ok) {
        DDS_String_free(self->_resourceId);
        self->_resourceId = nullptr;
    }
    return ok;
}

// Enables the connections and then starts the sessions. Calling it on a started route does nothing
// and returns 1; a failure part of the way is rolled back through stop before 0 is returned.
int ROUTERDomainRoute_start(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->started) {
        return 1;
    }
    int ok = 1;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_START);
        qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                                  QEL_Service_STARTED_ENTITY_STATE);
        // Set before the work is done, because the rollback depends on it: stop returns at once
        // when started is 0. If the second of three connections fails, stop still runs in full and
        // disables the connections, including the third, which was never enabled.
        self->started = 1;
        for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self);
             connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
            if (!ROUTERConnection_enable(connection)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable Connection");
                ok = 0;
                break;
            }
        }
        // Sessions start only when the connections they use have been enabled.
        if (ok && !ROUTERDomainRoute_startSessions(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start all Sessions");
            ok = 0;
        }
        if (ok) {
            qel::router::monitorState(self->_context, self->_monitoringStarted, self->_monitorable,
                                      QEL_Service_STARTED_ENTITY_STATE);
        }
        qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    }
    // Placed after the block so that the start activity and its after report are finished before
    // stop opens its own. The result stays 0 however the rollback ends.
    if (!ok) {
        ROUTERDomainRoute_stop(self);
    }
    return ok;
}

// Works in the reverse order of start: sessions first, then connections. A route that is not
// started counts as stopped and gives 1, which lets finalize call this without checking.
int ROUTERDomainRoute_stop(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->started) {
        return 1;
    }
    EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_STOP);
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_STOPPED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_monitorable,
                              QEL_Service_STOPPED_ENTITY_STATE);
    int ok = 1;
    if (!ROUTERDomainRoute_stopSessions(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop sessions");
        ok = 0;
    }
    // With ok in the loop condition, no connection is disabled while a session may still be
    // running, and the walk ends at the first connection that refuses.
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self);
         ok && connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        if (!ROUTERConnection_disable(connection)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable Connection");
            ok = 0;
        }
    }
    // After a failure started stays 1, so a later call goes through the sessions and connections
    // again instead of returning early.
    if (ok) {
        self->started = 0;
    }
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    return ok;
}

// Stops at the first failure and leaves the sessions before it running; ROUTERDomainRoute_start
// undoes that by stopping the whole route.
int ROUTERDomainRoute_startSessions(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        // A session disabled in its configuration is passed over and does not count as a failure,
        // so a route with only disabled sessions still starts.
        if (session->_sessionCfg->enabled && !ROUTERSession_start(session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start Session");
            return 0;
        }
    }
    return 1;
}

// Unlike the start loop, this one ignores the enabled setting, so a session disabled in its
// configuration is asked to stop as well. The first refusal ends the walk and leaves later
// sessions as they were.
int ROUTERDomainRoute_stopSessions(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        if (!ROUTERSession_stop(session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop Session");
            return 0;
        }
    }
    return 1;
}

// Pauses the sessions in list order and leaves started unchanged. There is no rollback: if the
// second of three fails, the first stays paused and the third is not asked.
int ROUTERDomainRoute_pause(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        if (!ROUTERSession_pause(session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "pause session's topic routes");
            return 0;
        }
    }
    return 1;
}

// The counterpart of pause, calling run rather than start on each session. It checks neither the
// enabled setting nor started, and on a failure the sessions already resumed keep running.
int ROUTERDomainRoute_resume(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        if (!ROUTERSession_run(session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "resume session's topic routes");
            return 0;
        }
    }
    return 1;
}

// Creates the session and adds it to the route, but does not start it, even when the route is
// already started. The route owns the session from here on and deletes it in finalize if nothing
// did so earlier.
struct ROUTERSession *ROUTERDomainRoute_createSession(struct ROUTERDomainRoute *self,
                                                      struct ROUTERCfgFileSession *cfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr, return nullptr);
    ROUTERSession *session = ROUTERSession_new(self, cfg, self->_context);
    if (session == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "router session");
        return nullptr;
    }
    REDAInlineList_addNodeToBackEA(&self->_sessionList, &session->_node);
    return session;
}

// Stops the session before taking it off the list. If the stop fails, the list has not been
// touched and the session still belongs to the route.
int ROUTERDomainRoute_deleteSession(struct ROUTERDomainRoute *self, struct ROUTERSession *session) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || session == nullptr, return 0);
    if (!ROUTERSession_stop(session)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop Session");
        return 0;
    }
    // The node lies inside the session, so it has to be unlinked while that memory still exists.
    // When the delete fails the session goes to the back: from A, B, C a failed delete of B leaves
    // A, C, B.
    REDAInlineList_removeNodeEA(&self->_sessionList, &session->_node);
    if (!ROUTERSession_delete(session)) {
        // Still alive: it stays in the list so that nothing it uses goes before it.
        REDAInlineList_addNodeToBackEA(&self->_sessionList, &session->_node);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "session");
        return 0;
    }
    return 1;
}

int ROUTERDomainRoute_deleteSessions(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Each session is tried once: one whose stop keeps failing must not hold the others.
    int remaining = REDAInlineList_getSize(&self->_sessionList);
    int ok = 1;
    // The count is taken once, before sessions are put back. With A, B, C and B failing, A is
    // deleted, B moves behind C, C is deleted, and the third pass ends the loop with only B left
    // and 0 as the result.
    while (remaining-- > 0) {
        ROUTERSession *session = firstSession(self);
        REDAInlineList_removeNodeEA(&self->_sessionList, &session->_node);
        if (!ROUTERSession_delete(session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "session");
            REDAInlineList_addNodeToBackEA(&self->_sessionList, &session->_node);
            ok = 0;
        }
    }
    return ok;
}

// This getter and the two after it read through self without a check, so the route must not be
// null. The string belongs to the route and is freed by a successful finalize.
const char *ROUTERDomainRoute_getResourceId(const struct ROUTERDomainRoute *self) {
    return self->_resourceId;
}

struct ROUTERServiceContext *ROUTERDomainRoute_getContext(const struct ROUTERDomainRoute *self) {
    return self->_context;
}

// Also gives 1 while a start is still under way and after a stop that failed, because the flag is
// raised before the work and lowered only once everything has stopped.
int ROUTERDomainRoute_isStarted(const struct ROUTERDomainRoute *self) {
    return self->started;
}

// Relies on the node being at the start of ROUTERConnection, as firstSession does for sessions.
// Null means an empty list or a null route, and the latter is logged as a broken precondition.
struct ROUTERConnection *ROUTERDomainRoute_getFirstConnection(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return reinterpret_cast<ROUTERConnection *>(REDAInlineList_getFirst(&self->_connectionList));
}

// Compares names exactly, including case, and returns the first match in list order. Finding
// nothing gives null without a log entry, so the caller decides whether that is an error.
struct ROUTERConnection *ROUTERDomainRoute_findConnection(struct ROUTERDomainRoute *self,
                                                          const char *name) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || name == nullptr, return nullptr);
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self);
         connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        if (std::strcmp(ROUTERConnection_getName(connection), name) == 0) {
            return connection;
        }
    }
    return nullptr;
}

struct ROUTERSession *ROUTERDomainRoute_getFirstSession(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstSession(self);
}

struct ROUTERSession *ROUTERDomainRoute_findSession(struct ROUTERDomainRoute *self,
                                                    const char *name) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || name == nullptr, return nullptr);
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        // A session may have no name in its configuration. The null test keeps strcmp from reading
        // it, and such a session can never be found by name.
        if (session->_sessionCfg->name != nullptr &&
            std::strcmp(session->_sessionCfg->name, name) == 0) {
            return session;
        }
    }
    return nullptr;
}

// Can run at two points in the route's life: during initialize, where started is 0 and monitoring
// begins in the enabled state, and from a settings update on a running route, where it has to
// begin as started.
int ROUTERDomainRoute_enableMonitoring(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::enableMonitoring(
        self->_context, &self->_monitoringStarted, &self->_monitorable, self->_resourceId,
        &self->_domainRouteCfg->entityMonitoring,
        self->started ? QEL_Service_STARTED_ENTITY_STATE : QEL_Service_ENABLED_ENTITY_STATE);
}

// Returns 1 for a valid route, so the callback in ROUTERDomainRoute_updateMonitoringCfg can hand
// back the same kind of result for turning monitoring on or off.
int ROUTERDomainRoute_disableMonitoring(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    qel::router::disableMonitoring(self->_context, &self->_monitoringStarted, &self->_monitorable);
    return 1;
}

// The two flags separate testing from doing: ROUTERDomainRoute_update calls this with 1, 0 to
// check the new settings and then with 0, 1 to apply them. The first of these calls passes a null
// statusPubStarted.
int ROUTERDomainRoute_updateMonitoringCfg(int *statusPubStarted,
                                          struct ROUTERCfgFileDomainRoute *cfg,
                                          const struct ROUTERCfgFileEntityMonitoring *newSettings,
                                          int checkCorrect, int applyChanges) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newSettings == nullptr, return 0);
    // Null when no live route is tied to the configuration. The stored settings are still passed
    // on for updating, but without a pointer to a running monitoring flag.
    auto *self = static_cast<ROUTERDomainRoute *>(cfg->object);
    return qel::router::updateMonitoringSettings(
        statusPubStarted, &cfg->entityMonitoring, newSettings,
        self != nullptr ? &self->_monitoringStarted : nullptr, checkCorrect, applyChanges,
        [self](int enable) {
            return enable ? ROUTERDomainRoute_enableMonitoring(self)
                          : ROUTERDomainRoute_disableMonitoring(self);
        });
}

// Checks the new monitoring settings, applies them, and then updates the rest of the
// configuration. The check runs first so that a rejected change returns before anything is
// applied; without a live route it is skipped.
int ROUTERDomainRoute_update(struct ROUTERCfgFileDomainRoute *cfg,
                             const struct ROUTERCfgFileDomainRoute *newCfg) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    auto *self = static_cast<ROUTERDomainRoute *>(cfg->object);
    if (self != nullptr &&
        !ROUTERDomainRoute_updateMonitoringCfg(nullptr, cfg, &newCfg->entityMonitoring, 1, 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "status publication configuration cannot be changed while enabled");
        return 0;
    }
    int statusPubStarted = 0;
    if (!ROUTERDomainRoute_updateMonitoringCfg(&statusPubStarted, cfg, &newCfg->entityMonitoring, 0,
                                               1)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "!update monitoring configuration");
        return 0;
    }
    DDS_Long updated = 0;
    if (!ROUTERCfgFileDomainRoute_update(&updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update configuration");
        return 0;
    }
    // Monitoring that has just been started counts as a change in its own right, so the resource
    // is reported even if the rest of the configuration came out the same and updated was still 0.
    if (statusPubStarted) {
        updated = 1;
    }
    if (self != nullptr && self->_monitoringStarted && updated) {
        ROUTERMonitoringProvider_onUpdateResource(self->_context, self->_monitorable);
    }
    return 1;
}

// Looks at the configured connections, not the created ones. The scan goes on after finding a Java
// plug-in, and a missing plug-in overrides the answer: Java first and unknown second gives 0, the
// same value as when no Java is needed.
int ROUTERDomainRoute_needsJniSupport(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERPluginManager *manager = self->_context->pluginLoader;
    ROUTERCfgFileDomainRoute *cfg = self->_domainRouteCfg;
    int needed = 0;
    for (ROUTERCfgFileAbstractConnection *connection =
             ROUTERCfgFileDomainRoute_getFirstAbstractConnection(cfg);
         connection != nullptr;
         connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(cfg, connection)) {
        ROUTERPlugin *plugin =
            connection->pluginName != nullptr && manager != nullptr
                ? ROUTERPluginManager_lookupPluginByName(manager, connection->pluginName)
                : nullptr;
        if (plugin == nullptr) {
            ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ADAPTER_NOT_FOUND_s,
                                connection->pluginName != nullptr ? connection->pluginName : "");
            return 0;
        }
        if (ROUTERPlugin_isJava(plugin)) {
            needed = 1;
        }
    }
    return needed;
}

/* ---- Discovery --------------------------------------------------------------------------------
 */

void ROUTERDomainRoute_onConditionTriggered(void *handlerData, DDS_Condition *condition) try {
    // Traces the condition to its connection and direction, takes the waiting samples, dispatches
    // them one by one and returns the loan. The checks up to the reader come before any state is
    // changed, so their early returns have nothing to undo.
    ROUTERLog_precondition(SUBMODULE, handlerData == nullptr || condition == nullptr, return );
    auto *self = static_cast<ROUTERDomainRoute *>(handlerData);
    int isPublicationStream = 0;
    ROUTERConnection *connection = connectionOf(self, condition, &isPublicationStream);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return );
    DDS_CountingCondition *counter =
        isPublicationStream ? connection->pubCondition : connection->subCondition;
    ROUTERBuiltinStreamReader *reader =
        isPublicationStream ? connection->pubBuiltinReader : connection->subBuiltinReader;
    ROUTERLog_preconditionNull(SUBMODULE, reader, return );

    // Marks the route as busy with discovery. Each return below sets it back to 0 by hand, so a
    // new early exit has to do the same.
    self->_isDispatching = 1;
    EntityActivity routeScope = activity(self, nullptr);
    // Read before the take so that later only this amount is subtracted. If the count is 3 and two
    // more announcements arrive meanwhile, 5 minus 3 leaves 2 for another pass, where a reset to
    // zero would lose them.
    const DDS_Long count = DDS_CountingCondition_get_count(counter);
    if (count < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                            "counting condition count cannot be negative");
        self->_isDispatching = 0;
        return;
    }
    EntityActivity connectionScope(self->_context, connection->_resourceId,
                                   connection->_entityListenerContext.entity_name, nullptr);
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int taken = 0;
    int ok = 0;
    {
        // The take runs inside the connection's area. The tests go from left to right: without the
        // area nothing is taken, and a take that worked still counts as failed if leaving the area
        // fails, in which case the samples are out and must go back.
        ROUTERAreaGuard area = ROUTERConnection_area(connection);
        ok = area.held() && ROUTERBuiltinStreamReader_take(reader, &samples, &infos, &taken) &&
             area.leave();
    }
    if (!ok) {
        // The announcements stay counted so that the take is tried again, a bounded number of
        // times; whatever the adapter handed out goes back.
        if (samples != nullptr || infos != nullptr) {
            ROUTERBuiltinStreamReader_returnLoan(reader, samples, infos, taken);
        }
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "read");
        // Counts failures in a row. With a limit of 3, the first and second leave the
        // announcements counted and the third subtracts them, which keeps a broken reader from
        // triggering the condition forever. The tally then restarts for later announcements.
        if (++reader->_failedTakes >= ROUTER_BUILTIN_STREAM_READER_TAKE_RETRY_MAX) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "discovery announcements dropped after repeated take failures");
            reader->_failedTakes = 0;
            DDS_CountingCondition_increment(counter, -count);
        }
        self->_isDispatching = 0;
        return;
    }
    reader->_failedTakes = 0;
    DDS_CountingCondition_increment(counter, -count);
    // An empty take has already used up its announcements, so it is not tried again. The arrays
    // may have been handed out even with no samples in them and then still have to be returned.
    if (taken <= 0) {
        if (samples != nullptr || infos != nullptr) {
            ROUTERBuiltinStreamReader_returnLoan(reader, samples, infos, taken);
        }
        self->_isDispatching = 0;
        return;
    }
    // The connection's scope ends here, so the events below are dispatched with only the route's
    // scope around them.
    connectionScope.leave();
    for (int i = 0; i < taken; ++i) {
        auto *info = static_cast<QEL_RoutingServiceStreamInfo *>(samples[i]);
        // A null entry is skipped, but it still counts in taken, because the loan is given back as
        // a whole with its original size.
        if (info == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "NULL sample received");
            continue;
        }
        dispatchSample(self, connection, info, isPublicationStream);
    }
    // Has to follow the loop, since the infos being dispatched point into the loan. A failure is
    // only logged: the streams have already been handled.
    if (!ROUTERBuiltinStreamReader_returnLoan(reader, samples, infos, taken)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "return loan");
    }
    self->_isDispatching = 0;
}
// Supplies the handlers for the try that opens with the function body, so it must stay directly
// behind the closing brace. They keep exceptions from passing into the C code that calls this
// handler.
ROUTER_C_BOUNDARY()

int ROUTERDomainRoute_onStreamDiscovered(struct ROUTERDomainRoute *self,
                                         struct ROUTERConnection *connection,
                                         struct QEL_RoutingServiceStreamInfo *discoveredStreamInfo,
                                         int isPublicationStream) {
    // Records the stream in the connection first and then tells the sessions in list order. Their
    // calls give no result that is checked here, so 1 means the stream was recorded, not that a
    // session made use of it.
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connection == nullptr || discoveredStreamInfo == nullptr,
        return 0);
    // A publication is a source the route can read from, a subscription a destination it can write
    // to. Sessions get the entry returned here and not the sample, which goes back to the reader
    // after the batch.
    QEL_RoutingServiceStreamInfo *entry =
        isPublicationStream ? ROUTERConnection_assertDiscoveredStreamSource(connection, nullptr,
                                                                            discoveredStreamInfo)
                            : ROUTERConnection_assertDiscoveredStreamDestination(
                                  connection, nullptr, discoveredStreamInfo);
    if (entry == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            isPublicationStream ? "assert discovered stream source"
                                                : "assert discovered stream destination");
        return 0;
    }
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        ROUTERSession_onStreamDiscovered(session, ROUTERConnection_getName(connection), entry,
                                         isPublicationStream);
    }
    return 1;
}

int ROUTERDomainRoute_onStreamDisposed(struct ROUTERDomainRoute *self,
                                       struct ROUTERConnection *connection,
                                       struct QEL_RoutingServiceStreamInfo *receivedStreamInfo,
                                       int isPublicationStream) {
    // Takes the stream out of the connection, tells the sessions and then destroys the entry. The
    // received info serves only to find the stored one, and it is the stored one that sessions are
    // shown.
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connection == nullptr || receivedStreamInfo == nullptr,
        return 0);
    QEL_RoutingServiceStreamInfo *removed =
        isPublicationStream
            ? ROUTERConnection_removeDiscoveredStreamSource(connection, receivedStreamInfo)
            : ROUTERConnection_removeDiscoveredStreamDestination(connection, receivedStreamInfo);
    // A disposal for a stream that is not recorded is harmless: it gives a warning and 1, the
    // sessions hear nothing, and dispatchSample reports the event as successful.
    if (removed == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "stream info not found");
        return 1;
    }
    for (ROUTERSession *session = firstSession(self); session != nullptr;
         session = ROUTERSession_getNext(session)) {
        ROUTERSession_onStreamDisposed(session, ROUTERConnection_getName(connection), removed,
                                       isPublicationStream);
    }
    // Removal from the connection leaves this function as the owner of the entry. Deleting it must
    // come last, because each session is handed the same pointer in the loop above.
    QEL_RoutingServiceStreamInfo_delete(removed);
    return 1;
}

} // extern "C"
