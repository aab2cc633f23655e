/* Matches of remote providers (other services' persistence writers, or application writers) with
 * the local readers, and the physical writers an association has moved away from. */
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncStateInternal.h"

#define SUBMODULE SYNC_SUBMODULE

namespace {

/* How a match goes on once its association row is recorded. */
typedef enum { MATCH_LINK_SOURCES, MATCH_DONE, MATCH_AGAIN } MatchStep;

/* Records the association of the remote provider with the reader (made when new) and leaves its
 * read-write area open. A writer banned from the association ends the match; another writer
 * taking over the virtual GUID bans the old one and asks for the match again. 0 on failure. */
int recordAssociation(struct REDACursor *cursor6, const struct PERSISTENCESyncReaderRO *reader,
                      const DDS_GUID_t *physicalGuid,
                      const struct PERSISTENCESyncRemoteProviderReaderKey *key6, MatchStep *step) {
    int reason = 0;
    struct PERSISTENCESyncRemoteProviderReaderRW *rw6 = NULL;
    // No row yet means a first match: the row is made with an empty banned list, and the caller's
    // MATCH_LINK_SOURCES step stays as it was set.
    if (!REDACursor_gotoKeyEqual(cursor6, NULL, key6)) {
        // The provider GUID comes from the reader's record and goes into the read-only area, where
        // the unmatch and the service topic lookup find it again without the reader.
        struct PERSISTENCESyncRemoteProviderReaderRO ro6 = {reader->providerVirtualGuid};
        rw6 =
            static_cast<PERSISTENCESyncRemoteProviderReaderRW *>(PERSISTENCESyncState_assertRowArea(
                cursor6, PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, key6, &ro6,
                reader->readerEa));
        if (rw6 == NULL) {
            return 0;
        }
        rw6->remoteProviderPhysicalGuid = *physicalGuid;
        // The sequence has to be initialized before a later match scans it in
        // PERSISTENCESyncState_isGuidBanned or the unmatch finalizes it.
        DDS_GUIDSeq_initialize(&rw6->bannedRemoteProviderPhysicalGuidSeq);
        return 1;
    }
    rw6 = static_cast<PERSISTENCESyncRemoteProviderReaderRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor6, &reason));
    if (rw6 == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason,
                                              PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        *step = MATCH_DONE;
        // A row that is not available counts as a match with nothing left to do, so the result is
        // 1 with MATCH_DONE. A failure for another reason gives 0.
        return reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
    }
    // The banned test comes before the comparison with the current writer. A banned GUID differs
    // from the current one, so in the other order a replaced writer would look like a new takeover
    // and win the association back.
    if (PERSISTENCESyncState_isGuidBanned(rw6, physicalGuid)) {
        *step = MATCH_DONE;
        return 1;
    }
    // A repeated match by the current writer keeps MATCH_LINK_SOURCES, so its sources are linked
    // again. The second pass started by matchAgain relies on this.
    if (DDS_GUID_equals(&rw6->remoteProviderPhysicalGuid, physicalGuid)) {
        return 1;
    }
    /* Another writer took over the virtual GUID: the old one is banned and everything that hung
     * on the association is made again. */
    if (!PERSISTENCESyncState_addGuidBanned(rw6, &rw6->remoteProviderPhysicalGuid)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "banned physical GUID");
        return 0;
    }
    // Overwritten only after the old value is in the banned list, since the call above reads it
    // from this very field. With A current and B arriving, the list becomes [A] and the field B; a
    // later match from A then ends at the banned test.
    rw6->remoteProviderPhysicalGuid = *physicalGuid;
    *step = MATCH_AGAIN;
    return 1;
}

/* Undoes what hung on the association (its row stays) and matches again. */
int matchAgain(struct PERSISTENCESyncState *me, const DDS_GUID_t *remoteProviderPhysicalGuid,
               const DDS_GUID_t *remoteProviderVirtualGuid, const DDS_GUID_t *readerVirtualGuid,
               int sourceProvider, struct REDAWorker *worker) {
    // The row already names the new physical writer, so the unmatch is asked for with that GUID;
    // with the old one it would return early and leave the links. The 1 keeps the row, and with it
    // the banned list.
    if (!PERSISTENCESyncState_onSubscriptionUnmatchedI(me, remoteProviderPhysicalGuid,
                                                       remoteProviderVirtualGuid, readerVirtualGuid,
                                                       sourceProvider, 1, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unmatch remote provider");
        return 0;
    }
    // The second match finds the row with an equal physical GUID, so it goes straight on to
    // linking the sources instead of asking for yet another round.
    if (!PERSISTENCESyncState_onSubscriptionMatched(me, remoteProviderPhysicalGuid,
                                                    remoteProviderVirtualGuid, readerVirtualGuid,
                                                    sourceProvider, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "match remote provider");
        return 0;
    }
    return 1;
}

/* Puts `cursor2` on the remote provider's first source row; a source provider's own row is made
 * when new. `found` 0 when the remote provider announced no source. */
int gotoRemoteProviderSources(struct REDACursor *cursor2, const DDS_GUID_t *remoteProvider,
                              int sourceProvider, struct REDAExclusiveArea *readerEa, int *found) {
    *found = 1;
    if (!sourceProvider) {
        // The zero source GUID makes this the lowest key for the remote provider, so the search
        // lands on its first row. It can also land on a row of the next remote provider;
        // linkSources checks the key before using it.
        struct PERSISTENCESyncRemoteProviderSourceKey first = {*remoteProvider, DDS_GUID_ZERO};
        *found = REDACursor_gotoKeyLargerOrEqual(cursor2, NULL, &first);
        return 1;
    }
    // A source provider is its own source, so its row carries the same GUID in both halves of the
    // key.
    struct PERSISTENCESyncRemoteProviderSourceKey own = {*remoteProvider, *remoteProvider};
    if (REDACursor_gotoKeyEqual(cursor2, NULL, &own)) {
        return 1;
    }
    // The cursor was started without a lock because finding a row needs none here. The table is
    // locked only on this path, where a row is about to be inserted.
    if (!REDACursor_lockTable(cursor2, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_LOCK_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    auto *rw2 =
        static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(PERSISTENCESyncState_assertRowArea(
            cursor2, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, &own, NULL, readerEa));
    if (rw2 == NULL) {
        return 0;
    }
    // The new row starts with an empty path, and the area is finished at once so that it is not
    // left open while the caller links the sources.
    DDS_GUIDSeq_initialize(&rw2->pathRemoteProviderGuids);
    REDACursor_finishReadWriteArea(cursor2);
    return 1;
}

/* Links every source of the remote provider, from where `cursor2` stands, to the provider. */
int linkSources(struct PERSISTENCESyncState *me, struct REDACursor *cursor2,
                struct REDACursor *cursor4, struct REDACursor *cursor5,
                const DDS_GUID_t *remoteProvider, const DDS_GUID_t *provider,
                struct REDAWorker *worker) {
    do {
        const auto *key2 = static_cast<const PERSISTENCESyncRemoteProviderSourceKey *>(
            REDACursor_getKeyFnc(cursor2));
        // Rows of one remote provider lie next to each other in key order, so the first foreign
        // key ends the walk. With rows (P,A), (P,B), (Q,A) and remote provider P, A and B are
        // linked and the walk stops at Q. Standing on a foreign row from the start links nothing
        // and still succeeds.
        if (key2 == NULL || !DDS_GUID_equals(&key2->remoteProviderVirtualGuid, remoteProvider)) {
            break;
        }
        // The source GUID is copied out of the row's key, so the call below gets an address that
        // does not point into the table.
        const DDS_GUID_t source = key2->sourceVirtualGuid;
        if (!PERSISTENCESyncState_associateRemoteProviderSourceToProvider(
                me, cursor4, cursor5, remoteProvider, &source, provider, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "remote provider, source, and provider");
            // The first failure ends the walk; links made for earlier sources are not undone here.
            return 0;
        }
    } while (REDACursor_gotoNextFnc(cursor2));
    return 1;
}

} // namespace

extern "C" {

// Scans the banned list from the front and stops at the first equal GUID. A null row or GUID
// counts as not banned rather than as an error.
int PERSISTENCESyncState_isGuidBanned(const struct PERSISTENCESyncRemoteProviderReaderRW *rw,
                                      const DDS_GUID_t *physicalGuid) {
    if (rw == NULL || physicalGuid == NULL) {
        return 0;
    }
    for (DDS_Long i = 0; i < DDS_GUIDSeq_get_length(&rw->bannedRemoteProviderPhysicalGuidSeq);
         ++i) {
        if (DDS_GUID_equals(DDS_GUIDSeq_get_reference(&rw->bannedRemoteProviderPhysicalGuidSeq, i),
                            physicalGuid)) {
            return 1;
        }
    }
    return 0;
}

// Appends one GUID to the list and does not look for duplicates. The row's read-write area must be
// open for change, as recordAssociation leaves it. On failure no GUID is appended, and the caller
// must not replace the current writer.
int PERSISTENCESyncState_addGuidBanned(struct PERSISTENCESyncRemoteProviderReaderRW *rw,
                                       const DDS_GUID_t *physicalGuid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, rw, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, physicalGuid, return 0);
    struct DDS_GUIDSeq *banned = &rw->bannedRemoteProviderPhysicalGuidSeq;
    const DDS_Long length = DDS_GUIDSeq_get_length(banned);
    // This is the largest 32-bit signed value; one more would overflow the length + 1 below.
    if (length == 2147483647) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "banned list sequence is full");
        return 0;
    }
    // Length and maximum both grow by one, so the new slot is the old length: with two banned
    // GUIDs the length becomes 3 and the GUID goes to index 2.
    if (!DDS_GUIDSeq_ensure_length(banned, length + 1, length + 1)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "banned list sequence");
        return 0;
    }
    *DDS_GUIDSeq_get_reference(banned, length) = *physicalGuid;
    return 1;
}

// Handles a match in stages: the association row, the remote provider's source rows, the links
// from each source to the local provider, and for a source provider the announcement of itself. A
// banned writer yields 1 like a completed match, so the result does not tell whether links were
// made.
int PERSISTENCESyncState_onSubscriptionMatched(struct PERSISTENCESyncState *me,
                                               const DDS_GUID_t *remoteProviderPhysicalGuid,
                                               const DDS_GUID_t *remoteProviderVirtualGuid,
                                               const DDS_GUID_t *readerVirtualGuid,
                                               int sourceProvider, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderPhysicalGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    PERSISTENCELog_local(
        SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_SUBSCRIPTION_MATCHED_PHYSICAL_VIRTUAL_READER_GGGd,
        SYNC_GUID_ARGS(remoteProviderPhysicalGuid), SYNC_GUID_ARGS(remoteProviderVirtualGuid),
        SYNC_GUID_ARGS(readerVirtualGuid), sourceProvider);

    // The reader has to be recorded before its first match: its record supplies the provider GUID
    // for the association and the exclusive area used for new rows. Without it the match fails
    // before a table is changed.
    struct PERSISTENCESyncReaderRO reader;
    struct PERSISTENCESyncReaderKey readerKey = {*readerVirtualGuid};
    int exists = 0;
    if (!PERSISTENCESyncState_copyRecordByKey(me, &exists, NULL, 0, &reader, sizeof(reader),
                                              PERSISTENCE_SYNC_READER_TABLE, &readerKey, worker) ||
        !exists) {
        return 0;
    }

    SyncCursors cursors;
    struct REDACursor *cursor6 =
        cursors.startLocked(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, worker);
    if (cursor6 == NULL) {
        return 0;
    }
    const struct PERSISTENCESyncRemoteProviderReaderKey key6 = {*remoteProviderVirtualGuid,
                                                                *readerVirtualGuid};
    // Preset to the ordinary course, because recordAssociation writes the step only when the match
    // ends early or has to be repeated.
    MatchStep step = MATCH_LINK_SOURCES;
    const int recorded =
        recordAssociation(cursor6, &reader, remoteProviderPhysicalGuid, &key6, &step);
    // Covers both a failure (0) and a match that needs no further work (1), since `recorded`
    // already holds the right result for each.
    if (!recorded || step == MATCH_DONE) {
        return recorded;
    }
    if (step == MATCH_AGAIN) {
        // The cursors are given up first, because the unmatch and the new match start and lock
        // their own on the same association table.
        cursors.finishAll();
        return matchAgain(me, remoteProviderPhysicalGuid, remoteProviderVirtualGuid,
                          readerVirtualGuid, sourceProvider, worker);
    }
    // recordAssociation leaves the area open after success, so it is closed here once the writer
    // is recorded and before the other tables are visited.
    REDACursor_finishReadWriteArea(cursor6);

    struct REDACursor *cursor2 =
        cursors.start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, worker);
    if (cursor2 == NULL) {
        return 0;
    }
    int found = 0;
    if (!gotoRemoteProviderSources(cursor2, remoteProviderVirtualGuid, sourceProvider,
                                   reader.readerEa, &found)) {
        return 0;
    }
    // A remote provider may match before it has announced a source. The association row stays
    // recorded, and the match counts as done.
    if (!found) {
        return 1;
    }
    // Each link is kept in two tables, one per lookup direction, so both are locked before the
    // first source is linked.
    struct REDACursor *cursor4 =
        cursors.startLocked(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE, worker);
    struct REDACursor *cursor5 =
        cursors.startLocked(me, PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE, worker);
    if (cursor4 == NULL || cursor5 == NULL ||
        !linkSources(me, cursor2, cursor4, cursor5, remoteProviderVirtualGuid,
                     &reader.providerVirtualGuid, worker)) {
        return 0;
    }
    // Only a source provider goes on to be announced as a provider of its own data; for others the
    // links complete the match.
    if (!sourceProvider) {
        return 1;
    }
    // All cursors are finished before the announcement, which gets the state and the worker and
    // none of the cursors held here.
    cursors.finishAll();
    return PERSISTENCESyncState_announceSourceAsProvider(
        me, remoteProviderVirtualGuid, &PERSISTENCESyncState_g_unknownSN, reader.readerEa, worker);
}

// Removes what a match set up, in the reverse sense: the source's liveliness, then the links, then
// the association row. With keepRemoteProviderReaderRecord set it stops before the row, which is
// how matchAgain clears the links without losing the banned list.
int PERSISTENCESyncState_onSubscriptionUnmatchedI(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *remoteProviderPhysicalGuid,
    const DDS_GUID_t *remoteProviderVirtualGuid, const DDS_GUID_t *readerVirtualGuid,
    int sourceProvider, int keepRemoteProviderReaderRecord, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderPhysicalGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    PERSISTENCELog_local(
        SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_SUBSCRIPTION_UNMATCHED_PHYSICAL_VIRTUAL_READER_GGG,
        SYNC_GUID_ARGS(remoteProviderPhysicalGuid), SYNC_GUID_ARGS(remoteProviderVirtualGuid),
        SYNC_GUID_ARGS(readerVirtualGuid));
    SyncCursors cursors;
    struct REDACursor *cursor6 =
        cursors.startLocked(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, worker);
    if (cursor6 == NULL) {
        return 0;
    }
    struct PERSISTENCESyncRemoteProviderReaderKey key6 = {*remoteProviderVirtualGuid,
                                                          *readerVirtualGuid};
    // Unlike a late unmatch from a replaced writer, an association that was never recorded is an
    // error.
    if (!REDACursor_gotoKeyEqual(cursor6, NULL, &key6)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        return 0;
    }
    // Only the physical GUID is read from this copy. The banned sequence in it is left alone and
    // is finalized later through the row itself.
    struct PERSISTENCESyncRemoteProviderReaderRW rw6;
    if (!REDACursor_copyReadWriteArea(cursor6, NULL, &rw6, sizeof(rw6))) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_COPY_RECORD_RW_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        return 0;
    }
    // An unmatch from a writer that has been replaced must not tear down its successor's links. If
    // A gave way to B, the row holds B, so A's unmatch changes nothing and succeeds.
    if (!DDS_GUID_equals(&rw6.remoteProviderPhysicalGuid, remoteProviderPhysicalGuid)) {
        return 1;
    }
    const auto *ro6 = static_cast<const PERSISTENCESyncRemoteProviderReaderRO *>(
        REDACursor_getReadOnlyAreaFnc(cursor6));
    if (ro6 == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                 "remote provider source provider links");
        return 0;
    }
    // Taken by value, because the links are removed by this GUID after the read-only area was
    // consulted.
    const DDS_GUID_t provider = ro6->providerVirtualGuid;
    // The loss of a source provider is handled like an instance left without writers, with the
    // instance handle built from its virtual GUID. A failure here is logged and the links are
    // still removed.
    if (sourceProvider) {
        DDS_InstanceHandle_t handle;
        DDS_GUID_to_instance_handle(remoteProviderVirtualGuid, &handle);
        if (!PERSISTENCESyncState_onNotAliveDataAnnouncement(
                me, &handle, DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                     "remote provider source");
        }
    }
    // The links go before the row, because the row is what tells which provider they lead to. If
    // their removal fails, the row stays.
    if (!PERSISTENCESyncState_removeAllRemoteProvideSourceProviderLinks(
            me, remoteProviderVirtualGuid, NULL, &provider, 1, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                 "remote provider source provider links");
        return 0;
    }
    if (keepRemoteProviderReaderRecord) {
        return 1;
    }
    // Here a row that cannot be modified for whatever reason is a failure, while recordAssociation
    // accepts one that is not available.
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncRemoteProviderReaderRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor6, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason,
                                              PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        return 0;
    }
    // The sequence owns its own memory, so it is released while the row can still be reached;
    // removing the row first would leak it.
    DDS_GUIDSeq_finalize(&rw->bannedRemoteProviderPhysicalGuidSeq);
    if (!REDACursor_removeRecord(cursor6, NULL)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        return 0;
    }
    return 1;
}

// The 0 asks for the association row to go as well. The banned list goes with it, so a later match
// starts with an empty one and a writer banned before can match again.
int PERSISTENCESyncState_onSubscriptionUnmatched(struct PERSISTENCESyncState *me,
                                                 const DDS_GUID_t *remoteProviderPhysicalGuid,
                                                 const DDS_GUID_t *remoteProviderVirtualGuid,
                                                 const DDS_GUID_t *readerVirtualGuid,
                                                 int sourceProvider, struct REDAWorker *worker) {
    return PERSISTENCESyncState_onSubscriptionUnmatchedI(
        me, remoteProviderPhysicalGuid, remoteProviderVirtualGuid, readerVirtualGuid,
        sourceProvider, 0, worker);
}

// Works in two lookups: the associations of the remote provider are searched for a reader that
// serves the given local provider, and that reader's record then gives the topic. NULL stands for
// no such association as well as for a failed lookup.
struct PERSISTENCEServiceTopic *PERSISTENCESyncState_getServiceTopicForRemoteProvider(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *providerVirtualGuid,
    const DDS_GUID_t *remoteProviderVirtualGuid, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return NULL);
    PERSISTENCELog_precondition(
        SUBMODULE, DDS_GUID_equals(remoteProviderVirtualGuid, &DDS_GUID_UNKNOWN), return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return NULL);
    int found = 0;
    DDS_GUID_t reader = DDS_GUID_ZERO;
    {
        // The block limits the cursors to the search, so the reader table is read afterwards
        // without this one in use. Only the reader GUID, copied by value, leaves the block.
        SyncCursors cursors;
        struct REDACursor *cursor =
            cursors.start(me, PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE, worker);
        if (cursor == NULL) {
            return NULL;
        }
        // A zero reader GUID starts the search at the remote provider's lowest key.
        struct PERSISTENCESyncRemoteProviderReaderKey first = {*remoteProviderVirtualGuid,
                                                               DDS_GUID_ZERO};
        if (REDACursor_gotoKeyLargerOrEqual(cursor, NULL, &first)) {
            do {
                const auto *key = static_cast<const PERSISTENCESyncRemoteProviderReaderKey *>(
                    REDACursor_getKeyFnc(cursor));
                const auto *ro = static_cast<const PERSISTENCESyncRemoteProviderReaderRO *>(
                    REDACursor_getReadOnlyAreaFnc(cursor));
                // Reaching another remote provider's row means the group is exhausted, so `found`
                // stays 0.
                if (key == NULL || ro == NULL ||
                    !DDS_GUID_equals(&key->remoteProviderVirtualGuid, remoteProviderVirtualGuid)) {
                    break;
                }
                // The first hit wins. When several readers serve the same provider, the topic
                // comes from the one with the lowest key.
                if (DDS_GUID_compare(&ro->providerVirtualGuid, providerVirtualGuid) == 0) {
                    reader = key->readerVirtualGuid;
                    found = 1;
                }
            } while (!found && REDACursor_gotoNextFnc(cursor));
        }
    }
    if (!found) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_NO_REMOTE_PROVIDER_RECORD_GGs,
                                 SYNC_GUID_ARGS(remoteProviderVirtualGuid),
                                 SYNC_GUID_ARGS(providerVirtualGuid),
                                 PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE);
        return NULL;
    }
    struct PERSISTENCESyncReaderRO readerRO;
    struct PERSISTENCESyncReaderKey readerKey = {reader};
    // The association can outlast the reader's record, so a copy that succeeds without finding the
    // reader is also reported as an error.
    int exists = 0;
    if (!PERSISTENCESyncState_copyRecordByKey(me, &exists, NULL, 0, &readerRO, sizeof(readerRO),
                                              PERSISTENCE_SYNC_READER_TABLE, &readerKey, worker) ||
        !exists) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_s,
                                 PERSISTENCE_SYNC_READER_TABLE);
        return NULL;
    }
    // The pointer is copied out of the reader record; nothing here holds the topic or the record
    // for the caller.
    return readerRO.serviceTopic;
}

} // extern "C"
