/* Filter propagation between the DDS ports of a route: each output joins the filters of the
 * readers matched to its DataWriter into a composite filter; each input installs on its
 * content-filtered topic the union of its route's composite filters, narrowed by its own
 * configured filter. Whenever a reader's filter cannot be known or joined, the composite filter
 * is all-pass: an input never receives less than some reader downstream wants. */
#ifndef router_ddsAdapter_FilterPropagation_h
#define router_ddsAdapter_FilterPropagation_h

#include "dds/Builtin.h"
#include "qel/routing/AdapterPlugin.h"
#include "router/ddsAdapter/FilterBuilder.h"

struct ROUTERCfgFileRouteStreamPort;
struct ROUTERCfgFileStreamPort;
struct ROUTERDdsConnection;
struct ROUTERDdsStreamReader;
struct ROUTERDdsStreamWriter;

/* How long a recomputation waits in all for matched readers whose discovered filter is not yet
 * the one the DataWriter sees; what is unconfirmed after it counts as all-pass. */
#define ROUTER_FILTER_CONFIRMATION_WAIT_MILLIS 1000

/* Output side; all but matchesSubscription run on the filter tracker's thread or on the thread
 * deleting the output. */
int ROUTERDdsStreamWriter_matchesSubscription(struct ROUTERDdsStreamWriter *self,
                                              const DDS_InstanceHandle_t *subscriptionHandle);
int ROUTERDdsStreamWriter_matchesContentFilter(
    struct ROUTERDdsStreamWriter *self, const struct DDS_ContentFilterProperty_t *property);
int ROUTERDdsStreamWriter_subscriptionDataMatchesFilterInfo(
    const struct DDS_SubscriptionBuiltinTopicData *subscriptionData,
    const struct DDS_ContentFilterProperty_t *expectedCftProperty);
int ROUTERDdsStreamWriter_onNewFiltersAvailable(struct ROUTERDdsStreamWriter *self,
                                                int *changeOnCompositeFilter,
                                                const DDS_InstanceHandle_t *handles,
                                                int handleCount);
int ROUTERDdsStreamWriter_onFilterChange(struct ROUTERDdsStreamWriter *self);
int ROUTERDdsStreamWriter_setStopBandFilter(struct ROUTERDdsStreamWriter *self);
int ROUTERDdsStreamWriter_provideFilterToPeerInputs(struct ROUTERDdsStreamWriter *self);
int ROUTERDdsStreamWriter_provideFilterToSinglePeerInput(struct ROUTERDdsStreamWriter *self,
                                                         struct ROUTERDdsStreamReader *input);
/* Sets the output up for propagation when its route has it: composite filter, pending
 * indications, port flag, the connection's output registry, the publication-matched listener. */
int ROUTERDdsStreamWriter_enableFilterPropagation(struct ROUTERDdsStreamWriter *self);
void ROUTERDdsStreamWriter_finalizeFilterPropagation(struct ROUTERDdsStreamWriter *self);

/* Input side. */
int ROUTERDdsStreamReader_initializeFilterPropagation(struct ROUTERDdsStreamReader *self,
                                                      const struct ROUTERCfgFileStreamPort *cfg);
void ROUTERDdsStreamReader_finalizeFilterPropagation(struct ROUTERDdsStreamReader *self);
int ROUTERDdsStreamReader_appendCompositeFilter(
    struct ROUTERDdsStreamReader *self, const struct ROUTERFilterDescriptor *compositeFilter);
int ROUTERDdsStreamReader_propagateFilter(struct ROUTERDdsStreamReader *self);
int ROUTERDdsStreamReader_updateFilterInformation(
    struct ROUTERDdsStreamReader *self, struct ROUTERCfgFileRouteStreamPort *newCfgFileStreamPort,
    struct QEL_RoutingServiceEnvironment *env);
/* 1 when the input's route propagates filters (its DataReader then reads a filtered topic). */
int ROUTERDdsStreamReader_isFilterPropagationEnabled(
    const struct ROUTERCfgFileRouteStreamPort *cfg);

/* Connection hooks. */
int ROUTERDdsConnection_enableFilterPropagationForSR(struct ROUTERDdsConnection *self,
                                                     struct ROUTERDdsStreamReader *streamReader);
int ROUTERDdsConnection_disableFilterPropagationForSR(struct ROUTERDdsConnection *self,
                                                      struct ROUTERDdsStreamReader *streamReader);
int ROUTERDdsConnection_disableFilterPropagationForSW(struct ROUTERDdsConnection *self,
                                                      struct ROUTERDdsStreamWriter *streamWriter);
/* Post the synchronization event that takes the writer or reader out of the tracker, without
 * waiting. */
int ROUTERDdsConnection_synchronizeStreamWriter(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamWriter *streamWriter);
int ROUTERDdsConnection_synchronizeStreamReader(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamReader *streamReader);
void ROUTERDdsConnection_onSubscriptionFilterTrackerSynchronization(
    struct ROUTERDdsConnection *self);
int ROUTERDdsConnection_waitForSynchronizationEventDispatch(struct ROUTERDdsConnection *self);
void ROUTERDdsConnection_onMatchedSubscription(struct ROUTERDdsConnection *self,
                                               struct ROUTERDdsStreamWriter *streamWriter,
                                               const DDS_InstanceHandle_t *subscriptionHandle);
void ROUTERDdsConnection_onSubscriptionDisposed(struct ROUTERDdsConnection *self,
                                                struct ROUTERDdsStreamWriter *streamWriter);
/* The caller holds "RS_OUTPUT_EA". */
void ROUTERDdsConnection_onSubscriptionChange(struct ROUTERDdsConnection *self,
                                              const char *topicName,
                                              const DDS_InstanceHandle_t *subscriptionHandle);

#endif /* router_ddsAdapter_FilterPropagation_h */
