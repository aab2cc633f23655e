/*
 * Keeps durable subscriptions by name, each with a topic, a quorum, an active flag and the runs of
 * sequence numbers acknowledged per virtual writer. Asserting a name creates its record or extends
 * it, activation only flips the flag, and lookups hand out copies made under one mutex. With
 * `sync`, a poll on the event thread calls the refresh callback for a copy of each active record.
 * publishDurSub writes a record as a state sample, and acknowledgmentsOf turns such a sample back
 * into the flat list that an assert merges. The poll has to end before the state entities are
 * deleted, an order that delete keeps.
 */
#include "persistence/service/ServiceDurSubManager.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "PersistenceServiceDurableSubscription.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "osapi/Thread.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/service/ServiceEventThread.h"
#include "reda/SeqIntervals.hpp"
#include "xtypes/Md5.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

using GuidKey = std::array<unsigned char, 16>;
using Acknowledgments = std::map<GuidKey, qel::reda::SeqIntervals>;

// What is held for one name. Callers receive copies of `info`, while `acked` stays inside and
// leaves only as a sequence or a state sample built under the mutex.
struct Record {
    PERSISTENCEServiceDurSub info;
    // Per virtual writer GUID, the acknowledged sequence numbers as runs, so that a long unbroken
    // stretch costs one entry rather than one per number.
    Acknowledgments acked;
};

/* How long a disable waits for a running poll, in steps of 100 ms. */
constexpr int kDisableWaitSteps = 300;

} // namespace

// The records are shared by the calling threads and the event thread under `mutex`. The entities
// and the poll settings are set up in initialize before the first poll is posted, and are torn
// down only after disable.
struct PERSISTENCEServiceDurSubManager {
    PERSISTENCEServiceDurSubManagerProperty property{};
    PERSISTENCEServiceEventThread *eventThread = nullptr;
    DDS_DomainParticipant *participant = nullptr;
    // Called from the poll for each active record with the mutex released, so it may call back
    // into the manager. Required with `sync` only.
    PERSISTENCEServiceDurSubManager_RefreshFnc refresh = nullptr;
    void *refreshUserData = nullptr;
    // Guards `durSubs` and everything in its records. It is not recursive, so no callback may run
    // while it is held.
    std::mutex mutex;
    /* By name. */
    std::map<std::string, Record> durSubs;
    /* The state topic and its endpoints, with `sync` only. */
    DDS_Topic *topic = nullptr;
    DDS_Publisher *publisher = nullptr;
    DDS_Subscriber *subscriber = nullptr;
    // Stays null without `sync`, which is how publishDurSub tells that there is nothing to write
    // to.
    DDS_DataWriter *stateWriter = nullptr;
    DDS_DataReader *stateReader = nullptr;
    DDS_ReadCondition *stateCondition = nullptr;
    /* The reusable sample that publications fill: used by the poll alone. */
    DDS_DynamicData *stateSample = nullptr;
    QELNtpTime pollPeriod{};
    // One listener serves both the periodic poll and the closing event, so that disable addresses
    // the same series that initialize started.
    QELEventGeneratorListener pollListener{};
    /* Both set unless a poll series runs: the close request and the series' end. */
    std::atomic<int> closePoll{1};
    // Set by the poll itself as its last access to the manager, which is what disable waits for
    // before the manager may be freed.
    std::atomic<int> pollFinalized{1};
};

namespace {

// The limit leaves out the terminating zero. `text` must not be null, so callers check that first.
bool fits(const char *text) {
    return std::strlen(text) <= PERSISTENCE_DURSUB_NAME_MAX;
}

// Joins the two halves into one number: high 1 and low 5 give 4294967296 + 5 = 4294967301. The low
// half is unsigned, so its top bit does not spread into the high half.
int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

// The reverse of seqOf: 4294967301 gives high 1 and, by truncation to 32 bits, low 5.
DDS_SequenceNumber_t snOf(int64_t seq) {
    return DDS_SequenceNumber_t{static_cast<DDS_Long>(seq >> 32),
                                static_cast<DDS_UnsignedLong>(seq)};
}

/* Throws std::bad_alloc. */
bool merge(Acknowledgments &into, const DDS_VirtualWriterIntervalSeq *acked) {
    // Tells the caller whether any run added something new. A null `acked` merges nothing and
    // gives false.
    bool grew = false;
    for (DDS_Long i = 0; acked != nullptr && i < DDS_VirtualWriterIntervalSeq_get_length(acked);
         ++i) {
        const DDS_VirtualWriterInterval *run = DDS_VirtualWriterIntervalSeq_get_reference(acked, i);
        GuidKey guid;
        std::memcpy(guid.data(), run->virtual_writer.value, guid.size());
        // The add stands left of `||` on purpose: the other way round, the first run that grew the
        // set would stop all later ones from being added. `into[guid]` creates an empty set for a
        // writer seen for the first time.
        grew = into[guid].add(seqOf(run->first_sn), seqOf(run->last_sn)) || grew;
    }
    return grew;
}

// Flattens the map into one element per run, repeating the GUID: a writer with two runs and
// another with one give three elements. The caller holds the mutex, since the map is read twice
// and the counts must agree.
bool toSequence(const Acknowledgments &acked, DDS_VirtualWriterIntervalSeq *out) {
    DDS_Long n = 0;
    for (const auto &entry : acked) {
        n += static_cast<DDS_Long>(entry.second.runs().size());
    }
    // Sized once before filling, so the element references taken below stay valid and the index
    // cannot pass the end. With no acknowledgments the length becomes 0, which is a success.
    if (!DDS_VirtualWriterIntervalSeq_ensure_length(out, n, n)) {
        return false;
    }
    DDS_Long i = 0;
    for (const auto &entry : acked) {
        for (const auto &run : entry.second.runs()) {
            DDS_VirtualWriterInterval *element =
                DDS_VirtualWriterIntervalSeq_get_reference(out, i++);
            std::memcpy(element->virtual_writer.value, entry.first.data(), entry.first.size());
            element->first_sn = snOf(run.first);
            element->last_sn = snOf(run.second);
        }
    }
    return true;
}

/* Copies the active records of `topicName` (NULL: all) under the mutex. Throws std::bad_alloc. */
std::vector<PERSISTENCEServiceDurSub> activeRecords(PERSISTENCEServiceDurSubManager *self,
                                                    const char *topicName) {
    // Copies are returned so that callers can run callbacks after the lock is gone. Such a copy
    // may be out of date by the time it is used, for instance when the record is inactivated
    // meanwhile.
    std::vector<PERSISTENCEServiceDurSub> active;
    std::lock_guard<std::mutex> lock(self->mutex);
    for (const auto &entry : self->durSubs) {
        const PERSISTENCEServiceDurSub &info = entry.second.info;
        if (info.active && (topicName == nullptr || std::strcmp(info.topicName, topicName) == 0)) {
            active.push_back(info);
        }
    }
    return active;
}

/* The poll, on the event thread: every active record is refreshed from the persistence writers
 * (which publishes it when it changed), and the poll runs again one period later, until a
 * disable closes it. */
int onGetDurSubInfo(QELEventGeneratorListener *, QELNtpTime *newTime, QELNtpTime *newSnooze,
                    const QELNtpTime *now, const QELNtpTime *, const QELNtpTime *,
                    const QELEventGeneratorListenerStorage *storage, REDAWorker *) try {
    // The pointer that postPoll put in the first storage field.
    auto *self = static_cast<PERSISTENCEServiceDurSubManager *>(storage->field[0]);
    // Checked before any record is touched. The acquire load pairs with the release store in
    // disable, and returning 0 asks for no further run.
    if (self->closePoll.load(std::memory_order_acquire)) {
        self->pollFinalized.store(1, std::memory_order_release);
        return 0;
    }
    // Caught here rather than at the function's boundary, because the boundary returns 0 and would
    // end the series. Running short of memory costs this round only.
    try {
        for (const PERSISTENCEServiceDurSub &durSub : activeRecords(self, nullptr)) {
            // A failed refresh is logged and the remaining records still get their turn.
            if (!self->refresh(self, &durSub, self->refreshUserData)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                         "durable subscription info");
            }
        }
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "durable subscriptions");
    }
    // Counted from `now`, not from the time this run was due, so a late poll moves the later ones
    // back instead of causing a burst.
    QELNtpTime_add(newTime, now, &self->pollPeriod);
    *newSnooze = QELNtpTime{0, 0};
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

bool postPoll(PERSISTENCEServiceDurSubManager *self, const QELNtpTime &delay,
              const char *activity) {
    // Only the first field is used, hence the size of one pointer passed below. The event carries
    // the bare manager pointer and does not keep the manager alive.
    QELEventGeneratorListenerStorage storage = {};
    storage.field[0] = self;
    const QELEventActivityContext context = {"DurableSubscriptions", activity};
    return PERSISTENCEServiceEventThread_postEvent(self->eventThread, &delay, &self->pollListener,
                                                   &storage, sizeof(void *), &context) != 0;
}

// Shared by the writer and the reader so that their policies match. Transient-local with reliable
// delivery lets a service that starts later still receive the state kept by writers that are
// already there.
template <typename Qos> void stateQos(Qos *qos) {
    qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
}

// Logs and returns false, so that a failing creation step can log and leave in one statement.
bool failed(const char *what) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, what);
    return false;
}

/* The state topic, its writer (keep-last 1 per durable subscription) and its reader (keep-all),
 * which the discovery thread takes from. */
bool createStateEntities(PERSISTENCEServiceDurSubManager *self) {
    // On failure, what was created so far stays in the manager's fields.
    // PERSISTENCEServiceDurSubManager_new then calls delete, which removes whatever is not null.
    DDS_DomainParticipant *participant = self->participant;
    const char *typeName = QEL_PersistenceService_DurableSubscriptionTypeSupport_get_type_name();
    if (QEL_PersistenceService_DurableSubscriptionTypeSupport_register_type(
            participant, typeName) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                 "register durable subscription type");
        return false;
    }
    // The topic comes first because both endpoints are created on it.
    self->topic =
        DDS_DomainParticipant_create_topic(participant, PERSISTENCE_DURSUB_STATE_TOPIC_NAME,
                                           typeName, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    if (self->topic == nullptr) {
        return failed("durable subscription topic");
    }
    self->publisher =
        DDS_DomainParticipant_create_publisher(participant, DDS_PUBLISHER_QOS_DEFAULT, nullptr, 0);
    self->subscriber = DDS_DomainParticipant_create_subscriber(
        participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
    if (self->publisher == nullptr || self->subscriber == nullptr) {
        return failed("durable subscription publisher and subscriber");
    }
    {
        PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
        if (DDS_Publisher_get_default_datawriter_qos(self->publisher, qos.get()) !=
            DDS_RETCODE_OK) {
            return failed("durable subscription writer");
        }
        stateQos(qos.get());
        qos->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
        qos->history.depth = 1;
        self->stateWriter =
            DDS_Publisher_create_datawriter(self->publisher, self->topic, qos.get(), nullptr, 0);
        if (self->stateWriter == nullptr) {
            return failed("durable subscription writer");
        }
    }
    {
        PERSISTENCEQosRecord<DDS_DataReaderQos> qos;
        if (DDS_Subscriber_get_default_datareader_qos(self->subscriber, qos.get()) !=
            DDS_RETCODE_OK) {
            return failed("durable subscription reader");
        }
        stateQos(qos.get());
        qos->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        self->stateReader = DDS_Subscriber_create_datareader(
            self->subscriber, DDS_Topic_as_topicdescription(self->topic), qos.get(), nullptr, 0);
        if (self->stateReader == nullptr) {
            return failed("durable subscription reader");
        }
    }
    /* A read condition, not the data-available status, wakes a wait set in this DDS layer. */
    self->stateCondition = DDS_DataReader_create_readcondition(
        self->stateReader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    if (self->stateCondition == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "get statuscondition");
        return false;
    }
    // Built from the registered type's type code and kept for the manager's lifetime, so a
    // publication does not have to allocate a sample of its own.
    self->stateSample = DDS_DynamicData_new(
        QEL_PersistenceService_DurableSubscriptionTypeSupport_get_typecode(), nullptr);
    if (self->stateSample == nullptr) {
        return failed("DurableSubscription sample");
    }
    return true;
}

// Removes children before parents: the condition before its reader, the endpoints before their
// subscriber and publisher, and the topic last, since DDS refuses to delete an entity that others
// still depend on. A failed deletion is logged and the rest is still attempted. The null checks
// make it work after a partial creation and without `sync`.
void deleteStateEntities(PERSISTENCEServiceDurSubManager *self) {
    if (self->stateCondition != nullptr) {
        DDS_DataReader_delete_readcondition(self->stateReader, self->stateCondition);
        self->stateCondition = nullptr;
    }
    if (self->stateReader != nullptr &&
        DDS_Subscriber_delete_datareader(self->subscriber, self->stateReader) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "durable subscription reader");
    }
    if (self->stateWriter != nullptr &&
        DDS_Publisher_delete_datawriter(self->publisher, self->stateWriter) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "durable subscription writer");
    }
    if (self->subscriber != nullptr) {
        DDS_DomainParticipant_delete_subscriber(self->participant, self->subscriber);
    }
    if (self->publisher != nullptr) {
        DDS_DomainParticipant_delete_publisher(self->participant, self->publisher);
    }
    if (self->topic != nullptr &&
        DDS_DomainParticipant_delete_topic(self->participant, self->topic) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "durable subscription topic");
    }
    DDS_DynamicData_delete(self->stateSample);
    // Cleared after use, so the fields no longer point to deleted entities.
    self->stateReader = nullptr;
    self->stateWriter = nullptr;
    self->subscriber = nullptr;
    self->publisher = nullptr;
    self->topic = nullptr;
    self->stateSample = nullptr;
}

bool initialize(PERSISTENCEServiceDurSubManager *self) {
    // Without `sync` there is no state topic and no poll. The records work all the same, and both
    // poll flags keep their initial 1, so disable returns at once.
    if (!self->property.sync) {
        return true;
    }
    // A period of zero or less means one second.
    const int millis = self->property.syncPollPeriod > 0 ? self->property.syncPollPeriod : 1000;
    self->pollPeriod.sec = millis / 1000;
    // The fraction counts in units of 1/2^32 second. 1500 ms gives sec 1 and frac 500 * 4294912 =
    // 2147456000, just under half a second. The largest product, 999 * 4294912 = 4290617088, still
    // fits in 32 bits.
    self->pollPeriod.frac = static_cast<uint32_t>(millis % 1000) * 4294912u;
    self->pollListener.onEvent = onGetDurSubInfo;
    if (!createStateEntities(self)) {
        return false;
    }
    // Opened before the post, because the event thread may read the flags as soon as the event
    // exists. If the post fails, both go back to 1, so that the disable within delete does not
    // wait for a series that never began.
    self->closePoll.store(0);
    self->pollFinalized.store(0);
    if (!postPoll(self, self->pollPeriod, "INITIALIZE")) {
        self->closePoll.store(1);
        self->pollFinalized.store(1);
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "post flush event");
        return false;
    }
    return true;
}

/* The state sample of a record: its name, topic and acknowledgments, by virtual writer. */
bool fillState(QEL_PersistenceService_DurableSubscription &state, const Record &record) {
    if (DDS_String_replace(&state.name, record.info.name) == nullptr ||
        DDS_String_replace(&state.topic, record.info.topicName) == nullptr) {
        return false;
    }
    auto &writers = state.virtual_writers;
    const auto count = static_cast<DDS_Long>(record.acked.size());
    if (!QEL_PersistenceService_DurableSubscriptionVirtualWriterSeq_ensure_length(&writers, count,
                                                                                  count)) {
        return false;
    }
    DDS_Long i = 0;
    for (const auto &entry : record.acked) {
        auto *writer =
            QEL_PersistenceService_DurableSubscriptionVirtualWriterSeq_get_reference(&writers, i++);
        // Unlike toSequence, this keeps the runs nested under their writer, so the GUID is stored
        // once per writer.
        std::memcpy(writer->guid.value, entry.first.data(), entry.first.size());
        const auto runs = static_cast<DDS_Long>(entry.second.runs().size());
        if (!QEL_PersistenceService_SequenceNumberIntervalSeq_ensure_length(
                &writer->ack_interval_list, runs, runs)) {
            return false;
        }
        DDS_Long j = 0;
        for (const auto &run : entry.second.runs()) {
            auto *interval = QEL_PersistenceService_SequenceNumberIntervalSeq_get_reference(
                &writer->ack_interval_list, j++);
            // The same split into halves as snOf, written field by field because the generated
            // type has a sequence number type of its own.
            interval->firstSn.high = static_cast<DDS_Long>(run.first >> 32);
            interval->firstSn.low = static_cast<DDS_UnsignedLong>(run.first);
            interval->lastSn.high = static_cast<DDS_Long>(run.second >> 32);
            interval->lastSn.low = static_cast<DDS_UnsignedLong>(run.second);
        }
    }
    return true;
}

} // namespace

extern "C" {

PERSISTENCEServiceDurSubManager *PERSISTENCEServiceDurSubManager_new(
    const PERSISTENCEServiceDurSubManagerProperty *property,
    PERSISTENCEServiceEventThread *eventThread, DDS_DomainParticipant *participant,
    PERSISTENCEServiceDurSubManager_RefreshFnc refreshDurSubInfo, void *refreshDurSubInfoUserData) {
    PERSISTENCELog_preconditionNull(SUBMODULE, property, return nullptr);
    // The condition names the violation. The event thread, the participant and the callback are
    // needed only with `sync`; otherwise each of them may be null.
    PERSISTENCELog_precondition(
        SUBMODULE,
        property->sync &&
            (eventThread == nullptr || participant == nullptr || refreshDurSubInfo == nullptr),
        return nullptr);
    auto *self =
        qel::osapi::allocateObject<PERSISTENCEServiceDurSubManager>(PERSISTENCELog_path(SUBMODULE));
    if (self == nullptr) {
        return nullptr;
    }
    self->property = *property;
    self->eventThread = eventThread;
    self->participant = participant;
    self->refresh = refreshDurSubInfo;
    self->refreshUserData = refreshDurSubInfoUserData;
    if (!initialize(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                 "PersistenceServiceDurSubManager object");
        // Delete copes with an object that was only partly set up, so no separate clean-up path is
        // needed.
        PERSISTENCEServiceDurSubManager_delete(self);
        return nullptr;
    }
    return self;
}

// Null is accepted. The poll is ended first because it uses the state writer and the sample that
// are deleted next.
void PERSISTENCEServiceDurSubManager_delete(PERSISTENCEServiceDurSubManager *self) {
    if (self == nullptr) {
        return;
    }
    PERSISTENCEServiceDurSubManager_disable(self);
    deleteStateEntities(self);
    qel::osapi::freeObject(self);
}

// Must not be called on the event thread, for instance from the refresh callback: the closing
// event could not run there while this function waits for it. Nor may the caller hold the mutex,
// which a running poll needs to finish.
void PERSISTENCEServiceDurSubManager_disable(PERSISTENCEServiceDurSubManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    // Either flag set means that no series was started, that it has ended, or that an earlier call
    // asked for its end. A repeated call therefore does nothing.
    if (self->closePoll.load() || self->pollFinalized.load()) {
        return;
    }
    // Set before the event is posted, so that the run it triggers already sees the request and
    // does not schedule another.
    self->closePoll.store(1, std::memory_order_release);
    /* Replaces the pending poll: it runs at once and ends the series. */
    if (!postPoll(self, QELNtpTime{0, 0}, "DISABLE")) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "post flush event");
        return;
    }
    int step = 0;
    // At most 300 steps of 100 ms, that is 30 seconds. The acquire load pairs with the poll's
    // release store, so what the poll did is visible here once the flag is seen.
    for (; step < kDisableWaitSteps && !self->pollFinalized.load(std::memory_order_acquire);
         ++step) {
        QELOsapiThread_sleepMillis(100);
    }
    if (step == kDisableWaitSteps) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "the durable subscription poll did not end in time; stopping");
    }
}

int PERSISTENCEServiceDurSubManager_isSynchronized(const PERSISTENCEServiceDurSubManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return self->property.sync ? 1 : 0;
}

// Creates the record if the name is new, otherwise updates it in place. A null topic, a quorum of
// zero or less and a null `acked` each mean "leave as it is", so a caller can pass on
// acknowledgments alone.
int PERSISTENCEServiceDurSubManager_assertDurableSubscription(
    PERSISTENCEServiceDurSubManager *self, int *updated, const char *name, const char *topicName,
    DDS_Long quorum, const DDS_VirtualWriterIntervalSeq *acked) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_precondition(SUBMODULE, !fits(name), return 0);
    // Cleared before the topic check, so that a topic refused as too long reports no change.
    if (updated != nullptr) {
        *updated = 0;
    }
    if (topicName != nullptr && !fits(topicName)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "Durable Subscription Topic Name too long");
        return 0;
    }
    try {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto found = self->durSubs.find(name);
        bool changed = false;
        if (found == self->durSubs.end()) {
            Record record{};
            // The GUID is the MD5 digest of the name, 16 bytes, so the same name leads to the same
            // GUID in every service and after a restart, with nothing to store or agree on.
            const auto digest =
                qel::xtypes::md5(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
            std::memcpy(record.info.guid.value, digest.data(), sizeof(record.info.guid.value));
            // strcpy checks no length; the fits tests above are what bounds this copy and the one
            // of the topic below.
            std::strcpy(record.info.name, name);
            // The new record is not made active here; that takes activateDurableSubscription.
            found = self->durSubs.emplace(name, std::move(record)).first;
            changed = true;
        }
        PERSISTENCEServiceDurSub &info = found->second.info;
        if (topicName != nullptr && std::strcmp(info.topicName, topicName) != 0) {
            std::strcpy(info.topicName, topicName);
            changed = true;
        }
        // With a stored quorum of 2, passing 0 or 2 changes nothing, while 3 replaces it and
        // counts as a change.
        if (quorum > 0 && info.quorum != quorum) {
            info.quorum = quorum;
            changed = true;
        }
        // The merge is called first, since a `changed` that is already true would otherwise skip
        // it and lose the acknowledgments.
        changed = merge(found->second.acked, acked) || changed;
        if (updated != nullptr) {
            *updated = changed ? 1 : 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "durable subscription");
        return 0;
    }
}

// Finds inactive records too, unlike findActiveByGuid. For an unknown name it returns 0 and leaves
// `durSub` untouched.
int PERSISTENCEServiceDurSubManager_findDurableSubscription(PERSISTENCEServiceDurSubManager *self,
                                                            const char *name,
                                                            PERSISTENCEServiceDurSub *durSub) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSub, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->durSubs.find(name);
    if (found == self->durSubs.end()) {
        return 0;
    }
    *durSub = found->second.info;
    return 1;
}

int PERSISTENCEServiceDurSubManager_getAcknowledgments(PERSISTENCEServiceDurSubManager *self,
                                                       const char *name,
                                                       DDS_VirtualWriterIntervalSeq *acked) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, acked, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->durSubs.find(name);
    // The test against end() comes first, so an unknown name never reaches toSequence. The result
    // is 0 both for an unknown name and for a sequence that cannot be sized, while a known name
    // without acknowledgments gives 1 and an empty sequence.
    return found != self->durSubs.end() && toSequence(found->second.acked, acked) ? 1 : 0;
}

int PERSISTENCEServiceDurSubManager_findActiveByGuid(PERSISTENCEServiceDurSubManager *self,
                                                     const DDS_GUID_t *guid,
                                                     PERSISTENCEServiceDurSub *durSub) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSub, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    // The map is ordered by name, so a lookup by GUID has to walk it. The copy is made before the
    // lock is released.
    for (const auto &entry : self->durSubs) {
        const PERSISTENCEServiceDurSub &info = entry.second.info;
        if (info.active && std::memcmp(info.guid.value, guid->value, sizeof(guid->value)) == 0) {
            *durSub = info;
            return 1;
        }
    }
    return 0;
}

int PERSISTENCEServiceDurSubManager_activateDurableSubscription(
    PERSISTENCEServiceDurSubManager *self, const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_precondition(SUBMODULE, !fits(name), return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->durSubs.find(name);
    // An unknown name creates nothing and still returns 1, so the result does not tell whether a
    // record became active. The record has to be asserted first.
    if (found != self->durSubs.end()) {
        found->second.info.active = 1;
    }
    return 1;
}

int PERSISTENCEServiceDurSubManager_inactivateDurableSubscription(
    PERSISTENCEServiceDurSubManager *self, const DDS_GUID_t *guid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guid, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (auto &entry : self->durSubs) {
        PERSISTENCEServiceDurSub &info = entry.second.info;
        if (info.active && std::memcmp(info.guid.value, guid->value, sizeof(guid->value)) == 0) {
            // Only the flag is cleared. The record keeps its topic, quorum and acknowledgments, so
            // a later activation goes on from them. As with activation, finding no match still
            // returns 1.
            info.active = 0;
        }
    }
    return 1;
}

void PERSISTENCEServiceDurSubManager_forEachActive(
    PERSISTENCEServiceDurSubManager *self, const char *topicName,
    void (*visit)(void *arg, const PERSISTENCEServiceDurSub *durSub), void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, visit, return );
    std::vector<PERSISTENCEServiceDurSub> active;
    try {
        // Works on a snapshot, so `visit` runs without the mutex and may call any function of the
        // manager. If the copy runs out of memory, nothing is visited.
        active = activeRecords(self, topicName);
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "durable subscriptions");
        return;
    }
    for (const PERSISTENCEServiceDurSub &durSub : active) {
        visit(arg, &durSub);
    }
}

// The record is turned into `state` under the mutex, while the conversion and the write happen
// after it is released, so a slow write does not hold up other callers. The shared `stateSample`
// is not covered by the mutex, so two calls must not overlap.
int PERSISTENCEServiceDurSubManager_publishDurSub(PERSISTENCEServiceDurSubManager *self,
                                                  const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_precondition(SUBMODULE, self->stateWriter == nullptr, return 0);
    QEL_PersistenceService_DurableSubscription state;
    if (!QEL_PersistenceService_DurableSubscription_initialize(&state)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                 "DurableSubscription sample");
        return 0;
    }
    bool filled = false;
    try {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto found = self->durSubs.find(name);
        // An unknown name counts as a failure to fill and is reported like one.
        filled = found != self->durSubs.end() && fillState(state, found->second);
    } catch (const std::bad_alloc &) {
        filled = false;
    }
    // Starts as an error, so that a record which could not be filled returns 0 without a write
    // having been tried.
    DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
    if (!filled) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "publish durable subscription info");
    } else if ((rc = QEL_PersistenceService_DurableSubscription_to_dynamic_data(
                    &state, self->stateSample)) == DDS_RETCODE_OK) {
        rc = DDS_DataWriter_write_untypedI(self->stateWriter, self->stateSample, &DDS_HANDLE_NIL);
    }
    QEL_PersistenceService_DurableSubscription_finalize(&state);
    // Reports a failed conversion or write only; a failed fill was logged above, so each failure
    // gives one message.
    if (filled && rc != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "write durable subscription state");
    }
    return rc == DDS_RETCODE_OK ? 1 : 0;
}

DDS_DataReader *
PERSISTENCEServiceDurSubManager_getStateReader(PERSISTENCEServiceDurSubManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // Null without `sync`. The reader stays owned by the manager and is gone after delete.
    return self->stateReader;
}

DDS_Condition *
PERSISTENCEServiceDurSubManager_getStateCondition(PERSISTENCEServiceDurSubManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // Null without `sync`, so a caller has to check before attaching it to a wait set.
    return self->stateCondition != nullptr ? DDS_ReadCondition_as_condition(self->stateCondition)
                                           : nullptr;
}

// Undoes the nesting of fillState: a writer with two intervals and another with one become three
// elements, the first two sharing a GUID. It touches no manager and takes no lock, so `state` must
// stay unchanged during the call.
int PERSISTENCEServiceDurSubManager_acknowledgmentsOf(
    const QEL_PersistenceService_DurableSubscription *state, DDS_VirtualWriterIntervalSeq *acked) {
    PERSISTENCELog_preconditionNull(SUBMODULE, state, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, acked, return 0);
    const auto &writers = state->virtual_writers;
    DDS_Long n = 0;
    for (DDS_Long i = 0; i < writers._length; ++i) {
        // A writer with an empty interval list adds nothing, so its GUID does not appear in the
        // result.
        n += writers._contiguous_buffer[i].ack_interval_list._length;
    }
    if (!DDS_VirtualWriterIntervalSeq_ensure_length(acked, n, n)) {
        return 0;
    }
    DDS_Long k = 0;
    for (DDS_Long i = 0; i < writers._length; ++i) {
        const auto &writer = writers._contiguous_buffer[i];
        for (DDS_Long j = 0; j < writer.ack_interval_list._length; ++j) {
            const auto &interval = writer.ack_interval_list._contiguous_buffer[j];
            DDS_VirtualWriterInterval *out = DDS_VirtualWriterIntervalSeq_get_reference(acked, k++);
            // The GUID is repeated for every interval, because merge reads each element on its
            // own.
            std::memcpy(out->virtual_writer.value, writer.guid.value,
                        sizeof(out->virtual_writer.value));
            out->first_sn = DDS_SequenceNumber_t{interval.firstSn.high, interval.firstSn.low};
            out->last_sn = DDS_SequenceNumber_t{interval.lastSn.high, interval.lastSn.low};
        }
    }
    return 1;
}

} // extern "C"
