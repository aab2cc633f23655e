/* The holders of the synchronisation's own resources (table cursors, table locks, its mutexes and
 * exclusive areas), beside those of common/Holders.h: each gives back what it took when its scope
 * ends, so every way out of a function releases exactly what was taken, in reverse order. A
 * holder whose release can fail also releases early through a call that says whether it did. */
#ifndef persistence_sync_SyncHolders_h
#define persistence_sync_SyncHolders_h

#include <initializer_list>

#include "osapi/ScopedLock.hpp"
#include "persistence/common/Holders.h"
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

/* A worker's exclusive area, as a lock of osapi/ScopedLock.hpp. */
struct SyncArea {
    struct REDAWorker *worker;
    struct REDAExclusiveArea *ea;
    bool take() const { return REDAWorker_enterExclusiveArea(worker, ea) != 0; }
    bool give() const { return REDAWorker_leaveExclusiveArea(worker, ea) != 0; }
};

/* The synchronisation's locks held for a scope: `name` ("state mutex", "dirty list") names a
 * lock that cannot be taken or given back. A caller checks held() before touching what the lock
 * guards, and leave() gives it back early. */
inline qel::osapi::LockLog SyncLock_log(const char *name) {
    return qel::osapi::lockLog(PERSISTENCELog_path(SYNC_SUBMODULE), name);
}
/* The table of a cursor the caller owns, as a lock: taken unless the cursor holds the table's
 * lock already, and only a lock taken here is given back. */
struct SyncTable {
    struct REDACursor *cursor;
    bool taken;
    bool take() {
        if (REDACursor_isTableLocked(cursor)) {
            return true;
        }
        taken = REDACursor_lockTable(cursor, NULL) != 0;
        return taken;
    }
    bool give() {
        if (taken) {
            REDACursor_unlockTable(cursor);
        }
        return true;
    }
};
class SyncTableGuard : public qel::osapi::ScopedLock<SyncTable> {
public:
    /* Taken at once, a failure logged as a lock failure of the table `name`. */
    SyncTableGuard(const char *name, struct REDACursor *cursor)
        : ScopedLock({cursor, false}, SyncLock_log(name)) {}
    /* Taken by take(), whose failure the caller reports. */
    explicit SyncTableGuard(struct REDACursor *cursor)
        : ScopedLock({cursor, false},
                     qel::osapi::callerReports(PERSISTENCELog_path(SYNC_SUBMODULE)),
                     qel::osapi::deferTake) {}
};
/* SyncMutexGuard guard("state mutex", me->stateMutex); */
class SyncMutexGuard : public qel::osapi::ScopedSemaphore {
public:
    SyncMutexGuard(const char *name, struct QELOsapiSemaphore *mutex)
        : ScopedLock({mutex}, SyncLock_log(name)) {}
};
/* SyncAreaGuard area("dirty list", worker, providerEa); */
class SyncAreaGuard : public qel::osapi::ScopedLock<SyncArea> {
public:
    SyncAreaGuard(const char *name, struct REDAWorker *worker, struct REDAExclusiveArea *ea)
        : ScopedLock({worker, ea}, SyncLock_log(name)) {}
};

#endif /* persistence_sync_SyncHolders_h */
