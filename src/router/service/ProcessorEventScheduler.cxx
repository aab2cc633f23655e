/*
 * Queues route events and wakes the thread that drains them. A firing puts a record on the fired
 * list, or on the suspended list while its kind is suspended, and the guard condition is kept
 * triggered while the fired list has records. The drainer loops over getNextEvent, handing back
 * each record to be removed or, if fired again meanwhile, left pending. Coalesced kinds have one
 * permanent record each and count their firings; other kinds take a pooled record per firing. Once
 * the scheduler is in use, lists, counts and pools change only under the queue's lock.
 */
#include "router/service/ProcessorEventScheduler.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "router/log/RouterLog.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
// The number of buffers each refill tries to add, not only the first one.
constexpr int POOL_INITIAL = 2;

} // namespace

struct ROUTERProcessorEventLocks {
    // Recursive because getNextEvent and clearList call removeEvent, which takes it again on the
    // same thread.
    std::recursive_mutex queue;
    // Serializes the threads that set the guard condition. A nested release of the queue's lock
    // takes it while the outer hold lasts, so nothing done under it may take the queue's lock.
    std::mutex trigger;
    // Held from enterProcessing to leaveProcessing. Being separate from the queue's lock, it does
    // not keep other threads from firing events during processing.
    std::mutex processing;
};

/* A pool of equal buffers that grows without limit and gives its buffers back only when it is
 * deleted; every buffer it makes passes the hooks once. */
struct ROUTERProcessorEventPool {
    // The rounded size, which can exceed the one asked for.
    size_t size;
    size_t alignment;
    void (*initialize)(void *buffer);
    void (*finalize)(void *buffer);
    // Holds the buffers in use as well as the free ones, so that Pool_delete can reach them.
    std::vector<void *> all;
    // The buffers not in use; the one returned last is handed out first.
    std::vector<void *> free;
};

namespace {

int Pool_initialize(ROUTERProcessorEventPool *pool, size_t size, size_t alignment,
                    void (*initialize)(void *), void (*finalize)(void *)) {
    // std::aligned_alloc wants a size that is a multiple of the alignment. A size of 20 with an
    // alignment of 8 gives 27 / 8 * 8 = 24; a size of 24 stays 24.
    pool->size = (size + alignment - 1) / alignment * alignment;
    pool->alignment = alignment;
    pool->initialize = initialize;
    pool->finalize = finalize;
    return 1;
}

ROUTERProcessorEventPool *Pool_new(size_t size, size_t alignment, void (*initialize)(void *),
                                   void (*finalize)(void *)) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, Pool_initialize, size,
                                 alignment, initialize, finalize);
}

// The pool has no lock: once the scheduler is in use, callers hold the queue's lock. A buffer
// comes out as its last user left it, and a new event record is raw memory, so callers assign an
// empty record before using one. Null means that memory ran out.
void *Pool_get(ROUTERProcessorEventPool *pool) {
    if (pool->free.empty()) {
        try {
            // Both vectors get their room before any buffer is made, so the appends below cannot
            // throw and lose one. With 2 buffers made, `all` gets room for at least 4, and `free`
            // for as many as `all` can hold.
            pool->all.reserve(pool->all.size() + POOL_INITIAL);
            pool->free.reserve(pool->all.capacity());
        } catch (...) {
            return nullptr;
        }
        for (int i = 0; i < POOL_INITIAL; ++i) {
            void *buffer = std::aligned_alloc(pool->alignment, pool->size);
            // One buffer is enough for the call to succeed; only a refill that made none returns
            // null.
            if (buffer == nullptr) {
                break;
            }
            if (pool->initialize != nullptr) {
                pool->initialize(buffer);
            }
            pool->all.push_back(buffer);
            pool->free.push_back(buffer);
        }
        if (pool->free.empty()) {
            return nullptr;
        }
    }
    void *buffer = pool->free.back();
    pool->free.pop_back();
    return buffer;
}

void Pool_return(ROUTERProcessorEventPool *pool, void *buffer) {
    pool->free.push_back(buffer); // never grows past `all`, whose capacity `free` reserved
}

// Buffers still in use are finalized and freed too, so no record or event data may be touched
// afterwards. Null is accepted for a scheduler whose setup stopped early.
void Pool_delete(ROUTERProcessorEventPool *pool) {
    if (pool == nullptr) {
        return;
    }
    for (void *buffer : pool->all) {
        if (pool->finalize != nullptr) {
            pool->finalize(buffer);
        }
        std::free(buffer);
    }
    qel::osapi::freeObject(pool);
}

// Decides only which kinds get a permanent record in initialize; later code tests
// `_coalescedEvents` instead. These events carry neither entity nor data, since fireEvent ignores
// both arguments for them.
bool isCoalesced(QEL_RoutingServiceRouteEventKind kind) {
    return kind == QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS ||
           kind == QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION ||
           kind == QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP;
}

const char *kindName(QEL_RoutingServiceRouteEventKind kind) {
    return QEL_RoutingServiceRouteEventKind_to_string(kind);
}

// Applies the wanted trigger to the guard condition outside the queue's lock, so that the
// session thread it wakes does not find the lock still held by the firer. Whoever changes the
// wanted value applies it afterwards or sees it being applied by a thread that then reads the
// change (the stores and loads are sequentially consistent), so the condition ends as the fired
// list stands.
int applyTrigger(ROUTERProcessorEventScheduler *self) {
    // The members are plain integers, so each access that can race with another thread has to go
    // through std::atomic_ref.
    std::atomic_ref<int> wanted(self->_triggerWanted);
    std::atomic_ref<int> applied(self->_triggerApplied);
    if (wanted.load() == applied.load()) {
        return 1;
    }
    std::lock_guard<std::mutex> guard(self->_locks->trigger);
    // The wanted value is read again after each store. If one thread is setting 1 while another
    // changes the wanted value to 0, the second may still see 0 as applied and return; the first
    // then stores 1, finds 0 wanted and goes round once more.
    for (int value = wanted.load(); value != applied.load(); value = wanted.load()) {
        if (DDS_GuardCondition_set_trigger_value(
                self->_onEventCondition, value != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE) !=
            DDS_RETCODE_OK) {
            // The applied value stays as it was, so the next release of the queue's lock tries
            // again.
            return 0;
        }
        applied.store(value);
    }
    return 1;
}

// The queue's lock; giving it back applies a changed trigger.
struct QueueMutex {
    ROUTERProcessorEventScheduler *scheduler;
    bool take() const {
        try {
            scheduler->_locks->queue.lock();
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    }
    // A 0 means that the condition could not be set; the lock has been given back all the same.
    bool give() const {
        scheduler->_locks->queue.unlock();
        return applyTrigger(scheduler) != 0;
    }
};

// Holds the queue's lock for one operation.
class QueueLock : public qel::osapi::ScopedLock<QueueMutex> {
public:
    explicit QueueLock(ROUTERProcessorEventScheduler *scheduler)
        : ScopedLock({scheduler}, {ROUTERLog_path(SUBMODULE),
                                   {&QEL_LOG_ANY_FAILURE_s, "enter processor condition EA"},
                                   {&QEL_LOG_ANY_FAILURE_s, "set event condition trigger"}}) {}
};

// Under the lock: the guard condition is to be triggered while the fired list has events.
void noteTrigger(ROUTERProcessorEventScheduler *self) {
    // Suspended events are not counted, so they wake no thread.
    std::atomic_ref<int>(self->_triggerWanted)
        .store(REDAInlineList_getSize(&self->_firedEventList) > 0 ? 1 : 0);
}

std::atomic_ref<int> waitingForRetrieval(ROUTERProcessorEventScheduler *self,
                                         QEL_RoutingServiceRouteEventKind kind) {
    return std::atomic_ref<int>(self->_waitingForRetrieval[kind]);
}

// Under the lock, after any change of a coalesced event's place, firing or retrieval. The event
// waits for a retrieval when it is fired and not yet retrieved, or fired again since it was
// (it then stays pending once processed). A firer that sees it waiting needs nothing more: the
// draining thread retrieves it before it reads the inputs, so whatever was there before the
// firer looked is read.
void noteWaiting(ROUTERProcessorEventScheduler *self, ROUTERProcessorEvent *event) {
    // For kinds without a permanent record the flag stays 0, so fireEvent never skips one of their
    // firings.
    if (self->_coalescedEvents[event->_eventKind] != event) {
        return;
    }
    // Fired once, the counts are 1 and 0 and the event waits; retrieval makes them 1 and 1 and it
    // does not. A firing during processing gives 2 and 1, so it waits again, and removal leaves 1
    // and 0, still waiting. On the suspended list it never waits, so each firing takes the lock
    // and is counted.
    const bool waiting = event->_node.inlineList == &self->_firedEventList &&
                         event->_firingCount > event->_firingCountWhenRetrievedForProcessing;
    waitingForRetrieval(self, event->_eventKind).store(waiting ? 1 : 0);
}

// Appends to the fired list; the condition is triggered once the lock is left.
int appendFired(ROUTERProcessorEventScheduler *self, ROUTERProcessorEvent *event) {
    if (!REDAInlineList_addNodeToBackEA(&self->_firedEventList, &event->_node)) {
        return 0;
    }
    noteTrigger(self);
    return 1;
}

int unlinkEvent(ROUTERProcessorEventScheduler *self, ROUTERProcessorEvent *event) {
    REDAInlineList *list = event->_node.inlineList;
    // Being on no list counts as success, which lets fireEvent clean up after a failed append with
    // this same call.
    if (list == nullptr) {
        return 1;
    }
    if (!REDAInlineList_removeNodeEA(list, &event->_node)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove event");
        return 0;
    }
    noteWaiting(self, event);
    noteTrigger(self);
    return 1;
}

// Gives a fresh record and its data back to their pools.
void releaseEvent(ROUTERProcessorEventScheduler *self, ROUTERProcessorEvent *event) {
    ROUTERProcessorEventDataAllocator *data =
        &self->_registeredEventDataPluginInfo[event->_eventKind];
    // Without a registered plug-in the data is the firer's own pointer, which is dropped and not
    // freed.
    if (data->isRegistered && event->eventData != nullptr) {
        Pool_return(data->_eventDataPool, event->eventData);
    }
    event->eventData = nullptr;
    event->_affectedEntity = nullptr;
    Pool_return(self->_eventPool, event);
}

// Moves every event of `kind` from one list to the back of the other, in order.
int moveEvents(ROUTERProcessorEventScheduler *self, REDAInlineList *from, REDAInlineList *to,
               QEL_RoutingServiceRouteEventKind kind, const char *takeText, const char *addText) {
    // With A1, B1, A2 fired, suspending A leaves B1 fired and A1, A2 suspended; resuming A gives
    // B1, A1, A2. Order within a kind survives, order between kinds may not. Firing counts move
    // along unchanged.
    REDAInlineListNode *node = REDAInlineList_getFirst(from);
    while (node != nullptr) {
        // Read before the unlinking, which takes the node out of the list being walked.
        REDAInlineListNode *next = REDAInlineListNode_getNext(node);
        // The cast requires the list node to lie at the very start of the event record.
        ROUTERProcessorEvent *event = reinterpret_cast<ROUTERProcessorEvent *>(node);
        if (event->_eventKind == kind) {
            if (!unlinkEvent(self, event)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, takeText);
                return 0;
            }
            const int added = to == &self->_firedEventList
                                  ? appendFired(self, event)
                                  : REDAInlineList_addNodeToBackEA(to, &event->_node);
            if (!added) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, addText);
                return 0;
            }
            noteWaiting(self, event);
        }
        node = next;
    }
    return 1;
}

// Suspends or resumes a kind: its events move, in order, to the back of the other list.
int setSuspended(ROUTERProcessorEventScheduler *self, QEL_RoutingServiceRouteEventKind eventKind,
                 int suspended) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, eventKind >= QEL_RoutingServiceRouteEventKind_COUNT,
                           return 0);
    QueueLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    // The flag and the move share one hold of the lock: an event fired earlier is moved, and one
    // fired later sees the flag and goes to the right list by itself.
    self->_suspendedFlag[eventKind] = suspended;
    const int moved =
        suspended ? moveEvents(self, &self->_firedEventList, &self->_suspendedEventList, eventKind,
                               "fired event", "fired event to suspended event list")
                  : moveEvents(self, &self->_suspendedEventList, &self->_firedEventList, eventKind,
                               "suspended event", "suspended event to fired event list");
    if (!moved) {
        return 0;
    }
    return lock.leave() ? 1 : 0;
}

// Drops events unprocessed, through the normal removal, so that records and copied data return to
// their pools and the trigger follows. Suspension flags are left alone.
int clearList(ROUTERProcessorEventScheduler *self, REDAInlineList *list) {
    ROUTERLog_preconditionNull(SUBMODULE, self->_onEventCondition, return 0);
    QueueLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    for (REDAInlineListNode *first = REDAInlineList_getFirst(list); first != nullptr;
         first = REDAInlineList_getFirst(list)) {
        ROUTERProcessorEvent *event = reinterpret_cast<ROUTERProcessorEvent *>(first);
        // Counts every firing as retrieved, because removeEvent keeps an event with firings left
        // over. Three firings give 3 - 3 = 0, and the event goes.
        event->_firingCountWhenRetrievedForProcessing = event->_firingCount;
        ROUTERProcessorEventScheduler_removeEvent(self, event);
        // An event still at the front was not removed, and the loop would never end. Only its
        // address is compared, as the record may already be back in the pool.
        ROUTERLog_precondition(SUBMODULE,
                               REDAInlineList_getFirst(list) ==
                                   reinterpret_cast<REDAInlineListNode *>(event),
                               return 0);
    }
    return lock.leave() ? 1 : 0;
}

} // namespace

extern "C" {

// Any failure jumps to `done`, where finalize releases what exists; the reset at the start makes
// the rest null. No other thread may use the scheduler yet, since no lock is taken here.
int ROUTERProcessorEventScheduler_initialize(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    *self = ROUTERProcessorEventScheduler{};
    self->_onEventCondition = DDS_GuardCondition_new();
    if (self->_onEventCondition == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event condition");
        goto done;
    }
    // Held through a pointer because mutexes cannot be assigned, while the scheduler is reset by
    // assigning an empty value.
    self->_locks = qel::osapi::allocateObject<ROUTERProcessorEventLocks>(ROUTERLog_path(SUBMODULE));
    if (self->_locks == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event condition EA");
        goto done;
    }
    REDAInlineList_init(&self->_firedEventList);
    REDAInlineList_init(&self->_suspendedEventList);
    self->_eventPool =
        Pool_new(sizeof(ROUTERProcessorEvent), alignof(ROUTERProcessorEvent), nullptr, nullptr);
    if (self->_eventPool == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event object pool");
        goto done;
    }
    for (int kind = 0; kind < static_cast<int>(QEL_RoutingServiceRouteEventKind_COUNT); ++kind) {
        if (!isCoalesced(static_cast<QEL_RoutingServiceRouteEventKind>(kind))) {
            continue;
        }
        // This record stays out of the pool until the scheduler is finalized, so firing a
        // coalesced kind needs no memory.
        ROUTERProcessorEvent *event =
            static_cast<ROUTERProcessorEvent *>(Pool_get(self->_eventPool));
        if (event == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                                "ROUTERProcessorEvent object from pool");
            goto done;
        }
        *event = ROUTERProcessorEvent{};
        event->_eventKind = static_cast<QEL_RoutingServiceRouteEventKind>(kind);
        self->_coalescedEvents[kind] = event;
    }
    return 1;
done:
    ROUTERProcessorEventScheduler_finalize(self);
    return 0;
}

// Takes no lock while freeing, so no other thread may still use the scheduler. The queues are
// cleared first, while pools, locks and condition exist, as removal uses all of them.
void ROUTERProcessorEventScheduler_finalize(struct ROUTERProcessorEventScheduler *self) {
    if (self == nullptr) {
        return;
    }
    // Without both of these nothing can have been queued, and the lists may not have been
    // initialized.
    if (self->_onEventCondition != nullptr && self->_locks != nullptr) {
        if (REDAInlineList_getSize(&self->_firedEventList) > 0 &&
            !ROUTERProcessorEventScheduler_clearFiredEventQueue(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "clear fired event queue");
        }
        if (REDAInlineList_getSize(&self->_suspendedEventList) > 0 &&
            !ROUTERProcessorEventScheduler_clearSuspendedEventQueue(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "clear suspended event queue");
        }
    }
    // Deleting a pool frees every buffer it made, coalesced records included.
    Pool_delete(self->_eventPool);
    for (ROUTERProcessorEventDataAllocator &data : self->_registeredEventDataPluginInfo) {
        Pool_delete(data._eventDataPool);
    }
    if (self->_onEventCondition != nullptr) {
        DDS_GuardCondition_delete(self->_onEventCondition);
    }
    qel::osapi::freeObject(self->_locks);
    *self = ROUTERProcessorEventScheduler{};
}

// Makes fireEvent copy the data of this kind into pooled buffers. It takes no lock, so it has to
// be done before events of the kind can be fired.
int ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
    struct ROUTERProcessorEventScheduler *self, QEL_RoutingServiceRouteEventKind eventKind,
    const struct ROUTERProcessorEventDataTypePlugin *plugin, int elementSize,
    int elementAlignment) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, plugin, return 0);
    ROUTERLog_precondition(SUBMODULE, eventKind >= QEL_RoutingServiceRouteEventKind_COUNT,
                           return 0);
    // An alignment of zero would divide by zero in Pool_initialize, and a negative size would
    // become a huge one in the cast.
    ROUTERLog_precondition(SUBMODULE, elementSize <= 0 || elementAlignment <= 0, return 0);
    ROUTERProcessorEventDataAllocator *data = &self->_registeredEventDataPluginInfo[eventKind];
    if (data->isRegistered) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "event data type plug-in already registered for specified event kind");
        return 0;
    }
    // The table is copied, but its functions must stay callable until finalize, which runs the
    // finalize hook on the pooled buffers.
    data->_eventDataPlugin = *plugin;
    data->_eventDataPool =
        Pool_new(static_cast<size_t>(elementSize), static_cast<size_t>(elementAlignment),
                 plugin->initializeEventData, plugin->finalizeEventData);
    if (data->_eventDataPool == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event data buffer pool");
        return 0;
    }
    // Set last, so a kind whose pool could not be made stays unregistered and can be tried again.
    data->isRegistered = 1;
    return 1;
}

// Queues a firing, or merges it into the record of a coalesced kind. A 0 can also mean that the
// event was queued but the guard condition could not be set when the lock was left.
int ROUTERProcessorEventScheduler_fireEvent(struct ROUTERProcessorEventScheduler *self,
                                            QEL_RoutingServiceRouteEventKind eventKind,
                                            void *affectedEntity, void *eventData) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, eventKind >= QEL_RoutingServiceRouteEventKind_COUNT,
                           return 0);
    // Checked without the lock to keep repeated firings cheap. The count is not raised here: one
    // firing beyond those retrieved already keeps the event pending.
    if (waitingForRetrieval(self, eventKind).load() != 0) {
        return 1; // coalesced into the waiting event
    }
    QueueLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    ROUTERProcessorEvent *event = self->_coalescedEvents[eventKind];
    if (event == nullptr) {
        event = static_cast<ROUTERProcessorEvent *>(Pool_get(self->_eventPool));
        if (event == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                                "ROUTERProcessorEvent object from pool");
            return 0;
        }
        *event = ROUTERProcessorEvent{};
        event->_eventKind = eventKind;
        event->_affectedEntity = affectedEntity;
        ROUTERProcessorEventDataAllocator *data = &self->_registeredEventDataPluginInfo[eventKind];
        if (!data->isRegistered) {
            // The pointer itself is queued, so what it points to must stay valid until the event
            // has been processed.
            event->eventData = eventData;
        } else {
            event->eventData = Pool_get(data->_eventDataPool);
            if (event->eventData == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                                    "get event data object from pool");
            } else if (data->_eventDataPlugin.copyEventData(event->eventData, eventData) ==
                       nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy event data object");
                Pool_return(data->_eventDataPool, event->eventData);
                // Cleared so that the check below sees the failure and releaseEvent does not
                // return the same buffer twice.
                event->eventData = nullptr;
            }
            if (event->eventData == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy event data");
                releaseEvent(self, event);
                return 0;
            }
        }
    }
    // A fresh record always passes with 0. A coalesced record with a count above 0 is already on a
    // list and must not be linked twice; while suspended, for example, two firings give one entry
    // with a count of 2.
    if (event->_firingCount++ > 0) {
        noteWaiting(self, event);
        return lock.leave() ? 1 : 0; // already queued: coalesced
    }
    const int added =
        self->_suspendedFlag[eventKind]
            ? REDAInlineList_addNodeToBackEA(&self->_suspendedEventList, &event->_node)
            : appendFired(self, event);
    if (added) {
        noteWaiting(self, event);
    }
    if (!added) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, kindName(eventKind));
        // Taken back, or the next firing of a coalesced kind would find a count above 0 and assume
        // that the event is queued.
        --event->_firingCount;
        if (self->_coalescedEvents[eventKind] != event) {
            unlinkEvent(self, event);
            releaseEvent(self, event);
        }
        return 0;
    }
    return lock.leave() ? 1 : 0;
}

// Start with a null `*event` and pass each result back in: the call removes that event and returns
// the next. An event stays on the fired list while it is processed, which keeps the condition
// triggered. At the end the result is 0 and `*event` is null; if the lock cannot be taken, the
// result is 0 and `*event` is unchanged.
int ROUTERProcessorEventScheduler_getNextEvent(struct ROUTERProcessorEventScheduler *self,
                                               struct ROUTERProcessorEvent **event) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, event, return 0);
    QueueLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    ROUTERProcessorEvent *next = nullptr;
    if (*event == nullptr) {
        next = reinterpret_cast<ROUTERProcessorEvent *>(
            REDAInlineList_getFirst(&self->_firedEventList));
    } else {
        // The successor is noted first: removal takes the processed event out of the list.
        ROUTERProcessorEvent *processed = *event;
        // If the event was suspended while it was processed, its successor would be a suspended
        // one, so the drain ends here. An event fired again keeps its place but is passed over:
        // with D and W queued and D refired, W comes next, then the end, and D still triggers the
        // condition for another drain.
        next = processed->_node.inlineList == &self->_firedEventList
                   ? reinterpret_cast<ROUTERProcessorEvent *>(
                         REDAInlineListNode_getNext(&processed->_node))
                   : nullptr;
        if (!ROUTERProcessorEventScheduler_removeEvent(self, processed)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "remove processed event from scheduler");
            next = nullptr;
        }
    }
    if (next != nullptr) {
        // Marks how many firings this round covers; later ones exceed the mark and survive the
        // removal.
        next->_firingCountWhenRetrievedForProcessing = next->_firingCount;
        noteWaiting(self, next);
    }
    *event = next;
    // The result is ignored because an event already marked as retrieved has to reach the caller
    // even if the trigger could not be set.
    lock.leave();
    return next != nullptr;
}

// Settles only the firings covered by the last retrieval: 3 fired and 2 retrieved leave 1, so the
// event stays queued. An event never retrieved has 0 to subtract and is therefore not removed.
int ROUTERProcessorEventScheduler_removeEvent(struct ROUTERProcessorEventScheduler *self,
                                              struct ROUTERProcessorEvent *event) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, event, return 0);
    ROUTERLog_precondition(SUBMODULE, event->_eventKind >= QEL_RoutingServiceRouteEventKind_COUNT,
                           return 0);
    QueueLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    event->_firingCount -= event->_firingCountWhenRetrievedForProcessing;
    event->_firingCountWhenRetrievedForProcessing = 0;
    if (event->_firingCount > 0) {
        noteWaiting(self, event);
        return lock.leave() ? 1 : 0; // fired again while processed: stays pending
    }
    event->_firingCount = 0;
    if (!unlinkEvent(self, event)) {
        return 0;
    }
    // Permanent records are kept for the next firing. Any other record goes back to its pool, so
    // the caller must not use the pointer again.
    if (self->_coalescedEvents[event->_eventKind] != event) {
        releaseEvent(self, event);
    }
    return lock.leave() ? 1 : 0;
}

// Events of the kind fired from now on gather on the suspended list and do not trigger the
// condition.
int ROUTERProcessorEventScheduler_suspendEvent(struct ROUTERProcessorEventScheduler *self,
                                               QEL_RoutingServiceRouteEventKind eventKind) {
    return setSuspended(self, eventKind, 1);
}

// The events return behind those already fired, and the condition is triggered when the lock is
// left.
int ROUTERProcessorEventScheduler_resumeEvent(struct ROUTERProcessorEventScheduler *self,
                                              QEL_RoutingServiceRouteEventKind eventKind) {
    return setSuspended(self, eventKind, 0);
}

int ROUTERProcessorEventScheduler_clearFiredEventQueue(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return clearList(self, &self->_firedEventList);
}

int ROUTERProcessorEventScheduler_clearSuspendedEventQueue(
    struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return clearList(self, &self->_suspendedEventList);
}

// Waits until no other thread is processing. The mutex is not recursive, so a thread already
// inside must not enter again.
int ROUTERProcessorEventScheduler_enterProcessing(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    try {
        self->_locks->processing.lock();
    } catch (const std::system_error &) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enter route processing");
        return 0;
    }
    return 1;
}

// Returns 0 instead of waiting. The standard lets try_lock fail even when the mutex is free, so a
// 0 does not prove that another thread is inside.
int ROUTERProcessorEventScheduler_tryEnterProcessing(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_locks->processing.try_lock() ? 1 : 0;
}

// Must be called by the thread that entered, as a std::mutex may be unlocked only by its owner.
void ROUTERProcessorEventScheduler_leaveProcessing(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->_locks->processing.unlock();
}

// Reads the wanted trigger without the lock, so the answer can be out of date at once. An event in
// processing is normally still on the fired list and counts as work; suspended events do not.
int ROUTERProcessorEventScheduler_isIdle(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return std::atomic_ref<int>(self->_triggerWanted).load() == 0 ? 1 : 0;
}

// Counts records, not firings, including one being processed. A 0 can also mean that the lock
// could not be taken.
int ROUTERProcessorEventScheduler_getFiredEventCount(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    QueueLock lock(self);
    return lock.held() ? REDAInlineList_getSize(&self->_firedEventList) : 0;
}

// The scheduler keeps ownership and deletes the condition in finalize, so the caller must neither
// delete it nor use it after that.
DDS_GuardCondition *
ROUTERProcessorEventScheduler_getOnEventCondition(struct ROUTERProcessorEventScheduler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_onEventCondition;
}

} // extern "C"
