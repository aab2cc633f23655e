/* The periodic pass: evaluate the dirty sources of every provider, announce what changed, purge
 * provider sources with nothing left to announce, and let the filters follow the selections. */
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncReaderState.h"
#include "persistence/sync/SyncStateInternal.h"
#include "reda/Worker.h"

#include <vector>

// Runs one pass over the tables of providers, provider sources, remote provider sources and the
// links between them. Each provider carries two dirty lists that pass the work along: evaluating a
// source from the first one stores its selection in the provider source row and marks that row in
// the second, which the announcement step then works through. The timer entry point holds the
// table area around evaluation, announcement and purge, in that order, and updates the filters
// after leaving it. Cursors are addressed by their position in each startAll list, so a helper and
// its caller must agree on that order.
#define SUBMODULE SYNC_SUBMODULE

namespace {

/* The sources of a dirty list as they are now, read inside the provider's area. The pass takes
 * one mark of each; marks added meanwhile are for the next pass. */
int dirtySources(struct REDASkiplist *list, struct REDAExclusiveArea *providerEa,
                 std::vector<DDS_GUID_t> *sources, struct REDAWorker *worker) {
    // The area covers the whole walk over the nodes, because their links and data are shared with
    // whoever adds or removes marks. The GUIDs are copied out, so the caller needs no node pointer
    // afterwards.
    SyncAreaGuard area("dirty list", worker, providerEa);
    if (!area.held()) {
        return 0;
    }
    for (struct REDASkiplistNode *node = REDASkiplist_getFirstNode(list); node != NULL;
         node = REDASkiplistNode_getNext(node)) {
        /* Both node layouts begin with the source GUID. */
        sources->push_back(*static_cast<const DDS_GUID_t *>(REDASkiplistNode_getUserData(node)));
    }
    return 1;
}

/* What the step of a dirty-list walk did with one source. */
enum class SourceStep { Failed, Skipped, Done };

/* Walks every provider's dirty list of `kind`: `onProvider(provider)` first, then `step` for each
 * source the list holds when the provider is reached; a source whose step is Done has its mark
 * taken off. 0 at the first failure. */
template <typename OnProvider, typename Step>
int walkDirtyList(struct REDACursor *providers, PERSISTENCESyncStateDirtyListKind kind,
                  struct REDAWorker *worker, OnProvider onProvider, Step step) {
    REDACursor_gotoTopFnc(providers);
    while (REDACursor_gotoNextFnc(providers)) {
        // This is a copy of the row, but its list and area pointers still refer to the provider's
        // shared objects. The steps can therefore lock and change the real dirty lists through it.
        struct PERSISTENCESyncProviderRW provider;
        if (!REDACursor_copyReadWriteArea(providers, NULL, &provider, sizeof(provider))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "provider record");
            return 0;
        }
        // Runs before the list is read, even for a provider whose list is empty, so it can prepare
        // per-provider state that the steps use.
        if (!onProvider(provider)) {
            return 0;
        }
        struct REDASkiplist *list = kind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND
                                        ? provider.dirtySources
                                        : provider.dirtyProviderSourceRecords;
        // A snapshot is taken so that the steps run without this function holding the provider's
        // area. They enter that area themselves, and they may take long, as an announcement calls
        // out to the listener.
        std::vector<DDS_GUID_t> sources;
        if (!dirtySources(list, provider.providerEa, &sources, worker)) {
            return 0;
        }
        for (const DDS_GUID_t &source : sources) {
            // A failure ends the walk with this source's mark still on, and the later sources and
            // providers keep theirs too. With sources A, B and C and a failure at B, A has lost
            // one mark while B and C stay dirty for another pass.
            const SourceStep done = step(&provider, source);
            if (done == SourceStep::Failed) {
                return 0;
            }
            if (done == SourceStep::Skipped) {
                continue;
            }
            // The mark goes only after the step has succeeded; taking it off earlier would lose
            // the work if the step then failed.
            if (!PERSISTENCESyncState_deleteNodeFromDirtyList(&provider, NULL, kind, 1, &source,
                                                              worker)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                         "node from dirty list");
                return 0;
            }
        }
    }
    return 1;
}

/* Stores a new selection (zero: none) in the provider source row. */
int storeSelection(struct REDACursor *providerSources, struct REDACursor *remoteSources,
                   const struct REDAWeakReference *providerSourceWR, const DDS_GUID_t *selected,
                   const DDS_GUID_t *source) {
    // The reference stays invalid when the selected GUID is zero, which is how a row records that
    // it has no remote provider. No remote row is looked up in that case.
    struct REDAWeakReference selectedWR = REDA_WEAK_REFERENCE_INVALID;
    static const DDS_GUID_t zero = DDS_GUID_ZERO;
    if (!DDS_GUID_equals(selected, &zero)) {
        // The key takes the remote provider first and the source second, the reverse of the
        // argument order of the link lookup by source and provider.
        struct PERSISTENCESyncRemoteProviderSourceKey key = {*selected, *source};
        if (!REDACursor_gotoKeyEqual(remoteSources, NULL, &key) ||
            !REDACursor_getWeakReference(remoteSources, NULL, &selectedWR)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_GET_WEAK_REFERENCE_TO_s,
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
            return 0;
        }
    }
    int reason = 0;
    // The row is opened only if the reference still leads to it. Either failure leaves rw NULL
    // with its cause in reason, so one check covers both.
    auto *rw = REDACursor_gotoWeakReference(providerSources, &reason, providerSourceWR)
                   ? static_cast<PERSISTENCESyncProviderSourceRW *>(
                         REDACursor_modifyReadWriteAreaSafe(providerSources, &reason))
                   : NULL;
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    // Reference and GUID have to change together: the announcement step follows the reference to
    // the remote row, while the purge judges by the GUID whether a selection exists.
    rw->selectedRemoteProviderWR = selectedWR;
    rw->selectedRemoteProviderVirtualGuid = *selected;
    REDACursor_finishReadWriteArea(providerSources);
    return 1;
}

/* Evaluates one dirty source of a provider and marks its provider source for announcement. */
int evaluateSource(struct PERSISTENCESyncState *me, const SyncCursors &c,
                   struct PERSISTENCESyncProviderRW *provider, const DDS_GUID_t *providerGuid,
                   const DDS_GUID_t *source, struct REDAWorker *worker) {
    struct REDACursor *links = c[1];
    struct REDACursor *providerSources = c[2];
    struct REDACursor *remoteSources = c[3];
    PERSISTENCELog_local(SYNC_SUBMODULE,
                         PERSISTENCE_SYNC_LOG_CHECKING_DIRTY_SOURCE_SOURCE_VIRTUAL_GG,
                         SYNC_GUID_ARGS(source), SYNC_GUID_ARGS(providerGuid));
    // Without a link between this source and provider there is nothing to evaluate. That counts as
    // success, so the walk takes the mark off instead of meeting the source again on every pass.
    if (!PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid(links, 1, source,
                                                                         providerGuid)) {
        return 1;
    }
    const auto *linkRO = static_cast<const PERSISTENCESyncSourceProviderRemoteProviderRO *>(
        REDACursor_getReadOnlyAreaFnc(links));
    if (linkRO == NULL) {
        PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RO_AREA_FOR_s,
                                 PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE);
        return 0;
    }
    // Copied by value because the evaluation below receives the same links cursor and may move it
    // away from this row.
    const struct REDAWeakReference providerSourceWR = linkRO->providerSourceRecordWR;
    struct PERSISTENCESyncSelectedRemoteProvider current = {};
    if (!PERSISTENCESyncState_getSelectedRemoteProviderInfo(
            &current, providerGuid, providerSources, &providerSourceWR, remoteSources, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "selected remote provider info");
        return 0;
    }
    int changed = 0;
    // Left uninitialised here, so it may be read only when the evaluation has set changed.
    DDS_GUID_t selected;
    if (!PERSISTENCESyncState_evaluateRemoteProvidersForSource(me, &changed, &selected, links,
                                                               remoteSources, &current, source,
                                                               providerGuid, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "evaluate remote providers for source");
        return 0;
    }
    if (changed &&
        !storeSelection(providerSources, remoteSources, &providerSourceWR, &selected, source)) {
        return 0;
    }
    // The provider source is marked even when the selection stayed the same, since its sequence
    // number, or the distance or path of the selected remote provider, may differ from the last
    // announcement. The announcement step makes that comparison, so a needless mark costs one
    // check and sends nothing.
    const struct PERSISTENCESyncProviderSourceKey key = {*providerGuid, *source};
    SyncAreaGuard area("dirty list", worker, provider->providerEa);
    if (!area.held()) {
        return 0;
    }
    if (!PERSISTENCESyncState_markProviderSourceRecordAsDirty(
            me, &providerSourceWR, &key, provider,
            PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND, worker)) {
        // The area is left before logging, so the log call does not run inside it.
        area.leave();
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "mark provider source record as dirty");
        return 0;
    }
    return 1;
}

/* The dirty list's node of the source, copied inside the provider's area; `found` 0 when the
 * source has no node any more. */
int findDirtyProviderSource(const struct PERSISTENCESyncProviderRW *provider,
                            const DDS_GUID_t *source,
                            struct PERSISTENCESyncDirtyProviderSourceData *node, int *found,
                            struct REDAWorker *worker) {
    // The walk's snapshot holds only GUIDs and was taken in an earlier stay in this area, so the
    // node has to be looked up again. Its data is copied out because the node may go once the area
    // is left.
    SyncAreaGuard area("dirty list", worker, provider->providerEa);
    if (!area.held()) {
        return 0;
    }
    // The search can return a node that is not an exact match, so a non-NULL result alone does not
    // prove that the source is in the list; precise must be set as well.
    int precise = 0;
    struct REDASkiplistNode *listNode =
        REDASkiplist_findNode(provider->dirtyProviderSourceRecords, source, &precise);
    *found = listNode != NULL && precise;
    if (*found) {
        *node = *static_cast<const PERSISTENCESyncDirtyProviderSourceData *>(
            REDASkiplistNode_getUserData(listNode));
    }
    return 1;
}

/* Notes in the provider source row what was announced last. */
int recordAnnouncement(struct PERSISTENCESyncState *me, struct REDACursor *providerSources,
                       int alive, DDS_Long distance, const DDS_SequenceNumber_t *lastPublished,
                       const struct DDS_GUIDSeq *path, struct REDAWorker *worker) {
    // The cursor must already stand on the provider source row: this function does not position it
    // but relies on the move made in announceProviderSource.
    int reason = 0;
    auto *open = static_cast<PERSISTENCESyncProviderSourceRW *>(
        REDACursor_modifyReadWriteAreaSafe(providerSources, &reason));
    if (open == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    int ok = 1;
    open->prevAnnouncementInfo.isValid = 1;
    open->prevAnnouncementInfo.isDisposed = !alive;
    // A disposal leaves the distance, sequence number and path of the last live announcement in
    // place. They cannot suppress a later one, because the change from disposed to alive forces a
    // send by itself.
    if (alive) {
        open->prevAnnouncementInfo.distance = distance;
        open->prevAnnouncementInfo.lastPublishedVirtualSN = *lastPublished;
        if (!PERSISTENCESyncState_copyGuidSeq(
                me, &open->prevAnnouncementInfo.pathRemoteProviderGuids, path, NULL, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "GUID sequence");
            ok = 0;
        }
    }
    // Reached after a failed path copy as well, so that the opened row is always finished before
    // the result is returned.
    REDACursor_finishReadWriteArea(providerSources);
    return ok;
}

/* Announces the provider source (alive through its selected remote provider `remote`, or with
 * samples of its own; else disposed) when that differs from what was announced last. Done once
 * announced (or nothing to announce), Skipped when it could not go out yet: it stays dirty and
 * unrecorded for the next pass. */
SourceStep announceIfChanged(struct PERSISTENCESyncState *me, struct REDACursor *providerSources,
                             const struct PERSISTENCESyncProviderRW *provider,
                             const struct PERSISTENCESyncProviderSourceKey *key,
                             const struct PERSISTENCESyncProviderSourceRW *rw,
                             const struct PERSISTENCESyncRemoteProviderSourceRW *remote,
                             struct REDAWorker *worker) {
    // Stands in for the path when there is no remote provider, so the comparison, the listener and
    // the recording all receive a real, empty sequence.
    static const struct DDS_GUIDSeq noPath = DDS_SEQUENCE_INITIALIZER;
    const struct DDS_GUIDSeq *path = remote != NULL ? &remote->pathRemoteProviderGuids : &noPath;
    const DDS_Long distance = remote != NULL ? remote->distance : PERSISTENCE_SYNC_MAX_DISTANCE;
    // A provider source with no selection still counts as alive once its own sequence number is
    // nonzero; it is then announced with the maximum distance and an empty path.
    const int alive =
        remote != NULL || !PERSISTENCESyncState_isZeroSequenceNumber(&rw->lastPublishedVirtualSN);
    const struct PERSISTENCESyncProviderSourceAnnouncementInfo *previous =
        &rw->prevAnnouncementInfo;
    // Both flags are 0 or 1 with opposite meanings, so equality means the state flipped. Alive 1
    // with isDisposed 1 is a return to life, and 0 with 0 is a fresh disposal; both send. A row
    // never announced sends in either state, so its first announcement can be a disposal.
    int send = !previous->isValid || (alive == previous->isDisposed);
    // Details count only while alive. If sequence number 7 at distance 2 was announced last, 8 at
    // distance 2 sends again, and so does 7 at distance 3. A source already announced as disposed
    // and still not alive sends nothing.
    if (!send && alive) {
        send = PERSISTENCESyncSequenceNumber_compare(&rw->lastPublishedVirtualSN,
                                                     &previous->lastPublishedVirtualSN) != 0 ||
               distance != previous->distance ||
               !DDS_GUIDSeq_equals(path, &previous->pathRemoteProviderGuids);
    }
    if (!send) {
        return SourceStep::Done;
    }
    const struct PERSISTENCESyncStateListener *listener = &me->syncStateListener;
    // Starts as 1 so that a callback the listener does not provide counts as delivered: the state
    // is recorded and the mark comes off.
    int sent = 1;
    if (alive && listener->sendAnnouncement != NULL) {
        sent = listener->sendAnnouncement(
            listener->listenerData, &key->sourceVirtualGuid, &key->providerVirtualGuid, distance,
            &rw->lastPublishedVirtualSN, path, provider->serviceTopic);
    } else if (!alive && listener->sendDisposeAnnouncement != NULL) {
        sent = listener->sendDisposeAnnouncement(listener->listenerData, &key->sourceVirtualGuid,
                                                 &key->providerVirtualGuid, provider->serviceTopic);
    }
    // Returning before the recording keeps the previous announcement as the basis for comparison,
    // so the next pass finds the same difference and tries again.
    if (!sent) {
        return SourceStep::Skipped;
    }
    return recordAnnouncement(me, providerSources, alive, distance, &rw->lastPublishedVirtualSN,
                              path, worker)
               ? SourceStep::Done
               : SourceStep::Failed;
}

/* Announces one dirty provider source when what it would announce changed. */
SourceStep announceProviderSource(struct PERSISTENCESyncState *me, const SyncCursors &c,
                                  const struct PERSISTENCESyncProviderRW *provider,
                                  const struct PERSISTENCESyncDirtyProviderSourceData *node,
                                  struct REDAWorker *worker) {
    struct REDACursor *providerSources = c[1];
    struct REDACursor *remoteSources = c[2];
    int reason = 0;
    // A missing row ends as Done so that the leftover mark is removed. Other reasons fail the walk
    // and keep the mark.
    if (!REDACursor_gotoWeakReference(providerSources, &reason, &node->providerSourceRecordWR)) {
        /* purged meanwhile */
        return reason == REDA_CURSOR_FAIL_REASON_NO_ROW ? SourceStep::Done : SourceStep::Failed;
    }
    struct PERSISTENCESyncProviderSourceRW rw;
    if (!REDACursor_copyReadWriteArea(providerSources, NULL, &rw, sizeof(rw))) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "provider source record");
        return SourceStep::Failed;
    }
    const struct PERSISTENCESyncProviderSourceKey key =
        *static_cast<const PERSISTENCESyncProviderSourceKey *>(
            REDACursor_getKeyFnc(providerSources));

    const struct PERSISTENCESyncRemoteProviderSourceRW *remote = NULL;
    // A selection whose row can no longer be reached is treated like no selection: remote stays
    // NULL, and the source is announced from its own samples or as disposed.
    if (REDAWeakReference_isValid(&rw.selectedRemoteProviderWR) &&
        REDACursor_gotoWeakReference(remoteSources, &reason, &rw.selectedRemoteProviderWR)) {
        // The remote row stays open through the announcement, because the path handed to the
        // listener and to recordAnnouncement points into it. It may be finished only after
        // announceIfChanged returns, whatever the outcome.
        remote = static_cast<const PERSISTENCESyncRemoteProviderSourceRW *>(
            REDACursor_modifyReadWriteAreaSafe(remoteSources, &reason));
        if (remote == NULL) {
            PERSISTENCESyncState_logModifyFailure(reason,
                                                  PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
            return SourceStep::Failed;
        }
    }
    const SourceStep step =
        announceIfChanged(me, providerSources, provider, &key, &rw, remote, worker);
    if (remote != NULL) {
        REDACursor_finishReadWriteArea(remoteSources);
    }
    return step;
}

/* The steps of the pass that run inside the table area; 0 when one of them failed (the others
 * still run). */
int evaluateSelections(struct PERSISTENCESyncState *me, struct REDAWorker *worker) {
    int ok = 1;
    if (!PERSISTENCESyncState_evaluateDirtyProviders(me, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "evaluate dirty providers");
        ok = 0;
    }
    // Follows the evaluation so that the provider sources it has just marked are announced in this
    // same pass.
    if (!PERSISTENCESyncState_sendAnnouncementsForDirtyProviderSources(me, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "send announcements for dirty provider sources");
        ok = 0;
    }
    // Comes after the announcements because a provider source that has just lost its selection
    // needs its row for the disposal to be built and recorded; purging first would leave the mark
    // pointing at no row.
    if (!PERSISTENCESyncState_purgeProviderSourceRecords(me, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "purge provider source records");
        ok = 0;
    }
    if (!PERSISTENCESyncState_updateRemoteProviderSignatures(me, NULL, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "update remote provider signatures");
        ok = 0;
    }
    return ok;
}

} // namespace

extern "C" {

// Walks the source dirty lists and lets evaluateSource handle each entry. Returns 0 at the first
// failure; sources finished before that keep their new selections.
int PERSISTENCESyncState_evaluateDirtyProviders(struct PERSISTENCESyncState *me,
                                                struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors c;
    // The positions matter: evaluateSource takes the links from 1, the provider sources from 2 and
    // the remote sources from 3, while 0 drives the walk.
    if (!c.startAll(me,
                    {PERSISTENCE_SYNC_PROVIDER_TABLE,
                     PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE,
                     PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE,
                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE},
                    worker)) {
        return 0;
    }
    // Shared by the two lambdas: the first sets it for each provider, and the second reads it for
    // that provider's sources. It stays usable because the provider cursor does not move until
    // those sources are done.
    const PERSISTENCESyncProviderKey *providerKey = NULL;
    return walkDirtyList(
        c[0], PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND, worker,
        [&](const PERSISTENCESyncProviderRW &provider) {
            providerKey =
                static_cast<const PERSISTENCESyncProviderKey *>(REDACursor_getKeyFnc(c[0]));
            PERSISTENCELog_preconditionNull(SUBMODULE, providerKey, return 0);
            PERSISTENCELog_local(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_CHECKING_PROVIDER_RECORD_N_PROVIDER_Gd,
                                 SYNC_GUID_ARGS(&providerKey->providerVirtualGuid),
                                 REDASkiplist_getNodeCount(provider.dirtySources));
            return 1;
        },
        [&](PERSISTENCESyncProviderRW *provider, const DDS_GUID_t &source) {
            return evaluateSource(me, c, provider, &providerKey->providerVirtualGuid, &source,
                                  worker)
                       ? SourceStep::Done
                       : SourceStep::Failed;
        });
}

// Walks the provider source dirty lists and announces what differs from the last announcement. An
// entry the listener could not send stays marked without stopping the walk.
int PERSISTENCESyncState_sendAnnouncementsForDirtyProviderSources(struct PERSISTENCESyncState *me,
                                                                  struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors c;
    // Here the provider sources are at 1 and the remote sources at 2, as announceProviderSource
    // expects; these positions differ from those used in the evaluation.
    if (!c.startAll(me,
                    {PERSISTENCE_SYNC_PROVIDER_TABLE, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE,
                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE},
                    worker)) {
        return 0;
    }
    return walkDirtyList(
        c[0], PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND, worker,
        [](const PERSISTENCESyncProviderRW &) { return 1; },
        [&](PERSISTENCESyncProviderRW *provider, const DDS_GUID_t &source) {
            struct PERSISTENCESyncDirtyProviderSourceData node;
            int found = 0;
            if (!findDirtyProviderSource(provider, &source, &node, &found, worker)) {
                return SourceStep::Failed;
            }
            // With the node gone there is no mark left to take off, and Skipped keeps the walk
            // from trying to delete it.
            if (!found) {
                return SourceStep::Skipped;
            }
            return announceProviderSource(me, c, provider, &node, worker);
        });
}

// Removes the provider source rows that have no selection, no samples of their own and no link
// left. An empty row with sequence number 0 goes only if no link joins its source and provider;
// one with sequence number 5 stays regardless.
int PERSISTENCESyncState_purgeProviderSourceRecords(struct PERSISTENCESyncState *me,
                                                    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors c;
    // Both tables are locked before the first row is examined, since the decision to remove rests
    // on the row and on the absence of a link. If either lock fails, nothing is removed.
    if (!c.startAll(me,
                    {PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE,
                     PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE},
                    worker) ||
        !REDACursor_lockTable(c[0], NULL) || !REDACursor_lockTable(c[1], NULL)) {
        return 0;
    }
    REDACursor_gotoTopFnc(c[0]);
    while (REDACursor_gotoNextFnc(c[0])) {
        int reason = 0;
        auto *rw = static_cast<PERSISTENCESyncProviderSourceRW *>(
            REDACursor_modifyReadWriteAreaSafe(c[0], &reason));
        if (rw == NULL) {
            PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
            // A row that is not available now is passed over and can be examined again on a later
            // pass; other reasons end the purge.
            if (reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE) {
                continue;
            }
            return 0;
        }
        /* A selection chosen as none and one cleared with its remote provider are both empty. */
        const int keep =
            !PERSISTENCESyncState_isEmptyGuid(&rw->selectedRemoteProviderVirtualGuid) ||
            !PERSISTENCESyncState_isZeroSequenceNumber(&rw->lastPublishedVirtualSN);
        const auto *key =
            static_cast<const PERSISTENCESyncProviderSourceKey *>(REDACursor_getKeyFnc(c[0]));
        // The link lookup runs only when the row itself gives no reason to stay. A kept row must
        // be finished before the cursor moves on.
        if (keep || PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid(
                        c[1], 1, &key->sourceVirtualGuid, &key->providerVirtualGuid)) {
            REDACursor_finishReadWriteArea(c[0]);
            continue;
        }
        // The path sequence and the missing range belong to the row, so both are dealt with while
        // it is still open and before its record is removed.
        if (!PERSISTENCESyncState_copyGuidSeq(me, &rw->prevAnnouncementInfo.pathRemoteProviderGuids,
                                              NULL, NULL, worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "GUID sequence");
            return 0;
        }
        PERSISTENCESyncProviderSourceRW_closeMissingRange(rw);
        if (!REDACursor_removeRecord(c[0], NULL)) {
            PERSISTENCELog_exception(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s,
                                     PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
            return 0;
        }
        REDACursor_finishReadWriteArea(c[0]);
    }
    return 1;
}

// Entry point of the pass. A failed step is remembered in the result but does not stop the later
// ones; only failing to enter or leave the table area ends the pass early.
int PERSISTENCESyncState_onSelectionEvaluationTimer(struct PERSISTENCESyncState *me,
                                                    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    int ok = 1;
    {
        SyncAreaGuard area("table EA", worker, me->tableEA);
        if (!area.held()) {
            return 0;
        }
        ok = evaluateSelections(me, worker);
        // Left explicitly rather than at the end of the scope, so that a failure to leave can be
        // seen and the filters are not updated after it.
        if (!area.leave()) {
            return 0;
        }
    }
    // Runs outside the table area and also after a failed selection step, so the filters still
    // follow whatever selections were stored.
    if (!PERSISTENCESyncState_updateServiceTopicFilters(me, NULL, 0, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update service topic filters");
        ok = 0;
    }
    return ok;
}

} // extern "C"
