#include "router/ddsAdapter/FilterPropagation.h"

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Topic.h"
#include "osapi/Thread.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/ddsAdapter/DdsAreaGuard.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"
#include "router/service/StreamPort.h"
#include "router/service/TopicRoute.h"

#include <chrono>
#include <cstring>
#include <mutex>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

const struct ROUTERFilterTrackerOutputOperations ROUTERDdsStreamWriter_g_FILTER_OPERATIONS = {
    ROUTERDdsStreamWriter_onFilterChange,
    ROUTERDdsStreamWriter_onNewFiltersAvailable,
    ROUTERDdsStreamWriter_provideFilterToPeerInputs,
    ROUTERDdsStreamWriter_provideFilterToSinglePeerInput,
    ROUTERDdsStreamWriter_onSynchronized,
    ROUTERDdsStreamReader_onSynchronized,
};

namespace {

const int kParameterCountMax = 100;
const int kWaitForDispatchTries = 1000;
const int kWaitForDispatchMillis = 10;
const int kConfirmationRetryMillis = 100;

ROUTERStreamPort *portOf(ROUTERCfgFileRouteStreamPort *cfg) {
    return cfg != nullptr ? static_cast<ROUTERStreamPort *>(cfg->object) : nullptr;
}

/* A port's flag and adapter object are read by the tracker's thread while engine threads change
 * them: the object is published after the flag is set and withdrawn before it is cleared. */
void *propagatingObjectOf(ROUTERStreamPort *port) {
    if (port == nullptr || !__atomic_load_n(&port->_isFilterPropagationEnabled, __ATOMIC_ACQUIRE)) {
        return nullptr;
    }
    return __atomic_load_n(&port->_adapterData, __ATOMIC_ACQUIRE);
}

void joinPort(ROUTERStreamPort *port, void *object) {
    __atomic_store_n(&port->_isFilterPropagationEnabled, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&port->_adapterData, object, __ATOMIC_RELEASE);
}

void leavePort(ROUTERStreamPort *port) {
    __atomic_store_n(&port->_adapterData, static_cast<void *>(nullptr), __ATOMIC_RELEASE);
    __atomic_store_n(&port->_isFilterPropagationEnabled, 0, __ATOMIC_RELEASE);
}

template <typename F> void forEachPort(const REDAInlineList &list, F visit) {
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&list); node != nullptr;
         node = REDAInlineListNode_getNext(node)) {
        if (!visit(reinterpret_cast<ROUTERStreamPort *>(node))) {
            return;
        }
    }
}

ROUTERTopicRoute *routeOf(ROUTERCfgFileRouteStreamPort *cfg) {
    ROUTERCfgFileTopicRoute *route =
        cfg != nullptr ? ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(cfg) : nullptr;
    return route != nullptr ? static_cast<ROUTERTopicRoute *>(route->_parent.object) : nullptr;
}

int contentFilterLengthOf(ROUTERDdsConnection *connection) {
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    int length = 0;
    if (DDS_DomainParticipant_get_qos(connection->ddsParticipant, &qos) == DDS_RETCODE_OK) {
        length = qos.resource_limits.contentfilter_property_max_length;
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "DomainParticipantQos");
    }
    DDS_DomainParticipantQos_finalize(&qos);
    return length;
}

ROUTERDdsSubscriptionFilterTracker *trackerOf(ROUTERDdsConnection *connection) {
    return &connection->adapter->subscriptionFilterTracker;
}

ROUTERConcurrency *concurrencyOf(ROUTERDdsConnection *connection) {
    return connection->adapter->_concurrency;
}

/* The composite filter passes everything from here until the next full recomputation. */
int widenToAllPass(ROUTERDdsStreamWriter *self, const char *reason) {
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, reason);
    self->_hasMatchingDRWithMismatchingFilter = 1;
    if (!ROUTERFilterBuilder_setAllPass(self->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set all-pass filter");
        return 0;
    }
    return 1;
}

/* Copies the discovered filter of a subscription; 0 when discovery does not know it. */
int copyDiscoveredFilter(ROUTERDdsConnection *connection, const DDS_InstanceHandle_t *handle,
                         DDS_ContentFilterProperty_t *out, bool *areaFailed) {
    ROUTERDdsAreaGuard area(concurrencyOf(connection), connection->_outputStreamEA,
                            "Output stream EA.");
    if (!area.held()) {
        *areaFailed = true;
        return 0;
    }
    ROUTERSubscriptionFilterInfo *info =
        ROUTERDdsDiscovery_lookUpSubscriptionFilter(&connection->_discovery, handle);
    if (info == nullptr) {
        return 0;
    }
    if (DDS_ContentFilterProperty_t_copy(out, &info->contentFilterProperty) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy content filter property");
        return 0;
    }
    return 1;
}

bool sameText(const char *left, const char *right) {
    return std::strcmp(left != nullptr ? left : "", right != nullptr ? right : "") == 0;
}

/* Whether the DataWriter's view of a matched subscription carries the expected filter; waits
 * for discovery and the DataWriter to agree until the deadline. -1: the subscription is no
 * longer matched (or no longer discovered), 1 confirmed, 0 unconfirmed. */
int confirmFilter(ROUTERDdsStreamWriter *self, const DDS_InstanceHandle_t *handle,
                  DDS_ContentFilterProperty_t *expected,
                  std::chrono::steady_clock::time_point deadline, bool *areaFailed) {
    for (;;) {
        struct DDS_SubscriptionBuiltinTopicData data;
        DDS_SubscriptionBuiltinTopicData_initialize(&data);
        DDS_ReturnCode_t rc = DDS_DataWriter_get_matched_subscription_data(self->writer, &data,
                                                                           handle);
        int result = 0;
        if (rc == DDS_RETCODE_BAD_PARAMETER) {
            result = -1;
        } else if (rc == DDS_RETCODE_OK) {
            if (ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(&data, expected)) {
                result = 1;
            } else {
                DDS_ContentFilterProperty_t newest;
                DDS_ContentFilterProperty_t_initialize(&newest);
                if (!copyDiscoveredFilter(self->connection, handle, &newest, areaFailed)) {
                    result = -1;
                } else if (ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(&data,
                                                                                   &newest)) {
                    DDS_ContentFilterProperty_t_copy(expected, &newest);
                    result = 1;
                }
                DDS_ContentFilterProperty_t_finalize(&newest);
            }
        } else {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "get matched subscription data");
        }
        DDS_SubscriptionBuiltinTopicData_finalize(&data);
        if (result != 0 || *areaFailed || std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        QELOsapiThread_sleepMillis(kConfirmationRetryMillis);
    }
}

void onPublicationMatched(void *listenerData, DDS_DataWriter *,
                          const struct DDS_PublicationMatchedStatus *status) try {
    auto *self = static_cast<ROUTERDdsStreamWriter *>(listenerData);
    /* Matches reported together name only the last handle, and the platform's status may name
     * none: then the composite filter is recomputed from all matched readers. */
    if (status->current_count_change == 1 && status->last_subscription_handle.isValid) {
        ROUTERDdsConnection_onMatchedSubscription(self->connection, self,
                                                  &status->last_subscription_handle);
    } else {
        ROUTERDdsConnection_onSubscriptionDisposed(self->connection, self);
    }
}
ROUTER_C_BOUNDARY()

} // namespace

/* ---- Output side ----------------------------------------------------------------------------- */

int ROUTERDdsStreamWriter_matchesSubscription(struct ROUTERDdsStreamWriter *self,
                                              const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionHandle, return 0);
    if (self->writer == nullptr) {
        return 0;
    }
    struct DDS_SubscriptionBuiltinTopicData data;
    DDS_SubscriptionBuiltinTopicData_initialize(&data);
    int matched = DDS_DataWriter_get_matched_subscription_data(self->writer, &data,
                                                               subscriptionHandle) ==
                  DDS_RETCODE_OK;
    DDS_SubscriptionBuiltinTopicData_finalize(&data);
    return matched;
}

int ROUTERDdsStreamWriter_matchesContentFilter(
    struct ROUTERDdsStreamWriter *self, const struct DDS_ContentFilterProperty_t *property) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    if (property->filter_class_name == nullptr ||
        std::strcmp(property->filter_class_name, DDS_SQLFILTER_NAME) != 0) {
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s,
                        "Unmatched filter class name; switching to all-pass filter");
        return 0;
    }
    if (property->filter_expression == nullptr) {
        ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s,
                        "Empty filter expression found; need all-pass filter (Reader wants all "
                        "samples)");
        return 0;
    }
    return 1;
}

int ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(
    const struct DDS_SubscriptionBuiltinTopicData *subscriptionData,
    const struct DDS_ContentFilterProperty_t *expectedCftProperty) {
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, expectedCftProperty, return 0);
    const DDS_ContentFilterProperty_t &seen = subscriptionData->content_filter_property;
    if ((seen.filter_expression == nullptr) != (expectedCftProperty->filter_expression == nullptr)) {
        return 0;
    }
    if (seen.filter_expression != nullptr &&
        std::strcmp(seen.filter_expression, expectedCftProperty->filter_expression) != 0) {
        return 0;
    }
    DDS_Long length = DDS_StringSeq_get_length(&seen.expression_parameters);
    if (length != DDS_StringSeq_get_length(&expectedCftProperty->expression_parameters)) {
        return 0;
    }
    for (DDS_Long i = 0; i < length; ++i) {
        if (!sameText(*DDS_StringSeq_get_reference(&seen.expression_parameters, i),
                      *DDS_StringSeq_get_reference(&expectedCftProperty->expression_parameters,
                                                   i))) {
            return 0;
        }
    }
    return 1;
}

int ROUTERDdsStreamWriter_onNewFiltersAvailable(struct ROUTERDdsStreamWriter *self,
                                                int *changeOnCompositeFilter,
                                                const DDS_InstanceHandle_t *handles,
                                                int handleCount) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, changeOnCompositeFilter, return 0);
    ROUTERLog_precondition(SUBMODULE, handles == nullptr && handleCount > 0, return 0);
    *changeOnCompositeFilter = 0;
    if (self->_hasMatchingDRWithMismatchingFilter) {
        return 1; /* already all-pass */
    }
    ROUTERDdsAreaGuard area(concurrencyOf(self->connection), self->connection->_outputStreamEA,
                            "Output stream EA.");
    if (!area.held()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    for (int i = 0; i < handleCount; ++i) {
        *changeOnCompositeFilter = 1;
        ROUTERSubscriptionFilterInfo *info =
            ROUTERDdsDiscovery_lookUpSubscriptionFilter(&self->connection->_discovery, &handles[i]);
        /* A reader whose filter is not known yet wants everything until it is. */
        if (info == nullptr) {
            return widenToAllPass(self, "Filter of matched subscription not known yet; "
                                        "switching to all-pass filter");
        }
        if (!ROUTERDdsStreamWriter_matchesContentFilter(self, &info->contentFilterProperty)) {
            return widenToAllPass(self, "Matched subscription wants all samples");
        }
        ROUTERFilterDescriptor filter{};
        ROUTERFilterDescriptor_fromContentFilterProperty(&filter, &info->contentFilterProperty);
        if (!ROUTERFilterBuilder_union(self->_filterBuilder, &filter)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "do union operator on filter");
            return widenToAllPass(self, "Filter cannot be joined; switching to all-pass filter");
        }
        ROUTERLog_debug(SUBMODULE, ROUTER_LOG_FILTER_FOUND_s, filter.filterExpression);
    }
    return area.leave() ? 1 : 0;
}

int ROUTERDdsStreamWriter_onFilterChange(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    if (!ROUTERFilterBuilder_setStopBand(self->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop-band filter");
        return widenToAllPass(self, "stop-band filter failed");
    }
    self->_hasMatchingDRWithMismatchingFilter = 0;
    struct DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    if (DDS_DataWriter_get_matched_subscriptions(self->writer, &handles) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "matched subscriptions");
        DDS_InstanceHandleSeq_finalize(&handles);
        widenToAllPass(self, "matched subscriptions unknown; switching to all-pass filter");
        return 0;
    }
    /* One wait for all: a reader whose filter cannot be confirmed in time counts as all-pass. */
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(ROUTER_FILTER_CONFIRMATION_WAIT_MILLIS);
    int ok = 1;
    for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&handles); ++i) {
        const DDS_InstanceHandle_t *handle = DDS_InstanceHandleSeq_get_reference(&handles, i);
        DDS_ContentFilterProperty_t expected;
        DDS_ContentFilterProperty_t_initialize(&expected);
        bool areaFailed = false;
        int confirmed = 0;
        if (copyDiscoveredFilter(self->connection, handle, &expected, &areaFailed)) {
            confirmed = confirmFilter(self, handle, &expected, deadline, &areaFailed);
        } else if (!areaFailed && !ROUTERDdsStreamWriter_matchesSubscription(self, handle)) {
            confirmed = -1; /* unmatched meanwhile */
        }
        bool stop = false;
        if (areaFailed || confirmed == 0) {
            ok = areaFailed ? 0 : 1;
            widenToAllPass(self, "Subscription filter info not confirmed for matching "
                                 "subscription; switching to all-pass filter");
            stop = true;
        } else if (confirmed == 1) {
            ROUTERFilterDescriptor filter{};
            ROUTERFilterDescriptor_fromContentFilterProperty(&filter, &expected);
            if (!ROUTERDdsStreamWriter_matchesContentFilter(self, &expected)) {
                widenToAllPass(self, "Matched subscription wants all samples");
                stop = true;
            } else if (!ROUTERFilterBuilder_union(self->_filterBuilder, &filter)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "union operator on filter");
                widenToAllPass(self, "Filter cannot be joined; switching to all-pass filter");
                stop = true;
            }
        }
        DDS_ContentFilterProperty_t_finalize(&expected);
        if (stop) {
            break;
        }
    }
    DDS_InstanceHandleSeq_finalize(&handles);
    return ok;
}

int ROUTERDdsStreamWriter_setStopBandFilter(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    return ROUTERFilterBuilder_setStopBand(self->_filterBuilder);
}

int ROUTERDdsStreamWriter_provideFilterToSinglePeerInput(struct ROUTERDdsStreamWriter *self,
                                                         struct ROUTERDdsStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    std::lock_guard<std::mutex> inputLock(input->_filterMutex);
    ROUTERStreamPort *inputPort = portOf(input->cfg);
    if (propagatingObjectOf(inputPort) != input) {
        return 1; /* the input left propagation meanwhile */
    }
    ROUTERTopicRoute *route = routeOf(input->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    if (!ROUTERFilterBuilder_setStopBand(input->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set stop-band filter");
        return 0;
    }
    int joined = 1;
    forEachPort(route->_outputList, [&](ROUTERStreamPort *port) {
        auto *output = static_cast<ROUTERDdsStreamWriter *>(propagatingObjectOf(port));
        if (output == nullptr) {
            return true;
        }
        std::lock_guard<std::mutex> outputLock(output->_filterMutex);
        ROUTERFilterDescriptor composite{};
        if (!ROUTERFilterBuilder_getFilterDescriptor(output->_filterBuilder, &composite)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Filter Descriptor");
            joined = 0;
        } else if (!ROUTERDdsStreamReader_appendCompositeFilter(input, &composite)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "update StreamReader's content filter");
            joined = 0;
        }
        return joined != 0;
    });
    /* What cannot be joined must not narrow the input: it then reads all its filter allows. */
    if (!joined && !ROUTERFilterBuilder_setAllPass(input->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set all-pass filter");
        return 0;
    }
    if (!ROUTERDdsStreamReader_propagateFilter(input)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "propagate filter information");
        return 0;
    }
    return 1;
}

int ROUTERDdsStreamWriter_provideFilterToPeerInputs(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERTopicRoute *route = routeOf(self->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    int ok = 1;
    forEachPort(route->_inputList, [&](ROUTERStreamPort *port) {
        auto *input = static_cast<ROUTERDdsStreamReader *>(propagatingObjectOf(port));
        if (input != nullptr && !ROUTERDdsStreamWriter_provideFilterToSinglePeerInput(self, input)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "provide filter to input");
            ok = 0;
        }
        return ok != 0;
    });
    return ok;
}

int ROUTERDdsStreamWriter_enableFilterPropagation(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(self->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    if (!route->_parent.filterPropagation.enabled) {
        return 1;
    }
    int length = contentFilterLengthOf(self->connection);
    self->_filterBuilder = ROUTERSqlFilterBuilder_new(length, kParameterCountMax, length);
    self->_filterTrackerEventInfo =
        ROUTERFilterTrackerEventInfo_new(&route->_parent.filterPropagation);
    if (self->_filterBuilder == nullptr || self->_filterTrackerEventInfo == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERFilterBuilder");
        return 0;
    }
    const char *topicName = ROUTERDdsStreamWriter_getTopicName(self);
    if (!ROUTERDdsConnection_addStreamWriter(self->connection, topicName, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "StreamWriter");
        return 0;
    }
    if (!ROUTERDdsSubscriptionFilterTracker_registerOutput(trackerOf(self->connection), self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register output");
        ROUTERDdsConnection_removeStreamWriter(self->connection, topicName, self);
        return 0;
    }
    ROUTERStreamPort *port = portOf(self->cfg);
    if (port != nullptr) {
        joinPort(port, self);
    }
    struct DDS_DataWriterListener listener = DDS_DataWriterListener_INITIALIZER;
    listener.listener_data = self;
    listener.on_publication_matched = onPublicationMatched;
    if (DDS_DataWriter_set_listener(self->writer, &listener, DDS_PUBLICATION_MATCHED_STATUS) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set publication matched listener");
        return 0;
    }
    /* Readers matched before the listener was set are found by a first recomputation. */
    ROUTERDdsConnection_onSubscriptionDisposed(self->connection, self);
    return 1;
}

void ROUTERDdsStreamWriter_finalizeFilterPropagation(struct ROUTERDdsStreamWriter *self) {
    ROUTERFilterBuilder_delete(self->_filterBuilder);
    self->_filterBuilder = nullptr;
    ROUTERFilterTrackerEventInfo_delete(self->_filterTrackerEventInfo);
    self->_filterTrackerEventInfo = nullptr;
}

/* ---- Input side ------------------------------------------------------------------------------ */

int ROUTERDdsStreamReader_isFilterPropagationEnabled(
    const struct ROUTERCfgFileRouteStreamPort *cfg) {
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(
        const_cast<ROUTERCfgFileRouteStreamPort *>(cfg));
    return route != nullptr && route->_parent.filterPropagation.enabled;
}

namespace {

/* Parameters without an expression are no filter. */
int copyConfiguredFilter(ROUTERDdsStreamReader *self, const ROUTERCfgFileStreamPort *cfg) {
    const char *expression = cfg->contentFilter.expression;
    self->isFilterSetByConfiguration = expression != nullptr && expression[0] != '\0';
    self->cfgFileContentFilter.expression = self->isFilterSetByConfiguration ? expression : "";
    if (DDS_StringSeq_copy(&self->cfgFileContentFilter.parameterSeq,
                           &cfg->contentFilter.parameterSeq) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "copy expression parameters from configuration");
        return 0;
    }
    return 1;
}

} // namespace

int ROUTERDdsStreamReader_initializeFilterPropagation(struct ROUTERDdsStreamReader *self,
                                                      const struct ROUTERCfgFileStreamPort *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    DDS_StringSeq_initialize(&self->cfgFileContentFilter.parameterSeq);
    if (!copyConfiguredFilter(self, cfg)) {
        return 0;
    }
    int length = contentFilterLengthOf(self->connection);
    self->_filterBuilder = ROUTERSqlFilterBuilder_new(length, kParameterCountMax, length);
    if (self->_filterBuilder == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERFilterBuilder");
        return 0;
    }
    return 1;
}

void ROUTERDdsStreamReader_finalizeFilterPropagation(struct ROUTERDdsStreamReader *self) {
    ROUTERFilterBuilder_delete(self->_filterBuilder);
    self->_filterBuilder = nullptr;
    DDS_StringSeq_finalize(&self->cfgFileContentFilter.parameterSeq);
}

int ROUTERDdsStreamReader_appendCompositeFilter(
    struct ROUTERDdsStreamReader *self, const struct ROUTERFilterDescriptor *compositeFilter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, compositeFilter, return 0);
    if (!ROUTERFilterBuilder_union(self->_filterBuilder, compositeFilter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "do union operation on configuration filter");
        return 0;
    }
    return 1;
}

namespace {

int intersectConfiguredFilter(ROUTERDdsStreamReader *self) {
    if (!self->isFilterSetByConfiguration) {
        return 1;
    }
    ROUTERFilterDescriptor configured{DDS_SQLFILTER_NAME,
                                      self->cfgFileContentFilter.expression.c_str(),
                                      &self->cfgFileContentFilter.parameterSeq};
    if (!ROUTERFilterBuilder_intersection(self->_filterBuilder, &configured)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "perform intersection operation on configuration filter");
        return 0;
    }
    return 1;
}

int installFilter(ROUTERDdsStreamReader *self, DDS_ContentFilteredTopic *cft) {
    ROUTERFilterDescriptor filter{};
    if (!ROUTERFilterBuilder_getFilterDescriptor(self->_filterBuilder, &filter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Filter Descriptor");
        return 0;
    }
    if (DDS_ContentFilteredTopic_set_expression(cft, filter.filterExpression,
                                                filter.expressionParameters) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set content filter expression");
        return 0;
    }
    ROUTERLog_debug(SUBMODULE, ROUTER_LOG_FILTER_CHANGED_ss, filter.filterExpression,
                    self->_simpleStreamReader._resourceIdFullName != nullptr
                        ? self->_simpleStreamReader._resourceIdFullName
                        : "");
    return 1;
}

} // namespace

int ROUTERDdsStreamReader_propagateFilter(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!intersectConfiguredFilter(self)) {
        return 0;
    }
    DDS_ContentFilteredTopic *cft = DDS_ContentFilteredTopic_narrow(
        DDS_DataReader_get_topicdescription(self->_simpleStreamReader.reader));
    if (cft == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "ContentFilteredTopic");
        return 0;
    }
    if (installFilter(self, cft)) {
        return 1;
    }
    /* Refused: the input reads what its own filter lets through. */
    if (!ROUTERFilterBuilder_setAllPass(self->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set all-pass filter");
        return 0;
    }
    if (intersectConfiguredFilter(self)) {
        installFilter(self, cft);
    }
    return 0;
}

int ROUTERDdsStreamReader_updateFilterInformation(
    struct ROUTERDdsStreamReader *self, struct ROUTERCfgFileRouteStreamPort *newCfgFileStreamPort,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_simpleStreamReader.reader, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfgFileStreamPort, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    ROUTERCfgFileTopicRoute *newRoute =
        ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(newCfgFileStreamPort);
    ROUTERLog_preconditionNull(SUBMODULE, newRoute, return 0);
    const ROUTERCfgFileStreamPortContentFilter &newFilter =
        newCfgFileStreamPort->_parent.contentFilter;
    bool expressionChanged = newFilter.expression != nullptr && newFilter.expression[0] != '\0';
    bool parametersChanged =
        !DDS_StringSeq_equals(&newFilter.parameterSeq, &self->cfgFileContentFilter.parameterSeq);
    bool filterChanged = expressionChanged || parametersChanged;
    bool wasOn = propagatingObjectOf(portOf(self->cfg)) == self;
    bool isOn = newRoute->_parent.filterPropagation.enabled;
    auto fail = [&](const char *step) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, step);
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0, step);
        return 0;
    };
    if (filterChanged) {
        if (!ROUTERDdsConnection_disableFilterPropagationForSR(self->connection, self)) {
            return fail("disable filter propagation");
        }
        std::lock_guard<std::mutex> lock(self->_filterMutex);
        if (!copyConfiguredFilter(self, &newCfgFileStreamPort->_parent)) {
            return fail("error updating expression parameters");
        }
    }
    if (wasOn == isOn && !filterChanged) {
        return 1;
    }
    if (isOn) {
        if (!ROUTERDdsConnection_enableFilterPropagationForSR(self->connection, self)) {
            return fail(wasOn ? "re-enable filter propagation" : "enable filter propagation");
        }
        return 1;
    }
    if (wasOn && !filterChanged &&
        !ROUTERDdsConnection_disableFilterPropagationForSR(self->connection, self)) {
        return fail("disable filter propagation");
    }
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    if (!ROUTERFilterBuilder_setAllPass(self->_filterBuilder)) {
        return fail("set all-pass filter");
    }
    if (!ROUTERDdsStreamReader_propagateFilter(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "propagate filter information");
        return 0;
    }
    return 1;
}

/* ---- Connection hooks ------------------------------------------------------------------------ */

int ROUTERDdsConnection_enableFilterPropagationForSR(struct ROUTERDdsConnection *self,
                                                     struct ROUTERDdsStreamReader *streamReader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return 0);
    ROUTERStreamPort *port = portOf(streamReader->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    if (propagatingObjectOf(port) != nullptr) {
        return 1;
    }
    joinPort(port, streamReader);
    ROUTERTopicRoute *route = routeOf(streamReader->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    int ok = 1;
    /* The first output in propagation serves the request: the filter comes from all of them. */
    forEachPort(route->_outputList, [&](ROUTERStreamPort *outputPort) {
        auto *output = static_cast<ROUTERDdsStreamWriter *>(propagatingObjectOf(outputPort));
        if (output == nullptr) {
            return true;
        }
        if (!ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                trackerOf(self), output, streamReader)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "generate peer StreamReader filter request event");
            ok = 0;
        }
        return false;
    });
    return ok;
}

namespace {

int leavePropagation(ROUTERDdsConnection *self, ROUTERStreamPort *port,
                     ROUTERDdsStreamWriter *output, ROUTERDdsStreamReader *input,
                     const char *postStep) {
    {
        ROUTERDdsAreaGuard area(concurrencyOf(self), self->_filterTrackerEA, "Filter tracker EA.");
        if (!area.held()) {
            return 0;
        }
        leavePort(port);
    }
    self->_hasPendingFilterPropagationDisableEvent = 1;
    int posted = output != nullptr ? ROUTERDdsConnection_synchronizeStreamWriter(self, output)
                                   : ROUTERDdsConnection_synchronizeStreamReader(self, input);
    if (!posted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, postStep);
        return 0;
    }
    if (!ROUTERDdsConnection_waitForSynchronizationEventDispatch(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "wait for synchronization event dispatch");
        return 0;
    }
    return 1;
}

} // namespace

int ROUTERDdsConnection_disableFilterPropagationForSR(struct ROUTERDdsConnection *self,
                                                      struct ROUTERDdsStreamReader *streamReader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return 0);
    ROUTERStreamPort *port = portOf(streamReader->cfg);
    if (propagatingObjectOf(port) != streamReader) {
        return 1;
    }
    return leavePropagation(self, port, nullptr, streamReader,
                            "generate disable filter propagation event");
}

int ROUTERDdsConnection_disableFilterPropagationForSW(struct ROUTERDdsConnection *self,
                                                      struct ROUTERDdsStreamWriter *streamWriter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamWriter, return 0);
    ROUTERStreamPort *port = portOf(streamWriter->cfg);
    if (streamWriter->_filterTrackerEventInfo == nullptr ||
        propagatingObjectOf(port) != streamWriter) {
        return 1;
    }
    if (DDS_DataWriter_set_listener(streamWriter->writer, nullptr, DDS_STATUS_MASK_NONE) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "disable publication matched status notifications");
        return 0;
    }
    if (!ROUTERDdsConnection_removeStreamWriter(
            self, ROUTERDdsStreamWriter_getTopicName(streamWriter), streamWriter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove StreamWriter");
        return 0;
    }
    return leavePropagation(self, port, streamWriter, nullptr, "generate synchronization event");
}

namespace {

int synchronize(ROUTERDdsConnection *self, ROUTERDdsStreamWriter *output,
                ROUTERDdsStreamReader *input, std::atomic<int> *state) {
    *state = ROUTERFilterSynchronization_PENDING;
    if (!ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(trackerOf(self), self, output,
                                                                     input)) {
        *state = ROUTERFilterSynchronization_NONE;
        return 0;
    }
    return 1;
}

} // namespace

int ROUTERDdsConnection_synchronizeStreamWriter(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamWriter *streamWriter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamWriter, return 0);
    return synchronize(self, streamWriter, nullptr, &streamWriter->_synchronization);
}

int ROUTERDdsConnection_synchronizeStreamReader(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamReader *streamReader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return 0);
    return synchronize(self, nullptr, streamReader, &streamReader->_synchronization);
}

void ROUTERDdsConnection_onSubscriptionFilterTrackerSynchronization(
    struct ROUTERDdsConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->_hasPendingFilterPropagationDisableEvent = 0;
}

int ROUTERDdsConnection_waitForSynchronizationEventDispatch(struct ROUTERDdsConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (int i = 0; i < kWaitForDispatchTries; ++i) {
        if (self->_hasPendingFilterPropagationDisableEvent == 0) {
            return 1;
        }
        QELOsapiThread_sleepMillis(kWaitForDispatchMillis);
    }
    if (self->_hasPendingFilterPropagationDisableEvent == 0) {
        return 1;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "active wait timed out");
    return 0;
}

void ROUTERDdsConnection_onMatchedSubscription(struct ROUTERDdsConnection *self,
                                               struct ROUTERDdsStreamWriter *streamWriter,
                                               const DDS_InstanceHandle_t *subscriptionHandle) {
    if (!ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(
            trackerOf(self), streamWriter, subscriptionHandle)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate matched subscription event");
    }
}

void ROUTERDdsConnection_onSubscriptionDisposed(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamWriter *streamWriter) {
    if (!ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(trackerOf(self),
                                                                        streamWriter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate subscription dispose event");
    }
}

void ROUTERDdsConnection_onSubscriptionChange(struct ROUTERDdsConnection *self,
                                              const char *topicName,
                                              const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return );
    ROUTERDdsOutputStreamInfo *info = ROUTERDdsConnection_lookUpOutputStreamInfo(self, topicName);
    if (info == nullptr) {
        return;
    }
    for (ROUTERDdsStreamWriter *writer : info->streamWriterList) {
        if (ROUTERDdsStreamWriter_matchesSubscription(writer, subscriptionHandle) &&
            !ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(trackerOf(self),
                                                                            writer)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "generate subscription change event");
            return;
        }
    }
}
