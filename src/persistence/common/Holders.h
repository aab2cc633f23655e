/* The persistence service's one cleanup idiom: what a function takes (a lock, a QoS record, the
 * half-built object it initializes) is held by one of these and released when the holder leaves
 * its scope, on every way out and in reverse order of taking. A function then reads as its
 * steps, each returning as soon as it fails. C++ only. */
#ifndef persistence_common_Holders_h
#define persistence_common_Holders_h

#include "dds/Qos.h"

#include <new>
#include <utility>

struct PERSISTENCECfgFileManager;
struct QELOsapiSemaphore;

/* Runs `release` when it leaves its scope unless kept: undoes a half-built object, or a step,
 * when a later step fails. */
template <typename Release> class PERSISTENCEUnwind {
public:
    explicit PERSISTENCEUnwind(Release release) : release_(std::move(release)) {}
    ~PERSISTENCEUnwind() {
        if (armed_) {
            release_();
        }
    }
    /* Every step succeeded: nothing is released. */
    void keep() { armed_ = false; }
    PERSISTENCEUnwind(const PERSISTENCEUnwind &) = delete;
    PERSISTENCEUnwind &operator=(const PERSISTENCEUnwind &) = delete;

private:
    Release release_;
    bool armed_ = true;
};

#define PERSISTENCE_QOS_RECORD_OVERLOADS(Qos)                                                      \
    inline DDS_ReturnCode_t PERSISTENCEQos_initialize(Qos *qos) {                                  \
        return Qos##_initialize(qos);                                                              \
    }                                                                                              \
    inline DDS_ReturnCode_t PERSISTENCEQos_finalize(Qos *qos) {                                    \
        return Qos##_finalize(qos);                                                                \
    }
PERSISTENCE_QOS_RECORD_OVERLOADS(DDS_DomainParticipantQos)
PERSISTENCE_QOS_RECORD_OVERLOADS(DDS_PublisherQos)
PERSISTENCE_QOS_RECORD_OVERLOADS(DDS_SubscriberQos)
PERSISTENCE_QOS_RECORD_OVERLOADS(DDS_DataWriterQos)
PERSISTENCE_QOS_RECORD_OVERLOADS(DDS_DataReaderQos)
#undef PERSISTENCE_QOS_RECORD_OVERLOADS

/* A QoS record initialized on construction and finalized when it leaves its scope. */
template <typename Qos> class PERSISTENCEQosRecord {
public:
    PERSISTENCEQosRecord() { PERSISTENCEQos_initialize(&value_); }
    ~PERSISTENCEQosRecord() { PERSISTENCEQos_finalize(&value_); }
    Qos *get() { return &value_; }
    Qos *operator->() { return &value_; }
    PERSISTENCEQosRecord(const PERSISTENCEQosRecord &) = delete;
    PERSISTENCEQosRecord &operator=(const PERSISTENCEQosRecord &) = delete;

private:
    Qos value_;
};

/* A lock held for a scope: taken on construction, given on destruction or by leave(), at most
 * once. `Lock` says how, with bool take() and bool give(), each logging its own failure. A caller
 * checks held() before touching what the lock guards. */
template <typename Lock> class PERSISTENCELockGuard {
public:
    explicit PERSISTENCELockGuard(Lock lock) : lock_(lock), held_(lock_.take()) {}
    ~PERSISTENCELockGuard() { leave(); }
    bool held() const { return held_; }
    /* Gives the lock early; false when it was held and could not be given. */
    bool leave() {
        if (!held_) {
            return true;
        }
        held_ = false;
        return lock_.give();
    }
    PERSISTENCELockGuard(const PERSISTENCELockGuard &) = delete;
    PERSISTENCELockGuard &operator=(const PERSISTENCELockGuard &) = delete;

private:
    Lock lock_;
    bool held_;
};

/* A mutex, waited for without a time-out; a failure is logged as a lock (unlock) failure of
 * `description`. A NULL mutex is not taken and logs nothing: an object whose creation failed
 * before its mutex has nothing to guard. */
struct PERSISTENCEMutexLock {
    QELOsapiSemaphore *mutex;
    const char *description;
    unsigned int submodule;
    bool take();
    bool give();
};
using PERSISTENCEMutexGuard = PERSISTENCELockGuard<PERSISTENCEMutexLock>;

/* The configuration mutex, which guards the configuration objects and the lists the service
 * walks beside them. Without a configuration manager there is none to take, and the guarded
 * work runs alone. */
struct PERSISTENCECfgMutexLock {
    PERSISTENCECfgFileManager *manager;
    int taken;
    bool take();
    bool give();
};
using PERSISTENCECfgMutexGuard = PERSISTENCELockGuard<PERSISTENCECfgMutexLock>;

/* Runs `work` (which says whether it succeeded) under the configuration mutex of `manager`;
 * false when the work fails or the mutex cannot be taken or given back. */
template <typename Work>
bool PERSISTENCECfgMutex_run(PERSISTENCECfgFileManager *manager, Work work) {
    PERSISTENCECfgMutexGuard guard(PERSISTENCECfgMutexLock{manager, 0});
    if (!guard.held()) {
        return false;
    }
    const bool ok = work();
    return guard.leave() && ok;
}

/* Appends `item` to `list` under the configuration mutex; whether it was appended (a mutex that
 * cannot be given back afterwards does not undo the append). */
template <typename List, typename Item>
bool PERSISTENCECfgMutex_append(PERSISTENCECfgFileManager *manager, List &list, const Item &item) {
    bool appended = false;
    PERSISTENCECfgMutex_run(manager, [&] {
        try {
            list.push_back(item);
            appended = true;
        } catch (const std::bad_alloc &) {
        }
        return appended;
    });
    return appended;
}

#endif /* persistence_common_Holders_h */
