/* Damped propagation of selection changes to the persisted topics' synchronisation filters: a
 * provider's selection is summarised in a signature at every pass, and a new signature reaches the
 * topic once it has been stable long enough, or has been pending long enough, or at once when
 * forced. */
#include "persistence/sync/SyncState.h"

#include <string.h>

#include <vector>

#include "persistence/sync/SyncContentFilterBuilder.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncStateInternal.h"
#include "xtypes/Md5.hpp"

// Each provider row carries two signatures: the one computed from its current selections and the
// one its topic last applied. One step recomputes the first and counts the passes it stayed the
// same; the next compares the two, decides which providers are due, builds a list of their
// selections and hands it to the listener's `onFilterChange`. Only a delivery the listener accepts
// is copied back as applied, so any other outcome leaves the two signatures as they were. The
// recomputation has to come before the comparison, as in `PERSISTENCESyncState_forceFilterChange`,
// or the decision rests on the selections of an earlier pass.
#define SUBMODULE SYNC_SUBMODULE

namespace {

/* Goes to the given provider, or to the first one; 0 when there is none. */
int gotoFirstProvider(struct REDACursor *cursor, const DDS_GUID_t *provider) {
    // Callers pair this with a loop condition of `provider == NULL`, so a given provider is
    // handled once and NULL walks the whole table.
    if (provider != NULL) {
        struct PERSISTENCESyncProviderKey key = {*provider};
        return REDACursor_gotoKeyEqual(cursor, NULL, &key);
    }
    REDACursor_gotoTopFnc(cursor);
    return REDACursor_gotoNextFnc(cursor);
}

/* The digest of the provider's ordered (source, selected remote provider) pairs; 0 when a row
 * could not be read. */
int computeSignature(struct REDACursor *providerSourceCursor, const DDS_GUID_t *provider,
                     struct QELOsapiHash *signature, int *hasSources) {
    *hasSources = 0;
    // The zero source guid sorts before the provider's other keys, so the search lands on its
    // first row. This relies on the table being ordered by provider first and source second.
    struct PERSISTENCESyncProviderSourceKey first = {*provider, DDS_GUID_ZERO};
    // Having no row at or after this key is a success: `hasSources` stays 0 and `signature` is
    // left untouched.
    if (!REDACursor_gotoKeyLargerOrEqual(providerSourceCursor, NULL, &first)) {
        return 1;
    }
    std::vector<uint8_t> stream;
    do {
        const auto *key = static_cast<const PERSISTENCESyncProviderSourceKey *>(
            REDACursor_getKeyFnc(providerSourceCursor));
        // The search may land on, or the walk run into, a row of another provider. Rows of one
        // provider are adjacent, so the first foreign key ends the walk.
        if (key == NULL || !DDS_GUID_equals(&key->providerVirtualGuid, provider)) {
            break;
        }
        // This is a bitwise copy: the path buffer and the missing numbers it points to still
        // belong to the table row and must not be released here.
        struct PERSISTENCESyncProviderSourceRW rw;
        if (!REDACursor_copyReadWriteArea(providerSourceCursor, NULL, &rw, sizeof(rw))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                     "PROVIDER_SOURCE RW area");
            return 0;
        }
        // Each row adds 32 bytes, source then selection, so three sources give 96. A source
        // without a selection is included too, so gaining or losing one changes the digest.
        // Sequence numbers are left out: a source that merely advances does not count as a
        // selection change.
        stream.insert(stream.end(), key->sourceVirtualGuid.value,
                      key->sourceVirtualGuid.value + 16);
        stream.insert(stream.end(), rw.selectedRemoteProviderVirtualGuid.value,
                      rw.selectedRemoteProviderVirtualGuid.value + 16);
    } while (REDACursor_gotoNextFnc(providerSourceCursor));
    if (stream.empty()) {
        return 1;
    }
    *hasSources = 1;
    const std::array<uint8_t, 16> digest = qel::xtypes::md5(stream.data(), stream.size());
    // Clearing the whole structure first gives the bytes not written below a fixed value, so equal
    // selections yield equal signatures.
    memset(signature, 0, sizeof(*signature));
    memcpy(signature->value, digest.data(), digest.size());
    /* A computed digest has a length, so it never equals the nil value. */
    signature->length = static_cast<unsigned char>(digest.size());
    signature->flags = 1;
    return 1;
}

/* A provider whose new signature is to reach its topic. */
struct DueChange {
    DDS_GUID_t provider;
    struct PERSISTENCEServiceTopic *serviceTopic;
    // The signature as it stood when the change was found due. Recording this copy, rather than
    // the row's value at delivery time, keeps a selection that changed in between pending.
    struct QELOsapiHash signature;
};

/* Counts the pass on the provider rows (all, or the given one) and gathers the providers whose
 * change is due. */
void collectDueChanges(struct PERSISTENCESyncState *me, const DDS_GUID_t *provider, int force,
                       std::vector<DueChange> *due, struct REDAWorker *worker) {
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_TABLE, worker);
    if (cursor == NULL || !gotoFirstProvider(cursor, provider)) {
        return;
    }
    do {
        int reason = 0;
        auto *rw = static_cast<PERSISTENCESyncProviderRW *>(
            REDACursor_modifyReadWriteAreaSafe(cursor, &reason));
        if (rw == NULL) {
            PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_TABLE);
            // A row that is not available is skipped, and `continue` still evaluates the loop
            // condition and so moves on. Any other reason ends the walk, but the providers
            // gathered so far are still delivered.
            if (reason != REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE) {
                return;
            }
            continue;
        }
        // A forced call makes the provider due even when its signature equals the applied one, and
        // leaves the period counters alone.
        int isDue = force;
        // Two limits apply while the signatures differ. With a stable count of 3 and a maximum of
        // 5, a selection that changes once reads 0, 1, 2, 3 unchanged periods and is due on the
        // fourth pass. One that changes at every pass keeps that count at 0 and is due on the
        // fifth, through the elapsed count.
        if (!force &&
            QELOsapiHash_compare(&rw->lastSignatureApplied, &rw->remoteProviderSignature) != 0) {
            ++rw->elapsedSelectionPeriodsSinceLastChange;
            /* At least, not exactly: a change that came due in a pass that could not deliver
             * it is delivered by a later one. */
            isDue = rw->elapsedSelectionPeriodsSinceLastChange >=
                        me->property.maxRemoteProviderChangePeriodCount ||
                    rw->signatureSelectionPeriodCount >= me->property.stableProviderPeriodCount;
        }
        if (isDue) {
            const auto *key =
                static_cast<const PERSISTENCESyncProviderKey *>(REDACursor_getKeyFnc(cursor));
            // Values are copied out because the row is released just below, before the delivery
            // uses them.
            due->push_back(
                DueChange{key->providerVirtualGuid, rw->serviceTopic, rw->remoteProviderSignature});
        }
        REDACursor_finishReadWriteArea(cursor);
    } while (provider == NULL && REDACursor_gotoNextFnc(cursor));
}

/* Records on the provider row that its topic applied the change; 0 when the table could not be
 * read. */
int markApplied(struct PERSISTENCESyncState *me, const DueChange *change,
                struct REDAWorker *worker) {
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_TABLE, worker);
    if (cursor == NULL) {
        return 0;
    }
    struct PERSISTENCESyncProviderKey key = {change->provider};
    int reason = 0;
    // A row that is gone or cannot be modified is passed over and still returns 1, so the caller
    // goes on with the other providers. If the row still exists, its change stays pending and is
    // delivered again.
    auto *rw = REDACursor_gotoKeyEqual(cursor, NULL, &key)
                   ? static_cast<PERSISTENCESyncProviderRW *>(
                         REDACursor_modifyReadWriteAreaSafe(cursor, &reason))
                   : NULL;
    if (rw != NULL) {
        // The next change starts its wait from zero. The unchanged-period count is not touched
        // here; it restarts when a different signature is computed.
        rw->elapsedSelectionPeriodsSinceLastChange = 0;
        QELOsapiHash_copy(&rw->lastSignatureApplied, &change->signature);
    }
    return 1;
}

} // namespace

extern "C" {

// Runs over every provider when `providerVirtualGuid` is NULL. Each call counts as one selection
// period for the providers it visits, so an extra call brings a pending change closer to its
// stable limit.
int PERSISTENCESyncState_updateRemoteProviderSignatures(struct PERSISTENCESyncState *me,
                                                        const DDS_GUID_t *providerVirtualGuid,
                                                        struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors cursors;
    struct REDACursor *providers = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_TABLE, worker);
    struct REDACursor *providerSources =
        cursors.start(me, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker);
    int ok = providers != NULL && providerSources != NULL;
    if (ok && gotoFirstProvider(providers, providerVirtualGuid)) {
        do {
            int reason = 0;
            auto *rw = static_cast<PERSISTENCESyncProviderRW *>(
                REDACursor_modifyReadWriteAreaSafe(providers, &reason));
            if (rw == NULL) {
                PERSISTENCESyncState_logModifyFailure(reason, PERSISTENCE_SYNC_PROVIDER_TABLE);
                // An unavailable row only misses the count of this pass and the result stays 1;
                // any other failure stops the walk and is reported.
                if (reason != REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE) {
                    ok = 0;
                    break;
                }
                continue;
            }
            const auto *key =
                static_cast<const PERSISTENCESyncProviderKey *>(REDACursor_getKeyFnc(providers));
            struct QELOsapiHash signature = QEL_OSAPI_HASH_NIL;
            int hasSources = 0;
            if (!computeSignature(providerSources, &key->providerVirtualGuid, &signature,
                                  &hasSources)) {
                // This exit leaves the loop before the release at its end, so the row has to be
                // released here.
                REDACursor_finishReadWriteArea(providers);
                ok = 0;
                break;
            }
            // A provider without source rows keeps its stored signature and count, so it never
            // shows a change on account of having nothing to select.
            if (hasSources) {
                if (QELOsapiHash_compare(&signature, &rw->remoteProviderSignature) != 0) {
                    QELOsapiHash_copy(&rw->remoteProviderSignature, &signature);
                    // The pass that first sees a new signature counts as 0 stable periods; only
                    // later passes with the same value add to it.
                    rw->signatureSelectionPeriodCount = 0;
                } else {
                    ++rw->signatureSelectionPeriodCount;
                }
            }
            REDACursor_finishReadWriteArea(providers);
        } while (providerVirtualGuid == NULL && REDACursor_gotoNextFnc(providers));
    }
    return ok;
}

// Fills `list` with one entry per source that has a selection. On 0 the list may be partly filled;
// the caller still finalizes it but must not deliver it.
int PERSISTENCESyncState_getFilterChangeInfoForProvider(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *providerVirtualGuid,
    struct PERSISTENCESyncFilterChangeInfoList *list, struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, list, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    SyncCursors cursors;
    struct REDACursor *cursor = cursors.start(me, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker);
    if (cursor == NULL) {
        return 0;
    }
    /* The selections are gathered first and the lookups made after: a lookup uses other tables'
     * cursors of this worker. */
    struct Entry {
        DDS_GUID_t source;
        DDS_GUID_t remote;
        // The sequence number through which the provider already holds the source, not always the
        // last it published.
        DDS_SequenceNumber_t last;
    };
    std::vector<Entry> entries;
    int ok = 1;
    struct PERSISTENCESyncProviderSourceKey first = {*providerVirtualGuid, DDS_GUID_ZERO};
    if (REDACursor_gotoKeyLargerOrEqual(cursor, NULL, &first)) {
        do {
            const auto *key =
                static_cast<const PERSISTENCESyncProviderSourceKey *>(REDACursor_getKeyFnc(cursor));
            if (key == NULL || !DDS_GUID_equals(&key->providerVirtualGuid, providerVirtualGuid)) {
                break;
            }
            // The copy lives for one turn of the loop, so what
            // `PERSISTENCESyncProviderSource_heldThrough` points to is copied into the entry at
            // once.
            struct PERSISTENCESyncProviderSourceRW rw;
            if (!REDACursor_copyReadWriteArea(cursor, NULL, &rw, sizeof(rw))) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                         "provider source record");
                ok = 0;
                break;
            }
            // Sources without a selection give no entry, although they count in the signature. A
            // provider whose selections are all empty therefore yields an empty list and a
            // successful result.
            if (!PERSISTENCESyncState_isEmptyGuid(&rw.selectedRemoteProviderVirtualGuid)) {
                /* From where the provider misses samples, when it misses a range. */
                entries.push_back(Entry{key->sourceVirtualGuid,
                                        rw.selectedRemoteProviderVirtualGuid,
                                        *PERSISTENCESyncProviderSource_heldThrough(&rw)});
            }
        } while (REDACursor_gotoNextFnc(cursor));
    }
    cursors.finishAll();
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        // The topic is only tested for existence, not used. One selected remote provider without a
        // topic fails the whole list, so the filters are not changed for only some of the sources.
        if (PERSISTENCESyncState_getServiceTopicForRemoteProvider(
                me, providerVirtualGuid, &entries[i].remote, worker) == NULL) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "service topic for provider-source record");
            ok = 0;
        } else if (!PERSISTENCESyncFilterChangeInfoList_addChangeInfo(
                       list, &entries[i].source, &entries[i].remote, &entries[i].last)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                     "filter change info list");
            ok = 0;
        }
    }
    return ok;
}

// Past the preconditions the result is 1 even when nothing was delivered; a failed delivery shows
// only in the log or as a change that stays pending.
int PERSISTENCESyncState_updateServiceTopicFilters(struct PERSISTENCESyncState *me,
                                                   const DDS_GUID_t *providerVirtualGuid, int force,
                                                   struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, me->syncStateListener.onFilterChange, return 0);
    /* Decisions are taken under each provider row and delivered after the walk, when no row and
     * no cursor is held: the topic re-creates its reader meanwhile, and a delivery looks up
     * tables through this worker's cursors. */
    std::vector<DueChange> due;
    collectDueChanges(me, providerVirtualGuid, force, &due, worker);
    for (const DueChange &change : due) {
        struct PERSISTENCESyncFilterChangeInfoList list;
        // When this fails the loop stops, and the providers not yet reached stay unapplied.
        if (!PERSISTENCESyncFilterChangeInfoList_initialize(&list, &change.provider,
                                                            change.serviceTopic)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                     "filter change info list");
            break;
        }
        // Starting from 0 makes a list that could not be built end the same way as a delivery the
        // topic refused.
        int delivered = 0;
        // The list is read from the rows as they are now, which may be newer than the signature
        // taken during the walk. In that case the newer signature still differs from the applied
        // one and the topic is told again later.
        if (!PERSISTENCESyncState_getFilterChangeInfoForProvider(me, &change.provider, &list,
                                                                 worker)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "filter change info for provider");
        } else {
            delivered = me->syncStateListener.onFilterChange(me->syncStateListener.listenerData,
                                                             &list, force);
        }
        // Reached after success and failure alike, so an initialized list is released exactly
        // once.
        PERSISTENCESyncFilterChangeInfoList_finalize(&list);
        if (!delivered) {
            continue; /* still pending: counted, not applied */
        }
        // Stopping here leaves this provider unmarked although its topic applied the change, so
        // the same selections can be delivered to it again.
        if (!markApplied(me, &change, worker)) {
            break;
        }
    }
    return 1;
}

int PERSISTENCESyncState_forceFilterChange(struct PERSISTENCESyncState *me,
                                           const DDS_GUID_t *providerVirtualGuid,
                                           struct REDAWorker *worker) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    int ok = 1;
    // Refreshing first lets the forced delivery record a signature that matches the current
    // selections; with a stale one, a later pass would see a difference and deliver again.
    if (!PERSISTENCESyncState_updateRemoteProviderSignatures(me, providerVirtualGuid, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "update remote provider signatures");
        ok = 0;
    }
    // Runs even when the refresh failed, since the list is built from the rows and not from the
    // signature. The 1 skips both waiting limits and is passed on to the listener.
    if (!PERSISTENCESyncState_updateServiceTopicFilters(me, providerVirtualGuid, 1, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update service topic filters");
        ok = 0;
    }
    return ok;
}

} // extern "C"
