/*
 * Keeps, for a DDS output, the union of its matched readers' content filters and hands it to the
 * route's inputs, so that they need not read what no reader wants. The DataWriter's listener only
 * posts events; the filter tracker answers through the operations table, either joining new
 * readers' filters or rebuilding the union from all matched readers, and has the inputs updated. A
 * filter that cannot be confirmed in time or joined makes the union all-pass, which costs traffic
 * but loses no samples. The builder and event record must exist before the output is registered
 * and go only after the tracker has released it.
 */
#include "router/ddsAdapter/DdsStreamWriter.h"

#include "dds/DataWriter.h"
#include "dds/Topic.h"
#include "osapi/Thread.h"
#include "router/common/Concurrency.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/FilterPropagation.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"

#include <chrono>
#include <cstring>
#include <mutex>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

/* The filter propagation side of a DDS output: its composite filter, the filter tracker's
 * operations on it, and what it hands to its route's inputs. */

const struct ROUTERFilterTrackerOutputOperations ROUTERDdsStreamWriter_g_FILTER_OPERATIONS = {
    ROUTERDdsStreamWriter_onFilterChange,
    ROUTERDdsStreamWriter_onNewFiltersAvailable,
    ROUTERDdsStreamWriter_provideFilterToPeerInputs,
    ROUTERDdsStreamWriter_provideFilterToSinglePeerInput,
    ROUTERDdsStreamWriter_onSynchronized,
    ROUTERDdsStreamReader_onSynchronized,
};

namespace {

// Pause between two attempts in confirmFilter. The deadline is tested before the pause, so the
// last attempt can start after it: with 50 ms left the thread still sleeps 100 ms and looks once
// more.
const int kConfirmationRetryMillis = 100;

ROUTERStreamPort *portOf(ROUTERCfgFileRouteStreamPort *cfg) {
    return cfg != nullptr ? static_cast<ROUTERStreamPort *>(cfg->object) : nullptr;
}

ROUTERConcurrency *concurrencyOf(ROUTERDdsConnection *connection) {
    return connection->adapter->_concurrency;
}

ROUTERDdsSubscriptionFilterTracker *trackerOf(ROUTERDdsConnection *connection) {
    return &connection->adapter->subscriptionFilterTracker;
}

void onMatchedSubscription(ROUTERDdsStreamWriter *self, const DDS_InstanceHandle_t *handle) {
    if (!ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(
            trackerOf(self->connection), self, handle)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "generate matched subscription event");
    }
}

// Used wherever the union has to be rebuilt, not just when a reader goes: enabling propagation and
// matches without a usable handle end here too.
void onSubscriptionDisposed(ROUTERDdsStreamWriter *self) {
    if (!ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(trackerOf(self->connection),
                                                                        self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "generate subscription dispose event");
    }
}

/* The composite filter passes everything from here until the next full recomputation. */
int widenToAllPass(ROUTERDdsStreamWriter *self, const char *reason) {
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, reason);
    // The flag makes onNewFiltersAvailable return early, since no further filter can widen an
    // all-pass union; onFilterChange clears it. The caller holds _filterMutex, as flag and builder
    // must change together.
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
    // Discovery's records are read inside this area. The filter is copied out because the area is
    // left on return, and confirmFilter may then sleep without holding it.
    ROUTERAreaGuard area(concurrencyOf(connection), connection->_outputStreamEA,
                         "Output stream EA.", SUBMODULE);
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

// A null string counts as empty, so a parameter that is null on one side equals an empty one on
// the other.
bool sameText(const char *left, const char *right) {
    return std::strcmp(left != nullptr ? left : "", right != nullptr ? right : "") == 0;
}

/* Whether the DataWriter's view of a matched subscription carries the expected filter; waits
 * for discovery and the DataWriter to agree until the deadline. -1: the subscription is no
 * longer matched (or no longer discovered), 1 confirmed, 0 unconfirmed. */
int confirmFilter(ROUTERDdsStreamWriter *self, const DDS_InstanceHandle_t *handle,
                  DDS_ContentFilterProperty_t *expected,
                  std::chrono::steady_clock::time_point deadline, bool *areaFailed) {
    // At least one attempt is made even when the deadline has passed, so later readers of the same
    // recomputation can still be confirmed if their data already agrees.
    for (;;) {
        struct DDS_SubscriptionBuiltinTopicData data;
        DDS_SubscriptionBuiltinTopicData_initialize(&data);
        DDS_ReturnCode_t rc =
            DDS_DataWriter_get_matched_subscription_data(self->writer, &data, handle);
        int result = 0;
        // The DataWriter reports a handle it has no match for as a bad parameter; other errors are
        // logged and tried again until the deadline.
        if (rc == DDS_RETCODE_BAD_PARAMETER) {
            result = -1;
        } else if (rc == DDS_RETCODE_OK) {
            if (ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(&data, expected)) {
                result = 1;
            } else {
                // The reader may have changed its filter after `expected` was copied. If
                // `expected` holds "x > 5" while the DataWriter and discovery both show "x > 9",
                // the newer filter is confirmed and written to `expected`, so that the caller
                // joins the current one and not the old.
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
        // A failed area entry also leaves the result at -1, so callers have to look at areaFailed
        // before they take -1 for an unmatched reader.
        if (result != 0 || *areaFailed || std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        QELOsapiThread_sleepMillis(kConfirmationRetryMillis);
    }
}

// Runs in the DataWriter's listener callback, so it only posts an event and leaves the filter
// work, which may have to wait for discovery, to the tracker.
void onPublicationMatched(void *listenerData, DDS_DataWriter *,
                          const struct DDS_PublicationMatchedStatus *status) try {
    auto *self = static_cast<ROUTERDdsStreamWriter *>(listenerData);
    /* Matches reported together name only the last handle, and the platform's status may name
     * none: then the composite filter is recomputed from all matched readers. */
    if (status->current_count_change == 1 && status->last_subscription_handle.isValid) {
        onMatchedSubscription(self, &status->last_subscription_handle);
    } else {
        // A reader that left, with a change of -1, also comes here: a union cannot give back what
        // one filter added, so it has to be built anew.
        onSubscriptionDisposed(self);
    }
}
ROUTER_C_BOUNDARY()

} // namespace

// Asks for the matched subscription's data just for the return code and drops the data. Any code
// but OK gives 0, so a failed query looks the same as an unmatched reader.
int ROUTERDdsStreamWriter_matchesSubscription(struct ROUTERDdsStreamWriter *self,
                                              const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionHandle, return 0);
    if (self->writer == nullptr) {
        return 0;
    }
    struct DDS_SubscriptionBuiltinTopicData data;
    DDS_SubscriptionBuiltinTopicData_initialize(&data);
    int matched = DDS_DataWriter_get_matched_subscription_data(
                      self->writer, &data, subscriptionHandle) == DDS_RETCODE_OK;
    DDS_SubscriptionBuiltinTopicData_finalize(&data);
    return matched;
}

int ROUTERDdsStreamWriter_matchesContentFilter(struct ROUTERDdsStreamWriter *self,
                                               const struct DDS_ContentFilterProperty_t *property) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    // The builder composes SQL text, so a filter of another class cannot become part of the union.
    // The 0 here is an answer and not an error: callers switch to all-pass.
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

// Compares expression and parameters but not the filter class. Parameters are compared by
// position, so {"1", "2"} and {"2", "1"} differ. Two sides without an expression and with equal
// parameters match; onFilterChange then makes that reader all-pass through matchesContentFilter.
int ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(
    const struct DDS_SubscriptionBuiltinTopicData *subscriptionData,
    const struct DDS_ContentFilterProperty_t *expectedCftProperty) {
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, expectedCftProperty, return 0);
    const DDS_ContentFilterProperty_t &seen = subscriptionData->content_filter_property;
    if ((seen.filter_expression == nullptr) !=
        (expectedCftProperty->filter_expression == nullptr)) {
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
        if (!sameText(
                *DDS_StringSeq_get_reference(&seen.expression_parameters, i),
                *DDS_StringSeq_get_reference(&expectedCftProperty->expression_parameters, i))) {
            return 0;
        }
    }
    return 1;
}

// The incremental path: joins the filters of newly matched readers to the existing union and never
// narrows it. changeOnCompositeFilter becomes 1 as soon as one handle is looked at, even if the
// union ends up the same; it stays 0 for an empty list or a union that was already all-pass.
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
    // Held for the whole loop, because `info` points into discovery's records and the descriptor
    // borrows its strings; they are used here without the copy that copyDiscoveredFilter makes.
    ROUTERAreaGuard area(concurrencyOf(self->connection), self->connection->_outputStreamEA,
                         "Output stream EA.", SUBMODULE);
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

// Rebuilds the union from nothing: stop-band first, then the confirmed filters of the matched
// readers. With no matched reader it stays stop-band. Readers asking for "x > 5" and "y = 1" give
// "(x > 5) OR (y = 1)", and once the second has gone a new run gives "x > 5" alone.
int ROUTERDdsStreamWriter_onFilterChange(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    if (!ROUTERFilterBuilder_setStopBand(self->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop-band filter");
        return widenToAllPass(self, "stop-band filter failed");
    }
    // Cleared only now that the builder has really been reset; while it is set,
    // onNewFiltersAvailable adds nothing.
    self->_hasMatchingDRWithMismatchingFilter = 0;
    struct DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    if (DDS_DataWriter_get_matched_subscriptions(self->writer, &handles) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "matched subscriptions");
        DDS_InstanceHandleSeq_finalize(&handles);
        // All-pass is set even though the call reports failure, so the output does not stay on
        // stop-band while matched readers may want samples.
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
        // Stays 0 for a reader that discovery does not know but the DataWriter still matches; such
        // a reader is treated as wanting everything.
        int confirmed = 0;
        if (copyDiscoveredFilter(self->connection, handle, &expected, &areaFailed)) {
            confirmed = confirmFilter(self, handle, &expected, deadline, &areaFailed);
        } else if (!areaFailed && !ROUTERDdsStreamWriter_matchesSubscription(self, handle)) {
            confirmed = -1; /* unmatched meanwhile */
        }
        bool stop = false;
        // areaFailed comes first because confirmed may be -1 along with it. An unconfirmed filter
        // is no failure, since all-pass covers it; with confirmed at -1 alone neither branch runs
        // and the reader adds nothing.
        if (areaFailed || confirmed == 0) {
            ok = areaFailed ? 0 : 1;
            widenToAllPass(self, "Subscription filter info not confirmed for matching "
                                 "subscription; switching to all-pass filter");
            stop = true;
        } else if (confirmed == 1) {
            ROUTERFilterDescriptor filter{};
            // The descriptor borrows the strings of `expected`, which is therefore finalized only
            // after the union has copied them.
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

// Rebuilds the input's filter from all its peer outputs, not just from `self`, whose filter alone
// would keep samples from the others. The input's mutex is taken before the outputs', and those
// one at a time, so the caller must hold none of them.
int ROUTERDdsStreamWriter_provideFilterToSinglePeerInput(struct ROUTERDdsStreamWriter *self,
                                                         struct ROUTERDdsStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    std::lock_guard<std::mutex> inputLock(input->_filterMutex);
    ROUTERStreamPort *inputPort = portOf(input->cfg);
    ROUTERDdsFilterPropagation *propagation = &input->connection->_filterPropagation;
    if (inputPort == nullptr ||
        ROUTERDdsFilterPropagation_lookUp(propagation, inputPort).input != input) {
        return 1; /* the input left propagation meanwhile */
    }
    if (!ROUTERFilterBuilder_setStopBand(input->_filterBuilder)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set stop-band filter");
        return 0;
    }
    int joined = 1;
    for (ROUTERDdsStreamWriter *output :
         ROUTERDdsFilterPropagation_getPeerOutputs(propagation, inputPort)) {
        // `composite` points into the output's builder, so the lock has to last until the filter
        // has been appended.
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
        if (!joined) {
            break;
        }
    }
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

// Stops at the first input that cannot be updated; inputs after it keep the filter they had.
int ROUTERDdsStreamWriter_provideFilterToPeerInputs(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERStreamPort *port = portOf(self->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    for (ROUTERDdsStreamReader *input :
         ROUTERDdsFilterPropagation_getPeerInputs(&self->connection->_filterPropagation, port)) {
        if (!ROUTERDdsStreamWriter_provideFilterToSinglePeerInput(self, input)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "provide filter to input");
            return 0;
        }
    }
    return 1;
}

int ROUTERDdsStreamWriter_enableFilterPropagation(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(self->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    // A route without propagation is a success: nothing is registered and the DataWriter's
    // listener is left as it is.
    if (!route->_parent.filterPropagation.enabled) {
        return 1;
    }
    self->_filterBuilder = ROUTERDdsConnection_newFilterBuilder(self->connection);
    self->_filterTrackerEventInfo = ROUTERFilterTrackerEventInfo_new(
        &route->_parent.filterPropagation, self->connection->_filterPropagation._area);
    if (self->_filterBuilder == nullptr || self->_filterTrackerEventInfo == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERFilterBuilder");
        return 0;
    }
    const char *topicName = ROUTERDdsStreamWriter_getTopicName(self);
    if (!ROUTERDdsConnection_addStreamWriter(self->connection, topicName, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "StreamWriter");
        return 0;
    }
    // If this fails, the registry entry made above is taken back, so that the connection does not
    // go on listing an output the tracker does not know.
    if (!ROUTERDdsSubscriptionFilterTracker_registerOutput(trackerOf(self->connection), self,
                                                           self->_filterTrackerEventInfo)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register output");
        ROUTERDdsConnection_removeStreamWriter(self->connection, topicName, self);
        return 0;
    }
    ROUTERStreamPort *port = portOf(self->cfg);
    if (port != nullptr &&
        !ROUTERDdsFilterPropagation_join(&self->connection->_filterPropagation, port,
                                         ROUTERDdsFilterPropagationPort{nullptr, self})) {
        return 0;
    }
    // The usual listener and its mask are kept and the match callback is added to them, since
    // setting a listener replaces the previous one. It comes after registration because its first
    // callback already posts events for this output.
    DDS_StatusMask mask = DDS_STATUS_MASK_NONE;
    struct DDS_DataWriterListener listener = ROUTERDdsStreamWriter_listener(self, &mask);
    listener.on_publication_matched = onPublicationMatched;
    if (DDS_DataWriter_set_listener(self->writer, &listener,
                                    mask | DDS_PUBLICATION_MATCHED_STATUS) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set publication matched listener");
        return 0;
    }
    /* Readers matched before the listener was set are found by a first recomputation. */
    onSubscriptionDisposed(self);
    return 1;
}

// Call this only once the tracker no longer names the output, because the tracker works with both
// objects. The pointers are nulled so that nothing later in the writer's life uses or frees them
// again.
void ROUTERDdsStreamWriter_finalizeFilterPropagation(struct ROUTERDdsStreamWriter *self) {
    ROUTERFilterBuilder_delete(self->_filterBuilder);
    self->_filterBuilder = nullptr;
    ROUTERFilterTrackerEventInfo_delete(self->_filterTrackerEventInfo);
    self->_filterTrackerEventInfo = nullptr;
}

int ROUTERDdsStreamWriter_disableFilterPropagation(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERDdsConnection *connection = self->connection;
    ROUTERStreamPort *port = portOf(self->cfg);
    // Nothing to take out: propagation was not set up, or the output has already left its port.
    // Repeated calls therefore succeed.
    if (self->_filterTrackerEventInfo == nullptr || port == nullptr ||
        ROUTERDdsFilterPropagation_lookUp(&connection->_filterPropagation, port).output != self) {
        return 1;
    }
    // The match callback goes first, so that no match posts a new event for the output while it is
    // being taken out. A failure here leaves it registered as before.
    DDS_StatusMask mask = DDS_STATUS_MASK_NONE;
    const struct DDS_DataWriterListener listener = ROUTERDdsStreamWriter_listener(self, &mask);
    if (DDS_DataWriter_set_listener(self->writer, &listener, mask) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "disable publication matched status notifications");
        return 0;
    }
    if (!ROUTERDdsConnection_removeStreamWriter(connection,
                                                ROUTERDdsStreamWriter_getTopicName(self), self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove StreamWriter");
        return 0;
    }
    return ROUTERDdsFilterPropagation_leave(&connection->_filterPropagation, port, self,
                                            self->_filterTrackerEventInfo, nullptr,
                                            &self->_synchronization);
}

// Works on the same event record and `_synchronization` state as disableFilterPropagation, so it
// must run before finalizeFilterPropagation drops the record.
int ROUTERDdsStreamWriter_synchronize(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERDdsFilterPropagation_synchronize(&self->connection->_filterPropagation, self,
                                                  self->_filterTrackerEventInfo, nullptr,
                                                  &self->_synchronization);
}
