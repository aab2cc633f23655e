/*
 * Shares a few threads among the streams that want rows made. schedule() queues a stream, and
 * run() takes the front one, calls its turn() with the mutex released, and puts it at the back
 * when it wants more. The flags of Stream, guarded by mutex_, keep a stream in the queue once at
 * most and with one thread at a time.
 */
#include "recorder/sqlite/ReadAheadWorkers.hpp"

#include "apputils/EngineBoundary.hpp"
#include "osapi/Thread.h"
#include "recorder/sqlite/ReadAhead.hpp"

#include <algorithm>
#include <thread>

namespace qel::recording::sqlite {

ReadAheadWorkers::~ReadAheadWorkers() {
    {
        // Set under the mutex, so that a worker about to wait cannot miss both the flag and the
        // wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (QELOsapiThread *thread : threads_) {
        QELOsapiJoinableThread_stopAndDelete(thread, -1);
    }
}

bool ReadAheadWorkers::join(ReadAhead &stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.emplace(&stream, Stream());
    // hardware_concurrency() may return 0 when it does not know, hence at least one. Three streams
    // on eight processors want three threads; a call adds one at most.
    const std::size_t wanted =
        std::min<std::size_t>(streams_.size(), std::max(1u, std::thread::hardware_concurrency()));
    if (threads_.size() < wanted) {
        QELOsapiThread *thread = QELOsapiJoinableThread_new(
            "qRsReadAhead##", QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
            QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, &ReadAheadWorkers::run, this);
        // The threads there are, or the readers themselves, make the rows.
        if (thread != nullptr) {
            threads_.push_back(thread);
        }
    }
    return !threads_.empty();
}

void ReadAheadWorkers::leave(ReadAhead &stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &stream), queue_.end());
    changed_.wait(lock, [this, &stream] { return !streams_.at(&stream).turning; });
    streams_.erase(&stream);
}

void ReadAheadWorkers::schedule(ReadAhead &stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    Stream &state = streams_.at(&stream);
    if (state.turning) {
        // Queueing it now would let a second thread run the same stream; run() reads this flag
        // once the turn is over.
        state.again = true;
    } else if (!state.queued) {
        state.queued = true;
        queue_.push_back(&stream);
        changed_.notify_all();
    }
}

void *ReadAheadWorkers::run(void *self) {
    static_cast<ReadAheadWorkers *>(self)->run();
    return nullptr;
}

void ReadAheadWorkers::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        ReadAhead *stream = queue_.front();
        queue_.pop_front();
        // The reference outlives the unlocking below, as a map's elements stay in place while
        // other streams come and go.
        Stream &state = streams_.at(stream);
        state.queued = false;
        state.turning = true;
        state.again = false;
        lock.unlock();
        bool more = false;
        // Making rows keeps its own failures for the reader; only the queue's can land here.
        apputils::run_at_engine_boundary({"read ahead"}, [&] { more = stream->turn(); });
        lock.lock();
        state.turning = false;
        if ((more || state.again) && !state.queued) {
            state.queued = true;
            queue_.push_back(stream);
        }
        // Wakes all, because idle workers and leave() wait on the same condition.
        changed_.notify_all();
    }
}

} // namespace qel::recording::sqlite
