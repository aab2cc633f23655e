// Asynchronous wait sets: our thread pool over one Cyclone wait set.
//
// Conditions stay attached to the Cyclone wait set from attach to detach. One pool thread at a
// time waits on it and queues each triggered condition that is neither queued nor being
// dispatched; a free thread takes the first queued condition in the comparator's order and calls
// its handler; one still triggered then is queued again by the next wait rather than at once,
// so that a condition first in the comparator's order cannot keep the others out. Nothing is
// allocated per event: the queue and the wait's result buffer grow when conditions are attached.
//
// A condition still triggered while it is queued or dispatched makes the Cyclone wait return at
// once. The waiting thread then waits for a dispatch to end instead; only when that takes longer
// than kStaleGrace (a long handler on another thread of the pool) is the condition set aside
// from the Cyclone wait set until its dispatch ends, so that the other conditions are watched
// meanwhile.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <pthread.h>
#include <set>
#include <time.h>
#include <vector>

#include "Impl.hpp"
#include "dds/AsyncWaitSet.h"
#include "osapi/Heap.h"
#include "osapi/Thread.h"

using namespace qel::dds;

namespace {

constexpr std::chrono::milliseconds kStaleGrace{1};

struct Entry {
    dds_entity_t handle = 0; // the condition's Cyclone entity (it may be deleted before us)
    bool inCyclone = false;  // attached to the Cyclone wait set (false while set aside)
    bool queued = false;
    bool busy = false;
    bool detached = false;      // detached by its own handler while being dispatched
    bool detachPending = false; // another thread waits to detach it: do not dispatch it again
    uint64_t dispatcher = 0;
};

} // namespace

struct DDS_AsyncWaitSetImpl {
    DDS_AsyncWaitSetProperty_t property{};
    DDS_AsyncWaitSetListener listener{};
    DDS_AsyncWaitSetHandlerComparator comparator = nullptr;
    void *comparatorData = nullptr;
    dds_entity_t ws = 0;
    dds_entity_t wake = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<DDS_ConditionImpl *, Entry> entries;
    std::vector<DDS_ConditionImpl *> ready; // capacity: one per entry
    std::vector<dds_attach_t> triggered;    // the waiting thread's result buffer
    std::vector<QELOsapiThread *> threads;
    std::set<uint64_t> poolThreads;
    // The running pool threads in the order they started, with their CPU clocks.
    std::vector<std::pair<uint64_t, clockid_t>> threadClocks;
    bool started = false;
    bool stopping = false;
    bool suspended = false;
    bool waiting = false; // a pool thread is in dds_waitset_wait
    int dispatching = 0;
    unsigned long dispatchesEnded = 0; // counts ended dispatches, for the waiting thread
};

namespace {

void wakeWaiter(DDS_AsyncWaitSetImpl *self) {
    dds_set_guardcondition(self->wake, true);
}

bool onPoolThread(DDS_AsyncWaitSetImpl *self) {
    return self->poolThreads.count(QELOsapiThread_getCurrentThreadID()) > 0;
}

// Index of the queued condition to dispatch first.
size_t firstReady(DDS_AsyncWaitSetImpl *self) {
    size_t best = 0;
    if (self->comparator == nullptr)
        return best;
    for (size_t i = 1; i < self->ready.size(); ++i) {
        void *l = self->ready[i]->handler.handler_data;
        void *r = self->ready[best]->handler.handler_data;
        if (self->comparator(l, r, self->comparatorData) < 0)
            best = i;
    }
    return best;
}

// The entry of a condition whose own handler detached it goes once its dispatch has ended.
void finishOwnDetach(DDS_AsyncWaitSetImpl *self, std::map<DDS_ConditionImpl *, Entry>::iterator it,
                     std::unique_lock<std::mutex> &lock) {
    DDS_ConditionImpl *c = it->first;
    if (it->second.inCyclone)
        dds_waitset_detach(self->ws, it->second.handle);
    self->entries.erase(it);
    lock.unlock();
    if (self->listener.on_condition_detached)
        self->listener.on_condition_detached(self->listener.listener_data, c);
    lock.lock();
}

// `selfId` is the calling pool thread's, noted once when it started (no system call per event).
void dispatchOne(DDS_AsyncWaitSetImpl *self, uint64_t selfId, std::unique_lock<std::mutex> &lock) {
    size_t i = firstReady(self);
    DDS_ConditionImpl *c = self->ready[i];
    self->ready.erase(self->ready.begin() + static_cast<long>(i));
    auto it = self->entries.find(c);
    it->second.queued = false;
    it->second.busy = true;
    it->second.dispatcher = selfId;
    ++self->dispatching;
    lock.unlock();
    DDS_Condition_dispatch(c);
    lock.lock();
    // Entries stay where they are while busy: a detach from another thread waits for the end.
    Entry &e = it->second;
    if (e.detached) {
        --self->dispatching;
        e.busy = false;
        finishOwnDetach(self, it, lock);
    } else {
        // The condition lives while it is attached; its trigger is read outside our lock.
        lock.unlock();
        bool stillTriggered = DDS_Condition_get_trigger_value(c);
        lock.lock();
        --self->dispatching;
        e.busy = false;
        if (e.detached) {
            finishOwnDetach(self, it, lock);
        } else if (!e.detachPending) {
            if (!e.inCyclone &&
                dds_waitset_attach(self->ws, e.handle, reinterpret_cast<dds_attach_t>(c)) == 0) {
                // It was set aside during a long dispatch: watched again.
                e.inCyclone = true;
            }
            // Still triggered, it is found by the next wait with whatever else triggered
            // meanwhile, rather than queued again at once: queued again, a condition first in
            // the comparator's order would be dispatched again and again ahead of the others.
            if (stillTriggered && self->waiting) {
                wakeWaiter(self);
            }
        }
    }
    ++self->dispatchesEnded;
    self->changed.notify_all();
}

void waitOnce(DDS_AsyncWaitSetImpl *self, std::unique_lock<std::mutex> &lock) {
    // Grown only when conditions were attached; the buffer is ours until waiting ends.
    if (self->triggered.size() < self->entries.size() + 1) {
        try {
            self->triggered.resize(self->entries.size() + 1);
        } catch (const std::bad_alloc &) {
            // A smaller buffer still reports the first ones; the rest trigger again.
        }
    }
    self->waiting = true;
    dds_attach_t *xs = self->triggered.data();
    size_t cap = self->triggered.size();
    lock.unlock();
    dds_return_t n = dds_waitset_wait(self->ws, xs, cap, toCyclone(self->property.wait_timeout));
    lock.lock();
    if (n == 0 && self->listener.on_wait_timeout) {
        lock.unlock();
        self->listener.on_wait_timeout(self->listener.listener_data,
                                       QELOsapiThread_getCurrentThreadID());
        lock.lock();
    }
    size_t fresh = 0, stale = 0;
    for (dds_return_t k = 0; k < n && static_cast<size_t>(k) < cap; ++k) {
        if (xs[k] == 0) {
            dds_set_guardcondition(self->wake, false);
            ++fresh; // a wake-up is news too
            continue;
        }
        auto it = self->entries.find(reinterpret_cast<DDS_ConditionImpl *>(xs[k]));
        if (it == self->entries.end())
            continue;
        Entry &e = it->second;
        if (e.queued || e.busy || e.detachPending || e.detached) {
            ++stale;
            continue;
        }
        e.queued = true;
        self->ready.push_back(it->first);
        ++fresh;
    }
    if (fresh == 0 && stale > 0 && !self->stopping) {
        // Only conditions already in hand triggered: wait for a dispatch to end rather than spin.
        unsigned long ended = self->dispatchesEnded;
        if (!self->changed.wait_for(lock, kStaleGrace, [&] {
                return self->dispatchesEnded != ended || self->stopping || self->suspended;
            })) {
            for (dds_return_t k = 0; k < n && static_cast<size_t>(k) < cap; ++k) {
                auto it = self->entries.find(reinterpret_cast<DDS_ConditionImpl *>(xs[k]));
                if (xs[k] == 0 || it == self->entries.end() || !it->second.inCyclone ||
                    !(it->second.queued || it->second.busy))
                    continue;
                dds_waitset_detach(self->ws, it->second.handle);
                it->second.inCyclone = false;
            }
        }
    }
    self->waiting = false;
    self->changed.notify_all();
}

void *poolThread(void *arg) {
    auto *self = static_cast<DDS_AsyncWaitSetImpl *>(arg);
    uint64_t id = QELOsapiThread_getCurrentThreadID();
    clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &cpuClock);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->poolThreads.insert(id);
        self->threadClocks.emplace_back(id, cpuClock);
    }
    if (self->listener.on_thread_spawned)
        self->listener.on_thread_spawned(self->listener.listener_data, id);
    std::unique_lock<std::mutex> lock(self->mutex);
    while (!self->stopping) {
        if (!self->suspended && !self->ready.empty())
            dispatchOne(self, id, lock);
        else if (!self->suspended && !self->waiting)
            waitOnce(self, lock);
        else
            self->changed.wait(lock);
    }
    self->poolThreads.erase(id);
    self->threadClocks.erase(std::find_if(self->threadClocks.begin(), self->threadClocks.end(),
                                          [id](const auto &entry) { return entry.first == id; }));
    lock.unlock();
    if (self->listener.on_thread_deleted)
        self->listener.on_thread_deleted(self->listener.listener_data, id);
    return nullptr;
}

DDS_ReturnCode_t stopLocked(DDS_AsyncWaitSetImpl *self, std::unique_lock<std::mutex> &lock) {
    if (onPoolThread(self))
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    if (!self->started)
        return DDS_RETCODE_OK;
    self->stopping = true;
    wakeWaiter(self);
    self->changed.notify_all();
    std::vector<QELOsapiThread *> threads;
    threads.swap(self->threads);
    lock.unlock();
    for (auto *t : threads)
        QELOsapiJoinableThread_stopAndDelete(t, -1);
    lock.lock();
    dds_set_guardcondition(self->wake, false);
    self->stopping = false;
    self->started = false;
    return DDS_RETCODE_OK;
}

} // namespace

extern "C" {

const struct DDS_AsyncWaitSetProperty_t DDS_ASYNC_WAITSET_PROPERTY_DEFAULT = {
    1,
    {DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT, DDS_THREAD_PRIORITY_DEFAULT,
     DDS_THREAD_STACK_SIZE_DEFAULT, DDS_SEQUENCE_INITIALIZER, DDS_THREAD_SETTINGS_CPU_NO_ROTATION},
    const_cast<char *>("qDdsAws##"),
    1,
    DDS_DURATION_ZERO,
    DDS_DURATION_INFINITE,
    0};

DDS_ReturnCode_t
DDS_AsyncWaitSetProperty_t_initialize(struct DDS_AsyncWaitSetProperty_t *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    *self = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    self->thread_name_prefix =
        DDS_String_dup(DDS_ASYNC_WAITSET_PROPERTY_DEFAULT.thread_name_prefix);
    return self->thread_name_prefix != nullptr ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_finalize(struct DDS_AsyncWaitSetProperty_t *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_String_free(self->thread_name_prefix);
    self->thread_name_prefix = nullptr;
    DDS_LongSeq_finalize(&self->thread_settings.cpu_list);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_AsyncWaitSetProperty_t_copy(struct DDS_AsyncWaitSetProperty_t *self,
                                const struct DDS_AsyncWaitSetProperty_t *source) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(source == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (self == source)
        return DDS_RETCODE_OK;
    char *prefix = nullptr;
    if (source->thread_name_prefix != nullptr &&
        (prefix = DDS_String_dup(source->thread_name_prefix)) == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    struct DDS_LongSeq cpus = DDS_SEQUENCE_INITIALIZER;
    if (DDS_LongSeq_copy(&cpus, &source->thread_settings.cpu_list) == nullptr) {
        DDS_LongSeq_finalize(&cpus);
        DDS_String_free(prefix);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    DDS_String_free(self->thread_name_prefix);
    DDS_LongSeq_finalize(&self->thread_settings.cpu_list);
    *self = *source;
    self->thread_name_prefix = prefix;
    self->thread_settings.cpu_list = cpus;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_AsyncWaitSet *
DDS_AsyncWaitSet_new_with_comparator(const struct DDS_AsyncWaitSetProperty_t *property,
                                     const struct DDS_AsyncWaitSetListener *listener,
                                     DDS_AsyncWaitSetHandlerComparator comparator,
                                     void *comparatorData) try {
    if (property == nullptr)
        property = &DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    DDSLog_precondition(property->thread_pool_size < 1, return nullptr);
    auto *self = new (std::nothrow) DDS_AsyncWaitSetImpl();
    if (self == nullptr)
        return nullptr;
    if (DDS_AsyncWaitSetProperty_t_copy(&self->property, property) != DDS_RETCODE_OK)
        goto fail;
    if (self->property.thread_name_prefix == nullptr &&
        (self->property.thread_name_prefix =
             DDS_String_dup(DDS_ASYNC_WAITSET_PROPERTY_DEFAULT.thread_name_prefix)) == nullptr)
        goto fail;
    if (listener != nullptr)
        self->listener = *listener;
    self->comparator = comparator;
    self->comparatorData = comparatorData;
    self->ws = dds_create_waitset(DDS_CYCLONEDDS_HANDLE);
    if (self->ws < 0)
        goto fail;
    self->wake = dds_create_guardcondition(DDS_CYCLONEDDS_HANDLE);
    if (self->wake < 0 || dds_waitset_attach(self->ws, self->wake, 0) < 0)
        goto fail;
    return self;
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DDS_AsyncWaitSet");
    if (self->wake > 0)
        dds_delete(self->wake);
    if (self->ws > 0)
        dds_delete(self->ws);
    DDS_AsyncWaitSetProperty_t_finalize(&self->property);
    delete self;
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_AsyncWaitSet *DDS_AsyncWaitSet_new(const struct DDS_AsyncWaitSetProperty_t *property,
                                       const struct DDS_AsyncWaitSetListener *listener) try {
    return DDS_AsyncWaitSet_new_with_comparator(property, listener, nullptr, nullptr);
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_AsyncWaitSet_delete(DDS_AsyncWaitSet *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::vector<DDS_ConditionImpl *> attached;
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        DDS_ReturnCode_t rc = stopLocked(self, lock);
        if (rc != DDS_RETCODE_OK)
            return rc;
        for (auto &e : self->entries)
            attached.push_back(e.first);
    }
    for (auto *c : attached)
        DDS_AsyncWaitSet_detach_condition(self, c, nullptr);
    dds_delete(self->wake);
    dds_delete(self->ws);
    DDS_AsyncWaitSetProperty_t_finalize(&self->property);
    delete self;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_start(DDS_AsyncWaitSet *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->started)
        return DDS_RETCODE_OK;
    for (DDS_Long i = 0; i < self->property.thread_pool_size; ++i) {
        QELOsapiThread *t = QELOsapiJoinableThread_new(
            self->property.thread_name_prefix, QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
            QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, poolThread, self);
        if (t == nullptr) {
            DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DDS_AsyncWaitSet thread");
            break;
        }
        self->threads.push_back(t);
    }
    self->started = !self->threads.empty();
    return self->started ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_stop(DDS_AsyncWaitSet *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::unique_lock<std::mutex> lock(self->mutex);
    return stopLocked(self, lock);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Boolean DDS_AsyncWaitSet_is_started(DDS_AsyncWaitSet *self) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    std::lock_guard<std::mutex> lock(self->mutex);
    return self->started;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t DDS_AsyncWaitSet_get_thread_statistics(
    DDS_AsyncWaitSet *self, struct DDS_AsyncWaitSetThreadStatistics *threads, DDS_Long *count) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(count == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(threads == nullptr && *count > 0, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    const DDS_Long room = *count;
    DDS_Long index = 0;
    for (const auto &[id, cpuClock] : self->threadClocks) {
        if (index < room) {
            timespec used{};
            clock_gettime(cpuClock, &used);
            threads[index].id = id;
            threads[index].cpu_time.sec = static_cast<DDS_Long>(used.tv_sec);
            threads[index].cpu_time.nanosec = static_cast<DDS_UnsignedLong>(used.tv_nsec);
        }
        ++index;
    }
    *count = index;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_suspend(DDS_AsyncWaitSet *self,
                                          DDS_AsyncWaitSetCompletionToken *) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->suspended = true;
    wakeWaiter(self);
    int own = 0;
    for (auto &e : self->entries)
        if (e.second.busy && e.second.dispatcher == QELOsapiThread_getCurrentThreadID())
            ++own;
    self->changed.wait(lock, [&] { return self->dispatching <= own && !self->waiting; });
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_resume(DDS_AsyncWaitSet *self,
                                         DDS_AsyncWaitSetCompletionToken *) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->suspended = false;
    self->changed.notify_all();
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_attach_condition(DDS_AsyncWaitSet *self, DDS_Condition *condition,
                                                   DDS_AsyncWaitSetCompletionToken *) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto it = self->entries.find(condition);
    if (it != self->entries.end() && !it->second.detached)
        return DDS_RETCODE_OK;
    if (it != self->entries.end()) {
        // Reattached by the handler that detached it: keep it.
        it->second.detached = false;
        return conditionAttached(&DDS_ConditionImpl::asyncWaitSets, condition, self)
                   ? DDS_RETCODE_OK
                   : DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // Room for every condition in the queue and in a wait's results, so that events allocate
    // nothing. The results buffer is the waiting thread's: it grows it before its next wait.
    try {
        self->ready.reserve(self->entries.size() + 1);
        it = self->entries.emplace(condition, Entry{}).first;
    } catch (const std::bad_alloc &) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "attach condition");
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    if (!conditionAttached(&DDS_ConditionImpl::asyncWaitSets, condition, self)) {
        self->entries.erase(it);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    dds_return_t rc =
        dds_waitset_attach(self->ws, condition->handle, reinterpret_cast<dds_attach_t>(condition));
    if (rc < 0) {
        conditionDetached(&DDS_ConditionImpl::asyncWaitSets, condition, self);
        self->entries.erase(it);
        return fromCyclone(rc);
    }
    it->second.handle = condition->handle;
    it->second.inCyclone = true;
    self->changed.notify_all();
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_AsyncWaitSet_detach_condition(DDS_AsyncWaitSet *self, DDS_Condition *condition,
                                                   DDS_AsyncWaitSetCompletionToken *) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        auto it = self->entries.find(condition);
        if (it == self->entries.end() || it->second.detached)
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        conditionDetached(&DDS_ConditionImpl::asyncWaitSets, condition, self);
        if (it->second.busy) {
            if (it->second.dispatcher == QELOsapiThread_getCurrentThreadID()) {
                // From its own handler: the dispatching thread finishes the detach.
                it->second.detached = true;
                return DDS_RETCODE_OK;
            }
            it->second.detachPending = true;
            self->changed.wait(lock, [&] {
                auto i = self->entries.find(condition);
                return i == self->entries.end() || !i->second.busy;
            });
            it = self->entries.find(condition);
            if (it == self->entries.end())
                return DDS_RETCODE_OK;
        }
        if (it->second.inCyclone)
            dds_waitset_detach(self->ws, it->second.handle);
        auto &r = self->ready;
        r.erase(std::remove(r.begin(), r.end(), condition), r.end());
        self->entries.erase(it);
        self->changed.notify_all();
    }
    if (self->listener.on_condition_detached)
        self->listener.on_condition_detached(self->listener.listener_data, condition);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Condition_dispatch(DDS_Condition *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_ConditionHandler h;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        h = self->handler;
    }
    if (h.on_condition_triggered != nullptr)
        h.on_condition_triggered(h.handler_data, self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
