/* What every entity of one routing engine shares: workers and the service exclusive area, the
 * internal clock, monitoring hooks, the periodic-event thread, Java support, and the forwarders
 * of entity events to the host's listener and of fatal errors to its shutdown hook. */
#ifndef router_service_ServiceContext_h
#define router_service_ServiceContext_h

#include "osapi/Clock.h"
#include "qel/routing/RoutingService.h"
#include "router/common/Concurrency.h"
#include "router/monitoring/MonitoringService.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only pointers to these types appear below, so incomplete declarations are enough and the header
   avoids pulling in theirs. Holding one of them by value in a struct here would need its full
   definition. */
struct QELOsapiLibrary;
struct QELOsapiSemaphore;
struct ROUTERCfgFileEntityMonitoring;
struct APPUTILSResourceIdentifier;
struct ROUTERCfgFileMonitoring;
struct ROUTERCfgFileService;
struct ROUTERPluginManager;
struct ROUTERStatusPublisher;
struct ROUTERServiceEventThread;
struct ROUTERServiceParticipantFactory;

/* The explicit numbers run from 0, so a zero-filled context reads as ROUTER_MONOTONIC_CLOCK and
   not as invalid; ROUTER_INVALID_CLOCK has to be set on purpose. */
typedef enum {
    ROUTER_MONOTONIC_CLOCK = 0,
    ROUTER_REALTIME_CLOCK = 1,
    ROUTER_SYSTEM_CLOCK = 2,
    ROUTER_INVALID_CLOCK = 3
} ROUTERInternalClockKind;

typedef enum {
    ROUTER_ADVLOG_STANDARD_RESOURCE_FORMAT = 0,
    ROUTER_ADVLOG_SHORT_RESOURCE_FORMAT = 1
} ROUTERAdvlogResourceFormatKind;

/* A process-wide setting, not a field of the context: engines in the same process share one value,
   and setting it for one changes it for the others. */
extern ROUTERAdvlogResourceFormatKind ROUTERServiceAdvlog_g_resourceFormatKind;
void ROUTERServiceAdvlog_setResourceFormatKind(ROUTERAdvlogResourceFormatKind kind);

/* Route events that stand for entity states. */
#define ROUTER_ROUTE_EVENT_STARTED 5
/* These values travel as a plain int into ROUTERServiceContext_fromRouteEventToEntityStateKind, so
   the compiler does not catch a number from another range being passed. */
#define ROUTER_ROUTE_EVENT_STOPPED 6
#define ROUTER_ROUTE_EVENT_RUNNING 7
#define ROUTER_ROUTE_EVENT_PAUSED 8

/* Opaque handle: code on this side only stores it and hands it back to the functions below, and
   never looks inside. */
typedef void *ROUTERJNIGlobal;
/* These four pointer types describe functions reached through a library handle at run time. No
   linker compares them with the real definitions, so a change to a signature has to be made on
   both sides together. */
typedef ROUTERJNIGlobal (*ROUTERJNIGlobal_NewFnc)(
    const struct QEL_RoutingServiceStringSeq *classPath,
    const struct QEL_RoutingServiceStringSeq *options, int verbosity, int jvmDestructionPolicy);
typedef void (*ROUTERJNIGlobal_DestroyFnc)(ROUTERJNIGlobal global);
typedef void *(*ROUTERJNIGlobal_AttachThreadFnc)(ROUTERJNIGlobal global);
typedef void (*ROUTERJNIGlobal_DetachThreadFnc)(ROUTERJNIGlobal global);

/* Groups the settings for the virtual machine, the library handle, the functions taken from it and
   the resulting global. They depend on each other in that order: the functions need the library
   loaded, and the global needs the create function and the settings. */
struct ROUTERJniSupport {
    struct QELOsapiLibrary *_libHandle;
    struct QEL_RoutingServiceStringSeq classPath;
    struct QEL_RoutingServiceStringSeq javaOptions;
    int verbosity;
    /* Passed to the create function like verbosity, yet it is not a parameter of
       ROUTERServiceContext_configureJni, so a caller of that function cannot choose it there. */
    int jvmDestructionPolicy;
    ROUTERJNIGlobal_NewFnc jniGlobalCreateFnc;
    ROUTERJNIGlobal_DestroyFnc jniGlobalDeleteFnc;
    ROUTERJNIGlobal_AttachThreadFnc jniGlobalAttachThreadFnc;
    ROUTERJNIGlobal_DetachThreadFnc jniGlobalDetachThreadFnc;
    /* First argument of the destroy, attach and detach functions, so it has to exist before a
       thread can attach and must outlast the last detach. */
    ROUTERJNIGlobal jniGlobal;
};

/* A table of callbacks through which monitoring is plugged in. Each callback takes providerData
   first, which lets an implementation keep its state there instead of in globals. */
struct ROUTERMonitoringProvider {
    void *(*onCreate)(void *providerData, const struct APPUTILSResourceIdentifier *resourceId,
                      const struct ROUTERCfgFileEntityMonitoring *entityMonitoringCfg);
    void (*onStateChange)(void *providerData, int state, void *observable);
    void (*onUpdate)(void *providerData, void *observable);
    void (*onDelete)(void *providerData, void *observable);
    void *providerData;
};

/* Both sizes include the terminating zero: a path may have at most 512 characters and a host name
   at most 256. */
#define ROUTER_SERVICE_CONTEXT_PATH_MAX 513
#define ROUTER_SERVICE_CONTEXT_HOST_NAME_MAX 257
/* The library that runs plug-ins written in Java (loaded only when one is configured). */
#define ROUTER_JNI_LIBRARY_NAME "qelrsjniadapter"

/* Some parts are embedded by value (the monitoring service, Java support, listener, hook and both
   text buffers) and live exactly as long as the context; the rest are reached through pointers.
   Threads and entities keep the address of this struct, so it must stay in place while they run. */
struct ROUTERServiceContext {
    /* Service threads register their workers here as they spawn, so it must be ready before a
       thread starts and remain until the last one has ended. */
    struct ROUTERConcurrency *_concurrency;
    /* A different area from _monitorableEA. Holding the monitorable area through
       ROUTERServiceContext_lockMonitorables does not mean that this one is held. */
    struct REDAExclusiveArea *_serviceEA;
    struct ROUTERStatusPublisher *statusPublisher;
    struct ROUTERPluginManager *pluginLoader;
    QELClock *clock;
    ROUTERInternalClockKind clockKind;
    QELNtpTime startTime;
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoringCfg;
    struct ROUTERMonitoringService statusMonitoringService;
    struct REDAExclusiveArea *_monitorableEA;
    /* The ROUTERMonitoringProvider_* functions below take the context rather than a provider, so
       callers need not know which provider is set here. */
    struct ROUTERMonitoringProvider *monitoringProvider;
    /* One thread for the whole context, created on demand; obtain it through
       ROUTERServiceContext_getSessionPeriodicEventThread instead of reading the field, which may
       not be filled yet. */
    struct ROUTERServiceEventThread *_periodicEventThread;
    char executablePath[ROUTER_SERVICE_CONTEXT_PATH_MAX];
    char *routingServiceName;
    const char *groupName;
    struct ROUTERJniSupport _jniSupport;
    DDS_UnsignedLong appId;
    char hostName[ROUTER_SERVICE_CONTEXT_HOST_NAME_MAX];
    struct QEL_RoutingServiceEntityListener entityListener;
    DDS_Long _enableEntityAdvlogContext;
    struct QEL_RoutingServiceRemoteShutdownHook shutdownHook;
    /* Several threads may ask for the periodic-event thread first; this serialises its creation. */
    struct QELOsapiSemaphore *_periodicEventThreadMutex;
};

int ROUTERServiceContext_initialize(
    struct ROUTERServiceContext *self, DDS_Long enableEntityAdvlogContext,
    const struct QEL_RoutingServiceRemoteShutdownHook *shutdownHook);
/* The discovery thread keeps a pointer to the context and uses it in its thread callbacks, so that
   thread has to be finalized before this is called. */
void ROUTERServiceContext_finalize(struct ROUTERServiceContext *self);

/* The property's clock text wins over the service configuration's; `serviceCfg` may be NULL. */
int ROUTERServiceContext_initializeClock(struct ROUTERServiceContext *self,
                                         const struct QEL_RoutingServiceProperty *property,
                                         const struct ROUTERCfgFileService *serviceCfg);
/* Returns nothing, so a caller learns the outcome from the context and not from a status. */
void ROUTERServiceContext_getClockFromStringI(struct ROUTERServiceContext *self, const char *text);
void ROUTERServiceContext_finalizeClock(struct ROUTERServiceContext *self);
/* The time goes to `now` and the return value is left for the status; check it before using `now`. */
int ROUTERServiceContext_getTime(struct ROUTERServiceContext *self, QELNtpTime *now);

void ROUTERServiceContext_initializeEnvironment(struct ROUTERServiceContext *self,
                                                struct QEL_RoutingServiceEnvironment *env);
void ROUTERServiceContext_invokeShutdownHook(struct ROUTERServiceContext *self);

/* The forwarders from here to ROUTERServiceContext_onAfterStreamEvent come in before and after
   pairs around one operation. They return void, so a listener has no return value with which to
   refuse the operation. */
void ROUTERServiceContext_onBeforeCreateEntity(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onAfterCreateEntity(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onBeforeEntityStateChange(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onAfterEntityStateChange(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onBeforeDeleteEntity(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onAfterDeleteEntity(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx);
void ROUTERServiceContext_onBeforeStreamEvent(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx,
    const struct QEL_RoutingServiceStreamInfo *streamInfo);
void ROUTERServiceContext_onAfterStreamEvent(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx,
    const struct QEL_RoutingServiceStreamInfo *streamInfo);

/* The result belongs to the public service enumeration, whose numbering is separate from the route
   events: convert 8 (ROUTER_ROUTE_EVENT_PAUSED) here rather than casting it. */
QEL_Service_EntityStateKind ROUTERServiceContext_fromRouteEventToEntityStateKind(int routeEvent);

int ROUTERServiceContext_initializeMonitoring(struct ROUTERServiceContext *self,
                                              const char *applicationName);
void ROUTERServiceContext_finalizeMonitoring(struct ROUTERServiceContext *self);
/* Creates the status publisher from the service's monitoring settings unless it exists; 1 or 0. */
int ROUTERServiceContext_assertStatusPublisher(
    struct ROUTERServiceContext *self, const struct ROUTERCfgFileMonitoring *monitoringCfg,
    struct ROUTERServiceParticipantFactory *participantFactory, unsigned int serviceKind);
void ROUTERServiceContext_deleteStatusPublisher(struct ROUTERServiceContext *self);
/* Enter and leave the monitorable area across calls (a host's begin and end of monitorable
 * access); within one scope the engine holds it through ROUTERServiceContext_monitorablesArea. */
void ROUTERServiceContext_lockMonitorables(struct ROUTERServiceContext *self);
/* Needs a matching ROUTERServiceContext_lockMonitorables before it, on error paths too, since no
   guard object releases the area for a caller of this pair. */
void ROUTERServiceContext_unlockMonitorables(struct ROUTERServiceContext *self);

void *ROUTERMonitoringProvider_onCreateResource(
    struct ROUTERServiceContext *self, const struct APPUTILSResourceIdentifier *resourceId,
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoringCfg);
void ROUTERMonitoringProvider_onResourceStateChange(struct ROUTERServiceContext *self, int state,
                                                    void *observable);
void ROUTERMonitoringProvider_onUpdateResource(struct ROUTERServiceContext *self, void *observable);
void ROUTERMonitoringProvider_onDeleteResource(struct ROUTERServiceContext *self, void *observable);

/* Callers share the thread they get here, so none of them may treat it as its own and delete it. */
struct ROUTERServiceEventThread *
ROUTERServiceContext_getSessionPeriodicEventThread(struct ROUTERServiceContext *self);

/* Call this before ROUTERServiceContext_startJava, because the class path, options and verbosity
   are arguments of the function that creates the Java global. */
void ROUTERServiceContext_configureJni(struct ROUTERServiceContext *self,
                                       const struct QEL_RoutingServiceStringSeq *classPath,
                                       const struct QEL_RoutingServiceStringSeq *javaOptions,
                                       int verbosity);
int ROUTERServiceContext_startJava(struct ROUTERServiceContext *self);
struct ROUTERJniSupport *ROUTERServiceContext_getJniSupport(struct ROUTERServiceContext *self);
ROUTERJNIGlobal ROUTERServiceContext_getJniGlobal(struct ROUTERServiceContext *self);
/* Acts on the calling thread, so it must run on the very thread that will execute Java code.
   Nonzero means attached; the discovery thread calls it from its spawn callback. */
int ROUTERServiceContext_attachThreadToJava(struct ROUTERServiceContext *self);
/* Must run on the thread that attached, before that thread ends, and only if its attach succeeded. */
void ROUTERServiceContext_detachThreadFromJava(struct ROUTERServiceContext *self);
/* Detaching a thread goes through the support held here, so attached threads have to be detached
   first. */
void ROUTERServiceContext_finalizeJniSupport(struct ROUTERServiceContext *self);

#ifdef __cplusplus
}

/* Holds the monitorable area for a scope; a failure is logged ("Monitorable EA.") and the caller
 * goes on, as monitoring does not stop for it. */
ROUTERAreaGuard ROUTERServiceContext_monitorablesArea(struct ROUTERServiceContext *self);
#endif

#endif /* router_service_ServiceContext_h */
