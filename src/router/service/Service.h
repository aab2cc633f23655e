/* The top object of one routing engine instance: its configuration, domain routes, plug-ins and
 * the context every entity below it shares. */
#ifndef router_service_Service_h
#define router_service_Service_h

#include "qel/Version.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileAdministration.h"
#include "router/service/DomainRoute.h"
#include "router/service/ServiceAsParent.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceDiscoveryThread.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERAutoTopicRoute;
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileMonitoring;
struct ROUTERCfgFileParser;
struct ROUTERCfgFileSession;
struct ROUTERSession;
struct ROUTERCfgFileService;
struct ROUTERCfgFileTopicRoute;
struct ROUTERPluginInstance;
struct ROUTERRemoteConfigServer;
struct ROUTERRemoteService;
struct ROUTERTopicRoute;
struct ROUTERTopicRouteStatus;

#define ROUTER_SERVICE_BUILD_NUMBER_STRING                                                         \
    "ROUTER_BUILD_" QEL_VERSION_FULL_TEXT "_20260407T000000Z_QEL_REL"
#define ROUTER_SERVICE_DEFAULT_RESOURCE_NAME "BuiltinDefault"

struct ROUTERService {
    struct QEL_RoutingServiceProperty property;
    unsigned int serviceKind;
    /* The resource identifier in its text form, "/routing_services/<name>"; the identifier type
     * of the application utilities replaces it when they exist. */
    char *_resourceId;
    struct ROUTERServiceContext context;
    struct ROUTERCfgFileParser *xmlSupport;
    struct ROUTERCfgFileService *xmlService; /* owned by the parser */
    int _isStarted;
    struct REDAInlineList _domainRouteList;
    struct ROUTERServiceDiscoveryThread _discoveryThread;
    struct ROUTERServiceParticipantFactory _serviceParticipantFactory;
    int _serviceParticipantFactoryInit;
    /* The effective administration settings. */
    struct ROUTERCfgFileAdministration administration;
    /* The administration server and the command handler: made by the first load, deleted with
     * the service. */
    struct ROUTERRemoteConfigServer *_remoteConfigServer;
    struct ROUTERRemoteService *_remoteService;
    /* Triggered by a start that uses Java plug-ins: the administration thread then attaches
     * itself to the Java VM, since its commands may call into those plug-ins. */
    DDS_GuardCondition *_attachToJavaCondition;
    DDS_ConditionHandler _javaThreadAttachmentHandler;
    int _isRemoteConfigThreadAttachedtoJava;
    /* The host's interceptor, kept for the server while it does not exist yet. */
    struct QEL_RoutingServiceConfigInterceptor _requestInterceptor;
    struct QEL_RoutingServiceRemoteShutdownHook _remoteShutdownHook;
    int _isDistLoggerOwned;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
    int _isInstrumentationStarted;
    int _monitoringStarted;
    void *_observable;
    DDS_Boolean _enableEntityAdvlogContext;
    /* Set when deletion found domain routes it could not stop: the object and what they use are
     * never freed. */
    int _keptAlive;
};

int ROUTERService_initializeGlobals(void *unused);
int ROUTERService_finalizeGlobals(void *unused);
int ROUTERService_getGlobalsReferenceCount(void);

struct ROUTERService *ROUTERService_new(const struct QEL_RoutingServiceProperty *property);
struct ROUTERService *
ROUTERService_newWithDescription(const struct QEL_RoutingServiceDescription *description);
int ROUTERService_initialize(struct ROUTERService *self,
                             const struct QEL_RoutingServiceDescription *description);
int ROUTERService_start(struct ROUTERService *self);
int ROUTERService_stop(struct ROUTERService *self);
int ROUTERService_isStarted(struct ROUTERService *self);
void ROUTERService_finalize(struct ROUTERService *self);
void ROUTERService_delete(struct ROUTERService *self);
char *ROUTERService_generateRoutingServiceName(const char *baseName);
void ROUTERService_setVerbosity(DDS_Long verbosity);
int ROUTERService_setConfigInterceptor(
    struct ROUTERService *self, const struct QEL_RoutingServiceConfigInterceptor *interceptor);
int ROUTERService_setRemoteShutdownHook(struct ROUTERService *self,
                                        const struct QEL_RoutingServiceRemoteShutdownHook *hook);

/* Loading. */
int ROUTERService_load(struct ROUTERService *self,
                       const struct QEL_RoutingServiceConfigInterceptor *interceptor);
int ROUTERService_unload(struct ROUTERService *self);
int ROUTERService_setInternalClock(struct ROUTERService *self);
void ROUTERService_logRuntimeProperty(struct ROUTERService *self);

/* Monitoring (ServiceMonitoring.cxx). */
int ROUTERService_startInstrumentation(struct ROUTERService *self);
int ROUTERService_stopInstrumentation(struct ROUTERService *self);
int ROUTERService_finalizeInstrumentation(struct ROUTERService *self);
int ROUTERService_enableMonitoring(struct ROUTERService *self);
int ROUTERService_disableMonitoring(struct ROUTERService *self);
/* Takes over new general and service monitoring settings and passes them down the entity tree;
 * `updated` (may be NULL) is set when the service's publication period changed while it is
 * monitored. */
int ROUTERService_updateMonitoringCfg(struct ROUTERService *self, DDS_Long *updated,
                                      const struct ROUTERCfgFileMonitoring *monitoring,
                                      const struct ROUTERCfgFileEntityMonitoring *entityMonitoring);
/* Starts the process's distributed logger on the administration participant when the loaded
 * service has distributed-logger options; 1 also when there is nothing to start. */
int ROUTERService_startDistributedLogger(struct ROUTERService *self,
                                         DDS_DomainParticipant *participant);
/* Finalizes the distributed logger when this service started it. */
int ROUTERService_finalizeDistributedLogger(struct ROUTERService *self);

/* Plug-ins. */
int ROUTERService_attachAdapterPlugin(struct ROUTERService *self,
                                      struct ROUTERPluginInstance *table, const char *name);
int ROUTERService_attachProcessorPlugin(struct ROUTERService *self,
                                        struct ROUTERPluginInstance *table, const char *name);
int ROUTERService_createBuiltinPlugins(struct ROUTERService *self);
void *ROUTERService_lookUpProcessor(struct ROUTERService *self, const char *fullName);

/* Entity operations. */
struct ROUTERDomainRoute *ROUTERService_findDomainRoute(struct ROUTERService *self,
                                                        const char *name);
/* The element of a name relative to the loaded service, under the DOM lock. */
int ROUTERService_findEntityElement(struct ROUTERService *self, QELXMLUTILSObject **element,
                                    DDS_UnsignedLong *entityKind, const char *fullName);
int ROUTERService_findEntity(struct ROUTERService *self, void **object,
                             DDS_UnsignedLong *entityKind, const char *fullName);
struct ROUTERDomainRoute *
ROUTERService_createDomainRoute(struct ROUTERService *self,
                                struct ROUTERCfgFileDomainRoute *domainRouteCfg);
int ROUTERService_startDomainRoute(struct ROUTERService *self,
                                   struct ROUTERDomainRoute *domainRoute);
int ROUTERService_stopDomainRoute(struct ROUTERService *self,
                                  struct ROUTERDomainRoute *domainRoute);
void ROUTERService_deleteDomainRoute(struct ROUTERService *self,
                                     struct ROUTERDomainRoute *domainRoute);
/* The engine domain route is the configuration's `object`. */
int ROUTERService_enableDomainRoute(struct ROUTERService *self,
                                    struct ROUTERCfgFileDomainRoute *domainRouteCfg);
int ROUTERService_disableDomainRoute(struct ROUTERService *self,
                                     struct ROUTERCfgFileDomainRoute *domainRouteCfg);
int ROUTERService_pauseDomainRoute(struct ROUTERService *self,
                                   struct ROUTERDomainRoute *domainRoute);
int ROUTERService_resumeDomainRoute(struct ROUTERService *self,
                                    struct ROUTERDomainRoute *domainRoute);
int ROUTERService_pause(struct ROUTERService *self);
int ROUTERService_resume(struct ROUTERService *self);
struct ROUTERSession *ROUTERService_findSession(struct ROUTERService *self,
                                                const char *domainRouteName,
                                                const char *sessionName);
/* The engine session is the configuration's `object`. */
int ROUTERService_enableSession(struct ROUTERService *self,
                                struct ROUTERCfgFileSession *sessionCfg);
int ROUTERService_disableSession(struct ROUTERService *self,
                                 struct ROUTERCfgFileSession *sessionCfg);
int ROUTERService_pauseSession(struct ROUTERService *self, struct ROUTERSession *session);
int ROUTERService_resumeSession(struct ROUTERService *self, struct ROUTERSession *session);
/* Routes and auto routes: found by names, changed with their domain route blocked. The engine
 * route (auto route) of a configuration is its `object`. */
struct ROUTERTopicRoute *ROUTERService_findTopicRoute(struct ROUTERService *self,
                                                      const char *domainRouteName,
                                                      const char *sessionName,
                                                      const char *routeName);
struct ROUTERAutoTopicRoute *ROUTERService_findAutoTopicRoute(struct ROUTERService *self,
                                                              const char *domainRouteName,
                                                              const char *sessionName,
                                                              const char *autoRouteName);
const struct ROUTERTopicRouteStatus *ROUTERService_getTopicRouteStatus(struct ROUTERService *self,
                                                                       const char *domainRouteName,
                                                                       const char *sessionName,
                                                                       const char *routeName);
int ROUTERService_enableTopicRoute(struct ROUTERService *self,
                                   struct ROUTERCfgFileTopicRoute *topicRouteCfg);
int ROUTERService_disableTopicRoute(struct ROUTERService *self,
                                    struct ROUTERCfgFileTopicRoute *topicRouteCfg);
int ROUTERService_enableAutoTopicRoute(struct ROUTERService *self,
                                       struct ROUTERCfgFileAutoTopicRoute *autoTopicRouteCfg);
int ROUTERService_disableAutoTopicRoute(struct ROUTERService *self,
                                        struct ROUTERCfgFileAutoTopicRoute *autoTopicRouteCfg);
int ROUTERService_pauseTopicRoute(struct ROUTERService *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERService_resumeTopicRoute(struct ROUTERService *self, struct ROUTERTopicRoute *topicRoute);
int ROUTERService_pauseAutoTopicRoute(struct ROUTERService *self,
                                      struct ROUTERAutoTopicRoute *autoTopicRoute);
int ROUTERService_resumeAutoTopicRoute(struct ROUTERService *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute);
int ROUTERService_suspendSessions(struct ROUTERService *self);
int ROUTERService_resumeSessions(struct ROUTERService *self);
int ROUTERService_needsJniSupport(struct ROUTERService *self);

/* Administration. */
/* Creates the command handler and the administration server once (the first load). */
int ROUTERService_createRemoteObjects(struct ROUTERService *self,
                                      const struct QEL_RoutingServiceConfigInterceptor *interceptor);
void ROUTERService_deleteRemoteObjects(struct ROUTERService *self);
/* Runs on the administration thread: attaches it to the Java VM once. */
void ROUTERService_onJavaThreadAttachmentConditionTriggered(void *handlerData,
                                                            DDS_Condition *condition);
/* No administration command runs once this returns, but one that called it. */
void ROUTERService_endRemoteCommands(struct ROUTERService *self);
/* Takes the configuration's and the property's administration settings and starts the server
 * when administration is enabled; nothing when it runs already. */
int ROUTERService_startRemoteConfigurationServer(struct ROUTERService *self);
void ROUTERService_onRemoteConfigServerThreadSpawned(void *listenerData,
                                                     DDS_UnsignedLongLong threadId);
void ROUTERService_onRemoteConfigServerThreadDeleted(void *listenerData,
                                                     DDS_UnsignedLongLong threadId);
/* Applies an update of the service element to the running service. */
int ROUTERService_update(struct ROUTERCfgFileService *cfg,
                         const struct ROUTERCfgFileService *newCfg);

#ifdef __cplusplus
}

#include "router/log/RouterLog.h"

/* Makes a change with the domain route's discovery detached, so that no discovered stream reaches
 * its entities meanwhile; announcements stay counted and are processed after. `change` gives
 * 1/0; a failure is logged with `failureText`. */
template <typename Change>
int ROUTERService_changeBlockedI(struct ROUTERService *self, struct ROUTERDomainRoute *domainRoute,
                                 const char *blockText, const char *failureText, Change change) {
    if (!ROUTERServiceDiscoveryThread_detachDomainRoute(&self->_discoveryThread, domainRoute)) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_FAILURE_s, blockText);
        return 0;
    }
    int ok = change();
    if (!ok) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_FAILURE_s, failureText);
    }
    if (!ROUTERServiceDiscoveryThread_attachDomainRoute(&self->_discoveryThread, domainRoute)) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_FAILURE_s,
                            "unblock DomainRoute");
        ok = 0;
    }
    return ok;
}

/* Runs `change` with a configuration's enabled flag raised for the call only: the configuration
 * still decides what the next start of the enclosing entity does. */
template <typename Change>
int ROUTERService_withEnabledRaisedI(DDS_Boolean *enabled, Change change) {
    const DDS_Boolean before = *enabled;
    *enabled = DDS_BOOLEAN_TRUE;
    const int ok = change();
    *enabled = before;
    return ok;
}
#endif

#endif /* router_service_Service_h */
