/*
 * Runs posted callbacks one at a time on a thread of its own when their time comes. A post copies
 * its arguments into an Event and puts it under the mutex into a map sorted by time; run sleeps on
 * the condition variable until the earliest entry is due, takes it out, calls the listener with
 * the mutex released and puts the event back when asked to. stopRequested ends the loop and makes
 * later posts fail. Deletion joins the thread before freeing, so run can use the generator to its
 * last line.
 */
#include "event/ActiveGenerator.h"

#include "EventLog.hpp"
#include "log/ActivityContext.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Thread.h"
#include "reda/Worker.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

struct QELEventSmartTimer {
    int unused;
};

namespace {

// Holds copies of what a post gives except the listener, which stays the caller's and must live
// until the event has ended or been dropped.
struct Event {
    QELEventGeneratorListener *listener;
    QELNtpTime time;
    QELNtpTime snooze;
    QELEventGeneratorListenerStorage storage;
    int storageBytesToCompare;
    // Empty texts: no activity context.
    char resource[QEL_EVENT_ACTIVITY_CONTEXT_TEXT_MAX];
    char activity[QEL_EVENT_ACTIVITY_CONTEXT_TEXT_MAX];
};

// Cuts to 63 characters and the ending null, so a 70 character text keeps its first 63. A null
// text becomes empty, which runListener takes as nothing to enter.
void copyText(char (&to)[QEL_EVENT_ACTIVITY_CONTEXT_TEXT_MAX], const char *from) {
    std::snprintf(to, sizeof(to), "%s", from != nullptr ? from : "");
}

// Runs the event's listener with the event's activity context on the thread's stack.
int runListener(Event &event, QELNtpTime *newTime, QELNtpTime *newSnooze, const QELNtpTime *now,
                REDAWorker *worker) {
    const void *resourceParams[] = {event.resource};
    const void *activityParams[] = {event.activity};
    const QELOsapiActivityContextStackEntry entries[] = {
        {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE, QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s,
         resourceParams},
        {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS, "%s", activityParams}};
    // Counts the entries really entered, so that leaveGroup removes as many and no more: with an
    // empty resource and the activity "flush" it is 1.
    int entered = 0;
    for (const QELOsapiActivityContextStackEntry &entry : entries) {
        const char *text = static_cast<const char *>(entry.params[0]);
        if (text[0] != '\0' && QELOsapiContext_enter(&entry)) {
            ++entered;
        }
    }
    const int again = event.listener->onEvent(event.listener, newTime, newSnooze, now, &event.time,
                                              &event.snooze, &event.storage, worker);
    QELOsapiContext_leaveGroup(entered);
    return again;
}

// Pending events by firing time; equal times keep the order of posting.
using TimeKey = std::pair<int64_t, uint32_t>;
using EventQueue = std::multimap<TimeKey, Event>;

// Pairs compare seconds first, then the fraction, so 5 s with frac 0x80000000 (5.5 s) comes before
// 6 s with frac 0.
TimeKey keyOf(const QELNtpTime &time) {
    return {time.sec, time.frac};
}

// Longest single wait: the clock is read again afterwards in case it moved.
constexpr std::chrono::seconds kMaxWait(3600);
// Wait before reading a failing clock again.
constexpr std::chrono::milliseconds kClockRetry(100);

// Turns the distance into a wait of 0 to 3600 s. For 2 s and frac 0x40000000 (a quarter),
// 250000000 ns come out of the shift and the wait is 2.250000001 s; a distance of 7200 s gives
// 3600 s and run asks again.
std::chrono::nanoseconds durationUntil(const QELNtpTime &time, const QELNtpTime &now) {
    QELNtpTime delta;
    QELNtpTime_subtract(&delta, &time, &now);
    if (delta.sec >= kMaxWait.count()) {
        return kMaxWait;
    }
    if (delta.sec < 0) {
        return std::chrono::nanoseconds(0);
    }
    const int64_t fractionNanos = static_cast<int64_t>((uint64_t{delta.frac} * 1000000000u) >> 32);
    // Round up so that the wake-up is never before the time.
    return std::chrono::seconds(delta.sec) + std::chrono::nanoseconds(fractionNanos + 1);
}

} // namespace

// What the thread reads without the mutex, from the name pattern to the listener, is set before
// the thread starts and not changed later. The queue, stopRequested and threadId are touched under
// the mutex.
struct QELEventActiveGenerator {
    std::string threadNamePattern;
    REDAWorkerFactory *workerFactory = nullptr;
    QELClock *clock = nullptr;
    QELEventSmartTimer *timer = nullptr;
    QELEventActiveGeneratorListener listener{};

    std::mutex mutex;
    std::condition_variable changed;
    EventQueue queue;
    bool stopRequested = false;
    std::thread::id threadId;
    QELOsapiThread *thread = nullptr;

    // A pending event of `listener` whose first `bytes` storage bytes equal `storage`'s.
    EventQueue::iterator findSameKey(const QELEventGeneratorListener *eventListener,
                                     const QELEventGeneratorListenerStorage &storage, int bytes) {
        if (bytes <= 0) {
            return queue.end();
        }
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            // The caller must hold the mutex. The length is the new post's, not the one the
            // pending event was posted with: where pointers take 8 bytes, a post with 8 compares
            // field[0] alone, even against an event posted with 16.
            if (it->second.listener == eventListener &&
                std::memcmp(&it->second.storage, &storage, static_cast<size_t>(bytes)) == 0) {
                return it;
            }
        }
        return queue.end();
    }

    void run();
};

void QELEventActiveGenerator::run() {
    const char *name = QELOsapiThread_getName();
    REDAWorker *worker = REDAWorkerFactory_createWorker(
        workerFactory, name != nullptr && name[0] != '\0' ? name : threadNamePattern.c_str());
    if (worker == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                         QEL_LOG_CREATION_FAILURE_s, "event generator worker");
    }
    if (listener.onStarted != nullptr) {
        listener.onStarted(listener.param, worker);
    }

    std::unique_lock<std::mutex> lock(mutex);
    while (!stopRequested) {
        // The map is sorted by time, so when its first event never comes, no later entry does
        // either, and only a post or a stop can change anything.
        if (queue.empty() || QELNtpTime_isInfinite(&queue.begin()->second.time)) {
            changed.wait(lock);
            continue;
        }
        QELNtpTime now;
        if (!clock->getTime(clock, &now)) {
            QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, QEL_LOG_ANY_FAILURE_s,
                             "getTime");
            changed.wait_for(lock, kClockRetry);
            continue;
        }
        auto first = queue.begin();
        if (QELNtpTime_compare(&first->second.time, &now) > 0) {
            // After any wake-up the loop starts over, as an earlier event may have been posted,
            // this one replaced or a stop asked for. No iterator is kept across a wait.
            changed.wait_for(lock, durationUntil(first->second.time, now));
            continue;
        }

        // The event leaves the queue before the mutex is released: from here it is no longer
        // pending, so an equal post made while the listener runs becomes an entry of its own
        // instead of changing this copy.
        Event event = first->second;
        queue.erase(first);
        lock.unlock();
        // A listener that returns non-zero without setting newTime is put back at the old time,
        // which is already due, and so runs again without a wait.
        QELNtpTime newTime = event.time;
        QELNtpTime newSnooze = event.snooze;
        const int again = runListener(event, &newTime, &newSnooze, &now, worker);
        lock.lock();
        // Re-arms only if no stop came meanwhile and no equal event is pending. With 0 bytes to
        // compare findSameKey finds nothing, so the re-arm then goes in whatever was posted.
        if (again && !stopRequested &&
            findSameKey(event.listener, event.storage, event.storageBytesToCompare) ==
                queue.end()) {
            event.time = newTime;
            event.snooze = newSnooze;
            try {
                queue.emplace(keyOf(event.time), event);
            } catch (const std::bad_alloc &) {
                QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                                 QEL_LOG_ADD_FAILURE_s, "rescheduled event");
            }
        }
    }
    queue.clear();
    // onStopped runs without the mutex, so it may call back into the generator; a post from there
    // returns 0 instead of blocking.
    lock.unlock();

    if (listener.onStopped != nullptr) {
        listener.onStopped(listener.param, worker);
    }
    if (worker != nullptr) {
        REDAWorkerFactory_destroyWorker(workerFactory, worker);
    }
}

namespace {

// The generator's thread.
void *runGenerator(void *param) try {
    QELEventActiveGenerator *generator = static_cast<QELEventActiveGenerator *>(param);
    {
        // Lets delete tell whether it is called from this very thread.
        std::lock_guard<std::mutex> lock(generator->mutex);
        generator->threadId = std::this_thread::get_id();
    }
    generator->run();
    return nullptr;
}
QEL_EVENT_C_BOUNDARY(nullptr)

} // namespace

extern "C" {

struct QELEventSmartTimer *QELEventSmartTimer_new(void) try {
    QELEventSmartTimer *self = new (std::nothrow) QELEventSmartTimer{0};
    if (self == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                         QEL_LOG_CREATION_FAILURE_s, "smart timer");
    }
    return self;
}
QEL_EVENT_C_BOUNDARY(nullptr)

void QELEventSmartTimer_delete(struct QELEventSmartTimer *self) try { delete self; }
QEL_EVENT_C_BOUNDARY()

struct QELEventActiveGenerator *
QELEventActiveGenerator_new(const char *threadName, struct REDAWorkerFactory *workerFactory,
                            QELClock *clock, struct QELEventSmartTimer *timer,
                            const struct QELEventActiveGeneratorListener *listener) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, threadName,
                            return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, workerFactory,
                            return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, clock, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, timer, return nullptr);

    QELEventActiveGenerator *self = nullptr;
    try {
        self = new QELEventActiveGenerator;
        self->threadNamePattern = threadName;
    } catch (const std::bad_alloc &) {
        delete self;
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                         QEL_LOG_CREATION_FAILURE_s, "active event generator");
        return nullptr;
    }
    // All of this must be set before the thread is made, since run reads it without the mutex and
    // may start before the call below returns.
    self->workerFactory = workerFactory;
    self->clock = clock;
    self->timer = timer;
    if (listener != nullptr) {
        self->listener = *listener;
    }

    self->thread =
        QELOsapiJoinableThread_new(threadName, QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
                                   QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, runGenerator, self);
    if (self->thread == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                         QEL_LOG_CREATION_FAILURE_s, "event generator thread");
        delete self;
        return nullptr;
    }
    return self;
}
QEL_EVENT_C_BOUNDARY(nullptr)

int QELEventActiveGenerator_postEvent(struct QELEventActiveGenerator *self, const QELNtpTime *time,
                                      const QELNtpTime *snooze,
                                      struct QELEventGeneratorListener *listener,
                                      const QELEventGeneratorListenerStorage *storage,
                                      int storageBytesToCompare, struct REDAWorker *worker) try {
    return QELEventActiveGenerator_postEventInContext(self, time, snooze, listener, storage,
                                                      storageBytesToCompare, worker, nullptr);
}
QEL_EVENT_C_BOUNDARY(0)

int QELEventActiveGenerator_postEventInContext(struct QELEventActiveGenerator *self,
                                               const QELNtpTime *time, const QELNtpTime *snooze,
                                               struct QELEventGeneratorListener *listener,
                                               const QELEventGeneratorListenerStorage *storage,
                                               int storageBytesToCompare, struct REDAWorker *worker,
                                               const struct QELEventActivityContext *context) try {
    (void)worker;
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, time, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, listener, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, listener->onEvent,
                            return 0);
    QELLog_precondition(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                        storageBytesToCompare < 0 ||
                            storageBytesToCompare > (int)sizeof(QELEventGeneratorListenerStorage),
                        return 0);

    // Zeroed, so a null snooze, storage or context needs no case of its own: a null storage
    // matches a pending event whose compared bytes are all zero.
    Event event{};
    event.listener = listener;
    event.time = *time;
    if (snooze != nullptr) {
        event.snooze = *snooze;
    }
    if (storage != nullptr) {
        event.storage = *storage;
    }
    event.storageBytesToCompare = storageBytesToCompare;
    if (context != nullptr) {
        copyText(event.resource, context->resource);
        copyText(event.activity, context->activity);
    }

    std::lock_guard<std::mutex> lock(self->mutex);
    // Tested under the mutex that shutdown holds when it sets the flag, so no event enters the
    // queue once the stop was asked for.
    if (self->stopRequested) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, QEL_LOG_ANY_s,
                         "post event: the generator was shut down");
        return 0;
    }
    try {
        auto same = self->findSameKey(listener, event.storage, storageBytesToCompare);
        if (same != self->queue.end()) {
            // Reuse the queue node when the time is unchanged so that the replacement cannot
            // fail half way.
            if (same->first == keyOf(event.time)) {
                same->second = event;
            } else {
                // Inserts before erasing: if the insertion runs out of memory, the old event is
                // still pending and the post fails with nothing changed. Inserting into a multimap
                // leaves the iterator valid.
                self->queue.emplace(keyOf(event.time), event);
                self->queue.erase(same);
            }
        } else {
            self->queue.emplace(keyOf(event.time), event);
        }
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, QEL_LOG_ADD_FAILURE_s,
                         "event");
        return 0;
    }
    // Wakes the thread even if the new event is not the earliest; run then works out the wait
    // again.
    self->changed.notify_one();
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

int QELEventActiveGenerator_shutdown(struct QELEventActiveGenerator *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, self, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->stopRequested = true;
    self->changed.notify_one();
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

int QELEventActiveGenerator_delete(struct QELEventActiveGenerator *self) try {
    if (self == nullptr) {
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // A thread cannot join itself. The refusal comes before the flag is set, so the generator
        // keeps running.
        QELLog_precondition(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR,
                            self->threadId == std::this_thread::get_id(), return 0);
        self->stopRequested = true;
        self->changed.notify_one();
    }
    // Joined with the mutex released, because run needs it to leave its wait and finish. On
    // failure nothing is freed, as the thread may still be using the generator.
    if (!QELOsapiJoinableThread_stopAndDelete(self->thread, -1)) {
        QELLog_exception(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_GENERATOR, QEL_LOG_ANY_FAILURE_s,
                         "join event generator thread");
        return 0;
    }
    delete self;
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

} // extern "C"
