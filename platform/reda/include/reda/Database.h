/* In-memory table database: named tables of records kept in the order of their key's comparator.
 * A record is a key, a read-only area fixed when the record is created and a read-write area;
 * either area may be absent. Threads reach a table through their own cursor (one per worker,
 * made on the worker's first use); a cursor that locks the table enters the table's exclusive
 * area, and a read-write area opened for modification belongs to the caller, inside the record's
 * own exclusive area, until it is finished.
 *
 * Weak references name one record and notice when it is removed: going to the record of a weak
 * reference whose record is gone fails with REDA_CURSOR_FAIL_REASON_NO_ROW. */
#ifndef reda_Database_h
#define reda_Database_h

#include <stddef.h>

#include "reda/Skiplist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAWorker;
struct REDAWorkerFactory;
struct REDAExclusiveArea;
struct REDADatabase;
struct REDACursor;
struct REDACursorPerWorker;

struct REDAWeakReference {
    void *_manager; /* the table, or NULL */
    unsigned int _index;
    unsigned int _epoch;
};

#define REDA_WEAK_REFERENCE_INDEX_INVALID 0xFFFFFFFFu
#define REDA_WEAK_REFERENCE_INVALID                                                                \
    { NULL, REDA_WEAK_REFERENCE_INDEX_INVALID, 0 }

/* 1 when the reference has a table and an index: it names a record (which may be gone). */
int REDAWeakReference_isValid(const struct REDAWeakReference *self);
void REDAWeakReference_invalidate(struct REDAWeakReference *self);
/* Orders weak references by table, index and epoch. */
int REDAWeakReference_compare(const void *left, const void *right);

/* The layout and order of a key or an area; `compare` may be NULL for areas. */
struct REDAOrderedDataType {
    size_t size;
    size_t alignment;
    REDAOrderedDataType_compareFunction compare;
};

void REDAOrderedDataType_define(struct REDAOrderedDataType *self, size_t size, size_t alignment,
                                REDAOrderedDataType_compareFunction compare);

/* Why a cursor operation failed, for callers that act on it. */
typedef enum {
    REDA_CURSOR_FAIL_REASON_NONE = 0,
    /* No record has the key, or the record of a weak reference is gone. */
    REDA_CURSOR_FAIL_REASON_NO_ROW,
    /* The record is being removed: it cannot be modified any more. */
    REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE,
    /* A record with that key exists already. */
    REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION,
    /* Bad arguments, a cursor used out of order, an area that could not be entered, memory. */
    REDA_CURSOR_FAIL_REASON_ERROR
} REDACursorFailReason;

/* The database and its administration area (borrowed). NULL on failure. */
struct REDADatabase *REDADatabase_new(struct REDAWorkerFactory *workerFactory,
                                      struct REDAExclusiveArea *adminEA, struct REDAWorker *worker);
/* 0 (and nothing freed) while a table exists. */
int REDADatabase_delete(struct REDADatabase *self, struct REDAWorker *worker);

/* A table named `name` (copied); `readOnlyArea` and `readWriteArea` may be NULL. The table's
 * exclusive area is borrowed and may be shared by several tables. 1 with the table's weak
 * reference in `tableWR`. */
int REDADatabase_createTable(struct REDADatabase *self, struct REDAWeakReference *tableWR,
                             const char *name, const struct REDAOrderedDataType *key,
                             const struct REDAOrderedDataType *readOnlyArea,
                             const struct REDAOrderedDataType *readWriteArea,
                             struct REDAExclusiveArea *tableEA, struct REDAWorker *worker);
struct REDACursorPerWorker *
REDADatabase_createCursorPerWorker(struct REDADatabase *self,
                                   const struct REDAWeakReference *tableWR);
void REDADatabase_destroyCursorPerWorker(struct REDADatabase *self,
                                         struct REDACursorPerWorker *cursorPerWorker);

/* The worker's cursor of the table: made on the worker's first call, the same one later. */
struct REDACursor *REDACursorPerWorker_assertCursor(struct REDACursorPerWorker *self,
                                                    struct REDAWorker *worker);

/* Binds the cursor for a use: before the first record, table not locked. */
int REDACursor_startFnc(struct REDACursor *self, int *failReason);
/* Enters the table's exclusive area (again, when the worker holds it already). */
int REDACursor_lockTable(struct REDACursor *self, int *failReason);
void REDACursor_unlockTable(struct REDACursor *self);
/* 1 while this cursor holds its table's lock. */
int REDACursor_isTableLocked(const struct REDACursor *self);
/* Ends the use: finishes an open read-write area and leaves a lock still held. */
void REDACursor_finish(struct REDACursor *self);

void REDACursor_gotoTopFnc(struct REDACursor *self);
/* 0 after the last record. */
int REDACursor_gotoNextFnc(struct REDACursor *self);
int REDACursor_gotoKeyEqual(struct REDACursor *self, int *failReason, const void *key);
/* The first record whose key is not smaller than `key`. */
int REDACursor_gotoKeyLargerOrEqual(struct REDACursor *self, int *failReason, const void *key);
int REDACursor_gotoWeakReference(struct REDACursor *self, int *failReason,
                                 const struct REDAWeakReference *wr);
int REDACursor_getWeakReference(struct REDACursor *self, int *failReason,
                                struct REDAWeakReference *wr);

/* Areas of the record the cursor stands on; NULL when there is none. */
const void *REDACursor_getKeyFnc(struct REDACursor *self);
const void *REDACursor_getReadOnlyAreaFnc(struct REDACursor *self);
/* Copies `size` bytes (at most the area's) of the read-write area. */
int REDACursor_copyReadWriteArea(struct REDACursor *self, int *failReason, void *destination,
                                 size_t size);
/* The read-write area, the caller's alone until REDACursor_finishReadWriteArea. */
void *REDACursor_modifyReadWriteAreaSafe(struct REDACursor *self, int *failReason);
void REDACursor_finishReadWriteArea(struct REDACursor *self);
int REDACursor_getTableRecordCountFnc(struct REDACursor *self);

/* Creates the record of a new key with its read-only area (NULL: zeroed) and stands on it;
 * an existing key fails with REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION. `wr` (may be NULL)
 * receives the record's weak reference. The record's exclusive area is `recordEA`, or the
 * table's when NULL. */
int REDACursor_assertRecord(struct REDACursor *self, int *failReason, const void *key,
                            const void *readOnlyArea, struct REDAWeakReference *wr,
                            struct REDAExclusiveArea *recordEA);
/* As REDACursor_assertRecord, then opens the (zeroed) read-write area for modification. */
void *REDACursor_assertAndModifyReadWriteArea(struct REDACursor *self, int *failReason,
                                              const void *key, const void *readOnlyArea,
                                              struct REDAWeakReference *wr,
                                              struct REDAExclusiveArea *recordEA);
/* Removes the record the cursor stands on; the walk goes on with the record after it. */
int REDACursor_removeRecord(struct REDACursor *self, int *failReason);
/* Removes the cursor's table with its records; the table must be locked by this cursor. */
int REDACursor_removeTable(struct REDACursor *self, int *failReason);

#ifdef __cplusplus
}
#endif

#endif /* reda_Database_h */
