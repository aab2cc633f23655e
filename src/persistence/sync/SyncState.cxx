/*
 * Builds and tears down a database of seven record tables with its mutex, exclusive areas and
 * handle map, and supplies the key orders, cursor starts, dirty-list and stored-path helpers that
 * work on them. A table is known by the digit that starts its name: the digit picks the table's
 * slot in the state and must match its place in the static definition and release arrays. Creation
 * runs step by step and leaves any failure to the same teardown that deletion uses, which reads
 * null members as "not made". Teardown empties the tables while the state mutex still exists,
 * because freeing a stored path takes it.
 */
#include "persistence/sync/SyncState.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/sync/SyncMessages.h"

#include <string.h>

#include <functional>

#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncReaderState.h"
#include "persistence/sync/SyncStateInternal.h"
#include "reda/Worker.h"

#define SUBMODULE SYNC_SUBMODULE

// The negative high part puts this value below {0, 0} in an order that compares the signed high
// part first, so it can't be mistaken for the zero sequence number.
extern "C" const DDS_SequenceNumber_t PERSISTENCESyncState_g_unknownSN = {-1, 0};

/* ---- orders ---- */

#define COMPARE_PRECONDITIONS(left, right)                                                         \
    PERSISTENCELog_preconditionNull(SUBMODULE, left, return -1);                                   \
    PERSISTENCELog_preconditionNull(SUBMODULE, right, return 1)

/* Keys made of GUIDs only compare GUID by GUID, which is byte order over the whole key. */
static int compareGuids(const void *left, const void *right, int count) {
    // Reads both keys as plain arrays of `count` GUIDs. The first GUID that differs decides, so
    // for a key of three, a difference in the second settles the order and the third is never
    // looked at.
    const DDS_GUID_t *l = static_cast<const DDS_GUID_t *>(left);
    const DDS_GUID_t *r = static_cast<const DDS_GUID_t *>(right);
    for (int i = 0; i < count; ++i) {
        const int order = DDS_GUID_compare(&l[i], &r[i]);
        if (order != 0) {
            return order;
        }
    }
    return 0;
}

// Defines one C comparison function per key type. The assertion stops the build when a key gains a
// field or padding, which compareGuids would otherwise skip or read as part of a GUID. A null left
// key gives -1 and a null right key gives 1, after the precondition is logged.
#define DEFINE_GUID_KEY_COMPARE(Name, Type, count)                                                 \
    int Name(const void *left, const void *right) {                                                \
        COMPARE_PRECONDITIONS(left, right);                                                        \
        static_assert(sizeof(Type) == (count) * sizeof(DDS_GUID_t), "a key of GUIDs only");        \
        return compareGuids(left, right, count);                                                   \
    }

extern "C" {

DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncProviderKey_compare, PERSISTENCESyncProviderKey, 1)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncProviderSourceKey_compare, PERSISTENCESyncProviderSourceKey,
                        2)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncRemoteProviderSourceKey_compare,
                        PERSISTENCESyncRemoteProviderSourceKey, 2)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncReaderKey_compare, PERSISTENCESyncReaderKey, 1)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncRemoteProviderSourceProviderKey_compare,
                        PERSISTENCESyncRemoteProviderSourceProviderKey, 3)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncSourceProviderRemoteProviderKey_compare,
                        PERSISTENCESyncSourceProviderRemoteProviderKey, 3)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncRemoteProviderReaderKey_compare,
                        PERSISTENCESyncRemoteProviderReaderKey, 2)
DEFINE_GUID_KEY_COMPARE(PERSISTENCESyncRemoteProviderReaderRO_compare,
                        PERSISTENCESyncRemoteProviderReaderRO, 1)

int DDS_GUID_skipListCompare(const void *left, const void *right) {
    // Looks at the leading GUID only, so items that begin with a GUID can be ordered by it and
    // searched for with a bare GUID, whatever follows it in the item.
    COMPARE_PRECONDITIONS(left, right);
    return compareGuids(left, right, 1);
}

// Orders by provider GUID, then by the addresses of the topic, reader state and exclusive area.
// The objects behind the pointers are not read, so two rows are equal only when they share the
// very same objects, not objects with equal contents.
int PERSISTENCESyncReaderRO_compare(const void *left, const void *right) {
    COMPARE_PRECONDITIONS(left, right);
    const auto *l = static_cast<const PERSISTENCESyncReaderRO *>(left);
    const auto *r = static_cast<const PERSISTENCESyncReaderRO *>(right);
    const int order = DDS_GUID_compare(&l->providerVirtualGuid, &r->providerVirtualGuid);
    if (order != 0) {
        return order;
    }
    const void *lp[] = {l->serviceTopic, l->readerState, l->readerEa};
    const void *rp[] = {r->serviceTopic, r->readerState, r->readerEa};
    for (int i = 0; i < 3; ++i) {
        if (lp[i] != rp[i]) {
            // std::less gives a consistent total order even for pointers to unrelated objects,
            // which the built-in < does not promise.
            return std::less<const void *>()(lp[i], rp[i]) ? -1 : 1;
        }
    }
    return 0;
}

int PERSISTENCESyncRemoteProviderSourceProviderRO_compare(const void *left, const void *right) {
    // Hands the whole read-only area over as a weak reference, so the reference has to stay at the
    // very start of the struct.
    return REDAWeakReference_compare(left, right);
}

int PERSISTENCESyncSourceProviderRemoteProviderRO_compare(const void *left, const void *right) {
    // The same layout rule holds here: the weak reference must be what the struct begins with.
    return REDAWeakReference_compare(left, right);
}

int PERSISTENCESyncHandleToAnnouncementData_compare(const void *left, const void *right) {
    COMPARE_PRECONDITIONS(left, right);
    // Only the handle takes part in the order, so a search needs an item with just its handle
    // filled in, and two items with the same handle count as equal whatever else they hold.
    return DDS_InstanceHandle_compare(
        &static_cast<const PERSISTENCESyncHandleToAnnouncementData *>(left)->handle,
        &static_cast<const PERSISTENCESyncHandleToAnnouncementData *>(right)->handle);
}

int QEL_PersistenceService_Sync_SequenceNumber_equals(
    const QEL_PersistenceService_Sync_SequenceNumber *sn1,
    const QEL_PersistenceService_Sync_SequenceNumber *sn2) try {
    // A null argument makes the answer "not equal", even when both are null.
    PERSISTENCELog_preconditionNull(SUBMODULE, sn1, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sn2, return 0);
    return sn1->high == sn2->high && sn1->low == sn2->low;
}
// The function's body is a try block, and this macro supplies the handler that must follow it. It
// is given 0, the same answer as for a null argument.
PERSISTENCE_C_BOUNDARY(0)

/* ---- shared helpers ---- */

struct REDACursor *PERSISTENCESyncState_startTableCursor(struct PERSISTENCESyncState *me,
                                                         const char *tableName,
                                                         struct REDAWorker *worker) {
    // The table name selects the per-worker cursor slot, and the worker then gets its own cursor
    // from it. A name without a slot and a cursor that can't be started end the same way, in a log
    // entry and NULL. On success the cursor is started and the caller has to finish it.
    struct REDACursorPerWorker *perWorker = PERSISTENCESyncState_getCursorPerWorker(me, tableName);
    struct REDACursor *cursor =
        perWorker == NULL ? NULL : REDACursorPerWorker_assertCursor(perWorker, worker);
    if (cursor == NULL || !REDACursor_startFnc(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_CURSOR_s,
                                 tableName);
        return NULL;
    }
    return cursor;
}

struct REDACursor *PERSISTENCESyncState_startLockedTableCursor(struct PERSISTENCESyncState *me,
                                                               const char *tableName,
                                                               struct REDAWorker *worker) {
    struct REDACursor *cursor = PERSISTENCESyncState_startTableCursor(me, tableName, worker);
    if (cursor != NULL && !REDACursor_lockTable(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_LOCK_s, tableName);
        // The cursor was already started, so it is finished before NULL is returned. The caller
        // gets either a started and locked cursor or nothing that needs cleaning up.
        REDACursor_finish(cursor);
        return NULL;
    }
    return cursor;
}

void PERSISTENCESyncState_logModifyFailure(int failReason, const char *tableName) {
    // A record that is merely not available is logged at the local level, while every other reason
    // counts as an exception. releaseRowWithPath draws the same line when it decides whether to go
    // on with the next row.
    if (failReason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE) {
        PERSISTENCELog_local(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_MODIFY_RW_AREA_s,
                             tableName);
    } else {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_IN_TABLE_s,
                                 tableName);
    }
}

// Finds or adds the record for the key and returns its read-write area still open for writing.
// NULL means failure, which is already logged here with the table and the reason, so callers need
// not log it again.
void *PERSISTENCESyncState_assertRowArea(struct REDACursor *cursor, const char *tableName,
                                         const void *key, const void *readOnlyArea,
                                         struct REDAExclusiveArea *ea) {
    int reason = 0;
    void *rw =
        REDACursor_assertAndModifyReadWriteArea(cursor, &reason, key, readOnlyArea, NULL, ea);
    if (rw == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_RETCODE_sd, tableName,
                                 reason);
    }
    return rw;
}

int PERSISTENCESyncState_isZeroSequenceNumber(const DDS_SequenceNumber_t *sn) {
    // Only {0, 0} counts as zero; the unknown value {-1, 0} does not.
    return sn->high == 0 && sn->low == 0;
}

int PERSISTENCESyncState_isEmptyGuid(const DDS_GUID_t *guid) {
    /* Both "no selection" values: the selection chose none (zero), or it was cleared
     * (unknown); they need not be the same value. */
    static const DDS_GUID_t zero = DDS_GUID_ZERO;
    return DDS_GUID_equals(guid, &DDS_GUID_UNKNOWN) || DDS_GUID_equals(guid, &zero);
}

/* ---- skiplists ---- */

struct REDASkiplist *
PERSISTENCESyncState_newSkipList(struct REDASkiplistDescription *skiplistDescription,
                                 REDAOrderedDataType_compareFunction compareFn) {
    PERSISTENCELog_preconditionNull(SUBMODULE, skiplistDescription, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, compareFn, return NULL);
    struct REDASkiplist *list = NULL;
    // The allocator comes first because the list is initialized from the description that holds
    // it. Each failure below undoes just what was made before it, so after NULL the caller has
    // neither a list nor an allocator to release.
    if (!REDASkiplist_newDefaultAllocator(skiplistDescription, 13, 2)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "skiplist allocator");
        return NULL;
    }
    (list = qel::osapi::allocateObject<REDASkiplist>(PERSISTENCELog_path(SUBMODULE)));
    if (list == NULL || !REDASkiplist_init(list, skiplistDescription, compareFn)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "skiplist");
        QELOsapiHeap_free(list);
        REDASkiplist_deleteDefaultAllocator(skiplistDescription);
        return NULL;
    }
    return list;
}

// Frees the list and its allocator but not the data its nodes point to, so owners of node data
// must empty the list first, as emptyAndDeleteList and removeHandleMap do. A null list is accepted
// as already deleted; a list without its description is refused and left as it is.
void PERSISTENCESyncState_deleteSkiplist(struct REDASkiplist *skiplist,
                                         struct REDASkiplistDescription *skiplistDescription) {
    if (skiplist == NULL) {
        return;
    }
    PERSISTENCELog_preconditionNull(SUBMODULE, skiplistDescription, return );
    // The order matters: the list still uses the description's allocator while it is finalized, so
    // the allocator goes last.
    REDASkiplist_finalize(skiplist);
    QELOsapiHeap_free(skiplist);
    REDASkiplist_deleteDefaultAllocator(skiplistDescription);
}

/* Frees every node's data and the list. */
static void emptyAndDeleteList(struct REDASkiplist **list,
                               struct REDASkiplistDescription *description) {
    if (*list == NULL) {
        return;
    }
    struct REDASkiplistNode *node;
    // Takes the first node again on each pass instead of stepping forward, since the current node
    // is gone after its removal. The data is freed only after the node is out, because the removal
    // looks the node up by that data.
    while ((node = REDASkiplist_getFirstNode(*list)) != NULL) {
        void *data = REDASkiplistNode_getUserData(node);
        REDASkiplist_removeNodeEA(*list, data);
        QELOsapiHeap_free(data);
    }
    PERSISTENCESyncState_deleteSkiplist(*list, description);
    *list = NULL;
}

// Frees both dirty lists with their contents but not the struct itself, which is the read-write
// area of a table record. Each list pointer becomes null, so a second call finds nothing to do.
void PERSISTENCESyncProviderRW_finalize(struct PERSISTENCESyncProviderRW *providerRW) {
    PERSISTENCELog_preconditionNull(SUBMODULE, providerRW, return );
    emptyAndDeleteList(&providerRW->dirtyProviderSourceRecords,
                       &providerRW->dirtyProviderSourceSkiplistDescription);
    emptyAndDeleteList(&providerRW->dirtySources, &providerRW->dirtySourceSkiplistDescription);
}

/* ---- dirty lists ---- */

/* Takes one mark off the source's node; `prevNode` (may be NULL) receives where a walk goes on. */
static void removeDirtyMark(struct REDASkiplist *list,
                            PERSISTENCESyncStateDirtyListKind dirtyListKind, const DDS_GUID_t *key,
                            struct REDASkiplistNode **prevNode) {
    // findNode may return a neighbour when the key is missing. `precise` tells the two cases
    // apart, and without it the mark of another source would be taken off.
    int precise = 0;
    struct REDASkiplistNode *node = REDASkiplist_findNode(list, key, &precise);
    if (node == NULL || !precise) {
        return;
    }
    void *nodeData = REDASkiplistNode_getUserData(node);
    /* Both node layouts end with the count; the source GUID comes first in each. */
    unsigned long long *refCount =
        dirtyListKind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND
            ? &static_cast<PERSISTENCESyncDirtySourceData *>(nodeData)->refCount
            : &static_cast<PERSISTENCESyncDirtyProviderSourceData *>(nodeData)->refCount;
    // A node lives as long as it has marks: a count of 2 drops to 1 and the node stays, a count of
    // 1 drops to 0 and the node is removed and freed. The previous node has to be read before the
    // removal, since a walk can't go on from freed memory; when the node stays, the walk goes on
    // from the node itself.
    if (--*refCount == 0) {
        struct REDASkiplistNode *previous = REDASkiplistNode_getPrev(node);
        REDASkiplist_removeNodeEA(list, nodeData);
        QELOsapiHeap_free(nodeData);
        if (prevNode != NULL) {
            *prevNode = previous;
        }
    } else if (prevNode != NULL) {
        *prevNode = node;
    }
}

// Takes one mark off a source in the dirty list chosen by `dirtyListKind`. With `lockList` set,
// the provider's exclusive area is entered for the change; with 0 no locking happens here, so the
// caller must already keep others out of the list. A key that isn't in the list still gives 1, and
// 0 stands for a bad argument or a failure with the area.
int PERSISTENCESyncState_deleteNodeFromDirtyList(struct PERSISTENCESyncProviderRW *providerRW,
                                                 struct REDASkiplistNode **prevNode,
                                                 PERSISTENCESyncStateDirtyListKind dirtyListKind,
                                                 int lockList, const DDS_GUID_t *key,
                                                 struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, providerRW, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, key, return 0);
    // Cleared up front, so that it stays null when the key is not in the list.
    if (prevNode != NULL) {
        *prevNode = NULL;
    }
    struct REDASkiplist *list = dirtyListKind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND
                                    ? providerRW->dirtySources
                                    : providerRW->dirtyProviderSourceRecords;
    PERSISTENCELog_preconditionNull(SUBMODULE, list, return 0);
    if (!lockList) {
        removeDirtyMark(list, dirtyListKind, key, prevNode);
        return 1;
    }
    SyncAreaGuard area("dirty list", worker, providerRW->providerEa);
    if (!area.held()) {
        return 0;
    }
    removeDirtyMark(list, dirtyListKind, key, prevNode);
    // The mark is already off by now, so a 0 from a failed leave does not mean that the list is
    // unchanged.
    return area.leave() ? 1 : 0;
}

/* ---- stored paths ---- */

static void releasePathBuffer(struct DDS_GUIDSeq *path) {
    // The buffer is only on loan to the sequence, which therefore won't free it. Its address has
    // to be fetched before the unloan, because the sequence forgets it there. Afterwards the path
    // is empty and ready for another loan.
    DDS_GUID_t *buffer = DDS_GUIDSeq_get_contiguous_buffer(path);
    DDS_GUIDSeq_unloan(path);
    QELOsapiHeap_free(buffer);
}

// Overwrites the GUIDs of a path that already has the right length, from exactly one of two source
// types. It never allocates or resizes, so the destination's length decides how much is copied.
int PERSISTENCESyncState_copyGuidSeqNoAlloc(
    struct DDS_GUIDSeq *dst, const struct QEL_PersistenceService_Sync_GUIDSeq *srcIdl,
    const struct DDS_GUIDSeq *src, struct REDAWorker *worker) {
    (void)worker;
    PERSISTENCELog_preconditionNull(SUBMODULE, dst, return 0);
    // The macro takes the condition that must not hold: this one is true when both sources are
    // given or neither is.
    PERSISTENCELog_precondition(SUBMODULE, (src == NULL) == (srcIdl == NULL), return 0);
    const DDS_Long length = DDS_GUIDSeq_get_length(dst);
    // An empty destination has no room to fill, so this succeeds before either source is read.
    if (length == 0) {
        return 1;
    }
    const void *from = srcIdl != NULL
                           ? static_cast<const void *>(
                                 QEL_PersistenceService_Sync_GUIDSeq_get_contiguous_buffer(srcIdl))
                           : static_cast<const void *>(DDS_GUIDSeq_get_contiguous_buffer(src));
    const DDS_Long fromLength = srcIdl != NULL
                                    ? QEL_PersistenceService_Sync_GUIDSeq_get_length(srcIdl)
                                    : DDS_GUIDSeq_get_length(src);
    // A length mismatch would read past the source or leave old GUIDs at the end of the path, and
    // a sequence without a contiguous buffer can't be copied as one block.
    if (from == NULL || fromLength != length) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "GUIDs buffer");
        return 0;
    }
    static_assert(sizeof(QEL_PersistenceService_Sync_GUID) == sizeof(DDS_GUID_t),
                  "16 octets per GUID on both sides");
    // One block copy works because both GUID types have the same size, as asserted above: a path
    // of 3 GUIDs is 48 bytes.
    memcpy(DDS_GUIDSeq_get_contiguous_buffer(dst), from, (size_t)length * sizeof(DDS_GUID_t));
    return 1;
}

/* Gives the emptied stored path a buffer of `n` GUIDs and copies the source into it; the path is
 * left empty when that fails. */
static int storePath(struct DDS_GUIDSeq *dst, DDS_Long n, const struct DDS_GUIDSeq *src,
                     const struct QEL_PersistenceService_Sync_GUIDSeq *srcIdl,
                     struct REDAWorker *worker) {
    // The path must have no buffer on loan when this is called, or the new loan is refused.
    auto *buffer =
        static_cast<DDS_GUID_t *>(QELOsapiHeap_allocateArray((size_t)n, sizeof(DDS_GUID_t)));
    if (buffer == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "buffer for GUIDs");
        return 0;
    }
    // Sets the length to `n` as well as the maximum, which the copy below relies on, since it
    // compares the source with the destination's length. Until the loan succeeds the buffer is
    // freed directly; after that it has to be taken back from the sequence first.
    if (!DDS_GUIDSeq_loan_contiguous(dst, buffer, n, n)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "GUIDs buffer");
        QELOsapiHeap_free(buffer);
        return 0;
    }
    if (!PERSISTENCESyncState_copyGuidSeqNoAlloc(dst, srcIdl, src, worker)) {
        releasePathBuffer(dst);
        return 0;
    }
    return 1;
}

// Makes a stored path equal to the one source given, or empty when both sources are null, which is
// how the row release functions free it. With equal lengths, say 3 and 3, the GUIDs are
// overwritten in place. Going from 3 to 2 frees the old buffer and loans a new one of 2, and going
// from 3 to 0 only frees it.
int PERSISTENCESyncState_copyGuidSeq(struct PERSISTENCESyncState *me, struct DDS_GUIDSeq *dst,
                                     const struct DDS_GUIDSeq *src,
                                     const struct QEL_PersistenceService_Sync_GUIDSeq *srcIdl,
                                     struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, dst, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    PERSISTENCELog_precondition(SUBMODULE, src != NULL && srcIdl != NULL, return 0);
    const DDS_Long n = src != NULL      ? DDS_GUIDSeq_get_length(src)
                       : srcIdl != NULL ? QEL_PersistenceService_Sync_GUIDSeq_get_length(srcIdl)
                                        : 0;
    const DDS_Long m = DDS_GUIDSeq_get_length(dst);
    // Equal lengths need no new buffer, so this way out takes no mutex; the state mutex covers
    // only the replacement of a buffer. Two empty paths are already equal.
    if (n == m) {
        return n == 0 ? 1 : PERSISTENCESyncState_copyGuidSeqNoAlloc(dst, srcIdl, src, worker);
    }
    SyncMutexGuard guard("state mutex", me->stateMutex);
    if (!guard.held()) {
        return 0;
    }
    // The old buffer goes before the new one is allocated, so when storePath fails the path ends
    // up empty and its former contents are lost.
    if (m >= 1) {
        releasePathBuffer(dst);
    }
    const int ok = n < 1 || storePath(dst, n, src, srcIdl, worker);
    return guard.leave() ? ok : 0;
}

/* ---- creation and deletion ---- */

struct REDACursorPerWorker *PERSISTENCESyncState_getCursorPerWorker(struct PERSISTENCESyncState *me,
                                                                    const char *tableName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, tableName, return NULL);
    // The first character is the slot number: a name starting with '3' gives 3. An empty name
    // gives a negative index, because its terminator lies below '0', and so ends in NULL like any
    // other character out of range.
    const int index = tableName[0] - '0';
    return index >= 0 && index < PERSISTENCE_SYNC_TABLE_COUNT ? me->cursorPerWorkerArray[index]
                                                              : NULL;
}

// Describes one table for createTable: its name, the size and order of its key, and the two
// optional areas of a record.
struct TableDefinition {
    const char *name;
    size_t keySize;
    REDAOrderedDataType_compareFunction keyCompare;
    // 0 means that records have no read-only area; the alignment and comparison that follow are
    // then unused.
    size_t readOnlySize;
    size_t readOnlyAlignment;
    REDAOrderedDataType_compareFunction readOnlyCompare;
    // 0 means that records have no read-write area.
    size_t readWriteSize;
};

// Entry order is part of the contract: the entry at position i must have a name that starts with
// the digit i. Teardown goes by position, while cursors are found through the name, so a misplaced
// entry would empty one table with the release function of another.
static const struct TableDefinition kTables[PERSISTENCE_SYNC_TABLE_COUNT] = {
    {PERSISTENCE_SYNC_PROVIDER_TABLE, sizeof(PERSISTENCESyncProviderKey),
     PERSISTENCESyncProviderKey_compare, 0, 0, NULL, sizeof(PERSISTENCESyncProviderRW)},
    {PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, sizeof(PERSISTENCESyncProviderSourceKey),
     PERSISTENCESyncProviderSourceKey_compare, 0, 0, NULL, sizeof(PERSISTENCESyncProviderSourceRW)},
    {PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, sizeof(PERSISTENCESyncRemoteProviderSourceKey),
     PERSISTENCESyncRemoteProviderSourceKey_compare, 0, 0, NULL,
     sizeof(PERSISTENCESyncRemoteProviderSourceRW)},
    {PERSISTENCE_SYNC_READER_TABLE, sizeof(PERSISTENCESyncReaderKey),
     PERSISTENCESyncReaderKey_compare, sizeof(PERSISTENCESyncReaderRO), 8,
     PERSISTENCESyncReaderRO_compare, 0},
    {PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE,
     sizeof(PERSISTENCESyncRemoteProviderSourceProviderKey),
     PERSISTENCESyncRemoteProviderSourceProviderKey_compare,
     sizeof(PERSISTENCESyncRemoteProviderSourceProviderRO), 8,
     PERSISTENCESyncRemoteProviderSourceProviderRO_compare, 0},
    {PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE,
     sizeof(PERSISTENCESyncSourceProviderRemoteProviderKey),
     PERSISTENCESyncSourceProviderRemoteProviderKey_compare,
     sizeof(PERSISTENCESyncSourceProviderRemoteProviderRO), 8,
     PERSISTENCESyncSourceProviderRemoteProviderRO_compare, 0},
    {PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, sizeof(PERSISTENCESyncRemoteProviderReaderKey),
     PERSISTENCESyncRemoteProviderReaderKey_compare, sizeof(PERSISTENCESyncRemoteProviderReaderRO),
     1, PERSISTENCESyncRemoteProviderReaderRO_compare,
     sizeof(PERSISTENCESyncRemoteProviderReaderRW)},
};

static int createTable(struct PERSISTENCESyncState *me, const struct TableDefinition *table,
                       struct REDAWorker *worker) {
    const int index = table->name[0] - '0';
    PERSISTENCELog_precondition(SUBMODULE, index < 0 || index >= PERSISTENCE_SYNC_TABLE_COUNT,
                                return 0);
    struct REDAOrderedDataType key, readOnly, readWrite;
    // Keys are declared with alignment 1, unlike the read-write area below, which asks for 8.
    REDAOrderedDataType_define(&key, table->keySize, 1, table->keyCompare);
    REDAOrderedDataType_define(&readOnly, table->readOnlySize, table->readOnlyAlignment,
                               table->readOnlyCompare);
    REDAOrderedDataType_define(&readWrite, table->readWriteSize, 8, NULL);
    // An area of size 0 is passed as NULL, which leaves it out of the table.
    if (!REDADatabase_createTable(me->database, &me->tableWR[index], table->name, &key,
                                  table->readOnlySize != 0 ? &readOnly : NULL,
                                  table->readWriteSize != 0 ? &readWrite : NULL, me->tableEA,
                                  worker)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_TABLE_s,
                                 table->name);
        return 0;
    }
    // This slot also marks the table as existing: finalizeState skips every table whose slot is
    // null.
    me->cursorPerWorkerArray[index] =
        REDADatabase_createCursorPerWorker(me->database, &me->tableWR[index]);
    if (me->cursorPerWorkerArray[index] == NULL) {
        PERSISTENCELog_exception(
            SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_CURSOR_PER_WORKER_s, table->name);
        return 0;
    }
    return 1;
}

/* Empties a table row by row with `release`, which opens, releases and removes one row; 0 ends
 * the walk with failure. */
typedef int (*ReleaseRowFunction)(struct PERSISTENCESyncState *me, struct REDACursor *cursor,
                                  const char *tableName, struct REDAWorker *worker);

// Frees the provider's dirty lists and removes its record. A record that can't be opened is logged
// and skipped with 1, while a failed removal returns 0 and ends the walk.
static int releaseProviderRow(struct PERSISTENCESyncState *me, struct REDACursor *cursor,
                              const char *tableName, struct REDAWorker *worker) {
    (void)me;
    (void)worker;
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncProviderRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, tableName);
        return 1;
    }
    // The lists have to go while the read-write area is open, as the record holds the only
    // pointers to them used here.
    PERSISTENCESyncProviderRW_finalize(rw);
    const int removed = REDACursor_removeRecord(cursor, NULL);
    REDACursor_finishReadWriteArea(cursor);
    if (!removed) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 tableName);
    }
    return removed;
}

/* Rows of tables 1 and 2 hold a stored path at `pathOffset` of their read-write area, and may
 * hold more that `release` lets go. */
static int releaseRowWithPath(struct PERSISTENCESyncState *me, struct REDACursor *cursor,
                              const char *tableName, size_t pathOffset, void (*release)(void *rw),
                              struct REDAWorker *worker) {
    int reason = 0;
    auto *rw = static_cast<char *>(REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, tableName);
        // An unavailable record is skipped and the walk goes on; any other reason ends it.
        return reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
    }
    // Runs before the path is freed and the record removed, while the whole area is still intact.
    if (release != NULL) {
        release(rw);
    }
    auto *path = reinterpret_cast<struct DDS_GUIDSeq *>(rw + pathOffset);
    // With both sources null the new length is 0, so this only frees the path's buffer. For a path
    // that isn't empty it takes the state mutex, which is why finalizeState deletes the mutex
    // after the tables.
    if (!PERSISTENCESyncState_copyGuidSeq(me, path, NULL, NULL, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "GUID sequence");
        REDACursor_finishReadWriteArea(cursor);
        return 0;
    }
    if (!REDACursor_removeRecord(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 tableName);
    }
    REDACursor_finishReadWriteArea(cursor);
    return 1;
}

// Besides the path of the previous announcement, the row holds a missing range that must be closed
// before the record goes. The lambda captures nothing, so it converts to the plain function
// pointer that releaseRowWithPath expects.
static int releaseProviderSourceRow(struct PERSISTENCESyncState *me, struct REDACursor *cursor,
                                    const char *tableName, struct REDAWorker *worker) {
    return releaseRowWithPath(
        me, cursor, tableName,
        offsetof(PERSISTENCESyncProviderSourceRW, prevAnnouncementInfo.pathRemoteProviderGuids),
        [](void *rw) {
            PERSISTENCESyncProviderSourceRW_closeMissingRange(
                static_cast<PERSISTENCESyncProviderSourceRW *>(rw));
        },
        worker);
}

static int releaseRemoteProviderSourceRow(struct PERSISTENCESyncState *me,
                                          struct REDACursor *cursor, const char *tableName,
                                          struct REDAWorker *worker) {
    // Apart from the stored path this row has nothing to let go, hence the NULL release function.
    return releaseRowWithPath(
        me, cursor, tableName,
        offsetof(PERSISTENCESyncRemoteProviderSourceRW, pathRemoteProviderGuids), NULL, worker);
}

static int releaseReaderRow(struct PERSISTENCESyncState *me, struct REDACursor *cursor,
                            const char *tableName, struct REDAWorker *worker) {
    (void)me;
    (void)worker;
    const auto *ro =
        static_cast<const PERSISTENCESyncReaderRO *>(REDACursor_getReadOnlyAreaFnc(cursor));
    if (ro == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_RO_s,
                                 tableName);
        return 1;
    }
    // The record holds just a pointer, so removing it would not free the reader state. The topic
    // and exclusive area pointers beside it are left alone, as this row does not free them.
    PERSISTENCESyncReaderState_delete(ro->readerState);
    if (!REDACursor_removeRecord(cursor, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 tableName);
    }
    return 1;
}

static int releaseRemoteProviderReaderRow(struct PERSISTENCESyncState *me,
                                          struct REDACursor *cursor, const char *tableName,
                                          struct REDAWorker *worker) {
    (void)me;
    (void)worker;
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncRemoteProviderReaderRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, tableName);
        return 1;
    }
    // Frees the memory of the sequence only. Unlike the other release functions this one leaves
    // the record in place, to go with the whole table in removeTable.
    DDS_GUIDSeq_finalize(&rw->bannedRemoteProviderPhysicalGuidSeq);
    REDACursor_finishReadWriteArea(cursor);
    return 1;
}

// Indexed by table number, in step with kTables. The two null entries are tables whose read-only
// area is a weak reference and which have no read-write area; finalizeState goes straight to
// removing those.
static const ReleaseRowFunction kReleaseRow[PERSISTENCE_SYNC_TABLE_COUNT] = {
    releaseProviderRow,
    releaseProviderSourceRow,
    releaseRemoteProviderSourceRow,
    releaseReaderRow,
    NULL,
    NULL,
    releaseRemoteProviderReaderRow};

// Walks the locked table and lets the table's release function deal with each row. The first 0
// stops the walk and leaves the remaining rows unreleased. Call it only for a table that has a
// release function, since the entry is used unchecked.
static int emptyTable(struct PERSISTENCESyncState *me, int index, struct REDAWorker *worker) {
    const char *tableName = kTables[index].name;
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.startLocked(me, tableName, worker);
    if (cursor == NULL) {
        return 0;
    }
    // Places the cursor ahead of the first row, so that the first gotoNext lands on it and an
    // empty table ends the loop at once.
    REDACursor_gotoTopFnc(cursor);
    while (REDACursor_gotoNextFnc(cursor)) {
        if (!kReleaseRow[index](me, cursor, tableName, worker)) {
            return 0;
        }
    }
    return 1;
}

static void removeTable(struct PERSISTENCESyncState *me, int index, struct REDAWorker *worker) {
    const char *tableName = kTables[index].name;
    {
        // The inner block ends the life of the cursors before the per-worker cursor they came from
        // is destroyed below.
        SyncCursors cursors;
        struct REDACursor *cursor = cursors.startLocked(me, tableName, worker);
        if (cursor != NULL && !REDACursor_removeTable(cursor, NULL)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_TABLE_s,
                                     tableName);
        }
    }
    // Done even when the table could not be removed. Clearing the slot keeps a later pass from
    // using the destroyed object.
    REDADatabase_destroyCursorPerWorker(me->database, me->cursorPerWorkerArray[index]);
    me->cursorPerWorkerArray[index] = NULL;
}

// Empties the handle map entry by entry, then deletes the list. A map that was never made counts
// as done.
static int removeHandleMap(struct PERSISTENCESyncState *me) {
    if (me->handleToAnnouncementKeyList == NULL) {
        return 1;
    }
    struct REDASkiplistNode *node;
    // The loop ends only because each call takes the first entry out of the list. A failed removal
    // must therefore return, or the same node would come up again without end.
    while ((node = REDASkiplist_getFirstNode(me->handleToAnnouncementKeyList)) != NULL) {
        if (!PERSISTENCESyncState_removeHandleToAnnouncement(
                me, static_cast<PERSISTENCESyncHandleToAnnouncementData *>(
                        REDASkiplistNode_getUserData(node)))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                     "handle to announcement");
            return 0;
        }
    }
    PERSISTENCESyncState_deleteSkiplist(me->handleToAnnouncementKeyList,
                                        &me->handleToAnnouncementKeyListDesc);
    me->handleToAnnouncementKeyList = NULL;
    return 1;
}

/* Releases what exists, in the order of deletion; 0 when the database could not be deleted (what
 * depends on it stays allocated). */
static int finalizeState(struct PERSISTENCESyncState *me, struct REDAWorker *worker) {
    // A null slot means that creation never got as far as this table, so a half-built state can be
    // taken down too.
    for (int i = 0; i < PERSISTENCE_SYNC_TABLE_COUNT; ++i) {
        if (me->cursorPerWorkerArray[i] == NULL) {
            continue;
        }
        // A failure to empty the table is logged, and the table is removed all the same.
        if (kReleaseRow[i] != NULL && !emptyTable(me, i, worker)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_ALL_RECORDS_FROM_s,
                                     kTables[i].name);
        }
        removeTable(me, i, worker);
    }
    // The database was created with the admin area and its tables with the table area, so both
    // areas must outlive it. If it can't be deleted, returning here keeps them, the mutex and the
    // state itself in place.
    if (me->database != NULL) {
        if (!REDADatabase_delete(me->database, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "database");
            return 0;
        }
        me->database = NULL;
    }
    if (me->dbAdminEA != NULL) {
        REDAWorkerFactory_destroyExclusiveArea(me->workerFactory, me->dbAdminEA);
        me->dbAdminEA = NULL;
    }
    if (me->tableEA != NULL) {
        REDAWorkerFactory_destroyExclusiveArea(me->workerFactory, me->tableEA);
        me->tableEA = NULL;
    }
    // The map goes while the mutex still exists. initializeState makes the mutex before anything
    // else, so a null mutex means that there is no map either.
    if (me->stateMutex != NULL && !removeHandleMap(me)) {
        return 0;
    }
    if (me->stateMutex != NULL) {
        QELOsapiSemaphore_delete(me->stateMutex);
        me->stateMutex = NULL;
    }
    return 1;
}

/* Makes the state's mutex, areas, database, tables and handle map; 0 at the first that fails (what
 * was made is left to finalizeState). */
static int initializeState(struct PERSISTENCESyncState *me, struct REDAWorkerFactory *workerFactory,
                           const struct PERSISTENCESyncStateProperty *property,
                           const struct PERSISTENCESyncStateListener *listener,
                           struct REDAWorker *worker) {
    // The worker factory is stored first because finalizeState needs it to destroy the exclusive
    // areas, even after an early failure.
    me->workerFactory = workerFactory;
    me->property = *property;
    me->stateMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (me->stateMutex == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "GUID buffer pool mutex");
        return 0;
    }
    me->dbAdminEA = REDAWorkerFactory_createExclusiveAreaEx(workerFactory, 50, "dbAdminEA");
    if (me->dbAdminEA == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "db admin EA");
        return 0;
    }
    me->database = REDADatabase_new(workerFactory, me->dbAdminEA, worker);
    if (me->database == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "database");
        return 0;
    }
    me->tableEA = REDAWorkerFactory_createExclusiveAreaEx(workerFactory, 10, "tableEA");
    if (me->tableEA == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "provider table EA");
        return 0;
    }
    // Tables come after the database and the table area, both of which createTable uses. Those
    // made before a failure are found again by their filled slots.
    for (const TableDefinition &table : kTables) {
        if (!createTable(me, &table, worker)) {
            return 0;
        }
    }
    me->handleToAnnouncementKeyList = PERSISTENCESyncState_newSkipList(
        &me->handleToAnnouncementKeyListDesc, PERSISTENCESyncHandleToAnnouncementData_compare);
    if (me->handleToAnnouncementKeyList == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "handle to announcement key list");
        return 0;
    }
    // The listener is optional and copied by value, as is the property, so the caller's structs
    // need not outlive this call.
    if (listener != NULL) {
        me->syncStateListener = *listener;
    }
    return 1;
}

// Returns a complete state or NULL, never a partly built one. The caller owns the result and gives
// it back to PERSISTENCESyncState_delete.
struct PERSISTENCESyncState *PERSISTENCESyncState_new(
    struct REDAWorkerFactory *workerFactory, const struct PERSISTENCESyncStateProperty *property,
    const struct PERSISTENCESyncStateListener *listener, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, workerFactory, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, property, return NULL);
    PERSISTENCELog_precondition(SUBMODULE, property->expectedProviderPathLength < 0, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return NULL);
    struct PERSISTENCESyncState *me = NULL;
    me = qel::osapi::allocateObject<PERSISTENCESyncState>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "struct SynchronizationState"));
    if (me == NULL) {
        return NULL;
    }
    if (!initializeState(me, workerFactory, property, listener, worker)) {
        // The struct is freed only after a full teardown. If the database could not be deleted,
        // the state stays allocated along with the areas and mutex that it points to.
        if (finalizeState(me, worker)) {
            QELOsapiHeap_free(me);
        }
        return NULL;
    }
    return me;
}

// Needs a worker because emptying the tables and deleting the database run through cursors and
// areas entered on its behalf. When the teardown stops early, the struct is not freed, so a call
// that returns does not prove that the memory is gone.
void PERSISTENCESyncState_delete(struct PERSISTENCESyncState *me, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return );
    if (finalizeState(me, worker)) {
        QELOsapiHeap_free(me);
    }
}

} // extern "C"
