/*
 * Keeps the content filter of a DDS input. The configured expression and parameters are copied
 * into the reader, and a filter builder gathers what the route's outputs ask for. Composite
 * filters are added by union, then the sum is intersected with the configured filter and set on
 * the reader's content-filtered topic. Enabling joins the connection's propagation records and
 * posts a filter request through one output; disabling leaves those records. An update leaves
 * propagation before it replaces the copied filter, then joins again or falls back to the
 * configured filter alone.
 */
#include "router/ddsAdapter/DdsStreamReader.h"

#include "dds/DataReader.h"
#include "dds/Topic.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/FilterBuilder.h"
#include "router/ddsAdapter/FilterPropagation.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"

#include <mutex>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

/* The filter propagation side of a DDS input: its own configured filter, and the filter its
 * content-filtered topic gets from its route's outputs. */

namespace {

// The configuration carries its stream port as an untyped pointer. No configuration gives no port,
// so callers have to expect null.
ROUTERStreamPort *portOf(ROUTERCfgFileRouteStreamPort *cfg) {
    return cfg != nullptr ? static_cast<ROUTERStreamPort *>(cfg->object) : nullptr;
}

} // namespace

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
    // Null and empty expressions both end as a cleared flag and an empty string, so later code
    // tests the flag alone.
    self->isFilterSetByConfiguration = expression != nullptr && expression[0] != '\0';
    self->cfgFileContentFilter.expression = self->isFilterSetByConfiguration ? expression : "";
    // Parameters are copied even without an expression, because the next update compares them with
    // the new configuration's.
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
    // Must come before the copy, which would otherwise work on an uninitialized length and buffer.
    DDS_StringSeq_initialize(&self->cfgFileContentFilter.parameterSeq);
    if (!copyConfiguredFilter(self, cfg)) {
        return 0;
    }
    self->_filterBuilder = ROUTERDdsConnection_newFilterBuilder(self->connection);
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
    // The union widens the builder's filter: when it holds x > 10, appending x < 3 lets 2 and 12
    // through but not 5. The configured filter is applied later, in propagateFilter.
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
    // The descriptor only points at the reader's own copies, so they must not change until the
    // call returns. Intersection narrows: x > 10 in the builder with a configured x < 20 passes 15
    // but not 25.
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
    // Changes the filter of the existing topic without making a new reader. Expression and
    // parameters go in one call, so they cannot be applied out of step.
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

// Ends a round of filter building. It takes no lock itself: updateFilterInformation calls it with
// _filterMutex held, and locking that mutex again here would deadlock. It returns 1 only if the
// combined filter was installed; after the fallback it still returns 0.
int ROUTERDdsStreamReader_propagateFilter(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!intersectConfiguredFilter(self)) {
        return 0;
    }
    // Narrowing gives null for a reader made on a plain topic, which has no expression to change.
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
    // All-pass cut down by the configured filter is the configured filter alone, or everything if
    // none is configured. What the outputs asked for is gone from the builder after this.
    if (intersectConfiguredFilter(self)) {
        installFilter(self, cft);
    }
    return 0;
}

// Moves the reader to a new configuration. If the filter changes while propagation stays on, the
// reader leaves, copies the filter and joins again. If propagation is off before and after, the
// same change runs to the end, where the new filter is installed alone. With neither a filter
// change nor a switch of propagation, nothing is touched and 1 is returned.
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
    /* An empty expression removes the configured filter: the input passes everything again. */
    const bool filterGiven = newFilter.expression != nullptr && newFilter.expression[0] != '\0';
    bool expressionChanged = filterGiven || self->isFilterSetByConfiguration;
    bool parametersChanged =
        !DDS_StringSeq_equals(&newFilter.parameterSeq, &self->cfgFileContentFilter.parameterSeq);
    bool filterChanged = expressionChanged || parametersChanged;
    // On means that this very reader is the recorded input of its port; an entry for another input
    // does not count.
    bool wasOn =
        ROUTERDdsFilterPropagation_lookUp(&self->connection->_filterPropagation, portOf(self->cfg))
            .input == self;
    bool isOn = newRoute->_parent.filterPropagation.enabled;
    auto fail = [&](const char *step) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, step);
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0, "%s", step);
        return 0;
    };
    if (filterChanged) {
        // Leaving comes before the copy, so a failure to leave keeps the old filter in place.
        if (!ROUTERDdsStreamReader_disableFilterPropagation(self)) {
            return fail("disable filter propagation");
        }
        // Held for this block only: the end of the function locks the same mutex again.
        std::lock_guard<std::mutex> lock(self->_filterMutex);
        if (!copyConfiguredFilter(self, &newCfgFileStreamPort->_parent)) {
            return fail("error updating expression parameters");
        }
    }
    if (wasOn == isOn && !filterChanged) {
        return 1;
    }
    if (isOn) {
        if (!ROUTERDdsStreamReader_enableFilterPropagation(self)) {
            return fail(wasOn ? "re-enable filter propagation" : "enable filter propagation");
        }
        return 1;
    }
    // After a filter change the reader has already left above, so only an unchanged filter still
    // needs this step.
    if (wasOn && !filterChanged && !ROUTERDdsStreamReader_disableFilterPropagation(self)) {
        return fail("disable filter propagation");
    }
    std::lock_guard<std::mutex> lock(self->_filterMutex);
    // Drops what the outputs had appended, so that only the configured filter shapes the result.
    if (!ROUTERFilterBuilder_setAllPass(self->_filterBuilder)) {
        return fail("set all-pass filter");
    }
    if (!ROUTERDdsStreamReader_propagateFilter(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "propagate filter information");
        return 0;
    }
    return 1;
}

int ROUTERDdsStreamReader_enableFilterPropagation(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERStreamPort *port = portOf(self->cfg);
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    ROUTERDdsFilterPropagation *propagation = &self->connection->_filterPropagation;
    // A port that already has an input counts as success, and a repeated call posts no second
    // request.
    if (ROUTERDdsFilterPropagation_lookUp(propagation, port).input != nullptr) {
        return 1;
    }
    if (!ROUTERDdsFilterPropagation_join(propagation, port,
                                         ROUTERDdsFilterPropagationPort{self, nullptr})) {
        return 0;
    }
    /* The first output in propagation serves the request: the filter comes from all of them. */
    std::vector<ROUTERDdsStreamWriter *> outputs =
        ROUTERDdsFilterPropagation_getPeerOutputs(propagation, port);
    // Without an output in propagation there is nobody to ask yet; having joined is enough.
    if (!outputs.empty() &&
        !ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
            &self->connection->adapter->subscriptionFilterTracker, outputs.front(), self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "generate peer StreamReader filter request event");
        return 0;
    }
    return 1;
}

int ROUTERDdsStreamReader_disableFilterPropagation(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERStreamPort *port = portOf(self->cfg);
    ROUTERDdsFilterPropagation *propagation = &self->connection->_filterPropagation;
    // Makes repeated calls succeed and leaves another reader's entry for the port untouched.
    if (port == nullptr || ROUTERDdsFilterPropagation_lookUp(propagation, port).input != self) {
        return 1;
    }
    return ROUTERDdsFilterPropagation_leave(propagation, port, nullptr, nullptr, self,
                                            &self->_synchronization);
}

int ROUTERDdsStreamReader_synchronize(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERDdsFilterPropagation_synchronize(&self->connection->_filterPropagation, nullptr,
                                                  nullptr, self, &self->_synchronization);
}
