/*
 * Holds what the entities of one routing service share: the clock, the exclusive areas, the
 * periodic-event thread, monitoring, the host's hooks and the Java VM.
 * ROUTERServiceContext_initialize comes first and builds only the locking base; the clock is set
 * up next, and monitoring after it, because it needs that clock. The periodic-event thread and the
 * Java VM are created when first asked for. Teardown follows the dependencies: users of the clock
 * go before the clock, and the concurrency object that made the areas goes last. Hooks that were
 * not set are skipped silently, so callers need no checks.
 */
#include "router/service/ServiceContext.h"

#include "router/monitoring/StatusPublisher.h"

#include <cstdio>
#include <cstring>

#include "log/Log.h"
#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "osapi/Library.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "osapi/Utility.h"
#include "router/common/ServiceEventThread.h"
#include "router/config/CfgFileService.h"
#include "router/log/RouterLog.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

/* The mutex around the periodic-event thread's creation and deletion. */
qel::osapi::LockLog periodicThreadLock() {
    return qel::osapi::lockLog(ROUTERLog_path(SUBMODULE), "periodic event thread");
}

// The kind recorded at creation picks the matching delete function, so clock and clockKind must
// change together. Realtime and system share one branch because both come from QELSystemClock_new.
// Any other kind is logged and the clock is left alone.
void deleteClockByKind(QELClock *clock, ROUTERInternalClockKind kind) {
    switch (kind) {
    case ROUTER_REALTIME_CLOCK:
    case ROUTER_SYSTEM_CLOCK:
        QELSystemClock_delete(clock);
        break;
    case ROUTER_MONOTONIC_CLOCK:
        QELMonotonicClock_delete(clock);
        break;
    default:
        ROUTERLog_exception(SUBMODULE, QEL_LOG_UNEXPECTED_EXCEPTION);
        break;
    }
}

// Frees the strings, then the array, and leaves a zeroed sequence that can be filled or finalized
// again. The strings must come from DDS_String_dup, as stringSeqAppend makes them.
void stringSeqFinalize(QEL_RoutingServiceStringSeq *seq) {
    for (DDS_Long i = 0; i < seq->element_count; ++i) {
        DDS_String_free(seq->element_array[i]);
    }
    QELOsapiHeap_free(seq->element_array);
    seq->element_array = nullptr;
    seq->element_count = 0;
    seq->element_count_max = 0;
}

// Grows the capacity to `count` entries; the new entries are NULL.
int stringSeqEnsureMax(QEL_RoutingServiceStringSeq *seq, DDS_Long count) {
    // Capacity never shrinks, and element_count is left to the caller. With a maximum of 5, a
    // request for 3 returns at once, while a request for 8 reallocates from 5 to 8 entries.
    if (count <= seq->element_count_max) {
        return 1;
    }
    auto *array = static_cast<char **>(QELOsapiHeap_reallocateArray(
        seq->element_array, static_cast<size_t>(seq->element_count_max), static_cast<size_t>(count),
        sizeof(char *)));
    // On failure neither the array pointer nor the capacity field is changed, so the sequence
    // still describes its old contents and can be finalized.
    if (array == nullptr) {
        return 0;
    }
    seq->element_array = array;
    seq->element_count_max = count;
    return 1;
}

// Appends a private copy, so the caller keeps ownership of `text`. Growth is by one entry when
// there is no room; callers that know the final size reserve it first with stringSeqEnsureMax and
// so avoid a reallocation per string.
int stringSeqAppend(QEL_RoutingServiceStringSeq *seq, const char *text) {
    if (!stringSeqEnsureMax(seq, seq->element_count + 1)) {
        return 0;
    }
    char *copy = DDS_String_dup(text);
    if (copy == nullptr) {
        return 0;
    }
    // The count rises only after the copy succeeded, so every entry below element_count holds a
    // string.
    seq->element_array[seq->element_count++] = copy;
    return 1;
}

// Forgets every function of the support library, and closes it, so that no later call can reach
// a function that was not found.
void clearJniLibrary(ROUTERJniSupport *jni) {
    // The function pointers lead into this library, so they must not outlive it. The VM object is
    // only forgotten here, not destroyed: when one exists, jniGlobalDeleteFnc has to run before
    // this call.
    if (jni->_libHandle != nullptr) {
        QELOsapiLibrary_close(jni->_libHandle);
    }
    jni->_libHandle = nullptr;
    jni->jniGlobalCreateFnc = nullptr;
    jni->jniGlobalDeleteFnc = nullptr;
    jni->jniGlobalAttachThreadFnc = nullptr;
    jni->jniGlobalDetachThreadFnc = nullptr;
    jni->jniGlobal = nullptr;
}

} // namespace

extern "C" {

// One value for the whole process, not one per context: setting it through any service instance
// changes it for all of them.
ROUTERAdvlogResourceFormatKind ROUTERServiceAdvlog_g_resourceFormatKind =
    ROUTER_ADVLOG_STANDARD_RESOURCE_FORMAT;

void ROUTERServiceAdvlog_setResourceFormatKind(ROUTERAdvlogResourceFormatKind kind) {
    ROUTERServiceAdvlog_g_resourceFormatKind = kind;
}

int ROUTERServiceContext_initialize(
    struct ROUTERServiceContext *self, DDS_Long enableEntityAdvlogContext,
    const struct QEL_RoutingServiceRemoteShutdownHook *shutdownHook) {
    // The last macro argument is the statement run when the pointer is null, so a null context is
    // refused before memset touches it.
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Zeroing first is what lets the error path call ROUTERServiceContext_finalize at any point:
    // whatever was not created yet is still null and is skipped there. It also means that a
    // context in use must not be initialized again without being finalized.
    std::memset(self, 0, sizeof(*self));
    self->_enableEntityAdvlogContext = enableEntityAdvlogContext;
    // ROUTERServiceContext_configureJni later builds the paths of the bundled Java archives from
    // this directory.
    QELOsapiUtility_getSelfDirectoryPath(self->executablePath, ROUTER_SERVICE_CONTEXT_PATH_MAX);
    // No clock exists after this function. ROUTERServiceContext_initializeClock has to run before
    // time is read, monitoring is set up or the periodic-event thread is requested.
    self->clockKind = ROUTER_INVALID_CLOCK;
    self->clock = nullptr;

    self->_concurrency = ROUTERConcurrency_new();
    if (self->_concurrency == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "service instance concurrency infrastructure");
        goto done;
    }
    self->_serviceEA = ROUTERConcurrency_createExclusiveArea(
        self->_concurrency, ROUTERConcurrency_SERVICE_EA_LEVEL, "RS_SERVICE_EA");
    if (self->_serviceEA == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "RS_SERVICE_EA");
        goto done;
    }
    self->_periodicEventThreadMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_periodicEventThreadMutex == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "periodic event thread mutex");
        goto done;
    }
    self->appId = static_cast<DDS_UnsignedLong>(QELOsapiProcess_getId());
    // A missing host name is only a warning; the service can run without it, so initialization
    // goes on.
    if (!QELOsapiHost_getHostName(self->hostName, ROUTER_SERVICE_CONTEXT_HOST_NAME_MAX)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_GET_FAILURE_s, "host name");
    }
    // The hook structure is copied, so the caller's structure may go away, but the
    // shutdown_hook_data it points to must stay valid for as long as the hook can be invoked.
    if (shutdownHook != nullptr) {
        self->shutdownHook = *shutdownHook;
    }
    return 1;
done:
    ROUTERServiceContext_finalize(self);
    return 0;
}

// Accepts null and a partly initialized context, and clears each pointer as its object goes. The
// Java VM and its library are not released here: ROUTERServiceContext_finalizeJniSupport does that
// as a separate call.
void ROUTERServiceContext_finalize(struct ROUTERServiceContext *self) {
    if (self == nullptr) {
        return;
    }
    stringSeqFinalize(&self->_jniSupport.classPath);
    stringSeqFinalize(&self->_jniSupport.javaOptions);
    // Monitoring was given both the clock and the concurrency object, so it is finalized while the
    // two still exist.
    ROUTERServiceContext_finalizeMonitoring(self);
    ROUTERServiceContext_deleteStatusPublisher(self);
    // The periodic-event thread reads the clock: it goes first, and a thread that does not stop
    // keeps it.
    if (self->_periodicEventThread != nullptr &&
        ROUTERServiceEventThread_delete(self->_periodicEventThread)) {
        self->_periodicEventThread = nullptr;
    }
    if (self->clock != nullptr && self->_periodicEventThread == nullptr) {
        deleteClockByKind(self->clock, self->clockKind);
        self->clock = nullptr;
    }
    self->clockKind = ROUTER_INVALID_CLOCK;
    DDS_String_free(self->routingServiceName);
    self->routingServiceName = nullptr;
    if (self->_periodicEventThreadMutex != nullptr) {
        QELOsapiSemaphore_delete(self->_periodicEventThreadMutex);
        self->_periodicEventThreadMutex = nullptr;
    }
    // The area is deleted through the concurrency object that created it, which is why that object
    // is deleted after it.
    if (self->_serviceEA != nullptr) {
        ROUTERConcurrency_deleteExclusiveArea(self->_concurrency, self->_serviceEA);
        self->_serviceEA = nullptr;
    }
    if (self->_concurrency != nullptr) {
        ROUTERConcurrency_delete(self->_concurrency);
        self->_concurrency = nullptr;
    }
}

/* ---- Clock ------------------------------------------------------------------------------------
 */

void ROUTERServiceContext_getClockFromStringI(struct ROUTERServiceContext *self, const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, text, return );
    int unavailable = 0;
    const char *cursor = text;
    // Expects a context without a clock, since the loop runs only while there is none. The first
    // name in the list that yields a clock therefore wins, and later names are not looked at.
    while (self->clock == nullptr) {
        const char *end = std::strchr(cursor, ',');
        // The token is a slice of `text` without its own terminator, so its length is tracked
        // beside it. An empty list gives length 0, matches nothing and leaves at the missing
        // comma.
        size_t length = end == nullptr ? std::strlen(cursor) : static_cast<size_t>(end - cursor);
        const char *token = cursor;
        // Only spaces are trimmed, at both ends. For "monotonic, system" the second slice is "
        // system" with length 7, which becomes "system" with length 6 and then matches.
        while (length > 0 && *token == ' ') {
            ++token;
            --length;
        }
        while (length > 0 && token[length - 1] == ' ') {
            --length;
        }
        // Comparing the length as well as the characters demands a whole-word match: "monotonicx"
        // has length 10 and is refused. Names are case-sensitive, and an unknown name is passed
        // over without a message as long as another one in the list works.
        if (length == 9 && std::strncmp(token, "monotonic", 9) == 0) {
            if (QELMonotonicClockUtility_isSupported()) {
                self->clock = QELMonotonicClock_new();
                self->clockKind = ROUTER_MONOTONIC_CLOCK;
            } else {
                // A correct name on a platform without that clock is remembered, so that the user
                // is not told the value is invalid. With "monotonic,system" on such a platform the
                // search simply moves on and ends with the system clock.
                unavailable = 1;
            }
        } else if (length == 8 && std::strncmp(token, "realtime", 8) == 0) {
            self->clock = QELSystemClock_new();
            self->clockKind = ROUTER_REALTIME_CLOCK;
        } else if (length == 6 && std::strncmp(token, "system", 6) == 0) {
            self->clock = QELSystemClock_new();
            self->clockKind = ROUTER_SYSTEM_CLOCK;
        }
        if (end == nullptr) {
            break;
        }
        cursor = end + 1;
    }
    // The kind may have been set by an attempt that produced no clock, so it is put back to
    // invalid here. The caller sees the failure as a null clock, since this function returns
    // nothing.
    if (self->clock == nullptr) {
        self->clockKind = ROUTER_INVALID_CLOCK;
        if (!unavailable) {
            char reason[1024];
            std::snprintf(reason, sizeof(reason),
                          "The clock because of the invalid property value (%s). Acceptable "
                          "values are %s, %s and %s. You can specify multiple values in a "
                          "comma-separated list, with items ordered by their preference.\n",
                          text, "monotonic", "realtime", "system");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, reason);
        }
    }
}

int ROUTERServiceContext_initializeClock(struct ROUTERServiceContext *self,
                                         const struct QEL_RoutingServiceProperty *property,
                                         const struct ROUTERCfgFileService *serviceCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // A clock left from an earlier load is replaced, never leaked.
    ROUTERServiceContext_finalizeClock(self);
    // The host's property outranks the configuration file, which outranks the default. A source
    // that is present but unusable does not fall through to the next: with "bogus" in the property
    // and "system" in the configuration, the call fails.
    if (property != nullptr && property->internal_clock != nullptr) {
        ROUTERServiceContext_getClockFromStringI(self, property->internal_clock);
    } else if (serviceCfg != nullptr && serviceCfg->internalClock != nullptr) {
        ROUTERServiceContext_getClockFromStringI(self, serviceCfg->internalClock);
    } else if (QELMonotonicClockUtility_isSupported()) {
        self->clock = QELMonotonicClock_new();
        self->clockKind = ROUTER_MONOTONIC_CLOCK;
    } else {
        self->clock = QELSystemClock_new();
        self->clockKind = ROUTER_REALTIME_CLOCK;
    }
    if (self->clock == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "internal clock");
        self->clockKind = ROUTER_INVALID_CLOCK;
        return 0;
    }
    // The start time is recorded for later use, and reading it also proves that the clock works
    // before anything depends on it.
    if (!self->clock->getTime(self->clock, &self->startTime)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "getTime");
        // Only the failed step is undone: the rest of the context stays usable.
        ROUTERServiceContext_finalizeClock(self);
        return 0;
    }
    return 1;
}

void ROUTERServiceContext_finalizeClock(struct ROUTERServiceContext *self) {
    if (self == nullptr) {
        return;
    }
    // The periodic-event thread and the monitoring scheduler read the clock: they go before it,
    // and the thread is created again with the next clock when first needed.
    // A thread that does not stop keeps the clock.
    if (self->_periodicEventThread != nullptr) {
        // This is the mutex ROUTERServiceContext_getSessionPeriodicEventThread creates the thread
        // under, so that creation and deletion do not overlap.
        qel::osapi::ScopedSemaphore lock({self->_periodicEventThreadMutex}, periodicThreadLock());
        if (ROUTERServiceEventThread_delete(self->_periodicEventThread)) {
            self->_periodicEventThread = nullptr;
        }
    }
    // The monitoring service keeps its own copy of the clock pointer. It is dropped before the
    // clock is deleted, but only when it is this clock, so that no stale pointer remains.
    if (self->statusMonitoringService._eventThreadsClock == self->clock) {
        self->statusMonitoringService._eventThreadsClock = nullptr;
    }
    if (self->clock != nullptr && self->_periodicEventThread == nullptr) {
        deleteClockByKind(self->clock, self->clockKind);
        self->clock = nullptr;
    }
    self->clockKind = ROUTER_INVALID_CLOCK;
}

int ROUTERServiceContext_getTime(struct ROUTERServiceContext *self, QELNtpTime *now) {
    // The condition given to this macro names the bad case, not the required one. Both pointers
    // must be set.
    ROUTERLog_precondition(SUBMODULE, self == nullptr || now == nullptr, return 0);
    if (self->clock == nullptr || !self->clock->getTime(self->clock, now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "current time");
        return 0;
    }
    return 1;
}

/* ---- Plug-in calls ----------------------------------------------------------------------------
 */

void ROUTERServiceContext_initializeEnvironment(struct ROUTERServiceContext *self,
                                                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    // The error fields are reset on every call, so an environment that is used again does not
    // carry an earlier plug-in error into the next call.
    env->error.error_code = 0;
    env->error.nativeCode = 0;
    env->error.message[0] = '\0';
    env->_reserved = nullptr;
    // Reads the field directly instead of calling ROUTERServiceContext_getJniGlobal, which would
    // start a VM. Services without Java plug-ins therefore pass null here and never load the
    // library.
    env->_jniGlobal = self->_jniSupport.jniGlobal;
    const unsigned int mask = QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE);
    // The mask can have several bits set, so the tests run from the most to the least detailed
    // level and the first hit wins. With the warning and exception bits set the plug-in gets WARN;
    // with none of these bits it gets NONE.
    if (mask & QEL_LOG_BIT_DEBUG) {
        env->verbosity = QEL_ROUTING_SERVICE_VERBOSITY_DEBUG;
    } else if (mask & QEL_LOG_BIT_LOCAL) {
        env->verbosity = QEL_ROUTING_SERVICE_VERBOSITY_INFO;
    } else if (mask & QEL_LOG_BIT_WARN) {
        env->verbosity = QEL_ROUTING_SERVICE_VERBOSITY_WARN;
    } else if (mask & QEL_LOG_BIT_EXCEPTION) {
        env->verbosity = QEL_ROUTING_SERVICE_VERBOSITY_EXCEPTION;
    } else {
        env->verbosity = QEL_ROUTING_SERVICE_VERBOSITY_NONE;
    }
}

void ROUTERServiceContext_invokeShutdownHook(struct ROUTERServiceContext *self) {
    // Having no hook is normal and does nothing. The host's own data pointer is handed back as the
    // only argument.
    if (self != nullptr && self->shutdownHook.on_shutdown != nullptr) {
        self->shutdownHook.on_shutdown(self->shutdownHook.shutdown_hook_data);
    }
}

/* ---- Entity listener --------------------------------------------------------------------------
 */

#define ROUTER_CONTEXT_FORWARDER(name, hook)                                                       \
    void ROUTERServiceContext_##name(struct ROUTERServiceContext *self,                            \
                                     const struct QEL_RoutingServiceEntityListenerContext *ctx) {  \
        if (self != nullptr && self->entityListener.hook != nullptr) {                             \
            self->entityListener.hook(self->entityListener.listener_data, ctx);                    \
        }                                                                                          \
    }

// Each line expands to a complete function, here ROUTERServiceContext_onBeforeCreateEntity, which
// calls the listener's on_before_create with listener_data first. The full names appear nowhere
// else in this file, so a text search for one will not find its definition. The functions run the
// listener in the calling thread and add no lock.
ROUTER_CONTEXT_FORWARDER(onBeforeCreateEntity, on_before_create)
ROUTER_CONTEXT_FORWARDER(onAfterCreateEntity, on_after_create)
ROUTER_CONTEXT_FORWARDER(onBeforeEntityStateChange, on_before_state_change)
ROUTER_CONTEXT_FORWARDER(onAfterEntityStateChange, on_after_state_change)
ROUTER_CONTEXT_FORWARDER(onBeforeDeleteEntity, on_before_delete)
ROUTER_CONTEXT_FORWARDER(onAfterDeleteEntity, on_after_delete)

void ROUTERServiceContext_onBeforeStreamEvent(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx,
    const struct QEL_RoutingServiceStreamInfo *streamInfo) {
    // Written out rather than generated because stream events carry the stream information as a
    // third argument, which the macro has no place for.
    if (self != nullptr && self->entityListener.on_before_stream_event != nullptr) {
        self->entityListener.on_before_stream_event(self->entityListener.listener_data, ctx,
                                                    streamInfo);
    }
}

void ROUTERServiceContext_onAfterStreamEvent(
    struct ROUTERServiceContext *self, const struct QEL_RoutingServiceEntityListenerContext *ctx,
    const struct QEL_RoutingServiceStreamInfo *streamInfo) {
    if (self != nullptr && self->entityListener.on_after_stream_event != nullptr) {
        self->entityListener.on_after_stream_event(self->entityListener.listener_data, ctx,
                                                   streamInfo);
    }
}

// Only these four route events correspond to an entity state. Any other event gives the invalid
// state, which callers can use to tell that there is no state to report.
QEL_Service_EntityStateKind ROUTERServiceContext_fromRouteEventToEntityStateKind(int routeEvent) {
    switch (routeEvent) {
    case ROUTER_ROUTE_EVENT_STARTED:
        return QEL_Service_STARTED_ENTITY_STATE;
    case ROUTER_ROUTE_EVENT_STOPPED:
        return QEL_Service_STOPPED_ENTITY_STATE;
    case ROUTER_ROUTE_EVENT_RUNNING:
        return QEL_Service_RUNNING_ENTITY_STATE;
    case ROUTER_ROUTE_EVENT_PAUSED:
        return QEL_Service_PAUSED_ENTITY_STATE;
    default:
        return QEL_Service_INVALID_ENTITY_STATE;
    }
}

/* ---- Monitoring -------------------------------------------------------------------------------
 */

int ROUTERServiceContext_initializeMonitoring(struct ROUTERServiceContext *self,
                                              const char *applicationName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationName, return 0);
    // Set up again by every load: what an earlier load left is released first.
    ROUTERServiceContext_finalizeMonitoring(self);
    // Monitoring is built on the service clock, so ROUTERServiceContext_initializeClock must have
    // succeeded before. A load that replaces the clock has to run this again afterwards.
    if (self->clock == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                            "entity status ROUTERMonitoringService");
        return 0;
    }
    // The release above should leave the monitoring service stopped. If it still reports started,
    // it is not initialized over its running state and the call fails instead.
    if (ROUTERMonitoringService_isStarted(&self->statusMonitoringService) ||
        !ROUTERMonitoringService_initialize(&self->statusMonitoringService, self->clock,
                                            self->_concurrency, applicationName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                            "entity status ROUTERMonitoringService");
        return 0;
    }
    self->_monitorableEA = ROUTERConcurrency_createExclusiveArea(
        self->_concurrency, ROUTERConcurrency_MONITORABLE_EA_LEVEL, "RS_MONITORABLE_EA");
    if (self->_monitorableEA == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "RS_MONITORABLE_EA");
        // Only the failed step is undone.
        ROUTERServiceContext_finalizeMonitoring(self);
        return 0;
    }
    return 1;
}

// Can be called repeatedly and on a context whose monitoring was never set up. The monitoring
// service is finalized before the area is removed, and from then on
// ROUTERServiceContext_lockMonitorables only logs a failure.
void ROUTERServiceContext_finalizeMonitoring(struct ROUTERServiceContext *self) {
    if (self == nullptr) {
        return;
    }
    ROUTERMonitoringService_finalize(&self->statusMonitoringService);
    if (self->_monitorableEA != nullptr) {
        ROUTERConcurrency_deleteExclusiveArea(self->_concurrency, self->_monitorableEA);
        self->_monitorableEA = nullptr;
    }
}

int ROUTERServiceContext_assertStatusPublisher(
    struct ROUTERServiceContext *self, const struct ROUTERCfgFileMonitoring *monitoringCfg,
    struct ROUTERServiceParticipantFactory *participantFactory, unsigned int serviceKind) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Repeated calls are cheap and succeed, but they keep the existing publisher: a different
    // `monitoringCfg` has no effect until ROUTERServiceContext_deleteStatusPublisher has run.
    if (self->statusPublisher != nullptr) {
        return 1;
    }
    // The publisher is created with the service name, so routingServiceName has to be set before
    // the first call.
    self->statusPublisher =
        ROUTERStatusPublisher_new(monitoringCfg, participantFactory, self->routingServiceName,
                                  static_cast<DDS_ServiceQosPolicyKind>(serviceKind));
    if (self->statusPublisher == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "status publisher");
        return 0;
    }
    return 1;
}

void ROUTERServiceContext_deleteStatusPublisher(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->statusPublisher != nullptr) {
        ROUTERStatusPublisher_delete(self->statusPublisher);
        self->statusPublisher = nullptr;
    }
}

void ROUTERServiceContext_lockMonitorables(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The area exists only between ROUTERServiceContext_initializeMonitoring and
    // ROUTERServiceContext_finalizeMonitoring. The null test comes first, so the concurrency layer
    // is not called without one.
    if (self->_monitorableEA == nullptr ||
        !ROUTERConcurrency_enterExclusiveArea(self->_concurrency, self->_monitorableEA)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "Monitorable EA.");
    }
}

void ROUTERServiceContext_unlockMonitorables(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_monitorableEA == nullptr ||
        !ROUTERConcurrency_leaveExclusiveArea(self->_concurrency, self->_monitorableEA)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Monitorable EA.");
    }
}

void *ROUTERMonitoringProvider_onCreateResource(
    struct ROUTERServiceContext *self, const struct APPUTILSResourceIdentifier *resourceId,
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoringCfg) {
    // Null is also the normal answer when no provider is set, so callers must not take it for an
    // error by itself. A provider that is set must supply all four functions, because they are
    // called without a check of their own.
    if (self == nullptr || self->monitoringProvider == nullptr) {
        return nullptr;
    }
    return self->monitoringProvider->onCreate(self->monitoringProvider->providerData, resourceId,
                                              entityMonitoringCfg);
}

void ROUTERMonitoringProvider_onResourceStateChange(struct ROUTERServiceContext *self, int state,
                                                    void *observable) {
    if (self != nullptr && self->monitoringProvider != nullptr) {
        self->monitoringProvider->onStateChange(self->monitoringProvider->providerData, state,
                                                observable);
    }
}

void ROUTERMonitoringProvider_onUpdateResource(struct ROUTERServiceContext *self,
                                               void *observable) {
    if (self != nullptr && self->monitoringProvider != nullptr) {
        self->monitoringProvider->onUpdate(self->monitoringProvider->providerData, observable);
    }
}

void ROUTERMonitoringProvider_onDeleteResource(struct ROUTERServiceContext *self,
                                               void *observable) {
    if (self != nullptr && self->monitoringProvider != nullptr) {
        self->monitoringProvider->onDelete(self->monitoringProvider->providerData, observable);
    }
}

/* ---- Periodic events --------------------------------------------------------------------------
 */

struct ROUTERServiceEventThread *
ROUTERServiceContext_getSessionPeriodicEventThread(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The lookup and the creation happen under one lock. Otherwise two sessions starting together
    // could both find no thread and create two, one of which would be lost.
    qel::osapi::ScopedSemaphore lock({self->_periodicEventThreadMutex}, periodicThreadLock());
    if (!lock.held()) {
        return nullptr;
    }
    if (self->_periodicEventThread == nullptr) {
        // Without a clock nothing is created and null is returned. Since the field stays null
        // after a failure, a later call tries again, for example once a clock has been set up.
        if (self->clock != nullptr) {
            self->_periodicEventThread = ROUTERServiceEventThread_new(
                self->_concurrency, self->clock, 16, "qRsDisc#####Evt");
        }
        if (self->_periodicEventThread == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                "periodic event generation thread");
        }
    }
    // The context keeps ownership: callers share this one thread and must not delete it. The
    // pointer ends with the clock, because ROUTERServiceContext_finalizeClock deletes the thread.
    return self->_periodicEventThread;
}

/* ---- Java -------------------------------------------------------------------------------------
 */

void ROUTERServiceContext_configureJni(struct ROUTERServiceContext *self,
                                       const struct QEL_RoutingServiceStringSeq *classPath,
                                       const struct QEL_RoutingServiceStringSeq *javaOptions,
                                       int verbosity) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERJniSupport *jni = &self->_jniSupport;
    // These settings are only stored here and are read when ROUTERServiceContext_startJava creates
    // the VM. Changing them while a VM exists does not affect that VM.
    jni->verbosity = verbosity;
    jni->jvmDestructionPolicy = 0;
    // Both lists are rebuilt from nothing, so a second load does not add to the entries of the
    // first.
    stringSeqFinalize(&jni->javaOptions);
    stringSeqFinalize(&jni->classPath);

    // "-Xrs" is appended once when any option other than "disableXrs" is configured.
    int wantsXrs = 0;
    // A null sequence counts as an empty one.
    const DDS_Long optionCount = javaOptions != nullptr ? javaOptions->element_count : 0;
    for (DDS_Long i = 0; i < optionCount; ++i) {
        if (std::strcmp(javaOptions->element_array[i], "disableXrs") != 0) {
            wantsXrs = 1;
        }
    }
    // Reserves one entry more than the configured options, for the possible "-Xrs". With 3 options
    // the capacity is 4 and none of the appends below reallocates.
    if (!stringSeqEnsureMax(&jni->javaOptions, optionCount + 1)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                            "Length in Java options sequence");
        return;
    }
    for (DDS_Long i = 0; i < optionCount; ++i) {
        if (!stringSeqAppend(&jni->javaOptions, javaOptions->element_array[i])) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy Java option");
            return;
        }
    }
    if (wantsXrs && !stringSeqAppend(&jni->javaOptions, "-Xrs")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy Java option");
        return;
    }

    const DDS_Long classPathCount = classPath != nullptr ? classPath->element_count : 0;
    // The 4 extra entries are the bundled archives added below: 2 directories times 2 jars.
    if (!stringSeqEnsureMax(&jni->classPath, classPathCount + 4)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                            "Length in classpath sequence");
        return;
    }
    // The configured entries go first. Java searches the class path in order, so a class found in
    // one of them is used before a class of the same name in the bundled archives.
    for (DDS_Long i = 0; i < classPathCount; ++i) {
        if (!stringSeqAppend(&jni->classPath, classPath->element_array[i])) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate class path string");
            return;
        }
    }
    // Each jar is listed under both parents of the executable's directory, two and four levels up,
    // without testing which exists. A class path entry that does not exist is ignored by Java.
    static const char *const directories[] = {"../../", "../../../../"};
    static const char *const jars[] = {"qelrsadapterd.jar", "voxajavad.jar"};
    for (const char *directory : directories) {
        for (const char *jar : jars) {
            char entry[513];
            // With executablePath "/opt/x/bin" the first entry is
            // "/opt/x/bin/../..//lib/java/qelrsadapterd.jar", which leads to /opt/lib/java.
            const int written = std::snprintf(entry, sizeof(entry), "%s/%s/lib/java/%s",
                                              self->executablePath, directory, jar);
            // snprintf returns the length the full text would have had, so 513 or more means it
            // was cut. A cut path is not added: the call logs and stops there.
            if (written < 0 || written >= static_cast<int>(sizeof(entry)) ||
                !stringSeqAppend(&jni->classPath, entry)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate class path string");
                return;
            }
        }
    }
}

int ROUTERServiceContext_startJava(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERJniSupport *jni = &self->_jniSupport;
    // The handle alone is enough to tell that Java is running, because every failure below clears
    // it again.
    if (jni->_libHandle != nullptr) {
        return 1;
    }
    char fileName[513];
    if (!QELOsapiLibrary_getFullSharedLibraryName(fileName, sizeof(fileName),
                                                  ROUTER_JNI_LIBRARY_NAME)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load routing service java support");
        return 0;
    }
    // RTLD_NOW has undefined symbols resolved at load time, so a missing dependency shows up here
    // and not in the middle of a later call.
    jni->_libHandle = QELOsapiLibrary_open(fileName, QEL_OSAPI_LIBRARY_RTLD_NOW);
    if (jni->_libHandle == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load routing service java support");
        return 0;
    }
    jni->jniGlobalCreateFnc = reinterpret_cast<ROUTERJNIGlobal_NewFnc>(
        QELOsapiLibrary_getSymbolAddress(jni->_libHandle, "ROUTERJNIGlobal_new"));
    if (jni->jniGlobalCreateFnc == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load jni support create function");
        goto done;
    }
    jni->jniGlobalDeleteFnc = reinterpret_cast<ROUTERJNIGlobal_DestroyFnc>(
        QELOsapiLibrary_getSymbolAddress(jni->_libHandle, "ROUTERJNIGlobal_destroy"));
    // The delete, attach and detach functions are as necessary as the create function. Other
    // methods call them without a test, relying on a non-null jniGlobal to mean that all four were
    // found.
    if (jni->jniGlobalDeleteFnc == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load jni support delete function");
        goto done;
    }
    jni->jniGlobalAttachThreadFnc = reinterpret_cast<ROUTERJNIGlobal_AttachThreadFnc>(
        QELOsapiLibrary_getSymbolAddress(jni->_libHandle, "ROUTERJNIGlobal_attachCurrentThreadP"));
    if (jni->jniGlobalAttachThreadFnc == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load jni support attach thread function");
        goto done;
    }
    jni->jniGlobalDetachThreadFnc = reinterpret_cast<ROUTERJNIGlobal_DetachThreadFnc>(
        QELOsapiLibrary_getSymbolAddress(jni->_libHandle, "ROUTERJNIGlobal_detachCurrentThread"));
    if (jni->jniGlobalDetachThreadFnc == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load jni support detach function");
        goto done;
    }
    // The VM is created last, when the functions needed to use and destroy it are known to be
    // present.
    jni->jniGlobal = jni->jniGlobalCreateFnc(&jni->classPath, &jni->javaOptions, jni->verbosity,
                                             jni->jvmDestructionPolicy);
    if (jni->jniGlobal == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "Java Virtual Machine and Java environment");
        goto done;
    }
    return 1;
done:
    // A half-loaded library is never kept: a later call starts again from the beginning.
    clearJniLibrary(jni);
    return 0;
}

// The single way to the Java functions: it starts the VM on first use. A non-null result means
// that the VM and all four functions are ready; null means the start failed, and the next call
// tries again.
struct ROUTERJniSupport *ROUTERServiceContext_getJniSupport(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (self->_jniSupport.jniGlobal == nullptr && !ROUTERServiceContext_startJava(self)) {
        return nullptr;
    }
    return &self->_jniSupport;
}

ROUTERJNIGlobal ROUTERServiceContext_getJniGlobal(struct ROUTERServiceContext *self) {
    ROUTERJniSupport *jni = ROUTERServiceContext_getJniSupport(self);
    return jni != nullptr ? jni->jniGlobal : nullptr;
}

// Must run on the thread that is to call Java, since attachment belongs to the current thread. It
// may also be the call that starts the VM.
int ROUTERServiceContext_attachThreadToJava(struct ROUTERServiceContext *self) {
    ROUTERJniSupport *jni = ROUTERServiceContext_getJniSupport(self);
    if (jni == nullptr) {
        return 0;
    }
    return jni->jniGlobalAttachThreadFnc(jni->jniGlobal) != nullptr ? 1 : 0;
}

void ROUTERServiceContext_detachThreadFromJava(struct ROUTERServiceContext *self) {
    ROUTERJniSupport *jni = ROUTERServiceContext_getJniSupport(self);
    if (jni != nullptr) {
        jni->jniGlobalDetachThreadFnc(jni->jniGlobal);
    }
}

void ROUTERServiceContext_finalizeJniSupport(struct ROUTERServiceContext *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERJniSupport *jni = &self->_jniSupport;
    // Without a VM there is nothing to undo, because a failed start has already closed the
    // library. This also makes a second call harmless.
    if (jni->jniGlobal == nullptr) {
        return;
    }
    ROUTERLog_precondition(SUBMODULE, self->_jniSupport.jniGlobalDeleteFnc == ((void *)0), return );
    ROUTERLog_precondition(SUBMODULE, self->_jniSupport._libHandle == ((void *)0), return );
    // The delete function lives in the library, so the VM is destroyed before the library is
    // closed. After that a new ROUTERServiceContext_getJniSupport call would start from the
    // beginning.
    jni->jniGlobalDeleteFnc(jni->jniGlobal);
    clearJniLibrary(jni);
}

} // extern "C"

// Stands outside the C linkage block because it returns a C++ object by value. The guard covers
// the same area as ROUTERServiceContext_lockMonitorables; a null context gives it null pointers
// instead of being dereferenced.
ROUTERAreaGuard ROUTERServiceContext_monitorablesArea(struct ROUTERServiceContext *self) {
    return ROUTERAreaGuard(self != nullptr ? self->_concurrency : nullptr,
                           self != nullptr ? self->_monitorableEA : nullptr, "Monitorable EA.",
                           SUBMODULE);
}
