/* The holders the synchronisation takes its resources with: each gives back what it took when its
 * scope ends, so every way out of a function releases exactly what was taken, in reverse order.
 * A holder whose release can fail also releases early through a call that says whether it did. */
#ifndef persistence_sync_SyncHolders_h
#define persistence_sync_SyncHolders_h

#include <initializer_list>

#include "osapi/Sync.h"
#include "persistence/sync/SyncStateInternal.h"
#include "reda/Database.h"
#include "reda/Worker.h"

/* The table cursors a function started, finished in reverse order on the way out (each with its
 * open read-write area and its table locks). */
class SyncCursors {
public:
    SyncCursors() = default;
    ~SyncCursors() { finishAll(); }
    SyncCursors(const SyncCursors &) = delete;
    SyncCursors &operator=(const SyncCursors &) = delete;

    /* The worker's cursor of the table, started; NULL after logging. */
    struct REDACursor *start(struct PERSISTENCESyncState *me, const char *tableName,
                             struct REDAWorker *worker) {
        return hold(PERSISTENCESyncState_startTableCursor(me, tableName, worker));
    }
    /* As start, then the table locked. */
    struct REDACursor *startLocked(struct PERSISTENCESyncState *me, const char *tableName,
                                   struct REDAWorker *worker) {
        return hold(PERSISTENCESyncState_startLockedTableCursor(me, tableName, worker));
    }
    /* Starts the tables' cursors in order, up to the first that fails; 1 when all started. */
    int startAll(struct PERSISTENCESyncState *me, std::initializer_list<const char *> tableNames,
                 struct REDAWorker *worker) {
        for (const char *tableName : tableNames) {
            if (start(me, tableName, worker) == NULL) {
                return 0;
            }
        }
        return 1;
    }
    /* Takes over a cursor started elsewhere; NULL is held as nothing. */
    struct REDACursor *hold(struct REDACursor *cursor) {
        if (cursor == NULL) {
            return NULL;
        }
        PERSISTENCELog_precondition(SYNC_SUBMODULE, count_ == PERSISTENCE_SYNC_TABLE_COUNT,
                                    REDACursor_finish(cursor);
                                    return NULL);
        cursors_[count_++] = cursor;
        return cursor;
    }
    /* The cursors in the order they were started. */
    struct REDACursor *operator[](int i) const {
        return cursors_[i];
    }
    /* Finishes them all early: what is called next uses the same cursors of this worker. */
    void finishAll() {
        while (count_ > 0) {
            REDACursor_finish(cursors_[--count_]);
        }
    }

private:
    struct REDACursor *cursors_[PERSISTENCE_SYNC_TABLE_COUNT] = {};
    int count_ = 0;
};

/* The table of a cursor the caller owns, locked for the scope unless the cursor held it already;
 * only a lock taken here is given back. */
class SyncTableLock {
public:
    explicit SyncTableLock(struct REDACursor *cursor) : cursor_(cursor) {}
    ~SyncTableLock() {
        if (locked_) {
            REDACursor_unlockTable(cursor_);
        }
    }
    SyncTableLock(const SyncTableLock &) = delete;
    SyncTableLock &operator=(const SyncTableLock &) = delete;
    /* 1 when the table is locked, by this holder or before it. */
    int lock() {
        if (locked_ || REDACursor_isTableLocked(cursor_)) {
            return 1;
        }
        locked_ = REDACursor_lockTable(cursor_, NULL) ? 1 : 0;
        return locked_;
    }

private:
    struct REDACursor *cursor_;
    int locked_ = 0;
};

/* What a guard holds: a mutex, or a worker's exclusive area. */
struct SyncMutex {
    struct QELOsapiSemaphore *mutex;
    bool take() const {
        return QELOsapiSemaphore_take(mutex, NULL) == QEL_OSAPI_SEMAPHORE_STATUS_OK;
    }
    bool give() const { return QELOsapiSemaphore_give(mutex) == QEL_OSAPI_SEMAPHORE_STATUS_OK; }
};
struct SyncArea {
    struct REDAWorker *worker;
    struct REDAExclusiveArea *ea;
    bool take() const { return REDAWorker_enterExclusiveArea(worker, ea) != 0; }
    bool give() const { return REDAWorker_leaveExclusiveArea(worker, ea) != 0; }
};

/* A lock taken for the scope; `name` ("state mutex", "dirty list") names it when taking or giving
 * it back fails. A caller checks held() before touching what the lock guards. */
template <typename Lock> class SyncGuard {
public:
    template <typename... Args>
    explicit SyncGuard(const char *name, Args... lock) : lock_{lock...}, name_(name) {
        held_ = lock_.take();
        if (!held_) {
            PERSISTENCELog_exception(SYNC_SUBMODULE, QEL_LOG_FAILED_TO_LOCK_TEMPLATE, name_);
        }
    }
    ~SyncGuard() { release(); }
    SyncGuard(const SyncGuard &) = delete;
    SyncGuard &operator=(const SyncGuard &) = delete;
    bool held() const { return held_; }
    /* Gives the lock back early; false (logged) when that failed. */
    bool release() {
        if (!held_) {
            return true;
        }
        held_ = false;
        if (!lock_.give()) {
            PERSISTENCELog_exception(SYNC_SUBMODULE, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, name_);
            return false;
        }
        return true;
    }

private:
    Lock lock_;
    const char *name_;
    bool held_ = false;
};

/* SyncMutexGuard guard("state mutex", me->stateMutex); */
typedef SyncGuard<SyncMutex> SyncMutexGuard;
/* SyncAreaGuard area("dirty list", worker, providerEa); */
typedef SyncGuard<SyncArea> SyncAreaGuard;

/* A record with initialize and finalize functions (a QoS, a filter, a sequence, a sample),
 * initialized for the scope and finalized on the way out. */
template <typename Record, auto initialize, auto finalize> class SyncRecord {
public:
    SyncRecord() { initialize(&record_); }
    ~SyncRecord() { finalize(&record_); }
    SyncRecord(const SyncRecord &) = delete;
    SyncRecord &operator=(const SyncRecord &) = delete;
    Record *get() { return &record_; }
    Record *operator->() { return &record_; }

private:
    Record record_;
};

#endif /* persistence_sync_SyncHolders_h */
