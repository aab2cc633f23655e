// Identity records on demand (see RecordDemand.hpp).
#include "RecordDemand.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Impl.hpp"
#include "RawType.hpp"
#include "WriterHistory.hpp"

namespace qel::dds {

struct RecordDemand {
    explicit RecordDemand(DDS_DataWriterImpl *w) : writer(w) {}
    DDS_DataWriterImpl *writer;
    // Set under w's send lock, read there too.
    std::atomic<bool> active{true};
    // Under the starter's queue lock.
    bool wanted = false; // a reader of records matched the companion
    bool armed = false;  // w holds the companion
    bool closed = false;
};

namespace {

// Records what `history` holds on `recorder`, then lets w record every sample it sends. Called
// under w's send lock, so that each sample is recorded once, by the one or the other.
void record(RecordDemand *d, const IdentityRecorder &recorder, WriterHistory *history) {
    std::vector<HeldSample> held;
    try {
        held = writerHistoryHeld(history);
    } catch (const std::bad_alloc &) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "record of a writer's history");
    }
    d->active.store(true, std::memory_order_release);
    for (const HeldSample &h : held)
        identityRecord(recorder, reinterpret_cast<const RawSerdata *>(h.sample), h.seq);
    writerHistoryRecorded(history, held);
    for (const HeldSample &h : held)
        ddsi_serdata_unref(h.sample);
    dds_write_flush(recorder.writer);
}

void start(RecordDemand *d) {
    DDS_DataWriterImpl *w = d->writer;
    std::shared_lock<std::shared_mutex> entity(w->handleMutex);
    // A writer replaced meanwhile has a demand of its own; the old one's end records.
    if (w->recorder.demand.get() != d || w->history == nullptr)
        return;
    std::lock_guard<std::mutex> sending(w->sendMutex);
    record(d, w->recorder, w->history);
}

// The process's thread that starts records: Cyclone calls the companion's listener with the
// companion's lock held, so the listener only asks, and this thread writes.
class Starter {
public:
    static Starter &instance() {
        // Never deleted: its thread may still run when the process exits.
        static Starter *starter = new Starter();
        return *starter;
    }

    bool running() {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
                started_ = true;
            } catch (const std::system_error &) {
                DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "identity record starter thread");
            }
        }
        return started_;
    }

    void matched(RecordDemand *d) {
        std::lock_guard<std::mutex> lock(queueMutex_);
        d->wanted = true;
        enqueueLocked(d);
    }

    void pause(bool paused) {
        std::lock_guard<std::mutex> lock(queueMutex_);
        paused_ = paused;
        wake_.notify_one();
    }

    void arm(RecordDemand *d) {
        std::lock_guard<std::mutex> lock(queueMutex_);
        d->armed = true;
        enqueueLocked(d);
    }

    // Whether a reader of records matched and its start has not run.
    bool close(RecordDemand *d) {
        bool owed = false;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            d->closed = true;
            owed = d->wanted && d->armed;
            queue_.erase(std::remove(queue_.begin(), queue_.end(), d), queue_.end());
        }
        // A start of d under way ends first; one that found w's writer replaced recorded nothing.
        std::lock_guard<std::mutex> wait(startMutex_);
        return owed && !d->active.load(std::memory_order_acquire);
    }

private:
    void enqueueLocked(RecordDemand *d) {
        if (!d->wanted || !d->armed || d->closed || d->active.load(std::memory_order_acquire) ||
            std::find(queue_.begin(), queue_.end(), d) != queue_.end())
            return;
        try {
            queue_.push_back(d);
        } catch (const std::bad_alloc &) {
            // Its readers get its samples without identity once their wait for records ends.
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "start of identity records");
            return;
        }
        wake_.notify_one();
    }

    void run() {
        std::unique_lock<std::mutex> lock(queueMutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty() && !paused_; });
            RecordDemand *d = queue_.front();
            queue_.pop_front();
            // Taken before the queue is let go, so that close() of d waits for this start.
            std::unique_lock<std::mutex> starting(startMutex_);
            lock.unlock();
            start(d);
            starting.unlock();
            lock.lock();
        }
    }

    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<RecordDemand *> queue_;
    bool started_ = false;
    bool paused_ = false;   // test support: starts wait
    std::mutex startMutex_; // held while a start runs
};

void onCompanionMatched(dds_entity_t, const dds_publication_matched_status_t s, void *arg) try {
    if (s.current_count > 0)
        Starter::instance().matched(static_cast<RecordDemand *>(arg));
}
QEL_DDS_C_BOUNDARY()

} // namespace

std::shared_ptr<RecordDemand> recordDemandNew(DDS_DataWriterImpl *w, dds_listener_t *listener) {
    auto d = std::make_shared<RecordDemand>(w);
    dds_lset_publication_matched_arg(listener, onCompanionMatched, d.get(), true);
    return d;
}

void recordDemandDefer(RecordDemand *d) {
    if (Starter::instance().running())
        d->active.store(false, std::memory_order_release);
}

void recordDemandArm(RecordDemand *d) {
    Starter::instance().arm(d);
}

bool recordDemandActive(const RecordDemand *d) {
    return d == nullptr || d->active.load(std::memory_order_acquire);
}

void recordDemandClose(RecordDemand *d) {
    if (d != nullptr)
        Starter::instance().close(d);
}

void recordDemandPauseStarts(bool paused) {
    Starter::instance().pause(paused);
}

void recordDemandEnd(RecordDemand *d, const IdentityRecorder &recorder, WriterHistory *history) {
    if (d == nullptr || !Starter::instance().close(d) || history == nullptr)
        return;
    std::lock_guard<std::mutex> sending(d->writer->sendMutex);
    record(d, recorder, history);
}

} // namespace qel::dds
