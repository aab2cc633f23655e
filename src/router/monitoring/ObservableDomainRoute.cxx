/*
 * Publishes the monitoring data of a domain route. The functions in kOperations are handed to the
 * common initialization and later fill the samples stored in the base: Config from the XML
 * configuration and its connections, Event from the state and the participant keys, Periodic from
 * the statistics of the child sessions. The configuration object is kept by pointer and read again
 * for each Config and Event sample, so it has to outlive the observable. Config and Event are
 * filled in place and sent at the end, so an early return leaves the sample unpublished.
 */
#include "router/monitoring/ObservableDomainRoute.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"
#include "router/service/Connection.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// Valid only while the ROUTERObservable sits at the very start of the domain route's observable,
// so the base has to stay its first member.
ROUTERObservableDomainRoute *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableDomainRoute *>(observable);
}

// The XML tag decides the class of a connection: a participant element is a DDS connection, and
// any other tag is treated as generic.
bool isParticipant(const ROUTERCfgFileAbstractConnection *connection) {
    return std::strcmp(QELXMLUTILSObject_getTagName(connection->xmlObject), "participant") == 0;
}

// Counts child elements of every tag, not just connections, so the result is an upper limit for
// the connection sequences rather than their length. Two participants and one other child give 3,
// while the sequence ends with length 2.
DDS_Long childElementCount(const QELXMLUTILSObject *element) {
    DDS_Long count = 0;
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        ++count;
    }
    return count;
}

// The format must contain exactly one conversion for a long, such as %ld. A text over 159
// characters is cut and still terminated.
void logWithIndex(const QELLogMessage &message, const char *format, long value) {
    char text[160];
    std::snprintf(text, sizeof(text), format, value);
    ROUTERLog_exception(SUBMODULE, message, text);
}

/* Fills one connection entry of the Config sample; false when the sample must not be published. */
bool fillConnectionConfig(QEL_RoutingService_Monitoring_ConnectionConfigInfo *info,
                          const ROUTERCfgFileAbstractConnection *connection) {
    if (!ROUTERMonitoringSupport_copyString(&info->name, connection->name,
                                            ROUTER_MONITORING_NAME_MAX,
                                            "connection info name (string length = %zu)")) {
        return true; // the entry keeps its other members
    }
    // Unlike a name that could not be copied, a failure here holds back the whole Config sample.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&info->configuration, connection->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "XML configuration for connection");
        return false;
    }
    info->_cxx_class = isParticipant(connection) ? QEL_RoutingService_Monitoring_DDS
                                                 : QEL_RoutingService_Monitoring_GENERIC;
    // The result is not checked: a plugin name that cannot be copied does not keep the sample from
    // being published.
    ROUTERMonitoringSupport_copyString(&info->plugin_name, connection->pluginName,
                                       ROUTER_MONITORING_NAME_MAX,
                                       "plugin name (string length = %zu)");
    return true;
}

void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableDomainRoute *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_DomainRouteConfig *config =
        ROUTERObservableDomainRoute_getConfig(&self->_asBase._config);
    ROUTERMonitoringSupport_copyString(
        &config->parent.resource_id, APPUTILSResourceIdentifier_to_string(&observable->resourceId),
        ROUTER_MONITORING_RESOURCE_ID_MAX, "resource id (string length = %zu)");
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  self->_xmlDomainRoute->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "XML configuration for domain route");
        return;
    }
    const DDS_Long count = childElementCount(self->_xmlDomainRoute->xmlObject);
    // The maximum is set before any entry is added because set_length cannot go beyond it. The
    // loop below can then grow the length one by one.
    if (!QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_set_maximum(config->connections,
                                                                           count)) {
        logWithIndex(QEL_LOG_FAILED_TO_SET_TEMPLATE,
                     "absolute maximum length for connection info sequence (new length = %ld)",
                     count);
        return;
    }
    DDS_Long index = 0;
    for (const ROUTERCfgFileAbstractConnection *connection =
             ROUTERCfgFileDomainRoute_getFirstAbstractConnection(self->_xmlDomainRoute);
         connection != nullptr; connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(
                                    self->_xmlDomainRoute, connection),
                                               ++index) {
        // The entry must lie within the length before a reference to it is taken: for index 0 the
        // length becomes 1, and then entry 0 is filled.
        if (!QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_set_length(config->connections,
                                                                              index + 1)) {
            logWithIndex(QEL_LOG_FAILED_TO_SET_TEMPLATE,
                         "length for connection info sequence (new length = %ld)", index + 1);
            return;
        }
        if (!fillConnectionConfig(
                QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_get_reference(
                    config->connections, index),
                connection)) {
            return;
        }
    }
    // After the loop, index equals the number of connections. This call matters when there are
    // none, since the loop then set no length and entries from an earlier publication could
    // remain.
    QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_set_length(config->connections, index);
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

/* The key of the DDS participant of a started connection; false when it cannot be had. */
bool fillConnectionEvent(QEL_RoutingService_Monitoring_ConnectionEventInfo *info,
                         const ROUTERCfgFileAbstractConnection *connection, DDS_Long index) {
    // The running connection hangs on the configuration object and is looked up for each event. If
    // it is null, the entry is dropped and the event goes on without it.
    auto *engineConnection = static_cast<ROUTERConnection *>(connection->object);
    ROUTERLog_preconditionNull(SUBMODULE, engineConnection, return false);
    if (!ROUTERMonitoringSupport_copyString(&info->name, connection->name,
                                            ROUTER_MONITORING_NAME_MAX,
                                            "replace connection info name (string length = %zu)")) {
        return false;
    }
    // The key is an optional member held by pointer. It is allocated only when absent, so later
    // events reuse the one already in the entry.
    if (info->participant_key == nullptr &&
        (info->participant_key = qel::osapi::allocateObject<QEL_Service_BuiltinTopicKey>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        return false;
    }
    DDS_BuiltinTopicKey_t key = {};
    if (!ROUTERDdsConnection_copyParticipantKey(engineConnection->connectionAdapter, &key)) {
        // The index is the slot in the sample, not the position in the configuration: skipped
        // connections are not counted.
        logWithIndex(QEL_LOG_FAILED_TO_COPY_TEMPLATE, "participant key (connection index = %ld)",
                     index);
        return false;
    }
    // The two key types are distinct, so the value is copied as raw bytes. The assertion stops the
    // build if their sizes ever differ, which would make the copy overrun or fall short.
    static_assert(sizeof(key.value) == sizeof(info->participant_key->value), "same key layout");
    std::memcpy(info->participant_key->value, key.value, sizeof(key.value));
    return true;
}

// Publishes the state at each call, but lists participants only while the route is started; in
// other states the connection list goes out empty.
void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableDomainRoute *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_DomainRouteEvent *event =
        ROUTERObservableDomainRoute_getEvent(&self->_asBase._event);
    event->parent.state = observable->state;
    const DDS_Long count = childElementCount(self->_xmlDomainRoute->xmlObject);
    if (!QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_set_maximum(event->connections,
                                                                          count)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_SETTING_TEMPLATE,
                            "absolute maximum length for connection info sequence");
        return;
    }
    DDS_Long length = 0;
    if (observable->state == QEL_Service_STARTED) {
        for (const ROUTERCfgFileAbstractConnection *connection =
                 ROUTERCfgFileDomainRoute_getFirstAbstractConnection(self->_xmlDomainRoute);
             connection != nullptr; connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(
                                        self->_xmlDomainRoute, connection)) {
            if (!isParticipant(connection)) {
                continue;
            }
            // Makes room for one candidate, but length itself advances only when the entry was
            // filled, so the next connection reuses a failed slot. With participants A, B and C
            // where B fails, A takes slot 0, C takes slot 1 and the final length is 2.
            if (!QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_set_length(event->connections,
                                                                                 length + 1)) {
                logWithIndex(QEL_LOG_FAILED_TO_SET_TEMPLATE,
                             "length for connection info sequence (new length = %ld)", length + 1);
                return;
            }
            if (fillConnectionEvent(
                    QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_get_reference(
                        event->connections, length),
                    connection, length)) {
                ++length;
            }
        }
    }
    // Cuts off the extra slot left when the last candidate failed, and empties the list when the
    // route is not started. A failure is only logged, and the event is still published.
    if (!QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_set_length(event->connections,
                                                                         length)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                            "length for connection info sequence");
    }
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableDomainRoute *self = fromObservable(observable);
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
}

// Rebuilds the sums from scratch on each call. They reflect what the sessions' variables hold at
// that moment, so the sessions' own figures have to be up to date before this runs.
void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableDomainRoute *>(data);
    // Without this reset the sums of the previous period would be counted again, because
    // aggregation adds to what is already there.
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
    // Neither getFirstChild nor getNext enters the monitorables area, so this walk depends on the
    // caller holding it, as runGuarded in the base does.
    for (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(&self->_asBase);
         child != nullptr; child = ROUTERObservableBase_getNext(child)) {
        // Children of other kinds are passed over, so only session figures enter the sums.
        if (ROUTERObservableBase_getKind(child) == QEL_Service_Monitoring_ROUTING_SESSION) {
            ROUTERObservableBase_aggregateVariables(self->_stats,
                                                    ROUTERObservableBase_getRouteStats(child),
                                                    ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
        }
    }
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

// The entries are positional and must keep the order in which ROUTERObservableOperations declares
// its members. The null entry means that a domain route supplies no operation for that slot.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, nullptr,
                                                publishStatus, ROUTERObservableDomainRoute_delete};

} // namespace

extern "C" {

// Both pointers are checked before anything is built, so these failures leave nothing to undo.
int ROUTERObservableDomainRoute_initialize(ROUTERObservableDomainRoute *self,
                                           ROUTERMonitoringProviderImpl *provider,
                                           ROUTERObservableBase *owner,
                                           const struct APPUTILSResourceIdentifier *resourceId,
                                           ROUTERCfgFileDomainRoute *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    if (!ROUTERObservableKind_initialize(self, provider, owner,
                                         QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE, resourceId,
                                         kOperations)) {
        return 0;
    }
    // These assignments follow the common initialization because the base part clears its memory
    // first. cfg->object is read once here, so a domain route attached to the configuration later
    // would not be seen.
    self->_xmlDomainRoute = cfg;
    self->_domainRoute = static_cast<ROUTERDomainRoute *>(cfg->object);
    // Needs the Periodic branch, so it can run only after the common initialization has selected
    // it. It also makes the statistics available through getRouteStats.
    ROUTERObservableBase_setRouteStats(
        &self->_asBase, self->_stats,
        ROUTERObservableDomainRoute_getPeriodic(&self->_asBase._periodic));
    return 1;
}

// Releases only the base. The configuration and the domain route are borrowed pointers and stay
// untouched.
void ROUTERObservableDomainRoute_finalize(ROUTERObservableDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERObservableBase_finalize(&self->_asBase);
}

ROUTERObservableDomainRoute *
ROUTERObservableDomainRoute_new(ROUTERMonitoringProviderImpl *provider, ROUTERObservableBase *owner,
                                const struct APPUTILSResourceIdentifier *resourceId,
                                ROUTERCfgFileDomainRoute *cfg) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableDomainRoute",
                                 ROUTERObservableDomainRoute_initialize, provider, owner,
                                 resourceId, cfg);
}

// Takes the base type so that it fits into kOperations, while the finalizer passed on is the one
// for the full type. Use it only on observables made by ROUTERObservableDomainRoute_new.
void ROUTERObservableDomainRoute_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableDomainRoute_finalize);
}

// Generates the getters used above to reach the routing_domain_route branch of each sample. They
// suit only samples set up for the ROUTING_DOMAIN_ROUTE kind.
ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(DomainRoute, routing_domain_route)

} /* extern "C" */
