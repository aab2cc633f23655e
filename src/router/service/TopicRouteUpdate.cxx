// A route's configuration update while the engine runs, its monitoring switch and settings, and
// its status record.
#include "router/service/TopicRouteInternal.h"

#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/Processor.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/Transformation.h"

using namespace qel::router::route;

namespace {

// The cast is unchecked. A null result means that the configuration has no runtime route, and
// callers then work on the configuration alone.
ROUTERTopicRoute *routeOf(const ROUTERCfgFileTopicRoute *cfg) {
    return static_cast<ROUTERTopicRoute *>(cfg->_parent.object);
}

// What an enabled route refuses before anything changes.
bool refusedWhileEnabled(ROUTERTopicRoute *self, ROUTERCfgFileTopicRoute *cfg,
                         const ROUTERCfgFileTopicRoute *newCfg) {
    // Compared with cfg, which still holds the settings in force because nothing has been updated
    // yet.
    if (newCfg->_parent.routeTypes != cfg->_parent.routeTypes) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "route types cannot be updated while enabled");
        return true;
    }
    // Judged by the value the route was created with, not by the current configuration: a route
    // created with propagation on may turn it off and on again. Turning it off is never refused
    // here, nor is turning it on while the first input is missing or not enabled.
    ROUTERStreamPort *firstInput = ROUTERTopicRoute_getFirstInputStreamPort(self);
    if (!self->_isFilterPropagationEnabledAtCreation && newCfg->_parent.filterPropagation.enabled &&
        firstInput != nullptr &&
        ROUTERStreamReader_isEnabled(reinterpret_cast<ROUTERStreamReader *>(firstInput))) {
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            "if the TopicRoute was enabled with filter propagation disabled it's not possible to "
            "enable it.\nYou need to disable the TopicRoute, update the configuration an "
            "re-enable it again");
        return true;
    }
    // A dry run, with check set and apply clear. The same function is called with the two flags
    // swapped near the end of the update, when the change is really made.
    if (!ROUTERTopicRoute_updateMonitoringCfg(nullptr, cfg, &newCfg->_parent.entityMonitoring, 1,
                                              0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "status publication configuration cannot be changed while enabled");
        return true;
    }
    return false;
}

// Every transformation of the route's ports knows both its types (none at all counts as ready).
bool transformationsReady(const ROUTERTopicRoute *self) {
    // Both sides are walked with the same loop, and the first transformation that is not ready
    // settles the answer.
    const REDAInlineList *lists[2] = {&self->_inputList, &self->_outputList};
    for (const REDAInlineList *list : lists) {
        for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(list); port != nullptr;
             port = ROUTERStreamPort_getNext(port)) {
            // A port without a transformation has nothing to wait for and is passed over.
            if (port->_transformation != nullptr &&
                !ROUTERTransformation_isReady(port->_transformation)) {
                return false;
            }
        }
    }
    return true;
}

// Only the first port of a side can be updated; a new configuration without one leaves it alone.
int updateFirstPort(DDS_Long *updated, ROUTERCfgFileRouteStreamPort *port,
                    const ROUTERCfgFileRouteStreamPort *newPort,
                    int (*update)(DDS_Long *, ROUTERCfgFileRouteStreamPort *,
                                  const ROUTERCfgFileRouteStreamPort *),
                    const char *missing, const char *failure) {
    // Tested before the current port, so a new configuration that is silent about this side
    // succeeds even when the route has no such port.
    if (newPort == nullptr) {
        return 1;
    }
    // An update can change a port but not create one, so settings for a port that the route lacks
    // are an error.
    if (port == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, missing);
        return 0;
    }
    // The caller supplies the reader's or the writer's update function, which lets one set of null
    // rules serve both sides.
    if (!update(updated, port, newPort)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, failure);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// Brings cfg, and the runtime route if there is one, in line with newCfg. The order is: refuse
// what cannot change, detach an enabled route, update transformation, ports and processor, then
// the configuration itself, the route's settings and monitoring. Every exit after the refusals
// goes through done, which attaches the route again. Returns 1 only if all steps succeeded,
// including that attach.
int ROUTERTopicRoute_update(struct ROUTERCfgFileTopicRoute *cfg,
                            const struct ROUTERCfgFileTopicRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERTopicRoute *self = routeOf(cfg);
    // Taken once at the start, so the refusals and the detach below act on the same answer.
    // Without a runtime route it is false and both are skipped.
    const bool enabled = self != nullptr && ROUTERTopicRoute_isEnabled(self);
    // Refusing before the detach leaves the session and the route undisturbed.
    if (enabled && refusedWhileEnabled(self, cfg, newCfg)) {
        return 0;
    }
    // The variables used after done are declared before the first goto, since C++ does not allow a
    // jump past an initialization in the same scope. As ok starts at 0, each early jump reports
    // failure.
    DDS_Long updated = 0;
    bool detached = false;
    int errors = 0;
    int ok = 0;
    if (enabled) {
        // No event of the route runs while it changes; events fired meanwhile wait in the queue.
        if (!ROUTERSession_detachTopicRoute(self->_session, self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
            goto done;
        }
        // Set only after a successful detach, so that done never attaches a route that was not
        // detached.
        detached = true;
        // Must run before cfg is updated below, because the old and new values are compared here
        // to find out whether the event has to be switched. An unchanged value leaves the
        // scheduler alone.
        if (newCfg->_parent.dataAvailableEventEnabled != cfg->_parent.dataAvailableEventEnabled) {
            if (newCfg->_parent.dataAvailableEventEnabled) {
                if (!ROUTERProcessorEventScheduler_resumeEvent(
                        &self->_processorEventScheduler,
                        QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                        "resume data on inputs event");
                    goto done;
                }
            } else if (!ROUTERProcessorEventScheduler_suspendEvent(
                           &self->_processorEventScheduler,
                           QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "suspend data on inputs event");
                goto done;
            }
        }
    }
    // The parts come first and the first that fails ends the update: the route's own settings
    // are taken only with all of them, so a failed update does not leave them half applied.
    if (ROUTERCfgFileTransformation *newTransformation =
            ROUTERCfgFileAbstractRoute_getXmlTransformation(&newCfg->_parent)) {
        ROUTERCfgFileTransformation *transformation =
            ROUTERCfgFileAbstractRoute_getXmlTransformation(&cfg->_parent);
        // An existing transformation can be updated but not added. A new configuration without one
        // skips this block and leaves the current one in place.
        if (transformation == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "adding or removing transformations is not supported");
            goto done;
        }
        if (!ROUTERTransformation_update(transformation, newTransformation, &updated)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update Transformation");
            goto done;
        }
    }
    // The failure has already been logged inside the call, so none is logged here.
    if (!ROUTERTopicRoute_updateFirstInputAndFirstOutput(&updated, cfg, newCfg)) {
        goto done;
    }
    // Same rule as for the transformation: no new processor means no change, and a new one needs
    // an existing one to update.
    if (ROUTERCfgFileProcessor *newProcessor =
            ROUTERCfgFileAbstractRoute_getXmlProcessor(&newCfg->_parent)) {
        ROUTERCfgFileProcessor *processor =
            ROUTERCfgFileAbstractRoute_getXmlProcessor(&cfg->_parent);
        if (processor == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "adding a processor to a route without one is not supported");
            goto done;
        }
        if (!ROUTERProcessor_update(processor, newProcessor, &updated)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update Processor");
            goto done;
        }
    }
    // Comes after the parts, so a failure in any of them leaves this step undone.
    if (!ROUTERCfgFileTopicRoute_update(&updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml model");
        goto done;
    }
    // copySettings is handed cfg, not newCfg, so it has to follow the update of cfg just above.
    if (self != nullptr) {
        // Detached (or not running at all): the route takes its new settings over now.
        copySettings(self, cfg);
    }
    {
        // A separate flag is needed because the call clears its output on entry; passing updated
        // itself would lose what the earlier steps recorded. The enclosing block keeps this
        // initialization out of the way of the jumps to done.
        DDS_Long periodChanged = 0;
        if (!ROUTERTopicRoute_updateMonitoringCfg(&periodChanged, cfg,
                                                  &newCfg->_parent.entityMonitoring, 0, 1)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "update monitoring configuration");
            // Counted instead of jumping away, so a period change reported by the same call is
            // still carried into updated below.
            ++errors;
        }
        if (periodChanged) {
            updated = 1;
        }
    }
    ok = errors == 0;
done:
    // Runs after success and failure alike. If the route cannot be attached again, an otherwise
    // successful update returns 0.
    if (detached && !ROUTERSession_attachTopicRoute(self->_session, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
        ok = 0;
    }
    // Does not depend on ok: parts changed before a later step failed are still reported. The
    // monitoring flag is read after the monitoring update, so it reflects a switch made by this
    // very call.
    if (self != nullptr && self->_monitoringStarted && updated) {
        ROUTERMonitoringProvider_onUpdateResource(self->_context, self->_observable);
    }
    return ok;
}

// The input goes first, and if it fails the output is not touched. A side that newCfg leaves out
// counts as success, so a configuration with neither port returns 1 and changes nothing.
int ROUTERTopicRoute_updateFirstInputAndFirstOutput(DDS_Long *updated,
                                                    struct ROUTERCfgFileTopicRoute *cfg,
                                                    const struct ROUTERCfgFileTopicRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    return updateFirstPort(
               updated, ROUTERCfgFileTopicRoute_getFirstInputStreamPort(cfg),
               ROUTERCfgFileTopicRoute_getFirstInputStreamPort(newCfg), ROUTERStreamReader_updateI,
               "[TopicRoute] target route does not have inputs", "update first input") &&
           updateFirstPort(
               updated, ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(cfg),
               ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(newCfg), ROUTERStreamWriter_updateI,
               "[TopicRoute] target route does not have outputs", "update first output");
}

// Serves both as a test, with check set, and as the real change, with apply set. The updated
// pointer may be null when the caller does not need the answer; otherwise it is cleared first,
// then set to 1 if the sampling period changed.
int ROUTERTopicRoute_updateMonitoringCfg(DDS_Long *updated, struct ROUTERCfgFileTopicRoute *cfg,
                                         const struct ROUTERCfgFileEntityMonitoring *newCfg,
                                         int check, int apply) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    if (updated != nullptr) {
        *updated = 0;
    }
    ROUTERTopicRoute *self = routeOf(cfg);
    ROUTERCfgFileEntityMonitoring *current = &cfg->_parent.entityMonitoring;
    // A running observable samples at the period it was made with.
    if (check && self != nullptr && self->_monitoringStarted &&
        newCfg->enabled == current->enabled && newCfg->statsSamplingPeriodPresent &&
        (newCfg->statsSamplingPeriod.sec != current->statsSamplingPeriod.sec ||
         newCfg->statsSamplingPeriod.nanosec != current->statsSamplingPeriod.nanosec)) {
        // Refused only while monitoring stays switched as it is. Running at 1 s 0 ns, a new period
        // of 5 s 0 ns fails the check, whereas a configuration that states no period, or that also
        // flips the enabled flag, gets past this test.
        return 0;
    }
    int periodChanged = 0;
    // The shared helper gets the route's own on and off switch as a callback. Without a runtime
    // route, the pointer to the started flag is null.
    const int ok = qel::router::updateMonitoringSettings(
        &periodChanged, current, newCfg, self != nullptr ? &self->_monitoringStarted : nullptr,
        check, apply, [self](int enable) {
            return enable ? ROUTERTopicRoute_enableMonitoring(self)
                          : ROUTERTopicRoute_disableMonitoring(self);
        });
    // Reported separately from the result, so a caller can learn of a changed period even when the
    // call fails.
    if (updated != nullptr && periodChanged) {
        *updated = 1;
    }
    return ok;
}

// Needs the route's configuration, which supplies the monitoring settings. The entity state passed
// on comes from the listener context only for an enabled route; otherwise DISABLED is passed,
// whatever the context holds.
int ROUTERTopicRoute_enableMonitoring(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_topicRouteCfg, return 0);
    // Remembered before the call, which is given the address of the flag and may change it.
    const int wasStarted = self->_monitoringStarted;
    // A route whose enable failed holds ENABLED in its listener context.
    const int ok = qel::router::enableMonitoring(
        self->_context, &self->_monitoringStarted, &self->_observable, self->_resourceId,
        &self->_topicRouteCfg->_parent.entityMonitoring,
        ROUTERTopicRoute_isEnabled(self) ? self->_entityListenerContext.entity_state_kind
                                         : QEL_Service_DISABLED_ENTITY_STATE);
    // Statistics are zeroed only on the step from stopped to started. Enabling monitoring that is
    // already running keeps the values gathered so far.
    if (!wasStarted && self->_monitoringStarted) {
        self->_stats = ROUTERTopicRouteStatisticValues{};
    }
    return ok;
}

int ROUTERTopicRoute_disableMonitoring(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Calling this when monitoring is not running does nothing and still counts as success.
    if (self->_monitoringStarted) {
        qel::router::disableMonitoring(self->_context, &self->_monitoringStarted,
                                       &self->_observable);
    }
    return 1;
}

// Refreshes the record stored inside the route and returns a pointer to it, not a copy. The caller
// must not free it, and the next call overwrites its contents. Port details cover only the first
// input and the first output.
const struct ROUTERTopicRouteStatus *ROUTERTopicRoute_getStatus(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERTopicRouteStatus *status = &self->_monitoringDataStatus;
    // Without an input port, the three input fields are left as they were.
    if (ROUTERStreamPort *input = ROUTERTopicRoute_getFirstInputStreamPort(self)) {
        const ROUTERTopicRouteStreamPortInfo *info =
            ROUTERTopicRoute_getFirstStreamPortInfo(&self->_inputInformationList);
        status->inputCreated =
            ROUTERStreamReader_isEnabled(reinterpret_cast<ROUTERStreamReader *>(input)) ? 1 : 0;
        status->inputTypeAvailable = ROUTERStreamPort_isTypeAvailable(input) ? 1 : 0;
        // A port with no information record counts as unmatched.
        status->inputMatchingPublication = info != nullptr && info->streamMatch ? 1 : 0;
    }
    if (ROUTERStreamPort *output = ROUTERTopicRoute_getFirstOutputStreamPort(self)) {
        const ROUTERTopicRouteStreamPortInfo *info =
            ROUTERTopicRoute_getFirstStreamPortInfo(&self->_outputInformationList);
        // Ports on the output side are treated as writers, hence a different cast and enabled test
        // from those used for the input.
        status->outputCreated =
            ROUTERStreamWriter_isEnabled(reinterpret_cast<ROUTERStreamWriter *>(output)) ? 1 : 0;
        status->outputTypeAvailable = ROUTERStreamPort_isTypeAvailable(output) ? 1 : 0;
        status->outputMatchingSubscription = info != nullptr && info->streamMatch ? 1 : 0;
    }
    status->enabled = ROUTERTopicRoute_isEnabled(self) ? 1 : 0;
    // Unlike the port fields, this covers every port on both sides, and it is 1 for a route with
    // no transformations.
    status->transformationsReady = transformationsReady(self) ? 1 : 0;
    return status;
}

} // extern "C"
