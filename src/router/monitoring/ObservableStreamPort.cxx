/*
 * Publishes the configuration, state and throughput of one input or output of a route. The port's
 * 32-bit counters are folded into running totals, which the sampling callback feeds to one
 * calculator each; the periodic callback turns the calculators' snapshots into per-second
 * variables of the sample. The direction in the port's configuration selects both the sample
 * branch and the way to the DDS endpoint. A reset has to come before sampling, as it is what
 * initializes the calculators, and the totals are shared with outside readers under the
 * monitorables lock.
 */
#include "router/monitoring/ObservableStreamPort.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTransformation.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"
#include "router/service/ServiceContext.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// Indexes shared by _calculators, _totals and _stats. The initializer list in readCounters follows
// the same order, so a new counter has to be added in all of these places.
enum { SAMPLES = 0, BYTES = 1 };

// Valid only while _asBase is the first member and the observable is at its start.
ROUTERObservableStreamPort *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableStreamPort *>(observable);
}

// Reads _xmlStreamPort, so it and each getter built on it work only after initialize has set that
// field.
bool isInput(const ROUTERObservableStreamPort *self) {
    return ROUTERCfgFileStreamPort_isInput(&self->_xmlStreamPort->_parent) != 0;
}

/* Brings both running totals up to the port's counters. */
void readCounters(ROUTERObservableStreamPort *self) {
    const ROUTERStreamPortStatistics &counters = self->_streamPort->_statisticsValues;
    // Both counters are copied first, so that the value added to the total and the value stored as
    // lastReading are the same even if the port goes on counting in between.
    const DDS_UnsignedLong readings[ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT] = {
        counters.sampleCount, counters.byteCount};
    for (int i = 0; i < ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT; ++i) {
        ROUTERObservableCounter &total = self->_totals[i];
        // Unsigned subtraction gives the advance across a wrap. With lastReading 4294967290 and a
        // new reading of 10, the difference modulo 2^32 is 16, and 16 is added to the 64-bit
        // total. Widening the operands before subtracting would break this.
        total.total += static_cast<DDS_UnsignedLong>(readings[i] - total.lastReading);
        total.lastReading = readings[i];
    }
}

/* The key of the DDS DataReader behind an input or DataWriter behind an output; false when the
 * port has none (logged). */
bool copyEndpointKey(ROUTERObservableStreamPort *self, QEL_Service_BuiltinTopicKey *key) {
    // The configured direction decides which type the port is cast to, so it must agree with the
    // object that was really created. The adapter data is then handed to DDS-specific functions,
    // which is why publishEvent comes here only for ports that are DDS.
    if (isInput(self)) {
        auto *input = reinterpret_cast<ROUTERStreamReader *>(self->_streamPort);
        ROUTERLog_precondition(SUBMODULE, !ROUTERStreamReader_isEnabled(input), return false);
        DDS_DataReader *reader =
            ROUTERDdsStreamReader_getDDSReader(input->readerAdapter->stream_reader_data);
        if (reader == nullptr ||
            !ROUTERMonitoringSupport_copyEntityKey(key, DDS_DataReader_as_entity(reader))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                "endpoint key for input stream port");
        }
        return true;
    }
    auto *output = reinterpret_cast<ROUTERStreamWriter *>(self->_streamPort);
    ROUTERLog_precondition(SUBMODULE, !ROUTERStreamWriter_isEnabled(output), return false);
    DDS_DataWriter *writer =
        ROUTERDdsStreamWriter_getDDSWriter(output->writerAdapter->stream_writer_data);
    if (writer == nullptr ||
        !ROUTERMonitoringSupport_copyEntityKey(key, DDS_DataWriter_as_entity(writer))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "endpoint key for output stream port");
    }
    return true;
}

/* The transformation member: present with the transformation's plug-in and XML when the port
 * has one, absent otherwise; false when the sample must not be published. */
bool fillTransformation(ROUTERObservableStreamPort *self,
                        QEL_RoutingService_Monitoring_StreamPortConfig *config) {
    const ROUTERCfgFileTransformation *transformation =
        ROUTERCfgFileStreamPort_getXmlTransformation(&self->_xmlStreamPort->_parent);
    if (transformation == nullptr) {
        // The config sample is kept between publications, so a transformation from an earlier one
        // may still be attached. Its members are finalized before the struct is freed, and the
        // pointer is cleared so that the sample shows the member as absent.
        if (config->transformation != nullptr) {
            QEL_RoutingService_Monitoring_TransformationInfo_finalize(config->transformation);
            QELOsapiHeap_free(config->transformation);
            config->transformation = nullptr;
        }
        return true;
    }
    // A structure left by an earlier publication is reused. A new one is initialized before the
    // string copies below write to its members.
    if (config->transformation == nullptr) {
        if ((config->transformation =
                 qel::osapi::allocateObject<QEL_RoutingService_Monitoring_TransformationInfo>(
                     ROUTERLog_path(SUBMODULE))) == nullptr) {
            return false;
        }
        QEL_RoutingService_Monitoring_TransformationInfo_initialize(config->transformation);
    }
    ROUTERMonitoringSupport_copyString(&config->transformation->plugin_name,
                                       transformation->pluginName, ROUTER_MONITORING_NAME_MAX,
                                       "transformation plugin name (string length = %zu)");
    // On failure the structure stays attached to the sample, where the next call finds and refills
    // it; the false result keeps publishConfig from sending it half filled.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->transformation->configuration,
                                                  transformation->xmlObject)) {
        ROUTERMonitoringSupport_logCopyFailure("XML configuration for transformation (name = %s)",
                                               transformation->xmlObject);
        return false;
    }
    return true;
}

void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableStreamPort *self = fromObservable(observable);
    // The input and output branches share their parent part, so the rest of the method need not
    // know the direction.
    QEL_RoutingService_Monitoring_StreamPortConfig *config =
        ROUTERObservableStreamPort_getConfig(self);
    const char *resourceText = APPUTILSResourceIdentifier_to_string(&observable->resourceId);
    ROUTERMonitoringSupport_copyString(&config->parent.resource_id, resourceText,
                                       ROUTER_MONITORING_RESOURCE_ID_MAX,
                                       "resource id for stream port (string length = %zu)");
    ROUTERCfgFileRouteStreamPort *cfg = self->_xmlStreamPort;
    // Without the XML the sample is not sent, whereas the results of the string copies are not
    // checked and do not stop the publication.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  cfg->_parent.xmlObject)) {
        ROUTERMonitoringSupport_logCopyFailure("XML configuration for stream port (name = %s)",
                                               cfg->_parent.xmlObject);
        return;
    }
    ROUTERMonitoringSupport_copyString(
        &config->stream_name, ROUTERCfgFileRouteStreamPort_getStreamName(cfg),
        ROUTER_MONITORING_NAME_MAX, "stream name (string length = %zu)");
    ROUTERMonitoringSupport_copyString(
        &config->registered_type_name, ROUTERCfgFileRouteStreamPort_getRegisteredTypeName(cfg),
        ROUTER_MONITORING_NAME_MAX, "type name (string length = %zu)");
    ROUTERMonitoringSupport_copyString(
        &config->connection_name, ROUTERCfgFileStreamPort_getConnectionName(&cfg->_parent),
        ROUTER_MONITORING_NAME_MAX, "connection name (string length = %zu)");
    // Done last among the fields; a false result leaves the whole configuration unpublished, not
    // just the transformation.
    if (!fillTransformation(self, config)) {
        return;
    }
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

// For a DDS port the event's endpoint key follows the state: it is allocated and filled on
// ENABLED, left alone on STARTED and STOPPED, and freed in any other state. Ports of other
// adapters publish every state passed here and never touch the key.
void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableStreamPort *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_StreamPortEvent *event =
        ROUTERObservableStreamPort_getEvent(self);
    event->parent.state = observable->state;
    if (!ROUTERCfgFileStreamPort_isDds(&self->_xmlStreamPort->_parent)) {
        // Other adapters have no endpoint: the key stays present and all zero.
        ROUTERObservableBase_publishEvent(&self->_asBase);
        return;
    }
    switch (observable->state) {
    case QEL_Service_ENABLED:
        // The key is an optional member held by pointer. One that is still there from an earlier
        // ENABLED is overwritten, so repeated enabling does not allocate again. If allocation
        // fails, the event is not published.
        if (event->endpoint_key == nullptr &&
            (event->endpoint_key = qel::osapi::allocateObject<QEL_Service_BuiltinTopicKey>(
                 ROUTERLog_path(SUBMODULE))) == nullptr) {
            return;
        }
        if (!copyEndpointKey(self, event->endpoint_key)) {
            return;
        }
        break;
    case QEL_Service_STARTED:
    case QEL_Service_STOPPED:
        // Follow ENABLED and precede DISABLED at once: their scheduling is all they change.
        return;
    // DISABLED and all remaining states end up here. The key is dropped before publishing, so that
    // the event does not name an endpoint from an earlier enabling, and the cleared pointer makes
    // the next ENABLED allocate a new one.
    default:
        if (event->endpoint_key != nullptr) {
            QELOsapiHeap_free(event->endpoint_key);
            event->endpoint_key = nullptr;
        }
        break;
    }
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableStreamPort *self = fromObservable(observable);
    ROUTERServiceContext *context =
        ROUTERMonitoringProviderImpl_getContext(self->_asBase._provider);
    const uint64_t startMs =
        ROUTERMonitoringSupport_toMillisec(&self->_asBase._monitoringStartTime);
    // Held to the end of the method. The totals are also advanced by
    // ROUTERObservableStreamPort_getTotalSamples, whose callers hold the same lock, and the
    // calculators must not be used while they are being rebuilt.
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // Rates count from the reset, not from what passed while the port was not sampled.
    readCounters(self);
    for (int i = 0; i < ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT; ++i) {
        ROUTERStatisticsCalculator *calculator = &self->_calculators[i];
        // A calculator may still be set up from an earlier reset, so it is finalized before it is
        // initialized again with the current sampling period.
        ROUTERStatisticsCalculator_finalize(calculator);
        if (!ROUTERStatisticsCalculator_initialize(
                calculator, &observable->entityMonitoring->statsSamplingPeriod, startMs, 1, nullptr,
                0)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "calculator");
            // The other counter still gets its calculator when this one fails.
            continue;
        }
        // The totals are not set back to zero; the calculator gets the present total as its
        // baseline. If the port has counted 500 samples at the reset and 620 at the next sampling,
        // the rate is based on 120, not on 620.
        ROUTERStatisticsCalculator_setInitialValue(
            calculator, static_cast<ROUTERStatisticsValue_t>(self->_totals[i].total));
    }
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT);
}

// Reads the counters before updating the calculators, so that both work on totals as fresh as the
// given time. It has to run before a counter advances by 2^32 since its last reading, or that
// whole turn is lost from the total.
void sampleStatus(void *data, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERObservableStreamPort *>(data);
    const uint64_t nowMs = ROUTERMonitoringSupport_toMillisec(now);
    readCounters(self);
    for (int i = 0; i < ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT; ++i) {
        // The calculator gets the growing total, not the increment. Readings taken in between by
        // ROUTERObservableStreamPort_getTotalSamples therefore lose nothing: what they added is
        // still in the total passed here.
        ROUTERStatisticsCalculator_update(
            &self->_calculators[i], static_cast<ROUTERStatisticsValue_t>(self->_totals[i].total),
            nowMs);
    }
}

// Works from what sampleStatus has gathered and does not read the port's counters itself.
void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableStreamPort *>(data);
    const DDS_Duration_t &period =
        self->_asBase._asObservable.entityMonitoring->publishStatusPeriod;
    for (int i = 0; i < ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT; ++i) {
        // A fresh structure for each counter, so that nothing of the samples' snapshot gets into
        // the bytes' one.
        ROUTERStatistics statistics;
        ROUTERStatistics_initialize(&statistics);
        ROUTERStatisticsCalculator_takeSnapshot(&self->_calculators[i], &statistics, 0);
        // Per millisecond measured, per second published.
        ROUTERStatistics_toIDLType(&statistics, self->_stats[i], 0, 1000.0f, 1000.0f, 1, 1,
                                   &period);
    }
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

// Entries are positional and must keep the member order of ROUTERObservableOperations.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, sampleStatus,
                                                publishStatus, ROUTERObservableStreamPort_delete};

} // namespace

extern "C" {

int ROUTERObservableStreamPort_initialize(ROUTERObservableStreamPort *self,
                                          ROUTERMonitoringProviderImpl *provider,
                                          ROUTERObservableBase *owner,
                                          const APPUTILSResourceIdentifier *resourceId,
                                          ROUTERCfgFileRouteStreamPort *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    // The runtime port must already exist, because its counters are read through this pointer
    // later on.
    ROUTERLog_preconditionNull(SUBMODULE, cfg->object, return 0);
    // The kind is derived from the same configuration flag that isInput uses, which keeps it in
    // step with the union branch the getters choose.
    const QEL_Service_Monitoring_ResourceKind kind = ROUTERCfgFileStreamPort_isInput(&cfg->_parent)
                                                         ? QEL_Service_Monitoring_ROUTING_INPUT
                                                         : QEL_Service_Monitoring_ROUTING_OUTPUT;
    if (!ROUTERObservableKind_initialize(self, provider, owner, kind, resourceId, kOperations)) {
        return 0;
    }
    // Has to be set before ROUTERObservableStreamPort_getPeriodic is called below, since that
    // getter asks the configuration for the direction.
    self->_xmlStreamPort = cfg;
    self->_streamPort = static_cast<ROUTERStreamPort *>(cfg->object);
    QEL_RoutingService_Monitoring_StreamPortPeriodic *periodic =
        ROUTERObservableStreamPort_getPeriodic(self);
    // The entries point at the variables in this object's own periodic sample, so they are valid
    // only as long as the object lives and stays in place.
    self->_stats[SAMPLES] = periodic->samples_per_sec;
    self->_stats[BYTES] = periodic->bytes_per_sec;
    return 1;
}

// Finalizes the calculators before the base, the reverse of the order in which they were set up.
// The struct's own memory is left to ROUTERObservableStreamPort_delete.
void ROUTERObservableStreamPort_finalize(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    for (ROUTERStatisticsCalculator &calculator : self->_calculators) {
        ROUTERStatisticsCalculator_finalize(&calculator);
    }
    ROUTERObservableBase_finalize(&self->_asBase);
}

// Couples allocation with ROUTERObservableStreamPort_initialize, so the preconditions on cfg and
// cfg->object apply here too.
ROUTERObservableStreamPort *
ROUTERObservableStreamPort_new(ROUTERMonitoringProviderImpl *provider, ROUTERObservableBase *owner,
                               const APPUTILSResourceIdentifier *resourceId,
                               ROUTERCfgFileRouteStreamPort *cfg) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableStreamPort",
                                 ROUTERObservableStreamPort_initialize, provider, owner, resourceId,
                                 cfg);
}

// The base type of the argument fits the operations table; the pointer must belong to a stream
// port observable, whose finalize is run on it.
void ROUTERObservableStreamPort_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableStreamPort_finalize);
}

// Not a plain getter: it brings both totals up to date, bytes included, which is why the caller
// needs the lock. Returns 0 for a null self.
DDS_UnsignedLongLong ROUTERObservableStreamPort_getTotalSamples(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    readCounters(self);
    return self->_totals[SAMPLES].total;
}

// Hands out the internal array, not a copy, so a later reset or publication changes the values the
// caller sees.
QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableStreamPort_getStats(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_stats;
}

// Takes the observable and not just the sample, unlike the session's getter, because the direction
// is needed to choose between the two union branches.
QEL_RoutingService_Monitoring_StreamPortConfig *
ROUTERObservableStreamPort_getConfig(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    QEL_RoutingService_Monitoring_ConfigUnion &value = self->_asBase._config.value;
    return isInput(self) ? &value._u.routing_input.parent : &value._u.routing_output.parent;
}

// The result points into the base's event sample, so writes to it stay there until the next event
// overwrites them.
QEL_RoutingService_Monitoring_StreamPortEvent *
ROUTERObservableStreamPort_getEvent(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    QEL_RoutingService_Monitoring_EventUnion &value = self->_asBase._event.value;
    return isInput(self) ? &value._u.routing_input.parent : &value._u.routing_output.parent;
}

// Called during initialize to obtain the addresses kept in _stats; the branch must not change
// afterwards, or those would refer to the wrong one.
QEL_RoutingService_Monitoring_StreamPortPeriodic *
ROUTERObservableStreamPort_getPeriodic(ROUTERObservableStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    QEL_RoutingService_Monitoring_PeriodicUnion &value = self->_asBase._periodic.value;
    return isInput(self) ? &value._u.routing_input.parent : &value._u.routing_output.parent;
}

} /* extern "C" */
