// An event listener that keeps the event thread until the test releases it: the listener a stop
// that waits a bounded time is tested with.
#pragma once

#include "event/Generator.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel::testing {

struct BlockingEventListener {
    QELEventGeneratorListener listener; // first: the generator hands this pointer back
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool released = false;

    static int onEvent(QELEventGeneratorListener *base, QELNtpTime *, QELNtpTime *,
                       const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
        auto *self = reinterpret_cast<BlockingEventListener *>(base);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->running = true;
        self->changed.notify_all();
        self->changed.wait(lock, [self] { return self->released; });
        return 0;
    }
    BlockingEventListener() { listener.onEvent = &BlockingEventListener::onEvent; }
    // Whether the thread entered the listener within a minute.
    bool waitUntilRunning() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return running; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

} // namespace qel::testing
