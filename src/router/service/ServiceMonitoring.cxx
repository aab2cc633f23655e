/* The service's monitoring switches: the instrumentation (status publisher, monitoring threads
 * and the monitoring provider), the service's own observable, the remote update of the
 * monitoring settings down the entity tree, and the distributed logger. */
/* The generated types come before the engine's public header (see RoutingService.h). */
#include "router/monitoring/MonitoringProviderImpl.h"
#include "router/service/Service.h"

#include "distlog/DistLogger.h"
#include "log/DistLogOptions.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/DomainRoute.h"
#include "router/service/EntityReport.h"
#include "router/service/Session.h"
#include "router/service/StreamPort.h"
#include "router/service/TopicRoute.h"

#include <functional>

// Keeps monitoring in two layers: instrumentation shared through the service context, and
// observables of single entities that publish through it. An update enters at
// ROUTERService_updateMonitoringCfg, which checks it against what is running, stores it, switches
// the service itself and then walks domain routes, sessions, auto routes, routes and ports with
// one MonitoringUpdate. Instrumentation comes up before the entities are updated and goes down
// after them, since their updates work through the same context. The flags
// _isInstrumentationStarted and _monitoringStarted record the two layers separately. The
// distributed logger is independent of both and has its own ownership flag.
#define SUBMODULE ROUTER_SUBMODULE_MASK_SERVICE

namespace {

// Gets back from the provider interface stored in the context to the implementation object around
// it, which providerData has to point to. Null when no provider is installed, as for service kinds
// other than routing.
ROUTERMonitoringProviderImpl *providerImpl(ROUTERService *self) {
    return self->context.monitoringProvider != nullptr
               ? static_cast<ROUTERMonitoringProviderImpl *>(
                     self->context.monitoringProvider->providerData)
               : nullptr;
}

// Compares field by field without normalizing: 1 s 0 ns equals 1 s 0 ns, but 0 s 1000000000 ns
// counts as different from it.
bool sameDuration(const DDS_Duration_t &left, const DDS_Duration_t &right) {
    return left.sec == right.sec && left.nanosec == right.nanosec;
}

/* What a monitoring update of the service changes in every entity below it. */
struct MonitoringUpdate {
    // Needed to reach the monitoring provider when an observable has to be rescheduled.
    ROUTERServiceContext *context;
    // Points into the service's configuration, which already holds the new settings when the walk
    // over the entities begins.
    const ROUTERCfgFileMonitoring *general;
    bool enabledChanged;         // general monitoring was switched on or off
    bool startedInstrumentation; // ... and on, by this update
};

/* The entity's update: takes the settings, switches its monitoring and sets `periodChanged` when
 * it keeps publishing with another period; 1 or 0. */
using EntityUpdate =
    std::function<int(const ROUTERCfgFileEntityMonitoring *settings, int *periodChanged)>;

/* Applies the new general settings to one entity: what its own settings leave out is
 * inherited (the sampling period only where `inheritSamplingPeriod`), its enabled flag stands
 * only while general monitoring is on, and the entity is updated through `apply` when anything
 * changed for it (or, with `always`, in any case). A flag it gives is put back afterwards unless
 * `keepFlag`. An observable that keeps running with a new publication period is rescheduled.
 * 1 or 0. */
int updateEntityMonitoring(const MonitoringUpdate &update, ROUTERCfgFileEntityMonitoring *current,
                           bool inheritSamplingPeriod, bool always, bool keepFlag,
                           void *const *observable, const EntityUpdate &apply) {
    const ROUTERCfgFileMonitoring *general = update.general;
    // Inherited values are filled into this copy. The presence flags are left as they are, so a
    // value taken from the general settings does not turn into one that the entity gave itself.
    ROUTERCfgFileEntityMonitoring settings;
    if (!ROUTERCfgFileEntityMonitoring_initialize(&settings) ||
        ROUTERCfgFileEntityMonitoring_copy(&settings, current) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "entity monitoring");
        return 0;
    }
    // Decides whether `apply` is called. An entity that leaves out a value is marked even if the
    // general value is the same as before, because old and new are not compared here.
    bool marked = always;
    if (!settings.pubPeriodPresent) {
        settings.publishStatusPeriod = general->publishStatusPeriod;
        marked = true;
    }
    if (inheritSamplingPeriod && !settings.statsSamplingPeriodPresent) {
        settings.statsSamplingPeriod = general->statsSamplingPeriod;
        marked = true;
    }
    if (!settings.statistics.present) {
        settings.statistics = general->statistics;
        marked = true;
    }
    // Follows the general settings without marking the entity: on its own it is no reason to
    // update, but it travels along when something else is.
    settings.ignoreInitializationFailure = general->ignoreInitializationFailure;
    // Read before `apply` runs, since the update may write the effective flag into the same
    // settings.
    const DDS_Boolean configured = current->enabled;
    const bool restore = settings.enabledPresent && !general->enabled && !keepFlag;
    // The effective flag in three cases: general off and entity flag 1 gives 0, with the 1 put
    // back later if `restore` is set; general on and no entity flag gives 1; general on and entity
    // flag 0 stays 0, and the flag then marks nothing.
    if (!(settings.enabledPresent && general->enabled)) {
        settings.enabled = general->enabled;
        marked = true;
    } else if (update.startedInstrumentation && settings.enabled) {
        // Monitoring was off until now: an entity that asks for it must be switched on.
        marked = true;
    }
    int periodChanged = 0;
    // An entity with nothing to change counts as a success and leaves periodChanged at 0, so it is
    // not rescheduled either.
    const int ok = !marked || apply(&settings, &periodChanged);
    if (restore) {
        current->enabled = configured;
    }
    // The observable is read through the pointer only now, after `apply`, because switching
    // monitoring on or off can create or remove it. A value fetched before the call could be out
    // of date.
    if (ok && periodChanged && *observable != nullptr) {
        ROUTERMonitoringProvider_onUpdateResource(update.context, *observable);
    }
    ROUTERCfgFileEntityMonitoring_finalize(&settings);
    return ok;
}

/* Input and output ports follow only a change of the general switch; a port that fails fails
 * the update, as any other entity does. */
int updatePortMonitoring(const MonitoringUpdate &update, ROUTERCfgFileRouteStreamPort *port) {
    // A new period or new statistics without a change of the general switch ends here with
    // success. When the switch did change, `always` is passed, so the port is updated even if its
    // own settings leave nothing out.
    if (!update.enabledChanged) {
        return 1;
    }
    auto *engine = static_cast<ROUTERStreamPort *>(port->object);
    // Stands in for the observable of a port without an engine object, so that the shared helper
    // can dereference its argument in either case. It has to live until the helper returns, as a
    // local does here.
    void *const noObservable = nullptr;
    if (!updateEntityMonitoring(
            update, &port->_parent.entityMonitoring, true, true, true,
            engine != nullptr ? &engine->_observable : &noObservable,
            [port](const ROUTERCfgFileEntityMonitoring *settings, int *changed) {
                // The stream port call reports through a DDS_Long while the helper expects an int,
                // so the result goes through a local instead of a cast pointer.
                DDS_Long updated = 0;
                const int ok = ROUTERStreamPort_updateMonitoringCfg(&updated, port, settings);
                *changed = updated;
                return ok;
            })) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update stream port monitoring");
        return 0;
    }
    return 1;
}

// Updates the route itself, then its input ports, then its output ports. The first failure ends
// the walk and is passed up, so ports after the failing one are not visited, while the entities
// before it keep what they were given.
int updateRouteMonitoring(const MonitoringUpdate &update, ROUTERCfgFileTopicRoute *route) {
    auto *engine = static_cast<ROUTERTopicRoute *>(route->_parent.object);
    void *const noObservable = nullptr;
    // Routes have a sampling period of their own to inherit, hence the first `true`. Without
    // `always`, a route that gives all its settings is left alone unless the general switch
    // affects it.
    if (!updateEntityMonitoring(
            update, &route->_parent.entityMonitoring, true, false, false,
            engine != nullptr ? &engine->_observable : &noObservable,
            [route](const ROUTERCfgFileEntityMonitoring *settings, int *changed) {
                DDS_Long updated = 0;
                const int ok =
                    ROUTERTopicRoute_updateMonitoringCfg(&updated, route, settings, 0, 1);
                *changed = updated;
                return ok;
            })) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update route monitoring");
        return 0;
    }
    // Ports are visited even when the route itself needed no update; updatePortMonitoring decides
    // for each one whether there is anything to do.
    for (ROUTERCfgFileRouteStreamPort *port =
             ROUTERCfgFileTopicRoute_getFirstInputStreamPort(route);
         port != nullptr; port = ROUTERCfgFileTopicRoute_getNextInputStreamPort(route, port)) {
        if (!updatePortMonitoring(update, port)) {
            return 0;
        }
    }
    for (ROUTERCfgFileRouteStreamPort *port =
             ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(route);
         port != nullptr; port = ROUTERCfgFileTopicRoute_getNextOutputStreamPort(route, port)) {
        if (!updatePortMonitoring(update, port)) {
            return 0;
        }
    }
    return 1;
}

/* A session, then its auto routes, then its routes; 1 or 0. */
int updateSessionMonitoring(const MonitoringUpdate &update, ROUTERCfgFileSession *session) {
    auto *engine = static_cast<ROUTERSession *>(session->object);
    void *const noObservable = nullptr;
    // The sampling period is not inherited at this level: a session that gives none keeps what its
    // configuration holds. Auto routes and routes below it do inherit one, directly from the
    // general settings and not from the session.
    if (!updateEntityMonitoring(
            update, &session->entityMonitoring, false, false, false,
            engine != nullptr ? &engine->_observable : &noObservable,
            [session](const ROUTERCfgFileEntityMonitoring *settings, int *changed) {
                return ROUTERSession_updateMonitoringCfg(changed, session, settings, 0, 1);
            })) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update session monitoring");
        return 0;
    }
    for (ROUTERCfgFileAutoTopicRoute *autoRoute =
             ROUTERCfgFileSession_getFirstAutoTopicRoute(session);
         autoRoute != nullptr;
         autoRoute = ROUTERCfgFileSession_getNextAutoTopicRoute(session, autoRoute)) {
        auto *engineAutoRoute = static_cast<ROUTERAutoTopicRoute *>(autoRoute->_parent.object);
        if (!updateEntityMonitoring(
                update, &autoRoute->_parent.entityMonitoring, true, false, false,
                engineAutoRoute != nullptr ? &engineAutoRoute->_observable : &noObservable,
                [autoRoute](const ROUTERCfgFileEntityMonitoring *settings, int *changed) {
                    return ROUTERAutoTopicRoute_updateMonitoringCfg(changed, autoRoute, settings, 0,
                                                                    1);
                })) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update auto route monitoring");
            return 0;
        }
    }
    for (ROUTERCfgFileTopicRoute *route = ROUTERCfgFileSession_getFirstTopicRoute(session);
         route != nullptr; route = ROUTERCfgFileSession_getNextTopicRoute(session, route)) {
        if (!updateRouteMonitoring(update, route)) {
            return 0;
        }
    }
    return 1;
}

/* Applies the new general settings to one domain route and everything in it; 1 or 0. */
int updateDomainRouteMonitoring(const MonitoringUpdate &update,
                                ROUTERCfgFileDomainRoute *domainRoute) {
    auto *engine = static_cast<ROUTERDomainRoute *>(domainRoute->object);
    void *const noObservable = nullptr;
    // As for a session, no sampling period is inherited. The domain route keeps its observable in
    // _monitorable, which is null while it is not monitored.
    if (!updateEntityMonitoring(
            update, &domainRoute->entityMonitoring, false, false, false,
            engine != nullptr ? &engine->_monitorable : &noObservable,
            [domainRoute](const ROUTERCfgFileEntityMonitoring *settings, int *changed) {
                return ROUTERDomainRoute_updateMonitoringCfg(changed, domainRoute, settings, 0, 1);
            })) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update domain route monitoring");
        return 0;
    }
    for (ROUTERCfgFileSession *session = ROUTERCfgFileDomainRoute_getFirstSession(domainRoute);
         session != nullptr;
         session = ROUTERCfgFileDomainRoute_getNextSession(domainRoute, session)) {
        if (!updateSessionMonitoring(update, session)) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

// Builds the chain from the bottom up: publisher, monitoring threads, provider. The flag is set
// last, so ROUTERService_enableMonitoring does nothing until the chain is complete. A second call
// returns 1 at once. With ignoreInitializationFailure a failure also returns 1, so callers that
// need to know whether monitoring runs must look at _isInstrumentationStarted and not at the
// result.
int ROUTERService_startInstrumentation(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->xmlService, return 0);
    if (self->_isInstrumentationStarted) {
        return 1;
    }
    const ROUTERCfgFileMonitoring *monitoring = &self->xmlService->monitoring;
    if (!ROUTERServiceContext_assertStatusPublisher(
            &self->context, monitoring, &self->_serviceParticipantFactory, self->serviceKind)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "status publisher");
        goto done;
    }
    if (!ROUTERMonitoringService_start(&self->context.statusMonitoringService)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start status monitoring service");
        goto done;
    }
    // Only an engine proper has observables: the recording roles publish their own monitoring.
    if (self->serviceKind == QEL_ROUTING_SERVICE_KIND_ROUTING &&
        self->context.monitoringProvider == nullptr) {
        ROUTERMonitoringProviderImpl *provider = ROUTERMonitoringProviderImpl_new(self);
        if (provider == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "monitoring provider");
            goto done;
        }
        // From here on the context offers the provider to the entities.
        // ROUTERService_finalizeInstrumentation takes it out again and deletes the implementation
        // behind it.
        self->context.monitoringProvider = &provider->_asMonitoringProvider;
    }
    self->_isInstrumentationStarted = 1;
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_MONITORING_STARTED_d,
                    static_cast<int>(monitoring->domainId));
    return 1;
// Reached from any of the three steps, so the cleanup has to cope with a partly built chain, for
// instance one without a provider. The monitoring settings belong to the configuration and can
// still be read after the cleanup.
done:
    if (!ROUTERService_finalizeInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize instrumentation");
    }
    return monitoring->ignoreInitializationFailure ? 1 : 0;
}

// Does nothing when instrumentation is not running. If the teardown fails,
// _isInstrumentationStarted stays set, so a later call tries again instead of returning early.
int ROUTERService_stopInstrumentation(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isInstrumentationStarted) {
        return 1;
    }
    if (!ROUTERService_finalizeInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize instrumentation");
        return 0;
    }
    self->_isInstrumentationStarted = 0;
    return 1;
}

// Takes things down in the reverse order of their use: the service's observable while the provider
// still exists, the provider, the monitoring threads, and last the publisher. A failed stop
// returns before the publisher is deleted, so threads that still run keep it. Also serves as the
// cleanup of a failed start, which is why it does not test _isInstrumentationStarted.
int ROUTERService_finalizeInstrumentation(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERService_disableMonitoring(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable monitoring");
        return 0;
    }
    if (ROUTERMonitoringProviderImpl *provider = providerImpl(self)) {
        // Cleared before the deletion, so that the context does not hold a pointer to a provider
        // that is being destroyed.
        self->context.monitoringProvider = nullptr;
        ROUTERMonitoringProviderImpl_delete(provider);
    }
    if (!ROUTERMonitoringService_stop(&self->context.statusMonitoringService)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_STOP_s, "status monitoring service");
        return 0;
    }
    ROUTERServiceContext_deleteStatusPublisher(&self->context);
    self->_isInstrumentationStarted = 0;
    return 1;
}

// Can be called at any time: it returns 1 without doing anything when instrumentation is down, no
// configuration is loaded, the service's flag is off or monitoring already runs. A result of 1
// therefore does not mean that an observable exists; _monitoringStarted tells that.
int ROUTERService_enableMonitoring(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isInstrumentationStarted || self->xmlService == nullptr ||
        !self->xmlService->entityMonitoring.enabled || self->_monitoringStarted) {
        return 1;
    }
    if (self->_observable == nullptr) {
        self->_observable = qel::router::createObservable(&self->context, self->_resourceId,
                                                          &self->xmlService->entityMonitoring);
        if (self->_observable == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Observable object");
            if (!ROUTERService_disableMonitoring(self)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable monitoring");
            }
            // Monitoring stays off in either case; the setting decides only whether the caller
            // sees that as an error.
            return self->xmlService->monitoring.ignoreInitializationFailure ? 1 : 0;
        }
        // Monitoring can be switched on before the service starts or while it is running, so the
        // new observable is told the present state instead of waiting for the next change.
        ROUTERMonitoringProvider_onResourceStateChange(
            &self->context,
            self->_isStarted ? QEL_Service_STARTED_ENTITY_STATE : QEL_Service_ENABLED_ENTITY_STATE,
            self->_observable);
    }
    self->_monitoringStarted = 1;
    return 1;
}

// Safe to repeat: without an observable it just clears the flag. The provider must still be
// installed when there is one, which is why the instrumentation teardown calls this first.
int ROUTERService_disableMonitoring(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_observable != nullptr) {
        ROUTERMonitoringProvider_onDeleteResource(&self->context, self->_observable);
        self->_observable = nullptr;
    }
    self->_monitoringStarted = 0;
    return 1;
}

int ROUTERService_updateMonitoringCfg(
    struct ROUTERService *self, DDS_Long *updated, const struct ROUTERCfgFileMonitoring *monitoring,
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoring) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr, return 0);
    ROUTERLog_precondition(SUBMODULE, self->xmlSupport == nullptr || self->xmlService == nullptr,
                           return 0);
    ROUTERLog_precondition(SUBMODULE, monitoring == nullptr || entityMonitoring == nullptr,
                           return 0);
    if (updated != nullptr) {
        *updated = 0;
    }
    ROUTERCfgFileService *cfg = self->xmlService;
    // The checks come before the first write, so a refused update leaves the configuration and the
    // running monitoring untouched. While instrumentation runs, the domain id, the sampling period
    // and the statistics are fixed, even for an update that would also switch monitoring off. The
    // publication period is not: going from 5 s to 10 s passes, while a sampling period going from
    // 1 s to 2 s is refused.
    if (self->_isInstrumentationStarted) {
        if (monitoring->domainId != cfg->monitoring.domainId) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "monitoring domain id can't be changed while enabled");
            return 0;
        }
        if (!sameDuration(monitoring->statsSamplingPeriod, cfg->monitoring.statsSamplingPeriod) ||
            ROUTERCfgFileMonitoringStatistics_differ(&monitoring->statistics,
                                                     &cfg->monitoring.statistics)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "general monitoring configuration can't be changed while enabled");
            return 0;
        }
    }
    // The same rule for the service's own settings, but tied to its own monitoring: with
    // instrumentation up and the service's monitoring off, they can still change.
    if (self->_monitoringStarted &&
        (!sameDuration(entityMonitoring->statsSamplingPeriod,
                       cfg->entityMonitoring.statsSamplingPeriod) ||
         ROUTERCfgFileMonitoringStatistics_differ(&entityMonitoring->statistics,
                                                  &cfg->entityMonitoring.statistics))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "service monitoring configuration can't be changed while enabled");
        return 0;
    }
    // Must be read before the copy below overwrites it, as it is what tells a switch of the
    // general flag from a mere repetition of it.
    const DDS_Boolean wasEnabled = cfg->monitoring.enabled;
    if (ROUTERCfgFileMonitoring_copy(&cfg->monitoring, monitoring) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy new monitoring configuration");
        return 0;
    }
    const DDS_Boolean serviceWasEnabled = cfg->entityMonitoring.enabled;
    // Also compared before its copy; afterwards both sides would be equal and no change of period
    // would be seen.
    const bool periodChanged = !sameDuration(entityMonitoring->publishStatusPeriod,
                                             cfg->entityMonitoring.publishStatusPeriod);
    if (ROUTERCfgFileEntityMonitoring_copy(&cfg->entityMonitoring, entityMonitoring) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy new monitoring configuration");
        return 0;
    }
    // Without general monitoring the service follows it; a flag it gives is put back after.
    const bool restoreServiceFlag = !(entityMonitoring->enabledPresent && cfg->monitoring.enabled);
    // The effective flag has to be in the configuration while the calls below run, because
    // ROUTERService_enableMonitoring reads it from there and not from an argument.
    if (restoreServiceFlag) {
        cfg->entityMonitoring.enabled = cfg->monitoring.enabled;
    }
    // An update from 0 to 1 sets turnedOn, from 1 to 0 turnedOff; 1 to 1 sets neither, and then
    // just changed settings are passed down.
    const bool turnedOn = cfg->monitoring.enabled && !wasEnabled;
    const bool turnedOff = !cfg->monitoring.enabled && wasEnabled;
    int ok = 1;
    // A successful start falls through to the next branch, where the service's own monitoring is
    // enabled. The order matters, as enabling before the instrumentation is up would return 1
    // without creating an observable.
    if (turnedOn && !ROUTERService_startInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start monitoring instrumentation");
        ok = 0;
    } else if (!self->_monitoringStarted) {
        if (!ROUTERService_enableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
            ok = 0;
        }
    } else if (!cfg->entityMonitoring.enabled) {
        if (!ROUTERService_disableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable monitoring");
            ok = 0;
        }
    } else if (periodChanged && updated != nullptr) {
        *updated = 1;
    }
    if (restoreServiceFlag && entityMonitoring->enabledPresent) {
        cfg->entityMonitoring.enabled = serviceWasEnabled;
    }
    if (!ok) {
        return 0;
    }
    // Built after the service's own part succeeded. `general` refers to the stored settings, so
    // the entities inherit the new values and not the ones before the update.
    const MonitoringUpdate update = {&self->context, &cfg->monitoring, turnedOn || turnedOff,
                                     turnedOn};
    for (ROUTERCfgFileDomainRoute *domainRoute = ROUTERCfgFileService_getFirstDomainRoute(cfg);
         domainRoute != nullptr;
         domainRoute = ROUTERCfgFileService_getNextDomainRoute(cfg, domainRoute)) {
        if (!updateDomainRouteMonitoring(update, domainRoute)) {
            return 0;
        }
    }
    // Stopped only after the walk, so that the entities switch their monitoring off while the
    // provider is still in the context.
    if (turnedOff && !ROUTERService_stopInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop monitoring instrumentation");
        return 0;
    }
    return 1;
}

// Having nothing to start is a success: no participant, no logger options, or a logger that
// already has a participant. The logger is one instance for the process, so a second service
// leaves the first one's logger alone and does not become its owner.
int ROUTERService_startDistributedLogger(struct ROUTERService *self,
                                         DDS_DomainParticipant *participant) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (participant == nullptr || QEL_DL_DistLogger_getParticipant() != nullptr ||
        self->xmlService == nullptr || self->xmlService->administration.distLogOptions == nullptr) {
        return 1;
    }
    const QEL_DL_Options *options = self->xmlService->administration.distLogOptions;
    // Reported as a warning with result 1, so that the service itself still starts, just without
    // the distributed logger.
    if (QELLog_hasCustomDevice() && options->logInfrastructureMessages) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s,
                       "distributed logger cannot be enabled while redirecting logs into a file or "
                       "custom device is used, unless <log_infrastructure_messages> is set to "
                       "'false' in distributed logger settings");
        return 1;
    }
    if (!QEL_DL_DistLogger_start(participant, options, "RoutingService")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "distributed log");
        return 0;
    }
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "distributed logger enabled");
    // Ownership is taken from the participant the logger really uses, not from the successful
    // call, so that ROUTERService_finalizeDistributedLogger does not shut down a logger bound to
    // someone else's participant.
    self->_isDistLoggerOwned = QEL_DL_DistLogger_getParticipant() == participant ? 1 : 0;
    return 1;
}

// A service that does not own the logger returns 1 and leaves it running. If finalizing fails,
// ownership is kept, so the call can be repeated.
int ROUTERService_finalizeDistributedLogger(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_isDistLoggerOwned && !QEL_DL_DistLogger_finalizeInstance()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize Distributed Logger");
        return 0;
    }
    self->_isDistLoggerOwned = 0;
    return 1;
}

} /* extern "C" */
