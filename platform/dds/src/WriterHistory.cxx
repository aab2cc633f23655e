#include "WriterHistory.hpp"

#include "CycloneWriter.h"
#include "DdsLog.hpp"
#include "NodePool.hpp"
#include "odbc/HistoryStore.h"

#include <dds/ddsi/ddsi_plist.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_tkmap.h>
#include <dds/ddsi/q_rtps.h>
#include <dds/ddsi/q_whc.h>
#include <dds/ddsrt/heap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qel::dds {
namespace {

struct Node {
    ddsi_serdata *serdata;
    ddsi_plist *plist;
    uint32_t size;
    bool borrowed;
    ddsrt_mtime_t lastRexmit;
    unsigned rexmitCount;
    // The serdata is a key-only stand-in: the sample's bytes are in storage (History::paging).
    bool paged = false;
    // Lent when its checkpoint came: it leaves memory once returned.
    bool pageOnReturn = false;
    // Its row in storage (History::rowOffset).
    long long row = 0;
};

// The sequence numbers an instance holds, oldest first. Most instances hold one or two (a new
// sample beside the one it replaces), kept inline; a history may keep many instances, and a
// deque would allocate 512 octets for each. Beyond two they go to a vector of their own (held by
// pointer, so that the common instance's entry stays small), whose front taken is dropped once it
// is half of it, so that each operation costs O(1) on average.
class HeldSeqs {
public:
    bool empty() const { return size() == 0; }
    size_t size() const { return more_ != nullptr ? more_->seqs.size() - more_->front : few_; }
    seqno_t front() const { return more_ != nullptr ? more_->seqs[more_->front] : inline_[0]; }
    seqno_t back() const { return more_ != nullptr ? more_->seqs.back() : inline_[few_ - 1]; }
    void push_back(seqno_t seq) {
        if (more_ == nullptr && few_ < kInline) {
            inline_[few_++] = seq;
            return;
        }
        if (more_ == nullptr) {
            auto more = std::make_unique<Spilled>();
            more->seqs.assign(inline_, inline_ + few_);
            more_ = std::move(more);
            few_ = 0;
        }
        more_->seqs.push_back(seq);
    }
    void pop_front() {
        if (more_ == nullptr) {
            inline_[0] = inline_[1];
            --few_;
        } else if (++more_->front * 2 >= more_->seqs.size()) {
            more_->seqs.erase(more_->seqs.begin(),
                              more_->seqs.begin() + static_cast<std::ptrdiff_t>(more_->front));
            more_->front = 0;
            // Emptied, the vector goes: the numbers to come are inline again.
            if (more_->seqs.empty())
                more_.reset();
        }
    }

private:
    static constexpr uint32_t kInline = 2;
    struct Spilled {
        std::vector<seqno_t> seqs;
        size_t front = 0;
    };
    seqno_t inline_[kInline] = {};
    std::unique_ptr<Spilled> more_;
    uint32_t few_ = 0;
};

struct History;

// Between a writer's history and its companion's (identity records): the companion's, until it
// goes. Locked after the writer's history's mutex and before the companion's.
struct RecordLink {
    std::mutex mutex;
    History *companion = nullptr;
};

// Cyclone calls the history under the writer's lock and, for retransmissions and historical
// data, also without it: the history has its own mutex, as Cyclone's does.
struct History {
    std::mutex mutex;
    bool keepAll = true;
    uint32_t depth = 1;
    // The resource limits; 0: none.
    uint32_t maxSamples = 0;
    uint32_t maxInstances = 0;
    uint32_t maxPerInstance = 0;
    // After the writer was told to keep only unacknowledged data (it is going away).
    bool volatileOnly = false;
    // The nodes of the two maps below, one or two made and freed per sample: pooled, so that
    // keeping a sample calls no allocator of the process in the common case. Freed nodes stay
    // for the next ones until the history goes.
    NodePool nodePool;
    std::pmr::map<seqno_t, Node> nodes{&nodePool};
    // KEEP_LAST, and KEEP_ALL with resource limits or while disposed instances are purged: the
    // sequence numbers each instance holds, oldest first. An instance is known by a key of its
    // own (a reference to its first sample), found by the key's hash: Cyclone's instance ids are
    // not stable, as Cyclone forgets an instance nobody holds. The history holds Cyclone's
    // instance of each as Cyclone's own history does (when it was given one), so that a writer
    // does not make it anew and forget it again for every sample of an instance it keeps.
    struct Instance {
        ddsi_serdata *key;
        ddsi_tkmap_instance *tk;
        HeldSeqs held;
    };
    // The writer's domain, whose instances the history holds (none while it has none).
    ddsi_domaingv *gv = nullptr;
    std::pmr::unordered_multimap<uint32_t, Instance> instances{&nodePool};
    // Every reader acknowledged the samples up to here.
    seqno_t ackedSeq = 0;
    size_t unackedBytes = 0;
    // The database copy of what the history holds, when stored; a bounded history drops from it
    // what it drops from memory, nothing else does.
    QELOdbcHistoryStore *store = nullptr;
    // Rows are numbered in the history's order. A restore reads an earlier run's rows and leaves
    // them where they are (`restoredRow`: the row of the sample it writes again), so that nothing
    // it found depends on a commit of this run; the samples written later get the writer's
    // sequence number plus `rowOffset`, the last row found, and so come after them.
    long long rowOffset = 0;
    long long restoredRow = 0;
    // The store's checkpoints: the rows stored or dropped since the last one, when the first of
    // them came (with a period only), and the thread that commits them once they waited the
    // period (with a period only).
    uint32_t checkpointVolume = 1;
    int64_t checkpointPeriod = 0;
    uint32_t uncommitted = 0;
    int64_t firstUncommitted = 0;
    std::condition_variable checkpointWake;
    std::thread checkpointer;
    // With a period (nanoseconds, 0: none), what the required groups acknowledged by virtual
    // writer is stored that often when it changed since it was last stored.
    int64_t ackPeriod = 0;
    bool acksChanged = false;
    bool closing = false;
    // While the samples of an earlier run's rows are written again.
    bool restoring = false;
    // Without the in-memory state: a sample whose checkpoint stored it keeps a key-only stand-in
    // here (the samples up to pagedUpTo were seen by a checkpoint), and its bytes are read back
    // when it is lent, readBatch rows at a time, the last rows read kept for the next loans. A
    // checkpoint after a row could not be stored leaves its samples whole.
    bool paging = false;
    int32_t readBatch = 1;
    const ddsi_sertype *type = nullptr;
    seqno_t pagedUpTo = 0;
    bool unstoredSinceCommit = false;
    // With a frequency (samples; 0: none), the reader state: by virtual writer, the sequence
    // numbers of the samples a checkpoint committed (`taken`) and of those stored since the last
    // one (`takenUncommitted`), and the writers whose numbers the stored state lacks
    // (`takenChanged`). It goes into a checkpoint's transaction once `readerStateFrequency`
    // samples were stored since it last went, so that it never claims a sample that transaction
    // leaves out, but for those whose row could not be stored: they are gone from storage for
    // good, and the state names them so that a restart never takes them again after a later
    // sample of their instance that was stored. It goes into the first transaction after such a
    // loss (`stateOwed` until one with it commits).
    uint32_t readerStateFrequency = 0;
    uint32_t takenSinceState = 0;
    bool stateOwed = false;
    VirtualSeqs taken;
    VirtualSeqs takenUncommitted;
    std::set<GuidBytes> takenChanged;
    std::vector<std::pair<long long, ddsi_serdata *>> batch; // by row
    // Cyclone's writer, whose matched readers tell what the required groups acknowledged.
    struct ddsi_writer *writer = nullptr;
    // The required groups and the highest sequence number each group's quorum acknowledged
    // (it only grows); samples above the lowest of them stay beyond the depth unless the group
    // acknowledged them by their virtual writer's identity, here or elsewhere (virtualAcks).
    struct Group {
        RequiredGroup required;
        seqno_t acked;
        VirtualAcks virtualAcks;
    };
    std::vector<Group> groups;
    seqno_t groupsAcked = MAX_SEQ_NUMBER;
    std::vector<seqno_t> groupScratch;
    // Disposed instances go this long (nanoseconds) after every reader and group acknowledged
    // their dispose; negative: never. Read without the mutex by flushes.
    std::atomic<int64_t> purgeDelay{-1};
    struct Disposed {
        seqno_t seq;
        int64_t at;
        ddsi_serdata *key;
    };
    std::deque<Disposed> disposed;
    // Tracked: the virtual writers whose samples the history holds, with how many it holds and
    // the highest of their sequence numbers, and those whose last sample left, to be reported.
    bool trackVirtualWriters = false;
    struct VirtualWriter {
        uint32_t held = 0;
        int64_t last = 0;
    };
    std::map<GuidBytes, VirtualWriter> virtualWriters;
    std::vector<VirtualWriterHeld> emptied;
    std::atomic<bool> hasEmptied{false};
    // Identity records: a writer's history tells its companion's, through `records`, of each
    // sample it lets go. The companion's (`followsSamples`) keeps each record until then, and
    // until its readers acknowledged it, so that late joiners get the records of what the
    // writer's history holds, however long it holds it.
    std::shared_ptr<RecordLink> records;
    bool followsSamples = false;
    std::unordered_map<seqno_t, seqno_t> recordOf; // by its sample's sequence number
    std::set<seqno_t> released; // records whose sample went, dropped once acknowledged

    bool limited() const { return maxSamples > 0 || maxInstances > 0 || maxPerInstance > 0; }
    bool indexesInstances() const {
        return !keepAll || limited() || purgeDelay.load(std::memory_order_relaxed) >= 0;
    }
};

// What Cyclone holds: its history interface and ours behind it.
struct Handle {
    struct whc base;
    History *history;
};
static_assert(std::is_standard_layout_v<Handle>);

History *historyOf(const struct whc *w) { return reinterpret_cast<const Handle *>(w)->history; }

void release(ddsi_serdata *serdata, ddsi_plist *plist) {
    ddsi_serdata_unref(serdata);
    if (plist != nullptr) {
        ddsi_plist_fini(plist);
        ddsrt_free(plist);
    }
}

void countHeld(History *h, const Node &n) {
    GuidBytes guid;
    int64_t seq = 0;
    if (!h->trackVirtualWriters || !originIdentity(n.serdata, guid, seq))
        return;
    History::VirtualWriter &vw = h->virtualWriters[guid];
    ++vw.held;
    vw.last = std::max(vw.last, seq);
}

// A virtual writer whose last sample left is reported, and what its groups acknowledged of it
// is forgotten: the history keeps what it needs for the samples it holds.
void uncountHeld(History *h, const Node &n) {
    GuidBytes guid;
    int64_t seq = 0;
    if (!h->trackVirtualWriters || !originIdentity(n.serdata, guid, seq))
        return;
    auto it = h->virtualWriters.find(guid);
    if (it == h->virtualWriters.end() || --it->second.held > 0)
        return;
    try {
        h->emptied.push_back({guid, it->second.last});
        h->hasEmptied.store(true, std::memory_order_release);
    } catch (const std::bad_alloc &) {
        // Unreported: the writer's samples still went.
    }
    h->virtualWriters.erase(it);
    for (History::Group &g : h->groups)
        g.virtualAcks.erase(guid);
}

void drop(History *h, decltype(History::nodes)::iterator it);

// A companion's record goes now when its readers acknowledged it, else once they have.
void letRecordGo(History *c, seqno_t record) {
    if (record > c->ackedSeq) {
        try {
            c->released.insert(record);
        } catch (const std::bad_alloc &) {
            // It stays until the companion goes.
        }
        return;
    }
    auto node = c->nodes.find(record);
    if (node != c->nodes.end())
        drop(c, node);
}

// The sample `seq` left a writer's history: its record need not be kept for late joiners.
void forgetRecord(RecordLink &link, seqno_t seq) {
    std::lock_guard<std::mutex> linked(link.mutex);
    History *c = link.companion;
    if (c == nullptr)
        return;
    std::lock_guard<std::mutex> lock(c->mutex);
    auto rec = c->recordOf.find(seq);
    if (rec == c->recordOf.end())
        return;
    const seqno_t record = rec->second;
    c->recordOf.erase(rec);
    letRecordGo(c, record);
}

// A companion's new record is its sample's. One recorded before under the same number (that
// sample's write failed, and the next sample got its number) goes. Throws std::bad_alloc.
void followRecord(History *c, seqno_t record, const ddsi_serdata *serdata) {
    auto [it, fresh] = c->recordOf.try_emplace(identityRecordSampleSeq(serdata), record);
    if (fresh)
        return;
    const seqno_t old = it->second;
    it->second = record;
    letRecordGo(c, old);
}

// A record that leaves a companion's history is no longer its sample's.
void unfollowRecord(History *c, decltype(History::nodes)::iterator it) {
    c->released.erase(it->first);
    auto rec = c->recordOf.find(identityRecordSampleSeq(it->second.serdata));
    if (rec != c->recordOf.end() && rec->second == it->first)
        c->recordOf.erase(rec);
}

// A sample removed while lent goes to its borrower, who releases it on return.
void drop(History *h, decltype(History::nodes)::iterator it) {
    uncountHeld(h, it->second);
    if (h->followsSamples)
        unfollowRecord(h, it);
    else if (h->records != nullptr)
        forgetRecord(*h->records, it->first);
    if (it->first > h->ackedSeq)
        h->unackedBytes -= it->second.size;
    if (!it->second.borrowed)
        release(it->second.serdata, it->second.plist);
    else if (it->second.paged)
        ddsi_serdata_unref(it->second.serdata); // the stand-in: the borrower has the sample
    h->nodes.erase(it);
}

void advanceAcked(History *h, seqno_t acked) {
    if (acked <= h->ackedSeq)
        return;
    for (auto it = h->nodes.upper_bound(h->ackedSeq); it != h->nodes.end() && it->first <= acked;
         ++it)
        h->unackedBytes -= it->second.size;
    h->ackedSeq = acked;
    // A companion's records whose samples went, now acknowledged.
    while (!h->released.empty() && *h->released.begin() <= acked) {
        auto node = h->nodes.find(*h->released.begin());
        h->released.erase(h->released.begin());
        if (node != h->nodes.end())
            drop(h, node);
    }
}

// What every reader has acknowledged, once the writer no longer keeps history.
uint32_t dropAcked(History *h) {
    uint32_t n = 0;
    while (!h->nodes.empty() && h->nodes.begin()->first <= h->ackedSeq) {
        drop(h, h->nodes.begin());
        ++n;
    }
    for (auto &entry : h->instances)
        while (!entry.second.held.empty() && entry.second.held.front() <= h->ackedSeq)
            entry.second.held.pop_front();
    return n;
}

void stateLocked(const History *h, struct whc_state *st) {
    st->min_seq = h->nodes.empty() ? 0 : h->nodes.begin()->first;
    st->max_seq = h->nodes.empty() ? 0 : h->nodes.rbegin()->first;
    st->unacked_bytes = h->unackedBytes;
}

// A sample from a stored row, under the identity it was written under (out of memory, under the
// writer's own rather than not at all); NULL when its bytes do not decode.
ddsi_serdata *sampleOfRow(const ddsi_sertype *type, const QELOdbcHistoryRow &row) {
    ddsrt_iovec_t iov;
    iov.iov_base = const_cast<unsigned char *>(row.data);
    iov.iov_len = static_cast<ddsrt_iov_len_t>(row.size);
    ddsi_serdata *d =
        ddsi_serdata_from_ser_iov(type, row.keyOnly ? SDK_KEY : SDK_DATA, 1, &iov, row.size);
    if (d == nullptr)
        return nullptr;
    d->statusinfo = row.statusInfo;
    d->timestamp.v = row.sourceTimestamp;
    if (row.hasOrigin)
        storedOriginSet(d, row);
    return d;
}

void releaseBatch(History *h) {
    for (const auto &entry : h->batch)
        ddsi_serdata_unref(entry.second);
    h->batch.clear();
}

void keepBatchRow(void *arg, const QELOdbcHistoryRow *row) {
    auto *h = static_cast<History *>(arg);
    ddsi_serdata *d = sampleOfRow(h->type, *row);
    if (d == nullptr)
        return;
    try {
        h->batch.emplace_back(row->seq, d);
    } catch (const std::bad_alloc &) {
        ddsi_serdata_unref(d); // read again when asked for
    }
}

ddsi_serdata *inBatch(const History *h, long long row) {
    auto it = std::lower_bound(h->batch.begin(), h->batch.end(), row,
                               [](const auto &entry, long long r) { return entry.first < r; });
    return it != h->batch.end() && it->first == row ? it->second : nullptr;
}

// The sample of the stored row `row` whole, with a reference of the caller's: from the rows read
// last, else from the rows read from it on. NULL, logged, when storage does not give it.
ddsi_serdata *fromStore(History *h, long long row) {
    ddsi_serdata *d = inBatch(h, row);
    if (d == nullptr) {
        releaseBatch(h);
        // Rows that could not be written before the read leave the samples since the last
        // checkpoint whole.
        if (!QELOdbcHistoryStore_read(h->store, row, h->readBatch, keepBatchRow, h))
            h->unstoredSinceCommit = true;
        d = inBatch(h, row);
    }
    if (d == nullptr) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "writer history: a stored sample not read back");
        return nullptr;
    }
    return ddsi_serdata_ref(d);
}

// Leaves the sample's bytes to storage; it stays whole when it has no stand-in.
void page(Node &n) {
    ddsi_serdata *standIn = keyStandIn(n.serdata);
    if (standIn == nullptr)
        return;
    ddsi_serdata_unref(n.serdata);
    n.serdata = standIn;
    n.paged = true;
}

// After a checkpoint: the samples it stored leave memory, unless a row could not be stored.
void pageCommitted(History *h, bool stored) {
    if (h->nodes.empty())
        return;
    for (auto it = h->nodes.upper_bound(h->pagedUpTo); stored && it != h->nodes.end(); ++it) {
        if (it->second.borrowed)
            it->second.pageOnReturn = true;
        else
            page(it->second);
    }
    h->pagedUpTo = std::max(h->pagedUpTo, h->nodes.rbegin()->first);
}

// False when the sample is in storage only and cannot be read back.
bool lend(History *h, Node &n, seqno_t seq, struct whc_borrowed_sample *sample) {
    ddsi_serdata *serdata = n.paged ? fromStore(h, n.row) : n.serdata;
    if (serdata == nullptr)
        return false;
    n.borrowed = true;
    sample->seq = seq;
    sample->serdata = serdata;
    sample->plist = n.plist;
    sample->unacked = false;
    sample->last_rexmit_ts = n.lastRexmit;
    sample->rexmit_count = n.rexmitCount;
    return true;
}

void returnLocked(History *h, struct whc_borrowed_sample *sample, bool updateRexmit) {
    auto it = h->nodes.find(sample->seq);
    if (it == h->nodes.end()) {
        release(sample->serdata, sample->plist);
        return;
    }
    if (it->second.paged)
        ddsi_serdata_unref(sample->serdata);
    it->second.borrowed = false;
    if (updateRexmit) {
        it->second.lastRexmit = sample->last_rexmit_ts;
        it->second.rexmitCount = sample->rexmit_count;
    }
    if (it->second.pageOnReturn) {
        it->second.pageOnReturn = false;
        page(it->second);
    }
}

// With the history's mutex held, each time a row is stored or dropped.
void changed(History *h) {
    if (h->uncommitted++ == 0 && h->checkpointPeriod > 0) {
        h->firstUncommitted = dds_time();
        h->checkpointWake.notify_one();
    }
}

// With the history's mutex held, for a sample stored under a virtual writer's identity.
void noteTaken(History *h, const QELOdbcHistoryRow &row) {
    if (h->readerStateFrequency == 0 || !row.hasOrigin || row.originalSeq <= 0)
        return;
    GuidBytes guid;
    std::memcpy(guid.data(), row.originalGuid, guid.size());
    try {
        h->takenUncommitted[guid].add(row.originalSeq, row.originalSeq);
        ++h->takenSinceState;
    } catch (const std::bad_alloc &) {
        // Not in the state: a restart may take the sample again.
    }
}

// With the history's mutex held, for a sample written again from an earlier run's row: it is
// stored, and its virtual writer's state says so.
void noteRestored(History *h, const ddsi_serdata *serdata) {
    QELOdbcHistoryRow row = {};
    if (storedOriginOf(serdata, row))
        noteTaken(h, row);
}

// Writes the state of the writers it lacks, with what waits for the open transaction, into it;
// whether all went in.
bool writeReaderState(History *h) {
    try {
        std::set<GuidBytes> writers = h->takenChanged;
        for (const auto &entry : h->takenUncommitted)
            writers.insert(entry.first);
        bool written = true;
        std::vector<QELOdbcSeqRun> rows;
        for (const GuidBytes &guid : writers) {
            qel::reda::SeqIntervals seqs;
            if (auto it = h->taken.find(guid); it != h->taken.end())
                seqs = it->second;
            if (auto it = h->takenUncommitted.find(guid); it != h->takenUncommitted.end())
                seqs.add(it->second);
            rows.clear();
            for (const auto &[first, last] : seqs.runs())
                rows.push_back({first, last});
            written = QELOdbcHistoryStore_setReaderState(h->store, guid.data(), rows.data(),
                                                         static_cast<int>(rows.size())) &&
                      written;
        }
        return written;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// With the history's mutex held: ends the store's transaction, with the reader state when it is
// due (`force`: whatever was stored since) or rows were lost. Whether the transaction committed
// with all its rows.
bool commitStore(History *h, bool force) {
    const bool inserted = QELOdbcHistoryStore_flush(h->store) != 0;
    const bool lost = !inserted || h->unstoredSinceCommit;
    // Which of the samples went in cannot be told. A keep-all history leaves them all out, to
    // take again what their writers send again; a keep-last one names them all (see stateOwed).
    if (lost && h->keepAll)
        h->takenUncommitted.clear();
    const bool stateDue = h->readerStateFrequency > 0 &&
                          (force || (lost && !h->keepAll) || h->stateOwed ||
                           h->takenSinceState >= h->readerStateFrequency) &&
                          (!h->takenUncommitted.empty() || !h->takenChanged.empty());
    const bool stateWritten = stateDue && writeReaderState(h);
    const bool committed = QELOdbcHistoryStore_commit(h->store) != 0;
    // A failed commit loses every sample of the transaction.
    try {
        for (const auto &[guid, seqs] : h->takenUncommitted) {
            if (!committed && h->keepAll)
                break;
            h->taken[guid].add(seqs);
            h->takenChanged.insert(guid);
        }
    } catch (const std::bad_alloc &) {
        // What the state missed stays out of it: a restart may take those samples again.
    }
    h->takenUncommitted.clear();
    if (committed && stateWritten) {
        h->takenChanged.clear();
        h->takenSinceState = 0;
    }
    h->stateOwed =
        !h->keepAll && (h->stateOwed || lost || !committed) && !(committed && stateWritten);
    return committed && inserted;
}

void commit(History *h) {
    const bool stored = commitStore(h, false) && !h->unstoredSinceCommit;
    h->uncommitted = 0;
    h->unstoredSinceCommit = false;
    if (h->paging)
        pageCommitted(h, stored);
}

// With the history's mutex held: commits when a checkpoint is due.
void checkpoint(History *h) {
    if (h->restoring)
        return;
    if (h->uncommitted >= h->checkpointVolume ||
        (h->uncommitted > 0 && h->checkpointPeriod > 0 &&
         dds_time() - h->firstUncommitted >= h->checkpointPeriod))
        commit(h);
}

// With the history's mutex held: stores what the required groups acknowledged, when it changed
// since it was last stored, and commits it. The rows of a group the writer no longer requires
// stay. What could not be stored is tried again at the next period.
void saveAcks(History *h) {
    if (!h->acksChanged)
        return;
    bool stored = true;
    try {
        std::vector<QELOdbcHistoryAck> rows;
        for (const History::Group &g : h->groups) {
            rows.clear();
            for (const auto &[guid, runs] : g.virtualAcks) {
                for (const auto &[first, last] : runs.runs()) {
                    QELOdbcHistoryAck row = {};
                    std::memcpy(row.virtualGuid, guid.data(), guid.size());
                    row.firstSeq = first;
                    row.lastSeq = last;
                    rows.push_back(row);
                }
            }
            stored = QELOdbcHistoryStore_setAcks(h->store, g.required.roleName.c_str(), rows.data(),
                                                 static_cast<int>(rows.size())) &&
                     stored;
        }
    } catch (const std::bad_alloc &) {
        stored = false;
    }
    stored = commitStore(h, false) && stored;
    h->uncommitted = 0;
    h->acksChanged = !stored;
}

void refreshGroups(History *h);

// With the writer's lock: what the groups' readers acknowledged counts first (a reader's first
// answer, from which its acknowledgments count, need not call the history), then it is stored.
// Called from Cyclone's C code: nothing may be thrown out of it.
void refreshAndSaveAcks(void *arg) {
    auto *h = static_cast<History *>(arg);
    std::lock_guard<std::mutex> lock(h->mutex);
    try {
        refreshGroups(h);
    } catch (const std::bad_alloc &) {
        // Stored as it was; the next period refreshes again.
    }
    saveAcks(h);
}

// Commits what waited the checkpoint period, when no flush came meanwhile, and stores the
// acknowledgments every acknowledgment period.
void runCheckpoints(History *h) {
    std::unique_lock<std::mutex> lock(h->mutex);
    constexpr int64_t kNever = INT64_MAX;
    int64_t nextAcks = h->ackPeriod > 0 ? dds_time() + h->ackPeriod : kNever;
    while (!h->closing) {
        const int64_t now = dds_time();
        const int64_t nextCommit = h->checkpointPeriod > 0 && h->uncommitted > 0
                                       ? h->firstUncommitted + h->checkpointPeriod
                                       : kNever;
        if (now >= nextAcks) {
            // The writer's lock comes before the history's.
            lock.unlock();
            qelCycloneWriterLocked(h->writer, refreshAndSaveAcks, h);
            lock.lock();
            nextAcks = dds_time() + h->ackPeriod;
        } else if (now >= nextCommit) {
            commit(h);
        } else if (nextAcks == kNever && nextCommit == kNever) {
            h->checkpointWake.wait(lock);
        } else {
            h->checkpointWake.wait_for(
                lock, std::chrono::nanoseconds(std::min(nextAcks, nextCommit) - now));
        }
    }
}

void stopCheckpoints(History *h) {
    if (!h->checkpointer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->closing = true;
    }
    h->checkpointWake.notify_one();
    h->checkpointer.join();
}

// A sample that cannot be stored stays in memory: late joiners of this run still get it.
// The store copies the bytes, so they are lent, not copied here.
void store(History *h, long long rowSeq, ddsi_serdata *serdata) {
    ddsrt_iovec_t bytes;
    // A short key's zeros are for the wire alone (see RawType): the store keeps the key itself.
    const uint32_t size = rawSerdataOwnSize(serdata);
    ddsi_serdata *lent = ddsi_serdata_to_ser_ref(serdata, 0, size, &bytes);
    QELOdbcHistoryRow row = {};
    row.seq = rowSeq;
    row.keyOnly = serdata->kind == SDK_KEY;
    row.statusInfo = serdata->statusinfo;
    row.sourceTimestamp = serdata->timestamp.v;
    row.data = static_cast<const unsigned char *>(bytes.iov_base);
    row.size = static_cast<unsigned>(bytes.iov_len);
    storedOriginOf(serdata, row);
    if (!QELOdbcHistoryStore_add(h->store, &row))
        h->unstoredSinceCommit = true;
    noteTaken(h, row);
    changed(h);
    ddsi_serdata_to_ser_unref(lent, &bytes);
}

// The index's entry of the sample's instance; NULL when it has none.
History::Instance *indexed(History *h, const ddsi_serdata *serdata) {
    auto range = h->instances.equal_range(serdata->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (ddsi_serdata_eqkey(it->second.key, serdata))
            return &it->second;
    return nullptr;
}

// The samples the history holds of the sample's instance; NULL when it holds none.
HeldSeqs *heldOf(History *h, const ddsi_serdata *serdata) {
    History::Instance *instance = indexed(h, serdata);
    return instance != nullptr ? &instance->held : nullptr;
}

// Lets go of what the history holds of an instance that leaves its index.
void forgetInstance(History *h, History::Instance &instance) {
    ddsi_serdata_unref(instance.key);
    if (instance.tk != nullptr)
        qelCycloneInstanceUnref(h->gv, instance.tk);
}

// The samples held of the sample's instance, a new entry when none; `tk` is Cyclone's instance of
// the sample, held with the entry (nullptr: none to hold).
HeldSeqs &instanceOf(History *h, ddsi_serdata *serdata, ddsi_tkmap_instance *tk) {
    if (History::Instance *instance = indexed(h, serdata)) {
        // The key moves to the newest sample, which goes last: a key that kept the first one
        // would keep its bytes for as long as the instance stays, beside those of its samples.
        if (!h->paging) {
            ddsi_serdata_unref(instance->key);
            instance->key = ddsi_serdata_ref(serdata);
        }
        return instance->held;
    }
    // A history that keeps samples' bytes in storage keeps no sample for its key.
    ddsi_serdata *key = h->paging ? keyStandIn(serdata) : nullptr;
    if (key == nullptr)
        key = ddsi_serdata_ref(serdata);
    History::Instance instance{key, h->gv != nullptr ? tk : nullptr, {}};
    if (instance.tk != nullptr)
        ddsi_tkmap_instance_ref(instance.tk);
    try {
        return h->instances.emplace(serdata->hash, std::move(instance))->second.held;
    } catch (...) {
        forgetInstance(h, instance);
        throw;
    }
}

// Whether no required group waits for the sample any longer.
bool released(History *h, seqno_t seq) {
    if (seq <= h->groupsAcked)
        return true;
    GuidBytes guid;
    int64_t virtualSeq = 0;
    bool identified = false;
    for (const History::Group &g : h->groups) {
        if (seq <= g.acked)
            continue;
        if (!identified) {
            auto node = h->nodes.find(seq);
            if (node == h->nodes.end() || !originIdentity(node->second.serdata, guid, virtualSeq))
                return false;
            identified = true;
        }
        auto acks = g.virtualAcks.find(guid);
        if (acks == g.virtualAcks.end() || !acks->second.contains(virtualSeq))
            return false;
    }
    return true;
}

// Drops a sample from memory and storage.
void dropStored(History *h, decltype(History::nodes)::iterator it) {
    const long long row = it->second.row;
    drop(h, it);
    if (h->store != nullptr) {
        QELOdbcHistoryStore_remove(h->store, row);
        changed(h);
    }
}

// Drops the oldest sample of an instance, from memory and storage.
void dropOldest(History *h, HeldSeqs &held) {
    auto old = h->nodes.find(held.front());
    if (old != h->nodes.end())
        dropStored(h, old);
    held.pop_front();
}

// Drops the oldest samples of an instance beyond the depth that no required group waits for.
// Whether it dropped any.
bool trim(History *h, HeldSeqs &held) {
    bool trimmed = false;
    while (held.size() > h->depth && released(h, held.front())) {
        trimmed = true;
        dropOldest(h, held);
    }
    return trimmed;
}

// KEEP_LAST at max_samples: the instance whose oldest sample goes to make room, the oldest such
// sample of an instance that keeps another and that no required group waits for; NULL when
// there is none. Walks the samples from the oldest, past instances that hold one.
HeldSeqs *replaceable(History *h) {
    for (const auto &node : h->nodes) {
        HeldSeqs *held = heldOf(h, node.second.serdata);
        if (held != nullptr && held->size() > 1 && held->front() == node.first &&
            released(h, node.first))
            return held;
    }
    return nullptr;
}

bool admitsLocked(History *h, const ddsi_serdata *serdata) {
    HeldSeqs *held = heldOf(h, serdata);
    const size_t ofInstance = held != nullptr ? held->size() : 0;
    if (held == nullptr && h->maxInstances > 0 && h->instances.size() >= h->maxInstances)
        return false;
    if (h->keepAll && h->maxPerInstance > 0 && ofInstance >= h->maxPerInstance)
        return false;
    if (h->maxSamples == 0 || h->nodes.size() < h->maxSamples)
        return true;
    // KEEP_LAST makes room by a sample of an instance that keeps another: the instance's own
    // oldest (it keeps the new one), or another instance's.
    if (h->keepAll)
        return false;
    return (ofInstance > 0 && released(h, held->front())) || replaceable(h) != nullptr;
}

// After a KEEP_LAST insert: back to max_samples, by the oldest samples of instances that keep
// another (the writer asked writerHistoryAdmits first; restored samples are kept as they come).
void makeRoom(History *h) {
    while (h->maxSamples > 0 && h->nodes.size() > h->maxSamples) {
        HeldSeqs *held = replaceable(h);
        if (held == nullptr)
            return;
        dropOldest(h, *held);
    }
}

// Acknowledgments trim the stored history outside any write, so no flush checkpoints for them.
void trimInstances(History *h) {
    bool trimmed = false;
    for (auto &entry : h->instances)
        trimmed = trim(h, entry.second.held) || trimmed;
    if (trimmed && h->store != nullptr)
        checkpoint(h);
}

struct GroupAcks {
    const std::string *roleName;
    std::vector<seqno_t> *acked;
};

void collectAck(void *arg, const char *roleName, int64_t ackedSeq) {
    auto *acks = static_cast<GroupAcks *>(arg);
    if (roleName != nullptr && *acks->roleName == roleName)
        acks->acked->push_back(ackedSeq);
}

// What a group's readers acknowledged of the held samples in (from, to], by the identity they
// were written under. Throws std::bad_alloc.
void recordGroupAcks(History *h, History::Group &g, seqno_t from, seqno_t to) {
    for (auto it = h->nodes.upper_bound(from); it != h->nodes.end() && it->first <= to; ++it) {
        GuidBytes guid;
        int64_t seq = 0;
        if (originIdentity(it->second.serdata, guid, seq) && g.virtualAcks[guid].add(seq, seq))
            h->acksChanged = true;
    }
}

// Removes what is held of a disposed instance whose last change is still that dispose.
bool purgeInstance(History *h, const History::Disposed &d) {
    auto range = h->instances.equal_range(d.key->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (!ddsi_serdata_eqkey(it->second.key, d.key))
            continue;
        HeldSeqs &held = it->second.held;
        if (held.empty() || held.back() != d.seq)
            return false; // written again since
        for (; !held.empty(); held.pop_front()) {
            auto node = h->nodes.find(held.front());
            if (node != h->nodes.end())
                dropStored(h, node);
        }
        forgetInstance(h, it->second);
        h->instances.erase(it);
        return true;
    }
    return false;
}

// Throws std::bad_alloc.
void noteDispose(History *h, seqno_t seq, ddsi_serdata *serdata) {
    ddsi_serdata *key = ddsi_serdata_ref(serdata);
    try {
        h->disposed.push_back({seq, dds_time(), key});
    } catch (...) {
        ddsi_serdata_unref(key);
        throw;
    }
}

// Purges the disposed instances whose dispose every reader and group acknowledged at least the
// purge delay ago; whether any went. Disposes come in sequence and time order, so the first
// that is not due ends the walk.
bool purgeDisposed(History *h) {
    if (h->disposed.empty())
        return false;
    const int64_t delay = h->purgeDelay.load(std::memory_order_relaxed);
    const int64_t now = dds_time();
    bool purged = false;
    while (!h->disposed.empty()) {
        const History::Disposed &d = h->disposed.front();
        if (d.seq > h->ackedSeq || now - d.at < delay || !released(h, d.seq))
            break;
        purged = purgeInstance(h, d) || purged;
        ddsi_serdata_unref(d.key);
        h->disposed.pop_front();
    }
    return purged;
}

// With the writer's lock held: a group's quorum acknowledged what its quorum-th best reader
// did. Samples the groups no longer wait for go.
void refreshGroups(History *h) {
    if (h->groups.empty() || h->writer == nullptr)
        return;
    seqno_t lowest = MAX_SEQ_NUMBER;
    for (History::Group &g : h->groups) {
        h->groupScratch.clear();
        GroupAcks acks{&g.required.roleName, &h->groupScratch};
        qelCycloneWriterReaderAcks(h->writer, collectAck, &acks);
        const size_t quorum = g.required.quorum > 0 ? static_cast<size_t>(g.required.quorum) : 1;
        if (h->groupScratch.size() >= quorum) {
            std::nth_element(h->groupScratch.begin(), h->groupScratch.begin() + (quorum - 1),
                             h->groupScratch.end(), std::greater<seqno_t>());
            const seqno_t acked = h->groupScratch[quorum - 1];
            if (acked > g.acked) {
                recordGroupAcks(h, g, g.acked, acked);
                g.acked = acked;
            }
        }
        lowest = std::min(lowest, g.acked);
    }
    if (lowest <= h->groupsAcked)
        return;
    h->groupsAcked = lowest;
    if (!h->keepAll)
        trimInstances(h);
}

int insert(struct whc *w, seqno_t maxDropSeq, seqno_t seq, ddsrt_mtime_t, struct ddsi_plist *plist,
           struct ddsi_serdata *serdata, struct ddsi_tkmap_instance *tk) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    advanceAcked(h, maxDropSeq);
    try {
        refreshGroups(h);
        Node n{ddsi_serdata_ref(serdata), plist, ddsi_serdata_size(serdata), false,
               DDSRT_MTIME_NEVER, 0};
        n.lastRexmit.v = 0;
        n.row = h->restoring ? h->restoredRow : static_cast<long long>(seq) + h->rowOffset;
        // A writer's sequence numbers only grow: the new node goes last, found in constant time.
        h->nodes.emplace_hint(h->nodes.end(), seq, n);
        if (seq > h->ackedSeq)
            h->unackedBytes += n.size;
        countHeld(h, n);
        if (h->followsSamples)
            followRecord(h, seq, serdata);
        if (h->store != nullptr && !h->restoring)
            store(h, n.row, serdata);
        else if (h->store != nullptr)
            noteRestored(h, serdata);
        if (h->indexesInstances()) {
            HeldSeqs &held = instanceOf(h, serdata, tk);
            held.push_back(seq);
            if (!h->keepAll) {
                trim(h, held);
                makeRoom(h);
            }
        }
        if (h->purgeDelay.load(std::memory_order_relaxed) >= 0 &&
            (serdata->statusinfo & NN_STATUSINFO_DISPOSE) != 0) {
            noteDispose(h, seq, serdata);
            // A flush or the next acknowledgment commits what it removed from storage.
            purgeDisposed(h);
        }
    } catch (const std::bad_alloc &) {
        // The write fails: a row stored for it goes too, one restored stays for the next run.
        auto it = h->nodes.find(seq);
        if (it != h->nodes.end() && !h->restoring)
            dropStored(h, it);
        else if (it != h->nodes.end())
            drop(h, it);
        return -1;
    }
    if (h->volatileOnly)
        dropAcked(h);
    return 0;
}

uint32_t removeAcked(struct whc *w, seqno_t maxDropSeq, struct whc_state *st,
                     struct whc_node **deferred) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    advanceAcked(h, maxDropSeq);
    try {
        refreshGroups(h);
    } catch (const std::bad_alloc &) {
        // Samples stay until the next acknowledgment.
    }
    if (purgeDisposed(h) && h->store != nullptr)
        checkpoint(h);
    const uint32_t n = h->volatileOnly ? dropAcked(h) : 0;
    stateLocked(h, st);
    *deferred = nullptr;
    return n;
}

void freeDeferred(struct whc *, struct whc_node *) {}

void getState(const struct whc *w, struct whc_state *st) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    stateLocked(h, st);
}

seqno_t nextSeq(const struct whc *w, seqno_t seq) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    auto it = h->nodes.upper_bound(seq);
    return it == h->nodes.end() ? MAX_SEQ_NUMBER : it->first;
}

bool borrowSample(const struct whc *w, seqno_t seq, struct whc_borrowed_sample *sample) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    auto it = h->nodes.find(seq);
    return it != h->nodes.end() && lend(h, it->second, seq, sample);
}

bool borrowSampleKey(const struct whc *w, const struct ddsi_serdata *key,
                     struct whc_borrowed_sample *sample) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    for (auto it = h->nodes.rbegin(); it != h->nodes.rend(); ++it) {
        if (ddsi_serdata_eqkey(it->second.serdata, key))
            return lend(h, it->second, it->first, sample);
    }
    return false;
}

void returnSample(struct whc *w, struct whc_borrowed_sample *sample, bool updateRexmit) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    returnLocked(h, sample, updateRexmit);
}

struct IterState {
    bool first;
};
static_assert(sizeof(IterState) <= WHC_SAMPLE_ITER_SIZE);

void iterInit(const struct whc *w, struct whc_sample_iter *it) {
    it->c.whc = const_cast<struct whc *>(w);
    reinterpret_cast<IterState *>(it->opaque.opaque)->first = true;
}

// Each call hands back the sample the previous one lent.
bool iterBorrowNext(struct whc_sample_iter *it, struct whc_borrowed_sample *sample) {
    History *h = historyOf(it->c.whc);
    auto *state = reinterpret_cast<IterState *>(it->opaque.opaque);
    std::lock_guard<std::mutex> lock(h->mutex);
    seqno_t after = 0;
    if (state->first) {
        state->first = false;
    } else {
        after = sample->seq;
        returnLocked(h, sample, false);
    }
    // A sample that storage does not give back is left out: the readers get the others.
    auto next = h->nodes.upper_bound(after);
    while (next != h->nodes.end() && !lend(h, next->second, next->first, sample))
        ++next;
    return next != h->nodes.end();
}

uint32_t downgradeToVolatile(struct whc *w, struct whc_state *st) {
    History *h = historyOf(w);
    std::lock_guard<std::mutex> lock(h->mutex);
    h->volatileOnly = true;
    const uint32_t n = dropAcked(h);
    stateLocked(h, st);
    return n;
}

void freeHistory(struct whc *w) {
    History *h = historyOf(w);
    // Its thread reads the samples.
    stopCheckpoints(h);
    if (h->followsSamples) {
        std::lock_guard<std::mutex> linked(h->records->mutex);
        h->records->companion = nullptr;
    }
    for (auto &entry : h->nodes)
        release(entry.second.serdata, entry.second.plist);
    for (auto &entry : h->instances)
        forgetInstance(h, entry.second);
    for (const History::Disposed &d : h->disposed)
        ddsi_serdata_unref(d.key);
    releaseBatch(h);
    if (h->store != nullptr) {
        // A writer that goes leaves its latest state for the next run.
        std::lock_guard<std::mutex> lock(h->mutex);
        if (h->ackPeriod > 0)
            saveAcks(h);
        commitStore(h, true);
    }
    // Closing commits what is left.
    QELOdbcHistoryStore_close(h->store);
    delete h;
    delete reinterpret_cast<Handle *>(w);
}

const struct whc_ops historyOps = {
    .insert = insert,
    .remove_acked_messages = removeAcked,
    .free_deferred_free_list = freeDeferred,
    .get_state = getState,
    .next_seq = nextSeq,
    .borrow_sample = borrowSample,
    .borrow_sample_key = borrowSampleKey,
    .return_sample = returnSample,
    .sample_iter_init = iterInit,
    .sample_iter_borrow_next = iterBorrowNext,
    .downgrade_to_volatile = downgradeToVolatile,
    .free = freeHistory,
};

} // namespace

namespace {

// The samples of a batch of rows read back for a restore, by row, and the last row taken.
struct RestoredBatch {
    const ddsi_sertype *type = nullptr;
    std::vector<std::pair<long long, ddsi_serdata *>> samples;
    long long last = 0;
    bool started = false; // a batch was read
    bool any = false;     // the last read gave a row
    bool full = false;    // out of memory: the rows after `last` wait for the next batch
    RestoredBatch() = default;
    RestoredBatch(const RestoredBatch &) = delete;
    RestoredBatch &operator=(const RestoredBatch &) = delete;
    ~RestoredBatch() { clear(); }
    void clear() {
        for (const auto &entry : samples)
            ddsi_serdata_unref(entry.second);
        samples.clear();
    }
};

// A row whose bytes do not decode is left out, as it could never be sent.
void keepRestored(void *arg, const QELOdbcHistoryRow *row) {
    auto *b = static_cast<RestoredBatch *>(arg);
    if (b->full)
        return;
    if (ddsi_serdata *d = sampleOfRow(b->type, *row)) {
        try {
            b->samples.emplace_back(row->seq, d);
        } catch (const std::bad_alloc &) {
            ddsi_serdata_unref(d);
            b->full = true;
            return;
        }
    }
    b->last = row->seq;
    b->any = true;
}

// The next rows to write again, `rows` at most; false when they cannot be read (logged).
bool readRestored(QELOdbcHistoryStore *store, int32_t rows, RestoredBatch &b) {
    b.clear();
    b.any = false;
    b.full = false;
    // Rows an earlier version left over come first, numbered below 1.
    const long long from = b.started ? b.last + 1 : LLONG_MIN;
    const bool read = QELOdbcHistoryStore_read(store, from, rows, keepRestored, &b);
    b.started = true;
    return read;
}

void keepReaderState(void *arg, const unsigned char *virtualGuid, const QELOdbcSeqRun *run) {
    GuidBytes guid;
    std::memcpy(guid.data(), virtualGuid, guid.size());
    (*static_cast<VirtualSeqs *>(arg))[guid].add(run->firstSeq, run->lastSeq);
}

// The reader state an earlier run stored; false when it cannot be read (logged).
bool readReaderState(QELOdbcHistoryStore *store, VirtualSeqs &state) {
    try {
        return QELOdbcHistoryStore_readReaderState(store, keepReaderState, &state);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// What the required groups acknowledged before, by role name.
using StoredAcks = std::map<std::string, VirtualAcks>;

void keepAck(void *arg, const QELOdbcHistoryAck *ack) {
    GuidBytes guid;
    std::memcpy(guid.data(), ack->virtualGuid, guid.size());
    (*static_cast<StoredAcks *>(arg))[ack->roleName][guid].add(ack->firstSeq, ack->lastSeq);
}

// What the required groups acknowledged in an earlier run, when the writer stores that; false
// when it cannot be read (logged).
bool readStoredAcks(QELOdbcHistoryStore *store, const WriterHistoryStorage &storage,
                    StoredAcks &acks) {
    try {
        return storage.ackPeriodMs <= 0 || QELOdbcHistoryStore_readAcks(store, keepAck, &acks);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

QELOdbcHistoryStore *openStore(const WriterHistoryStorage &storage) {
    void *driver = nullptr;
    if (storage.driver == nullptr || storage.connection == nullptr ||
        std::sscanf(storage.driver, "%p", &driver) != 1 || driver == nullptr)
        return nullptr;
    return QELOdbcHistoryStore_open(static_cast<const DLDRIVEROdbc *>(driver), storage.connection,
                                    storage.username, storage.password, storage.restore ? 1 : 0);
}

// Writes a batch of what an earlier run stored again, as that run's writer wrote it: a sample
// written under another writer's identity keeps it, for the readers of this process (on the
// serdata) and of others (in its record); a row stored without one, as an earlier layout's, goes
// under the writer's own. Each keeps its row, so without the in-memory state the samples leave
// memory once written.
void republish(History *h, dds_entity_t writer, RestoredBatch &b, const RestoredRecords &records) {
    for (const auto &[row, d] : b.samples) {
        // Without its record, a reader holds it until a later record or its bounded wait.
        if (records.record != nullptr)
            records.record(records.arg, d, qelCycloneWriterNextSeq(h->writer));
        // Read by the history's insert, which the write calls on this thread.
        h->restoredRow = row;
        dds_forwardcdr(writer, d); // consumes the reference
    }
    b.samples.clear();
    if (records.writer > 0)
        dds_write_flush(records.writer);
    dds_write_flush(writer);
    if (h->paging) {
        std::lock_guard<std::mutex> lock(h->mutex);
        pageCommitted(h, true);
    }
}

// Gives the required groups what they acknowledged before of the virtual writers of a batch of
// restored samples, before the batch is written again, so that restored samples they had
// acknowledged do not wait for them again. A writer's runs leave `stored` once given: what the
// groups acknowledged of writers no restored sample has would only be kept for nothing. Throws
// std::bad_alloc.
void restoreAcks(History *h, StoredAcks &stored, const RestoredBatch &b) {
    for (const auto &[row, d] : b.samples) {
        GuidBytes guid;
        int64_t seq = 0;
        if (!originIdentity(d, guid, seq))
            continue;
        for (History::Group &g : h->groups) {
            auto acks = stored.find(g.required.roleName);
            if (acks == stored.end())
                continue;
            auto runs = acks->second.find(guid);
            if (runs == acks->second.end())
                continue;
            // Readers of the group may have acknowledged some of its samples already.
            for (const auto &[first, last] : runs->second.runs())
                g.virtualAcks[guid].add(first, last);
            acks->second.erase(runs);
        }
    }
}

// Writes what an earlier run stored again, a batch of rows at a time, from the batch read
// first. The rows a failed read left unread stay stored, in their place in the history's order:
// the next restore writes them again.
void restore(History *h, dds_entity_t writer, RestoredBatch &b, StoredAcks &acks,
             const RestoredRecords &records) {
    bool read = b.started;
    while (read && b.any) {
        {
            std::lock_guard<std::mutex> lock(h->mutex);
            try {
                restoreAcks(h, acks, b);
            } catch (const std::bad_alloc &) {
                // The groups wait for those samples again rather than lose any.
                DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "writer history: restored acknowledgments");
            }
        }
        republish(h, writer, b, records);
        // Late joiners may meanwhile read the store as well.
        std::lock_guard<std::mutex> lock(h->mutex);
        read = readRestored(h->store, h->readBatch, b);
    }
    std::lock_guard<std::mutex> lock(h->mutex);
    h->restoring = false;
    // What the restore trimmed and the reader state of what it wrote again.
    commit(h);
}

} // namespace

namespace {

// What the writer's callers hold is the history itself.
History *historyOf(WriterHistory *history) { return reinterpret_cast<History *>(history); }

std::vector<History::Group> groupsOf(const std::vector<RequiredGroup> &required,
                                     const std::vector<History::Group> &previous) {
    std::vector<History::Group> groups;
    for (const RequiredGroup &r : required) {
        History::Group group{r, 0, {}};
        for (const History::Group &g : previous)
            if (g.required.roleName == r.roleName) {
                group.acked = g.acked;
                group.virtualAcks = g.virtualAcks;
            }
        groups.push_back(std::move(group));
    }
    return groups;
}

struct Replacement {
    History *history;
    std::vector<History::Group> groups;
};

void replaceGroups(void *arg) {
    auto *r = static_cast<Replacement *>(arg);
    History *h = r->history;
    std::lock_guard<std::mutex> lock(h->mutex);
    h->groups.swap(r->groups);
    // Refreshing from nothing acknowledged lets go what the new groups do not wait for.
    h->groupsAcked = h->groups.empty() ? MAX_SEQ_NUMBER : 0;
    try {
        refreshGroups(h);
    } catch (const std::bad_alloc &) {
        // Samples stay until the next acknowledgment.
    }
    if (h->groups.empty() && !h->keepAll)
        trimInstances(h);
}

// A new history and the handle through which Cyclone reaches it: both, or neither.
History *newHandledHistory(Handle **handle) {
    *handle = new (std::nothrow) Handle();
    auto *h = new (std::nothrow) History();
    if (*handle == nullptr || h == nullptr) {
        delete *handle;
        delete h;
        *handle = nullptr;
        return nullptr;
    }
    (*handle)->base.ops = &historyOps;
    (*handle)->history = h;
    return h;
}

// Gives the companion of records a history that keeps each record while `h` holds its sample.
bool followWithRecords(History *h, const RestoredRecords &records) {
    try {
        h->records = std::make_shared<RecordLink>();
    } catch (const std::bad_alloc &) {
        return false;
    }
    Handle *handle = nullptr;
    History *c = newHandledHistory(&handle);
    if (c == nullptr)
        return false;
    c->followsSamples = true;
    c->records = h->records;
    h->records->companion = c;
    if (!qelCycloneWriterSetHistory(records.companion, records.companionType, &handle->base,
                                    &c->writer)) {
        delete handle;
        delete c;
        return false;
    }
    return true;
}

} // namespace

WriterHistory *writerHistoryInstall(dds_entity_t writer, const ddsi_sertype *type, bool keepAll,
                                    int32_t depth, const WriterHistoryLimits &limits,
                                    const WriterHistoryStorage *storage,
                                    const std::vector<RequiredGroup> &required,
                                    const RestoredRecords &records,
                                    const WriterHistoryLifecycle &lifecycle) {
    RestoredBatch restored;
    restored.type = type;
    StoredAcks storedAcks;
    VirtualSeqs readerState;
    QELOdbcHistoryStore *store = nullptr;
    long long lastRow = 0;
    if (storage != nullptr) {
        store = openStore(*storage);
        if (store == nullptr)
            return nullptr;
        // An earlier run's rows that cannot be read refuse the writer.
        if (!QELOdbcHistoryStore_lastSeq(store, &lastRow) ||
            (storage->restore && (!readRestored(store, storage->readBatch, restored) ||
                                  !readStoredAcks(store, *storage, storedAcks) ||
                                  !readReaderState(store, readerState)))) {
            QELOdbcHistoryStore_close(store);
            return nullptr;
        }
    }
    Handle *handle = nullptr;
    History *h = newHandledHistory(&handle);
    if (h == nullptr) {
        QELOdbcHistoryStore_close(store);
        return nullptr;
    }
    h->keepAll = keepAll;
    h->depth = depth > 0 ? static_cast<uint32_t>(depth) : 1;
    const auto limit = [](int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
    h->maxSamples = limit(limits.maxSamples);
    h->maxInstances = limit(limits.maxInstances);
    h->maxPerInstance = limit(limits.maxSamplesPerInstance);
    h->purgeDelay.store(lifecycle.purgeDisposedDelay, std::memory_order_relaxed);
    h->trackVirtualWriters = lifecycle.trackVirtualWriters;
    h->store = store;
    h->rowOffset = std::max(lastRow, 0LL);
    h->restoring = store != nullptr;
    h->paging = store != nullptr && !storage->inMemory;
    h->readBatch = storage != nullptr ? storage->readBatch : 1;
    // Checked when the writer read it: 0 up. The restore stores the state of what it writes
    // again when an earlier run left none.
    h->readerStateFrequency =
        storage != nullptr ? static_cast<uint32_t>(storage->readerStateFrequency) : 0;
    h->taken = std::move(readerState);
    h->type = type;
    // Stored again at the first period, without what the restore left out.
    h->acksChanged = !storedAcks.empty();
    try {
        h->groups = groupsOf(required, {});
    } catch (const std::exception &) {
        delete handle;
        delete h;
        QELOdbcHistoryStore_close(store);
        return nullptr;
    }
    if (!h->groups.empty())
        h->groupsAcked = 0;
    if ((records.companion > 0 && !followWithRecords(h, records)) ||
        !qelCycloneWriterSetHistory(writer, type, &handle->base, &h->writer)) {
        delete handle;
        delete h;
        QELOdbcHistoryStore_close(store);
        return nullptr;
    }
    h->gv = qelCycloneWriterDomain(h->writer);
    if (store != nullptr) {
        restore(h, writer, restored, storedAcks, records);
        std::lock_guard<std::mutex> lock(h->mutex);
        // Both checked when the writer read them: a volume of at least 1, a period of 0 up.
        h->checkpointVolume = static_cast<uint32_t>(storage->checkpointVolume);
        h->checkpointPeriod = DDS_MSECS(storage->checkpointPeriodMs);
        h->ackPeriod = DDS_MSECS(storage->ackPeriodMs);
        try {
            if (h->checkpointPeriod > 0 || h->ackPeriod > 0)
                h->checkpointer = std::thread(runCheckpoints, h);
        } catch (const std::system_error &) {
            // Without its thread, the history commits at the flushes' checkpoints only, and
            // stores the acknowledgments when the writer goes.
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "writer history: checkpoint period thread");
            h->checkpointPeriod = 0;
        }
    }
    return reinterpret_cast<WriterHistory *>(h);
}

bool writerHistoryAdmits(WriterHistory *history, const ddsi_serdata *sample) {
    History *h = historyOf(history);
    // Set once, at installation.
    if (!h->limited())
        return true;
    std::lock_guard<std::mutex> lock(h->mutex);
    return admitsLocked(h, sample);
}

void writerHistoryCommit(WriterHistory *history) {
    History *h = historyOf(history);
    // The store is set once, at installation; a purge delay of 0 purges as acknowledgments come.
    if (h->store == nullptr && h->purgeDelay.load(std::memory_order_relaxed) <= 0)
        return;
    std::lock_guard<std::mutex> lock(h->mutex);
    purgeDisposed(h);
    if (h->store != nullptr)
        checkpoint(h);
}

VirtualSeqs writerHistoryReaderState(WriterHistory *history) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    return h->taken;
}

std::vector<HeldSample> writerHistoryHeld(WriterHistory *history) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    std::vector<HeldSample> held;
    held.reserve(h->nodes.size());
    for (const auto &node : h->nodes)
        held.push_back({static_cast<int64_t>(node.first), ddsi_serdata_ref(node.second.serdata)});
    return held;
}

int64_t writerHistoryLastHeld(WriterHistory *history) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    return h->nodes.empty() ? 0 : static_cast<int64_t>(h->nodes.rbegin()->first);
}

std::vector<HeldSample> writerHistoryHeldWhole(WriterHistory *history, int64_t &after,
                                               int64_t upTo) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    std::vector<HeldSample> held;
    // Samples in memory cost the page only their references.
    const size_t page = h->paging ? static_cast<size_t>(h->readBatch) : h->nodes.size();
    try {
        held.reserve(std::min(page, h->nodes.size()));
        size_t looked = 0;
        for (auto node = h->nodes.upper_bound(static_cast<seqno_t>(after));
             node != h->nodes.end() && node->first <= static_cast<seqno_t>(upTo) && looked < page;
             ++node, ++looked) {
            ddsi_serdata *d = node->second.paged ? fromStore(h, node->second.row)
                                                 : ddsi_serdata_ref(node->second.serdata);
            if (d != nullptr)
                held.push_back({static_cast<int64_t>(node->first), d});
            after = static_cast<int64_t>(node->first);
        }
    } catch (const std::bad_alloc &) {
        for (const HeldSample &sample : held)
            ddsi_serdata_unref(sample.sample);
        throw;
    }
    return held;
}

void writerHistoryRecorded(WriterHistory *history, const std::vector<HeldSample> &held) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    if (h->records == nullptr)
        return;
    for (const HeldSample &sample : held)
        if (h->nodes.count(sample.seq) == 0)
            forgetRecord(*h->records, sample.seq);
}

bool writerHistorySetRequired(WriterHistory *history, const std::vector<RequiredGroup> &required) {
    History *h = historyOf(history);
    try {
        Replacement r{h, {}};
        {
            std::lock_guard<std::mutex> lock(h->mutex);
            r.groups = groupsOf(required, h->groups);
        }
        qelCycloneWriterLocked(h->writer, replaceGroups, &r);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

namespace {

struct PurgeChange {
    History *history;
    int64_t delay;
};

// A KEEP_ALL history indexes its instances only while it purges.
void changePurgeDelay(void *arg) {
    auto *c = static_cast<PurgeChange *>(arg);
    History *h = c->history;
    std::lock_guard<std::mutex> lock(h->mutex);
    const bool indexed = h->indexesInstances();
    h->purgeDelay.store(c->delay, std::memory_order_relaxed);
    if (c->delay < 0) {
        for (const History::Disposed &d : h->disposed)
            ddsi_serdata_unref(d.key);
        h->disposed.clear();
    }
    if (!h->keepAll || indexed == h->indexesInstances())
        return;
    for (auto &entry : h->instances)
        forgetInstance(h, entry.second);
    h->instances.clear();
    if (!h->indexesInstances())
        return;
    try {
        for (const auto &node : h->nodes)
            instanceOf(h, node.second.serdata, nullptr).push_back(node.first);
    } catch (const std::bad_alloc &) {
        // What is not indexed is not purged.
    }
}

struct AddedAcks {
    History *history;
    const std::string *roleName;
    const VirtualAcks *acks;
    bool found;
    bool added;
};

// Called from Cyclone's C code: nothing may be thrown out of it.
void addGroupAcks(void *arg) {
    auto *a = static_cast<AddedAcks *>(arg);
    History *h = a->history;
    std::lock_guard<std::mutex> lock(h->mutex);
    try {
        for (History::Group &g : h->groups) {
            if (g.required.roleName != *a->roleName)
                continue;
            a->found = true;
            for (const auto &entry : *a->acks)
                // What the history holds nothing of would only be kept for nothing.
                if ((!h->trackVirtualWriters || h->virtualWriters.count(entry.first) > 0) &&
                    g.virtualAcks[entry.first].add(entry.second))
                    h->acksChanged = true;
        }
    } catch (const std::bad_alloc &) {
        a->added = false;
    }
    if (!a->found)
        return;
    bool purged = false;
    if (!h->keepAll) {
        for (auto &entry : h->instances)
            purged = trim(h, entry.second.held) || purged;
    }
    purged = purgeDisposed(h) || purged;
    if (purged && h->store != nullptr)
        checkpoint(h);
}

} // namespace

void writerHistorySetPurgeDelay(WriterHistory *history, int64_t purgeDisposedDelay) {
    PurgeChange c{historyOf(history), purgeDisposedDelay};
    qelCycloneWriterLocked(c.history->writer, changePurgeDelay, &c);
}

std::vector<VirtualWriterHeld> writerHistoryVirtualWriters(WriterHistory *history) {
    History *h = historyOf(history);
    std::lock_guard<std::mutex> lock(h->mutex);
    std::vector<VirtualWriterHeld> held;
    held.reserve(h->virtualWriters.size());
    for (const auto &entry : h->virtualWriters)
        held.push_back({entry.first, entry.second.last});
    return held;
}

bool writerHistoryTakeEmptied(WriterHistory *history, std::vector<VirtualWriterHeld> &emptied) {
    History *h = historyOf(history);
    if (!h->hasEmptied.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(h->mutex);
    emptied.clear();
    emptied.swap(h->emptied);
    h->hasEmptied.store(false, std::memory_order_relaxed);
    return !emptied.empty();
}

namespace {

struct GroupAcksRead {
    History *history;
    const std::string *roleName;
    VirtualAcks *acks;
    bool found;
    bool read;
};

// With the writer's lock: what the readers acknowledged since the last write or acknowledgment
// (readers of this process acknowledge without telling) counts first. Called from Cyclone's C
// code: nothing may be thrown out of it.
void readGroupAcks(void *arg) {
    auto *r = static_cast<GroupAcksRead *>(arg);
    History *h = r->history;
    std::lock_guard<std::mutex> lock(h->mutex);
    try {
        refreshGroups(h);
        for (const History::Group &g : h->groups) {
            if (g.required.roleName == *r->roleName) {
                r->found = true;
                *r->acks = g.virtualAcks;
                return;
            }
        }
    } catch (const std::bad_alloc &) {
        r->read = false;
    }
}

} // namespace

bool writerHistoryGroupAcks(WriterHistory *history, const std::string &roleName,
                            VirtualAcks &acks) {
    GroupAcksRead r{historyOf(history), &roleName, &acks, false, true};
    qelCycloneWriterLocked(r.history->writer, readGroupAcks, &r);
    if (!r.read)
        throw std::bad_alloc();
    return r.found;
}

bool writerHistoryAddGroupAcks(WriterHistory *history, const std::string &roleName,
                               const VirtualAcks &acks) {
    AddedAcks a{historyOf(history), &roleName, &acks, false, true};
    qelCycloneWriterLocked(a.history->writer, addGroupAcks, &a);
    return a.found && a.added;
}

} // namespace qel::dds
