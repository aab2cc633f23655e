/*
 * Batches indications per output and turns them into filter work on one event thread. The posting
 * calls go through processIndicationEvent, which merges an indication into the output's event info
 * under its area and posts an event when the batch's delay starts or its count limit is reached.
 * On the event thread, handleEvent separates synchronization events from indications by a marker
 * word and calls the output operations. The registry decides whether an output's indications and
 * events still count; its mutex is taken before an area, not the other way round. An output must
 * be registered before its indications have any effect.
 */
#include "router/ddsAdapter/SubscriptionFilterTracker.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "router/common/Concurrency.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/service/ServiceContext.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

// Kept outside the tracker and reached by pointer because the tracker is plain data cleared with
// memset, which a mutex and a map would not survive.
struct ROUTERFilterTrackerRegistry {
    std::mutex mutex;
    // The infos are borrowed: erasing an entry does not free its info.
    std::map<ROUTERDdsStreamWriter *, ROUTERFilterTrackerEventInfo *> outputs;
};

namespace {

/* A global whose address marks synchronization events. */
int ROUTERDdsSubscriptionFilterTracker_SYNCHRONIZATION_FLAG = 0;

/* The pending kind after a new indication joins pending ones: [new kind][pending kind]. */
const int ROUTERFilterTrackerEventInfo_g_OVERRIDING_TABLE[9] = {
    0, 1, 0, /* SUBSCRIPTION_MATCHED */
    1, 1, 1, /* FILTER_CHANGE */
    0, 1, 2, /* PEER_STREAM_READER_REQUEST */
};

/* Storage words: 0 the tracker and 1 the event's key (the output, or for an input's
 * synchronization the input) are compared, so a newer event of an output replaces its pending
 * one. */
enum {
    kTracker = 0,
    kKey = 1,
    // Compared with the registered info at dispatch, to recognize an event that was posted under
    // an earlier registration of the same output.
    kEventInfo = 2,
    kPendingFlag = 3,
    // Null for an indication, whose storage starts zeroed; the flag's address for a
    // synchronization.
    kMarker = 4,
    kInput = 5,
    // Held apart from the key because the key of a synchronization event may be an input or the
    // pending flag.
    kOutput = 6
};
// Covers the first two words, 16 bytes with 8-byte pointers. The marker lies outside them, so an
// output's synchronization event compares equal to its pending indication and takes its place.
const int kStorageBytesToCompare = 2 * sizeof(void *);

/* The area that guards an output's pending indications. */
class FilterArea : public ROUTERAreaGuard {
public:
    // Entering can fail, so held() has to be tested before the pending lists and the count are
    // touched.
    FilterArea(ROUTERConcurrency *concurrency, const ROUTERFilterTrackerEventInfo *info)
        : ROUTERAreaGuard(concurrency, info->area, "Filter tracker EA.", SUBMODULE) {}
};

// Takes the registry mutex itself, so a caller must not already hold it: std::mutex is not
// recursive. The returned pointer outlives the lock, which is why the dispatch code looks it up
// again after it has waited.
ROUTERFilterTrackerEventInfo *registeredInfo(ROUTERDdsSubscriptionFilterTracker *self,
                                             ROUTERDdsStreamWriter *output) {
    std::lock_guard<std::mutex> lock(self->_registry->mutex);
    auto it = self->_registry->outputs.find(output);
    return it != self->_registry->outputs.end() ? it->second : nullptr;
}

bool isInfinite(const DDS_Duration_t &delay) {
    return delay.sec == DDS_DURATION_INFINITE_SEC && delay.nanosec == DDS_DURATION_INFINITE_NSEC;
}

// Merges one indication into the output's batch and decides whether an event has to be posted.
// With a delay of 2 s and a count limit of 3, the first indication posts an event due in 2 s, the
// second only joins the batch, and the third posts with no delay, replacing the first event. A
// return of 1 also covers an output that is not registered, whose indication is ignored.
int processIndicationEvent(ROUTERDdsSubscriptionFilterTracker *self,
                           ROUTERFilterTrackerEventKind eventKind, ROUTERDdsStreamWriter *output,
                           const DDS_InstanceHandle_t *matchedSubscriptionHandle,
                           ROUTERDdsStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, eventKind == ROUTERFilterTrackerEventKind_INVALID, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    /* Held up to the post, so that no event of an output follows its synchronization event
     * (which would replace it). */
    std::lock_guard<std::mutex> registryLock(self->_registry->mutex);
    auto registered = self->_registry->outputs.find(output);
    if (registered == self->_registry->outputs.end()) {
        /* The output is leaving propagation: nothing is owed to it any more. */
        return 1;
    }
    ROUTERFilterTrackerEventInfo *info = registered->second;
    const ROUTERCfgFileFilterPropagation *cfg = info->cfgFileFilterPropagation;
    bool post = false;
    QELNtpTime delay = QEL_NTP_TIME_ZERO;
    {
        FilterArea area(self->_concurrency, info);
        if (!area.held()) {
            return 0;
        }
        if (eventKind == ROUTERFilterTrackerEventKind_SUBSCRIPTION_MATCHED) {
            ROUTERLog_preconditionNull(SUBMODULE, matchedSubscriptionHandle, return 0);
            // The handle is stored by value, so the caller's pointer is needed only during the
            // call.
            info->matchedSubscriptionInfoList.push_back(*matchedSubscriptionHandle);
        } else if (eventKind == ROUTERFilterTrackerEventKind_PEER_STREAM_READER_REQUEST) {
            // An input is listed once however often it asks, yet each request still raises the
            // count. With a limit of 2, the same input asking twice triggers the dispatch and is
            // served once.
            if (std::find(info->requestingInputList.begin(), info->requestingInputList.end(),
                          input) == info->requestingInputList.end()) {
                info->requestingInputList.push_back(input);
            }
        }
        // The first indication of a batch sets the kind outright, since the stored one is left
        // over from an earlier batch or still INVALID, which would index outside the table's row.
        // Later ones are merged so that a filter change outranks a match and a match outranks a
        // request: a match (0) joining a pending request (2) reads entry 0 * 3 + 2 = 2, which
        // gives 0, a match.
        info->eventKind =
            info->indicationEventCount < 1
                ? eventKind
                : static_cast<ROUTERFilterTrackerEventKind>(
                      ROUTERFilterTrackerEventInfo_g_OVERRIDING_TABLE[eventKind * 3 +
                                                                      info->eventKind]);
        // Read before the increment below. Only the opening indication starts the delay, so a
        // steady flow of indications cannot keep pushing the dispatch back.
        bool first = info->indicationEventCount <= 0;
        if (!isInfinite(cfg->maxEventDelay) && first) {
            post = true;
            QELNtpTime_packFromNanosec(&delay, cfg->maxEventDelay.sec, cfg->maxEventDelay.nanosec);
        }
        ++info->indicationEventCount;
        // Tested for equality, so the immediate event is posted once per batch and indications
        // beyond the limit just join it. With a limit of 1 this overrides the delay chosen above
        // and the first indication goes out at once.
        if (cfg->maxEventCount != DDS_LENGTH_UNLIMITED &&
            info->indicationEventCount == cfg->maxEventCount) {
            post = true;
            delay = QEL_NTP_TIME_ZERO;
        }
    }
    if (!post) {
        return 1;
    }
    // Zeroed storage leaves the marker null, and that is how handleEvent knows this is an
    // indication.
    QELEventGeneratorListenerStorage storage{};
    storage.field[kTracker] = self;
    storage.field[kKey] = output;
    storage.field[kEventInfo] = info;
    if (!ROUTERServiceEventThread_postEvent(&self->_eventThread, &delay, &self->_eventHandler,
                                            &storage)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post event");
        return 0;
    }
    return 1;
}

// Runs on the tracker's thread when an output or input leaves. Pending requests of the input are
// removed first, then the callbacks run, so that by the time they are told, no batch of a
// registered output names the input.
void dispatchSynchronization(ROUTERDdsSubscriptionFilterTracker *self,
                             const QELEventGeneratorListenerStorage *storage) {
    auto *pendingFlag = static_cast<std::atomic<int> *>(storage->field[kPendingFlag]);
    auto *output = static_cast<ROUTERDdsStreamWriter *>(storage->field[kOutput]);
    ROUTERLog_preconditionNull(SUBMODULE, pendingFlag, return );
    auto *input = static_cast<ROUTERDdsStreamReader *>(storage->field[kInput]);
    if (input != nullptr) {
        /* A request of the input still pending on an output must not reach it once it is gone. */
        std::vector<std::pair<ROUTERDdsStreamWriter *, ROUTERFilterTrackerEventInfo *>> outputs;
        {
            // The map is copied so that the registry mutex is free again before any area is
            // entered. The copied infos stay usable because an output's info lives until its own
            // synchronization is dispatched, which happens on this same thread.
            std::lock_guard<std::mutex> lock(self->_registry->mutex);
            outputs.assign(self->_registry->outputs.begin(), self->_registry->outputs.end());
        }
        for (auto &[writer, info] : outputs) {
            FilterArea area(self->_concurrency, info);
            if (area.held()) {
                auto &list = info->requestingInputList;
                // The batch keeps its kind and count. If no other input had asked, its event is
                // still dispatched and simply finds nobody to serve.
                list.erase(std::remove(list.begin(), list.end(), input), list.end());
            }
        }
    }
    if (output != nullptr && self->_outputOperations->onSynchronized != nullptr) {
        self->_outputOperations->onSynchronized(output);
    }
    if (input != nullptr && self->_outputOperations->onInputSynchronized != nullptr) {
        self->_outputOperations->onInputSynchronized(input);
    }
    *pendingFlag = 0;
}

// Takes over the whole batch of an output and runs the operations for it. The registry mutex and
// the area are free while the operations run, so other threads can go on posting; only the
// dispatch mutex is held throughout.
void dispatchIndication(ROUTERDdsSubscriptionFilterTracker *self,
                        const QELEventGeneratorListenerStorage *storage) {
    auto *output = static_cast<ROUTERDdsStreamWriter *>(storage->field[kKey]);
    ROUTERLog_preconditionNull(SUBMODULE, output, return );
    ROUTERFilterTrackerEventInfo *info = registeredInfo(self, output);
    // An output registered again with another info does not match the info stored in the old
    // event, so that event is dropped.
    if (info == nullptr || info != storage->field[kEventInfo]) {
        return; /* the output left propagation after this event was posted */
    }
    /* The info lives until the output's synchronization is dispatched, on this thread. */
    std::lock_guard<std::mutex> dispatchLock(info->dispatchMutex);
    // The output may have been unregistered while this thread waited for the dispatch mutex, so
    // the first lookup no longer proves anything.
    if (registeredInfo(self, output) != info) {
        return;
    }
    ROUTERFilterTrackerEventKind kind;
    std::vector<DDS_InstanceHandle_t> matched;
    std::vector<ROUTERDdsStreamReader *> requesting;
    {
        FilterArea area(self->_concurrency, info);
        if (!area.held()) {
            return;
        }
        if (info->indicationEventCount < 1) {
            return; /* an earlier event of the same batch did the work */
        }
        kind = info->eventKind;
        // Swapping empties the shared lists in one step under the area. With the count back at 0,
        // an indication that arrives during the operations below opens a new batch with its own
        // event instead of being lost in this one.
        matched.swap(info->matchedSubscriptionInfoList);
        requesting.swap(info->requestingInputList);
        info->indicationEventCount = 0;
    }
    const ROUTERFilterTrackerOutputOperations *ops = self->_outputOperations;
    bool provideToAll = false;
    switch (kind) {
    case ROUTERFilterTrackerEventKind_FILTER_CHANGE:
        // A failure is logged and the peers are still given the filter afterwards.
        if (!ops->onFilterChange(output)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "communicate DDS StreamWriter subscription change");
        }
        provideToAll = true;
        break;
    case ROUTERFilterTrackerEventKind_SUBSCRIPTION_MATCHED: {
        // Starts at 0 so that an operation that fails without setting it does not cause a filter
        // to be sent to all peers.
        int changed = 0;
        if (!ops->onNewFiltersAvailable(output, &changed, matched.data(),
                                        static_cast<int>(matched.size()))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "communicate DDS StreamWriter new matched subscriptions");
        }
        provideToAll = changed != 0;
        break;
    }
    // Nothing is recomputed for a plain request; the loop at the end hands out the filter the
    // output already has.
    case ROUTERFilterTrackerEventKind_PEER_STREAM_READER_REQUEST:
        break;
    default:
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unexpected filter tracker event");
        return;
    }
    // Providing to all peers takes the place of the single requests, so the inputs collected in
    // this batch are not served a second time. When a match left the filter unchanged, control
    // falls through and the requests are answered one by one.
    if (provideToAll) {
        if (!ops->provideFilterToPeerInputs(output)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "provide filter to StreamWriter's peer StreamReaders");
        }
        return;
    }
    /* Every input that asked in this batch gets its filter, not only the first. */
    for (ROUTERDdsStreamReader *input : requesting) {
        // A failure for one input is logged and the loop goes on, so the remaining inputs are
        // still served.
        if (!ops->provideFilterToSinglePeerInput(output, input)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "provide filter to StreamWriter's single peer StreamReader");
        }
    }
}

// Entry point of the event thread. The body is a function try block whose handlers come from
// ROUTER_C_BOUNDARY, so that an exception from the lists or locks does not run into the calling
// event code.
int handleEvent(QELEventGeneratorListener *listener, QELNtpTime *, QELNtpTime *, const QELNtpTime *,
                const QELNtpTime *, const QELNtpTime *,
                const QELEventGeneratorListenerStorage *listenerStorage, REDAWorker *) try {
    ROUTERLog_preconditionNull(SUBMODULE, listenerStorage, return 0);
    // Valid only while _eventHandler is the first member of the tracker, because the listener's
    // address is taken as the tracker's.
    auto *self = reinterpret_cast<ROUTERDdsSubscriptionFilterTracker *>(listener);
    if (listenerStorage->field[kMarker] ==
        &ROUTERDdsSubscriptionFilterTracker_SYNCHRONIZATION_FLAG) {
        dispatchSynchronization(self, listenerStorage);
    } else {
        dispatchIndication(self, listenerStorage);
    }
    return 0;
}
ROUTER_C_BOUNDARY(0)

int initializeEventInfo(ROUTERFilterTrackerEventInfo *self,
                        const ROUTERCfgFileFilterPropagation *cfg, REDAExclusiveArea *area) {
    self->cfgFileFilterPropagation = cfg;
    self->area = area;
    return 1;
}

} // namespace

// Both arguments are kept as pointers, so the configuration and the area must outlive the info.
// The event kind stays INVALID until the first indication.
struct ROUTERFilterTrackerEventInfo *
ROUTERFilterTrackerEventInfo_new(const struct ROUTERCfgFileFilterPropagation *cfg,
                                 struct REDAExclusiveArea *area) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, area, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializeEventInfo, cfg,
                                 area);
}

// The registry and posted events hold plain pointers to the info. Delete it only after the
// output's synchronization event has been dispatched, or if it was never registered.
void ROUTERFilterTrackerEventInfo_delete(struct ROUTERFilterTrackerEventInfo *self) {
    qel::osapi::freeObject(self);
}

// Without a given clock the tracker makes a monotonic one of its own. The event thread is started
// last because its listener relies on the registry and the operations.
int ROUTERDdsSubscriptionFilterTracker_initializeWithClock(
    struct ROUTERDdsSubscriptionFilterTracker *self, QELClock *clock,
    struct ROUTERConcurrency *concurrency,
    const struct ROUTERFilterTrackerOutputOperations *outputOperations) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, outputOperations, return 0);
    // Saved across the memset so that a clock left by an earlier use is reused rather than leaked.
    // This reads the structure before it is cleared, so the caller must have zeroed it before the
    // first call.
    QELClock *ownClock = self->_ownClock;
    std::memset(self, 0, sizeof(*self));
    self->_ownClock = ownClock;
    self->_concurrency = concurrency;
    self->_outputOperations = outputOperations;
    self->_clock = clock;
    if (self->_clock == nullptr) {
        if (self->_ownClock == nullptr) {
            self->_ownClock = QELMonotonicClock_new();
        }
        self->_clock = self->_ownClock;
    }
    if (self->_clock == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "high resolution clock");
        return 0;
    }
    self->_eventHandler.onEvent = handleEvent;
    self->_registry =
        qel::osapi::allocateObject<ROUTERFilterTrackerRegistry>(ROUTERLog_path(SUBMODULE));
    // The registry is tested first: if its allocation fails, the thread is not started and
    // finalize sees it still zeroed.
    if (self->_registry == nullptr ||
        !ROUTERServiceEventThread_initialize(&self->_eventThread, concurrency, self->_clock,
                                             kStorageBytesToCompare, "qRsFilterTr")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERServiceEventThread");
        ROUTERDdsSubscriptionFilterTracker_finalize(self);
        return 0;
    }
    return 1;
}

int ROUTERDdsSubscriptionFilterTracker_initialize(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERServiceContext *serviceContext,
    struct ROUTERConcurrency *concurrency,
    const struct ROUTERFilterTrackerOutputOperations *outputOperations) {
    return ROUTERDdsSubscriptionFilterTracker_initializeWithClock(
        self, serviceContext != nullptr ? serviceContext->clock : nullptr, concurrency,
        outputOperations);
}

// The thread has to stop before the registry and clock are released, since its listener uses both.
void ROUTERDdsSubscriptionFilterTracker_finalize(struct ROUTERDdsSubscriptionFilterTracker *self) {
    if (self == nullptr) {
        return;
    }
    /* A thread that does not stop still runs a listener that uses the registry and the clock:
     * they stay with it. */
    if (!ROUTERServiceEventThread_finalize(&self->_eventThread)) {
        return;
    }
    qel::osapi::freeObject(self->_registry);
    self->_registry = nullptr;
    if (self->_ownClock != nullptr) {
        QELMonotonicClock_delete(self->_ownClock);
        // Initialization keeps a non-null own clock, so leaving the old pointer here would make
        // the next start use a deleted clock.
        self->_ownClock = nullptr;
    }
    self->_clock = nullptr;
}

int ROUTERDdsSubscriptionFilterTracker_registerOutput(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    struct ROUTERFilterTrackerEventInfo *info) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, info, return 0);
    std::lock_guard<std::mutex> lock(self->_registry->mutex);
    // Registering an output again replaces its info; events posted under the old one are then
    // dropped at dispatch.
    self->_registry->outputs[output] = info;
    return 1;
} catch (const std::exception &) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "filter tracker output");
    return 0;
}

// The handle is checked here as well as under the area, so a null one is refused before any lock
// is taken or the batch is touched.
int ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    const DDS_InstanceHandle_t *matchedSubscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, matchedSubscriptionHandle, return 0);
    if (!processIndicationEvent(self, ROUTERFilterTrackerEventKind_SUBSCRIPTION_MATCHED, output,
                                matchedSubscriptionHandle, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "process  matched subscription indication event");
        return 0;
    }
    return 1;
}

// Carries nothing but the output: the dispatch calls onFilterChange and then provides the filter
// to all peer inputs.
int ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output) {
    if (!processIndicationEvent(self, ROUTERFilterTrackerEventKind_FILTER_CHANGE, output, nullptr,
                                nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "process filter change indication event");
        return 0;
    }
    return 1;
}

int ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, struct ROUTERDdsStreamWriter *output,
    struct ROUTERDdsStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    if (!processIndicationEvent(self, ROUTERFilterTrackerEventKind_PEER_STREAM_READER_REQUEST,
                                output, nullptr, input)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "process StreamWriter's peer StreamReader indication event");
        return 0;
    }
    return 1;
}

// The caller sets its flag before this call; set afterwards, it could overwrite the clearing done
// by a dispatch that has already run. If posting fails, the output is already out of the registry
// and no dispatch will clear the flag.
int ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
    struct ROUTERDdsSubscriptionFilterTracker *self, std::atomic<int> *pendingDisableEvent,
    struct ROUTERDdsStreamWriter *output, struct ROUTERFilterTrackerEventInfo *outputInfo,
    struct ROUTERDdsStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, pendingDisableEvent, return 0);
    QELEventGeneratorListenerStorage storage{};
    storage.field[kTracker] = self;
    /* An input's event is keyed by the input, so that it never replaces the event of an output
     * or of another input whose removal is still under way. */
    storage.field[kKey] = output != nullptr  ? static_cast<void *>(output)
                          : input != nullptr ? static_cast<void *>(input)
                                             : static_cast<void *>(pendingDisableEvent);
    storage.field[kEventInfo] = outputInfo;
    storage.field[kPendingFlag] = pendingDisableEvent;
    storage.field[kMarker] = &ROUTERDdsSubscriptionFilterTracker_SYNCHRONIZATION_FLAG;
    storage.field[kOutput] = output;
    storage.field[kInput] = input;
    // Erasing and posting share one lock. An indication posted by another thread therefore either
    // comes before and is replaced, or finds the output gone and is ignored.
    std::lock_guard<std::mutex> lock(self->_registry->mutex);
    if (output != nullptr) {
        self->_registry->outputs.erase(output);
    }
    if (!ROUTERServiceEventThread_postImmediateEvent(&self->_eventThread, &self->_eventHandler,
                                                     &storage)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post synchronization event");
        return 0;
    }
    return 1;
}
