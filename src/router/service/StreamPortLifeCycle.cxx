/*
 * Takes a stream port through creation, enabling, disabling, updating and deletion with one
 * sequence for inputs and outputs; StreamPortDirection supplies what differs, such as the entity
 * kind, the messages and the adapter calls. Enabling finds the session adapter, checks the type,
 * enables the transformation and then creates the listener and the adapter entity, and a failed
 * attempt is unwound by the disable function. State changes go to the entity listeners and to
 * monitoring on the way. Administrative updates and QoS refreshes first detach an enabled route
 * from its session, so that no session thread works on the port meanwhile.
 */
#include "router/service/StreamPortLifeCycle.h"

#include <cstdio>

#include "osapi/Heap.h"

#include "router/config/CfgFileRouteStreamPort.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/EntityReport.h"
#include "router/service/RouteHandles.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/Session.h"
#include "router/service/StreamPortListener.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"

namespace qel::router {

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The scope lasts as long as the variable that receives it, so callers must give it a name. It is
// built from the port's resource identifier and entity name, which therefore have to be set
// beforehand.
EntityActivity activity(ROUTERStreamPort *port, const char *what) {
    return EntityActivity(port->_context, port->_resourceId,
                          port->_entityListenerContext.entity_name, what);
}

void logStream(ROUTERStreamPort *port) {
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_ss, "stream=",
                    port->streamInfo.stream_name != nullptr ? port->streamInfo.stream_name : "");
}

void monitor(ROUTERStreamPort *port, QEL_Service_EntityStateKind state) {
    monitorState(port->_context, port->_monitoringStarted, port->_observable, state);
}

// Deletes the adapter entity. Its listener is cut off first: when the adapter cannot delete the
// entity, the entity stays alive with a listener that reaches nothing, and the cell is kept.
void releaseAdapterEntity(ROUTERStreamPort *port, const StreamPortDirection &direction) {
    if (port->_listener != nullptr) {
        ROUTERStreamPortListener_cutOff(port->_listener);
    }
    if (direction.deleteAdapterEntity(port)) {
        ROUTERStreamPortListener_delete(port->_listener);
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, direction.adapterEntity);
        ROUTERStreamPortListener_keep(port->_listener);
    }
    // The port gives the cell up in both cases, so the next enable installs a new one.
    port->_listener = nullptr;
}

// A refused or failed update of the adapter entity, logged with the adapter's name.
int updateAdapterEntity(ROUTERStreamPort *port, const ROUTERCfgFileRouteStreamPort *newCfg,
                        const StreamPortDirection &direction) {
    // The direction returns the adapter's update function and, through entityData, the entity to
    // call it with.
    void *entityData = nullptr;
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn update =
        direction.adapterUpdate(port, &entityData);
    // An adapter without an update function makes the whole update fail, and updateStreamPort then
    // stops before the record takes the new settings.
    if (update == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "update not defined");
        return 0;
    }
    QEL_RoutingServiceEnvironment env;
    // The outcome of the update is read from this environment, so it has to be initialized before
    // the call.
    ROUTERServiceContext_initializeEnvironment(port->_context, &env);
    update(entityData, &newCfg->_parent.properties, &env);
    if (!QEL_RoutingServiceEnvironment_error_occurred(&env)) {
        return 1;
    }
    const char *adapterName =
        port->connection != nullptr && port->connection->adapterName != nullptr
            ? port->connection->adapterName
            : "";
    // Sized for a full error message plus 256 characters for the adapter name and the fixed text;
    // snprintf cuts off what is longer. updateError must be a format that takes a string, an int
    // and a string in this order, and updateFatal one that takes a single string.
    char text[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 256];
    std::snprintf(text, sizeof(text), direction.updateError, adapterName,
                  static_cast<int>(env.error.nativeCode), env.error.message);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
    // A fatal error also invokes the service's shutdown hook; other errors only fail this update.
    // The buffer can be reused because the first message is already logged.
    if (env.error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
        std::snprintf(text, sizeof(text), direction.updateFatal, adapterName);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
        ROUTERServiceContext_invokeShutdownHook(port->_context);
    }
    return 0;
}

} // namespace

int loadStreamPortTransformation(ROUTERStreamPort *port, ROUTERCfgFileTransformation *cfg,
                                 ROUTERPluginManager *loader) {
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    if (!ROUTERStreamPort_loadTransformation(port, cfg, loader)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load transformation");
        return 0;
    }
    return 1;
}

// On success the port exists but is still disabled. A record of the wrong direction or a failed
// resource identifier returns at once, before the parent part is set up; later failures go through
// finalizeStreamPort. The port must come in zero-filled, because cleanup looks at fields that a
// failed setup may not have reached.
int initializeStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction,
                         ROUTERCfgFileRouteStreamPort *cfg, ROUTERTopicRoute *route,
                         ROUTERServiceContext *context, ROUTERPluginManager *pluginManager) {
    ROUTERLog_precondition(SUBMODULE, port == nullptr || cfg == nullptr, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, context, return 0);
    const int isInput = direction.kind == QEL_ROUTING_SERVICE_ENTITY_KIND_INPUT;
    // The record has separate flags for input and output, and only the one for the wanted
    // direction is tested.
    if ((isInput && !cfg->_parent.isInput) || (!isInput && !cfg->_parent.isOutput)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, direction.notThisDirection);
        return 0;
    }
    // Has to come before the parent initialization, which writes this identifier into the
    // properties of a port that is not a DDS port. It is derived from the route's identifier, the
    // entity kind and the configured name.
    if (!ROUTERService_initializeResourceId(&port->_resourceId, route->_resourceId, direction.kind,
                                            QELXMLUTILSObject_getName(cfg->_parent.xmlObject))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    // These fields must be in place before the scope below opens and the listeners are called,
    // since both work from them.
    port->_context = context;
    port->_route = route;
    port->_entityListenerContext.entity_kind = direction.kind;
    port->_entityListenerContext.entity_name = entityFullName(cfg->_parent.xmlObject);
    port->_entityListenerContext.entity_state_kind = QEL_Service_DISABLED_ENTITY_STATE;
    int ok = 0;
    {
        // The enclosing braces end this create scope before a failure opens the delete scope in
        // finalizeStreamPort.
        EntityActivity scope = activity(port, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        ROUTERServiceContext_onBeforeCreateEntity(context, &port->_entityListenerContext);
        ROUTERCfgFileTransformation *transformation =
            ROUTERCfgFileStreamPort_getXmlTransformation(&cfg->_parent);
        if (!ROUTERStreamPort_initialize(port, cfg, route->_session, context)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "parent stream port");
        } else if (transformation != nullptr &&
                   !loadStreamPortTransformation(port, transformation, pluginManager)) {
            // logged
        } else {
            ok = 1;
        }
        // The after-create event goes out for a failure too, with ok at 0, and before the cleanup,
        // so it answers the before-create event in both cases.
        port->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterCreateEntity(context, &port->_entityListenerContext);
    }
    if (!ok) {
        finalizeStreamPort(port, direction);
    }
    return ok;
}

// A failed disable is logged and does not stop the deletion. The port's memory itself is not freed
// here. The context pointer has to outlive ROUTERStreamPort_finalize, because the after-delete
// event is still sent through it.
void finalizeStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction) {
    if (!disableStreamPort(port, direction)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable");
    }
    {
        EntityActivity scope = activity(port, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        port->_entityListenerContext.ok = 1;
        ROUTERServiceContext_onBeforeDeleteEntity(port->_context, &port->_entityListenerContext);
        ROUTERStreamPort_finalize(port);
        ROUTERServiceContext_onAfterDeleteEntity(port->_context, &port->_entityListenerContext);
    }
    // Freed only after the delete scope has closed, because that scope was built from this string.
    DDS_String_free(port->_resourceId);
    port->_resourceId = nullptr;
}

// An enabled port returns 1 without any event. Otherwise the chain of conditions stops at the
// first step that fails, so each step can rely on the earlier ones, and all failures meet at the
// same report and cleanup below.
int enableStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction) {
    if (direction.isEnabled(port)) {
        return 1;
    }
    EntityActivity scope = activity(port, "ENABLE");
    logStream(port);
    reportBefore(port->_context, &port->_entityListenerContext, QEL_Service_ENABLED_ENTITY_STATE);
    int ok = 0;
    // Looked up by the port's own copy of the connection name. In the chain below, the comma
    // expression first stores the session adapter in the port and only then tests the type, so the
    // adapter is already set when the entity is created.
    ROUTERSessionAdapterInfo *info =
        ROUTERSession_findSessionAdapterInfo(port->session, port->_connectionName);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "adapter information not found in Session");
    } else if ((port->sessionAdapter = info->sessionAdapter,
                !ROUTERStreamPort_isTypeAvailable(port))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, direction.typeNotAvailable);
    } else if (port->_transformation != nullptr &&
               !ROUTERTransformation_enable(port->_transformation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, direction.enableTransformation);
    } else if ((port->_listener = ROUTERStreamPortListener_new(port)) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "adapter listener");
    } else if (!direction.createAdapterEntity(port, port->_listener)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, direction.adapterEntity);
        // Nothing holds the cell when the adapter made no entity.
        ROUTERStreamPortListener_delete(port->_listener);
        // Cleared so that the disable after this failure does not cut off a cell that is already
        // deleted.
        port->_listener = nullptr;
    } else {
        monitor(port, QEL_Service_ENABLED_ENTITY_STATE);
        ok = 1;
    }
    // Closes the ENABLED report before STARTED is sent; with ok at 0 the same call ends the failed
    // attempt.
    reportAfter(port->_context, &port->_entityListenerContext, ok);
    // Enabling and starting are one step here, so STARTED follows at once. After a failure,
    // disableStreamPort undoes what the chain had reached, for example a transformation that was
    // enabled before the listener could not be made.
    if (ok) {
        reportState(port->_context, &port->_entityListenerContext,
                    QEL_Service_STARTED_ENTITY_STATE);
        monitor(port, QEL_Service_STARTED_ENTITY_STATE);
    } else if (!disableStreamPort(port, direction)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable after a failed enable");
    }
    return ok;
}

// Can be called on a port that is already at rest: it then returns 1 without events. All four
// conditions are needed for that, since a failed enable can leave, for instance, just the
// transformation enabled.
int disableStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction) {
    if (!direction.isEnabled(port) && !direction.hasAdapterEntity(port) &&
        !ROUTERTransformation_isEnabled(port->_transformation) &&
        port->_entityListenerContext.entity_state_kind == QEL_Service_DISABLED_ENTITY_STATE) {
        return 1;
    }
    EntityActivity scope = activity(port, "DISABLE");
    logStream(port);
    // STOPPED is completed as a transition of its own, with success, before DISABLED begins. The
    // actual teardown falls within the second one, whose report carries the result.
    reportBefore(port->_context, &port->_entityListenerContext, QEL_Service_STOPPED_ENTITY_STATE);
    monitor(port, QEL_Service_STOPPED_ENTITY_STATE);
    reportAfter(port->_context, &port->_entityListenerContext, 1);
    reportBefore(port->_context, &port->_entityListenerContext, QEL_Service_DISABLED_ENTITY_STATE);
    monitor(port, QEL_Service_DISABLED_ENTITY_STATE);
    int ok = 1;
    // Teardown runs in the reverse order of enabling: first the adapter entity with its listener,
    // then the transformation. An entity that the adapter cannot delete is logged but does not
    // change the result; only the transformation can set it to 0.
    if (direction.hasAdapterEntity(port)) {
        releaseAdapterEntity(port, direction);
    }
    if (port->_transformation != nullptr && !ROUTERTransformation_disable(port->_transformation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable transformation");
        ok = 0;
    }
    reportAfter(port->_context, &port->_entityListenerContext, ok);
    return ok;
}

// Works from the record, in a fixed order: check, port update, adapter entity, then the record
// itself. The first step that fails ends the update with 0.
int updateStreamPort(DDS_Long *updated, ROUTERCfgFileRouteStreamPort *cfg,
                     const ROUTERCfgFileRouteStreamPort *newCfg,
                     const StreamPortDirection &direction) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // A record without a port is valid: enabled is then 0, the adapter step is skipped and the
    // record is still updated.
    auto *port = static_cast<ROUTERStreamPort *>(cfg->object);
    const int enabled = port != nullptr && direction.isEnabled(port);
    // Comes first, so that a rejected configuration is turned away before anything is changed.
    // Whether the port is enabled is passed along because it affects what may be changed.
    if (!ROUTERStreamPort_checkValidConfigurationUpdate(cfg, newCfg, enabled)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, direction.invalidUpdate);
        return 0;
    }
    if (!ROUTERStreamPort_updateI(updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update");
        return 0;
    }
    // The adapter sees the new properties before the record takes them, so a refusal keeps them
    // out of the record.
    if (enabled && !updateAdapterEntity(port, newCfg, direction)) {
        return 0;
    }
    if (!ROUTERCfgFileRouteStreamPort_update(updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update configuration");
        return 0;
    }
    // Must follow the record's update, because cfg holds the new creation mode only from then on.
    if (port != nullptr) {
        // What a disabled port may change: it acts on its own copy.
        port->_creationMode = cfg->_parent.creationMode;
    }
    return 1;
}

// Wraps updateStreamPort for a route that may be running. A failed detach returns before anything
// is changed. A route that is not enabled, or a record without a port, is updated directly.
int updateStreamPortFromAdministration(ROUTERCfgFileRouteStreamPort *cfg,
                                       const ROUTERCfgFileRouteStreamPort *newCfg,
                                       const StreamPortDirection &direction) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    auto *port = static_cast<ROUTERStreamPort *>(cfg->object);
    ROUTERTopicRoute *route = port != nullptr ? ROUTERStreamPort_getTopicRoute(port) : nullptr;
    // No event of the route runs on a session thread while its port changes.
    const int detached = route != nullptr && ROUTERTopicRoute_isEnabled(route);
    if (detached && !ROUTERSession_detachTopicRoute(route->_session, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
        return 0;
    }
    DDS_Long updated = 0;
    // A failure does not return here, because a detached route still has to be attached again.
    int ok = updateStreamPort(&updated, cfg, newCfg, direction);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update configuration");
    }
    // Relies on the value saved before the update, so exactly the route that was detached is
    // attached. If that fails the result is 0, even though the new configuration may already be in
    // effect.
    if (detached && !ROUTERSession_attachTopicRoute(route->_session, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
        ok = 0;
    }
    // Depends on updated and not on ok: a change that was made is published even when a later
    // step, such as attaching the route, failed.
    if (port != nullptr && port->_monitoringStarted && updated) {
        ROUTERMonitoringProvider_onUpdateResource(port->_context, port->_observable);
    }
    return ok;
}

// Runs the adapter's update again with the port's present configuration, for ports whose QoS is
// configured automatically. Other ports return 1 before the route is detached, so they cause no
// interruption.
int refreshStreamPortQos(ROUTERStreamPort *port, const StreamPortDirection &direction) {
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    const ROUTERCfgFileRouteStreamPort *cfg = ROUTERStreamPort_getConfiguration(port);
    if (cfg == nullptr || !cfg->_parent.autoConfigureQos) {
        return 1;
    }
    // The port is looked at only with the route detached: a session thread may be making its
    // adapter entity from what discovery held before this change, and is done with it then. A
    // port still without one makes it later from what discovery holds now.
    ROUTERTopicRoute *route = ROUTERStreamPort_getTopicRoute(port);
    const int detached = route != nullptr && ROUTERTopicRoute_isEnabled(route);
    if (detached && !ROUTERSession_detachTopicRoute(route->_session, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
        return 0;
    }
    // Evaluated from left to right: a port that is not enabled or has no adapter entity counts as
    // success, and the adapter is called only when both are present. The current record is passed
    // as the new one, since no configured setting has changed.
    int ok = !direction.isEnabled(port) || !direction.hasAdapterEntity(port) ||
             updateAdapterEntity(port, cfg, direction);
    // Reached after a failed adapter update too, so a detached route does not stay detached
    // because of it.
    if (detached && !ROUTERSession_attachTopicRoute(route->_session, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
        ok = 0;
    }
    return ok;
}

} // namespace qel::router
