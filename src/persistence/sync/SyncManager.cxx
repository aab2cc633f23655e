/*
 * Connects the persisted topics, the synchronisation state and the other providers. Topics call
 * the hooks in topicSyncListener, which update the state directly or, for subscription matches,
 * through an event thread; a second thread takes announcements off the attached participants'
 * readers and applies them to the state. In return the state calls back to write announcements,
 * dispose them or change a topic's filter. The manager's mutex guards the attachment list, the
 * counted publications and the event thread pointer. Parts are made in order of dependency with
 * the threads' work starting last, and finalisation stops both threads before it releases what
 * they use. With useLegacySync none of these parts is made.
 */
#include "persistence/sync/SyncManager.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/sync/SyncMessages.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "PersistenceServiceSync.h"
#include "dds/Condition.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "osapi/Thread.h"
#include "osapi/Utility.h"
#include "persistence/service/ServiceEventThread.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncParticipantAttachment.h"
#include "persistence/sync/SyncStateInternal.h"
#include "reda/Worker.h"

#define SUBMODULE SYNC_SUBMODULE

/* Levels of the areas the state locks: an announcement reader's or a topic reader's rows are
 * opened before a provider's (both above the state's table area). */
#define PERSISTENCE_SYNC_READER_EA_LEVEL 20
#define PERSISTENCE_SYNC_PROVIDER_EA_LEVEL 30
/* How long the finalisation waits for the announcement thread. */
#define PERSISTENCE_SYNC_THREAD_JOIN_MILLIS 20000

// Guarded by a mutex of its own, apart from the manager's. An entry of byOwner stays until
// destroyAreas, so a pair of areas handed to the state for a topic remains usable for as long as
// the state exists, whatever other owners are added meanwhile.
struct PERSISTENCESyncManagerTopicAreas {
    // Borrowed from the participant factory by createWorkers and not deleted here. The areas are
    // both created and destroyed through it.
    struct REDAWorkerFactory *factory;
    // Guards byOwner and retired: topic hooks and the announcement thread look up areas on their
    // own threads. destroyAreas takes no lock, because it runs once the manager's threads have
    // been joined.
    std::mutex mutex;
    /* Per topic: its writer's and its reader's area; per announcement reader: its area. */
    std::map<const void *, std::pair<REDAExclusiveArea *, REDAExclusiveArea *>> byOwner;
    /* Topics whose creation failed once the state knew them: deleted when the threads are gone. */
    std::vector<struct PERSISTENCEServiceTopic *> retired;
};

namespace {

// One matched publication, found by its handle. It keeps the virtual GUID and the source flag
// given with the first match, so that an unmatch, which is looked up by handle alone, is reported
// with the same values as its match.
struct PubHandleVirtualGuid {
    // The key of the list. It must not change while the entry is in the list, which is ordered by
    // it.
    DDS_InstanceHandle_t pubHandle;
    DDS_GUID_t virtualGuid;
    int isSourceProvider;
    // Matches not yet undone. It starts at 1 in addPubHandle; a second match makes it 2, and two
    // unmatches bring it through 1 to 0, where the entry is removed and freed.
    unsigned int refCount;
};

// Compares nothing but the handles, so a probe with a zero GUID and zero counts still finds the
// entry of its handle.
int comparePubHandle(const void *left, const void *right) {
    return DDS_InstanceHandle_compare(&static_cast<const PubHandleVirtualGuid *>(left)->pubHandle,
                                      &static_cast<const PubHandleVirtualGuid *>(right)->pubHandle);
}

// Valid for the selection and forced filter change events, whose storage carries the manager in
// field[0]. A match event is laid out as a MatchEvent instead and is copied out as a whole.
struct PERSISTENCESyncManager *managerOf(const QELEventGeneratorListenerStorage *storage) {
    return static_cast<struct PERSISTENCESyncManager *>(storage->field[0]);
}

// A worker belongs to one thread, so it is looked up anew in each call rather than kept in the
// manager. The hooks run on whichever thread the topic calls them from.
REDAWorker *callerWorker(struct PERSISTENCESyncManager *self) {
    REDAWorker *worker = REDAWorkerPerThread_getWorker(self->workerPerThread);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return NULL);
    return worker;
}

/* Runs `update(worker)` with the calling thread's worker; a missing worker or a failed update
 * is logged with `failure`. True when the update ran and succeeded. */
template <typename Update>
bool updateOnCaller(struct PERSISTENCESyncManager *self, const char *failure, Update update) {
    REDAWorker *worker = callerWorker(self);
    if (worker == NULL || !update(worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, failure);
        return false;
    }
    return true;
}

/* The two areas of an owner (a topic or an announcement reader), made on first use. */
std::pair<REDAExclusiveArea *, REDAExclusiveArea *> areasOf(struct PERSISTENCESyncManager *self,
                                                            const void *owner) {
    PERSISTENCESyncManagerTopicAreas *areas = self->areas;
    std::lock_guard<std::mutex> guard(areas->mutex);
    // The lookup inserts a pair of NULLs for an owner it has not met, and a NULL first area is
    // what marks the pair as still to be made.
    auto &entry = areas->byOwner[owner];
    if (entry.first == NULL) {
        // The first area has the provider level, 30, and is the topic writer's; the second has the
        // reader level, 20, and is the reader's. Callers rely on this order when they pass first
        // and second on, and swapping them would break the order of levels in which the state
        // opens its rows.
        entry.first = REDAWorkerFactory_createExclusiveAreaEx(
            areas->factory, PERSISTENCE_SYNC_PROVIDER_EA_LEVEL, "syncProviderEA");
        entry.second = REDAWorkerFactory_createExclusiveAreaEx(
            areas->factory, PERSISTENCE_SYNC_READER_EA_LEVEL, "syncReaderEA");
    }
    // Returned as a copy, so the caller can use the two pointers after the mutex has been given
    // back.
    return entry;
}

// The state must be gone before this runs, because onServiceTopicCreation handed these areas to
// it.
void destroyAreas(PERSISTENCESyncManagerTopicAreas *areas) {
    for (auto &entry : areas->byOwner) {
        REDAWorkerFactory_destroyExclusiveArea(areas->factory, entry.second.first);
        REDAWorkerFactory_destroyExclusiveArea(areas->factory, entry.second.second);
    }
    qel::osapi::freeObject(areas);
}

void toIdl(QEL_PersistenceService_Sync_GUID *out, const DDS_GUID_t *guid) {
    memcpy(out->value, guid->value, 16);
}

/* Writes (or, with `dispose`, disposes) the announcement on every attachment of the topic's
 * domain. */
int sendOnAttachments(struct PERSISTENCESyncManager *self,
                      const QEL_PersistenceService_Sync_Announcement *announcement,
                      const struct PERSISTENCEServiceTopic *topic, int dispose) {
    // Without a topic, or with one that has no participant, the domain is unknown and the
    // announcement goes to every attachment. The domain 0 used in that case is never compared, as
    // hasDomain is tested first.
    const int hasDomain = topic != NULL && topic->_ddsParticipant != NULL;
    const DDS_DomainId_t domain =
        hasDomain ? DDS_DomainParticipant_get_domain_id(topic->_ddsParticipant) : 0;
    // Held over the whole loop. It keeps an attachment from being unlinked and deleted while it is
    // written to, and it keeps two senders from filling the same attachment->data, the one sample
    // an attachment reuses for its writes.
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return 0;
    }
    // One successful write is enough for a result of 1: with two attachments in the domain of
    // which one fails, the failure is logged and the call still returns 1. With no attachment in
    // the domain the result is 0.
    int sent = 0;
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->participantAttachmentList);
         node != NULL; node = REDAInlineListNode_getNext(node)) {
        // The cast from node to attachment, used wherever this list is walked, needs the node to
        // be the first member of the attachment.
        auto *attachment = reinterpret_cast<PERSISTENCESyncParticipantAttachment *>(node);
        const DDS_DomainId_t attachmentDomain =
            DDS_DomainParticipant_get_domain_id(attachment->participant);
        if (hasDomain && attachmentDomain != domain) {
            continue;
        }
        PERSISTENCELog_local(SYNC_SUBMODULE,
                             PERSISTENCE_SYNC_LOG_SENDING_SYNC_ANNOUNCEMENT_DOMAIN_ID_sdGGddu,
                             dispose ? " (Dispose)" : "", (int)attachmentDomain,
                             SYNC_GUID_ARGS(&announcement->source_virtual_guid),
                             SYNC_GUID_ARGS(&announcement->provider_virtual_guid),
                             (int)announcement->distance, (int)announcement->last_published_sn.high,
                             (unsigned)announcement->last_published_sn.low);
        // The sample is filled for a dispose as well, since the writer finds the instance to
        // dispose by the key values in it. In that case the distance, sequence number and path are
        // left as the initialisation set them.
        DDS_ReturnCode_t rc = QEL_PersistenceService_Sync_Announcement_to_dynamic_data(
            announcement, attachment->data);
        if (rc == DDS_RETCODE_OK) {
            rc = dispose ? DDS_DataWriter_dispose_w_params_untyped_generalI(
                               attachment->syncAnnouncementWriter, attachment->data, NULL)
                         : DDS_DataWriter_write_untypedI(attachment->syncAnnouncementWriter,
                                                         attachment->data, NULL);
        }
        if (rc != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(
                SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_FAILED_TO_WRITE_SYNC_ANNOUNCEMENT_SAMPLE_d,
                (int)attachmentDomain);
        } else {
            sent = 1;
        }
    }
    return sent;
}

/* What an alive announcement states beyond its source and provider. */
struct AliveState {
    // The provider's own distance, before the step that announcing it adds. A negative value
    // counts as 0, so -1 and 0 are both announced as 1, and 2 is announced as 3.
    DDS_Long distance;
    // Borrowed, like the path: both have to stay valid until announce returns, which copies their
    // contents into the sample.
    const DDS_SequenceNumber_t *lastPublishedSn;
    // The provider GUIDs of the path without the announcing provider itself, which fillAlive adds
    // at the end.
    const struct DDS_GUIDSeq *path;
};

/* Fills the alive part of an announcement: the path gets the provider appended. */
int fillAlive(QEL_PersistenceService_Sync_Announcement *announcement, const DDS_GUID_t *provider,
              const AliveState *alive) {
    /* Never past the largest distance, which means "no remote provider". */
    announcement->distance =
        QELOsapiUtility_int32PlusN(alive->distance < 0 ? 0 : alive->distance, 1);
    announcement->last_published_sn.high = alive->lastPublishedSn->high;
    announcement->last_published_sn.low = alive->lastPublishedSn->low;
    // The announced path is one longer than the given one: a path of A and B announced by C
    // becomes A, B, C. An empty path becomes just C, so an alive announcement has at least one
    // GUID in its path.
    const DDS_Long n = DDS_GUIDSeq_get_length(alive->path);
    if (!QEL_PersistenceService_Sync_GUIDSeq_ensure_length(&announcement->path_provider_guids,
                                                           n + 1, n + 1)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "ensure path provider GUIDs sequence length");
        return 0;
    }
    for (DDS_Long i = 0; i < n; ++i) {
        toIdl(QEL_PersistenceService_Sync_GUIDSeq_get_reference(&announcement->path_provider_guids,
                                                                i),
              DDS_GUIDSeq_get_reference(alive->path, i));
    }
    toIdl(QEL_PersistenceService_Sync_GUIDSeq_get_reference(&announcement->path_provider_guids, n),
          provider);
    return 1;
}

/* Announces (source, provider) on the topic's domain: alive as `alive` states, or disposed when
 * `alive` is NULL. `what` names the sample when it cannot be made. 1 when it was written. */
int announce(struct PERSISTENCESyncManager *self, const char *what, const DDS_GUID_t *source,
             const DDS_GUID_t *provider, const struct PERSISTENCEServiceTopic *topic,
             const AliveState *alive) {
    QEL_PersistenceService_Sync_Announcement announcement;
    if (!QEL_PersistenceService_Sync_Announcement_initialize(&announcement)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, what);
        return 0;
    }
    toIdl(&announcement.source_virtual_guid, source);
    toIdl(&announcement.provider_virtual_guid, provider);
    // A dispose skips fillAlive and is sent with only the source and the provider set. When
    // fillAlive fails nothing is sent, so no announcement goes out with a partly filled path. The
    // result is kept in a variable because the sample has to be finalised on each of these ways
    // out.
    const int sent = (alive == NULL || fillAlive(&announcement, provider, alive)) &&
                     sendOnAttachments(self, &announcement, topic, alive == NULL);
    QEL_PersistenceService_Sync_Announcement_finalize(&announcement);
    return sent;
}

/* ---- state listener ---- */

int onHandleFilterChangeForProvider(void *listenerData,
                                    struct PERSISTENCESyncFilterChangeInfoList *list, int force) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, list, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, list->serviceTopic, return 0);
    if (self->filterChangeHandler == NULL) {
        /* No topic reads through a synchronisation reader yet: no filter to bring up to date. */
        PERSISTENCELog_local(SYNC_SUBMODULE,
                             PERSISTENCE_SYNC_LOG_NO_SYNCHRONISATION_READER_TO_APPLY);
        return 1;
    }
    const int handled = self->filterChangeHandler(list->serviceTopic, list, force);
    // Tested before the general failure check so that a filter that cannot be changed yet is
    // answered with 0, as a failure is, but without an error in the log.
    if (handled == PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET) {
        return 0;
    }
    if (!handled) {
        PERSISTENCELog_exception(
            SYNC_SUBMODULE, PERSISTENCE_SYNC_LOG_CANNOT_HANDLE_FILTER_CHANGE_s,
            list->serviceTopic->topicName != NULL ? list->serviceTopic->topicName : "");
        return 0;
    }
    return 1;
}

// The single place where events are handed to the event thread. Apart from the first timer event,
// posted while the manager is still being built, callers hold the manager's mutex, so that stop
// cannot take the thread away between the test for NULL and the post. After stop the call fails.
int postEvent(struct PERSISTENCESyncManager *self, QELEventGeneratorListener *listener,
              const QELEventGeneratorListenerStorage *storage, int bytesToCompare,
              const QELNtpTime &delay) {
    return self->eventThread != NULL &&
           PERSISTENCEServiceEventThread_postEvent(self->eventThread, &delay, listener, storage,
                                                   bytesToCompare, NULL);
}

// Called back by the state. The change is posted rather than carried out here, because it goes
// through PERSISTENCESyncState_forceFilterChange and would otherwise enter the state again from
// within its own callback.
void forceFilterChangeForProvider(void *listenerData, const DDS_GUID_t *provider) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, provider, return );
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return;
    }
    // Once the manager is stopped, or when persistence of the state is off, the request is dropped
    // without a log line.
    if (self->eventThread != NULL && self->property.syncStateProperty.isPersistenceEnabled) {
        QELEventGeneratorListenerStorage storage = {};
        storage.field[0] = self;
        memcpy(&storage.field[1], provider, sizeof(*provider));
        // The 24 bytes are the 8 of the manager pointer in field[0], with 64-bit pointers, and the
        // 16 of the provider GUID copied in from field[1] on. They cover exactly what tells one
        // provider's request from another's, and must follow any change of this layout.
        if (!postEvent(self, &self->onForceFilterChangeForProviderListener, &storage, 24,
                       QELNtpTime{0, 0})) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                     "for filter change for provider event");
        }
    }
}

/* ---- events ---- */

int onSelectionEvaluationTimerEvent(QELEventGeneratorListener *, QELNtpTime *newTime,
                                    QELNtpTime *newSnooze, const QELNtpTime *now,
                                    const QELNtpTime *, const QELNtpTime *,
                                    const QELEventGeneratorListenerStorage *storage,
                                    REDAWorker *worker) try {
    struct PERSISTENCESyncManager *self = managerOf(storage);
    PERSISTENCELog_preconditionNull(SUBMODULE, worker, return 0);
    // A failed evaluation is logged and no more: the next time is set below all the same, so the
    // selection is tried again one period later.
    if (!PERSISTENCESyncState_onSelectionEvaluationTimer(self->syncState, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "on selection evaluation timer event (synchronization state)");
    }
    // The next run is the time passed in as now plus the configured period. This event alone sets
    // a new time and returns 1; the other two are posted for a single run and return 0.
    QELNtpTime_add(newTime, now, &self->property.onSelectionEvaluationPeriod);
    *newSnooze = QELNtpTime{0, 0};
    return 1;
}
// The function body is a try block and this macro supplies its handlers, with 0 as the result. The
// event thread calls the function through a C function pointer, so an exception has to end here.
PERSISTENCE_C_BOUNDARY(0)

int onForceFilterChangeForProviderEvent(QELEventGeneratorListener *, QELNtpTime *, QELNtpTime *,
                                        const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                                        const QELEventGeneratorListenerStorage *storage,
                                        REDAWorker *worker) try {
    struct PERSISTENCESyncManager *self = managerOf(storage);
    DDS_GUID_t provider;
    // Reads the GUID from the place where forceFilterChangeForProvider put it, from field[1] on.
    // It is copied because it spans two fields.
    memcpy(&provider, &storage->field[1], sizeof(provider));
    if (!PERSISTENCESyncState_forceFilterChange(self->syncState, &provider, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "cannot force filter change for provider");
    }
    return 0;
}
PERSISTENCE_C_BOUNDARY(0)

/* Storage of a subscription-matched event: manager, topic, flags, then both GUIDs. */
struct MatchEvent {
    struct PERSISTENCESyncManager *manager;
    // Not owned, and read only when the event runs, for its drVirtualGuid. The topic must
    // therefore still exist at that time, which is why a topic the state already knows is retired
    // rather than deleted at once.
    struct PERSISTENCEServiceTopic *topic;
    int matched;
    int isSourceProvider;
    // The publication's virtual GUID as its first match gave it, taken from the counted entry.
    DDS_GUID_t virtualGuid;
    // Worked out by postMatchEvent from the publication handle.
    DDS_GUID_t physicalGuid;
};
// The event is copied byte by byte into the storage and out again, so a larger one would write
// past its end. With 64-bit pointers it takes 8 + 8 + 4 + 4 + 16 + 16 = 56 bytes; check this when
// a member is added.
static_assert(sizeof(MatchEvent) <= sizeof(QELEventGeneratorListenerStorage),
              "an event's storage holds the match");

int handleOnSubscriptionMatchEvent(QELEventGeneratorListener *, QELNtpTime *, QELNtpTime *,
                                   const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                                   const QELEventGeneratorListenerStorage *storage,
                                   REDAWorker *worker) try {
    MatchEvent event;
    memcpy(&event, storage, sizeof(event));
    // The macro is given the condition that must not hold: a flag other than 0 or 1 ends the event
    // before the state is touched.
    PERSISTENCELog_precondition(SUBMODULE, event.matched != 0 && event.matched != 1, return 0);
    PERSISTENCELog_precondition(
        SUBMODULE, event.isSourceProvider != 0 && event.isSourceProvider != 1, return 0);
    struct PERSISTENCESyncManager *self = event.manager;
    // Both branches pass the same GUIDs and the reader's virtual GUID, so the unmatch names
    // exactly what the match registered. A failure is logged and the event is not repeated.
    if (event.matched) {
        if (!PERSISTENCESyncState_onSubscriptionMatched(
                self->syncState, &event.physicalGuid, &event.virtualGuid,
                &event.topic->drVirtualGuid, event.isSourceProvider, worker)) {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                "cannot update Synchronization State on Service Topic subscription matched");
        }
    } else if (!PERSISTENCESyncState_onSubscriptionUnmatched(
                   self->syncState, &event.physicalGuid, &event.virtualGuid,
                   &event.topic->drVirtualGuid, event.isSourceProvider, worker)) {
        PERSISTENCELog_exception(
            SUBMODULE, QEL_LOG_ANY_FAILURE_s,
            "cannot update Synchronization State on Service Topic subscription unmatched");
    }
    return 0;
}
PERSISTENCE_C_BOUNDARY(0)

/* ---- hooks ---- */

/* Per source of `sources`, the sequence number through which the topic's writer kept every
 * sample of it from the first, in `held`: what it holds and what its reader state names (stored,
 * and replaced since by a keep-last history). A history restored with less (its run stopped
 * while it filled a range from its peers) misses the rest up to the source's last, which the
 * peers fill when its reader drops exactly what was kept; otherwise it counts each source as kept
 * through its last. 0 when the history could not be read. */
int heldWithoutGap(struct PERSISTENCEServiceTopic *topic, const DDS_VirtualWriterInfo *sources,
                   DDS_Long count, std::vector<DDS_SequenceNumber_t> &held) {
    using Guid = std::array<DDS_Octet, 16>;
    using Runs = std::vector<std::pair<long long, long long>>;
    // Collects, per source asked for, the inclusive ranges of sequence numbers the writer accounts
    // for. Both walks over the writer fill it through a plain pointer argument, as their callbacks
    // are captureless functions.
    struct Kept {
        std::map<Guid, Runs> runs;
        bool failed = false;
        void add(const DDS_GUID_t *original, long long first, long long last) {
            Guid guid;
            memcpy(guid.data(), original->value, guid.size());
            // The map is filled beforehand with the sources asked for. Samples of another
            // original, such as the topic writer's own, are not found and are ignored.
            const auto source = runs.find(guid);
            try {
                if (source != runs.end()) {
                    source->second.emplace_back(first, last);
                }
            } catch (const std::bad_alloc &) {
                // The callback is run by the DDS writer's walk, through which no exception should
                // pass. Running out of memory is noted here and turned into a result of 0 after
                // both walks.
                failed = true;
            }
        }
        static long long seqOf(const DDS_SequenceNumber_t *sn) {
            // Joins the two halves into one number so that ranges can be compared and counted:
            // high 1 and low 5 give 4294967301.
            return (static_cast<long long>(sn->high) << 32) | sn->low;
        }
    } kept;
    try {
        held.clear();
        for (DDS_Long i = 0; i < count; ++i) {
            // The answer to start from is the source's last sequence number, meaning no gap. It
            // stands unless the ranges found further down prove a gap.
            held.push_back(sources[i].last_sequence_number);
            Guid guid;
            memcpy(guid.data(), sources[i].guid.value, guid.size());
            // Creates an empty list of ranges, which is how add recognises this source.
            kept.runs[guid];
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (!topic->readerSkipsExactly || count == 0) {
        return 1;
    }
    // A held sample is a range of one: sequence number 7 is added as 7 to 7. The reader state
    // below adds whole ranges to the same lists, and the two may overlap.
    const auto heldSample = [](void *arg, const DDS_GUID_t *original,
                               const DDS_SequenceNumber_t *sn, const DDS_InstanceHandle_t *) {
        const long long seq = Kept::seqOf(sn);
        static_cast<Kept *>(arg)->add(original, seq, seq);
    };
    const auto stated = [](void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *first,
                           const DDS_SequenceNumber_t *last) {
        static_cast<Kept *>(arg)->add(original, Kept::seqOf(first), Kept::seqOf(last));
    };
    // Both walks have to succeed. With only one of them, numbers known to the other would look
    // like gaps and the source would be counted as held through too low a number.
    if (DDS_DataWriter_for_each_held_identityI(topic->ddsDataWriter, heldSample, &kept) !=
            DDS_RETCODE_OK ||
        DDS_DataWriter_for_each_reader_stateI(topic->ddsDataWriter, stated, &kept) !=
            DDS_RETCODE_OK ||
        kept.failed) {
        return 0;
    }
    for (DDS_Long i = 0; i < count; ++i) {
        Guid guid;
        memcpy(guid.data(), sources[i].guid.value, guid.size());
        Runs &runs = kept.runs[guid];
        // Ordered by first number, so that one pass is enough to find the first gap.
        std::sort(runs.begin(), runs.end());
        // Starts at 0, so the first range has to begin at 1. If the lowest number found is 4, the
        // loop stops at once and the source counts as held through 0.
        long long through = 0;
        for (const auto &[first, last] : runs) {
            // A range may overlap the previous ones or follow them directly. With 1 to 3, 2 to 5
            // and 7 to 7 the value goes to 3, then to 5, and stops there because 7 is greater than
            // 5 + 1.
            if (first > through + 1) {
                break;
            }
            // The larger of the two is taken because a range can lie inside an earlier one: after
            // 1 to 9, the range 2 to 4 must not bring the value back to 4.
            through = std::max(through, last);
        }
        DDS_SequenceNumber_t &last = held[static_cast<size_t>(i)];
        // The value is only ever lowered. A source without a single range keeps its last number,
        // and so does one whose ranges reach it. In the example above, a last of 7 becomes 5.
        if (!runs.empty() && through < Kept::seqOf(&last)) {
            // Splits the number back into its halves: 4294967301 becomes high 1 and low 5.
            last = {static_cast<DDS_Long>(through >> 32), static_cast<DDS_UnsignedLong>(through)};
        }
    }
    return 1;
}

// Registers a new topic with the state, together with its areas and what its writer already holds
// from each source. It has no result to return, so a failure shows only in the log. Without a
// worker or without both areas the state is not told of the topic at all.
void onServiceTopicCreation(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                            const DDS_GUID_t *readerVirtualGuid) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, readerVirtualGuid, return );
    REDAWorker *worker = callerWorker(self);
    if (worker == NULL) {
        return;
    }
    const auto areas = areasOf(self, topic);
    if (areas.first == NULL || areas.second == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "exclusive areas of the Service Topic");
        return;
    }
    /* The sources the writer's history already holds samples of (restored from storage): the
     * writer's own samples are no source. */
    PERSISTENCERecord<DDS_VirtualWriterInfoSeq, DDS_VirtualWriterInfoSeq_initialize,
                      DDS_VirtualWriterInfoSeq_finalize>
        held;
    DDS_Long sources = 0;
    // When there is no writer, or its list cannot be read, the topic is still registered, with no
    // sources.
    if (topic->ddsDataWriter != NULL && DDS_DataWriter_get_virtual_writer_infoI(
                                            topic->ddsDataWriter, held.get()) == DDS_RETCODE_OK) {
        DDS_VirtualWriterInfo *infos = DDS_VirtualWriterInfoSeq_get_contiguous_buffer(held.get());
        for (DDS_Long i = 0; i < DDS_VirtualWriterInfoSeq_get_length(held.get()); ++i) {
            if (!DDS_GUID_equals(&infos[i].guid, &topic->dwVirtualGuid)) {
                // Packs the sources to the front of the same buffer; sources never exceeds i, so
                // nothing is overwritten before it is read. From A, own, B the buffer becomes A,
                // B, B with sources at 2. The sequence keeps its length, so from here on sources
                // is the count to use.
                infos[sources++] = infos[i];
            }
        }
    }
    /* Unread, each source counts as held through its last, as though it had no gap. */
    std::vector<DDS_SequenceNumber_t> through;
    const bool gapsKnown = heldWithoutGap(
        topic, DDS_VirtualWriterInfoSeq_get_contiguous_buffer(held.get()), sources, through);
    if (!gapsKnown) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "sequence numbers the Service Topic's writer holds");
    }
    // The infos and the numbers in through are parallel arrays, both read up to sources. NULL
    // instead of the numbers tells the state that the gaps are unknown.
    if (!PERSISTENCESyncState_onServiceTopicCreation(
            self->syncState, readerVirtualGuid, &topic->dwVirtualGuid, areas.first, areas.second,
            topic, DDS_VirtualWriterInfoSeq_get_contiguous_buffer(held.get()),
            gapsKnown ? through.data() : NULL, sources, worker)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "cannot update Synchronization State on Service Topic creation");
    }
}

// With a result of 1 the topic is on the retired list, which finalisation passes to the topic
// deleter. With 0 it was not added and remains the caller's to deal with.
int retireServiceTopic(void *listenerData, struct PERSISTENCEServiceTopic *topic) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return 0);
    std::lock_guard<std::mutex> guard(self->areas->mutex);
    try {
        self->areas->retired.push_back(topic);
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "retired Service Topic");
        return 0;
    }
    return 1;
}

/* Once no thread of the manager can call them back. */
void deleteRetiredTopics(struct PERSISTENCESyncManager *self) {
    // No areas exist when the initialisation failed before or in createWorkers; then no topic can
    // have been retired either.
    if (self->areas == NULL) {
        return;
    }
    std::vector<struct PERSISTENCEServiceTopic *> retired;
    {
        std::lock_guard<std::mutex> guard(self->areas->mutex);
        // The list is emptied under the mutex and worked through outside it, so the deleter runs
        // without the lock and may reach code that takes it, such as areasOf.
        retired.swap(self->areas->retired);
    }
    if (self->topicDeleter == NULL) {
        return;
    }
    for (struct PERSISTENCEServiceTopic *topic : retired) {
        self->topicDeleter(topic);
    }
}

// Decides whether the topic writes the sample: 1 to write, 0 to drop it as a duplicate. Missing
// arguments give 1, following the same rule as a failed update.
int onBeforeSampleWritten(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                          const struct DDS_SampleInfo *info) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return 1);
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return 1);
    int duplicate = 0;
    /* When the bookkeeping fails, not the sample, it is written rather than lost for late
     * joiners; at worst a reader gets it twice. */
    const bool updated = updateOnCaller(
        self, "cannot update Synchronization State before sample written", [&](REDAWorker *worker) {
            return PERSISTENCESyncState_onBeforeSampleWritten(
                self->syncState, &duplicate, &topic->drVirtualGuid, &topic->dwVirtualGuid,
                &info->original_publication_virtual_guid,
                &info->original_publication_virtual_sequence_number, &info->instance_handle,
                topic->writerKeepsAll, worker);
        });
    // Only a successful update that found a duplicate gives 0. A failed update gives 1 whatever
    // duplicate holds, and a successful one without a duplicate gives 1.
    return !updated || !duplicate;
}

void onAfterSampleWritten(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                          const struct DDS_SampleInfo *info) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return );
    // The sample has been written by now, so the result of the update has no one to go to and a
    // failure is only logged. The sample is identified by its original publication, not by the
    // topic writer that wrote it again.
    updateOnCaller(self, "cannot update Synchronization State after sample written",
                   [&](REDAWorker *worker) {
                       return PERSISTENCESyncState_onAfterSampleWritten(
                           self->syncState, &topic->drVirtualGuid, &topic->dwVirtualGuid,
                           &info->original_publication_virtual_guid,
                           &info->original_publication_virtual_sequence_number,
                           &info->instance_handle, worker);
                   });
}

void onEmptyVirtualWriter(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                          const struct DDS_VirtualWriterInfo *info) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return );
    updateOnCaller(self, "cannot update Synchronization State on empty virtual writer",
                   [&](REDAWorker *worker) {
                       return PERSISTENCESyncState_onEmptyVirtualWriter(
                           self->syncState, &topic->dwVirtualGuid, info, worker);
                   });
}

void onAfterSampleReceivedFromSource(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                     const struct DDS_SampleInfo *info) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return );
    static const DDS_GUID_t zero = DDS_GUID_ZERO;
    if (!DDS_GUID_equals(&info->related_source_guid, &zero)) {
        return; /* re-published by a service: not straight from its source */
    }
    updateOnCaller(self, "cannot update Synchronization State after sample received from source",
                   [&](REDAWorker *worker) {
                       // The second area is the reader's. Since areas are looked up by topic, this
                       // is the same one the state was given when the topic was created.
                       return PERSISTENCESyncState_onAfterSampleReceivedFromSource(
                           self->syncState, &info->original_publication_virtual_guid,
                           &info->original_publication_virtual_sequence_number,
                           areasOf(self, topic).second, worker);
                   });
}

/* The entry of a publication handle; NULL when the handle has none. */
PubHandleVirtualGuid *findPubHandle(struct PERSISTENCESyncManager *self,
                                    const DDS_InstanceHandle_t *publicationHandle) {
    // Only the handle matters in the probe; the other members are fillers the comparison does not
    // read.
    PubHandleVirtualGuid probe = {*publicationHandle, DDS_GUID_ZERO, 0, 0};
    int precise = 0;
    // The node found counts only when precise is set as well; otherwise it need not belong to the
    // handle asked for.
    REDASkiplistNode *node =
        REDASkiplist_findNode(self->pubHandleToVirtualGuidList, &probe, &precise);
    return node != NULL && precise
               ? static_cast<PubHandleVirtualGuid *>(REDASkiplistNode_getUserData(node))
               : NULL;
}

/* A new entry, counted once; NULL (logged) when it could not be added. */
PubHandleVirtualGuid *addPubHandle(struct PERSISTENCESyncManager *self,
                                   const DDS_InstanceHandle_t *publicationHandle,
                                   const DDS_GUID_t *publicationVirtualGuid, int isSourceProvider) {
    PubHandleVirtualGuid *entry = NULL;
    (entry = qel::osapi::allocateObject<PubHandleVirtualGuid>(PERSISTENCELog_path(SUBMODULE)));
    /* The list orders its entries by handle: the entry is filled before it goes in. */
    if (entry != NULL) {
        *entry = PubHandleVirtualGuid{*publicationHandle, *publicationVirtualGuid,
                                      isSourceProvider ? 1 : 0, 1};
    }
    if (entry == NULL ||
        REDASkiplist_assertNodeEA(self->pubHandleToVirtualGuidList, NULL, entry) == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "PERSISTENCEPubHandleVirtualGuidData instance into list");
        // Reached when there was no memory for the entry and when the list did not take it. In the
        // second case the list does not refer to the entry, so it is released here.
        QELOsapiHeap_free(entry);
        return NULL;
    }
    return entry;
}

void removePubHandle(struct PERSISTENCESyncManager *self, PubHandleVirtualGuid *entry) {
    // The entry leaves the list before it is freed, since the list's order and lookups read the
    // handle inside it. Callers must not use the entry afterwards.
    REDASkiplist_removeNodeEA(self->pubHandleToVirtualGuidList, entry);
    QELOsapiHeap_free(entry);
}

// Builds the event from the counted entry rather than from the hook's arguments, so the entry has
// to be still in place when an unmatch is posted.
int postMatchEvent(struct PERSISTENCESyncManager *self, struct PERSISTENCEServiceTopic *topic,
                   const PubHandleVirtualGuid *entry, const DDS_InstanceHandle_t *publicationHandle,
                   int matched) {
    MatchEvent event = {
        self, topic, matched ? 1 : 0, entry->isSourceProvider, entry->virtualGuid, DDS_GUID_ZERO};
    DDS_GUID_from_instance_handle(&event.physicalGuid, publicationHandle);
    // Zeroed first because the whole storage is given below as the bytes to compare: the bytes
    // behind the event would otherwise differ between equal events.
    QELEventGeneratorListenerStorage storage = {};
    memcpy(&storage, &event, sizeof(event));
    if (!postEvent(self, &self->subMatchedEventListener, &storage,
                   (int)sizeof(QELEventGeneratorListenerStorage), QELNtpTime{0, 0})) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "subscription matched event");
        return 0;
    }
    return 1;
}

/* Counts the match or unmatch of the publication and posts its event, under the manager's
 * mutex. */
int countAndPostMatch(struct PERSISTENCESyncManager *self, struct PERSISTENCEServiceTopic *topic,
                      const DDS_InstanceHandle_t *publicationHandle,
                      const DDS_GUID_t *publicationVirtualGuid, int isSourceProvider, int matched) {
    // The order of steps differs by case. A match needs its entry before the event can be built;
    // an unmatch posts its event first and counts down afterwards, as removing the entry would
    // take away the GUID the event copies. Each match and unmatch posts an event, not just the
    // first and the last.
    PubHandleVirtualGuid *entry = findPubHandle(self, publicationHandle);
    int inserted = 0;
    if (matched) {
        // Required for a match only. An unmatch uses the GUID kept in the entry, so its caller may
        // leave this one out.
        PERSISTENCELog_preconditionNull(SUBMODULE, publicationVirtualGuid, return 0);
        if (entry != NULL) {
            ++entry->refCount;
        } else {
            entry = addPubHandle(self, publicationHandle, publicationVirtualGuid, isSourceProvider);
            if (entry == NULL) {
                return 0;
            }
            inserted = 1;
        }
    } else if (entry == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE,
                                 "PERSISTENCEPubHandleVirtualGuidData instance (already discovered "
                                 "before)");
        return 0;
    }
    if (!postMatchEvent(self, topic, entry, publicationHandle, matched)) {
        // An entry made by this call goes out again together with its failed event, so that the
        // publication does not stay listed for a match that was never posted.
        if (inserted) {
            removePubHandle(self, entry);
        }
        return 0;
    }
    if (!matched && --entry->refCount == 0) {
        removePubHandle(self, entry);
    }
    return 1;
}

// The state is not touched on the calling thread: the match is counted here and the event thread
// later passes it on to the state. A result of 1 therefore means counted and posted, not applied.
int postSubscriptionMatchedEvent(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                 const DDS_InstanceHandle_t *publicationHandle,
                                 const DDS_GUID_t *publicationVirtualGuid, int isSourceProvider,
                                 int matched) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(listenerData);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, publicationHandle, return 0);
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return 0;
    }
    /* Once stopped there is nothing to do. */
    const int ok = self->eventThread == NULL ||
                   countAndPostMatch(self, topic, publicationHandle, publicationVirtualGuid,
                                     isSourceProvider, matched);
    // The result is worked out before the mutex is given back, and a mutex that cannot be given
    // back makes the call fail even when the event was posted.
    return guard.leave() ? ok : 0;
}

/* ---- announcements ---- */

/* The announcement reader whose read condition `condition` is; NULL when none is. */
DDS_DataReader *readerOfCondition(struct PERSISTENCESyncManager *self, DDS_Condition *condition) {
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return NULL;
    }
    DDS_DataReader *reader = NULL;
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->participantAttachmentList);
         node != NULL; node = REDAInlineListNode_getNext(node)) {
        auto *attachment = reinterpret_cast<PERSISTENCESyncParticipantAttachment *>(node);
        // The wait set reports conditions, not readers, so the reader is found by comparing each
        // attachment's read condition with the reported one.
        if (DDS_ReadCondition_as_condition(attachment->readCond) == condition) {
            reader = attachment->syncAnnouncementReader;
        }
    }
    return reader;
}

// Body of the announcement thread: waits for a read condition or the exit condition and processes
// the readers that have something. It needs the wait set, the exit condition, the run flag and the
// state to exist, and is therefore started after them.
void *runAnnouncementWaitsetThread(void *param) try {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(param);
    DDS_ConditionSeq active;
    DDS_ConditionSeq_initialize(&active);
    // 0 seconds and 100000000 nanoseconds, a tenth of a second. A waiting thread looks at the run
    // flag again at least this often, even if the exit condition could not be triggered.
    const DDS_Duration_t period = {0, 100000000};
    DDS_Condition *exit = DDS_GuardCondition_as_condition(self->announcementThreadExitCond);
    // The acquiring read pairs with the releasing store in stopAnnouncementThread.
    while (__atomic_load_n(&self->runAnnouncementThread, __ATOMIC_ACQUIRE)) {
        const DDS_ReturnCode_t rc = DDS_WaitSet_wait(self->announcementWaitSet, &active, &period);
        if (rc == DDS_RETCODE_TIMEOUT) {
            continue;
        }
        if (rc != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                     "problem waiting on SyncAnnouncement waitset");
            // An error other than a timeout ends the thread. Nothing starts it again, so from then
            // on no announcements are taken.
            break;
        }
        for (DDS_Long i = 0; i < DDS_ConditionSeq_get_length(&active); ++i) {
            DDS_Condition *condition = *DDS_ConditionSeq_get_reference(&active, i);
            if (condition == exit) {
                // The break leaves only the inner loop, so the flag is cleared to end the outer
                // one as well. Conditions listed after the exit condition are no longer served.
                __atomic_store_n(&self->runAnnouncementThread, 0, __ATOMIC_RELEASE);
                break;
            }
            DDS_DataReader *reader = readerOfCondition(self, condition);
            // A condition without an attachment is passed over. A failure on one reader is logged
            // and the thread goes on with the others.
            if (reader != NULL && !PERSISTENCESyncManager_processSyncAnnouncements(
                                      self, reader, areasOf(self, reader).second)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                         "problem processing SyncAnnouncement samples");
            }
        }
    }
    DDS_ConditionSeq_finalize(&active);
    return NULL;
}
PERSISTENCE_C_BOUNDARY(nullptr)

int postProviderSelectionEvent(struct PERSISTENCESyncManager *self) {
    PERSISTENCELog_precondition(SUBMODULE, self->property.onSelectionEvaluationPeriod.sec < 0,
                                return 0);
    const int64_t seconds = self->property.onSelectionEvaluationPeriod.sec;
    // The first delay is drawn at random up to one period, so managers started together need not
    // evaluate at the same moment: with a period of 10 it lies between 1 and 10 seconds. A period
    // of 0 gives 1 second, and a period beyond the range of int is cut to 0x7FFFFFFF before the
    // cast.
    const QELNtpTime first = {
        seconds == 0
            ? 1
            : QELOsapiUtility_randRange(1, seconds > 0x7FFFFFFF ? 0x7FFFFFFF : (int)seconds),
        0};
    QELEventGeneratorListenerStorage storage = {};
    storage.field[0] = self;
    if (!postEvent(self, &self->onSelectionEvaluationEventListener, &storage, sizeof(void *),
                   first)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "post provider selection event");
        return 0;
    }
    return 1;
}

/* Tells the announcement thread to exit and joins it; 0 when it did not stop. */
int stopAnnouncementThread(struct PERSISTENCESyncManager *self) {
    // Cleared before the exit condition is triggered, so that a thread that wakes up finds the
    // flag already down. The trigger only shortens the wait, and its failure is therefore logged
    // without giving up.
    __atomic_store_n(&self->runAnnouncementThread, 0, __ATOMIC_RELEASE);
    if (self->announcementThreadExitCond != NULL &&
        DDS_GuardCondition_set_trigger_value(self->announcementThreadExitCond, DDS_BOOLEAN_TRUE) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "trigger value for exit guard condition");
    }
    // NULL means that the thread was never started or has already been joined, which counts as
    // stopped. When the join fails the id is kept, as the thread may still be running.
    if (self->announcementThreadId != NULL) {
        if (!QELOsapiJoinableThread_stopAndDelete(self->announcementThreadId,
                                                  PERSISTENCE_SYNC_THREAD_JOIN_MILLIS)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "PERSISTENCESyncManager thread");
            return 0;
        }
        self->announcementThreadId = NULL;
    }
    return 1;
}

void deletePubHandles(struct PERSISTENCESyncManager *self) {
    if (self->pubHandleToVirtualGuidList == NULL) {
        return;
    }
    REDASkiplistNode *node;
    // Starts from the first node each time, because removePubHandle has just freed the entry of
    // the previous one. The list itself is deleted once it is empty.
    while ((node = REDASkiplist_getFirstNode(self->pubHandleToVirtualGuidList)) != NULL) {
        removePubHandle(self,
                        static_cast<PubHandleVirtualGuid *>(REDASkiplistNode_getUserData(node)));
    }
    PERSISTENCESyncState_deleteSkiplist(self->pubHandleToVirtualGuidList,
                                        &self->pubHandleToVirtualGuidListDesc);
    self->pubHandleToVirtualGuidList = NULL;
}

int deleteAnnouncementWaitSet(struct PERSISTENCESyncManager *self) {
    int ok = 1;
    if (self->announcementWaitSet != NULL) {
        // The condition is detached before the wait set is deleted and is itself deleted last, so
        // the wait set never refers to a condition that is gone. The attachments, which were given
        // this wait set too, are deleted by finalizeManager beforehand.
        if (self->announcementThreadExitCond != NULL) {
            DDS_WaitSet_detach_condition(
                self->announcementWaitSet,
                DDS_GuardCondition_as_condition(self->announcementThreadExitCond));
        }
        if (DDS_WaitSet_delete(self->announcementWaitSet) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "PERSISTENCESyncManager waitset");
            ok = 0;
        }
        self->announcementWaitSet = NULL;
    }
    if (self->announcementThreadExitCond != NULL) {
        DDS_GuardCondition_delete(self->announcementThreadExitCond);
        self->announcementThreadExitCond = NULL;
    }
    return ok;
}

/* The state, the areas and the workers, in that order: the state is deleted through a worker. */
void deleteStateAndWorkers(struct PERSISTENCESyncManager *self) {
    if (self->syncState != NULL && self->workerPerThread != NULL) {
        REDAWorker *worker = REDAWorkerPerThread_getWorker(self->workerPerThread);
        if (worker != NULL) {
            PERSISTENCESyncState_delete(self->syncState, worker);
            self->syncState = NULL;
        }
    }
    // After the state, which was handed these areas when the topics were created.
    if (self->areas != NULL) {
        destroyAreas(self->areas);
        self->areas = NULL;
    }
    if (self->workerPerThread != NULL) {
        REDAWorkerPerThread_delete(self->workerPerThread);
        self->workerPerThread = NULL;
    }
}

/* Releases what exists; 0 (and nothing freed) when the event thread could not be stopped. */
int finalizeManager(struct PERSISTENCESyncManager *self) {
    // initializeManager made nothing in this mode but the copy of the properties.
    if (self->property.useLegacySync) {
        return 1;
    }
    /* The threads are stopped and joined before anything they use is released; one that does
     * not stop keeps the manager alive for good. */
    if (!PERSISTENCESyncManager_stop(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "stop PERSISTENCESyncManager");
        return 0;
    }
    if (!stopAnnouncementThread(self)) {
        return 0;
    }
    deletePubHandles(self);
    deleteRetiredTopics(self);
    // From here on a failure is remembered while the remaining parts are still released. A result
    // of 0 nevertheless makes PERSISTENCESyncManager_delete keep the manager object itself.
    int ok = 1;
    // Without the mutex the initialisation did not get as far as a usable manager, so there is
    // nothing attached. Otherwise detaching takes the mutex, which is why it is deleted only
    // further down.
    if (self->managerMutex != NULL && !PERSISTENCESyncManager_detachFromAllParticipants(self)) {
        ok = 0;
    }
    if (!deleteAnnouncementWaitSet(self)) {
        ok = 0;
    }
    deleteStateAndWorkers(self);
    if (self->managerMutex != NULL) {
        QELOsapiSemaphore_delete(self->managerMutex);
        self->managerMutex = NULL;
    }
    // Topics hold on to this table through getTopicSyncListener, so none may call a hook once the
    // manager is being deleted.
    QELOsapiHeap_free(self->topicSyncListener);
    self->topicSyncListener = NULL;
    return ok;
}

/* The workers of the manager's threads and the table of exclusive areas; the factory, or NULL. */
REDAWorkerFactory *createWorkers(struct PERSISTENCESyncManager *self) {
    REDAWorkerFactory *factory =
        DDS_DomainParticipantFactory_get_worker_factoryI(DDS_TheParticipantFactory);
    if (factory == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "worker factory for PERSISTENCESyncManager");
        return NULL;
    }
    self->workerPerThread = REDAWorkerPerThread_new(factory);
    self->areas = qel::osapi::allocateObject<PERSISTENCESyncManagerTopicAreas>(
        PERSISTENCELog_path(SUBMODULE));
    // The two are checked together; whichever was made is released by finalizeManager. At this
    // point no area exists yet, so destroyAreas has no use for the factory that is stored only
    // below.
    if (self->workerPerThread == NULL || self->areas == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "workers for PERSISTENCESyncManager");
        return NULL;
    }
    self->areas->factory = factory;
    return factory;
}

/* The event thread, its events and the publications counted for the match events. */
int createEvents(struct PERSISTENCESyncManager *self) {
    char name[32];
    if (!QELOsapiThread_createCustomThreadName(name, sizeof(name),
                                               PERSISTENCE_THREAD_NAME_PREFIX "syncMngr"
                                                                              "Evt")) {
        return 0;
    }
    self->eventThread = PERSISTENCEServiceEventThread_new(name);
    if (self->eventThread == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "event thread for PERSISTENCESyncManager");
        return 0;
    }
    // The handlers are set before any event can be posted: the hooks that post become reachable
    // only with createState, and the first timer event is posted at the very end of the
    // initialisation.
    self->subMatchedEventListener.onEvent = handleOnSubscriptionMatchEvent;
    self->pubHandleToVirtualGuidList =
        PERSISTENCESyncState_newSkipList(&self->pubHandleToVirtualGuidListDesc, comparePubHandle);
    if (self->pubHandleToVirtualGuidList == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "handle-to-virtual-guid skiplist");
        return 0;
    }
    self->onSelectionEvaluationEventListener.onEvent = onSelectionEvaluationTimerEvent;
    self->onForceFilterChangeForProviderListener.onEvent = onForceFilterChangeForProviderEvent;
    return 1;
}

/* The wait set the announcement thread waits on, with the condition that tells it to exit. */
int createAnnouncementWaitSet(struct PERSISTENCESyncManager *self) {
    self->announcementWaitSet = DDS_WaitSet_new();
    if (self->announcementWaitSet == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "waitset for PERSISTENCESyncManager");
        return 0;
    }
    // Set before the thread exists, as the thread would otherwise leave its loop on the first
    // test. For the same reason a plain store is enough here.
    self->runAnnouncementThread = 1;
    self->announcementThreadExitCond = DDS_GuardCondition_new();
    if (self->announcementThreadExitCond == NULL ||
        DDS_WaitSet_attach_condition(
            self->announcementWaitSet,
            DDS_GuardCondition_as_condition(self->announcementThreadExitCond)) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "exit guard condition for PERSISTENCESyncManager");
        return 0;
    }
    return 1;
}

/* The synchronisation state and the listener the persisted topics call. */
int createState(struct PERSISTENCESyncManager *self, REDAWorkerFactory *factory) {
    REDAWorker *worker = REDAWorkerPerThread_getWorker(self->workerPerThread);
    // Two tables of callbacks run in opposite directions: this one lets the state call the
    // manager, the topicSyncListener below lets the topics call it. Each carries the manager as
    // its first member, which comes back as listenerData.
    const struct PERSISTENCESyncStateListener listener = {
        self, onHandleFilterChangeForProvider, PERSISTENCESyncManager_onSendAnnouncement,
        PERSISTENCESyncManager_onSendDisposeAnnouncement, forceFilterChangeForProvider};
    // A missing worker is treated as a state that could not be made and takes the same way out.
    self->syncState = worker == NULL
                          ? NULL
                          : PERSISTENCESyncState_new(factory, &self->property.syncStateProperty,
                                                     &listener, worker);
    if (self->syncState == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "PERSISTENCESyncState");
        return 0;
    }
    self->topicSyncListener = qel::osapi::allocateObject<PERSISTENCEServiceTopicSyncListener>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "PERSISTENCEServiceTopicSyncListener object"));
    if (self->topicSyncListener == NULL) {
        return 0;
    }
    *self->topicSyncListener = PERSISTENCEServiceTopicSyncListener{self,
                                                                   onServiceTopicCreation,
                                                                   onBeforeSampleWritten,
                                                                   onAfterSampleWritten,
                                                                   onEmptyVirtualWriter,
                                                                   postSubscriptionMatchedEvent,
                                                                   onAfterSampleReceivedFromSource,
                                                                   retireServiceTopic};
    return 1;
}

int startAnnouncementThread(struct PERSISTENCESyncManager *self) {
    char name[32];
    if (!QELOsapiThread_createCustomThreadName(name, sizeof(name),
                                               PERSISTENCE_THREAD_NAME_PREFIX "syncMngr"
                                                                              "Ws")) {
        return 0;
    }
    // The thread can be running before the id is stored here; its body does not read the id.
    self->announcementThreadId =
        QELOsapiJoinableThread_new(name, 0, 0, 0, runAnnouncementWaitsetThread, self);
    if (self->announcementThreadId == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "sync announcement waitset thread for PERSISTENCESyncManager");
        return 0;
    }
    return 1;
}

/* Makes the manager's parts in order; what was made is left to finalizeManager. */
int initializeManager(struct PERSISTENCESyncManager *self,
                      const struct PERSISTENCESyncManagerProperty *property) {
    // Copied by value, so later changes to the caller's structure have no effect. It comes first
    // because finalizeManager looks at useLegacySync before anything else.
    self->property = *property;
    if (property->useLegacySync) {
        return 1;
    }
    REDAInlineList_init(&self->participantAttachmentList);
    self->managerMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->managerMutex == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "mutex for PERSISTENCESyncManager");
        return 0;
    }
    // Each step below needs the earlier ones: the state needs the workers, the thread needs the
    // wait set and the state, and the timer event needs the event thread and the state. The chain
    // stops at the first step that fails.
    REDAWorkerFactory *factory = createWorkers(self);
    /* The thread starts last: everything it uses exists. */
    return factory != NULL && createEvents(self) && createAnnouncementWaitSet(self) &&
           createState(self, factory) && startAnnouncementThread(self) &&
           postProviderSelectionEvent(self);
}

/* Applies one taken announcement to the state; `announcement` is the caller's scratch sample. */
void applyAnnouncement(struct PERSISTENCESyncManager *self, const struct DDS_SampleInfo *info,
                       const DDS_DynamicData *sample,
                       QEL_PersistenceService_Sync_Announcement *announcement,
                       struct REDAExclusiveArea *readerEa, REDAWorker *worker) {
    // There are three cases: data updates the provider's announced state, an alive instance
    // without data is skipped, and anything else means the instance is no longer alive. That last
    // kind has no usable GUIDs, so the state is told the instance handle alone, the same handle it
    // received with the data.
    if (info->valid_data) {
        if (QEL_PersistenceService_Sync_Announcement_from_dynamic_data(announcement, sample) !=
                DDS_RETCODE_OK ||
            !PERSISTENCESyncState_onAliveDataAnnouncement(
                self->syncState, announcement, &info->instance_handle, readerEa, worker)) {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_ANY_s,
                "cannot update Synchronization State on new Sync Announcement");
        }
    } else if (info->instance_state == DDS_ALIVE_INSTANCE_STATE) {
        /* A sample without data of an alive instance means nothing; the rest of the batch
         * still counts. */
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "Sync Announcement without data of an alive instance skipped");
    } else if (!PERSISTENCESyncState_onNotAliveDataAnnouncement(
                   self->syncState, &info->instance_handle, info->instance_state, worker)) {
        PERSISTENCELog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            "cannot update Synchronization State on new disposed Sync Announcement");
    }
}

/* Takes the first attachment off the list; `node` NULL when the list is empty. */
int takeFirstAttachment(struct PERSISTENCESyncManager *self, REDAInlineListNode **node) {
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return 0;
    }
    *node = REDAInlineList_getFirst(&self->participantAttachmentList);
    // Unlinked under the mutex, so that senders and the announcement thread can no longer reach
    // the attachment when the caller deletes it outside the lock. An empty list is not a failure:
    // the result is 1 with a NULL node.
    if (*node != NULL) {
        REDAInlineList_removeNodeEA(&self->participantAttachmentList, *node);
    }
    return 1;
}

} // namespace

extern "C" {

struct PERSISTENCESyncManager *
PERSISTENCESyncManager_new(const struct PERSISTENCESyncManagerProperty *property) {
    PERSISTENCELog_preconditionNull(SUBMODULE, property, return NULL);
    struct PERSISTENCESyncManager *self = NULL;
    // finalizeManager recognises what was made by pointers that are not NULL, so the members must
    // start out as NULL for a partly initialised manager to be released correctly.
    self = qel::osapi::allocateObject<PERSISTENCESyncManager>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "struct PERSISTENCESyncManager"));
    if (self == NULL) {
        return NULL;
    }
    // A failed initialisation leaves its finished parts behind, and the ordinary delete releases
    // them. Every release step therefore has to cope with parts that were never made.
    if (!initializeManager(self, property)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "PERSISTENCESyncManager");
        PERSISTENCESyncManager_delete(self);
        return NULL;
    }
    return self;
}

void PERSISTENCESyncManager_delete(struct PERSISTENCESyncManager *self) {
    if (self == NULL) {
        return;
    }
    if (!finalizeManager(self)) {
        /* A thread may still run on the manager: it is kept rather than freed under it. */
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "PERSISTENCESyncManager (kept: a thread did not stop)");
        // Marks a manager that delete has kept. Its memory is not freed, so a thread that is still
        // running on it does not read freed memory.
        self->leaked = 1;
        return;
    }
    qel::osapi::freeObject(self);
}

int PERSISTENCESyncManager_stop(struct PERSISTENCESyncManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // Without a mutex the initialisation failed before the event thread was made, so there is
    // nothing to stop.
    if (self->property.useLegacySync || self->managerMutex == NULL) {
        return 1;
    }
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        return 0;
    }
    // The pointer is taken out under the mutex, and from then on postEvent finds no thread. The
    // thread is deleted after the mutex has been given back, because its events lead to callbacks
    // such as sendOnAttachments that take the same mutex, and waiting for them while holding it
    // could deadlock.
    struct PERSISTENCEServiceEventThread *eventThread = self->eventThread;
    self->eventThread = NULL;
    // If the mutex cannot be given back, the pointer is restored so that the manager still knows
    // its running thread.
    if (!guard.leave()) {
        self->eventThread = eventThread;
        return 0;
    }
    // After a successful stop a further call finds no thread and succeeds. finalizeManager depends
    // on this, since it calls stop whether or not the owner already has.
    if (eventThread != NULL && !PERSISTENCEServiceEventThread_delete(eventThread)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "PERSISTENCESyncManager Event Thread");
        return 0;
    }
    return 1;
}

int PERSISTENCESyncManager_isUsingLegacySync(const struct PERSISTENCESyncManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return self->property.useLegacySync;
}

struct PERSISTENCEServiceTopicSyncListener *
PERSISTENCESyncManager_getTopicSyncListener(struct PERSISTENCESyncManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    // The table stays the manager's and is freed with it; the caller must not free it.
    return self->topicSyncListener;
}

void PERSISTENCESyncManager_setFilterChangeHandler(
    struct PERSISTENCESyncManager *self, PERSISTENCESyncManager_FilterChangeHandler handler) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    // Until a handler is set, filter changes from the state are answered as done without being
    // applied to anything.
    self->filterChangeHandler = handler;
}

void PERSISTENCESyncManager_setTopicDeleter(struct PERSISTENCESyncManager *self,
                                            PERSISTENCESyncManager_TopicDeleter deleter) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    // Called during finalisation for each retired topic, after both threads have been joined and
    // while the state and the areas still exist.
    self->topicDeleter = deleter;
}

int PERSISTENCESyncManager_attachToParticipant(struct PERSISTENCESyncManager *self,
                                               DDS_DomainParticipant *participant) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return 0);
    if (self->property.useLegacySync) {
        return 1;
    }
    // Made outside the mutex and listed afterwards. If its read condition fires in between,
    // readerOfCondition finds no reader and the samples stay untaken, so the condition can wake
    // the thread again once the attachment is listed.
    struct PERSISTENCESyncParticipantAttachment *attachment =
        PERSISTENCESyncParticipantAttachment_new(participant, self->announcementWaitSet);
    if (attachment == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "PERSISTENCESyncParticipantAttachment");
        return 0;
    }
    SyncMutexGuard guard("manager mutex", self->managerMutex);
    if (!guard.held()) {
        // The attachment is not on the list yet, so no one else would delete it.
        PERSISTENCESyncParticipantAttachment_delete(attachment);
        return 0;
    }
    // From here the attachment belongs to the list and is deleted by detachFromAllParticipants,
    // also when giving the mutex back fails and the call returns 0.
    REDAInlineList_addNodeToBackEA(&self->participantAttachmentList, &attachment->node);
    return guard.leave() ? 1 : 0;
}

int PERSISTENCESyncManager_detachFromAllParticipants(struct PERSISTENCESyncManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->property.useLegacySync) {
        return 1;
    }
    // Takes the mutex anew for each attachment and deletes it with the mutex free. The loop ends
    // with 1 when the list is empty; if the mutex cannot be taken it returns 0 and leaves the
    // remaining attachments listed.
    for (;;) {
        REDAInlineListNode *node = NULL;
        if (!takeFirstAttachment(self, &node)) {
            return 0;
        }
        if (node == NULL) {
            return 1;
        }
        PERSISTENCESyncParticipantAttachment_delete(
            reinterpret_cast<PERSISTENCESyncParticipantAttachment *>(node));
    }
}

int PERSISTENCESyncManager_onSendAnnouncement(void *manager, const DDS_GUID_t *source,
                                              const DDS_GUID_t *provider, DDS_Long distance,
                                              const DDS_SequenceNumber_t *lastPublishedSn,
                                              const struct DDS_GUIDSeq *path,
                                              const struct PERSISTENCEServiceTopic *serviceTopic) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(manager);
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, provider, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, lastPublishedSn, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, path, return 0);
    // Holds the values as the state gave them; adding one to the distance and the provider to the
    // path is left to fillAlive. The pointers are only used until the call returns.
    const AliveState alive = {distance, lastPublishedSn, path};
    return announce(self, "Sync Announcement sample", source, provider, serviceTopic, &alive);
}

int PERSISTENCESyncManager_onSendDisposeAnnouncement(
    void *manager, const DDS_GUID_t *source, const DDS_GUID_t *provider,
    const struct PERSISTENCEServiceTopic *serviceTopic) {
    auto *self = static_cast<struct PERSISTENCESyncManager *>(manager);
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, provider, return 0);
    // The NULL in place of an alive state is what turns the announcement into a dispose. The topic
    // serves only to choose the domain.
    return announce(self, "Sync Dispose Announcement sample", source, provider, serviceTopic, NULL);
}

// Takes everything waiting at one announcement reader and applies it to the state in the order
// received. It works with the calling thread's worker, which for the announcement thread is that
// thread's own.
int PERSISTENCESyncManager_processSyncAnnouncements(struct PERSISTENCESyncManager *self,
                                                    DDS_DataReader *reader,
                                                    struct REDAExclusiveArea *readerEa) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, reader, return 0);
    // The area comes from areasOf, which returns NULL when it could not be created; the samples
    // are then left in the reader.
    PERSISTENCELog_preconditionNull(SUBMODULE, readerEa, return 0);
    REDAWorker *worker = callerWorker(self);
    if (worker == NULL) {
        return 0;
    }
    DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
    void **samples = NULL;
    DDS_Long count = 0;
    PERSISTENCERecord<DDS_SampleInfoSeq, DDS_SampleInfoSeq_initialize, DDS_SampleInfoSeq_finalize>
        infos;
    // Asks for every sample, view and instance state, because a disposed instance arrives as a
    // sample without data and would be missed by a narrower choice. The samples are on loan from
    // the reader and have to be returned below.
    const DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
        reader, &isLoan, &samples, &count, infos.get(), DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
        DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
    if (rc != DDS_RETCODE_OK) {
        /* Nothing waiting is the normal case of a wake-up that another take already served. */
        if (rc != DDS_RETCODE_NO_DATA) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                     "cannot take Sync Announcement samples");
        }
        return 1;
    }
    {
        // One scratch announcement serves the whole batch and is filled anew for each sample with
        // data. The block ends its life before the loan is returned.
        PERSISTENCERecord<QEL_PersistenceService_Sync_Announcement,
                          QEL_PersistenceService_Sync_Announcement_initialize,
                          QEL_PersistenceService_Sync_Announcement_finalize>
            announcement;
        // applyAnnouncement logs its failures and returns nothing, so one bad sample does not stop
        // the batch and the loop runs on to the return of the loan.
        for (DDS_Long i = 0; i < count; ++i) {
            applyAnnouncement(self, DDS_SampleInfoSeq_get_reference(infos.get(), i),
                              static_cast<const DDS_DynamicData *>(samples[i]), announcement.get(),
                              readerEa, worker);
        }
    }
    if (DDS_DataReader_return_loan_untypedI(reader, samples, count, infos.get()) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "cannot return loan of Sync Announcement samples");
        return 0;
    }
    return 1;
}

} // extern "C"
