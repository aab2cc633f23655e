/* The DDS output of a route: a DataWriter in the session's publisher, written through the
 * simple writer with parameters derived from each sample's information (its instance, its
 * source timestamp when the route keeps it, its identity when the route keeps that). */
#ifndef router_ddsAdapter_DdsStreamWriter_h
#define router_ddsAdapter_DdsStreamWriter_h

#include "reda/InlineList.h"
#include "router/ddsAdapter/DdsSimpleStreamWriter.h"

#include <atomic>
#include <mutex>

struct ROUTERDdsConnection;
struct ROUTERDdsSession;
struct ROUTERTypeInfo;
struct ROUTERCfgFileRouteStreamPort;
struct DDS_ContentFilterProperty_t;
struct DDS_SubscriptionBuiltinTopicData;
struct ROUTERDdsStreamReader;
struct ROUTERFilterBuilder;
struct ROUTERFilterTrackerEventInfo;
struct ROUTERFilterTrackerOutputOperations;

struct ROUTERDdsStreamWriter {
    struct REDAInlineListNode _node;
    QEL_RoutingServiceStreamWriterExt _parent;
    struct ROUTERDdsConnection *connection;
    struct ROUTERDdsSession *session;
    QEL_RoutingServiceStreamWriterListenerExt listener;
    DDS_DataWriter *writer; /* owned */
    struct ROUTERDdsSimpleStreamWriter _simpleStreamWriter;
    int publishWithOriginalInfo;
    int publishWithOriginalTimestamp;
    int propagateRelatedSourceId;
    int asynchronous; /* its DataWriter's own thread sends and flushes what it is given */
    struct ROUTERCfgFileRouteStreamPort *cfg;
    int optimizeSimpleRouting; /* stays 0: nothing sets it for outputs */
    /* Filter propagation, when the route has it: the union of the matched readers' filters,
     * whether a matched reader's filter forced it all-pass, and the pending indications. */
    struct ROUTERFilterBuilder *_filterBuilder;
    int _hasMatchingDRWithMismatchingFilter;
    struct ROUTERFilterTrackerEventInfo *_filterTrackerEventInfo;
    std::mutex _filterMutex;           /* guards the composite filter */
    std::atomic<int> _synchronization; /* a ROUTERFilterSynchronization */
};

struct ROUTERDdsStreamWriter *
ROUTERDdsStreamWriter_new(struct ROUTERDdsConnection *connection, struct ROUTERDdsSession *session,
                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                          const struct ROUTERTypeInfo *typeInfo,
                          const struct QEL_RoutingServiceProperties *properties,
                          const QEL_RoutingServiceStreamWriterListenerExt *listener,
                          struct QEL_RoutingServiceEnvironment *env);
/* 1 when the writer and its DataWriter are gone. A DataWriter whose listener cannot be removed
 * keeps its writer: 0, nothing freed that a callback could still reach. */
int ROUTERDdsStreamWriter_delete(struct ROUTERDdsStreamWriter *self);
/* For a writer whose filter tracker may still name it (its synchronization was not dispatched in
 * time): the DataWriter goes now and nothing of the writer leads to the engine's port any more;
 * the rest is freed once the tracker dispatched the synchronization. 0 when the DataWriter
 * cannot go: the writer is then kept. */
int ROUTERDdsStreamWriter_deleteAfterSynchronization(struct ROUTERDdsStreamWriter *self);
/* The tracker's notice that it no longer names the writer. */
void ROUTERDdsStreamWriter_onSynchronized(struct ROUTERDdsStreamWriter *self);
/* 1 when one sample can be written now without waiting for readers; a write the route alone
 * makes then never holds its thread. */
int ROUTERDdsStreamWriter_writesOneWithoutWaiting(void *streamWriterData);
DDS_DataWriter *ROUTERDdsStreamWriter_getDDSWriter(void *streamWriterData);
const char *ROUTERDdsStreamWriter_getTopicName(struct ROUTERDdsStreamWriter *self);
const DDS_TypeCode *ROUTERDdsStreamWriter_getTypeCode(struct ROUTERDdsStreamWriter *self);
DDS_DataRepresentationId_t
ROUTERDdsStreamWriter_getRepresentation(struct ROUTERDdsStreamWriter *self);

/* ---- Filter propagation: all but matchesSubscription run on the filter tracker's thread or on
 * the thread deleting the output. ---------------------------------------------------------------*/

/* What the filter tracker does with the DDS outputs. */
extern const struct ROUTERFilterTrackerOutputOperations ROUTERDdsStreamWriter_g_FILTER_OPERATIONS;

int ROUTERDdsStreamWriter_matchesSubscription(struct ROUTERDdsStreamWriter *self,
                                              const DDS_InstanceHandle_t *subscriptionHandle);
int ROUTERDdsStreamWriter_matchesContentFilter(struct ROUTERDdsStreamWriter *self,
                                               const struct DDS_ContentFilterProperty_t *property);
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
 * indications, the connection's output registry, the filter tracker, its port's record, the
 * publication-matched listener. */
int ROUTERDdsStreamWriter_enableFilterPropagation(struct ROUTERDdsStreamWriter *self);
/* The listener every output's DataWriter has (with filter propagation, its matches are followed
 * too): a subscriber the DataWriter cannot serve, which then gets nothing from it, is logged. */
struct DDS_DataWriterListener ROUTERDdsStreamWriter_listener(struct ROUTERDdsStreamWriter *self,
                                                             DDS_StatusMask *mask);
/* Takes the output out and waits until the filter tracker no longer names it. */
int ROUTERDdsStreamWriter_disableFilterPropagation(struct ROUTERDdsStreamWriter *self);
void ROUTERDdsStreamWriter_finalizeFilterPropagation(struct ROUTERDdsStreamWriter *self);
/* Posts the output's synchronization event without waiting. */
int ROUTERDdsStreamWriter_synchronize(struct ROUTERDdsStreamWriter *self);

#endif /* router_ddsAdapter_DdsStreamWriter_h */
