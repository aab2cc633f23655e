/* Local providers, their readers and what each provider published per source. */
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include "osapi/Heap.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncReaderState.h"
#include "persistence/sync/SyncStateInternal.h"

// Keeps the tables that tie readers to a local provider and record, per provider and source, how
// far samples were published and which numbers are still missing. Topic creation makes the reader
// and provider rows first, because a source row can be opened only once its provider is known. For
// each sample the caller asks onBeforeSampleWritten whether to write it, writes it, then reports
// it through onAfterSampleWritten. Sample progress, empty-writer notices and initial sources pass
// through PERSISTENCESyncState_assertProviderSource, which moves the last published number, opens,
// widens or closes the missing range, and marks the source in the provider's dirty lists. Rows are
// reached through cursors, and a row's missingNumbers pointer doubles as the flag for an open
// range.
#define SUBMODULE SYNC_SUBMODULE

// Starting value of prevAnnouncementInfo in a row made by openProviderSourceRow. It is assigned
// whole, so a later change in one row does not reach another.
static const struct PERSISTENCESyncProviderSourceAnnouncementInfo kNeverAnnounced = {
    0, 0, {-1, 0xFFFFFFFFu}, 0, DDS_SEQUENCE_INITIALIZER};

/* The provider row's read-write area copied (its lists and area are the row's own); 0 when the
 * provider is unknown. */
static int copyProvider(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                        struct PERSISTENCESyncProviderRW *copy, struct REDAWorker *worker) {
    // Starts at 0 so that a failed read and an unknown provider end the same way: both are logged
    // as a record not found and give 0. Callers cannot tell the two apart.
    int exists = 0;
    struct PERSISTENCESyncProviderKey key = {*provider};
    // The copy is shallow. Its list pointers still lead to the row's own skip lists, so marks
    // added through the copy reach the row, while a plain field changed in the copy is lost. That
    // is why assertProviderSource can mark sources through it, but resetProviderSignature has to
    // open the row itself.
    if (!PERSISTENCESyncState_copyRecordByKey(me, &exists, copy, sizeof(*copy), NULL, 0,
                                              PERSISTENCE_SYNC_PROVIDER_TABLE, &key, worker) ||
        !exists) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_s,
                                 PERSISTENCE_SYNC_PROVIDER_TABLE);
        return 0;
    }
    return 1;
}

/* The read-write area of the provider's row of the source, copied; `exists` tells whether there
 * is one. 0 when the table could not be read. */
static int copyProviderSource(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                              const DDS_GUID_t *source,
                              struct PERSISTENCESyncProviderSourceRW *copy, int *exists,
                              struct REDAWorker *worker) {
    // The key is filled by position, provider first and then source. Both are GUIDs, so swapping
    // them would still compile and would look up a different row.
    struct PERSISTENCESyncProviderSourceKey key = {*provider, *source};
    // The copied missingNumbers pointer still belongs to the row. Once the row's range has been
    // closed, the copy must not be used to ask about missing numbers; its sequence numbers stay
    // valid.
    return PERSISTENCESyncState_copyRecordByKey(me, exists, copy, sizeof(*copy), NULL, 0,
                                                PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, &key,
                                                worker);
}

/* A sequence number as one 64-bit value, ordered as the numbers are. */
static long long sequenceValue(const DDS_SequenceNumber_t *sn) {
    // The high half is signed and weighs 2^32, the low half is unsigned: high 0, low 5 gives 5;
    // high 1, low 0 gives 4294967296; high -1, low 4294967295 gives -1. With plain integers the
    // caller can add or subtract one across the boundary between the halves without handling a
    // carry.
    return (long long)sn->high * 4294967296LL + (long long)sn->low;
}

/* Adds first..last to the numbers the row misses, opening its set when `opens`. */
static int addMissingRun(struct PERSISTENCESyncProviderSourceRW *rw, int opens, long long first,
                         long long last) {
    // A set is made only for a row without an open range. Making one over an existing set would
    // lose the numbers already missed, so `opens` must be 0 when missingNumbers is set.
    if (opens) {
        rw->missingNumbers = PERSISTENCESyncMissingNumbers_new();
    }
    if (rw->missingNumbers == NULL ||
        !PERSISTENCESyncMissingNumbers_addRun(rw->missingNumbers, first, last)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "missing range");
        // Only a set made by this call is taken back. Left in place, it would make the row look as
        // if it had an open range, since the pointer is the flag. A set that was there before
        // stays with the row.
        if (opens) {
            PERSISTENCESyncMissingNumbers_delete(rw->missingNumbers);
            rw->missingNumbers = NULL;
        }
        return 0;
    }
    return 1;
}

/* Takes the number out of the open range; `closed` tells whether that was its last. */
static int settleMissingNumber(struct PERSISTENCESyncProviderSourceRW *rw, long long number,
                               int *closed) {
    // Stays 0 when the number was not in the set, as for a second copy of a filled sample or a
    // number beyond the range. Such a number must not count as the one that closed the range.
    int removed = 0;
    if (!PERSISTENCESyncMissingNumbers_remove(rw->missingNumbers, number, &removed)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "missing range");
        return 0;
    }
    *closed = removed && PERSISTENCESyncMissingNumbers_isEmpty(rw->missingNumbers);
    // Closing at the last number keeps the rule that an open range has at least one number to
    // fill. With 6 and 7 missing, settling 6 leaves the range open and settling 7 closes it. The
    // caller uses `closed` to mark the source dirty once, not for every number filled.
    if (*closed) {
        PERSISTENCESyncProviderSourceRW_closeMissingRange(rw);
    }
    return 1;
}

/* The reader row's read-only area, copied; 0 when the reader is unknown. */
static int copyReader(struct PERSISTENCESyncState *me, const DDS_GUID_t *reader,
                      struct PERSISTENCESyncReaderRO *copy, struct REDAWorker *worker) {
    // A failed read and an unknown reader both give 0 here, and nothing is logged by this helper;
    // the callers log it. The readerState pointer in the copy is the row's own object, so the
    // caller uses it but must not delete it.
    int exists = 0;
    struct PERSISTENCESyncReaderKey key = {*reader};
    return PERSISTENCESyncState_copyRecordByKey(me, &exists, NULL, 0, copy, sizeof(*copy),
                                                PERSISTENCE_SYNC_READER_TABLE, &key, worker) &&
           exists;
}

/* Fills a new provider row: its area, its topic and its two dirty lists. */
static int initializeProviderRow(struct PERSISTENCESyncProviderRW *rw,
                                 struct REDAExclusiveArea *providerEa,
                                 struct PERSISTENCEServiceTopic *serviceTopic) {
    // Nothing is undone here on failure: a row may be left with its first list and without its
    // second. The caller has to finalize and remove the row, as assertProvider does.
    rw->providerEa = providerEa;
    rw->serviceTopic = serviceTopic;
    // Both lists are ordered by source GUID with the same comparison, so a source has at most one
    // node in each. Each list has its own description stored in the row.
    rw->dirtyProviderSourceRecords = PERSISTENCESyncState_newSkipList(
        &rw->dirtyProviderSourceSkiplistDescription, DDS_GUID_skipListCompare);
    if (rw->dirtyProviderSourceRecords == NULL) {
        PERSISTENCELog_exception(
            SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_DIRTYPROVIDERSOURCERECORDS_FOR_s,
            PERSISTENCE_SYNC_PROVIDER_TABLE);
        return 0;
    }
    rw->dirtySources = PERSISTENCESyncState_newSkipList(&rw->dirtySourceSkiplistDescription,
                                                        DDS_GUID_skipListCompare);
    if (rw->dirtySources == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_DIRTYSOURCES_FOR_s,
                                 PERSISTENCE_SYNC_PROVIDER_TABLE);
        return 0;
    }
    return 1;
}

/* Makes the row `key` of `tableName` unless it exists: `make(cursor)` runs only for a new row,
 * with the table locked. */
template <typename Key, typename Make>
static int assertRow(struct PERSISTENCESyncState *me, const char *tableName, const Key &key,
                     struct REDAWorker *worker, Make make) {
    // Cursors are taken from this holder, and no return path below finishes one by hand, so the
    // early returns need no cleanup of their own.
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.startLocked(me, tableName, worker);
    if (cursor == NULL) {
        return 0;
    }
    // The lookup runs with the table already locked, so no other worker can add the same key
    // between the lookup and `make`. An existing row counts as success and is left untouched,
    // which lets topic creation be repeated after a partial failure.
    if (REDACursor_gotoKeyEqual(cursor, NULL, &key)) {
        return 1;
    }
    return make(cursor);
}

/* Creates the provider row unless it exists; a row left by an earlier, interrupted creation is
 * completed here, so the topic's provider is never missing. */
static int assertProvider(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                          struct REDAExclusiveArea *providerEa,
                          struct PERSISTENCEServiceTopic *serviceTopic, struct REDAWorker *worker) {
    const struct PERSISTENCESyncProviderKey key = {*provider};
    // For an existing provider the given area and topic are ignored; the row keeps those it was
    // made with.
    return assertRow(me, PERSISTENCE_SYNC_PROVIDER_TABLE, key, worker, [&](REDACursor *cursor) {
        auto *rw = static_cast<PERSISTENCESyncProviderRW *>(PERSISTENCESyncState_assertRowArea(
            cursor, PERSISTENCE_SYNC_PROVIDER_TABLE, &key, NULL, providerEa));
        if (rw == NULL) {
            return 0;
        }
        if (!initializeProviderRow(rw, providerEa, serviceTopic)) {
            /* No half-made provider stays behind: the next creation makes it whole. */
            PERSISTENCESyncProviderRW_finalize(rw);
            // The row is finalized before it is removed because `rw` points into the record: after
            // the removal its lists could no longer be reached through it. With the row gone, the
            // next assertRow finds no key and runs the creation again.
            REDACursor_removeRecord(cursor, NULL);
            return 0;
        }
        return 1;
    });
}

/* Creates the reader row unless it exists, with its reader state. */
static int assertReader(struct PERSISTENCESyncState *me, const DDS_GUID_t *reader,
                        const DDS_GUID_t *provider, struct REDAExclusiveArea *readerEa,
                        struct PERSISTENCEServiceTopic *serviceTopic, struct REDAWorker *worker) {
    const struct PERSISTENCESyncReaderKey key = {*reader};
    return assertRow(me, PERSISTENCE_SYNC_READER_TABLE, key, worker, [&](REDACursor *cursor) {
        // The reader state is made before the row, so a reader row made here starts with a state.
        // The read-only area carries the provider's GUID, which forgetSourceInReaders later
        // compares to find the readers of a provider.
        struct PERSISTENCESyncReaderRO ro = {*provider, readerEa, serviceTopic, NULL};
        ro.readerState = PERSISTENCESyncReaderState_new();
        if (ro.readerState == NULL) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_READERSTATE_FOR_s,
                                     PERSISTENCE_SYNC_READER_TABLE);
            return 0;
        }
        int reason = 0;
        if (!REDACursor_assertRecord(cursor, &reason, &key, &ro, NULL, NULL)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_RETCODE_sd,
                                     PERSISTENCE_SYNC_READER_TABLE, reason);
            // No row took the state over, so it is deleted here; otherwise nothing would refer to
            // it any more.
            PERSISTENCESyncReaderState_delete(ro.readerState);
            return 0;
        }
        return 1;
    });
}

/* One more mark of the source in a dirty list of the provider row. */
static int addDirtyMark(struct PERSISTENCESyncProviderRW *providerRW,
                        const struct REDAWeakReference *providerSourceWR,
                        const struct PERSISTENCESyncProviderSourceKey *providerSourceKey,
                        int sourceList) {
    // `sourceList` picks the list, and with it the type of the entries. The two entry types must
    // not be mixed, because the casts below rely on this flag alone.
    struct REDASkiplist *list =
        sourceList ? providerRW->dirtySources : providerRW->dirtyProviderSourceRecords;
    const char *listName = sourceList ? "dirtySources" : "dirtyProviderSourceRecords";
    int precise = 0;
    struct REDASkiplistNode *node =
        REDASkiplist_findNode(list, &providerSourceKey->sourceVirtualGuid, &precise);
    // A source already listed only gains a count: three marks give one node with refCount 3. The
    // weak reference stored at the first mark is kept, and the one passed now is not looked at.
    if (node != NULL && precise) {
        void *data = REDASkiplistNode_getUserData(node);
        if (sourceList) {
            ++static_cast<PERSISTENCESyncDirtySourceData *>(data)->refCount;
        } else {
            ++static_cast<PERSISTENCESyncDirtyProviderSourceData *>(data)->refCount;
        }
        return 1;
    }
    void *data = NULL;
    if (sourceList) {
        struct PERSISTENCESyncDirtySourceData *source = NULL;
        (source = qel::osapi::allocateObject<PERSISTENCESyncDirtySourceData>(
             PERSISTENCELog_path(SUBMODULE)));
        if (source != NULL) {
            source->sourceVirtualGuid = providerSourceKey->sourceVirtualGuid;
            source->refCount = 1;
        }
        data = source;
    } else {
        struct PERSISTENCESyncDirtyProviderSourceData *providerSource = NULL;
        (providerSource = qel::osapi::allocateObject<PERSISTENCESyncDirtyProviderSourceData>(
             PERSISTENCELog_path(SUBMODULE)));
        if (providerSource != NULL) {
            providerSource->sourceVirtualGuid = providerSourceKey->sourceVirtualGuid;
            // Only this list's entries carry a reference to the provider source row. An entry of
            // dirtySources names the source by GUID alone.
            providerSource->providerSourceRecordWR = *providerSourceWR;
            providerSource->refCount = 1;
        }
        data = providerSource;
    }
    if (data == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_DIRTY_DATA_FOR_s, listName);
        return 0;
    }
    // The list takes the entry only when the node is made, so on failure the entry is still this
    // function's to free.
    if (REDASkiplist_assertNodeEA(list, NULL, data) == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_DIRTY_NODE_FOR_s, listName);
        QELOsapiHeap_free(data);
        return 0;
    }
    return 1;
}

/* A new source changes the provider's selection: the next signature pass must see it. */
static int resetProviderSignature(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                                  struct REDAWorker *worker) {
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_TABLE, worker);
    struct PERSISTENCESyncProviderKey key = {*provider};
    int reason = 0;
    struct PERSISTENCESyncProviderRW *rw = NULL;
    // Covers three failures at once: no cursor, an unknown provider, and a row that cannot be
    // opened. Each leaves `rw` NULL and ends in the same log call below.
    if (cursor != NULL && REDACursor_gotoKeyEqual(cursor, NULL, &key)) {
        rw = static_cast<PERSISTENCESyncProviderRW *>(
            REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    }
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_TABLE);
        return 0;
    }
    const struct QELOsapiHash nil = QEL_OSAPI_HASH_NIL;
    // These two fields are plain values in the row, so they must be set through the opened area;
    // setting them in a copy made by copyProvider would change nothing.
    rw->remoteProviderSignature = nil;
    rw->signatureSelectionPeriodCount = 0;
    return 1;
}

/* The read-write area of the provider source row, opened; the row is made (`isNew`) when it does
 * not exist. NULL (logged) when it can be neither opened nor made. */
static struct PERSISTENCESyncProviderSourceRW *
openProviderSourceRow(struct REDACursor *cursor, const struct PERSISTENCESyncProviderSourceKey *key,
                      struct REDAExclusiveArea *providerEa, int *isNew) {
    // `isNew` is only ever set to 1 here, never to 0, so the caller has to pass it in as 0.
    int reason = 0;
    struct PERSISTENCESyncProviderSourceRW *rw = NULL;
    // The first lookup is made without locking the table. Samples of a source already known, the
    // usual case, thus never ask for the table lock; only the creation of a row does.
    if (REDACursor_gotoKeyEqual(cursor, NULL, key)) {
        rw = static_cast<PERSISTENCESyncProviderSourceRW *>(
            REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    } else {
        if (!REDACursor_lockTable(cursor, NULL)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_LOCK_s,
                                     PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
            return NULL;
        }
        // The new row is put under the provider's exclusive area, so the provider and its source
        // rows are guarded by the same one.
        rw = static_cast<PERSISTENCESyncProviderSourceRW *>(
            REDACursor_assertAndModifyReadWriteArea(cursor, &reason, key, NULL, NULL, providerEa));
        if (rw != NULL) {
            *isNew = 1;
            // The row starts with no remote provider selected, by GUID or by reference, and with
            // no open range. missingNumbers has to be NULL here: any other value would be read as
            // an open range and followed as a pointer.
            rw->selectedRemoteProviderVirtualGuid = DDS_GUID_UNKNOWN;
            REDAWeakReference_invalidate(&rw->selectedRemoteProviderWR);
            rw->prevAnnouncementInfo = kNeverAnnounced;
            rw->missingAfterVirtualSN = DDS_SEQUENCE_NUMBER_ZERO;
            rw->missingBeforeVirtualSN = DDS_SEQUENCE_NUMBER_ZERO;
            rw->missingNumbers = NULL;
        } else if (reason == REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION &&
                   REDACursor_gotoKeyEqual(cursor, NULL, key)) {
            // Another worker can add the same key between the unlocked lookup and the lock. The
            // row is then opened like any existing one and `isNew` stays 0, so the values that
            // worker stored are not overwritten with the starting ones.
            rw = static_cast<PERSISTENCESyncProviderSourceRW *>(
                REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
        }
    }
    if (rw == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_RETCODE_sd,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, reason);
    }
    return rw;
}

/* Whether the provider's open range of the source still misses the number. */
static int isStillMissing(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                          const DDS_GUID_t *source, const DDS_SequenceNumber_t *sequenceNumber,
                          int *stillMissing, struct REDAWorker *worker) {
    *stillMissing = 0;
    // The result tells only whether the check could be made, and `stillMissing` carries the
    // answer. A caller that looked at the answer alone would take a failed read for a number no
    // longer missing.
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker);
    if (cursor == NULL) {
        return 0;
    }
    const struct PERSISTENCESyncProviderSourceKey key = {*provider, *source};
    // A source without a row has no open range, so this is a valid answer of not missing and no
    // failure.
    if (!REDACursor_gotoKeyEqual(cursor, NULL, &key)) {
        return 1;
    }
    int reason = 0;
    const auto *rw = static_cast<const PERSISTENCESyncProviderSourceRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    *stillMissing =
        PERSISTENCESyncProviderSource_missesRange(rw) &&
        PERSISTENCESyncMissingNumbers_contains(rw->missingNumbers, sequenceValue(sequenceNumber));
    // The area was opened only to read it, and it is given back as soon as the answer is taken.
    // For a keep-last history the caller goes on to open the same row through
    // assertProviderSource.
    REDACursor_finishReadWriteArea(cursor);
    return 1;
}

/* The arguments of the calls around the write of one sample; 0 after logging the missing one. */
static int
checkSampleArguments(const struct PERSISTENCESyncState *me, const DDS_GUID_t *readerVirtualGuid,
                     const DDS_GUID_t *providerVirtualGuid, const DDS_GUID_t *sourceVirtualGuid,
                     const DDS_SequenceNumber_t *sequenceNumber,
                     const DDS_InstanceHandle_t *instanceHandle, const struct REDAWorker *worker) {
    // The `return 0` in these checks leaves this helper only, so each caller has to test the
    // result and return by itself.
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sequenceNumber, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, instanceHandle, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    return 1;
}

extern "C" {

// Makes the reader row, the provider row and one row per initial source, in that order. It can be
// called again after a failure: rows already made are kept, and only what is absent is added.
// `heldThrough` may be NULL, which means each source is held up to its last number; otherwise it
// must have one entry per source.
int PERSISTENCESyncState_onServiceTopicCreation(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *readerVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, struct REDAExclusiveArea *providerEa,
    struct REDAExclusiveArea *readerEa, struct PERSISTENCEServiceTopic *serviceTopic,
    const struct DDS_VirtualWriterInfo *providerSourceInfo, const DDS_SequenceNumber_t *heldThrough,
    int providerSourceCount, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerEa, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerEa, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    // The condition describes the refused case: sources announced without their array. A count of
    // 0 with a NULL array passes, and the loop below then does nothing.
    PERSISTENCELog_precondition(SUBMODULE, providerSourceCount > 0 && providerSourceInfo == NULL,
                                return 0);
    PERSISTENCELog_local(SYNC_SUBMODULE,
                         PERSISTENCE_SYNC_LOG_READERVIRTUALGUID_PROVIDERVIRTUALGUID_GG,
                         SYNC_GUID_ARGS(readerVirtualGuid), SYNC_GUID_ARGS(providerVirtualGuid));

    if (!assertReader(me, readerVirtualGuid, providerVirtualGuid, readerEa, serviceTopic, worker)) {
        return 0;
    }
    if (!assertProvider(me, providerVirtualGuid, providerEa, serviceTopic, worker)) {
        return 0;
    }
    for (int i = 0; i < providerSourceCount; ++i) {
        const DDS_GUID_t *source = &providerSourceInfo[i].guid;
        const DDS_SequenceNumber_t *last = &providerSourceInfo[i].last_sequence_number;
        const DDS_SequenceNumber_t *held = heldThrough != NULL ? &heldThrough[i] : last;
        /* Made as held through `held`; the last then comes past it as a sample that leaves a
         * range to fill. */
        struct REDAWeakReference wr = REDA_WEAK_REFERENCE_INVALID;
        // With held 5 and last 9, the first call makes the row at 5 and the second moves it to 9
        // and opens a range missing 6, 7 and 8. With held 8 and last 9 there is no number between
        // them, so the row just moves on. The first call passes no update, so a row that already
        // exists keeps its progress.
        if (!PERSISTENCESyncState_assertProviderSource(me, &wr, NULL, providerVirtualGuid, source,
                                                       0, 0, held, 0, worker) ||
            (PERSISTENCESyncSequenceNumber_compare(held, last) < 0 &&
             !PERSISTENCESyncState_assertProviderSource(me, &wr, NULL, providerVirtualGuid, source,
                                                        1, 0, last, 0, worker))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "PROVIDER_SOURCE record");
            return 0;
        }
    }
    return 1;
}

// Decides whether a sample may be written and reports the answer in `duplicateSample`; the return
// value tells only whether the decision could be made. It changes the state in one case: a
// keep-last history refusing a sample whose number is still missed. Progress for a sample that is
// written is recorded afterwards by onAfterSampleWritten.
int PERSISTENCESyncState_onBeforeSampleWritten(
    struct PERSISTENCESyncState *me, int *duplicateSample, const DDS_GUID_t *readerVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_SequenceNumber_t *sequenceNumber, const DDS_InstanceHandle_t *instanceHandle,
    int keepsAll, struct REDAWorker *worker) {
    // Checked apart from the others because the shared helper knows nothing of this output, and it
    // is written to before any table is read.
    PERSISTENCELog_preconditionNull(SUBMODULE, duplicateSample, return 0);
    if (!checkSampleArguments(me, readerVirtualGuid, providerVirtualGuid, sourceVirtualGuid,
                              sequenceNumber, instanceHandle, worker)) {
        return 0;
    }
    *duplicateSample = 0;
    /* With storage the reader's redundancy filtering drops the copies; a keep-last history must
     * still not take a sample that fills a range for its instance's latest when a later one of
     * the source's was written. */
    if (me->property.isPersistenceEnabled && keepsAll) {
        return 1;
    }
    struct PERSISTENCESyncReaderRO reader;
    if (!copyReader(me, readerVirtualGuid, &reader, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE, "reader record");
        return 0;
    }
    if (reader.readerState == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "readerState");
        return 0;
    }
    *duplicateSample = PERSISTENCESyncReaderState_isSampleAlreadyReceived(
        reader.readerState, sourceVirtualGuid, instanceHandle, sequenceNumber);
    if (!*duplicateSample) {
        return 1;
    }
    /* A sample the provider still misses comes after later ones of its instance. A keep-all
     * history takes it, which fills its number. A keep-last one would take it for the instance's
     * latest: there it stays out, and its number is missed no more. A copy of a sample settled
     * either way finds its number gone. */
    int stillMissing = 0;
    // Being already received is judged per source and instance from the reader state, while
    // missing numbers are kept per provider and source. The two can disagree for a late sample,
    // and only then is the second lookup needed.
    if (!isStillMissing(me, providerVirtualGuid, sourceVirtualGuid, sequenceNumber, &stillMissing,
                        worker)) {
        return 0;
    }
    if (stillMissing && keepsAll) {
        *duplicateSample = 0;
    } else if (stillMissing) {
        struct REDAWeakReference wr = REDA_WEAK_REFERENCE_INVALID;
        // The number lies below the last published one, so this call moves nothing forward and
        // only takes the number out of the set. With last 9 and 6, 7, 8 missing, a refused 7
        // leaves 6 and 8 missing and last still 9. `duplicateSample` remains 1, so the caller does
        // not write the sample.
        return PERSISTENCESyncState_assertProviderSource(
            me, &wr, NULL, providerVirtualGuid, sourceVirtualGuid, 1, 0, sequenceNumber, 0, worker);
    }
    return 1;
}

// Records a sample that was written, first in the provider source row and then in the reader
// state. The order matters: when the first step fails, the reader state has not yet noted the
// sample, so this call does not make a repeat of it look already received.
int PERSISTENCESyncState_onAfterSampleWritten(struct PERSISTENCESyncState *me,
                                              const DDS_GUID_t *readerVirtualGuid,
                                              const DDS_GUID_t *providerVirtualGuid,
                                              const DDS_GUID_t *sourceVirtualGuid,
                                              const DDS_SequenceNumber_t *sequenceNumber,
                                              const DDS_InstanceHandle_t *instanceHandle,
                                              struct REDAWorker *worker) {
    if (!checkSampleArguments(me, readerVirtualGuid, providerVirtualGuid, sourceVirtualGuid,
                              sequenceNumber, instanceHandle, worker)) {
        return 0;
    }
    PERSISTENCELog_local(
        SYNC_SUBMODULE,
        PERSISTENCE_SYNC_LOG_PROVIDERVIRTUALGUID_SOURCEVIRTUALGUID_SEQUENCENUMBER_GGdu,
        SYNC_GUID_ARGS(providerVirtualGuid), SYNC_GUID_ARGS(sourceVirtualGuid),
        (int)sequenceNumber->high, (unsigned)sequenceNumber->low);
    struct REDAWeakReference wr = REDA_WEAK_REFERENCE_INVALID;
    // Passes update 1 and empty 0: a number past the last published one moves the row forward, and
    // a lower one can still fill a place in an open range.
    if (!PERSISTENCESyncState_assertProviderSource(me, &wr, NULL, providerVirtualGuid,
                                                   sourceVirtualGuid, 1, 0, sequenceNumber, 0,
                                                   worker)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_s,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    struct PERSISTENCESyncReaderRO reader;
    if (!copyReader(me, readerVirtualGuid, &reader, worker) || reader.readerState == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "readerState");
        return 0;
    }
    if (!PERSISTENCESyncReaderState_assertSourceInstanceState(reader.readerState, sourceVirtualGuid,
                                                              sequenceNumber, instanceHandle)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "source instance state");
    }
    return 1;
}

/* Forgets the source in the reader state of every reader of the provider. */
static void forgetSourceInReaders(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider,
                                  const DDS_GUID_t *source, struct REDAWorker *worker) {
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_READER_TABLE, worker);
    if (cursor == NULL) {
        return;
    }
    REDACursor_gotoTopFnc(cursor);
    // The reader table is keyed by the reader's GUID, so the readers of a provider can be found
    // only by going through all rows and comparing the GUID in the read-only area. Several readers
    // may match, so the loop does not stop at the first.
    while (REDACursor_gotoNextFnc(cursor)) {
        const auto *ro =
            static_cast<const PERSISTENCESyncReaderRO *>(REDACursor_getReadOnlyAreaFnc(cursor));
        if (ro != NULL && ro->readerState != NULL &&
            DDS_GUID_equals(&ro->providerVirtualGuid, provider)) {
            PERSISTENCESyncReaderState_removeSourceInstances(ro->readerState, source, NULL);
        }
    }
}

// Handles the notice that a source's samples up to a given number have all left its writer. An
// unknown source is no error and gets no row. A notice older than what was published changes
// nothing: with 9 published, a notice for 7 is passed over, while one for 9 or more resets the
// row.
int PERSISTENCESyncState_onEmptyVirtualWriter(struct PERSISTENCESyncState *me,
                                              const DDS_GUID_t *providerVirtualGuid,
                                              const struct DDS_VirtualWriterInfo *sourceInfo,
                                              struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceInfo, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    PERSISTENCELog_local(SYNC_SUBMODULE,
                         PERSISTENCE_SYNC_LOG_PROVIDERVIRTUALGUID_SOURCEVIRTUALGUID_GG,
                         SYNC_GUID_ARGS(providerVirtualGuid), SYNC_GUID_ARGS(&sourceInfo->guid));
    struct PERSISTENCESyncProviderSourceRW before;
    int exists = 0;
    // The copy has to be taken before the row is updated. The update sets the last published
    // number to zero, and a comparison made against that value afterwards could no longer tell an
    // old notice from a current one.
    if (!copyProviderSource(me, providerVirtualGuid, &sourceInfo->guid, &before, &exists, worker)) {
        return 0;
    }
    if (!exists) {
        return 1;
    }
    struct REDAWeakReference wr = REDA_WEAK_REFERENCE_INVALID;
    if (!PERSISTENCESyncState_assertProviderSource(me, &wr, NULL, providerVirtualGuid,
                                                   &sourceInfo->guid, 1, 1,
                                                   &sourceInfo->last_sequence_number, 0, worker)) {
        return 0;
    }
    /* What the reader state knew of a writer whose samples are all gone is of no more use. */
    if (PERSISTENCESyncSequenceNumber_compare(&sourceInfo->last_sequence_number,
                                              &before.lastPublishedVirtualSN) >= 0) {
        forgetSourceInReaders(me, providerVirtualGuid, &sourceInfo->guid, worker);
    }
    return 1;
}

// Adds a mark for a source to one of the provider's two dirty lists. `providerRW` may be a shallow
// copy of the row, since the lists are reached through pointers; a caller that has none passes
// NULL and the row is opened here.
int PERSISTENCESyncState_markProviderSourceRecordAsDirty(
    struct PERSISTENCESyncState *me, const struct REDAWeakReference *providerSourceWR,
    const struct PERSISTENCESyncProviderSourceKey *providerSourceKey,
    struct PERSISTENCESyncProviderRW *providerRW, PERSISTENCESyncStateDirtyListKind dirtyListKind,
    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceWR, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceKey, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    // Declared outside the branch so that a provider row opened in it is still held when
    // addDirtyMark changes its list at the end.
    SyncCursors cursors;
    if (providerRW == NULL) {
        struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_TABLE, worker);
        if (cursor == NULL) {
            return 0;
        }
        int reason = 0;
        struct PERSISTENCESyncProviderKey key = {providerSourceKey->providerVirtualGuid};
        if (REDACursor_gotoKeyEqual(cursor, &reason, &key)) {
            providerRW = static_cast<PERSISTENCESyncProviderRW *>(
                REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
        }
        if (providerRW == NULL) {
            PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_TABLE);
            return 0;
        }
    }
    // Any kind other than the source one selects the provider source list; no value is refused.
    const int sourceList = dirtyListKind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND;
    PERSISTENCELog_local(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_MARKING_AS_DIRTY_FOR_PROVIDER_sGG,
                         sourceList ? "SOURCE" : "PROVIDER_SOURCE",
                         SYNC_GUID_ARGS(&providerSourceKey->sourceVirtualGuid),
                         SYNC_GUID_ARGS(&providerSourceKey->providerVirtualGuid));
    return addDirtyMark(providerRW, providerSourceWR, providerSourceKey, sourceList);
}

// Finds or makes the provider's row for a source and applies one event to it. With
// `updateProviderSource` 0 an existing row keeps its numbers, and only a new one takes
// `sequenceNumber`. With it set, the number is a sample's, or, with `emptySource`, the last one of
// a writer whose samples are gone. The provider row must already exist. On success
// `providerSourceWR` refers to the row; `providerEa` may be NULL when the caller has no use for
// the area.
int PERSISTENCESyncState_assertProviderSource(
    struct PERSISTENCESyncState *me, struct REDAWeakReference *providerSourceWR,
    struct REDAExclusiveArea **providerEa, const DDS_GUID_t *providerVirtualGuid,
    const DDS_GUID_t *sourceVirtualGuid, int updateProviderSource, int emptySource,
    const DDS_SequenceNumber_t *sequenceNumber, int forceDirtySourceUpdate,
    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceWR, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sequenceNumber, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    struct PERSISTENCESyncProviderRW provider;
    if (!copyProvider(me, providerVirtualGuid, &provider, worker)) {
        return 0;
    }
    if (providerEa != NULL) {
        *providerEa = provider.providerEa;
    }

    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker);
    if (cursor == NULL) {
        return 0;
    }
    int isNew = 0;
    struct PERSISTENCESyncProviderSourceKey key = {*providerVirtualGuid, *sourceVirtualGuid};
    struct PERSISTENCESyncProviderSourceRW *rw =
        openProviderSourceRow(cursor, &key, provider.providerEa, &isNew);
    if (rw == NULL) {
        return 0;
    }
    // Taken while the cursor still stands on the row. The reference goes to the caller and is also
    // stored with the dirty mark made below.
    if (!REDACursor_getWeakReference(cursor, NULL, providerSourceWR)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_WEAK_REFERENCE_FOR_s,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    const int order =
        PERSISTENCESyncSequenceNumber_compare(sequenceNumber, &rw->lastPublishedVirtualSN);
    // A sample has to be newer than the last one to move the row, so a copy does nothing here. An
    // empty notice also counts at an equal number, because the usual one names exactly the last
    // sample published: with 9 published, a sample 9 is no update but an empty notice for 9 is.
    const int update = updateProviderSource && (order > 0 || (order == 0 && emptySource));
    /* A source whose samples all left the writer leaves nothing of a range to fill. */
    const int emptied = update && emptySource && PERSISTENCESyncProviderSource_missesRange(rw);
    if (emptied) {
        PERSISTENCESyncProviderSourceRW_closeMissingRange(rw);
    }
    /* The first sample past the next one awaited leaves a range to fill from other providers;
     * the selection has to look at the source again for it. */
    const long long sequence = sequenceValue(sequenceNumber);
    // With 5 published, sample 6 follows directly and leaves no gap, while sample 9 leaves 6 to 8.
    // An empty notice opens none, whatever its number.
    const int gap =
        update && !emptySource && sequence > sequenceValue(&rw->lastPublishedVirtualSN) + 1;
    const int missing = gap && !PERSISTENCESyncProviderSource_missesRange(rw);
    /* A gap past an open range widens the range over it: everything between the two came, so the
     * range now misses what it missed and the new gap. */
    const int widened = gap && !missing;
    // The bounds are never reversed, because a gap needs a number at least two past the last one:
    // from 5 to 7 the run is 6 to 6. Leaving on failure is done before the last published number
    // moves, so a repeat of the call finds the same gap again.
    if (gap &&
        !addMissingRun(rw, missing, sequenceValue(&rw->lastPublishedVirtualSN) + 1, sequence - 1)) {
        return 0;
    }
    // Say 4 is missing, 10 was published last and 13 arrives. The set becomes 4, 11, 12 and the
    // upper bound moves to 13, while the lower bound stays at 3.
    if (widened) {
        rw->missingBeforeVirtualSN = *sequenceNumber;
    }
    /* A number of the range written (or left behind by a keep-last history) leaves it, once: a
     * copy of it finds it gone. The range often closes within the take that opened it, which
     * handed a later instance's sample out before earlier ones of other instances. */
    int filled = 0;
    // This does not depend on `update`, since a sample that fills a range is older than the last
    // published one. It is skipped when the range was opened just now, as the sample that opened
    // it lies past the run. After a widening, or for a sample in order, the number is not in the
    // set and nothing is removed.
    if (updateProviderSource && !emptySource && !missing &&
        PERSISTENCESyncProviderSource_missesRange(rw) &&
        !settleMissingNumber(rw, sequence, &filled)) {
        return 0;
    }
    // The range is already closed at this point, but closing frees only the set. Both bounds keep
    // their last values and can still be logged.
    if (filled) {
        PERSISTENCELog_local(
            SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_RANGE_FILLED_GGdudu,
            SYNC_GUID_ARGS(providerVirtualGuid), SYNC_GUID_ARGS(sourceVirtualGuid),
            (int)rw->missingAfterVirtualSN.high, (unsigned)rw->missingAfterVirtualSN.low,
            (int)rw->missingBeforeVirtualSN.high, (unsigned)rw->missingBeforeVirtualSN.low);
    }
    if (missing || widened) {
        if (missing) {
            // Has to run before the last published number is overwritten below, as that old value
            // is the lower bound of the range. For 5 followed by 9 the bounds become 5 and 9,
            // neither of them missing.
            rw->missingAfterVirtualSN = rw->lastPublishedVirtualSN;
            rw->missingBeforeVirtualSN = *sequenceNumber;
        }
        PERSISTENCELog_local(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_MISSING_RANGE_GGdudu,
                             SYNC_GUID_ARGS(providerVirtualGuid), SYNC_GUID_ARGS(sourceVirtualGuid),
                             (int)rw->missingAfterVirtualSN.high,
                             (unsigned)rw->missingAfterVirtualSN.low, (int)sequenceNumber->high,
                             (unsigned)sequenceNumber->low);
    }
    // A late sample that only fills a range gets here with both flags 0, so the last published
    // number never moves backwards on its account. A new row takes the number even without an
    // update, which is how topic creation sets its starting point.
    if (update || isNew) {
        rw->lastPublishedVirtualSN = emptySource ? DDS_SEQUENCE_NUMBER_ZERO : *sequenceNumber;
        if (!PERSISTENCESyncState_markProviderSourceRecordAsDirty(
                me, providerSourceWR, &key, &provider,
                PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                     "dirtyProviderSourceRecords list");
            return 0;
        }
    }
    // The source list is marked only when what has to be selected changes: a new source, a range
    // opened, filled or emptied, or a caller that asks for it. A sample in order marks the other
    // list alone. A widened range is left out too, because the source was marked when that range
    // was opened.
    if ((isNew || forceDirtySourceUpdate || missing || filled || emptied) &&
        !PERSISTENCESyncState_markProviderSourceRecordAsDirty(
            me, providerSourceWR, &key, &provider, PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND,
            worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "dirtySources list");
        return 0;
    }
    /* The provider source row is let go before the provider row is opened. */
    cursors.finishAll();
    // Only a new source resets the signature. Doing it for each sample would open the provider row
    // every time and clear the signature along with it.
    return isNew ? resetProviderSignature(me, providerVirtualGuid, worker) : 1;
}

// The set pointer is the only test for an open range. The two bounds keep their old values after a
// range closes, so they must not be read as a sign of one.
int PERSISTENCESyncProviderSource_missesRange(const struct PERSISTENCESyncProviderSourceRW *rw) {
    return rw->missingNumbers != NULL;
}

// Frees the set and clears the pointer, which at once makes the row count as missing nothing. The
// bounds and the last published number are left alone, and marking the source dirty is up to the
// caller.
void PERSISTENCESyncProviderSourceRW_closeMissingRange(struct PERSISTENCESyncProviderSourceRW *rw) {
    PERSISTENCESyncMissingNumbers_delete(rw->missingNumbers);
    rw->missingNumbers = NULL;
}

// Gives the number up to which nothing is missing. With 9 published and a range opened after 5, it
// is 5, and it stays 5 while the range is open even if 6 has been filled; once the range closes it
// is 9. The pointer leads into the row itself, so it must be read or copied while the row is held
// and before its numbers change.
const DDS_SequenceNumber_t *
PERSISTENCESyncProviderSource_heldThrough(const struct PERSISTENCESyncProviderSourceRW *rw) {
    return PERSISTENCESyncProviderSource_missesRange(rw) ? &rw->missingAfterVirtualSN
                                                         : &rw->lastPublishedVirtualSN;
}

} // extern "C"
