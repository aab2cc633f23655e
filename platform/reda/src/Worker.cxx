/*
 * Provides reentrant locks, called exclusive areas, and workers that record which areas they hold.
 * Entering checks the worker's record, locks the area for the calling thread, then updates the
 * record; leaving unlocks before it updates. A per-thread store gives each thread its own worker:
 * thread-local entries map store ids to workers, while a process-wide registry under one mutex
 * tells which stores still exist. Thus thread exit and store deletion do not both free the same
 * worker. The registry mutex may be held while an area's mutex is taken, so never take them the
 * other way round.
 */
#include "reda/Worker.h"

#include "RedaLog.hpp"

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct REDAWorkerFactory {
    int param;
};

// The mutex guards owner and count and is held only for moments; the area itself is taken for as
// long as count is above 0. Level and name are set at creation and then read without the lock.
struct REDAExclusiveArea {
    int level;
    std::string name;
    // A lock owned by a thread rather than by a worker, so that the same thread re-enters it
    // whichever of its workers asks.
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int count = 0;
};

// The count in Held is how often this worker entered, while the area's count adds up all workers
// of the owning thread: entering once through each of two workers records 1 in both and 2 in the
// area. The vector has no lock, so one worker must not be used by two threads at once.
struct REDAWorker {
    struct Held {
        REDAExclusiveArea *ea;
        int count;
    };
    std::string name;
    std::vector<Held> held;
};

// Lists the workers of all threads so that deleting the store can destroy them.
struct REDAWorkerPerThread {
    REDAWorkerFactory *factory;
    uint64_t id;
    std::unordered_set<REDAWorker *> workers; // guarded by storeRegistry().mutex
};

namespace {

// Stores are looked up by an id that is never reused, so that a thread's entry of a deleted store
// can never be taken for an entry of a newer store allocated at the same address.
struct StoreRegistry {
    // Guards nextId, stores and the workers set of every store.
    std::mutex mutex;
    uint64_t nextId = 1;
    std::unordered_map<uint64_t, REDAWorkerPerThread *> stores;
};

StoreRegistry &storeRegistry() {
    // Never destroyed: threads may exit (and free their workers) after static destruction began.
    static StoreRegistry *registry = new StoreRegistry;
    return *registry;
}

// The result points into worker->held and goes stale once an entry is added or erased.
REDAWorker::Held *findHeld(REDAWorker *worker, const REDAExclusiveArea *ea) {
    for (REDAWorker::Held &held : worker->held) {
        if (held.ea == ea) {
            return &held;
        }
    }
    return nullptr;
}

#ifndef NDEBUG
// Logs which areas a refused enter involved; returns 0 for the caller to return.
int refuseOrder(const REDAWorker *worker, const REDAExclusiveArea *ea,
                const REDAExclusiveArea *held) {
    char text[256];
    // snprintf cuts the text to the buffer when the names are long.
    std::snprintf(text, sizeof(text), "worker %s: enter %s (level %d) while holding %s (level %d)",
                  worker->name.c_str(), ea->name.c_str(), ea->level, held->name.c_str(),
                  held->level);
    QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_s, text);
    return 0;
}
#endif

void lockArea(REDAExclusiveArea *ea) {
    std::unique_lock<std::mutex> lock(ea->mutex);
    const std::thread::id self = std::this_thread::get_id();
    // The owner means something only while count is above 0. A re-entry must not reach the wait
    // below, where the thread would wait for itself.
    if (ea->count > 0 && ea->owner == self) {
        ++ea->count;
        return;
    }
    // Waiting gives up the mutex, so that the holder can get into unlockArea, and checks the count
    // again after every wake-up, spurious ones included.
    ea->released.wait(lock, [ea] { return ea->count == 0; });
    ea->owner = self;
    ea->count = 1;
}

// 0 when the calling thread does not hold the area.
int unlockArea(REDAExclusiveArea *ea, int times) {
    std::lock_guard<std::mutex> lock(ea->mutex);
    // All or nothing: if the thread is not the owner or asks for more than was entered, the count
    // stays as it is.
    if (ea->count < times || ea->owner != std::this_thread::get_id()) {
        return 0;
    }
    ea->count -= times;
    if (ea->count == 0) {
        ea->owner = std::thread::id();
        // Waking one waiter is enough, since just one of them can take the area.
        ea->released.notify_one();
    }
    return 1;
}

REDAWorker *newWorker(const char *name) {
    try {
        REDAWorker *worker = new REDAWorker;
        worker->name = name;
        return worker;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Leaves the store's set and the thread-local entries alone; for a worker of a store, the callers
// take care of those.
void destroyWorker(REDAWorker *worker) {
    if (!worker->held.empty()) {
        // Areas still held are logged and then given back, each with its whole count at once, so
        // that they do not stay locked after their record is gone.
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_ss,
                         "destroy worker holding exclusive areas: ", worker->name.c_str());
        for (const REDAWorker::Held &held : worker->held) {
            // Another thread's hold cannot be released from here.
            unlockArea(held.ea, held.count);
        }
    }
    delete worker;
}

// The workers of the calling thread, one per store; freed when the thread exits.
struct ThreadWorkers {
    std::vector<std::pair<uint64_t, REDAWorker *>> entries;

    // Runs on the exiting thread, which is why destroyWorker can still release areas that this
    // thread owns.
    ~ThreadWorkers() {
        StoreRegistry &registry = storeRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const auto &[storeId, worker] : entries) {
            auto store = registry.stores.find(storeId);
            // A store missing here was deleted, and its deletion already destroyed this worker;
            // going on would free it twice.
            if (store != registry.stores.end()) {
                store->second->workers.erase(worker);
                destroyWorker(worker);
            }
        }
    }
};

thread_local ThreadWorkers tls_workers;

// Needs no lock, as a thread sees only its own entries. The result points into the vector and goes
// stale when an entry is added or erased.
REDAWorker **findThreadWorker(uint64_t storeId) {
    for (auto &entry : tls_workers.entries) {
        if (entry.first == storeId) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Registers `worker` as the calling thread's worker of `store`. The caller checked that the
// thread has none. 0 on allocation failure.
int registerThreadWorker(REDAWorkerPerThread *store, REDAWorker *worker) {
    // The lock is for the registry's map and the store's set, which other threads change as they
    // exit or register; the thread's own entries would not need it.
    StoreRegistry &registry = storeRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    try {
        // Drop entries of deleted stores while the registry is locked anyway.
        std::erase_if(tls_workers.entries, [&registry](const auto &entry) {
            return registry.stores.find(entry.first) == registry.stores.end();
        });
        tls_workers.entries.emplace_back(store->id, worker);
        try {
            store->workers.insert(worker);
        } catch (const std::bad_alloc &) {
            // Takes the entry back so that both records agree. The worker still belongs to the
            // caller, who frees it.
            tls_workers.entries.pop_back();
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

// Takes the worker out of both records without destroying it, which is left to the caller.
void unregisterThreadWorker(REDAWorkerPerThread *store, REDAWorker *worker) {
    StoreRegistry &registry = storeRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    store->workers.erase(worker);
    std::erase_if(tls_workers.entries,
                  [store](const auto &entry) { return entry.first == store->id; });
}

} // namespace

extern "C" {

// The factory keeps no list of what is made through it, so its workers and areas have to be
// destroyed one by one; deleting the factory does not do it.
struct REDAWorkerFactory *REDAWorkerFactory_new(int param) try {
    REDAWorkerFactory *self = new (std::nothrow) REDAWorkerFactory;
    if (self == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         "REDAWorkerFactory");
        return nullptr;
    }
    self->param = param;
    return self;
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDAWorkerFactory_delete(struct REDAWorkerFactory *self) try { delete self; }
QEL_REDA_C_BOUNDARY()

struct REDAWorker *REDAWorkerFactory_createWorker(struct REDAWorkerFactory *self,
                                                  const char *name) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, name, return nullptr);
    REDAWorker *worker = newWorker(name);
    if (worker == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         "REDAWorker");
    }
    return worker;
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDAWorkerFactory_destroyWorker(struct REDAWorkerFactory *self,
                                     struct REDAWorker *worker) try {
    // Meant for workers made by REDAWorkerFactory_createWorker. Destroying a store's worker here
    // would leave the store and the thread-local entry pointing at freed memory;
    // REDAWorkerPerThread_deleteWorker removes both.
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return );
    if (worker != nullptr) {
        destroyWorker(worker);
    }
}
QEL_REDA_C_BOUNDARY()

struct REDAExclusiveArea *REDAWorkerFactory_createExclusiveAreaEx(struct REDAWorkerFactory *self,
                                                                  int level, const char *name) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return nullptr);
    // Levels start at 1, which leaves 0 free as the answer of REDAExclusiveArea_getLevel for a
    // null area.
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, level < 1, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, name, return nullptr);
    try {
        REDAExclusiveArea *ea = new REDAExclusiveArea;
        ea->level = level;
        ea->name = name;
        return ea;
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         name);
        return nullptr;
    }
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDAWorkerFactory_destroyExclusiveArea(struct REDAWorkerFactory *self,
                                           struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea, return 0);
    {
        // The inner scope releases the mutex before the area is deleted; otherwise the guard would
        // unlock a mutex that no longer exists. A count of 0 shows only that nobody holds the area
        // now, so callers must make sure that no thread is about to enter it.
        std::lock_guard<std::mutex> lock(ea->mutex);
        QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea->count > 0, return 0);
    }
    delete ea;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAExclusiveArea_getLevel(const struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea, return 0);
    return ea->level;
}
QEL_REDA_C_BOUNDARY(0)

const char *REDAExclusiveArea_getName(const struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea, return nullptr);
    // The text belongs to the area and is valid until the area is destroyed; worker names follow
    // the same rule.
    return ea->name.c_str();
}
QEL_REDA_C_BOUNDARY(nullptr)

const char *REDAWorker_getName(const struct REDAWorker *worker) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, worker, return nullptr);
    return worker->name.c_str();
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDAWorker_enterExclusiveArea(struct REDAWorker *worker, struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, worker, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea, return 0);

    // An area the worker already holds skips the level check, which it would fail against itself.
    REDAWorker::Held *held = findHeld(worker, ea);
    if (held == nullptr) {
#ifndef NDEBUG
        // Areas are entered in rising level only; anything else can deadlock against a thread
        // that keeps the order.
        for (const REDAWorker::Held &other : worker->held) {
            // Holding level 2, a worker may enter level 3, but 2 and 1 are refused. Equal levels
            // are refused because two threads could take two such areas in opposite order. Builds
            // with NDEBUG leave the check out.
            const int heldLevel = other.ea->level;
            QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, heldLevel >= ea->level,
                                return refuseOrder(worker, ea, other.ea));
        }
#endif
        try {
            // Room is made before locking, because a failure after lockArea would leave the area
            // locked with no record of it.
            worker->held.reserve(worker->held.size() + 1);
        } catch (const std::bad_alloc &) {
            QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_FAILURE_s,
                             "record exclusive area");
            return 0;
        }
    }

    // Blocks without a time limit while another thread owns the area.
    lockArea(ea);
    if (held != nullptr) {
        ++held->count;
    } else {
        worker->held.push_back({ea, 1}); // capacity reserved above
    }
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAWorker_leaveExclusiveArea(struct REDAWorker *worker, struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, worker, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, ea, return 0);

    REDAWorker::Held *held = findHeld(worker, ea);
    if (held == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_ss,
                         "leave exclusive area not held: ", ea->name.c_str());
        return 0;
    }
    // The record changes only after the unlock succeeded, so a call from the wrong thread leaves
    // both counts as they were.
    if (!unlockArea(ea, 1)) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_ss,
                         "leave exclusive area from another thread: ", ea->name.c_str());
        return 0;
    }
    if (--held->count == 0) {
        // Turns the pointer into an index and so into an iterator. The entry goes at 0 because a
        // leftover one would still count in the level check.
        worker->held.erase(worker->held.begin() + (held - worker->held.data()));
    }
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAWorker_getExclusiveAreaCount(const struct REDAWorker *worker,
                                     const struct REDAExclusiveArea *ea) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, worker, return 0);
    // Counts this worker's own enters: if the thread entered through another worker, the answer
    // here is 0. A null area matches no record.
    for (const REDAWorker::Held &held : worker->held) {
        if (held.ea == ea) {
            return held.count;
        }
    }
    return 0;
}
QEL_REDA_C_BOUNDARY(0)

struct REDAWorkerPerThread *REDAWorkerPerThread_new(struct REDAWorkerFactory *factory) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, factory, return nullptr);
    try {
        REDAWorkerPerThread *self = new REDAWorkerPerThread;
        self->factory = factory;
        StoreRegistry &registry = storeRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Taken under the lock so that two stores created at once get different ids.
        self->id = registry.nextId++;
        try {
            registry.stores.emplace(self->id, self);
        } catch (const std::bad_alloc &) {
            // No other thread can know the store yet. Rethrowing leads to the outer handler, which
            // logs once the lock is released.
            delete self;
            throw;
        }
        return self;
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         "REDAWorkerPerThread");
        return nullptr;
    }
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDAWorkerPerThread_delete(struct REDAWorkerPerThread *self) try {
    if (self == nullptr) {
        return;
    }
    StoreRegistry &registry = storeRegistry();
    {
        // Removing the store and destroying its workers under one lock means that an exiting
        // thread either cleans up before this or finds no store afterwards. The caller must make
        // sure that no other thread still uses the store or a worker from it.
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.stores.erase(self->id);
        for (REDAWorker *worker : self->workers) {
            destroyWorker(worker);
        }
        self->workers.clear();
    }
    // The calling thread's own entry can go now; other threads drop theirs lazily.
    std::erase_if(tls_workers.entries,
                  [self](const auto &entry) { return entry.first == self->id; });
    delete self;
}
QEL_REDA_C_BOUNDARY()

struct REDAWorker *REDAWorkerPerThread_createWorker(struct REDAWorkerPerThread *self,
                                                    const char *name) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, name, return nullptr);

    REDAWorker **existing = findThreadWorker(self->id);
    if (existing != nullptr) {
        // Replacing the worker would release its areas while the caller still counts on them, so
        // the call is refused and the old worker stays.
        if (!(*existing)->held.empty()) {
            QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_ANY_ss,
                             "replace worker holding exclusive areas: ", (*existing)->name.c_str());
            return nullptr;
        }
        // Copied out first, since unregistering erases the entry that existing points to.
        // Unregistering comes before destroying so that no record names a freed worker. If
        // creating the new one then fails, the thread has none until it asks again.
        REDAWorker *old = *existing;
        unregisterThreadWorker(self, old);
        destroyWorker(old);
    }

    REDAWorker *worker = newWorker(name);
    if (worker == nullptr || !registerThreadWorker(self, worker)) {
        // Serves both failures: worker is null if newWorker failed, which delete accepts, and
        // unregistered if the second step failed.
        delete worker;
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         "REDAWorker");
        return nullptr;
    }
    return worker;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDAWorker *REDAWorkerPerThread_getWorker(struct REDAWorkerPerThread *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return nullptr);

    // Once a thread has its worker, later calls end here without taking the registry lock.
    REDAWorker **existing = findThreadWorker(self->id);
    if (existing != nullptr) {
        return *existing;
    }

    const char *threadName = QELOsapiThread_getName();
    char name[128];
    // A thread named "rx" with id 31 gets "rx_0x1f", and an unnamed one "thread_0x1f". Longer
    // names are cut to 127 characters; the worker keeps its own copy, so the local buffer may go.
    std::snprintf(name, sizeof(name), "%s_%#llx",
                  threadName != nullptr && threadName[0] != '\0' ? threadName : "thread",
                  static_cast<unsigned long long>(QELOsapiThread_getCurrentThreadID()));
    REDAWorker *worker = newWorker(name);
    if (worker == nullptr || !registerThreadWorker(self, worker)) {
        delete worker;
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, QEL_LOG_CREATION_FAILURE_s,
                         "default REDAWorker");
        return nullptr;
    }
    return worker;
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDAWorkerPerThread_deleteWorker(struct REDAWorkerPerThread *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_WORKER, self, return );
    REDAWorker **existing = findThreadWorker(self->id);
    if (existing == nullptr) {
        return;
    }
    // Concerns the calling thread's worker only, and is copied because unregistering erases the
    // entry. Unlike REDAWorkerPerThread_createWorker, this accepts a worker that still holds
    // areas: destroyWorker logs and releases them.
    REDAWorker *worker = *existing;
    unregisterThreadWorker(self, worker);
    destroyWorker(worker);
}
QEL_REDA_C_BOUNDARY()

} // extern "C"
