/*
 * Starts named threads, either detached or joinable, and offers naming, waiting and sleeping
 * around them. The creating thread builds the name and start data in prepareStart and passes them
 * through startThread to a runner, which names the new thread from inside and then calls the
 * user's function. A detached runner frees its start data itself; a joinable thread's data stays
 * in its QELOsapiThread until QELOsapiJoinableThread_stopAndDelete has seen it end.
 */
#include "osapi/Thread.h"

#include "OsapiLog.hpp"

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Time.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

// Each thread has its own copy, filled by enterThread. QELOsapiThread_getName returns a pointer
// into it, so that pointer must not outlive the thread.
thread_local char tls_name[QEL_OSAPI_THREAD_NAME_MAX] = "";

// The OS keeps at most 15 characters of a thread's name.
constexpr size_t kOsNameMax = 15;

// Guards both the creation of the map and the counters in it.
std::mutex g_counterMutex;
std::map<std::string, unsigned long long> *g_counters = nullptr; // never freed: see counters()

// Call with g_counterMutex held, and keep holding it while using the returned map.
std::map<std::string, unsigned long long> &counters() {
    // Threads may still be named while static objects are destroyed at exit.
    if (g_counters == nullptr) {
        g_counters = new std::map<std::string, unsigned long long>;
    }
    return *g_counters;
}

// What a new thread needs to begin. It must stay alive until the runner has read it, so it is kept
// on the heap and not on the creator's stack.
struct StartInfo {
    char name[QEL_OSAPI_THREAD_NAME_MAX];
    QELOsapiThreadOnSpawned onSpawned;
    void *param;
};

// Runs on the new thread itself, because tls_name and pthread_self() refer to the calling thread.
void enterThread(const StartInfo &info) {
    std::memcpy(tls_name, info.name, sizeof(tls_name));
    char osName[kOsNameMax + 1];
    std::strncpy(osName, info.name, kOsNameMax);
    // strncpy writes no terminator when the name has 15 or more characters. The full name stays
    // readable in tls_name.
    osName[kOsNameMax] = '\0';
    pthread_setname_np(pthread_self(), osName);
}

void *runDetached(void *arg) {
    StartInfo *info = static_cast<StartInfo *>(arg);
    enterThread(*info);
    QELOsapiThreadOnSpawned onSpawned = info->onSpawned;
    void *param = info->param;
    // The fields were copied out first so that the block can go before the user's function runs,
    // which may take as long as the process lives.
    delete info;
    onSpawned(param);
    return nullptr;
}

// Fills the start data on the creating thread, so a bad name or a null function fails the creation
// call before any thread exists. On 0 the caller still owns info.
int prepareStart(StartInfo *info, const char *namePattern, QELOsapiThreadOnSpawned onSpawned,
                 void *param) {
    if (onSpawned == nullptr) {
        return 0;
    }
    if (namePattern == nullptr) {
        namePattern = "";
    }
    if (!QELOsapiThread_createCustomThreadName(info->name, sizeof(info->name), namePattern)) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                         "thread name");
        return 0;
    }
    info->onSpawned = onSpawned;
    info->param = param;
    return 1;
}

// Priority and options are the OS defaults: the engine never asks for others.
int startThread(pthread_t *thread, int stackSize, void *(*run)(void *), void *arg, bool detached) {
    // Returns 1 once the thread exists, and from then on arg is in use by it. On 0 no thread was
    // made and the caller must free arg.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return 0;
    }
    if (stackSize > 0) {
        size_t size = static_cast<size_t>(stackSize);
        // pthread_attr_setstacksize rejects sizes below the minimum, so a small request is raised
        // to it. A size of 0 or less keeps the system default.
        if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) {
            size = PTHREAD_STACK_MIN;
        }
        pthread_attr_setstacksize(&attr, size);
    }
    if (detached) {
        // The system reclaims a detached thread when it ends; it must not be joined.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    }
    // pthread_create returns its error code and does not set errno, hence the code is kept for the
    // log.
    const int error = pthread_create(thread, &attr, run, arg);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE, QEL_LOG_OS_FAILURE_sXs,
                         "pthread_create", static_cast<unsigned int>(error), std::strerror(error));
        return 0;
    }
    return 1;
}

} // namespace

// Shared by the creator and the running thread. The mutex guards done, and the object may be freed
// only after the thread has been joined.
struct QELOsapiThread {
    StartInfo info;
    pthread_t thread;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

void *runJoinable(void *arg) {
    QELOsapiThread *self = static_cast<QELOsapiThread *>(arg);
    enterThread(self->info);
    self->info.onSpawned(self->info.param);
    // Setting done under the lock keeps the waiter from missing the wake-up between its test and
    // its sleep.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->done = true;
    self->ended.notify_all();
    return nullptr;
}

} // namespace

extern "C" {

int QELOsapiThread_createCustomThreadName(char *name, int capacity, const char *pattern) try {
    if (name == nullptr || pattern == nullptr || capacity <= 0) {
        return 0;
    }
    const size_t length = std::strlen(pattern);
    // The terminator needs a place too: a capacity of 8 takes patterns of up to 7 characters.
    if (length >= static_cast<size_t>(capacity)) {
        name[0] = '\0';
        return 0;
    }
    std::memcpy(name, pattern, length + 1);
    int digits = 0;
    for (size_t i = 0; i < length; ++i) {
        digits += pattern[i] == '#' ? 1 : 0;
    }
    // A pattern without '#' is used as it stands and touches no counter.
    if (digits == 0) {
        return 1;
    }
    unsigned long long value;
    {
        std::lock_guard<std::mutex> lock(g_counterMutex);
        // Each distinct pattern has its own counter, starting at 0. The pattern "w##" gives w00,
        // then w01, and after w99 it gives w00 again.
        value = counters()[pattern]++;
    }
    // The digits wrap around: the counter is taken modulo 10^digits (the value's own range
    // already bounds it beyond 19 digits).
    for (size_t i = length; i-- > 0;) {
        // Going from right to left puts the lowest digit in the last '#'. Places without a higher
        // digit become 0, and the '#' signs need not be adjacent.
        if (pattern[i] == '#') {
            name[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    }
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiThread_new(const char *namePattern, int /*priority*/, int /*options*/, int stackSize,
                       QELOsapiThreadOnSpawned onSpawned, void *param) try {
    StartInfo *info = new (std::nothrow) StartInfo;
    if (info == nullptr || !prepareStart(info, namePattern, onSpawned, param)) {
        delete info;
        return 0;
    }
    pthread_t thread;
    // After a successful start info belongs to the new thread, which may already have freed it, so
    // it is not touched again here.
    if (!startThread(&thread, stackSize, runDetached, info, true)) {
        delete info;
        return 0;
    }
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

QELOsapiThread *QELOsapiJoinableThread_new(const char *namePattern, int /*priority*/,
                                           int /*options*/, int stackSize,
                                           QELOsapiThreadOnSpawned onSpawned, void *param) try {
    QELOsapiThread *self = new (std::nothrow) QELOsapiThread;
    if (self == nullptr || !prepareStart(&self->info, namePattern, onSpawned, param)) {
        delete self;
        return nullptr;
    }
    if (!startThread(&self->thread, stackSize, runJoinable, self, false)) {
        delete self;
        return nullptr;
    }
    return self;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

int QELOsapiJoinableThread_stopAndDelete(QELOsapiThread *self, int timeoutMillis) try {
    // Nothing here asks the thread to end; the caller must have arranged that before waiting.
    if (self == nullptr || pthread_equal(self->thread, pthread_self())) {
        return 0; // a thread cannot wait for its own end
    }
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        // A negative timeout waits without limit, and 0 only checks. On a timeout self stays
        // valid, so the call can be repeated.
        if (timeoutMillis < 0) {
            self->ended.wait(lock, [self] { return self->done; });
        } else if (!self->ended.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                                         [self] { return self->done; })) {
            return 0;
        }
    }
    // done is set while the thread still holds the mutex and has yet to return. The join makes
    // sure it has left the object before the delete.
    pthread_join(self->thread, nullptr);
    delete self;
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

const char *QELOsapiThread_getName(void) try { return tls_name; }
QEL_OSAPI_C_BOUNDARY(nullptr)

uint64_t QELOsapiThread_getCurrentThreadID(void) try { return static_cast<uint64_t>(gettid()); }
QEL_OSAPI_C_BOUNDARY(0)

void QELOsapiThread_sleep(const QELNtpTime *duration) try {
    if (duration == nullptr) {
        return;
    }
    int64_t sec = 0;
    uint32_t nanosec = 0;
    QELNtpTime_unpackToNanosec(&sec, &nanosec, duration);
    if (sec < 0) {
        return;
    }
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(sec);
    remaining.tv_nsec = static_cast<long>(nanosec);
    // A signal can cut the sleep short. nanosleep then stores the unslept rest in remaining, and
    // the loop goes on with that.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
QEL_OSAPI_C_BOUNDARY()

void QELOsapiThread_sleepMillis(int millis) try {
    if (millis <= 0) {
        return;
    }
    QELNtpTime duration;
    // The whole wait goes in as milliseconds and is split by the packing: 2500 becomes 2 seconds
    // and a fraction of one half.
    QELNtpTime_packFromMillisec(&duration, 0, millis);
    QELOsapiThread_sleep(&duration);
}
QEL_OSAPI_C_BOUNDARY()

} // extern "C"
