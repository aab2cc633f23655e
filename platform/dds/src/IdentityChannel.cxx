// Identity records (see IdentityChannel.hpp): the record type, the companion writers, and the
// participant's table of records with the samples its readers hold until theirs come.
#include "IdentityChannel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Impl.hpp"
#include "LittleEndian.hpp"
#include "RawType.hpp"
#include "RecordDemand.hpp"
#include "xtypes/TypeCodeFactory.h"

namespace qel::dds {

namespace {

using Clock = std::chrono::steady_clock;
using GuidKey = std::array<unsigned char, 16>;

// The record: "qel::SampleIdentity", final, XCDR1 little-endian, laid out by hand at these
// offsets (the 4-octet encapsulation header first). Keyed by the instance's key hash (as two
// 64-bit members, so the key hash is read at fixed offsets): a companion serves one writer, so
// its history per key mirrors the writer's per instance.
constexpr const char *kTypeName = "qel::SampleIdentity";
constexpr size_t kInstance = 4;
constexpr size_t kWriter = 20;
// A sequence number is its high half, then its low half 4 octets on (getSeq, putSeq).
constexpr size_t kSeq = 36;
constexpr size_t kFlags = 44;
constexpr size_t kOriginal = 48;
constexpr size_t kOriginalSeq = 64;
constexpr size_t kSource = 72;
constexpr size_t kRelatedSource = 88;
constexpr size_t kDepth = 104;
constexpr size_t kRecordSize = 108;
// Flags: written under another writer's identity; with its source GUIDs.
constexpr uint32_t kUnderOther = 1;
constexpr uint32_t kWithSources = 2;

// A reader keeps, per writer, the records of the last `kRecentRecords` sequence numbers (samples
// may follow their records by that much) and those the writer's history still holds, at most
// `kMaxRecords`.
constexpr int64_t kRecentRecords = 8192;
constexpr size_t kMaxRecords = 262144;
// A sample waits for its record until no record of its writer came for this long, or until
// this many samples of the writer wait behind it. Generous: a late joiner gets the history's
// records and samples by two writers' retransmissions, and on a loaded machine the records came
// more than a second behind (a sample let through then shows the wrong writer).
constexpr auto kRecordWait = std::chrono::seconds(10);
constexpr size_t kMaxHeld = 8192;
// How often waiting samples are looked at (and stores into a full history tried again).
constexpr auto kTick = std::chrono::milliseconds(20);
// How long the loss of a writer waits for its held samples to be stored.
constexpr auto kLostWait = std::chrono::seconds(5);
// How long a copy of another writer's sample waits for that writer's own earlier samples (see
// overtakes): a loaded machine sent the application's samples again seconds after the
// persistence service's copies of them had come.
constexpr auto kOriginalWait = std::chrono::seconds(5);
// The loss of a copying writer waits for the originals of the copies it held.
static_assert(kLostWait >= kOriginalWait);

// Holding a sample takes its reader's GUID. A remote writer's first samples may come while
// Cyclone makes the reader, before its maker has looked the GUID up: that maker is returning, so
// the receive thread waits for it rather than hand the sample out without its identity.
bool readerGuidKnown(const DDS_DataReaderImpl *r) {
    const auto until = Clock::now() + kRecordWait;
    while (!r->made.load(std::memory_order_acquire) && Clock::now() < until)
        std::this_thread::yield();
    return r->guidKnown.load(std::memory_order_acquire);
}

int64_t getSeq(const unsigned char *p) {
    return (static_cast<int64_t>(static_cast<int32_t>(getU32(p))) << 32) | getU32(p + 4);
}

void putSeq(unsigned char *p, int64_t seq) {
    putU32(p, static_cast<uint32_t>(seq >> 32));
    putU32(p + 4, static_cast<uint32_t>(seq));
}

GuidKey guidKey(const unsigned char g[16]) {
    GuidKey k;
    std::memcpy(k.data(), g, 16);
    return k;
}

struct KeyHashHash {
    size_t operator()(const KeyHash &k) const {
        uint64_t a, b;
        std::memcpy(&a, k.data(), 8);
        std::memcpy(&b, k.data() + 8, 8);
        return static_cast<size_t>(a ^ (b * 0x9e3779b97f4a7c15u));
    }
};

DDS_TypeCode *recordTypeCode() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_UnsignedLong sixteen = 16;
    DDS_TypeCode *guid = DDS_TypeCodeFactory_create_array_tc(f, &sixteen, 1, &DDS_g_tc_octet, &ex);
    DDS_TypeCode *tc =
        DDS_TypeCodeFactory_create_struct_tc(f, kTypeName, DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    if (guid != nullptr && tc != nullptr) {
        const struct {
            const char *name;
            const DDS_TypeCode *type;
            DDS_Boolean key;
        } members[] = {{"instance_high", &DDS_g_tc_ulonglong, DDS_TYPECODE_KEY_MEMBER},
                       {"instance_low", &DDS_g_tc_ulonglong, DDS_TYPECODE_KEY_MEMBER},
                       {"writer_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"sn_high", &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER},
                       {"sn_low", &DDS_g_tc_ulong, DDS_TYPECODE_NONKEY_MEMBER},
                       {"flags", &DDS_g_tc_ulong, DDS_TYPECODE_NONKEY_MEMBER},
                       {"original_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"original_sn_high", &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER},
                       {"original_sn_low", &DDS_g_tc_ulong, DDS_TYPECODE_NONKEY_MEMBER},
                       {"source_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"related_source_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"depth", &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER}};
        for (const auto &m : members)
            DDS_TypeCode_add_member(tc, m.name, DDS_TYPECODE_MEMBER_ID_INVALID, m.type, m.key, &ex);
    }
    DDS_TypeCodeFactory_delete_tc(f, guid, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DDS_TypeCodeFactory_delete_tc(f, tc, &ex);
        return nullptr;
    }
    return tc;
}

// What a record says of one sample.
struct Identity {
    uint32_t flags = 0;
    SampleOrigin origin{};
};

struct Held {
    QelHeld *held;
    int64_t seq;
    Clock::time_point arrived;
};

// The samples one reader holds of one writer, in arrival order.
struct HoldQueue {
    explicit HoldQueue(DDS_DataReaderImpl *r) : reader(r) {}
    DDS_DataReaderImpl *reader;
    std::deque<Held> items;
    Clock::time_point since; // when the first one began to wait
    bool pumping = false;    // a thread stores its first ones
    bool draining = false;   // the writer is gone: everything goes (a copy after its original)
    bool dead = false;       // the reader is gone
    bool full = false;       // the reader's history was full at the last try
};

// The records of one writer, and the readers' queues of its samples.
struct WriterRecords {
    std::map<int64_t, Identity> records;
    // Per instance, the sequence numbers of the last `depth` records (KEEP_LAST writers).
    std::unordered_map<KeyHash, std::vector<int64_t>, KeyHashHash> history;
    // Records out of their instance's history that are still recent (lowest first).
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> leaving;
    int64_t highest = 0;
    Clock::time_point lastRecord{};
    bool passThrough = false; // its records stopped: samples no longer wait
    bool hasCompanion = false;
    bool orphaned = false; // its companion is gone: the records kept serve the samples held then
    GuidKey companion{};
    std::vector<std::shared_ptr<HoldQueue>> queues;
};

} // namespace

// The participant's channel: the record topic, the companions' publisher, the reader of records
// and the table.
class IdentityChannel : public std::enable_shared_from_this<IdentityChannel> {
public:
    explicit IdentityChannel(DDS_DomainParticipantImpl *p) : participant_(p) {}
    IdentityChannel(const IdentityChannel &) = delete;
    IdentityChannel &operator=(const IdentityChannel &) = delete;

    bool ensureTopic();
    // The companions' publisher, and the reader of records, of a data topic: in the partition
    // named after it, so that records reach only the participants that read the topic, and a
    // participant's first reader of a topic gets the records that companions keep for it.
    dds_entity_t publisherFor(const std::string &topicName);
    bool ensureReader(const std::string &topicName);
    dds_entity_t topic() const { return topic_; }
    const ddsi_sertype *sertype() const { return sertype_; }

    int arrive(DDS_DataReaderImpl *r, const QelArrival *arrival, const GuidKey &writer,
               const RawSerdata *d);
    void recordArrived(const unsigned char companion[16], const RawSerdata *d);
    void companionLost(const unsigned char companion[16]);
    void writerLost(DDS_DataReaderImpl *r, const GuidKey &writer);
    void readerGone(DDS_DataReaderImpl *r);
    // Stores what may go of the held samples.
    void tick();
    std::atomic<size_t> waiting{0}; // queues with samples

private:
    void pump(const std::shared_ptr<HoldQueue> &q, const GuidKey &writer);
    void insert(WriterRecords &w, int64_t seq, const KeyHash &instance, const Identity &id,
                int32_t depth);
    void unqueue(const GuidKey &writer, const std::shared_ptr<HoldQueue> &q);
    void startWaiting();

    DDS_DomainParticipantImpl *participant_;
    dds_entity_t topic_ = 0;
    const ddsi_sertype *sertype_ = nullptr;
    std::map<std::string, dds_entity_t> publishers_;
    std::map<std::string, dds_entity_t> readers_;
    std::mutex mutex_; // the table and the queues; never held while storing
    std::condition_variable pumped_;
    std::map<GuidKey, WriterRecords> writers_;
};

namespace {

// The process's thread that releases held samples whose records do not come.
class HoldTimer {
public:
    static HoldTimer &instance() {
        // Never deleted: its thread may still run when the process exits.
        static HoldTimer *timer = new HoldTimer();
        return *timer;
    }
    void watch(const std::shared_ptr<IdentityChannel> &c) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &w : channels_)
            if (w.lock() == c)
                return;
        channels_.push_back(c);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !channels_.empty(); });
            std::vector<std::shared_ptr<IdentityChannel>> live;
            for (auto &w : channels_)
                if (auto c = w.lock())
                    live.push_back(c);
            lock.unlock();
            std::this_thread::sleep_for(kTick);
            for (auto &c : live)
                c->tick();
            live.clear(); // a channel whose participant went is freed here, not under the lock
            lock.lock();
            // A channel that queued meanwhile counts as waiting and stays.
            channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                           [&](const std::weak_ptr<IdentityChannel> &w) {
                                               auto c = w.lock();
                                               return c == nullptr || c->waiting.load() == 0;
                                           }),
                            channels_.end());
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::weak_ptr<IdentityChannel>> channels_;
    bool started_ = false;
};

// The companion reader's history: each record goes into the table, none is stored.
int recordStored(void *arg, const QelArrival *, uint64_t, const unsigned char writerGuid[16],
                 const ddsi_serdata *sample) try {
    if (isRawSerdata(sample))
        static_cast<IdentityChannel *>(arg)->recordArrived(
            writerGuid, reinterpret_cast<const RawSerdata *>(sample));
    return QEL_STORE_LOSE;
}
QEL_DDS_C_BOUNDARY(QEL_STORE_LOSE)

void recordWriterLost(void *arg, const QelLoss *, const unsigned char writerGuid[16], int) try {
    static_cast<IdentityChannel *>(arg)->companionLost(writerGuid);
}
QEL_DDS_C_BOUNDARY()

// Whether the sample, of the identity `id`, is a copy of another writer's sample that r
// receives from that writer too and has not received yet (arrived: when the copy did). Stored
// now, the copy would come before that writer's earlier samples of its instance, which then
// would follow it and end the instance at an older value; once the original has come, the copy
// is stored after it and a take drops it. A writer the reader lost, or has received nothing
// from, is not waited for: a late joiner gets no history from a TRANSIENT writer of Cyclone, only
// the persistence service's copies of it. One that never sends that sample (gone from its
// history) is waited for kOriginalWait.
bool overtakes(const DDS_DataReaderImpl *r, const Identity &id, Clock::time_point arrived) {
    return (id.flags & kUnderOther) != 0 && id.origin.originalSeq > 0 &&
           Clock::now() - arrived < kOriginalWait &&
           r->protocol.behind(id.origin.originalGuid.value, id.origin.originalSeq);
}

// The identity of the record, attached to the sample (once: the readers of a process share it).
void attach(const RawSerdata *d, const Identity &id) {
    if ((id.flags & kUnderOther) == 0 || originOf(d) != nullptr)
        return;
    auto *origin = new (std::nothrow) SampleOrigin(id.origin);
    if (origin == nullptr)
        return; // shown under its writer's own identity
    SampleOrigin *none = nullptr;
    if (!const_cast<RawSerdata *>(d)->origin.compare_exchange_strong(none, origin,
                                                                     std::memory_order_release))
        delete origin;
}

} // namespace

bool IdentityChannel::ensureTopic() {
    if (topic_ > 0)
        return true;
    static DDS_TypeCode *type = recordTypeCode();
    if (type == nullptr)
        return false;
    DDS_TopicQos qos;
    DDS_TopicQos_initialize(&qos);
    // Records are never read by instance: their keys need not be kept.
    topic_ =
        topicEntityCreate(participant_, kIdentityTopicName, kTypeName, type, qos, &sertype_, false);
    DDS_TopicQos_finalize(&qos);
    if (topic_ < 0) {
        topic_ = 0;
        return false;
    }
    return true;
}

namespace {

// Cyclone's QoS of a publisher or subscriber in the partition of the topic's name.
dds_qos_t *partitionQos(const std::string &topicName) {
    dds_qos_t *q = dds_create_qos();
    dds_qset_partition1(q, topicName.c_str());
    return q;
}

} // namespace

dds_entity_t IdentityChannel::publisherFor(const std::string &topicName) {
    auto it = publishers_.find(topicName);
    if (it != publishers_.end())
        return it->second;
    if (!ensureTopic())
        return 0;
    dds_qos_t *q = partitionQos(topicName);
    const dds_entity_t h = dds_create_publisher(participant_->handle, q, nullptr);
    dds_delete_qos(q);
    if (h < 0)
        return 0;
    publishers_.emplace(topicName, h);
    return h;
}

bool IdentityChannel::ensureReader(const std::string &topicName) {
    if (readers_.count(topicName) > 0)
        return true;
    if (!ensureTopic())
        return false;
    dds_qos_t *q = partitionQos(topicName);
    const dds_entity_t s = dds_create_subscriber(participant_->handle, q, nullptr);
    dds_delete_qos(q);
    if (s < 0)
        return false;
    q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(q, DDS_HISTORY_KEEP_ALL, 0);
    // Samples of writers of this process carry their identity themselves.
    dds_qset_ignorelocal(q, DDS_IGNORELOCAL_PROCESS);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(q, 1, &xcdr1);
    const dds_entity_t r = qelCycloneCreateReader(s, topic_, q, nullptr, recordStored,
                                                  recordWriterLost, this, nullptr);
    dds_delete_qos(q);
    if (r < 0) {
        dds_delete(s);
        return false;
    }
    readers_.emplace(topicName, r);
    return true;
}

void IdentityChannel::insert(WriterRecords &w, int64_t seq, const KeyHash &instance,
                             const Identity &id, int32_t depth) {
    if (!w.records.emplace(seq, id).second)
        return;
    w.highest = std::max(w.highest, seq);
    if (depth > 0) {
        std::vector<int64_t> &kept = w.history[instance];
        kept.push_back(seq);
        if (kept.size() > static_cast<size_t>(depth)) {
            const int64_t old = kept.front();
            kept.erase(kept.begin());
            if (old < w.highest - kRecentRecords)
                w.records.erase(old);
            else
                w.leaving.push(old);
        }
    }
    while (!w.leaving.empty() && w.leaving.top() < w.highest - kRecentRecords) {
        w.records.erase(w.leaving.top());
        w.leaving.pop();
    }
    while (w.records.size() > kMaxRecords)
        w.records.erase(w.records.begin());
}

void IdentityChannel::recordArrived(const unsigned char companion[16], const RawSerdata *d) {
    const unsigned char *b = d->data;
    // A companion is of its writer's participant: it speaks for no other participant's writers.
    if (d->keyOnly || d->size < kRecordSize || b[0] != 0 || b[1] != 0x01 ||
        std::memcmp(b + kWriter, companion, 12) != 0)
        return;
    KeyHash instance;
    std::memcpy(instance.data(), b + kInstance, 16);
    Identity id;
    id.flags = getU32(b + kFlags);
    std::memcpy(id.origin.originalGuid.value, b + kOriginal, 16);
    id.origin.originalSeq = getSeq(b + kOriginalSeq);
    std::memcpy(id.origin.sourceGuid.value, b + kSource, 16);
    std::memcpy(id.origin.relatedSourceGuid.value, b + kRelatedSource, 16);
    id.origin.withSources = (id.flags & kWithSources) != 0;
    const int64_t seq = getSeq(b + kSeq);
    const GuidKey writer = guidKey(b + kWriter);
    std::vector<std::shared_ptr<HoldQueue>> queues;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        WriterRecords &w = writers_[writer];
        w.hasCompanion = true;
        w.orphaned = false;
        w.companion = guidKey(companion);
        w.lastRecord = Clock::now();
        w.passThrough = false;
        insert(w, seq, instance, id, static_cast<int32_t>(getU32(b + kDepth)));
        queues = w.queues;
    } catch (const std::bad_alloc &) {
        return; // its sample waits, and goes without it
    }
    for (const auto &q : queues)
        pump(q, writer);
}

int IdentityChannel::arrive(DDS_DataReaderImpl *r, const QelArrival *arrival, const GuidKey &writer,
                            const RawSerdata *d) {
    const int64_t seq = d->writerSeq;
    if (seq <= 0 || !readerGuidKnown(r))
        return QEL_STORE_NOW;
    const Clock::time_point now = Clock::now();
    std::shared_ptr<HoldQueue> q;
    bool created = false;
    bool crowded = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            WriterRecords &w = writers_[writer];
            for (const auto &each : w.queues)
                if (each->reader == r)
                    q = each;
            if (q == nullptr) {
                auto it = w.records.find(seq);
                if (it != w.records.end()) {
                    attach(d, it->second);
                    if (!overtakes(r, it->second, now))
                        return QEL_STORE_NOW;
                } else if (seq <= w.highest || w.passThrough) {
                    // Its record is lost (or gone from the table), or records no longer come.
                    return QEL_STORE_NOW;
                }
                q = std::make_shared<HoldQueue>(r);
                w.queues.push_back(q);
                q->since = Clock::now();
                waiting.fetch_add(1);
                created = true;
            } else if (q->full) {
                return QEL_STORE_REFUSE; // as the full history would
            }
            QelHeld *held = qelCycloneHold(arrival, r->guid.data());
            if (held == nullptr)
                throw std::bad_alloc();
            try {
                q->items.push_back({held, seq, now});
            } catch (const std::bad_alloc &) {
                qelCycloneHeldFree(held);
                throw;
            }
            crowded = q->items.size() > kMaxHeld;
        } catch (const std::bad_alloc &) {
            if (q != nullptr && q->items.empty() && !q->pumping)
                unqueue(writer, q);
            return QEL_STORE_REFUSE; // sent again
        }
    }
    if (created)
        startWaiting();
    if (crowded)
        pump(q, writer);
    return QEL_STORE_HELD;
}

void IdentityChannel::startWaiting() {
    HoldTimer::instance().watch(shared_from_this());
}

// Called with the mutex held: the queue no longer waits for the writer.
void IdentityChannel::unqueue(const GuidKey &writer, const std::shared_ptr<HoldQueue> &q) {
    auto it = writers_.find(writer);
    if (it == writers_.end())
        return;
    auto &queues = it->second.queues;
    const auto before = queues.size();
    queues.erase(std::remove(queues.begin(), queues.end(), q), queues.end());
    if (queues.size() != before)
        waiting.fetch_sub(1);
    if (queues.empty() && it->second.orphaned)
        writers_.erase(it);
}

void IdentityChannel::pump(const std::shared_ptr<HoldQueue> &q, const GuidKey &writer) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (q->pumping)
        return;
    q->pumping = true;
    while (!q->dead && !q->items.empty()) {
        const Held head = q->items.front();
        auto it = writers_.find(writer);
        Identity id;
        bool known = false;
        bool release = q->draining || it == writers_.end() || q->items.size() > kMaxHeld;
        if (it != writers_.end()) {
            WriterRecords &w = it->second;
            auto rec = w.records.find(head.seq);
            if (rec != w.records.end()) {
                id = rec->second;
                known = true;
            }
            const Clock::time_point waitedFrom = std::max(q->since, w.lastRecord);
            const bool timedOut = Clock::now() - waitedFrom > kRecordWait;
            if (timedOut && !known && head.seq > w.highest)
                w.passThrough = true;
            release = release || known || head.seq <= w.highest || w.passThrough;
        }
        if (!release ||
            (known && q->items.size() <= kMaxHeld && overtakes(q->reader, id, head.arrived)))
            break;
        lock.unlock();
        const auto *d = reinterpret_cast<const RawSerdata *>(qelCycloneHeldSample(head.held));
        if (known)
            attach(d, id);
        q->reader->ends.stored(writer.data(), &d->c);
        const int stored = qelCycloneHeldStore(head.held);
        lock.lock();
        q->full = stored == QEL_HELD_FULL;
        if (q->full)
            break; // tried again by the timer
        q->items.pop_front();
        q->since = Clock::now();
    }
    q->pumping = false;
    if (q->items.empty())
        unqueue(writer, q);
    pumped_.notify_all();
}

void IdentityChannel::tick() {
    std::vector<std::pair<GuidKey, std::shared_ptr<HoldQueue>>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &entry : writers_)
            for (auto &q : entry.second.queues)
                all.emplace_back(entry.first, q);
    }
    for (auto &entry : all)
        pump(entry.second, entry.first);
}

void IdentityChannel::companionLost(const unsigned char companion[16]) {
    const GuidKey lost = guidKey(companion);
    std::vector<std::pair<GuidKey, std::shared_ptr<HoldQueue>>> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = writers_.begin(); it != writers_.end();) {
            WriterRecords &w = it->second;
            if (!w.hasCompanion || w.companion != lost) {
                ++it;
                continue;
            }
            if (w.queues.empty()) {
                it = writers_.erase(it);
                continue;
            }
            // No more records come. A held sample whose record came keeps its identity, so that
            // a copy still waits for its original and is dropped after it; the others go under
            // their writer's own identity. The records go once no sample is held (unqueue).
            w.hasCompanion = false;
            w.orphaned = true;
            w.passThrough = true;
            for (auto &q : w.queues)
                held.emplace_back(it->first, q);
            ++it;
        }
    }
    for (auto &entry : held)
        pump(entry.second, entry.first);
}

void IdentityChannel::writerLost(DDS_DataReaderImpl *r, const GuidKey &writer) {
    std::shared_ptr<HoldQueue> q;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = writers_.find(writer);
        if (it == writers_.end())
            return;
        for (const auto &each : it->second.queues)
            if (each->reader == r)
                q = each;
        if (q == nullptr) {
            // A writer that never sent records is forgotten with the last reader's loss of it.
            if (!it->second.hasCompanion && it->second.queues.empty())
                writers_.erase(it);
            return;
        }
        q->draining = true;
    }
    pump(q, writer);
    // Another thread may be storing them; a full history is tried again by the timer, and a copy
    // goes once its original came.
    std::unique_lock<std::mutex> lock(mutex_);
    pumped_.wait_for(lock, kLostWait, [&] { return q->items.empty() && !q->pumping; });
}

void IdentityChannel::readerGone(DDS_DataReaderImpl *r) {
    std::vector<Held> freed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<std::pair<GuidKey, std::shared_ptr<HoldQueue>>> mine;
        for (auto &entry : writers_)
            for (auto &q : entry.second.queues)
                if (q->reader == r)
                    mine.emplace_back(entry.first, q);
        for (auto &entry : mine) {
            const auto &q = entry.second;
            q->dead = true;
            pumped_.wait(lock, [&] { return !q->pumping; });
            freed.insert(freed.end(), q->items.begin(), q->items.end());
            q->items.clear();
            unqueue(entry.first, q);
        }
    }
    for (const Held &h : freed)
        qelCycloneHeldFree(h.held);
}

bool identityRecordsWanted(const DDS_DataWriterQos &qos) {
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(
        &qos.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME);
    return p != nullptr && p->value != nullptr && std::strcmp(p->value, "1") == 0;
}

namespace {

IdentityChannel *channelOf(DDS_DomainParticipantImpl *p) {
    if (p->identity == nullptr) {
        try {
            p->identity = std::make_shared<IdentityChannel>(p);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return p->identity.get();
}

} // namespace

bool identityRecorderCreate(DDS_DataWriterImpl *w, IdentityRecorder &out) {
    IdentityChannel *c = channelOf(w->participant);
    dds_entity_t publisher = 0;
    try {
        publisher = c != nullptr ? c->publisherFor(w->topic->name) : 0;
    } catch (const std::bad_alloc &) {
    }
    if (publisher <= 0)
        return false;
    const DDS_DataWriterQos &s = w->qos;
    const bool keepAll = s.history.kind == DDS_KEEP_ALL_HISTORY_QOS;
    const int32_t depth = s.history.depth > 0 ? s.history.depth : 1;
    dds_qos_t *q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, toCyclone(s.reliability.max_blocking_time));
    dds_qset_history(q, keepAll ? DDS_HISTORY_KEEP_ALL : DDS_HISTORY_KEEP_LAST, depth);
    // Always transient-local, so that one reader of records serves all: for late joiners the
    // records of what a durable writer keeps, else only the last one of each instance. A writer
    // with a history of ours gives its companion one that keeps the records of what it holds.
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const bool durable = s.durability.kind != DDS_VOLATILE_DURABILITY_QOS;
    dds_qset_durability_service(q, 0,
                                durable && keepAll ? DDS_HISTORY_KEEP_ALL : DDS_HISTORY_KEEP_LAST,
                                durable ? depth : 1, -1, -1, -1);
    dds_qset_writer_data_lifecycle(q, false);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(q, 1, &xcdr1);
    dds_listener_t *l = dds_create_listener(nullptr);
    std::shared_ptr<RecordDemand> demand;
    try {
        demand = recordDemandNew(w, l);
    } catch (const std::bad_alloc &) {
        // no companion, so no writer either
    }
    const dds_entity_t h = demand != nullptr ? dds_create_writer(publisher, c->topic(), q, l) : -1;
    dds_delete_listener(l);
    dds_delete_qos(q);
    if (h < 0)
        return false;
    out.writer = h;
    out.demand = std::move(demand);
    out.sertype = c->sertype();
    out.depth = keepAll ? 0 : depth;
    return true;
}

bool identityRecorderBind(IdentityRecorder &recorder, dds_entity_t dataWriter) {
    dds_guid_t g;
    if (dds_get_guid(dataWriter, &g) != 0)
        return false;
    std::memcpy(recorder.dataWriter, g.v, 16);
    return true;
}

dds_return_t identityRecord(const IdentityRecorder &recorder, const RawSerdata *d, int64_t seq) {
    unsigned char b[kRecordSize] = {};
    b[1] = 0x01; // CDR_LE
    std::memcpy(b + kInstance, d->keyhash, 16);
    std::memcpy(b + kWriter, recorder.dataWriter, 16);
    putSeq(b + kSeq, seq);
    if (const SampleOrigin *o = originOf(d)) {
        putU32(b + kFlags, kUnderOther | (o->withSources ? kWithSources : 0));
        std::memcpy(b + kOriginal, o->originalGuid.value, 16);
        putSeq(b + kOriginalSeq, o->originalSeq);
        std::memcpy(b + kSource, o->sourceGuid.value, 16);
        std::memcpy(b + kRelatedSource, o->relatedSourceGuid.value, 16);
    }
    putU32(b + kDepth, static_cast<uint32_t>(recorder.depth));
    RawSerdata *r = rawSerdataNew(recorder.sertype, false, b, kRecordSize);
    if (r == nullptr)
        return -DDS_RETCODE_OUT_OF_RESOURCES; // Cyclone's code
    r->c.timestamp.v = d->c.timestamp.v;
    const dds_return_t rc = dds_forwardcdr(recorder.writer, &r->c); // consumes our reference
    return rc < 0 ? rc : 0;
}

int64_t identityRecordSampleSeq(const ddsi_serdata *record) {
    if (!isRawSerdata(record))
        return 0;
    const auto *d = reinterpret_cast<const RawSerdata *>(record);
    return d->keyOnly || d->size < kRecordSize ? 0 : getSeq(d->data + kSeq);
}

void identityRecorderDelete(IdentityRecorder &recorder) {
    recordDemandClose(recorder.demand.get());
    if (recorder.writer > 0)
        dds_delete(recorder.writer);
    recorder.writer = 0;
    recorder.demand.reset();
}

IdentityChannel *identityChannelForReaders(DDS_DomainParticipantImpl *p,
                                           const std::string &topicName) {
    IdentityChannel *c = channelOf(p);
    try {
        return c != nullptr && c->ensureReader(topicName) ? c : nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr; // its readers go without records
    }
}

void identityChannelDestroy(DDS_DomainParticipantImpl *p) {
    p->identity.reset();
}

int identityArrive(IdentityChannel *c, DDS_DataReaderImpl *r, const QelArrival *arrival,
                   const unsigned char writer[16], const ddsi_serdata *sample) {
    if (!isRawSerdata(sample))
        return QEL_STORE_NOW;
    return c->arrive(r, arrival, guidKey(writer), reinterpret_cast<const RawSerdata *>(sample));
}

void identityWriterLost(IdentityChannel *c, DDS_DataReaderImpl *r, const unsigned char writer[16]) {
    c->writerLost(r, guidKey(writer));
}

void identityReaderGone(IdentityChannel *c, DDS_DataReaderImpl *r) {
    c->readerGone(r);
}

} // namespace qel::dds
