// A port's monitoring: its observable, its sample and byte counters, and its settings updates.
#include "router/service/StreamPort.h"

#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/log/RouterLog.h"
#include "router/service/EntityReport.h"
#include "router/service/ServiceContext.h"
#include "xtypes/DynamicDataCdr.h"

namespace {

// Turns a port's observable on and off, adds batches of samples to the port's counters and applies
// changed monitoring settings to a live port. The state sits in the port itself:
// `_monitoringStarted` and `_observable` tell whether monitoring runs, and `_statisticsValues`
// holds the counts. A settings update first replaces the stored configuration and then goes
// through the same enable and disable calls that are open to other callers, so a repeated request
// has no further effect.
constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

DDS_UnsignedLong roundUp8(DDS_UnsignedLong size) {
    // Adding 7 and clearing the low three bits gives the next multiple of 8: 13 becomes 20, then
    // 16, while 16 becomes 23 and then 16 again.
    return (size + 7u) & ~7u;
}

bool periodsDiffer(const DDS_Duration_t &left, const DDS_Duration_t &right) {
    // Compares the fields as they stand, without normalizing: 1 s and 0 s plus 1000000000 ns count
    // as different.
    return left.sec != right.sec || left.nanosec != right.nanosec;
}

} // namespace

extern "C" {

int ROUTERStreamPort_enableMonitoring(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->cfgFileRouteStreamPort, return 0);
    if (self->_monitoringStarted) {
        return 1;
    }
    // Counters run from the moment monitoring is switched on. Nothing counts while it is off, and
    // the new observable reads them from its creation on.
    self->_statisticsValues.sampleCount = 0;
    self->_statisticsValues.byteCount = 0;
    return qel::router::enableMonitoring(self->_context, &self->_monitoringStarted,
                                         &self->_observable, self->_resourceId,
                                         &self->cfgFileRouteStreamPort->_parent.entityMonitoring,
                                         self->_entityListenerContext.entity_state_kind);
}

int ROUTERStreamPort_disableMonitoring(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Either sign of monitoring is enough, so an observable left without the started flag is still
    // taken down; with neither set the call does nothing and succeeds.
    if (self->_monitoringStarted || self->_observable != nullptr) {
        qel::router::disableMonitoring(self->_context, &self->_monitoringStarted,
                                       &self->_observable);
    }
    return 1;
}

// Does not test `_monitoringStarted`, so the caller decides when samples count. A 0 returned from
// the loop leaves the sample count and the bytes of earlier samples already added.
int ROUTERStreamPort_computeMonitoringStatistics(struct ROUTERStreamPort *self,
                                                 QEL_RoutingServiceSample *sampleList,
                                                 int sampleLength) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, sampleLength > 0 && sampleList == ((void *)0), return 0);
    if (sampleLength <= 0) {
        return 1;
    }
    // 32-bit counters: unsigned arithmetic wraps at 2^32 as they are defined to.
    self->_statisticsValues.sampleCount += static_cast<DDS_UnsignedLong>(sampleLength);
    if (!self->_isDdsPort) {
        return 1; // another adapter's samples are opaque: no size to ask them for
    }
    for (int i = 0; i < sampleLength; ++i) {
        const void *sample = sampleList[i];
        if (ROUTERDdsSerializedSample_is(sample)) {
            // Header included already.
            self->_statisticsValues.byteCount +=
                roundUp8(static_cast<const ROUTERDdsSerializedSample *>(sample)->sample.length);
            continue;
        }
        const DDS_Long serializedSize = DDS_DynamicData_get_serialized_size(
            static_cast<const DDS_DynamicData *>(sample), DDS_BOOLEAN_TRUE);
        ROUTERLog_precondition(SUBMODULE, serializedSize < 0, return 0);
        // Keeps size plus header within a signed 32-bit value: 2147483643 is the largest size
        // accepted. A size of 21 becomes 25 with the 4 header bytes and counts as 32.
        ROUTERLog_precondition(SUBMODULE, 2147483647 - serializedSize < 4, return 0);
        self->_statisticsValues.byteCount +=
            roundUp8(static_cast<DDS_UnsignedLong>(serializedSize) + 4u);
    }
    return 1;
}

int ROUTERStreamPort_updateMonitoringCfg(DDS_Long *updated,
                                         struct ROUTERCfgFileRouteStreamPort *cfg,
                                         const struct ROUTERCfgFileEntityMonitoring *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    auto *self = static_cast<ROUTERStreamPort *>(cfg->object);
    ROUTERCfgFileEntityMonitoring *current = &cfg->_parent.entityMonitoring;
    // Only monitoring that runs and stays on is held to its sampling period; an update that
    // switches it off may carry another one. Refusing here, before the copy, leaves the stored
    // settings as they were.
    if (self != nullptr && self->_monitoringStarted && newCfg->enabled &&
        newCfg->statsSamplingPeriodPresent &&
        periodsDiffer(newCfg->statsSamplingPeriod, current->statsSamplingPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "statistic sampling period is immutable");
        return 0;
    }
    if (self == nullptr) {
        return 1;
    }
    // Must be worked out before the copy below overwrites the old period.
    const bool publicationPeriodChanged =
        periodsDiffer(newCfg->publishStatusPeriod, current->publishStatusPeriod);
    if (ROUTERCfgFileEntityMonitoring_copy(current, newCfg) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy entity monitoring update");
        return 0;
    }
    if (!newCfg->enabled) {
        return ROUTERStreamPort_disableMonitoring(self);
    }
    // `updated` is only ever raised here, not cleared, so one flag can gather the results of
    // several updates.
    if (self->_monitoringStarted) {
        if (updated != nullptr && publicationPeriodChanged) {
            *updated = 1;
        }
        return 1;
    }
    // Enabling reads its settings from the port's stored configuration, not from `newCfg`, which
    // is why the copy comes first.
    return ROUTERStreamPort_enableMonitoring(self);
}

} // extern "C"
