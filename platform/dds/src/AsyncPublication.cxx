#include "AsyncPublication.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Impl.hpp"
#include "RawType.hpp"
#include "osapi/Thread.h"

namespace qel::dds {

namespace {

// A few thousand samples or a few MiB queued, whichever comes first; a larger sample still goes
// alone.
constexpr size_t kMaxSamples = 4096;
constexpr size_t kMaxBytes = 8u << 20;
// How long the thread waits before trying again a sample Cyclone did not take at once.
constexpr auto kRetryPause = std::chrono::milliseconds(1);
// How long the thread keeps looking for more samples before it sleeps.
constexpr auto kLinger = std::chrono::microseconds(50);
// How many samples the thread hands over under one hold of the writer at most, and how many it
// moves, or for how long, before it says so (waking those waiting for room once per so many
// samples rather than at each, and a wait for the queue seeing samples go while a slow reader
// holds them back).
constexpr size_t kChunk = 64;
constexpr auto kTellWithin = std::chrono::milliseconds(1);

} // namespace

struct AsyncPublication {
    DDS_DataWriterImpl *writer = nullptr;
    AsyncPublicationSender sender{};
    QELOsapiThread *thread = nullptr;
    // What the writers change at every sample, and the thread once per batch, on cache lines of
    // their own (as are the groups below), so that the thread does not take them from the
    // writers at every sample it sends.
    alignas(64) std::mutex mutex;
    std::condition_variable work;     // samples queued, or the end asked for
    std::condition_variable changed;  // samples handed over, or the thread given up
    std::vector<RawSerdata *> queue;  // under the mutex
    bool idle = false;                // under the mutex: the thread waits for work
    bool ending = false;              // under the mutex: the thread ends once nothing is queued
    // Since the start, samples (and bytes) queued, written under the mutex, and those moved as
    // the writers last looked (fewer than there are: they look again when that makes the queue
    // seem full).
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> queuedBytes{0};
    uint64_t movedSeen = 0;
    uint64_t movedBytesSeen = 0;
    // What the thread reads at every sample and others seldom change: those waiting on `changed`
    // (they count themselves in before they look, and the thread takes the mutex to wake them
    // only when there are any), and whether the thread drops what is pending.
    alignas(64) std::atomic<int> waiting{0};
    std::atomic<bool> giveUp{false};
    // What only the thread writes, at every sample: since the start, samples (and bytes) handed
    // over or dropped, and samples done with (their batch flushed and committed). Those queued
    // but not moved are pending.
    alignas(64) std::atomic<uint64_t> moved{0};
    std::atomic<uint64_t> movedBytes{0};
    std::atomic<uint64_t> done{0};
    std::map<dds_return_t, uint64_t> failures;
};

namespace {

std::string writerName(const AsyncPublication *q) {
    const char *topic =
        DDS_TopicDescription_get_name(DDS_Topic_as_topicdescription(q->writer->topic));
    return std::string("asynchronous writer of ") + (topic != nullptr ? topic : "?");
}

// One send failure more: the first of its kind is logged at once, the count at the end.
void countFailure(AsyncPublication *q, dds_return_t rc) {
    if (q->failures[rc]++ == 0)
        DDSLog_exception(QEL_LOG_ANY_s,
                         (writerName(q) + ": a queued sample could not be sent (" +
                          DDS_ReturnCode_toString(fromCyclone(rc)) + "); further ones are counted")
                             .c_str());
}

// Adds to a counter that only the caller writes.
void addTo(std::atomic<uint64_t> &counter, uint64_t by) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_release);
}

// Samples queued and not yet handed over, and their bytes: never fewer than there are. What was
// moved is read first, as it was queued before: then it cannot exceed what was queued.
uint64_t pending(const AsyncPublication *q) {
    const uint64_t moved = q->moved.load(std::memory_order_acquire);
    return q->queued.load(std::memory_order_acquire) - moved;
}

uint64_t pendingBytes(const AsyncPublication *q) {
    const uint64_t moved = q->movedBytes.load(std::memory_order_acquire);
    return q->queuedBytes.load(std::memory_order_acquire) - moved;
}

// Wakes those waiting for room or for the queue to drain, if any.
void tellChanged(AsyncPublication *q) {
    if (q->waiting.load() == 0)
        return;
    { std::lock_guard<std::mutex> lock(q->mutex); }
    q->changed.notify_all();
}

// What the thread hands over in one go: the writer, held for kChunk samples at most, and the
// samples done with since the thread last said so, which it says every kChunk samples or
// kTellWithin, before it waits, and at the end.
class Handover {
public:
    explicit Handover(AsyncPublication *q) : q_(q) {}
    ~Handover() {
        letGo();
        tell();
    }
    Handover(const Handover &) = delete;
    Handover &operator=(const Handover &) = delete;

    // Holds the writer for one more send; it is let go and held again every kChunk sends.
    void holdForOneMore() {
        if (held_ == kChunk)
            letGo();
        if (held_ == 0)
            q_->sender.hold(q_->writer);
        ++held_;
    }
    void letGo() {
        if (held_ > 0)
            q_->sender.letGo(q_->writer);
        held_ = 0;
    }
    // The sample, handed over or dropped, is done with.
    void moved(RawSerdata *d) {
        const auto now = std::chrono::steady_clock::now();
        if (samples_ == 0)
            since_ = now;
        ++samples_;
        bytes_ += d->size;
        ddsi_serdata_unref(&d->c);
        if (samples_ == kChunk || now - since_ >= kTellWithin)
            tell();
    }
    void tell() {
        if (samples_ == 0)
            return;
        addTo(q_->movedBytes, bytes_);
        addTo(q_->moved, samples_);
        samples_ = 0;
        bytes_ = 0;
        tellChanged(q_);
    }

private:
    AsyncPublication *q_;
    size_t held_ = 0;
    uint64_t samples_ = 0;
    uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point since_; // when the first of those samples was moved
};

// Hands the sample over, trying again while Cyclone times out (readers holding the writer back),
// the writer let go meanwhile, until the sample goes or the writer gives up; false when it gave
// up. A sample that fails otherwise is counted and passed.
bool sendOne(AsyncPublication *q, Handover &handover, RawSerdata *d) {
    while (!q->giveUp.load(std::memory_order_relaxed)) {
        handover.holdForOneMore();
        ddsi_serdata_ref(&d->c);
        const dds_return_t rc = q->sender.send(q->writer, d);
        if (rc >= 0)
            return true;
        if (fromCyclone(rc) != DDS_RETCODE_TIMEOUT) {
            countFailure(q, rc);
            return true;
        }
        handover.letGo();
        handover.tell();
        std::unique_lock<std::mutex> lock(q->mutex);
        if (q->changed.wait_for(lock, kRetryPause, [q] { return q->giveUp.load(); }))
            return false;
    }
    return false;
}

// Waits for samples to send; false once the end was asked for and nothing is queued. A writer
// that goes on writing finds the thread still looking, so that it seldom has to wake it.
bool awaitWork(AsyncPublication *q, std::unique_lock<std::mutex> &lock, uint64_t taken) {
    if (q->queue.empty() && !q->ending) {
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kLinger;
        while (q->queued.load(std::memory_order_acquire) == taken &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        lock.lock();
    }
    q->idle = true;
    q->work.wait(lock, [q] { return !q->queue.empty() || q->ending; });
    q->idle = false;
    return !q->queue.empty();
}

void *run(void *arg) {
    auto *q = static_cast<AsyncPublication *>(arg);
    std::vector<RawSerdata *> batch;
    uint64_t taken = 0;
    uint64_t dropped = 0;
    std::unique_lock<std::mutex> lock(q->mutex);
    while (awaitWork(q, lock, taken)) {
        batch.swap(q->queue);
        lock.unlock();
        taken += batch.size();
        {
            Handover handover(q);
            for (RawSerdata *d : batch) {
                if (!sendOne(q, handover, d))
                    ++dropped;
                handover.moved(d);
            }
        }
        q->sender.sent(q->writer);
        addTo(q->done, batch.size());
        tellChanged(q);
        batch.clear();
        lock.lock();
    }
    lock.unlock();
    if (dropped > 0)
        DDSLog_exception(QEL_LOG_ANY_s, (writerName(q) + ": " + std::to_string(dropped) +
                                         " queued samples dropped at deletion")
                                            .c_str());
    for (const auto &[rc, count] : q->failures)
        if (count > 1)
            DDSLog_exception(QEL_LOG_ANY_s, (writerName(q) + ": " + std::to_string(count) +
                                             " queued samples could not be sent (" +
                                             DDS_ReturnCode_toString(fromCyclone(rc)) + ")")
                                                .c_str());
    return nullptr;
}

std::chrono::nanoseconds toWait(dds_duration_t d) {
    return std::chrono::nanoseconds(d);
}

// Waits, with the mutex held and counted among those waiting, until `target` samples are done
// with; false when none went for `stall` or `deadline` passed first.
bool drainTo(AsyncPublication *q, std::unique_lock<std::mutex> &lock, uint64_t target,
             dds_duration_t stall, dds_time_t deadline) {
    for (;;) {
        if (q->done >= target)
            return true;
        if (q->giveUp.load())
            return false;
        const uint64_t before = q->moved;
        dds_duration_t wait = stall;
        if (deadline != DDS_NEVER) {
            const dds_duration_t left = deadline - dds_time();
            if (left <= 0)
                return false;
            if (wait == DDS_INFINITY || left < wait)
                wait = left;
        }
        auto went = [q, before, target] { return q->moved != before || q->done >= target; };
        if (wait == DDS_INFINITY)
            q->changed.wait(lock, went);
        else if (!q->changed.wait_for(lock, toWait(wait), went))
            return false;
    }
}

} // namespace

AsyncPublication *asyncPublicationNew(DDS_DataWriterImpl *w, const AsyncPublicationSender &sender) {
    auto *q = new (std::nothrow) AsyncPublication();
    if (q != nullptr) {
        q->writer = w;
        q->sender = sender;
        q->thread = QELOsapiJoinableThread_new("qDdsAsyncPub###", QEL_OSAPI_THREAD_PRIORITY_DEFAULT,
                                               0, QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, run, q);
    }
    if (q == nullptr || q->thread == nullptr) {
        delete q;
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "asynchronous writer thread");
        return nullptr;
    }
    return q;
}

void asyncPublicationDelete(AsyncPublication *q, dds_duration_t stall) {
    if (q == nullptr)
        return;
    if (!asyncPublicationDrain(q, stall, DDS_NEVER)) {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->giveUp.store(true, std::memory_order_relaxed);
        q->changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->ending = true;
        q->work.notify_one();
    }
    QELOsapiJoinableThread_stopAndDelete(q->thread, -1);
    delete q;
}

DDS_ReturnCode_t asyncPublicationPut(AsyncPublication *q, RawSerdata *d,
                                     dds_duration_t maxBlocking) {
    // With the mutex held: what the thread moved is read again only when what it had moved when
    // last read leaves no room.
    auto roomSeen = [q, d] {
        const uint64_t samples = q->queued.load(std::memory_order_relaxed) - q->movedSeen;
        const uint64_t bytes = q->queuedBytes.load(std::memory_order_relaxed) - q->movedBytesSeen;
        return samples == 0 || (samples < kMaxSamples && bytes + d->size <= kMaxBytes);
    };
    auto room = [q, &roomSeen] {
        if (roomSeen())
            return true;
        q->movedSeen = q->moved.load(std::memory_order_acquire);
        q->movedBytesSeen = q->movedBytes.load(std::memory_order_acquire);
        return roomSeen();
    };
    std::unique_lock<std::mutex> lock(q->mutex);
    if (!room()) {
        ++q->waiting;
        bool roomMade = true;
        if (maxBlocking == DDS_INFINITY)
            q->changed.wait(lock, room);
        else
            roomMade = q->changed.wait_for(lock, toWait(maxBlocking), room);
        --q->waiting;
        if (!roomMade) {
            lock.unlock();
            ddsi_serdata_unref(&d->c);
            return DDS_RETCODE_TIMEOUT;
        }
    }
    q->queue.push_back(d);
    addTo(q->queuedBytes, d->size);
    addTo(q->queued, 1);
    if (q->idle)
        q->work.notify_one();
    return DDS_RETCODE_OK;
}

bool asyncPublicationDrain(AsyncPublication *q, dds_duration_t stall, dds_time_t deadline) {
    std::unique_lock<std::mutex> lock(q->mutex);
    const uint64_t target = q->queued.load();
    ++q->waiting;
    const bool drained = drainTo(q, lock, target, stall, deadline);
    --q->waiting;
    return drained;
}

bool asyncPublicationHasRoom(AsyncPublication *q) {
    return pending(q) < kMaxSamples && pendingBytes(q) < kMaxBytes;
}

} // namespace qel::dds
