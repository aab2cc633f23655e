/* The choice, per local provider and source, of the remote provider that fills the provider's
 * gaps: the furthest in sequence numbers, then the closest to the source, then the shortest path,
 * with a threshold that keeps a working selection from flapping. A provider that misses a range
 * of the source (it matched the source late) does not take the source itself: a late reader gets
 * no history from it, so only other providers can fill that range. */
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#include "persistence/sync/SyncReaderState.h"
#include "persistence/sync/SyncStateInternal.h"

// Decides for one local provider and one source whether another remote provider should be
// selected. PERSISTENCESyncState_getSelectedRemoteProviderInfo first takes a snapshot of the
// present selection, then PERSISTENCESyncState_evaluateRemoteProvidersForSource walks the
// provider's links and weighs each remote provider against that snapshot. An Evaluation carries
// the best candidate so far through the walk and writes straight into the caller's outputs. The
// snapshot has to come before the walk, because the walk overwrites the previous sequence numbers
// from which a stalled selection is told from an advancing one. The link cursor has to stand on
// the provider's first link when the walk begins.
#define SUBMODULE SYNC_SUBMODULE

namespace {

// Widens to 64 bits and turns a negative value into 0, so a difference of two results stays within
// -(2^31 - 1) and 2^31 - 1.
long long clampToDistance(DDS_Long value) {
    return value < 0 ? 0 : value;
}

/* What the evaluation of the remote providers of one source for one local provider has found so
 * far: the selection it keeps (`current`, NULL when it lets it go), the best candidate and
 * whether the selection changed to `chosen`. */
struct Evaluation {
    // The snapshot is only read here; letting a selection go clears `current`, not the snapshot.
    // Its rw and pathLength are filled only when its key is set.
    const PERSISTENCESyncSelectedRemoteProvider *selected;
    const DDS_GUID_t *sourceVirtualGuid;
    const DDS_GUID_t *localProviderGuid;
    unsigned int threshold;
    const PERSISTENCESyncRemoteProviderSourceKey *current;
    // Set once, before the first candidate is weighed, and kept for the whole walk, even after a
    // candidate has won.
    PERSISTENCESyncSelectionSituation situation;
    // The values to beat: those of the current selection if it is kept, else the starting values,
    // until a candidate replaces them.
    PERSISTENCESyncCandidate best;
    // Points to the caller's output, as does `chosen`. Set to 1 with `chosen` still zero, it means
    // that the selection was let go and nothing took its place.
    int *changed;
    DDS_GUID_t *chosen;
};

/* The current selection is the candidate to beat, unless it must be let go. */
void startFromCurrentSelection(Evaluation *e) {
    const PERSISTENCESyncSelectedRemoteProvider *selected = e->selected;
    if (e->current != NULL && selected->hasMissingRange &&
        DDS_GUID_equals(&e->current->remoteProviderVirtualGuid, e->sourceVirtualGuid)) {
        /* The source gives nothing of the range this provider missed: only other providers can. */
        e->current = NULL;
        *e->changed = 1;
    }
    // Also reached when the block above has just let the selection go. The situation then stays at
    // no current selection and the starting values remain the ones to beat.
    if (e->current == NULL) {
        return;
    }
    // For example, with this provider in the remote one's path, this provider at 50 and the remote
    // one at 40, the selection goes. At 50 and 50 it goes only if the remote GUID is the lower
    // one, so two providers that selected each other do not both let go on a tie.
    if (selected->isProviderInPath &&
        (DDS_GUID_compare(&e->current->remoteProviderVirtualGuid, e->localProviderGuid) < 0 ||
         PERSISTENCESyncSequenceNumber_compare(&selected->lastPublishedVirtualSN,
                                               &selected->rw.lastPublishedVirtualSN) > 0)) {
        /* Two services that selected each other: the one ahead lets go (it does not get its
         * samples through the other), else the one with the higher GUID. */
        e->current = NULL;
        *e->changed = 1;
        return;
    }
    // These come from the snapshot, not from the table, so they stay the same while the walk moves
    // the cursor and marks records.
    e->best.sequenceNumber = selected->rw.lastPublishedVirtualSN;
    e->best.distance = selected->rw.distance;
    e->best.pathLength = selected->pathLength;
    // The previous value is the mark left by evaluateRemoteProvider at an earlier evaluation: 120
    // then and 120 now is stalled, 120 then and 125 now is advancing. A stalled selection is
    // easier to replace (see PERSISTENCESyncState_isBetterCandidate).
    e->situation =
        PERSISTENCESyncSequenceNumber_compare(&selected->rw.lastPublishedVirtualSN,
                                              &selected->rw.prevLastPublishedVirtualSN) == 0
            ? PERSISTENCE_SYNC_CURRENT_SELECTION_STALLED
            : PERSISTENCE_SYNC_CURRENT_SELECTION_ADVANCING;
}

/* Whether a remote provider of the source may fill the local provider's gap in place of the
 * current selection. */
int isCandidate(const Evaluation *e, const DDS_GUID_t *remoteProviderGuid,
                const PERSISTENCESyncRemoteProviderSourceRW *rw, int providerInPath) {
    const PERSISTENCESyncSelectedRemoteProvider *selected = e->selected;
    /* A provider whose path holds this one but that is ahead of it cannot have all its samples
     * through it: it keeps a selection it has overtaken. Passing it over would leave this
     * provider's gap unfilled for good. */
    const int ahead = PERSISTENCESyncSequenceNumber_compare(&selected->lastPublishedVirtualSN,
                                                            &rw->lastPublishedVirtualSN) < 0;
    // Being level does not count as ahead: with this provider at 50, a remote one at 50 whose path
    // holds it is passed over as a loop, while one at 51 goes on to the checks below.
    if (providerInPath && !ahead) {
        PERSISTENCELog_local(
            SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_LOOP_DETECTED_LOCAL_PROVIDER_IS_GG,
            SYNC_GUID_ARGS(remoteProviderGuid), SYNC_GUID_ARGS(e->sourceVirtualGuid));
        return 0;
    }
    if (selected->hasMissingRange && DDS_GUID_equals(remoteProviderGuid, e->sourceVirtualGuid)) {
        /* Not a candidate while a range is missing (see startFromCurrentSelection). */
        return 0;
    }
    // A remote provider behind this one has nothing further to give: with this provider at 30, one
    // at 29 is refused and one at 30 is accepted. The current selection is left out because its
    // values are already the ones to beat; with a threshold of 0 it would otherwise win against
    // itself and be reported as a change.
    return PERSISTENCESyncSequenceNumber_compare(&selected->lastPublishedVirtualSN,
                                                 &rw->lastPublishedVirtualSN) <= 0 &&
           (e->current == NULL ||
            DDS_GUID_compare(remoteProviderGuid, &e->current->remoteProviderVirtualGuid) != 0);
}

/* A candidate that beats the best so far becomes the selection. */
void weighCandidate(Evaluation *e, const DDS_GUID_t *remoteProviderGuid,
                    const PERSISTENCESyncRemoteProviderSourceRW *rw) {
    const struct PERSISTENCESyncCandidate candidate = {
        rw->lastPublishedVirtualSN, rw->distance,
        DDS_GUIDSeq_get_length(&rw->pathRemoteProviderGuids)};
    if (!PERSISTENCESyncState_isBetterCandidate(e->situation, &e->best, &candidate, e->threshold)) {
        PERSISTENCELog_local(SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_NO_CHANGE_IN_SELECTION_REMOTE_G,
                             SYNC_GUID_ARGS(remoteProviderGuid));
        return;
    }
    *e->changed = 1;
    // Later candidates have to beat this one under the same situation, threshold included. With an
    // advancing selection at distance 5, a threshold of 2, and level sequence numbers and path
    // lengths, a candidate at 3 wins and a following one at 2 does not, as it gains only 1. The
    // order of the links can therefore matter.
    e->best = candidate;
    *e->chosen = *remoteProviderGuid;
    PERSISTENCELog_local(
        SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_NEW_SELECTED_REMOTE_PROVIDER_LOCAL_GGGddu,
        SYNC_GUID_ARGS(e->localProviderGuid), SYNC_GUID_ARGS(e->sourceVirtualGuid),
        SYNC_GUID_ARGS(remoteProviderGuid), (int)candidate.distance,
        (int)candidate.sequenceNumber.high, (unsigned)candidate.sequenceNumber.low);
}

/* Weighs the remote provider the link cursor stands on, if it announced the source, and marks
 * where it stood for the next evaluation. */
int evaluateRemoteProvider(Evaluation *e, struct REDACursor *linkCursor,
                           struct REDACursor *remoteProviderSourceCursor) {
    // Returns 1 to go on with the next link, also when this remote provider is passed over, and 0
    // to abort the whole evaluation.
    const auto *link = static_cast<const PERSISTENCESyncSourceProviderRemoteProviderKey *>(
        REDACursor_getKeyFnc(linkCursor));
    PERSISTENCELog_precondition(SUBMODULE, link == NULL, return 0);
    const struct PERSISTENCESyncRemoteProviderSourceKey key = {link->remoteProviderVirtualGuid,
                                                               *e->sourceVirtualGuid};
    // A link without a record for this source is no error: there are no announced values to weigh,
    // so the walk goes on.
    if (!REDACursor_gotoKeyEqual(remoteProviderSourceCursor, NULL, &key)) {
        return 1;
    }
    int reason = 0;
    auto *rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
        REDACursor_modifyReadWriteAreaSafe(remoteProviderSourceCursor, &reason));
    if (rw == NULL) {
        PERSISTENCESyncState_logModifyFailure(reason,
                                              PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
        // A record that is not available is passed over and the others are still weighed; any
        // other reason ends the evaluation.
        return reason == REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE;
    }
    int providerInPath = 0;
    if (!PERSISTENCESyncState_findGuidInGuidSeq(&rw->pathRemoteProviderGuids, e->localProviderGuid,
                                                &providerInPath)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "error while finding local provider in path to source");
        // Each way out after the area was obtained has to finish it, this failure included.
        REDACursor_finishReadWriteArea(remoteProviderSourceCursor);
        return 0;
    }
    if (isCandidate(e, &key.remoteProviderVirtualGuid, rw, providerInPath)) {
        weighCandidate(e, &key.remoteProviderVirtualGuid, rw);
    }
    // Done for refused remote providers too, so that one selected later already has a mark to
    // measure its progress from. It does not affect the present evaluation, whose situation comes
    // from the snapshot taken before.
    rw->prevLastPublishedVirtualSN = rw->lastPublishedVirtualSN;
    REDACursor_finishReadWriteArea(remoteProviderSourceCursor);
    return 1;
}

} // namespace

extern "C" {

// Compares in the order sequence number, distance, path length, with rules that depend on the
// situation. Positive differences of distance and path favour the candidate, since they are the
// best value minus the candidate's. Returns 0 for a NULL argument as well as for a candidate that
// does not win.
int PERSISTENCESyncState_isBetterCandidate(PERSISTENCESyncSelectionSituation situation,
                                           const struct PERSISTENCESyncCandidate *best,
                                           const struct PERSISTENCESyncCandidate *candidate,
                                           unsigned int threshold) {
    PERSISTENCELog_preconditionNull(SUBMODULE, best, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, candidate, return 0);
    const int sequence =
        PERSISTENCESyncSequenceNumber_compare(&candidate->sequenceNumber, &best->sequenceNumber);
    /* Announced values come from other services: taken within [0, 2^31 - 1] and subtracted in
     * 64 bits, a huge or negative one cannot wrap into a small difference. */
    const long long distance =
        clampToDistance(best->distance) - clampToDistance(candidate->distance);
    const long long path =
        clampToDistance(best->pathLength) - clampToDistance(candidate->pathLength);
    const long long t = threshold;
    switch (situation) {
    // Without a selection to protect, the threshold plays no part and the first field that differs
    // decides. Against sequence 100, distance 2, path 3, a candidate with 100, 1, 9 wins by
    // distance and one with 100, 2, 2 by path, while 99, 0, 0 loses.
    case PERSISTENCE_SYNC_NO_CURRENT_SELECTION:
        return sequence > 0 || (sequence == 0 && (distance > 0 || (distance == 0 && path > 0)));
    // Being further in sequence is enough to replace a selection that no longer moves; at the same
    // sequence number a gain of at least the threshold is needed. Against 100 at distance 3, a
    // candidate with 101 at distance 9 wins.
    case PERSISTENCE_SYNC_CURRENT_SELECTION_STALLED:
        return sequence > 0 || (sequence == 0 && (distance >= t || path >= t));
    // Being further in sequence is not enough while the selection still moves; it only must not be
    // behind. Either gain suffices: with a threshold of 2, a path shorter by 2 wins even if the
    // distance is greater.
    case PERSISTENCE_SYNC_CURRENT_SELECTION_ADVANCING:
        return sequence >= 0 && (distance >= t || path >= t);
    }
    // Reached only for a situation outside the three cases; the candidate then loses.
    return 0;
}

// The return value tells whether the search could run, and `found` tells its result: a GUID that
// is absent, or an empty sequence, gives 1 with `found` at 0.
int PERSISTENCESyncState_findGuidInGuidSeq(const struct DDS_GUIDSeq *guidSeq,
                                           const DDS_GUID_t *guid, int *found) {
    PERSISTENCELog_preconditionNull(SUBMODULE, guidSeq, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, found, return 0);
    *found = 0;
    for (DDS_Long i = 0; i < DDS_GUIDSeq_get_length(guidSeq); ++i) {
        if (DDS_GUID_equals(DDS_GUIDSeq_get_reference(guidSeq, i), guid)) {
            *found = 1;
            break;
        }
    }
    return 1;
}

// Steps through the links of one source and provider: startIteration nonzero goes to the first,
// zero to the next. With links (S1,P1,R1), (S1,P1,R2) and (S1,P2,R1), S1 and P1 give R1, then R2,
// then 0. A return of 0 does not tell the end of the links from a cursor that could not move.
int PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid(
    struct REDACursor *sourceProviderRemoteProviderCursor, int startIteration,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *providerVirtualGuid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceProviderRemoteProviderCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    if (startIteration) {
        // The zero GUID stands in for the remote provider so that the search starts at the front
        // of the pair's links, whichever remote providers they name.
        struct PERSISTENCESyncSourceProviderRemoteProviderKey first = {
            *sourceVirtualGuid, *providerVirtualGuid, DDS_GUID_ZERO};
        if (!REDACursor_gotoKeyLargerOrEqual(sourceProviderRemoteProviderCursor, NULL, &first)) {
            return 0;
        }
    } else if (!REDACursor_gotoNextFnc(sourceProviderRemoteProviderCursor)) {
        return 0;
    }
    const auto *key = static_cast<const PERSISTENCESyncSourceProviderRemoteProviderKey *>(
        REDACursor_getKeyFnc(sourceProviderRemoteProviderCursor));
    // The cursor may have moved on to another pair's link. The walk relies on the links of one
    // pair lying next to each other, and ends at the first that differs.
    return key != NULL && DDS_GUID_equals(&key->sourceVirtualGuid, sourceVirtualGuid) &&
           DDS_GUID_equals(&key->providerVirtualGuid, providerVirtualGuid);
}

// Fills the snapshot for the evaluation. Having no usable selection is a success with `key` at
// NULL; rw and pathLength are then left untouched, so callers have to test `key` before reading
// them. Both cursors are moved.
int PERSISTENCESyncState_getSelectedRemoteProviderInfo(
    struct PERSISTENCESyncSelectedRemoteProvider *selected, const DDS_GUID_t *providerVirtualGuid,
    struct REDACursor *providerSourceCursor, const struct REDAWeakReference *providerSourceCursorWR,
    struct REDACursor *remoteProviderSourceCursor, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, selected, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceCursorWR, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderSourceCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    if (!REDACursor_gotoWeakReference(providerSourceCursor, NULL, providerSourceCursorWR)) {
        PERSISTENCELog_exception(SYNC_SUBMODULE,
                                 PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_FROM_WEAK_s,
                                 PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE);
        return 0;
    }
    struct PERSISTENCESyncProviderSourceRW providerSource;
    if (!REDACursor_copyReadWriteArea(providerSourceCursor, NULL, &providerSource,
                                      sizeof(providerSource))) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "provider source record");
        return 0;
    }
    // Cleared first, as the search that sets it runs only when a selected record is found.
    selected->isProviderInPath = 0;
    selected->lastPublishedVirtualSN = *PERSISTENCESyncProviderSource_heldThrough(&providerSource);
    selected->hasMissingRange = PERSISTENCESyncProviderSource_missesRange(&providerSource);
    const auto *providerSourceKey = static_cast<const PERSISTENCESyncProviderSourceKey *>(
        REDACursor_getKeyFnc(providerSourceCursor));
    PERSISTENCELog_preconditionNull(SUBMODULE, providerSourceKey, return 0);
    selected->key = NULL;
    if (REDAWeakReference_isValid(&providerSource.selectedRemoteProviderWR)) {
        int reason = 0;
        if (REDACursor_gotoWeakReference(remoteProviderSourceCursor, &reason,
                                         &providerSource.selectedRemoteProviderWR)) {
            // Nothing is written to the record: the area is held while its values are copied and
            // its path is searched, then finished.
            auto *rw = static_cast<PERSISTENCESyncRemoteProviderSourceRW *>(
                REDACursor_modifyReadWriteAreaSafe(remoteProviderSourceCursor, &reason));
            if (rw != NULL) {
                selected->rw = *rw;
                selected->pathLength = DDS_GUIDSeq_get_length(&rw->pathRemoteProviderGuids);
                if (!PERSISTENCESyncState_findGuidInGuidSeq(&rw->pathRemoteProviderGuids,
                                                            providerVirtualGuid,
                                                            &selected->isProviderInPath)) {
                    PERSISTENCELog_exception(
                        SUBMODULE, QEL_LOG_ANY_s,
                        "error while finding local provider in path to source");
                    REDACursor_finishReadWriteArea(remoteProviderSourceCursor);
                    return 0;
                }
                // A pointer and not a copy: the evaluation still reads it after this cursor has
                // moved to other records, so it has to stay valid until the walk ends.
                selected->key = static_cast<const PERSISTENCESyncRemoteProviderSourceKey *>(
                    REDACursor_getKeyFnc(remoteProviderSourceCursor));
                REDACursor_finishReadWriteArea(remoteProviderSourceCursor);
            } else if (reason != REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE) {
                PERSISTENCESyncState_logModifyFailure(
                    reason, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
                return 0;
            }
        } else if (reason != REDA_CURSOR_FAIL_REASON_NO_ROW) {
            PERSISTENCELog_exception(SYNC_SUBMODULE,
                                     PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_FROM_WEAK_s,
                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE);
            return 0;
        }
    }
    if (selected->key != NULL) {
        PERSISTENCELog_local(SYNC_SUBMODULE,
                             PERSISTENCE_SYNC_LOG_CURRENT_SELECTED_REMOTE_PROVIDER_FOR_GGG,
                             SYNC_GUID_ARGS(&providerSourceKey->sourceVirtualGuid),
                             SYNC_GUID_ARGS(&providerSourceKey->providerVirtualGuid),
                             SYNC_GUID_ARGS(&selected->key->remoteProviderVirtualGuid));
    } else {
        PERSISTENCELog_local(SYNC_SUBMODULE,
                             PERSISTENCE_SYNC_LOG_NO_SELECTED_REMOTE_PROVIDER_FOR_GG,
                             SYNC_GUID_ARGS(&providerSourceKey->sourceVirtualGuid),
                             SYNC_GUID_ARGS(&providerSourceKey->providerVirtualGuid));
    }
    return 1;
}

// Reports in remoteProviderChanged and remoteProviderVirtualGuid what to do with the selection: 0
// keeps it, 1 with a GUID replaces it, 1 with the zero GUID drops it. The outputs count only when
// 1 is returned, since a failure midway can leave them partly set.
int PERSISTENCESyncState_evaluateRemoteProvidersForSource(
    struct PERSISTENCESyncState *me, int *remoteProviderChanged,
    DDS_GUID_t *remoteProviderVirtualGuid, struct REDACursor *sourceProviderRemoteProviderCursor,
    struct REDACursor *remoteProviderSourceCursor,
    const struct PERSISTENCESyncSelectedRemoteProvider *selected,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *localProviderGuid,
    struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderChanged, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceProviderRemoteProviderCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProviderSourceCursor, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, selected, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, localProviderGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    const unsigned int threshold = me->property.minimumDistanceThreshold;
    // Distances and path lengths are clamped to 31 bits, so no gain could reach a larger
    // threshold.
    PERSISTENCELog_precondition(SUBMODULE, threshold > 2147483647u, return 0);
    PERSISTENCELog_local(SYNC_SUBMODULE,
                         PERSISTENCE_SYNC_LOG_EVALUATING_REMOTE_PROVIDERS_FOR_SOURCE_GG,
                         SYNC_GUID_ARGS(sourceVirtualGuid), SYNC_GUID_ARGS(localProviderGuid));
    // Both outputs are cleared before the selection is examined, because the steps below only ever
    // set them.
    DDS_GUID_zero(remoteProviderVirtualGuid);
    *remoteProviderChanged = 0;
    // The starting values are the weakest to beat: sequence 0 at the maximum distance and path
    // length. They hold only if no current selection is kept.
    Evaluation evaluation = {selected,
                             sourceVirtualGuid,
                             localProviderGuid,
                             threshold,
                             selected->key,
                             PERSISTENCE_SYNC_NO_CURRENT_SELECTION,
                             {{0, 0}, PERSISTENCE_SYNC_MAX_DISTANCE, PERSISTENCE_SYNC_MAX_DISTANCE},
                             remoteProviderChanged,
                             remoteProviderVirtualGuid};
    startFromCurrentSelection(&evaluation);
    // The first link is evaluated before the cursor moves, so the caller has to have placed it
    // with a successful PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid call with
    // startIteration set. The loop then passes 0 to continue from there.
    do {
        if (!evaluateRemoteProvider(&evaluation, sourceProviderRemoteProviderCursor,
                                    remoteProviderSourceCursor)) {
            return 0;
        }
    } while (PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid(
        sourceProviderRemoteProviderCursor, 0, sourceVirtualGuid, localProviderGuid));
    return 1;
}

} // extern "C"
