/* The DDS input of a route: a DataReader on the session's subscriber and the data path that
 * hands its samples to the engine, either as dynamic data or, in pass-through mode, serialized
 * as they arrived. */
#ifndef router_ddsAdapter_DdsStreamReader_h
#define router_ddsAdapter_DdsStreamReader_h

#include "router/config/CfgFileStreamPort.h"
#include "router/ddsAdapter/DdsDeliveredSamples.h"
#include "router/ddsAdapter/DdsInstanceStateFolding.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/ddsAdapter/DdsSimpleStreamReader.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct ROUTERDdsConnection;
struct ROUTERDdsSession;
struct ROUTERTypeInfo;
struct ROUTERCfgFileRouteStreamPort;
struct ROUTERFilterBuilder;
struct ROUTERFilterDescriptor;

/* One outstanding loan: what the engine received and what the DataReader lent. */
struct ROUTERDdsLoanInfo {
    std::vector<void *> _sampleArray;                   /* delivered samples, then this record */
    std::vector<DDS_SampleInfo *> _infoArray;           /* delivered infos */
    std::vector<ROUTERDdsSerializedSample> _serialized; /* pass-through samples */
    std::vector<DDS_SampleInfo> _stateInfos; /* infos of forwarded disposes and unregisters */
    std::vector<int> _statePositions;
    bool _isSerialized = false;
    void **_originalSampleArray = nullptr;
    DDS_SerializedSample *_originalSerializedArray = nullptr;
    DDS_SampleInfo **_originalInfoArray = nullptr;
    struct DDS_SampleInfoSeq _originalInfoSeq;
    DDS_DataReader *_reader = nullptr; /* the DataReader that lent */
    int _originalCount = 0;
};

struct ROUTERDdsStreamReader {
    struct REDAInlineListNode _node;
    QEL_RoutingServiceStreamReaderExt _parent;
    struct ROUTERDdsConnection *connection;
    struct ROUTERDdsSession *session;
    struct ROUTERDdsSimpleStreamReader _simpleStreamReader; /* its reader is owned here */
    const DDS_TypeCode *_typeCode;
    std::vector<ROUTERDdsLoanInfo *> _loanInfoPool;
    int _maxSamplesPerRead;
    int propagateDispose;
    int propagateUnregister;
    struct ROUTERCfgFileRouteStreamPort *cfg;
    /* The input's own filter (parameters without an expression are none), and the builder in
     * which filter propagation composes what the content-filtered topic gets; the mutex keeps
     * the tracker's thread and engine threads from composing at once. */
    int isFilterSetByConfiguration;
    struct {
        std::string expression;
        struct DDS_StringSeq parameterSeq;
    } cfgFileContentFilter;
    struct ROUTERFilterBuilder *_filterBuilder;
    std::mutex _filterMutex;
    char *_cftName;
    /* Changed by discovery while the session thread reads: read once per read. */
    std::atomic<int> optimizeSimpleRouting;
    qel::router::InstanceStateFolding _folding;
    /* Samples handed to the engine, by path. */
    std::atomic<long long> passThroughSampleCount;
    std::atomic<long long> dynamicSampleCount;
    std::atomic<int> _synchronization; /* a ROUTERFilterSynchronization */
    /* A DataReader made with a QoS the one in use cannot take (owned): it takes that one's place
     * once the session has read it empty and returned its loans; its listener comes then. What
     * the first one delivered, the second drops, by the sample's original writer and sequence
     * number: a durable writer sends its history again, and a persistence service its copies of
     * an application's samples, under the application writer's identity.
     * A reliable next one holds every sample that comes after it was made of each writer it
     * matches, in order, where the one in use may have missed some (best-effort): the one in use
     * hands those over. Handing over begins once what the one in use held when the next was
     * made is marked read; per writer, whether the next one matches it (1) or not (0), as first
     * asked meanwhile. */
    DDS_DataReader *_nextReader = nullptr;
    std::atomic<bool> _handingOver{false};
    ROUTERDdsPerWriter<ROUTERDdsNextMatch> _matchedByNext;
    /* Held while the DataReader in use is replaced and while another thread asks it. */
    std::mutex _replaceMutex;
    int _outstandingLoans = 0;
    /* What the DataReaders delivered, by original writer and sequence number, and what those
     * before the one in use delivered. */
    ROUTERDdsPerWriter<ROUTERDdsDeliveredRanges> _taken;
    ROUTERDdsPerWriter<ROUTERDdsDeliveredRanges> _deliveredBefore;
};

struct ROUTERDdsStreamReader *
ROUTERDdsStreamReader_new(struct ROUTERDdsConnection *connection, struct ROUTERDdsSession *session,
                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                          const struct ROUTERTypeInfo *typeInfo,
                          const struct QEL_RoutingServiceProperties *properties,
                          const QEL_RoutingServiceStreamReaderListenerExt *listener,
                          struct QEL_RoutingServiceEnvironment *env);
/* 1 when the reader and its DataReader are gone. A DataReader that cannot be deleted keeps
 * its (silenced) reader: 0, nothing freed that a callback could still reach. */
int ROUTERDdsStreamReader_delete(struct ROUTERDdsStreamReader *self);
/* For a reader whose filter tracker may still name it (its synchronization was not dispatched in
 * time): the DataReader goes now and nothing of the reader leads to the engine's port any more;
 * the rest is freed once the tracker dispatched the synchronization. 0 when the DataReader
 * cannot go: the reader is then kept, silenced. */
int ROUTERDdsStreamReader_deleteAfterSynchronization(struct ROUTERDdsStreamReader *self);
/* The tracker's notice that it no longer names the reader. */
void ROUTERDdsStreamReader_onSynchronized(struct ROUTERDdsStreamReader *self);
void ROUTERDdsStreamReader_enableSimpleRouteOptimization(struct ROUTERDdsStreamReader *self);
void ROUTERDdsStreamReader_disableSimpleRouteOptimization(struct ROUTERDdsStreamReader *self);
DDS_DataReader *ROUTERDdsStreamReader_getDDSReader(void *streamReaderData);
const char *ROUTERDdsStreamReader_getTopicName(struct ROUTERDdsStreamReader *self);
const DDS_TypeCode *ROUTERDdsStreamReader_getTypeCode(struct ROUTERDdsStreamReader *self);
/* 1 while the reader still matches the publication, a publication it can no longer name (which
 * may be that one), or has a departure under way (off its list, not yet counted in its status);
 * 0 once it has let it go. */
int ROUTERDdsStreamReader_matchesPublication(struct ROUTERDdsStreamReader *self,
                                             const DDS_InstanceHandle_t *publicationHandle);

/* ---- Filter propagation ---------------------------------------------------------------------- */

/* 1 when the input's route propagates filters (its DataReader then reads a filtered topic). */
int ROUTERDdsStreamReader_isFilterPropagationEnabled(
    const struct ROUTERCfgFileRouteStreamPort *cfg);
/* The configured filter and the builder the composite filter is made in. */
int ROUTERDdsStreamReader_initializeFilterPropagation(struct ROUTERDdsStreamReader *self,
                                                      const struct ROUTERCfgFileStreamPort *cfg);
void ROUTERDdsStreamReader_finalizeFilterPropagation(struct ROUTERDdsStreamReader *self);
/* The input's port joins its connection's filter propagation and asks its route's outputs for
 * their filters; leaving waits until the filter tracker no longer names the input. */
int ROUTERDdsStreamReader_enableFilterPropagation(struct ROUTERDdsStreamReader *self);
int ROUTERDdsStreamReader_disableFilterPropagation(struct ROUTERDdsStreamReader *self);
/* Posts the input's synchronization event without waiting. */
int ROUTERDdsStreamReader_synchronize(struct ROUTERDdsStreamReader *self);
/* The caller holds the input's filter mutex. */
int ROUTERDdsStreamReader_appendCompositeFilter(
    struct ROUTERDdsStreamReader *self, const struct ROUTERFilterDescriptor *compositeFilter);
int ROUTERDdsStreamReader_propagateFilter(struct ROUTERDdsStreamReader *self);
int ROUTERDdsStreamReader_updateFilterInformation(
    struct ROUTERDdsStreamReader *self, struct ROUTERCfgFileRouteStreamPort *newCfgFileStreamPort,
    struct QEL_RoutingServiceEnvironment *env);

#endif /* router_ddsAdapter_DdsStreamReader_h */
