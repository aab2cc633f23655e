// DataWriters: samples go out as our raw serdata through dds_forwardcdr, which keeps the
// timestamp and status (dispose/unregister) we set.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "AsyncPublication.hpp"
#include "CycloneWriter.h"
#include "Impl.hpp"
#include "ListenerRelay.hpp"
#include "RawType.hpp"
#include "RecordDemand.hpp"
#include "SequenceImpl.hpp"
#include "TypeGlue.hpp"
#include "WriterHistory.hpp"
#include "xtypes/DynamicDataCdr.h"

using namespace qel::dds;

namespace {

// Batching is process-wide in Cyclone: once a writer asks for it, every other writer flushes
// after each write.
std::atomic<bool> gBatching{false};

enum class Action { Write, Dispose, Unregister };

uint32_t statusInfo(Action a) {
    switch (a) {
    case Action::Dispose:
        return NN_STATUSINFO_DISPOSE;
    case Action::Unregister:
        return NN_STATUSINFO_UNREGISTER;
    default:
        return 0;
    }
}

int64_t timestampOf(const DDS_WriteParams_t *params) {
    if (params != nullptr && !DDS_Time_is_invalid(&params->source_timestamp))
        return DDS_Time_to_nanosecs(&params->source_timestamp);
    return dds_time();
}

bool autodispose(const DDS_DataWriterImpl *w) {
    return w->qos.writer_data_lifecycle.autodispose_unregistered_instances != 0;
}

// The key-only buffer of the sample's instance.
bool keyBytesOf(DDS_DataWriterImpl *w, const RawSerdata *d, std::vector<unsigned char> &key) {
    if (d->keyOnly) {
        key.assign(d->data, d->data + d->size);
        return true;
    }
    auto *st = reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(w->topic->sertype));
    return rawSertypeKey(st, d->keyhash, key) ||
           glue::keyOnlyBuffer(st->type, d->data, d->size, key);
}

// Cyclone's writers never auto-dispose (so that one can be replaced quietly): an unregister
// disposes too, and deleting the writer disposes what it still has registered. A disposed
// instance needs nothing at deletion, so it is kept only once written again.
bool trackRegistration(DDS_DataWriterImpl *w, RawSerdata *d, Action a) {
    std::array<unsigned char, 16> kh;
    std::memcpy(kh.data(), d->keyhash, 16);
    std::unique_lock<std::mutex> lock(w->instancesMutex);
    if (a != Action::Write) {
        if (a == Action::Unregister)
            d->c.statusinfo |= NN_STATUSINFO_DISPOSE;
        w->registered.erase(kh);
        return true;
    }
    if (w->registered.count(kh) > 0)
        return true;
    lock.unlock();
    std::vector<unsigned char> key;
    if (!keyBytesOf(w, d, key))
        return false;
    lock.lock();
    w->registered.emplace(kh, std::move(key));
    return true;
}

// Sends the sample as the writer's next one (consuming our reference), its identity record
// first when the writer sends them. Called with the handle mutex shared and the send mutex held.
dds_return_t forwardSending(DDS_DataWriterImpl *w, RawSerdata *d) {
    // The Cyclone writer is replaced when its publisher's partition changes.
    if (w->cycloneOf != w->handle) {
        w->cyclone = qelCycloneWriterOf(w->handle, w->topic->sertype);
        w->cycloneOf = w->handle;
    }
    // A sample beyond the history's resource limits is refused before it has a sequence number.
    if (w->history != nullptr && !writerHistoryAdmits(w->history, &d->c)) {
        ddsi_serdata_unref(&d->c);
        return -DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // Readers of this process get the serdata itself, with no submessage to read it from.
    if (w->cyclone != nullptr)
        d->writerSeq = qelCycloneWriterNextSeq(w->cyclone);
    // No sample goes out without its record, once records are wanted; a record that readers of
    // records held past the writer's max_blocking_time fails the write as that timeout.
    if (w->recorder.writer > 0 && recordDemandActive(w->recorder.demand.get())) {
        const dds_return_t recorded = w->cyclone != nullptr
                                          ? identityRecord(w->recorder, d, d->writerSeq)
                                          : -DDS_RETCODE_ERROR;
        if (recorded < 0) {
            ddsi_serdata_unref(&d->c);
            return recorded;
        }
    }
    return dds_forwardcdr(w->handle, &d->c);
}

// The same, called with the handle mutex shared.
dds_return_t forward(DDS_DataWriterImpl *w, RawSerdata *d) {
    std::lock_guard<std::mutex> sending(w->sendMutex);
    return forwardSending(w, d);
}

// Sends what the writer's messages hold, records before samples. Called with the handle mutex
// shared.
void flushMessages(DDS_DataWriterImpl *w) {
    if (w->recorder.writer > 0)
        dds_write_flush(w->recorder.writer);
    dds_write_flush(w->handle);
}

// Tells the listener of the virtual writers whose last sample left the history, once the
// writer's locks are released.
void reportEmptied(DDS_DataWriterImpl *w, const std::vector<VirtualWriterHeld> &emptied) {
    if (emptied.empty())
        return;
    DDS_DataWriterListener l;
    {
        std::lock_guard<std::mutex> lock(w->listenerMutex);
        if (!(w->listenerMask & DDS_DATA_WRITER_EMPTY_VIRTUAL_WRITER_STATUS))
            return;
        l = w->listener;
    }
    if (l.on_empty_virtual_writer == nullptr)
        return;
    for (const VirtualWriterHeld &e : emptied) {
        DDS_VirtualWriterInfo info{};
        std::memcpy(info.guid.value, e.guid.data(), sizeof(info.guid.value));
        info.last_sequence_number.high = static_cast<DDS_Long>(e.last >> 32);
        info.last_sequence_number.low = static_cast<DDS_UnsignedLong>(e.last);
        l.on_empty_virtual_writer(l.listener_data, w, &info);
    }
}

// What follows handing samples to Cyclone, with the handle mutex shared: a writer without batching
// sends them (when Cyclone batches) and commits its history; the virtual writers emptied.
void afterForward(DDS_DataWriterImpl *w, std::vector<VirtualWriterHeld> &emptied) {
    if (!w->qos.batch.enable) {
        if (gBatching.load(std::memory_order_relaxed))
            flushMessages(w);
        if (w->history != nullptr)
            writerHistoryCommit(w->history);
    }
    if (w->history != nullptr)
        writerHistoryTakeEmptied(w->history, emptied);
}

// Sends the sample, or queues it for an asynchronous writer's thread.
DDS_ReturnCode_t send(DDS_DataWriterImpl *w, RawSerdata *d, Action a, int64_t ts) {
    d->c.statusinfo = statusInfo(a);
    d->c.timestamp.v = ts;
    const auto *st = reinterpret_cast<const RawSertype *>(w->topic->sertype);
    if (autodispose(w) && st->keyed && !trackRegistration(w, d, a)) {
        ddsi_serdata_unref(&d->c);
        return DDS_RETCODE_BAD_PARAMETER;
    }
    std::vector<VirtualWriterHeld> emptied;
    {
        std::shared_lock<std::shared_mutex> lock(w->handleMutex);
        if (AsyncPublication *q = w->async.load(std::memory_order_relaxed))
            return asyncPublicationPut(q, d, toCyclone(w->qos.reliability.max_blocking_time));
        dds_return_t rc = forward(w, d);
        if (rc < 0)
            return fromCyclone(rc);
        afterForward(w, emptied);
    }
    reportEmptied(w, emptied);
    return DDS_RETCODE_OK;
}

// The asynchronous writer's thread holds the writer (as a send does) for a few samples at a time,
// sends them, then those it took together are done with.
void holdQueued(DDS_DataWriterImpl *w) {
    w->handleMutex.lock_shared();
    w->sendMutex.lock();
}

void letGoQueued(DDS_DataWriterImpl *w) {
    w->sendMutex.unlock();
    w->handleMutex.unlock_shared();
}

dds_return_t sendQueued(DDS_DataWriterImpl *w, RawSerdata *d) {
    return forwardSending(w, d);
}

void sentQueued(DDS_DataWriterImpl *w) {
    std::vector<VirtualWriterHeld> emptied;
    {
        std::shared_lock<std::shared_mutex> lock(w->handleMutex);
        afterForward(w, emptied);
    }
    reportEmptied(w, emptied);
}

const AsyncPublicationSender kQueuedSender = {holdQueued, letGoQueued, sendQueued, sentQueued};

bool asynchronous(const DDS_DataWriterQos &qos) {
    return qos.publish_mode.kind == DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
}

// Turns Cyclone's (process-wide) batching switch on for a writer of `qos` that batches, or is
// asynchronous (its thread sends what it took together in one go). Cyclone reads the switch when
// it creates a writer.
void batchFor(const DDS_DataWriterQos &qos) {
    if ((qos.batch.enable || asynchronous(qos)) && !gBatching.exchange(true))
        dds_write_set_batch(true);
}

// How long the samples of an asynchronous writer may stop going before those who wait for them
// give up: longer than one send may wait for readers, and bounded.
dds_duration_t queueStall(const DDS_DataWriterImpl *w) {
    const dds_duration_t blocking = toCyclone(w->qos.reliability.max_blocking_time);
    if (blocking >= DDS_SECS(5))
        return DDS_SECS(10);
    return std::max<dds_duration_t>(2 * blocking, DDS_SECS(1));
}

// Waits until what an asynchronous writer queued so far went to Cyclone, at most until deadline.
bool queueSent(DDS_DataWriterImpl *w, dds_duration_t stall, dds_time_t deadline) {
    if (w->async.load(std::memory_order_relaxed) == nullptr)
        return true;
    std::shared_lock<std::shared_mutex> lock(w->handleMutex);
    AsyncPublication *q = w->async.load(std::memory_order_relaxed);
    return q == nullptr || asyncPublicationDrain(q, stall, deadline);
}

// Sends what the writer's message holds and commits what its history stored meanwhile.
void flushWriter(DDS_DataWriterImpl *w) {
    std::vector<VirtualWriterHeld> emptied;
    {
        std::shared_lock<std::shared_mutex> lock(w->handleMutex);
        flushMessages(w);
        if (w->history != nullptr) {
            writerHistoryCommit(w->history);
            writerHistoryTakeEmptied(w->history, emptied);
        }
    }
    reportEmptied(w, emptied);
}

// The sequence number of the other writer's identity the parameters give; 0 when they give none.
int64_t identitySeq(const DDS_WriteParams_t *params) {
    if (params == nullptr || DDS_GUID_equals(&params->identity.writer_guid, &DDS_GUID_UNKNOWN))
        return 0;
    const int64_t seq = seqOf(params->identity.sequence_number);
    return seq > 0 ? seq : 0;
}

// The octets a serdata written with the parameters keeps free for its origin, which then needs
// no allocation of its own (a re-publisher writes every sample so).
size_t originRoom(const DDS_WriteParams_t *params) {
    static_assert(std::is_trivially_destructible_v<SampleOrigin>,
                  "an origin in a serdata's block is never destroyed");
    return identitySeq(params) != 0 ? kSerdataOriginRoom : 0;
}

// A sample written under another writer's identity (a re-published one) keeps it on the serdata,
// which Cyclone hands as it is to the readers of this process, with the source GUIDs the
// parameters give (the source defaulting to that writer). False when out of memory.
bool keepIdentity(RawSerdata *d, const DDS_WriteParams_t *params) {
    const int64_t seq = identitySeq(params);
    if (seq == 0)
        return true;
    const bool hasSource = !DDS_GUID_equals(&params->source_guid, &DDS_GUID_UNKNOWN);
    const bool hasRelated = !DDS_GUID_equals(&params->related_source_guid, &DDS_GUID_UNKNOWN);
    const SampleOrigin value{params->identity.writer_guid, seq,
                             hasSource ? params->source_guid : params->identity.writer_guid,
                             hasRelated ? params->related_source_guid : DDS_GUID_UNKNOWN,
                             hasSource || hasRelated};
    void *room = rawSerdataOriginSlot(d);
    auto *origin =
        room != nullptr ? new (room) SampleOrigin(value) : new (std::nothrow) SampleOrigin(value);
    d->origin.store(origin, std::memory_order_relaxed);
    return origin != nullptr;
}

// Sends the sample with the parameters' timestamp and identity.
DDS_ReturnCode_t sendWithParams(DDS_DataWriterImpl *w, RawSerdata *d, Action a,
                                const DDS_WriteParams_t *params) {
    if (!keepIdentity(d, params)) {
        ddsi_serdata_unref(&d->c);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    return send(w, d, a, timestampOf(params));
}

// A serdata of the writer's sertype from the caller's serialized sample: a loaned one is copied
// with its key hash, other bytes are decoded for their key.
RawSerdata *serdataFor(DDS_DataWriterImpl *w, const DDS_SerializedSample *s, bool keyOnly,
                       size_t room) {
    const ddsi_sertype *type = w->topic->sertype;
    auto *st = reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(type));
    const auto *src = static_cast<const ddsi_serdata *>(s->_impl);
    if (src != nullptr && isRawSerdata(src) &&
        isUntypedRawSerdata(reinterpret_cast<const RawSerdata *>(src))) {
        // The caller's own octets (DDS_SerializedSample_allocateI) are sent as they are; a
        // dispose or unregister takes their key below.
        if (!keyOnly)
            return rawSerdataShare(type, reinterpret_cast<const RawSerdata *>(src), room);
    } else if (src != nullptr && isRawSerdata(src)) {
        // Never the reader's serdata itself: an invalid sample's is Cyclone's untyped key serdata,
        // which Cyclone cannot send.
        const auto *rs = reinterpret_cast<const RawSerdata *>(src);
        // A history keeps its samples long after the reader let go of them: their bytes then
        // take one block of their own rather than a clone's and the one it would keep.
        auto *derive = w->history != nullptr ? rawSerdataCopy : rawSerdataClone;
        if (!keyOnly)
            return rs->keyOnly ? nullptr : derive(type, rs, room);
        if (rs->keyOnly || !st->keyed)
            return derive(type, rs, room);
        // A dispose or unregister folded into a valid sample: its key from the instance the
        // reading side knows, else decoded.
        std::vector<unsigned char> key;
        auto *srcType = reinterpret_cast<RawSertype *>(
            const_cast<ddsi_sertype *>(rs->c.type != nullptr ? rs->c.type : type));
        if (!rawSertypeKey(srcType, rs->keyhash, key) &&
            !glue::keyOnlyBuffer(st->type, rs->data, rs->size, key))
            return nullptr;
        return rawSerdataNew(type, true, key.data(), static_cast<uint32_t>(key.size()), room);
    }
    if (s->buffer == nullptr || s->length < 4)
        return nullptr;
    if (keyOnly && !s->key_only && st->keyed) {
        std::vector<unsigned char> key;
        if (!glue::keyOnlyBuffer(st->type, s->buffer, s->length, key))
            return nullptr;
        return rawSerdataNew(type, true, key.data(), static_cast<uint32_t>(key.size()), room);
    }
    if (!keyOnly && s->key_only)
        return nullptr;
    return rawSerdataNew(type, keyOnly && st->keyed, s->buffer, s->length, room);
}

DDS_ReturnCode_t writeSerialized(DDS_DataWriterImpl *w, const DDS_SerializedSample *s,
                                 const DDS_WriteParams_t *params, Action a) {
    DDSLog_precondition(w == nullptr || s == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    RawSerdata *d = serdataFor(w, s, a != Action::Write, originRoom(params));
    DDSLog_precondition(d == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return sendWithParams(w, d, a, params);
}

DDS_ReturnCode_t writeDynamic(DDS_DataWriterImpl *w, const void *sample,
                              const DDS_WriteParams_t *params, Action a) {
    DDSLog_precondition(w == nullptr || sample == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    const auto *data = static_cast<const DDS_DynamicData *>(sample);
    bool keyOnly = a != Action::Write && typeCodeKeyed(w->topic->typeCode);
    // A dispose or unregister given an instance handle ends that instance, as the middleware's
    // do: a replayed one carries the recorded handle and a sample without key values.
    std::vector<unsigned char> key;
    if (keyOnly && params != nullptr && params->handle.isValid &&
        rawSertypeKey(reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(w->topic->sertype)),
                      params->handle.keyHash.value, key)) {
        RawSerdata *d =
            rawSerdataNew(w->topic->sertype, true, key.data(), static_cast<uint32_t>(key.size()));
        DDSLog_precondition(d == nullptr, return DDS_RETCODE_BAD_PARAMETER);
        return send(w, d, a, timestampOf(params));
    }
    DDS_UnsignedLong size = 0;
    auto encode = [&](char *buf, DDS_UnsignedLong *len) {
        return keyOnly ? DDS_DynamicData_to_key_cdr_buffer(data, buf, len, w->representation, 0)
                       : DDS_DynamicData_to_cdr_buffer_ex(data, buf, len, w->representation, 0);
    };
    if (encode(nullptr, &size) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    std::vector<unsigned char> bytes(size);
    if (encode(reinterpret_cast<char *>(bytes.data()), &size) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    RawSerdata *d =
        rawSerdataNew(w->topic->sertype, keyOnly, bytes.data(), size, originRoom(params));
    DDSLog_precondition(d == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return sendWithParams(w, d, a, params);
}

template <typename S, typename F>
void callWriterListener(DDS_DataWriterImpl *w, DDS_StatusMask bit, F fn, const S &status) {
    DDS_DataWriterListener l;
    {
        std::lock_guard<std::mutex> lock(w->listenerMutex);
        if (!(w->listenerMask & bit))
            return;
        l = w->listener;
    }
    CycloneListenerMark mark;
    fn(l, status);
}

void onPublicationMatched(dds_entity_t, const dds_publication_matched_status_t s, void *arg) try {
    auto *w = static_cast<DDS_DataWriterImpl *>(arg);
    DDS_PublicationMatchedStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    st.current_count = static_cast<DDS_Long>(s.current_count);
    st.current_count_change = s.current_count_change;
    callWriterListener(
        w, DDS_PUBLICATION_MATCHED_STATUS,
        [w](const DDS_DataWriterListener &l, const DDS_PublicationMatchedStatus &x) {
            if (l.on_publication_matched)
                l.on_publication_matched(l.listener_data, w, &x);
        },
        st);
}
QEL_DDS_C_BOUNDARY()

void onOfferedIncompatibleQos(dds_entity_t, const dds_offered_incompatible_qos_status_t s,
                              void *arg) try {
    auto *w = static_cast<DDS_DataWriterImpl *>(arg);
    DDS_OfferedIncompatibleQosStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    st.last_policy_id = policyFromCyclone(s.last_policy_id);
    callWriterListener(
        w, DDS_OFFERED_INCOMPATIBLE_QOS_STATUS,
        [w](const DDS_DataWriterListener &l, const DDS_OfferedIncompatibleQosStatus &x) {
            if (l.on_offered_incompatible_qos)
                l.on_offered_incompatible_qos(l.listener_data, w, &x);
        },
        st);
}
QEL_DDS_C_BOUNDARY()

void onLivelinessLost(dds_entity_t, const dds_liveliness_lost_status_t s, void *arg) try {
    auto *w = static_cast<DDS_DataWriterImpl *>(arg);
    DDS_LivelinessLostStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    callWriterListener(
        w, DDS_LIVELINESS_LOST_STATUS,
        [w](const DDS_DataWriterListener &l, const DDS_LivelinessLostStatus &x) {
            if (l.on_liveliness_lost)
                l.on_liveliness_lost(l.listener_data, w, &x);
        },
        st);
}
QEL_DDS_C_BOUNDARY()

void onOfferedDeadlineMissed(dds_entity_t, const dds_offered_deadline_missed_status_t s,
                             void *arg) try {
    auto *w = static_cast<DDS_DataWriterImpl *>(arg);
    DDS_OfferedDeadlineMissedStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    callWriterListener(
        w, DDS_OFFERED_DEADLINE_MISSED_STATUS,
        [w](const DDS_DataWriterListener &l, const DDS_OfferedDeadlineMissedStatus &x) {
            if (l.on_offered_deadline_missed)
                l.on_offered_deadline_missed(l.listener_data, w, &x);
        },
        st);
}
QEL_DDS_C_BOUNDARY()

} // namespace

namespace qel::dds {

bool writerQueueSent(DDS_DataWriterImpl *w) { return queueSent(w, queueStall(w), DDS_NEVER); }

const char *propertyValue(const DDS_DataWriterImpl *w, const char *name) {
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(&w->qos.property, name);
    return p != nullptr ? p->value : nullptr;
}

// The groups whose quorum must acknowledge a sample before the history lets it go.
std::vector<RequiredGroup> requiredGroups(const DDS_DataWriterQos &qos) {
    std::vector<RequiredGroup> groups;
    if (!qos.availability.enable_required_subscriptions)
        return groups;
    const DDS_EndpointGroupSeq &seq = qos.availability.required_matched_endpoint_groups;
    for (DDS_Long i = 0; i < seq._length; ++i) {
        const DDS_EndpointGroup_t &g = seq._contiguous_buffer[i];
        groups.push_back({g.role_name != nullptr ? g.role_name : "", g.quorum_count});
    }
    return groups;
}

// A writer's history goes to a database when its QoS names the ODBC history plug-in.
bool historyStorage(const DDS_DataWriterImpl *w, WriterHistoryStorage &storage) {
    const char *plugin = propertyValue(w, "dds.data_writer.history.plugin_name");
    if (plugin == nullptr ||
        std::strcmp(plugin, "dds.data_writer.history.odbc_plugin.builtin") != 0)
        return false;
    const char *restore = propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.restore");
    storage.driver = propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.driver_ptr");
    storage.connection = propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.dsn");
    storage.username = propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.username");
    storage.password = propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.password");
    storage.restore = restore != nullptr && std::strcmp(restore, "1") == 0;
    const char *inMemory =
        propertyValue(w, "dds.data_writer.history.odbc_plugin.builtin.in_memory_state");
    storage.inMemory = inMemory == nullptr || std::strcmp(inMemory, "0") != 0;
    return true;
}

namespace {

// A checkpoint property of the stored history, a decimal of at least `minimum` (`fallback`
// when absent); false, logged, for any other text.
bool checkpointSetting(const DDS_DataWriterImpl *w, const char *name, int32_t minimum,
                       int32_t fallback, int32_t &value) {
    const std::string property = std::string("dds.data_writer.history.odbc_plugin.builtin.") + name;
    const char *text = propertyValue(w, property.c_str());
    if (text == nullptr) {
        value = fallback;
        return true;
    }
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && errno == 0 && parsed >= minimum && parsed <= INT32_MAX) {
        value = static_cast<int32_t>(parsed);
        return true;
    }
    DDSLog_exception(QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s,
                     (property + " \"" + text + "\" (a whole number of at least " +
                      std::to_string(minimum) + " is expected)")
                         .c_str());
    return false;
}

// The checkpoint volume (samples) and period (milliseconds, 0: none) of a stored history, and the
// period of its acknowledgment state (milliseconds, 0: not stored), the rows it reads at a
// time, and how often it writes the reader state (samples, 0: not kept).
bool checkpointSettings(const DDS_DataWriterImpl *w, WriterHistoryStorage &storage) {
    return checkpointSetting(w, "checkpoint_volume", 1, 1, storage.checkpointVolume) &&
           checkpointSetting(w, "checkpoint_period", 0, 0, storage.checkpointPeriodMs) &&
           checkpointSetting(w, "ack_period", 0, 0, storage.ackPeriodMs) &&
           checkpointSetting(w, "read_batch", 1, storage.readBatch, storage.readBatch) &&
           checkpointSetting(w, "reader_state_frequency", 0, 0, storage.readerStateFrequency);
}

// Disposed instances go after the writer data lifecycle's delay, never when it is infinite (-1).
int64_t purgeDelayOf(const DDS_DataWriterQos &qos) {
    const dds_duration_t delay =
        toCyclone(qos.writer_data_lifecycle.autopurge_disposed_instances_delay);
    return delay == DDS_INFINITY ? -1 : delay;
}

// Virtual writers are tracked when the writer's QoS asks for it.
WriterHistoryLifecycle historyLifecycle(const DDS_DataWriterImpl *w) {
    WriterHistoryLifecycle lifecycle;
    lifecycle.purgeDisposedDelay = purgeDelayOf(w->qos);
    const char *tracking =
        propertyValue(w, "dds.data_writer.history.enable_virtual_writer_info_tracking");
    lifecycle.trackVirtualWriters = tracking != nullptr && std::strcmp(tracking, "1") == 0;
    return lifecycle;
}

void recordRestored(void *arg, const ddsi_serdata *sample, int64_t seq) {
    identityRecord(*static_cast<const IdentityRecorder *>(arg),
                   reinterpret_cast<const RawSerdata *>(sample), seq);
}

} // namespace

dds_entity_t writerEntityCreate(DDS_DataWriterImpl *w, dds_entity_t publisher, WriterEntity &out) {
    out = WriterEntity{};
    // The companion first: readers match it before the writer.
    if (identityRecordsWanted(w->qos) && !identityRecorderCreate(w, out.recorder)) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "identity record writer");
        return -DDS_RETCODE_ERROR;
    }
    dds_qos_t *cq = writerQosToCyclone(w->qos, typeCodeKeyed(w->topic->typeCode));
    dds_listener_t *cl = dds_create_listener(w);
    dds_lset_publication_matched(cl, onPublicationMatched);
    dds_lset_offered_incompatible_qos(cl, onOfferedIncompatibleQos);
    dds_lset_liveliness_lost(cl, onLivelinessLost);
    dds_lset_offered_deadline_missed(cl, onOfferedDeadlineMissed);
    dds_entity_t h = dds_create_writer(publisher, w->topic->handle, cq, cl);
    dds_delete_qos(cq);
    dds_delete_listener(cl);
    if (h > 0 && out.recorder.writer > 0 && !identityRecorderBind(out.recorder, h)) {
        dds_delete(h);
        h = -DDS_RETCODE_ERROR;
    }
    const DDS_DurabilityQosPolicyKind durability = w->qos.durability.kind;
    WriterHistoryStorage storage{};
    const bool stored = durability == DDS_PERSISTENT_DURABILITY_QOS && historyStorage(w, storage);
    if (h > 0 && stored && !checkpointSettings(w, storage)) {
        dds_delete(h);
        h = -1;
    }
    if (h > 0 && (durability == DDS_TRANSIENT_DURABILITY_QOS ||
                  durability == DDS_PERSISTENT_DURABILITY_QOS)) {
        // The history keeps each sample's identity until a reader of records comes, what it
        // restores included: the start of records then records each once, in the order of the
        // samples, as readers of records expect (they take a later record for the loss of an
        // earlier one's). Only a writer whose records are not deferred records the restored ones
        // as it writes them.
        if (out.recorder.demand != nullptr)
            recordDemandDefer(out.recorder.demand.get());
        RestoredRecords records;
        if (out.recorder.writer > 0 && recordDemandActive(out.recorder.demand.get())) {
            records.record = recordRestored;
            records.arg = &out.recorder;
            records.writer = out.recorder.writer;
        }
        records.companion = out.recorder.writer;
        records.companionType = out.recorder.sertype;
        const DDS_ResourceLimitsQosPolicy &rl = w->qos.resource_limits;
        out.history = writerHistoryInstall(
            h, w->topic->sertype, w->qos.history.kind == DDS_KEEP_ALL_HISTORY_QOS,
            w->qos.history.depth, {rl.max_samples, rl.max_instances, rl.max_samples_per_instance},
            stored ? &storage : nullptr, requiredGroups(w->qos), records, historyLifecycle(w));
        if (out.history == nullptr) {
            DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "writer history");
            dds_delete(h);
            h = -1;
        }
    }
    if (h < 0)
        identityRecorderDelete(out.recorder);
    out.handle = h > 0 ? h : 0;
    return h;
}

// Disposes and unregisters every instance the writer still has (its auto-dispose on deletion).
void disposeRegistered(DDS_DataWriterImpl *w) {
    std::map<std::array<unsigned char, 16>, std::vector<unsigned char>> keys;
    {
        std::lock_guard<std::mutex> lock(w->instancesMutex);
        keys.swap(w->registered);
    }
    int64_t now = dds_time();
    for (const auto &entry : keys) {
        const std::vector<unsigned char> &bytes = entry.second;
        RawSerdata *d = rawSerdataNew(w->topic->sertype, true, bytes.data(),
                                      static_cast<uint32_t>(bytes.size()));
        if (d == nullptr)
            continue;
        d->c.statusinfo = NN_STATUSINFO_DISPOSE | NN_STATUSINFO_UNREGISTER;
        d->c.timestamp.v = now;
        std::shared_lock<std::shared_mutex> lock(w->handleMutex);
        forward(w, d);
    }
    flushWriter(w);
}

void writerEntityArm(const WriterEntity &entity) {
    if (entity.recorder.demand != nullptr)
        recordDemandArm(entity.recorder.demand.get());
}

WriterEntity writerEntitySwap(DDS_DataWriterImpl *w, const WriterEntity &replacement) {
    WriterEntity old;
    {
        std::unique_lock<std::shared_mutex> lock(w->handleMutex);
        old = WriterEntity{w->handle, w->history, w->recorder};
        w->handle = replacement.handle;
        w->history = replacement.history;
        w->recorder = replacement.recorder;
        if (w->statusCondition != nullptr)
            w->statusCondition->handle = replacement.handle;
    }
    writerEntityArm(replacement);
    return old;
}

// How long a Cyclone writer that goes waits for the readers of records to acknowledge its
// records. Acknowledgements come on heartbeats: on a loaded machine they took up to half a
// second.
constexpr dds_duration_t kRecordsAckWait = DDS_SECS(2);

// The records of all a Cyclone writer that goes sent reach the readers of records before it
// goes: their processes hold its samples until their records come, and let them go without
// them once the writer is lost. Records may lag behind the samples (a reader of records that
// has not matched the companion yet, a lost message sent again): they are acknowledged first.
void recordsDeliver(const IdentityRecorder &recorder) {
    if (recorder.writer <= 0)
        return;
    dds_write_flush(recorder.writer);
    dds_wait_for_acks(recorder.writer, kRecordsAckWait);
}

void writerEntityRetire(DDS_DataWriterImpl *w, WriterEntity &old) {
    // What the old writer holds reaches its readers first; they then see its instances without
    // writers rather than disposed. Its companion goes after it, so that readers have the
    // records of all it sent.
    recordDemandEnd(old.recorder.demand.get(), old.recorder, old.history);
    recordsDeliver(old.recorder);
    dds_write_flush(old.handle);
    dds_wait_for_acks(old.handle, toCyclone(w->qos.reliability.max_blocking_time));
    dds_delete(old.handle);
    identityRecorderDelete(old.recorder);
}

void writerDestroy(DDS_DataWriterImpl *w) {
    DDS_PublisherImpl *p = w->publisher;
    {
        std::lock_guard<std::recursive_mutex> lock(w->participant->mutex);
        auto &v = p->writers;
        v.erase(std::remove(v.begin(), v.end(), w), v.end());
        --w->topic->readerWriterCount;
    }
    if (w->statusCondition != nullptr)
        conditionDestroy(w->statusCondition);
    // What the writer's thread still holds goes first (no write comes any more).
    asyncPublicationDelete(w->async.exchange(nullptr), queueStall(w));
    // No records start while the writer and its history go; those owed start now, so that its
    // disposes have records too.
    recordDemandEnd(w->recorder.demand.get(), w->recorder, w->history);
    if (w->handle > 0 && autodispose(w))
        disposeRegistered(w);
    recordsDeliver(w->recorder);
    // Deleting the Cyclone writer waits for running listener calls.
    if (w->handle > 0)
        dds_delete(w->handle);
    identityRecorderDelete(w->recorder);
    DDS_DataWriterQos_finalize(&w->qos);
    delete w;
}

} // namespace qel::dds

QEL_DDS_SEQUENCE_DEFINE(DDS_VirtualWriterInfoSeq, DDS_VirtualWriterInfo,
                        qel::dds::PodTraits<DDS_VirtualWriterInfo>)
QEL_DDS_SEQUENCE_DEFINE(DDS_VirtualWriterIntervalSeq, DDS_VirtualWriterInterval,
                        qel::dds::PodTraits<DDS_VirtualWriterInterval>)

extern "C" {

DDS_DataWriter *DDS_Publisher_create_datawriter(DDS_Publisher *self, DDS_Topic *topic,
                                                const struct DDS_DataWriterQos *qos,
                                                const struct DDS_DataWriterListener *listener,
                                                DDS_StatusMask mask) try {
    DDSLog_precondition(self == nullptr || topic == nullptr ||
                            topic->participant != self->participant,
                        return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Room first: once the Cyclone writer exists, keeping it cannot fail.
    self->writers.reserve(self->writers.size() + 1);
    auto *w = new (std::nothrow) DDS_DataWriterImpl();
    if (w == nullptr) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DataWriter");
        return nullptr;
    }
    w->participant = self->participant;
    w->publisher = self;
    w->topic = topic;
    DDS_DataWriterQos_initialize(&w->qos);
    ++topic->readerWriterCount;
    // Undone on every way out (an exception included) until the publisher holds it.
    std::unique_ptr<DDS_DataWriterImpl, void (*)(DDS_DataWriterImpl *)> made(w, writerDestroy);
    const DDS_DataWriterQos *src =
        (qos == nullptr || qos == DDS_DATAWRITER_QOS_DEFAULT) ? &self->defaultWriterQos : qos;
    if (DDS_DataWriterQos_copy(&w->qos, src) != DDS_RETCODE_OK)
        goto fail;
    // The representation written: the first one asked for, else the type's own.
    w->representation = w->qos.representation.value._length > 0
                            ? w->qos.representation.value._contiguous_buffer[0]
                            : glue::defaultRepresentation(topic->typeCode);
    if (w->representation != DDS_XCDR_DATA_REPRESENTATION &&
        w->representation != DDS_XCDR2_DATA_REPRESENTATION)
        goto fail;
    if (w->qos.representation.value._length == 0) {
        DDS_DataRepresentationIdSeq_ensure_length(&w->qos.representation.value, 1, 1);
        w->qos.representation.value._contiguous_buffer[0] = w->representation;
    }
    if (listener != nullptr) {
        w->listener = *listener;
        w->listenerMask = mask;
    }
    batchFor(w->qos);
    {
        WriterEntity entity;
        if (writerEntityCreate(w, self->handle, entity) < 0)
            goto fail;
        w->handle = entity.handle;
        w->history = entity.history;
        w->recorder = entity.recorder;
        writerEntityArm(entity);
    }
    if (asynchronous(w->qos)) {
        w->async = asyncPublicationNew(w, kQueuedSender);
        if (w->async.load() == nullptr)
            goto fail;
    }
    self->writers.push_back(made.release());
    return w;
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DataWriter");
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Publisher_delete_datawriter(DDS_Publisher *self, DDS_DataWriter *writer) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(writer == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(writer->publisher != self, return DDS_RETCODE_BAD_PARAMETER);
    writerDestroy(writer);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_write_untypedI(DDS_DataWriter *self, const void *sample,
                                               const DDS_InstanceHandle_t *) try {
    return writeDynamic(self, sample, nullptr, Action::Write);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_write_w_params_untyped_generalI(DDS_DataWriter *self, const void *sample,
                                               struct DDS_WriteParams_t *params) try {
    return writeDynamic(self, sample, params, Action::Write);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_dispose_w_params_untyped_generalI(DDS_DataWriter *self, const void *sample,
                                                 struct DDS_WriteParams_t *params) try {
    return writeDynamic(self, sample, params, Action::Dispose);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_unregister_instance_w_params_untyped_generalI(
    DDS_DataWriter *self, const void *sample, struct DDS_WriteParams_t *params) try {
    return writeDynamic(self, sample, params, Action::Unregister);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_write_serialized(DDS_DataWriter *self,
                                                 const struct DDS_SerializedSample *sample,
                                                 const struct DDS_WriteParams_t *params) try {
    return writeSerialized(self, sample, params, Action::Write);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_forward_serializedI(DDS_DataWriter *self,
                                                    const struct DDS_SerializedSample *sample,
                                                    const struct DDS_WriteParams_t *params) try {
    DDSLog_precondition(self == nullptr || sample == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    auto *src = static_cast<ddsi_serdata *>(sample->_impl);
    if (!isRawSerdata(src) || reinterpret_cast<RawSerdata *>(src)->keyOnly ||
        isUntypedRawSerdata(reinterpret_cast<RawSerdata *>(src)))
        return writeSerialized(self, sample, params, Action::Write);
    RawSerdata *d = rawSerdataFor(self->topic->sertype, reinterpret_cast<RawSerdata *>(src),
                                  originRoom(params));
    if (d == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    return sendWithParams(self, d, Action::Write, params);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_dispose_serialized(DDS_DataWriter *self,
                                                   const struct DDS_SerializedSample *sample,
                                                   const struct DDS_WriteParams_t *params) try {
    return writeSerialized(self, sample, params, Action::Dispose);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_unregister_serialized(DDS_DataWriter *self,
                                                      const struct DDS_SerializedSample *sample,
                                                      const struct DDS_WriteParams_t *params) try {
    return writeSerialized(self, sample, params, Action::Unregister);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_SerializedSample_allocateI(struct DDS_SerializedSample *self,
                                                DDS_UnsignedLong length, DDS_Octet **bytes) try {
    DDSLog_precondition(self == nullptr || bytes == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    RawSerdata *d = rawSerdataUntyped(length);
    if (d == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    *self = DDS_SerializedSample{d->data, length, DDS_BOOLEAN_FALSE, d};
    *bytes = d->data;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

void DDS_SerializedSample_releaseI(struct DDS_SerializedSample *self) try {
    DDSLog_precondition(self == nullptr, return );
    auto *d = static_cast<ddsi_serdata *>(self->_impl);
    DDSLog_precondition(d != nullptr && (!isRawSerdata(d) ||
                                         !isUntypedRawSerdata(reinterpret_cast<RawSerdata *>(d))),
                        return );
    if (d != nullptr)
        ddsi_serdata_unref(d);
    *self = DDS_SerializedSample{nullptr, 0, DDS_BOOLEAN_FALSE, nullptr};
}
QEL_DDS_C_BOUNDARY()

DDS_ReturnCode_t DDS_DataWriter_flush(DDS_DataWriter *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (!writerQueueSent(self))
        return DDS_RETCODE_TIMEOUT;
    flushWriter(self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_for_each_held_identityI(
    DDS_DataWriter *self,
    void (*visit)(void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *sn,
                  const DDS_InstanceHandle_t *instance),
    void *arg) try {
    DDSLog_precondition(self == nullptr || visit == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (!writerQueueSent(self))
        return DDS_RETCODE_TIMEOUT;
    if (self->history == nullptr)
        return DDS_RETCODE_OK;
    const std::vector<qel::dds::HeldSample> held = qel::dds::writerHistoryHeld(self->history);
    for (const qel::dds::HeldSample &h : held) {
        QELOdbcHistoryRow row = {};
        if (qel::dds::storedOriginOf(h.sample, row) && row.originalSeq > 0) {
            DDS_GUID_t original;
            std::memcpy(original.value, row.originalGuid, 16);
            const auto bits = static_cast<uint64_t>(row.originalSeq);
            const DDS_SequenceNumber_t sn = {static_cast<DDS_Long>(bits >> 32),
                                             static_cast<DDS_UnsignedLong>(bits)};
            DDS_InstanceHandle_t instance = DDS_HANDLE_NIL;
            if (isRawSerdata(h.sample))
                handleFromKeyHash(reinterpret_cast<const RawSerdata *>(h.sample)->keyhash,
                                  instance);
            visit(arg, &original, &sn, &instance);
        }
    }
    for (const qel::dds::HeldSample &h : held)
        ddsi_serdata_unref(h.sample);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_for_each_reader_stateI(
    DDS_DataWriter *self,
    void (*visit)(void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *first,
                  const DDS_SequenceNumber_t *last),
    void *arg) try {
    DDSLog_precondition(self == nullptr || visit == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (self->history == nullptr)
        return DDS_RETCODE_OK;
    const auto sequenceNumber = [](int64_t seq) {
        const auto bits = static_cast<uint64_t>(seq);
        return DDS_SequenceNumber_t{static_cast<DDS_Long>(bits >> 32),
                                    static_cast<DDS_UnsignedLong>(bits)};
    };
    for (const auto &[guid, seqs] : qel::dds::writerHistoryReaderState(self->history)) {
        DDS_GUID_t original;
        std::memcpy(original.value, guid.data(), guid.size());
        for (const auto &[first, last] : seqs.runs()) {
            const DDS_SequenceNumber_t from = sequenceNumber(first), to = sequenceNumber(last);
            visit(arg, &original, &from, &to);
        }
    }
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Boolean DDS_DataWriter_writes_one_without_waitingI(DDS_DataWriter *self) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    std::shared_lock<std::shared_mutex> lock(self->handleMutex);
    if (AsyncPublication *q = self->async.load(std::memory_order_relaxed))
        return asyncPublicationHasRoom(q) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    // A send under way may be the one Cyclone holds back; the writer is known after a first send.
    std::unique_lock<std::mutex> sending(self->sendMutex, std::try_to_lock);
    // A durable writer's history is ours and may store to disk.
    if (!sending.owns_lock() || self->cyclone == nullptr || self->cycloneOf != self->handle ||
        self->history != nullptr)
        return DDS_BOOLEAN_FALSE;
    return qelCycloneWriterTakesOneWithoutWaiting(self->cyclone) ? DDS_BOOLEAN_TRUE
                                                                 : DDS_BOOLEAN_FALSE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t
DDS_DataWriter_get_virtual_writer_infoI(DDS_DataWriter *self,
                                        struct DDS_VirtualWriterInfoSeq *infos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(infos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (!writerQueueSent(self))
        return DDS_RETCODE_TIMEOUT;
    std::vector<VirtualWriterHeld> held;
    {
        std::shared_lock<std::shared_mutex> lock(self->handleMutex);
        if (self->history == nullptr || !historyLifecycle(self).trackVirtualWriters)
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        held = writerHistoryVirtualWriters(self->history);
    }
    const auto n = static_cast<DDS_Long>(held.size());
    if (!DDS_VirtualWriterInfoSeq_ensure_length(infos, n, n))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    for (DDS_Long i = 0; i < n; ++i) {
        DDS_VirtualWriterInfo *info = DDS_VirtualWriterInfoSeq_get_reference(infos, i);
        const VirtualWriterHeld &h = held[static_cast<size_t>(i)];
        std::memcpy(info->guid.value, h.guid.data(), sizeof(info->guid.value));
        info->last_sequence_number.high = static_cast<DDS_Long>(h.last >> 32);
        info->last_sequence_number.low = static_cast<DDS_UnsignedLong>(h.last);
    }
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

// Hands `held` to `visit` as a reader of the writer `own` would see them, and lets them go.
static void visitHeld(const std::vector<HeldSample> &held, const DDS_GUID_t &own,
                      void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                                    const struct DDS_SerializedSample *sample),
                      void *arg) {
    for (const HeldSample &h : held) {
        const auto *d = reinterpret_cast<const RawSerdata *>(h.sample);
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        const uint32_t status = h.sample->statusinfo;
        info.valid_data = status == 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        info.instance_state = (status & NN_STATUSINFO_DISPOSE) != 0
                                  ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                              : (status & NN_STATUSINFO_UNREGISTER) != 0
                                  ? DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE
                                  : DDS_ALIVE_INSTANCE_STATE;
        info.source_timestamp = timeFromCyclone(h.sample->timestamp.v);
        handleFromGuid(own, info.publication_handle);
        info.original_publication_virtual_guid = own;
        handleFromKeyHash(d->keyhash, info.instance_handle);
        fillIdentity(info, h.seq, originOf(d));
        const DDS_SerializedSample sample{d->data, d->size,
                                          d->keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE,
                                          nullptr};
        visit(arg, &info, &sample);
    }
    for (const HeldSample &h : held)
        ddsi_serdata_unref(h.sample);
}

// What the two functions below hand to `visit`: each sample whole, or (`whole` false) of one
// whose bytes are in storage only its key. Whole samples come page by page, so that a history
// that keeps them in storage only is read a batch at a time, as for a late joiner, never whole;
// the walk ends at the last sample held when it began, or when the writer is made again.
static DDS_ReturnCode_t forEachHeld(DDS_DataWriter *self,
                                    void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                                                  const struct DDS_SerializedSample *sample),
                                    void *arg, bool whole) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(visit == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (!writerQueueSent(self))
        return DDS_RETCODE_TIMEOUT;
    std::vector<HeldSample> held;
    DDS_GUID_t own = DDS_GUID_UNKNOWN;
    WriterHistory *history = nullptr;
    dds_entity_t handle = 0;
    int64_t after = 0, upTo = 0;
    {
        std::shared_lock<std::shared_mutex> lock(self->handleMutex);
        if (self->history == nullptr)
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        history = self->history;
        handle = self->handle;
        dds_guid_t g;
        if (dds_get_guid(self->handle, &g) == 0)
            std::memcpy(own.value, g.v, sizeof(own.value));
        if (whole)
            upTo = writerHistoryLastHeld(history);
        else
            held = writerHistoryHeld(history);
    }
    visitHeld(held, own, visit, arg);
    while (whole && after < upTo) {
        {
            std::shared_lock<std::shared_mutex> lock(self->handleMutex);
            if (self->history != history || self->handle != handle)
                break;
            const int64_t before = after;
            held = writerHistoryHeldWhole(history, after, upTo);
            if (after == before)
                break;
        }
        visitHeld(held, own, visit, arg);
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t
DDS_DataWriter_for_each_held_sampleI(DDS_DataWriter *self,
                                     void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                                                   const struct DDS_SerializedSample *sample),
                                     void *arg) try {
    return forEachHeld(self, visit, arg, true);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_for_each_held_keyI(DDS_DataWriter *self,
                                  void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                                                const struct DDS_SerializedSample *sample),
                                  void *arg) try {
    return forEachHeld(self, visit, arg, false);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_get_durable_subscription_infoI(DDS_DataWriter *self, const char *role_name,
                                              struct DDS_VirtualWriterIntervalSeq *acked) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(role_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(acked == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (!writerQueueSent(self))
        return DDS_RETCODE_TIMEOUT;
    VirtualAcks acks;
    {
        std::shared_lock<std::shared_mutex> lock(self->handleMutex);
        if (self->history == nullptr || !writerHistoryGroupAcks(self->history, role_name, acks))
            return DDS_RETCODE_NO_DATA;
    }
    DDS_Long n = 0;
    for (const auto &entry : acks)
        n += static_cast<DDS_Long>(entry.second.runs().size());
    if (!DDS_VirtualWriterIntervalSeq_ensure_length(acked, n, n))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    DDS_Long i = 0;
    for (const auto &entry : acks) {
        for (const auto &run : entry.second.runs()) {
            DDS_VirtualWriterInterval *out = DDS_VirtualWriterIntervalSeq_get_reference(acked, i++);
            std::memcpy(out->virtual_writer.value, entry.first.data(),
                        sizeof(out->virtual_writer.value));
            out->first_sn.high = static_cast<DDS_Long>(run.first >> 32);
            out->first_sn.low = static_cast<DDS_UnsignedLong>(run.first);
            out->last_sn.high = static_cast<DDS_Long>(run.second >> 32);
            out->last_sn.low = static_cast<DDS_UnsignedLong>(run.second);
        }
    }
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_set_durable_subscription_infoI(
    DDS_DataWriter *self, const char *role_name,
    const struct DDS_VirtualWriterIntervalSeq *acked) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(role_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(acked == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    VirtualAcks acks;
    for (DDS_Long i = 0; i < DDS_VirtualWriterIntervalSeq_get_length(acked); ++i) {
        const DDS_VirtualWriterInterval *in = DDS_VirtualWriterIntervalSeq_get_reference(acked, i);
        GuidBytes guid;
        std::memcpy(guid.data(), in->virtual_writer.value, guid.size());
        acks[guid].add(seqOf(in->first_sn), seqOf(in->last_sn));
    }
    std::shared_lock<std::shared_mutex> lock(self->handleMutex);
    if (self->history == nullptr)
        return DDS_RETCODE_NO_DATA;
    return writerHistoryAddGroupAcks(self->history, role_name, acks) ? DDS_RETCODE_OK
                                                                     : DDS_RETCODE_NO_DATA;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_wait_for_acknowledgments(DDS_DataWriter *self,
                                                         const DDS_Duration_t *max_wait) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(max_wait == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    const dds_duration_t wait = toCyclone(*max_wait);
    const dds_time_t now = dds_time();
    const dds_time_t deadline = wait >= DDS_NEVER - now ? DDS_NEVER : now + wait;
    if (!queueSent(self, wait, deadline))
        return DDS_RETCODE_TIMEOUT;
    flushWriter(self);
    const dds_duration_t left =
        deadline == DDS_NEVER ? DDS_INFINITY : std::max<dds_duration_t>(deadline - dds_time(), 0);
    return fromCyclone(dds_wait_for_acks(self->handle, left));
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_get_matched_subscriptions(DDS_DataWriter *self,
                                         struct DDS_InstanceHandleSeq *handles) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handles == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    dds_return_t n = dds_get_matched_subscriptions(self->handle, nullptr, 0);
    if (n < 0)
        return fromCyclone(n);
    std::vector<dds_instance_handle_t> ihs(static_cast<size_t>(n) + 1);
    n = dds_get_matched_subscriptions(self->handle, ihs.data(), ihs.size());
    if (n < 0)
        return fromCyclone(n);
    std::vector<DDS_InstanceHandle_t> out;
    for (dds_return_t i = 0; i < n && i < static_cast<dds_return_t>(ihs.size()); ++i) {
        dds_builtintopic_endpoint_t *ep = dds_get_matched_subscription_data(self->handle, ihs[i]);
        if (ep == nullptr)
            continue;
        DDS_GUID_t g;
        guidFromCyclone(ep->key, g);
        DDS_InstanceHandle_t h;
        handleFromGuid(g, h);
        out.push_back(h);
        dds_builtintopic_free_endpoint(ep);
    }
    return handleSeqFromVector(handles, out);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_forget_subscriptionI(DDS_DataWriter *self,
                                                     const DDS_InstanceHandle_t *subscription) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(subscription == nullptr || !subscription->isValid,
                        return DDS_RETCODE_BAD_PARAMETER);
    DDS_InstanceHandleSeq matched;
    DDS_InstanceHandleSeq_initialize(&matched);
    const DDS_ReturnCode_t rc = DDS_DataWriter_get_matched_subscriptions(self, &matched);
    bool found = false;
    for (DDS_Long i = 0; rc == DDS_RETCODE_OK && i < DDS_InstanceHandleSeq_get_length(&matched);
         ++i)
        found = found || DDS_InstanceHandle_equals(
                             DDS_InstanceHandleSeq_get_reference(&matched, i), subscription);
    DDS_InstanceHandleSeq_finalize(&matched);
    if (rc != DDS_RETCODE_OK)
        return rc;
    DDS_GUID_t guid;
    DDS_GUID_from_instance_handle(&guid, subscription);
    return found && qelCycloneForgetRemoteReader(self->topic->sertype, guid.value)
               ? DDS_RETCODE_OK
               : DDS_RETCODE_PRECONDITION_NOT_MET;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataWriter_get_publication_matched_status(DDS_DataWriter *self,
                                              struct DDS_PublicationMatchedStatus *s) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(s == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    dds_publication_matched_status_t cs;
    dds_return_t rc = dds_get_publication_matched_status(self->handle, &cs);
    if (rc < 0)
        return fromCyclone(rc);
    matchedStatusFromCyclone(*s, cs);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_set_listener(DDS_DataWriter *self,
                                             const struct DDS_DataWriterListener *listener,
                                             DDS_StatusMask mask) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->listenerMutex);
    self->listener = listener != nullptr ? *listener : DDS_DataWriterListener{};
    self->listenerMask = listener != nullptr ? mask : 0;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_get_qos(DDS_DataWriter *self, struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_DataWriterQos_copy(qos, &self->qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_recreate_with_qosI(DDS_DataWriter *self,
                                                   const struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // What was written goes first; a sample still queued goes with the new writer.
    writerQueueSent(self);
    WriterEntity old;
    AsyncPublication *ended = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
        DDS_DataRepresentationId_t representation =
            qos->representation.value._length > 0 ? qos->representation.value._contiguous_buffer[0]
                                                  : self->representation;
        if (representation != DDS_XCDR_DATA_REPRESENTATION &&
            representation != DDS_XCDR2_DATA_REPRESENTATION)
            return DDS_RETCODE_BAD_PARAMETER;
        DDS_DataWriterQos previous;
        DDS_DataWriterQos_initialize(&previous);
        DDS_ReturnCode_t rc = DDS_DataWriterQos_copy(&previous, &self->qos);
        if (rc == DDS_RETCODE_OK)
            rc = DDS_DataWriterQos_copy(&self->qos, qos);
        if (rc == DDS_RETCODE_OK && self->qos.representation.value._length == 0) {
            DDS_DataRepresentationIdSeq_ensure_length(&self->qos.representation.value, 1, 1);
            self->qos.representation.value._contiguous_buffer[0] = representation;
        }
        if (rc == DDS_RETCODE_OK)
            batchFor(self->qos);
        AsyncPublication *started = nullptr;
        if (rc == DDS_RETCODE_OK && asynchronous(self->qos) && self->async.load() == nullptr) {
            started = asyncPublicationNew(self, kQueuedSender);
            if (started == nullptr)
                rc = DDS_RETCODE_OUT_OF_RESOURCES;
        }
        WriterEntity made;
        dds_entity_t h = rc == DDS_RETCODE_OK
                             ? writerEntityCreate(self, self->publisher->handle, made)
                             : -DDS_RETCODE_OUT_OF_RESOURCES;
        if (h < 0) {
            asyncPublicationDelete(started, 0);
            DDS_DataWriterQos_copy(&self->qos, &previous);
            DDS_DataWriterQos_finalize(&previous);
            return fromCyclone(h);
        }
        DDS_DataWriterQos_finalize(&previous);
        self->representation = representation;
        old = writerEntitySwap(self, made);
        // The publish mode changed: the new queue takes the next writes; the old one's thread
        // sends what it still holds and ends.
        std::unique_lock<std::shared_mutex> handleLock(self->handleMutex);
        if (started != nullptr)
            self->async = started;
        else if (!asynchronous(self->qos))
            ended = self->async.exchange(nullptr);
    }
    asyncPublicationDelete(ended, queueStall(self));
    // Outside our mutex: Cyclone waits for the old writer's running listeners.
    writerEntityRetire(self, old);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriter_set_qos(DDS_DataWriter *self,
                                        const struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    DDS_DataWriterQos probe;
    DDS_DataWriterQos_initialize(&probe);
    DDS_DataWriterQos_copy(&probe, qos);
    // Put the changeable policies of the current QoS into the probe: what remains must match.
    probe.deadline = self->qos.deadline;
    probe.latency_budget = self->qos.latency_budget;
    probe.lifespan = self->qos.lifespan;
    probe.ownership_strength = self->qos.ownership_strength;
    probe.writer_data_lifecycle = self->qos.writer_data_lifecycle;
    probe.batch = self->qos.batch;
    DDS_OctetSeq_copy(&probe.user_data.value, &self->qos.user_data.value);
    probe.availability.enable_required_subscriptions =
        self->qos.availability.enable_required_subscriptions;
    DDS_EndpointGroupSeq_copy(&probe.availability.required_matched_endpoint_groups,
                              &self->qos.availability.required_matched_endpoint_groups);
    bool same = DDS_DataWriterQos_equals(&probe, &self->qos);
    DDS_DataWriterQos_finalize(&probe);
    if (!same)
        return DDS_RETCODE_IMMUTABLE_POLICY;
    // What was written goes under the policies it was written with.
    writerQueueSent(self);
    dds_qos_t *cq = dds_create_qos();
    dds_qset_deadline(cq, toCyclone(qos->deadline.period));
    dds_qset_latency_budget(cq, toCyclone(qos->latency_budget.duration));
    dds_qset_lifespan(cq, toCyclone(qos->lifespan.duration));
    dds_qset_ownership_strength(cq, qos->ownership_strength.value);
    if (qos->user_data.value._length > 0)
        dds_qset_userdata(cq, qos->user_data.value._contiguous_buffer,
                          static_cast<size_t>(qos->user_data.value._length));
    dds_return_t rc = dds_set_qos(self->handle, cq);
    dds_delete_qos(cq);
    if (rc < 0)
        return fromCyclone(rc);
    batchFor(*qos);
    if (self->history != nullptr) {
        std::shared_lock<std::shared_mutex> handleLock(self->handleMutex);
        if (!writerHistorySetRequired(self->history, requiredGroups(*qos)))
            return DDS_RETCODE_OUT_OF_RESOURCES;
        if (purgeDelayOf(*qos) != purgeDelayOf(self->qos))
            writerHistorySetPurgeDelay(self->history, purgeDelayOf(*qos));
    }
    return DDS_DataWriterQos_copy(&self->qos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

void DDS_DataWriter_pause_identity_record_startsI(DDS_Boolean paused) try {
    recordDemandPauseStarts(paused != DDS_BOOLEAN_FALSE);
}
QEL_DDS_C_BOUNDARY()

DDS_Topic *DDS_DataWriter_get_topic(DDS_DataWriter *self) try {
    return self != nullptr ? self->topic : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Publisher *DDS_DataWriter_get_publisher(DDS_DataWriter *self) try {
    return self != nullptr ? self->publisher : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Boolean DDS_DataWriter_is_xcdr(DDS_DataWriter *self) try {
    return self != nullptr && self->representation == DDS_XCDR_DATA_REPRESENTATION;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

} // extern "C"
