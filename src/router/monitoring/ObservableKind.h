/* How each kind of observable (service, domain route, session, route, auto route, stream port) is
 * set up the same way: its record zeroed, its base initialized, its operations taken from the
 * kind's one table; and the getters of the kind's branch of the Config, Event and Periodic
 * samples. C++ only: the kinds' sources include it. */
#ifndef router_monitoring_ObservableKind_h
#define router_monitoring_ObservableKind_h

#include "router/log/RouterLog.h"
#include "router/monitoring/Observable.h"

#include <cstring>

/* A kind's operations; a NULL status function means the kind has none. */
struct ROUTERObservableOperations {
    ROUTERObservable_OperationFnc publishConfig;
    ROUTERObservable_OperationFnc publishEvent;
    ROUTERObservable_OperationFnc resetPeriodic;
    ROUTERMonitorable_StatusFnc sampleStatus;
    ROUTERMonitorable_StatusFnc publishStatus;
    void (*deleteFnc)(struct ROUTERObservableBase *self);
};

/* Zeroes `self`, initializes its `_asBase` (see ROUTERObservableBase_initialize) and gives it the
 * kind's operations. 1, or 0 with the failure logged. */
template <typename Kind>
int ROUTERObservableKind_initialize(Kind *self, struct ROUTERMonitoringProviderImpl *provider,
                                    struct ROUTERObservableBase *owner,
                                    QEL_Service_Monitoring_ResourceKind kind,
                                    const struct APPUTILSResourceIdentifier *resourceId,
                                    const ROUTERObservableOperations &operations) {
    std::memset(self, 0, sizeof(*self));
    ROUTERObservableBase *base = &self->_asBase;
    if (!ROUTERObservableBase_initialize(base, provider, owner, kind, resourceId)) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_MONITORING, QEL_LOG_INIT_FAILURE_s,
                            "ObservableBase");
        return 0;
    }
    base->_asObservable.publishConfig = operations.publishConfig;
    base->_asObservable.publishEvent = operations.publishEvent;
    base->_asObservable.resetPeriodic = operations.resetPeriodic;
    base->_sampleStatus = operations.sampleStatus;
    base->_publishStatus = operations.publishStatus;
    base->_delete = operations.deleteFnc;
    return 1;
}

/* Defines ROUTERObservable<Kind>_getConfig, _getEvent and _getPeriodic: the kind's branch
 * `member` of a sample's union, NULL (a precondition failure) for a NULL sample. */
#define ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTER(Kind, Distribution, member)                         \
    QEL_RoutingService_Monitoring_##Kind##Distribution                                             \
        *ROUTERObservable##Kind##_get##Distribution(                                               \
            QEL_RoutingService_Monitoring_##Distribution *sample) {                                \
        ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_MONITORING, sample, return nullptr);      \
        return &sample->value._u.member;                                                           \
    }
#define ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(Kind, member)                                      \
    ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTER(Kind, Config, member)                                   \
    ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTER(Kind, Event, member)                                    \
    ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTER(Kind, Periodic, member)

#endif /* router_monitoring_ObservableKind_h */
