/* What remote providers announce, the instance handles of their announcements, and the links
 * between a remote provider's sources and the local providers whose readers match it. */
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include <string.h>

#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncReaderState.h"
#include "persistence/sync/SyncStateInternal.h"

// Records what remote providers announce about sources and ties it to local providers. An alive
// announcement fills its row, maps its instance handle to the row's key and links the source to
// the providers of matched readers. A not-alive one finds the key through the handle, then removes
// the links, the row and the map entry in that order. Samples received from a source take the
// alive path too, with the source as its own provider. Links are pairs of rows in two tables, made
// and removed together; the state mutex guards the handle map.
#define SUBMODULE SYNC_SUBMODULE

namespace {

// Bounds the value from below only: -5 becomes 0 and 7 stays 7.
DDS_Long clampDistance(DDS_Long distance) {
    return distance < 0 ? 0 : distance;
}

/* Logs a link row of `tableName` that could not be asserted; 0. */
int linkFailure(const char *tableName) {
    PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_s,
                             tableName);
    return 0;
}

/* Whether the source's own row already stands at or past `sequenceNumber`. */
bool sourceRowReached(struct PERSISTENCESyncState *me, const DDS_GUID_t *sourceVirtualGuid,
                      const DDS_SequenceNumber_t *sequenceNumber, struct REDAWorker *worker) {
    // announceSourceAsProvider enters a source with its own GUID in both halves of the key, so the
    // same key finds that row here.
    struct PERSISTENCESyncRemoteProviderSourceKey key;
    key.remoteProviderVirtualGuid = *sourceVirtualGuid;
    key.sourceVirtualGuid = *sourceVirtualGuid;
    SyncCursors cursors;
    struct REDACursor *cursor =
        cursors.start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, worker);
    struct PERSISTENCESyncRemoteProviderSourceRW rw;
    // The order matters: `rw` is compared only after the seek and the copy have filled it. A
    // failure on the way reads as not reached, which sends the caller on to announce. An equal
    // number counts as reached: with the row at 12, samples 11 and 12 give true and 13 gives
    // false.
    return cursor != NULL && REDACursor_gotoKeyEqual(cursor, NULL, &key) &&
           REDACursor_copyReadWriteArea(cursor, NULL, &rw, sizeof(rw)) &&
           PERSISTENCESyncSequenceNumber_compare(&rw.lastPublishedVirtualSN, sequenceNumber) >= 0;
}

/* The read-write area of the announced (remote provider, source) row, opened; the row is made
 * when it is new. NULL when it cannot be opened, with `result` what the announcement gives. */
struct PERSISTENCESyncRemoteProviderSourceRW *
openAnnouncedRow(struct REDACursor *cursor2,
                 const struct PERSISTENCESyncRemoteProviderSourceKey *key,
                 struct REDAExclusiveArea *drEa, int *result) {
    *result = 0;
    int reason = 0;
    struct PERSISTENCESyncRemoteProviderSourceRW *rw = NULL;
    // The seek is first tried without the table lock, since a repeated announcement finds its row
    // already there; the lock is needed only to insert.
    if (REDACursor_gotoKeyEqual(cursor2, NULL, key)) {
        rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
            REDACursor_modifyReadWriteAreaSafe(cursor2, &reason));
    } else {
        // The guard covers the insertion and, when that meets an existing key, the second seek and
        // the opening of the row.
        SyncTableGuard lock(PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, cursor2);
        if (!lock.held()) {
            return NULL;
        }
        rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
            REDACursor_assertAndModifyReadWriteArea(cursor2, &reason, key, NULL, NULL, drEa));
        // A row just inserted has no usable sequence yet, and storeAnnouncement is about to copy a
        // path into it, so it is initialized first. A row found by key skips this, because
        // initializing again would lose the sequence it holds.
        if (rw != NULL) {
            DDS_GUIDSeq_initialize(&rw->pathRemoteProviderGuids);
            return rw;
        }
        // A unique key violation means that the same key was inserted between the unlocked seek
        // and the lock. That row serves as well as a new one, so it is sought and opened below;
        // any other reason is a real failure and leaves `result` at 0.
        if (reason != REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_RETCODE_sd,
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, reason);
            return NULL;
        }
        if (!REDACursor_gotoKeyEqual(cursor2, NULL, key)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_AFTER_UNIQUE_s,
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
            return NULL;
        }
        rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
            REDACursor_modifyReadWriteAreaSafe(cursor2, &reason));
    }
    // Both ways of opening an existing row meet here. A row no longer available gives 1, so the
    // announcement is passed over without counting as an error.
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason,
                                              PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
        *result = reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
    }
    return rw;
}

/* Stores what an announcement states in its row: the sequence number (unless unknown), the
 * distance and the path. */
int storeAnnouncement(struct PERSISTENCESyncState *me,
                      struct PERSISTENCESyncRemoteProviderSourceRW *rw,
                      const QEL_PersistenceService_Sync_Announcement *announcement,
                      struct REDAWorker *worker) {
    // The unknown number is rebuilt in the announcement's own sequence number type, which the
    // comparison below takes.
    const QEL_PersistenceService_Sync_SequenceNumber unknown = {
        PERSISTENCESyncState_g_unknownSN.high, PERSISTENCESyncState_g_unknownSN.low};
    // An unknown number leaves the stored one as it was, while distance and path are still
    // replaced. A known number is written even when it is lower than the stored one: the check
    // against going back is made earlier, in onAfterSampleReceivedFromSource.
    if (!QEL_PersistenceService_Sync_SequenceNumber_equals(&announcement->last_published_sn,
                                                           &unknown)) {
        rw->lastPublishedVirtualSN.high = announcement->last_published_sn.high;
        rw->lastPublishedVirtualSN.low = announcement->last_published_sn.low;
    }
    /* A distance comes from the network: one out of range must not wrap the selection's
     * arithmetic. */
    rw->distance = clampDistance(announcement->distance);
    // The path goes into the row's own sequence, since the announcement may be finalized as soon
    // as the call is over, as announceSourceAsProvider does.
    if (!PERSISTENCESyncState_copyGuidSeq(me, &rw->pathRemoteProviderGuids, NULL,
                                          &announcement->path_provider_guids, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "GUID sequence");
        return 0;
    }
    return 1;
}

/* Links the announced source to the provider of every local reader matched with its remote
 * provider; the cursors stay with the caller's. */
int linkToMatchedReaders(struct PERSISTENCESyncState *me, SyncCursors *cursors,
                         const struct PERSISTENCESyncRemoteProviderSourceKey *key,
                         struct REDAWorker *worker) {
    struct REDACursor *cursor6 =
        cursors->start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, worker);
    if (cursor6 == NULL) {
        return 0;
    }
    // Rows are ordered by remote provider first, so those of one provider stand together, and a
    // zero second half starts ahead of them. With rows (A, 1), (A, 2) and (B, 1) and provider A,
    // the seek lands on (A, 1), two links are made and the loop stops at (B, 1).
    struct PERSISTENCESyncRemoteProviderReaderKey first = {key->remoteProviderVirtualGuid,
                                                           DDS_GUID_ZERO};
    // With no row at or after the key there is no matched reader, which is success; the link
    // tables are then not even opened.
    if (!REDACursor_gotoKeyLargerOrEqual(cursor6, NULL, &first)) {
        return 1;
    }
    struct REDACursor *cursor4 =
        cursors->start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE, worker);
    struct REDACursor *cursor5 =
        cursors->start(me, PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE, worker);
    if (cursor4 == NULL || cursor5 == NULL) {
        return 0;
    }
    do {
        const auto *readerKey = static_cast<const PERSISTENCESyncRemoteProviderReaderKey *>(
            REDACursor_getKeyFnc(cursor6));
        const auto *readerRO = static_cast<const PERSISTENCESyncRemoteProviderReaderRO *>(
            REDACursor_getReadOnlyAreaFnc(cursor6));
        if (readerKey == NULL || readerRO == NULL) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_GET_FOR_RECORD_ss,
                                     readerKey == NULL ? "key" : "RO area",
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
            return 0;
        }
        // The test comes before the first link too: when this provider has no matched reader, the
        // seek may land straight on a row of the next provider.
        if (!DDS_GUID_equals(&readerKey->remoteProviderVirtualGuid,
                             &key->remoteProviderVirtualGuid)) {
            break;
        }
        // The first failure ends the loop, but links made before it stay. When the announcement
        // comes again they are found in place and the remaining ones are made.
        if (!PERSISTENCESyncState_associateRemoteProviderSourceToProvider(
                me, cursor4, cursor5, &key->remoteProviderVirtualGuid, &key->sourceVirtualGuid,
                &readerRO->providerVirtualGuid, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "remote provider, source, and provider");
            return 0;
        }
    } while (REDACursor_gotoNextFnc(cursor6));
    return 1;
}

/* Clears the selection of the provider source `cursor1` stands on, which chose a remote provider
 * that goes, and marks its source for the next evaluation; `providerSourceKey` receives the
 * row's key. */
int clearSelection(struct PERSISTENCESyncState *me, struct REDACursor *cursor1,
                   const struct REDAWeakReference *providerSourceWR,
                   struct PERSISTENCESyncProviderSourceKey *providerSourceKey,
                   struct REDAWorker *worker) {
    *providerSourceKey =
        *static_cast<const PERSISTENCESyncProviderSourceKey *>(REDACursor_getKeyFnc(cursor1));
    // Marked before the selection is touched, so that a failure to mark leaves the selection as it
    // was, not cleared with nobody told to evaluate the source again.
    if (!PERSISTENCESyncState_markProviderSourceRecordAsDirty(
            me, providerSourceWR, providerSourceKey, NULL,
            PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "dirtySources list");
        return 0;
    }
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncProviderSourceRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor1, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    // The reference and the GUID record the same choice and are cleared together. removeLink tests
    // the GUID, so one left behind would still count as a selection of the provider that goes.
    REDAWeakReference_invalidate(&rw->selectedRemoteProviderWR);
    rw->selectedRemoteProviderVirtualGuid = DDS_GUID_UNKNOWN;
    REDACursor_finishReadWriteArea(cursor1);
    return 1;
}

/* Removes the link `cursor4` stands on and its row in the other order, clearing the selection of
 * the provider source when it chose the remote provider. With a `provider`, `selectionCleared`
 * says so and the caller forces the filter change once; without, it is forced here per provider
 * when `forceFilterChange`. */
int removeLink(struct PERSISTENCESyncState *me, struct REDACursor *cursor4,
               struct REDACursor *cursor5, struct REDACursor *cursor1,
               const DDS_GUID_t *remoteProvider, const DDS_GUID_t *provider, int forceFilterChange,
               int *selectionCleared, struct REDAWorker *worker) {
    // Two weak references are followed: from the link row to its row in the other order, and from
    // there to the provider source that both belong to. A gap anywhere in this chain fails the
    // call before anything is changed.
    const auto *ro4 = static_cast<const PERSISTENCESyncRemoteProviderSourceProviderRO *>(
        REDACursor_getReadOnlyAreaFnc(cursor4));
    const PERSISTENCESyncSourceProviderRemoteProviderRO *ro5 = NULL;
    struct PERSISTENCESyncProviderSourceRW providerSource;
    if (ro4 == NULL ||
        !REDACursor_gotoWeakReference(cursor5, NULL, &ro4->sourceProviderRemoteProviderRecordWR) ||
        (ro5 = static_cast<const PERSISTENCESyncSourceProviderRemoteProviderRO *>(
             REDACursor_getReadOnlyAreaFnc(cursor5))) == NULL ||
        !REDACursor_gotoWeakReference(cursor1, NULL, &ro5->providerSourceRecordWR) ||
        !REDACursor_copyReadWriteArea(cursor1, NULL, &providerSource, sizeof(providerSource))) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_s,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    // A selection that names another remote provider does not depend on this link and is left
    // alone. The clearing has to come before the removals, because ro5 points into the row that
    // cursor5 is about to remove.
    if (DDS_GUID_equals(&providerSource.selectedRemoteProviderVirtualGuid, remoteProvider)) {
        struct PERSISTENCESyncProviderSourceKey providerSourceKey;
        if (!clearSelection(me, cursor1, &ro5->providerSourceRecordWR, &providerSourceKey,
                            worker)) {
            return 0;
        }
        // The flag is set here but not reset, so it gathers over the caller's whole loop: one
        // cleared selection among many links is enough.
        if (provider != NULL) {
            *selectionCleared = 1;
        } else if (forceFilterChange &&
                   me->syncStateListener.forceFilterChangeForProvider != NULL) {
            me->syncStateListener.forceFilterChangeForProvider(
                me->syncStateListener.listenerData, &providerSourceKey.providerVirtualGuid);
        }
    }
    // The row in the other order goes first. The row under cursor4 holds the reference that leads
    // to it, so a failure here leaves the pair still reachable from that side.
    if (!REDACursor_removeRecord(cursor5, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE);
        return 0;
    }
    if (!REDACursor_removeRecord(cursor4, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// Lets a later not-alive announcement, which is looked up by its instance handle, find the key of
// its row. A handle already in the map keeps its first entry, and the call still gives 1.
int PERSISTENCESyncState_assertHandleToRemoteProviderSourceKey(
    struct PERSISTENCESyncState *me, const DDS_InstanceHandle_t *handle,
    const struct PERSISTENCESyncRemoteProviderSourceKey *key, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, handle, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, key, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncMutexGuard guard("state mutex", me->stateMutex);
    if (!guard.held()) {
        return 0;
    }
    int ok = 1;
    struct PERSISTENCESyncHandleToAnnouncementData *data = NULL;
    (data = qel::osapi::allocateObject<PERSISTENCESyncHandleToAnnouncementData>(
         PERSISTENCELog_path(SUBMODULE)));
    if (data == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "handle to announcement data buffer");
        ok = 0;
    } else {
        data->handle = *handle;
        data->key = *key;
        int existed = 0;
        // Once inserted, the block belongs to the list until removeHandleToAnnouncement takes it
        // out. When the insertion fails or the handle is already there, the block is still owned
        // here and has to be freed.
        if (REDASkiplist_assertNodeEA(me->handleToAnnouncementKeyList, &existed, data) == NULL) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "handle to announcement data node");
            QELOsapiHeap_free(data);
            ok = 0;
        } else if (existed) {
            QELOsapiHeap_free(data);
        }
    }
    // The mutex is left explicitly, and not just by the guard going out of scope, so that a
    // failure to leave it turns the result into 0.
    return guard.leave() ? ok : 0;
}

// `data` only tells which entry is meant, so a caller may pass a copy on its stack; what is freed
// is the block that the list held.
int PERSISTENCESyncState_removeHandleToAnnouncement(
    struct PERSISTENCESyncState *me, struct PERSISTENCESyncHandleToAnnouncementData *data) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, data, return 0);
    SyncMutexGuard guard("state mutex", me->stateMutex);
    if (!guard.held()) {
        return 0;
    }
    QELOsapiHeap_free(REDASkiplist_removeNodeEA(me->handleToAnnouncementKeyList, data));
    return guard.leave() ? 1 : 0;
}

/* The key the handle stands for, in `found` when `*present`; 0 when the map could not be read. */
static int findHandle(struct PERSISTENCESyncState *me, const DDS_InstanceHandle_t *handle,
                      struct PERSISTENCESyncHandleToAnnouncementData *found, int *present) {
    SyncMutexGuard guard("state mutex", me->stateMutex);
    if (!guard.held()) {
        return 0;
    }
    // Only the handle of the probe is set, so the order of the list must depend on the handle
    // alone and never on the key.
    struct PERSISTENCESyncHandleToAnnouncementData probe;
    probe.handle = *handle;
    int precise = 0;
    // The search can come back with a node that is merely near the place of the handle; `precise`
    // tells whether it is the entry asked for.
    struct REDASkiplistNode *node =
        REDASkiplist_findNode(me->handleToAnnouncementKeyList, &probe, &precise);
    *present = node != NULL && precise;
    // Copied out while the mutex is held: once it is left, another thread may remove the entry and
    // free it.
    if (*present) {
        *found = *static_cast<PERSISTENCESyncHandleToAnnouncementData *>(
            REDASkiplistNode_getUserData(node));
    }
    return guard.leave() ? 1 : 0;
}

// Makes the pair of link rows for one remote provider, source and local provider, along with the
// provider source row they lead to. Link rows already there are kept, so repeating the call for a
// linked triple gives 1 and changes neither of them.
int PERSISTENCESyncState_associateRemoteProviderSourceToProvider(
    struct PERSISTENCESyncState *me, struct REDACursor *remoteProviderSourceProviderCursor,
    struct REDACursor *sourceProviderRemoteProviderCursor,
    const DDS_GUID_t *remoteProviderVirtualGuid, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderSourceProviderCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceProviderRemoteProviderCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    struct REDACursor *cursor4 = remoteProviderSourceProviderCursor;
    struct REDACursor *cursor5 = sourceProviderRemoteProviderCursor;

    // The provider source row comes first, because a link row stores a weak reference to it.
    struct REDAWeakReference providerSourceWR = REDA_WEAK_REFERENCE_INVALID;
    if (!PERSISTENCESyncState_assertProviderSource(me, &providerSourceWR, NULL, providerVirtualGuid,
                                                   sourceVirtualGuid, 0, 0,
                                                   &DDS_SEQUENCE_NUMBER_ZERO, 1, worker)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_s,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    /* The caller's cursors: only the locks taken here are given back. */
    SyncTableGuard lock4(cursor4);
    SyncTableGuard lock5(cursor5);
    int reason = 0;
    struct REDAWeakReference linkWR = REDA_WEAK_REFERENCE_INVALID;
    int created5 = 0;
    // The same three GUIDs are used in two orders. For remote provider R, source S and provider P
    // this key is (S, P, R) and the next is (R, S, P); the second order lets
    // removeAllRemoteProvideSourceProviderLinks scan the links of R as one run of rows.
    struct PERSISTENCESyncSourceProviderRemoteProviderKey key5 = {
        *sourceVirtualGuid, *providerVirtualGuid, *remoteProviderVirtualGuid};
    struct PERSISTENCESyncRemoteProviderSourceProviderKey key4 = {
        *remoteProviderVirtualGuid, *sourceVirtualGuid, *providerVirtualGuid};
    // The seeks run without locks, and a table is locked only when a row has to be made, so a
    // triple that is already linked passes through on seeks alone.
    if (!REDACursor_gotoKeyEqual(cursor5, NULL, &key5)) {
        struct PERSISTENCESyncSourceProviderRemoteProviderRO ro5 = {providerSourceWR};
        if (!lock5.take() ||
            !REDACursor_assertRecord(cursor5, &reason, &key5, &ro5, &linkWR, NULL)) {
            return linkFailure(PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE);
        }
        created5 = 1;
    }
    if (REDACursor_gotoKeyEqual(cursor4, NULL, &key4)) {
        return 1;
    }
    if (!lock4.take()) {
        return linkFailure(PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE);
    }
    // A row that was there already has not given its reference yet. It is sought again under the
    // lock, since it may have been removed after the first seek. A row made above has already left
    // its reference in linkWR, with its table locked.
    if (!created5) {
        if (!lock5.take()) {
            return linkFailure(PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE);
        }
        if (!REDACursor_gotoKeyEqual(cursor5, NULL, &key5) ||
            !REDACursor_getWeakReference(cursor5, NULL, &linkWR)) {
            PERSISTENCELog_local(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_SOURCEPROVIDERREMOTEPROVIDERWR);
            return 0;
        }
    }
    struct PERSISTENCESyncRemoteProviderSourceProviderRO ro4 = {linkWR};
    // This row is made last because it stores the reference to the other one.
    if (!REDACursor_assertRecord(cursor4, &reason, &key4, &ro4, NULL, NULL)) {
        return linkFailure(PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE);
    }
    return 1;
}

// Steps already done stay done when a later one fails. Announcing again completes the rest, since
// the row, the map entry and the links are all accepted when they exist already.
int PERSISTENCESyncState_onAliveDataAnnouncement(
    struct PERSISTENCESyncState *me, const QEL_PersistenceService_Sync_Announcement *announcement,
    const DDS_InstanceHandle_t *announcementHandle, struct REDAExclusiveArea *drEa,
    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, announcement, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, announcementHandle, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    struct PERSISTENCESyncRemoteProviderSourceKey key;
    // The GUIDs are copied as 16 bytes because the announcement carries them in a type of its own,
    // not as DDS_GUID_t.
    memcpy(key.remoteProviderVirtualGuid.value, announcement->provider_virtual_guid.value, 16);
    memcpy(key.sourceVirtualGuid.value, announcement->source_virtual_guid.value, 16);
    PERSISTENCELog_local(
        SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_ALIVE_ANNOUNCEMENT_PROVIDER_SOURCE_LAST_GGdud,
        SYNC_GUID_ARGS(&key.remoteProviderVirtualGuid), SYNC_GUID_ARGS(&key.sourceVirtualGuid),
        (int)announcement->last_published_sn.high, (unsigned)announcement->last_published_sn.low,
        (int)announcement->distance);

    // One holder serves this function and linkToMatchedReaders, so the cursors started there live
    // as long as this one.
    SyncCursors cursors;
    struct REDACursor *cursor2 =
        cursors.start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, worker);
    if (cursor2 == NULL) {
        return 0;
    }
    int result = 0;
    struct PERSISTENCESyncRemoteProviderSourceRW *rw =
        openAnnouncedRow(cursor2, &key, drEa, &result);
    // A `result` of 1 means that the row is no longer available: the announcement is passed over,
    // and neither a map entry nor links are made for it.
    if (rw == NULL) {
        return result;
    }
    if (!storeAnnouncement(me, rw, announcement, worker)) {
        return 0;
    }
    // `rw` must not be used past this point; the steps below work from the key alone. Closing the
    // area here also keeps it from being held while the state mutex and the other tables are used.
    REDACursor_finishReadWriteArea(cursor2);
    if (!PERSISTENCESyncState_assertHandleToRemoteProviderSourceKey(me, announcementHandle, &key,
                                                                    worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "handle to remote provider source key");
        return 0;
    }
    return linkToMatchedReaders(me, &cursors, &key, worker);
}

// With a source, the scan covers the rows of the remote provider and that source; without one it
// covers all rows of the remote provider and steps over those of other local providers. With links
// (R, S1, P1), (R, S1, P2) and (R, S2, P1), giving S1 alone removes the first two, and giving P1
// alone removes the first and the third.
int PERSISTENCESyncState_removeAllRemoteProvideSourceProviderLinks(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *remoteProviderVirtualGuid,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *providerVirtualGuid,
    int forceFilterChange, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return 0);
    // The case refused is both filters NULL. Either one is enough, and both together narrow the
    // call to a single link.
    PERSISTENCELog_precondition(SUBMODULE, sourceVirtualGuid == NULL && providerVirtualGuid == NULL,
                                return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors cursors;
    // Both link tables stay locked over the whole scan, so no other worker can add or remove a row
    // between the two removals of a pair.
    struct REDACursor *cursor4 =
        cursors.startLocked(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE, worker);
    struct REDACursor *cursor5 =
        cursors.startLocked(me, PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE, worker);
    struct REDACursor *cursor1 = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker);
    if (cursor4 == NULL || cursor5 == NULL || cursor1 == NULL) {
        return 0;
    }
    // The parts that are not given as a starting point are filled with zero GUIDs, so that the
    // seek lands on the first row of the run. The provider is left zero even when it is given, as
    // the loop filters on it.
    struct PERSISTENCESyncRemoteProviderSourceProviderKey first = {
        *remoteProviderVirtualGuid,
        sourceVirtualGuid != NULL ? *sourceVirtualGuid : DDS_GUID_t(DDS_GUID_ZERO), DDS_GUID_ZERO};
    if (!REDACursor_gotoKeyLargerOrEqual(cursor4, NULL, &first)) {
        return 1;
    }
    int selectionCleared = 0;
    for (;;) {
        const auto *key4 = static_cast<const PERSISTENCESyncRemoteProviderSourceProviderKey *>(
            REDACursor_getKeyFnc(cursor4));
        if (key4 == NULL) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_GET_KEY_FOR_RECORD_s,
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE);
            return 0;
        }
        // Rows are in key order, so the first one outside the run ends the scan. The provider has
        // no part in this test: without a source, rows of other providers can stand between two
        // that match.
        if (!DDS_GUID_equals(&key4->remoteProviderVirtualGuid, remoteProviderVirtualGuid) ||
            (sourceVirtualGuid != NULL &&
             !DDS_GUID_equals(&key4->sourceVirtualGuid, sourceVirtualGuid))) {
            break;
        }
        if ((providerVirtualGuid == NULL ||
             DDS_GUID_equals(&key4->providerVirtualGuid, providerVirtualGuid)) &&
            !removeLink(me, cursor4, cursor5, cursor1, remoteProviderVirtualGuid,
                        providerVirtualGuid, forceFilterChange, &selectionCleared, worker)) {
            return 0;
        }
        // The cursor steps on from its row even when removeLink has just removed that row, so the
        // scan relies on it keeping its place across a removal.
        if (!REDACursor_gotoNextFnc(cursor4)) {
            break;
        }
    }
    // The provider may have lost its selection for several sources, yet the filter change is
    // forced once, after the last link has gone. Without a provider, removeLink has already done
    // it for each selection it cleared.
    if (providerVirtualGuid != NULL && selectionCleared && forceFilterChange &&
        me->syncStateListener.forceFilterChangeForProvider != NULL) {
        me->syncStateListener.forceFilterChangeForProvider(me->syncStateListener.listenerData,
                                                           providerVirtualGuid);
    }
    return 1;
}

// Undoes what the alive announcement set up. A handle with no entry, a row that is missing and a
// row no longer available all give 1, so a repeated not-alive announcement is not an error.
int PERSISTENCESyncState_onNotAliveDataAnnouncement(struct PERSISTENCESyncState *me,
                                                    const DDS_InstanceHandle_t *announcementHandle,
                                                    DDS_InstanceStateKind instanceState,
                                                    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, announcementHandle, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors cursors;
    // Locked before the lookup, because the row found is going to be removed. The state mutex is
    // then taken and left inside this lock, in findHandle and again when the entry is removed.
    struct REDACursor *cursor2 =
        cursors.startLocked(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, worker);
    if (cursor2 == NULL) {
        return 0;
    }
    struct PERSISTENCESyncHandleToAnnouncementData entry;
    int present = 0;
    if (!findHandle(me, announcementHandle, &entry, &present)) {
        return 0;
    }
    if (!present) {
        /* A provider that has published nothing of a source announces it disposed, also when it
         * never announced it alive (its application writer left before it took a sample), and a
         * reader that joins late may get only that dispose: there is nothing here to remove. */
        PERSISTENCELog_local(SYNC_SUBMODULE,
                             PERSISTENCE_SYNC_LOG_NOT_ALIVE_ANNOUNCEMENT_NEVER_ALIVE);
        return 1;
    }
    if (!REDACursor_gotoKeyEqual(cursor2, NULL, &entry.key)) {
        /* The row went another way: the entry would otherwise stay for good. */
        if (!PERSISTENCESyncState_removeHandleToAnnouncement(me, &entry)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                     "handle to announcement");
            return 0;
        }
        return 1;
    }
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor2, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason,
                                              PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
        return reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
    }
    // No source sequence is given here, whereas storeAnnouncement passes the announced path. The
    // row's sequence has to be dealt with now, while its area is open and before the row is
    // removed.
    if (!PERSISTENCESyncState_copyGuidSeq(me, &rw->pathRemoteProviderGuids, NULL, NULL, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "GUID sequence");
        return 0;
    }
    // A dispose passes 0 and forces no filter change; another not-alive state, such as no writers,
    // passes 1. Selections of the remote provider are cleared and their sources marked dirty in
    // both cases.
    if (!PERSISTENCESyncState_removeAllRemoteProvideSourceProviderLinks(
            me, &entry.key.remoteProviderVirtualGuid, &entry.key.sourceVirtualGuid, NULL,
            instanceState != DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                 "remote provider source provider links");
        return 0;
    }
    // The row goes after its links, so a failure among the links leaves it in place. Its area is
    // still open during the removal and is closed just after.
    if (!REDACursor_removeRecord(cursor2, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    REDACursor_finishReadWriteArea(cursor2);
    // The map entry goes last: as long as it is there, a repeated not-alive announcement can still
    // find the key after a failure in the steps above.
    if (!PERSISTENCESyncState_removeHandleToAnnouncement(me, &entry)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                 "handle to announcement");
        return 0;
    }
    return 1;
}

// Takes a received sample as news that the source has published up to `sequenceNumber`. With the
// row at 9, sample 7 changes nothing and gives 1, while sample 10 is announced and moves the row
// on.
int PERSISTENCESyncState_onAfterSampleReceivedFromSource(struct PERSISTENCESyncState *me,
                                                         const DDS_GUID_t *sourceVirtualGuid,
                                                         const DDS_SequenceNumber_t *sequenceNumber,
                                                         struct REDAExclusiveArea *drEa,
                                                         struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sequenceNumber, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    /* A take hands out one instance's samples after another's, not in the order the source
     * wrote them (and a dispose that came while its instance had unread samples with that
     * instance's last sample): the row keeps the furthest. */
    if (sourceRowReached(me, sourceVirtualGuid, sequenceNumber, worker)) {
        return 1;
    }
    return PERSISTENCESyncState_announceSourceAsProvider(me, sourceVirtualGuid, sequenceNumber,
                                                         drEa, worker);
}

// Enters the source as a remote provider of itself, at distance 0, by building an alive
// announcement and passing it down the usual path. The number is not compared with the stored one
// here, so a caller that may hold an older one checks first, as onAfterSampleReceivedFromSource
// does. `source` and `lastPublishedSn` are read without a check and must not be NULL.
int PERSISTENCESyncState_announceSourceAsProvider(struct PERSISTENCESyncState *me,
                                                  const DDS_GUID_t *source,
                                                  const DDS_SequenceNumber_t *lastPublishedSn,
                                                  struct REDAExclusiveArea *ea,
                                                  struct REDAWorker *worker) {
    QEL_PersistenceService_Sync_Announcement announcement;
    if (!QEL_PersistenceService_Sync_Announcement_initialize(&announcement)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                 "sync announcement");
        return 0;
    }
    memcpy(announcement.source_virtual_guid.value, source->value, 16);
    memcpy(announcement.provider_virtual_guid.value, source->value, 16);
    announcement.distance = 0;
    announcement.last_published_sn.high = lastPublishedSn->high;
    announcement.last_published_sn.low = lastPublishedSn->low;
    DDS_InstanceHandle_t handle;
    // The handle is derived from the source's GUID, so repeated calls for one source meet the same
    // map entry and do not add new ones.
    DDS_GUID_to_instance_handle(source, &handle);
    const int ok =
        PERSISTENCESyncState_onAliveDataAnnouncement(me, &announcement, &handle, ea, worker);
    // A failure is logged but not returned at once, because the announcement has been initialized
    // and must be finalized on both outcomes.
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "remote provider source");
    }
    QEL_PersistenceService_Sync_Announcement_finalize(&announcement);
    return ok;
}

} // extern "C"
