/*
 * Gives engine entities the shared steps around their life-cycle operations: pushing and popping
 * activity contexts, calling the entity listener's hooks and keeping a monitoring resource. The
 * functions hold no state of their own; the started flag, the observable and the listener context
 * belong to the entity and are passed in on each call. Enabling monitoring builds an observable
 * from the entity's resource text, state changes are then forwarded to it, and disabling deletes
 * it. A settings update checks first, then copies, then switches monitoring through a callback of
 * the entity.
 */
#include "router/service/EntityReport.h"

#include <cstring>

#include "apputils/ResourceIdentifier.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/log/RouterLog.h"
#include "router/service/ServiceContext.h"

namespace qel::router {

namespace {
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
}

// Nothing is pushed when the context is null or has entity activity contexts turned off; entered_
// then stays 0 and the destructor has nothing to pop. The stack entries point into this object's
// own parameter arrays, and the strings are kept as pointers, not copied, so they must stay valid
// while the object is in use.
EntityActivity::EntityActivity(const ROUTERServiceContext *context, const char *resourceText,
                               const char *fullName, const char *activity, const char *param) {
    if (context == nullptr || !context->_enableEntityAdvlogContext) {
        return;
    }
    resourceParams_[0] =
        ROUTERServiceAdvlog_g_resourceFormatKind == ROUTER_ADVLOG_STANDARD_RESOURCE_FORMAT
            ? resourceText
            : fullName;
    // The text chosen by the format can be null while the other one is not; the resource is then
    // still pushed, with an empty text in place of a null parameter.
    if (resourceParams_[0] == nullptr) {
        resourceParams_[0] = "";
    }
    resource_ = {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE, QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s,
                 resourceParams_};
    if (resourceText != nullptr || fullName != nullptr) {
        // entered_ adds up what the enter calls return, and leave pops that many entries as one
        // group.
        entered_ += QELOsapiContext_enter(&resource_);
    }
    // Without an activity the constructor ends here, so the empty local message is printed only
    // when an activity was pushed.
    if (activity == nullptr) {
        return;
    }
    activityParams_[0] = param;
    activity_ = {param != nullptr ? QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS
                                  : QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY,
                 activity, param != nullptr ? activityParams_ : nullptr};
    entered_ += QELOsapiContext_enter(&activity_);
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "");
}

void EntityActivity::leave() {
    QELOsapiContext_leaveGroup(entered_);
    // The reset lets the destructor run after an explicit leave without popping entries that
    // belong to somebody else.
    entered_ = 0;
}

// Never returns null: a missing element or name gives "". "::S::D" becomes "S::D" by moving the
// pointer two characters on, so the result lies inside the element's own name and must not be
// freed.
const char *entityFullName(QELXMLUTILSObject *element) {
    const char *name =
        element != nullptr ? QELXMLUTILSObject_getFullyQualifiedName(element) : nullptr;
    if (name == nullptr) {
        return "";
    }
    return std::strncmp(name, "::", 2) == 0 ? name + 2 : name;
}

void reportBefore(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                  QEL_Service_EntityStateKind state) {
    // The state is stored before the hook runs because the hook gets it through this same
    // structure. It stays there for reportAfter, which sets only the outcome.
    self->entity_state_kind = state;
    ROUTERServiceContext_onBeforeEntityStateChange(context, self);
}

void reportAfter(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                 int ok) {
    self->ok = ok ? 1 : 0;
    ROUTERServiceContext_onAfterEntityStateChange(context, self);
}

void reportState(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                 QEL_Service_EntityStateKind state) {
    reportBefore(context, self, state);
    reportAfter(context, self, 1);
}

// A return of 1 does not prove that monitoring runs: it also covers a service that publishes no
// status, settings that are off and an ignored creation failure. Only *started tells. Calling it
// again while started changes nothing.
int enableMonitoring(ROUTERServiceContext *context, int *started, void **observable,
                     const char *resourceText, const ROUTERCfgFileEntityMonitoring *settings,
                     QEL_Service_EntityStateKind state) {
    // A host's own monitoring topics make a status publisher without the engine's monitoring.
    if (context->statusPublisher == nullptr || context->monitoringProvider == nullptr ||
        settings == nullptr || !settings->enabled || *started) {
        return 1;
    }
    if (*observable == nullptr) {
        *observable = createObservable(context, resourceText, settings);
        if (*observable == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Observable object");
            // With no observable to delete, this only leaves both members cleared, so a later
            // enable tries the creation again.
            disableMonitoring(context, started, observable);
            return settings->ignoreInitializationFailure ? 1 : 0;
        }
        if (state != QEL_Service_DISABLED_ENTITY_STATE) {
            ROUTERMonitoringProvider_onResourceStateChange(context, state, *observable);
        }
    }
    *started = 1;
    return 1;
}

void *createObservable(ROUTERServiceContext *context, const char *resourceText,
                       const ROUTERCfgFileEntityMonitoring *settings) {
    APPUTILSResourceIdentifier resourceId = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
    APPUTILSResourceIdentifier_initialize(&resourceId);
    void *observable = nullptr;
    if (!APPUTILSResourceIdentifier_parse(&resourceId, resourceText)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_STRING_FORMAT_ss, "resource identifier",
                            resourceText);
    } else {
        observable = ROUTERMonitoringProvider_onCreateResource(context, &resourceId, settings);
    }
    // Reached after a failed parse as well as a good one, so the identifier is released on both
    // paths.
    APPUTILSResourceIdentifier_finalize(&resourceId);
    return observable;
}

// Works for an entity that was never monitored: the provider is called only when there is an
// observable, and both members end up cleared either way.
void disableMonitoring(ROUTERServiceContext *context, int *started, void **observable) {
    if (*observable != nullptr) {
        ROUTERMonitoringProvider_onDeleteResource(context, *observable);
    }
    *observable = nullptr;
    *started = 0;
}

void monitorState(ROUTERServiceContext *context, int started, void *observable,
                  QEL_Service_EntityStateKind state) {
    if (started) {
        ROUTERMonitoringProvider_onResourceStateChange(context, state, observable);
    }
}

// The check comes before any write to current, so a refused change leaves the old settings whole.
// With checkCorrect alone the function is a dry run. For example, with monitoring running and
// enabled on both sides, a period going from 5 to 10 seconds passes the check, is copied, and
// returns 1 with *statusPubStarted set to 1 and apply not called.
int updateMonitoringSettings(int *statusPubStarted, ROUTERCfgFileEntityMonitoring *current,
                             const ROUTERCfgFileEntityMonitoring *next, const int *started,
                             int checkCorrect, int applyChanges,
                             const std::function<int(int enable)> &apply) {
    if (statusPubStarted != nullptr) {
        *statusPubStarted = 0;
    }
    if (checkCorrect && started != nullptr && *started && next->enabled == current->enabled &&
        ROUTERCfgFileMonitoringStatistics_differ(&current->statistics, &next->statistics)) {
        return 0;
    }
    if (!applyChanges) {
        return 1;
    }
    current->ignoreInitializationFailure = next->ignoreInitializationFailure;
    if (started == nullptr) {
        return 1;
    }
    // Compared before the copy below, which overwrites current and would make the two periods
    // equal.
    const bool periodDiffers =
        current->publishStatusPeriod.sec != next->publishStatusPeriod.sec ||
        current->publishStatusPeriod.nanosec != next->publishStatusPeriod.nanosec;
    if (ROUTERCfgFileEntityMonitoring_copy(current, next) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "entity monitoring");
        return 0;
    }
    // Disabling goes through apply whether or not monitoring runs, and its result becomes the
    // result of the update.
    if (!next->enabled) {
        return apply(0);
    }
    if (*started) {
        if (statusPubStarted != nullptr && periodDiffers) {
            *statusPubStarted = 1;
        }
        return 1;
    }
    // Only settings that are enabled for an entity not yet monitored get here. current already
    // holds the new values, so apply can enable monitoring from them.
    if (!apply(1)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        return 0;
    }
    return 1;
}

} // namespace qel::router
