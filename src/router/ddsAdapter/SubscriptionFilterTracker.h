/* The DDS adapter's filter tracker: one thread ("qRsFilterTr") that receives indications about
 * the outputs of routes with filter propagation (a subscription matched, a matched reader's
 * filter changed or went away, an input asks for its filter), batches them per output as the
 * route's settings say, and on its own thread recomputes the output's composite filter and hands
 * it to the route's inputs. */
#ifndef router_ddsAdapter_SubscriptionFilterTracker_h
#define router_ddsAdapter_SubscriptionFilterTracker_h

#include "dds/Infrastructure.h"
#include "event/Generator.h"
#include "osapi/Clock.h"
#include "router/common/ServiceEventThread.h"

#include <atomic>
#include <mutex>
#include <vector>

struct REDAExclusiveArea;
struct ROUTERCfgFileFilterPropagation;
struct ROUTERConcurrency;
struct ROUTERDdsStreamReader;
struct ROUTERDdsStreamWriter;
struct ROUTERServiceContext;
struct ROUTERFilterTrackerRegistry;

typedef enum {
    ROUTERFilterTrackerEventKind_SUBSCRIPTION_MATCHED = 0,
    ROUTERFilterTrackerEventKind_FILTER_CHANGE = 1,
    ROUTERFilterTrackerEventKind_PEER_STREAM_READER_REQUEST = 2,
    ROUTERFilterTrackerEventKind_INVALID = 3
} ROUTERFilterTrackerEventKind;

/* Where a stream reader or writer leaving filter propagation stands with its synchronization
 * event: a thread that gave up waiting for the dispatch abandons it to the tracker, which frees
 * it when the dispatch comes; whichever of the two comes second frees it. */
typedef enum {
    ROUTERFilterSynchronization_NONE = 0,
    ROUTERFilterSynchronization_PENDING = 1,
    ROUTERFilterSynchronization_DISPATCHED = 2,
    ROUTERFilterSynchronization_ABANDONED = 3
} ROUTERFilterSynchronization;

/* Called by the thread that gave up: 1 when the dispatch will free the object, 0 when it came
 * meanwhile (the caller frees it). */
inline int ROUTERFilterSynchronization_abandon(std::atomic<int> *state) {
    int pending = ROUTERFilterSynchronization_PENDING;
    return state->compare_exchange_strong(pending, ROUTERFilterSynchronization_ABANDONED) ? 1 : 0;
}
/* Called at the dispatch: 1 when the object was abandoned (the caller frees it). */
inline int ROUTERFilterSynchronization_dispatch(std::atomic<int> *state) {
    return state->exchange(ROUTERFilterSynchronization_DISPATCHED) ==
                   ROUTERFilterSynchronization_ABANDONED
               ? 1
               : 0;
}

/* The pending indications of one output, guarded by its connection's "RS_FILTER_EA". */
struct ROUTERFilterTrackerEventInfo {
    struct REDAExclusiveArea *area = nullptr; /* "RS_FILTER_EA" of the output's connection */
    ROUTERFilterTrackerEventKind eventKind = ROUTERFilterTrackerEventKind_INVALID;
    const struct ROUTERCfgFileFilterPropagation *cfgFileFilterPropagation = nullptr;
    int indicationEventCount = 0;
    /* Subscriptions matched since the last dispatch, oldest first. */
    std::vector<DDS_InstanceHandle_t> matchedSubscriptionInfoList;
    /* Inputs that asked for their filter since the last dispatch: each is served. */
    std::vector<struct ROUTERDdsStreamReader *> requestingInputList;
    /* Held by the tracker's thread while it dispatches an indication of the output, so that a
     * thread that gave up waiting for the output's synchronization can wait for that one
     * dispatch before it takes the output apart. */
    std::mutex dispatchMutex;
};

struct ROUTERFilterTrackerEventInfo *
ROUTERFilterTrackerEventInfo_new(const struct ROUTERCfgFileFilterPropagation *cfg,
                                 struct REDAExclusiveArea *area);
void ROUTERFilterTrackerEventInfo_delete(struct ROUTERFilterTrackerEventInfo *self);

/* What a dispatch does with an output; the DDS ports' operations unless a test sets others.
 * onNewFiltersAvailable sets *changed when the composite filter changed. onSynchronized and
 * onInputSynchronized (either may be NULL) are called when the synchronization event of a
 * leaving output or input is dispatched: from then on no event of the tracker names it. */
struct ROUTERFilterTrackerOutputOperations {
    int (*onFilterChange)(struct ROUTERDdsStreamWriter *output);
    int (*onNewFiltersAvailable)(struct ROUTERDdsStreamWriter *output, int *changed,
                                 const DDS_InstanceHandle_t *handles, int handleCount);
    int (*provideFilterToPeerInputs)(struct ROUTERDdsStreamWriter *output);
    int (*provideFilterToSinglePeerInput)(struct ROUTERDdsStreamWriter *output,
                                          struct ROUTERDdsStreamReader *input);
    void (*onSynchronized)(struct ROUTERDdsStreamWriter *output);
    void (*onInputSynchronized)(struct ROUTERDdsStreamReader *input);
};

/* Plain data: embedded in the DDS adapter, which zeroes it. */
struct ROUTERDdsSubscriptionFilterTracker {
    struct QELEventGeneratorListener _eventHandler; /* first: the handler's address is ours */
    struct ROUTERServiceEventThread _eventThread;
    QELClock *_clock;
    QELClock *_ownClock; /* made when no service context gives one */
    struct ROUTERConcurrency *_concurrency;
    const struct ROUTERFilterTrackerOutputOperations *_outputOperations;
    struct ROUTERFilterTrackerRegistry *_registry; /* the outputs in propagation */
};

/* The clock is the service context's; without a context the tracker uses a monotonic clock of
 * its own. */
int ROUTERDdsSubscriptionFilterTracker_initialize(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERServiceContext *serviceContext,
    struct ROUTERConcurrency *concurrency,
    const struct ROUTERFilterTrackerOutputOperations *outputOperations);
int ROUTERDdsSubscriptionFilterTracker_initializeWithClock(
    struct ROUTERDdsSubscriptionFilterTracker *self, QELClock *clock,
    struct ROUTERConcurrency *concurrency,
    const struct ROUTERFilterTrackerOutputOperations *outputOperations);
void ROUTERDdsSubscriptionFilterTracker_finalize(struct ROUTERDdsSubscriptionFilterTracker *self);

/* An output takes part from its registration until the synchronization event of its removal is
 * dispatched; indications of an output that does not take part are refused, and an event of an
 * output that no longer takes part is dropped at dispatch. */
int ROUTERDdsSubscriptionFilterTracker_registerOutput(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    struct ROUTERFilterTrackerEventInfo *info);

int ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    const DDS_InstanceHandle_t *matchedSubscriptionHandle);
int ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output);
int ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    struct ROUTERDdsStreamReader *input);
/* Posted for immediate dispatch once the caller's pending-disable flag is set. With an output
 * (and its info), its pending indications are dropped (a delayed event of it is replaced) and it
 * stops taking part; with an input, every pending request of it is dropped. The dispatch then
 * clears the flag. */
int ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, std::atomic<int> *pendingDisableEvent,
    struct ROUTERDdsStreamWriter *output, struct ROUTERFilterTrackerEventInfo *outputInfo,
    struct ROUTERDdsStreamReader *input);

#endif /* router_ddsAdapter_SubscriptionFilterTracker_h */
