// The service's side of remote administration: the command handler and the administration
// server it keeps from the first load to its deletion, the settings the server starts with, the
// host's interceptor and shutdown hook, and updates of the service element.
#include "router/remoteConfig/RemoteConfigServer.h"
#include "router/remoteConfig/RemoteService.h"

#include "router/config/CfgFileService.h"
#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/service/Service.h"

namespace {

// Ties the administration server to the service: commands arrive on the server's wait set and go
// to an installed interceptor or to the service's own handler. The objects are created once, while
// starting the server is a separate step that first settles the administration settings. Work that
// has to happen on the administration thread itself, such as attaching it to the Java VM, is
// brought there by a guard condition on the same wait set. Interceptor and shutdown hook are kept
// in the service, so they can be set before the remote objects exist.
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

} // namespace

extern "C" {

// Creates the handler before the server, as the server may need the handler's interceptor. If the
// server cannot be created, the handler is deleted here; a failure in a later step leaves the
// objects in place for ROUTERService_deleteRemoteObjects, which accepts a partly built set.
int ROUTERService_createRemoteObjects(
    struct ROUTERService *self, const struct QEL_RoutingServiceConfigInterceptor *interceptor) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->_remoteService = ROUTERRemoteService_new(self);
    if (self->_remoteService == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERRemoteService");
        return 0;
    }
    // A hook set before this point was only stored, as there was no handler to give it to; it is
    // passed on now.
    if (self->_remoteShutdownHook.on_shutdown != nullptr) {
        ROUTERRemoteService_setShutdownHook(self->_remoteService, &self->_remoteShutdownHook);
    }
    const struct DDS_AsyncWaitSetListener listener = {
        self, ROUTERService_onRemoteConfigServerThreadSpawned,
        ROUTERService_onRemoteConfigServerThreadDeleted, nullptr, nullptr};
    self->_remoteConfigServer = ROUTERRemoteConfigServer_new(
        self->context.routingServiceName, self->serviceKind, &self->administration,
        &self->_serviceParticipantFactory, &listener);
    if (self->_remoteConfigServer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "remote config server");
        ROUTERRemoteService_delete(self->_remoteService);
        self->_remoteService = nullptr;
        return 0;
    }
    // The host's interceptor, else the engine's own command handler.
    const QEL_RoutingServiceConfigInterceptor *installed =
        interceptor != nullptr ? interceptor
        : self->_requestInterceptor.on_command_request != nullptr
            ? &self->_requestInterceptor
            : &self->_remoteService->_configInterceptor;
    if (!ROUTERRemoteConfigServer_setRequestInterceptor(self->_remoteConfigServer, installed)) {
        return 0;
    }
    // Handler data and callback are filled in before the condition is attached, because from then
    // on the wait set's thread may call them.
    self->_javaThreadAttachmentHandler.handler_data = self;
    self->_javaThreadAttachmentHandler.on_condition_triggered =
        ROUTERService_onJavaThreadAttachmentConditionTriggered;
    self->_attachToJavaCondition = DDS_GuardCondition_new();
    if (self->_attachToJavaCondition == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "attach thread to java condition");
        return 0;
    }
    DDS_Condition *condition = DDS_GuardCondition_as_condition(self->_attachToJavaCondition);
    // The handler is set first, so the condition does not reach the wait set without one. The
    // attach does not wait for completion: the wait set may not be running yet.
    if (DDS_Condition_set_handler(condition, &self->_javaThreadAttachmentHandler) !=
            DDS_RETCODE_OK ||
        DDS_AsyncWaitSet_attach_condition(self->_remoteConfigServer->_aws, condition,
                                          DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) !=
            DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "attach handler for the java thread attachment");
        return 0;
    }
    return 1;
}

// The condition is detached first, with a wait for completion, so that the wait set no longer uses
// it. The server goes before the command handler, whose interceptor it may be using, and the
// condition itself goes last.
void ROUTERService_deleteRemoteObjects(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // A condition implies a server, since it is created after the server, so the server's wait set
    // can be used here without a test of its own.
    if (self->_attachToJavaCondition != nullptr) {
        // Detached (or never attached) before the wait set and the condition go.
        DDS_AsyncWaitSet_detach_condition(
            self->_remoteConfigServer->_aws,
            DDS_GuardCondition_as_condition(self->_attachToJavaCondition),
            DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
    }
    if (self->_remoteConfigServer != nullptr) {
        ROUTERRemoteConfigServer_delete(self->_remoteConfigServer);
        self->_remoteConfigServer = nullptr;
    }
    if (self->_remoteService != nullptr) {
        ROUTERRemoteService_delete(self->_remoteService);
        self->_remoteService = nullptr;
    }
    if (self->_attachToJavaCondition != nullptr) {
        DDS_GuardCondition_delete(self->_attachToJavaCondition);
        self->_attachToJavaCondition = nullptr;
    }
}

// Returns nothing to the caller: when the server reports that it could not end the commands, as on
// a call from the administration thread itself, that is just logged.
void ROUTERService_endRemoteCommands(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_remoteConfigServer != nullptr &&
        !ROUTERRemoteConfigServer_endCommands(self->_remoteConfigServer)) {
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "called from the administration thread");
    }
}

// Returns 1 without a new start when the server already runs, and also when administration is not
// enabled, so success does not mean that the server is running.
int ROUTERService_startRemoteConfigurationServer(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_remoteConfigServer, return 0);
    if (ROUTERRemoteConfigServer_isStarted(self->_remoteConfigServer)) {
        return 1;
    }
    // Disabled settings in the configuration are not copied, so they do not overwrite what the
    // service already holds.
    if (self->xmlService != nullptr && self->xmlService->administration.enabled &&
        ROUTERCfgFileAdministration_copy(&self->administration,
                                         &self->xmlService->administration) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "administration settings");
        return 0;
    }
    // Applied after the configuration, so the property wins: with domain 3 in the configuration
    // and 7 in the property the server uses 7. The other administration settings stay as they were
    // copied.
    if (self->property.enable_administration) {
        self->administration.enabled = DDS_BOOLEAN_TRUE;
        self->administration.domainId = self->property.administration_domain_id;
    }
    if (!self->administration.enabled) {
        return 1;
    }
    if (!ROUTERRemoteConfigServer_start(self->_remoteConfigServer, self->property.service_name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start ROUTERRemoteConfigServer");
        return 0;
    }
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_REMOTE_CONFIG_STARTED_d,
                    static_cast<int>(self->administration.domainId));
    // The logger shares the server's participant, so it can be started only after the server, and
    // this function does not start it when administration is off.
    if (!ROUTERService_startDistributedLogger(
            self, self->_remoteConfigServer->_ddsContext._participant)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "distributed log");
        return 0;
    }
    return 1;
}

// Runs on the new administration thread and registers a worker for it;
// ROUTERService_onRemoteConfigServerThreadDeleted removes it when the thread ends.
void ROUTERService_onRemoteConfigServerThreadSpawned(void *listenerData, DDS_UnsignedLongLong) {
    ROUTERService *self = static_cast<ROUTERService *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, listenerData, return );
    ROUTERConcurrency_createWorker(self->context._concurrency, "qRsAdmin");
}

void ROUTERService_onRemoteConfigServerThreadDeleted(void *listenerData, DDS_UnsignedLongLong) {
    ROUTERService *self = static_cast<ROUTERService *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, listenerData, return );
    // Detaching acts on the calling thread, so it has to happen here, before the thread ends. The
    // flag limits it to a thread that was really attached, and clearing it lets the thread of a
    // later start be attached again.
    if (self->_isRemoteConfigThreadAttachedtoJava) {
        ROUTERServiceContext_detachThreadFromJava(&self->context);
        self->_isRemoteConfigThreadAttachedtoJava = 0;
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s,
                        "Remote Administration thread detached from Java VM");
    }
    ROUTERConcurrency_deleteWorker(self->context._concurrency);
}

// A thread can attach only itself to the Java VM, so other threads trigger the condition and the
// wait set calls this on the administration thread. Repeated triggers attach once, thanks to the
// flag. After a failed attach the flag stays 0, so the next trigger tries again. The trigger is
// reset in either case, because a guard condition stays active until then and would be dispatched
// over and over.
void ROUTERService_onJavaThreadAttachmentConditionTriggered(void *handlerData,
                                                            DDS_Condition *) try {
    ROUTERService *self = static_cast<ROUTERService *>(handlerData);
    ROUTERLog_preconditionNull(SUBMODULE, handlerData, return );
    if (!self->_isRemoteConfigThreadAttachedtoJava) {
        if (ROUTERServiceContext_attachThreadToJava(&self->context)) {
            self->_isRemoteConfigThreadAttachedtoJava = 1;
            ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s,
                            "Service remote administration thread attached to Java VM");
        } else {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "attach remote administration thread to Java VM");
        }
    }
    // A later start may trigger it again.
    DDS_GuardCondition_set_trigger_value(self->_attachToJavaCondition, DDS_BOOLEAN_FALSE);
}
// Supplies the handler for the function try block opened in the signature above.
ROUTER_C_BOUNDARY()

int ROUTERService_update(struct ROUTERCfgFileService *cfg,
                         const struct ROUTERCfgFileService *newCfg) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    // A configuration without an engine object has no service to update, which counts as a
    // failure.
    auto *self = static_cast<ROUTERService *>(cfg->object);
    if (self == nullptr) {
        return 0;
    }
    // The running monitoring takes its new settings first: a change it refuses leaves the
    // configuration as it was.
    DDS_Long monitoringUpdated = 0;
    if (!ROUTERService_updateMonitoringCfg(self, &monitoringUpdated, &newCfg->monitoring,
                                           &newCfg->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update monitoring configuration");
        return 0;
    }
    DDS_Long updated = 0;
    if (!ROUTERCfgFileService_update(&updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update configuration");
        return 0;
    }
    // One notification covers both kinds of change: if just the publication period changed,
    // monitoringUpdated is 1 and `updated` is 0, and the observable is still updated once. Without
    // running monitoring there is no observable to pass.
    if (self->_monitoringStarted && (updated || monitoringUpdated)) {
        ROUTERMonitoringProvider_onUpdateResource(&self->context, self->_observable);
    }
    return 1;
}

// Accepted only while the service is stopped. The interceptor is copied into the service for a
// later ROUTERService_createRemoteObjects and, if the server already exists, also installed there
// at once. Without a server, storing it is enough for success.
int ROUTERService_setConfigInterceptor(
    struct ROUTERService *self, const struct QEL_RoutingServiceConfigInterceptor *interceptor) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, interceptor, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, interceptor->on_command_request, return 0);
    if (self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "the configuration interceptor can be set only while the service is "
                            "stopped");
        return 0;
    }
    self->_requestInterceptor = *interceptor;
    return self->_remoteConfigServer == nullptr ||
           ROUTERRemoteConfigServer_setRequestInterceptor(self->_remoteConfigServer, interceptor);
}

// Also limited to a stopped service. The hook is stored for a handler created later and in the
// context, and an existing handler gets it immediately. A hook without on_shutdown is refused, as
// a null callback there means that no hook is set.
int ROUTERService_setRemoteShutdownHook(struct ROUTERService *self,
                                        const struct QEL_RoutingServiceRemoteShutdownHook *hook) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, hook, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, hook->on_shutdown, return 0);
    if (self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "the shutdown hook can be set only while the service is stopped");
        return 0;
    }
    self->_remoteShutdownHook = *hook;
    self->context.shutdownHook = *hook;
    if (self->_remoteService != nullptr) {
        ROUTERRemoteService_setShutdownHook(self->_remoteService, hook);
    }
    return 1;
}

} // extern "C"
