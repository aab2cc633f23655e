/* Generic access to the rows of any table of the state, by table name, key or weak reference. */
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include <string.h>

#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncStateInternal.h"

// Gives callers one set of calls to reach a row of a table by name, key or weak reference, and to
// walk a whole table row by row. A table name is turned into the worker's started cursor; from
// there a call seeks, then copies the row out, opens it for change or takes a weak reference.
// Calls that are handed a cursor leave it started, while those that start one for their own use
// put it in a SyncCursors holder. A walk runs startCursor, then nextRecord until the key is NULL,
// then finishCursor.
#define SUBMODULE SYNC_SUBMODULE

/* The worker's cursor of the named table, started; logs and gives NULL otherwise. */
static struct REDACursor *startNamedCursor(struct PERSISTENCESyncState *me, const char *tableName,
                                           struct REDAWorker *worker) {
    struct REDACursorPerWorker *perWorker = PERSISTENCESyncState_getCursorPerWorker(me, tableName);
    if (perWorker == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_CURSOR_PER_WORKER_s, tableName);
        return NULL;
    }
    struct REDACursor *cursor = REDACursorPerWorker_assertCursor(perWorker, worker);
    // A cursor can be used only once it is started. When starting fails nothing is handed back, so
    // a non-NULL result is a cursor that somebody has to finish.
    if (cursor == NULL || !REDACursor_startFnc(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_CURSOR_s,
                                 tableName);
        return NULL;
    }
    return cursor;
}

/* Opens the read-write area of the row the cursor stands on; 1 with NULL when the row is no
 * longer available. */
static int openArea(struct REDACursor *cursor, void **recordRW, const char *tableName) {
    int reason = 0;
    *recordRW = REDACursor_modifyReadWriteAreaSafe(cursor, &reason);
    if (*recordRW != NULL) {
        return 1;
    }
    PERSISTENCESyncState_logModifyFailure(reason, tableName);
    // Only a row that is not available counts as success among the failures, so callers must test
    // *recordRW even after they get 1.
    return reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
}

extern "C" {

// Seeks with a cursor the caller has already started, and leaves the area open for finishRecord to
// close. A result of 0 covers a missing key as well as a failed open.
int PERSISTENCESyncState_getRecordByKey(struct REDACursor *cursor, const void **recordRO,
                                        void **recordRW, const char *tableName,
                                        const void *recordKey, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, recordRW, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, recordKey, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    *recordRW = NULL;
    // The outputs are cleared before the seek, so an early return leaves no pointer to an earlier
    // row in the caller's hands.
    if (recordRO != NULL) {
        *recordRO = NULL;
    }
    if (!REDACursor_gotoKeyEqual(cursor, NULL, recordKey)) {
        return 0;
    }
    // The table name serves only the log text here, which is why NULL is accepted.
    if (!openArea(cursor, recordRW, tableName != NULL ? tableName : "")) {
        return 0;
    }
    if (recordRO != NULL) {
        *recordRO = REDACursor_getReadOnlyAreaFnc(cursor);
    }
    return 1;
}

// Unlike the lookup by key, a row that is gone is no error: 1 comes back with the outputs NULL,
// and the caller tests them to learn whether the row was there. A caller that asks for the key
// alone opens no read-write area.
int PERSISTENCESyncState_getRecord(struct REDACursor *cursor, const void **recordKey,
                                   void **recordRW, const struct REDAWeakReference *recordWR,
                                   struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return 0);
    // The condition states the case that is refused, both outputs NULL; either one alone is
    // enough.
    PERSISTENCELog_precondition(SUBMODULE, recordKey == NULL && recordRW == NULL, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, recordWR, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    if (recordKey != NULL) {
        *recordKey = NULL;
    }
    if (recordRW != NULL) {
        *recordRW = NULL;
    }
    int reason = 0;
    if (!REDACursor_gotoWeakReference(cursor, &reason, recordWR)) {
        if (reason == REDA_CURSOR_FAIL_REASON_NO_ROW) {
            return 1;
        }
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_WEAK_REFERENCE_FOR_s,
                                 PERSISTENCE_SYNC_PROVIDER_TABLE);
        return 0;
    }
    if (recordRW != NULL && !openArea(cursor, recordRW, PERSISTENCE_SYNC_PROVIDER_TABLE)) {
        return 0;
    }
    // Reached also when the row turned out to be no longer available: the key is then set although
    // *recordRW is NULL.
    if (recordKey != NULL) {
        *recordKey = REDACursor_getKeyFnc(cursor);
    }
    return 1;
}

// Copies one or both areas of a row into the caller's buffers, so no area is left open. With both
// buffers NULL the call just tests whether the key exists. Exactly roSize bytes are read from the
// read-only area with no check against its real size, so roSize must not exceed it.
int PERSISTENCESyncState_copyRecordByKey(struct PERSISTENCESyncState *me, int *recordExists,
                                         void *rw, size_t rwSize, void *ro, size_t roSize,
                                         const char *tableName, const void *key,
                                         struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, tableName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, key, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    // Set before anything can fail, so the flag has a meaning only when the call returns 1; a seek
    // that finds no row is what turns it to 0.
    if (recordExists != NULL) {
        *recordExists = 1;
    }
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.hold(startNamedCursor(me, tableName, worker));
    if (cursor == NULL) {
        return 0;
    }
    if (!REDACursor_gotoKeyEqual(cursor, NULL, key)) {
        if (recordExists != NULL) {
            *recordExists = 0;
        }
        return 1;
    }
    if (rw != NULL && !REDACursor_copyReadWriteArea(cursor, NULL, rw, rwSize)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_COPY_RECORD_RW_s,
                                 tableName);
        return 0;
    }
    if (ro == NULL) {
        return 1;
    }
    const void *area = REDACursor_getReadOnlyAreaFnc(cursor);
    if (area == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RO_AREA_FOR_s,
                                 tableName);
        return 0;
    }
    if (roSize != 0) {
        memcpy(ro, area, roSize);
    }
    return 1;
}

// Both GUIDs of the announcement together form the row's key. No existence flag is passed on, so a
// missing row also gives 1, with `rw` left as the caller had it.
int PERSISTENCESyncState_copyRemoteProviderSourceRW(
    struct PERSISTENCESyncState *me, struct PERSISTENCESyncRemoteProviderSourceRW *rw,
    const QEL_PersistenceService_Sync_Announcement *announcement, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, announcement, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    struct PERSISTENCESyncRemoteProviderSourceKey key;
    memcpy(key.remoteProviderVirtualGuid.value, announcement->provider_virtual_guid.value, 16);
    memcpy(key.sourceVirtualGuid.value, announcement->source_virtual_guid.value, 16);
    return PERSISTENCESyncState_copyRecordByKey(me, NULL, rw, sizeof(*rw), NULL, 0,
                                                PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, &key,
                                                worker);
}

int PERSISTENCESyncState_getRecordWR(struct PERSISTENCESyncState *me,
                                     struct REDAWeakReference *recordWR, const char *tableName,
                                     const void *key, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, recordWR, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, tableName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, key, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.hold(startNamedCursor(me, tableName, worker));
    if (cursor == NULL) {
        return 0;
    }
    // The lock comes before the seek, so that the row cannot be removed by another worker between
    // finding it and taking its reference.
    if (!REDACursor_lockTable(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_LOCK_s, tableName);
        return 0;
    }
    // An absent key gives 1 with an invalidated reference: the caller tells it from a failure by
    // the result, and from a found row by the reference.
    if (!REDACursor_gotoKeyEqual(cursor, NULL, key)) {
        REDAWeakReference_invalidate(recordWR);
        return 1;
    }
    if (!REDACursor_getWeakReference(cursor, NULL, recordWR)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_WR_s,
                                 tableName);
        return 0;
    }
    return 1;
}

int PERSISTENCESyncState_getTableRecordCount(struct PERSISTENCESyncState *me, const char *tableName,
                                             struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, tableName, return 0);
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.hold(startNamedCursor(me, tableName, worker));
    // A count of 0 stands both for an empty table and for a cursor that could not be started.
    return cursor != NULL ? REDACursor_getTableRecordCountFnc(cursor) : 0;
}

// The started cursor passes to the caller, who ends it with finishCursor. On failure *cursor is
// NULL and there is nothing to finish.
int PERSISTENCESyncState_startCursor(struct PERSISTENCESyncState *me, struct REDACursor **cursor,
                                     const char *tableName, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return 0);
    *cursor = startNamedCursor(me, tableName, worker);
    if (*cursor == NULL) {
        return 0;
    }
    // nextRecord moves before it reads, so the walk has to begin ahead of the first row.
    REDACursor_gotoTopFnc(*cursor);
    return 1;
}

// *recordRW is input as well as output: non-NULL on entry means that the previous row's area is
// still open, and it is closed before the cursor moves. The caller therefore sets it to NULL
// before the first call. With rows A, B and C, where B is no longer available, successive calls
// give A, C and then a NULL key, each returning 1.
int PERSISTENCESyncState_nextRecord(struct REDACursor *cursor, const void **recordKey,
                                    const void **recordRO, void **recordRW,
                                    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, recordKey, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    if (recordRW != NULL && *recordRW != NULL) {
        REDACursor_finishReadWriteArea(cursor);
    }
    for (;;) {
        if (!REDACursor_gotoNextFnc(cursor)) {
            *recordKey = NULL;
            if (recordRO != NULL) {
                *recordRO = NULL;
            }
            if (recordRW != NULL) {
                *recordRW = NULL;
            }
            return 1;
        }
        if (recordRW != NULL) {
            // On this failure *recordKey still holds what the previous step gave, so the result
            // has to be tested before the key.
            if (!openArea(cursor, recordRW, PERSISTENCE_SYNC_PROVIDER_TABLE)) {
                return 0;
            }
            if (*recordRW == NULL) {
                continue; /* no longer available: skipped */
            }
        }
        if (recordRO != NULL) {
            *recordRO = REDACursor_getReadOnlyAreaFnc(cursor);
        }
        *recordKey = REDACursor_getKeyFnc(cursor);
        return 1;
    }
}

// Closes the open area without moving the cursor. The caller's own pointer is not cleared, and
// nextRecord takes a non-NULL one for an area that is still open.
void PERSISTENCESyncState_finishRecord(struct REDACursor *cursor) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return );
    REDACursor_finishReadWriteArea(cursor);
}

// Counterpart of startCursor, needed also when a walk is left before its end.
void PERSISTENCESyncState_finishCursor(struct REDACursor *cursor) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cursor, return );
    REDACursor_finish(cursor);
}

} // extern "C"
