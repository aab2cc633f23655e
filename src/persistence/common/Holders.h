/* The persistence service's one cleanup idiom: what a function takes (a lock, a record, the
 * half-built object it initializes) is held by one of these and released when the holder leaves
 * its scope, on every way out and in reverse order of taking. A function then reads as its
 * steps, each returning as soon as it fails. A holder never logs what it releases; a lock's
 * failures are logged by the scoped lock that holds it. The synchronisation adds the holders of
 * its own resources (sync/SyncHolders.h). C++ only. */
#ifndef persistence_common_Holders_h
#define persistence_common_Holders_h

#include "dds/Qos.h"
#include "osapi/ScopedLock.hpp"

#include <new>
#include <utility>

struct PERSISTENCECfgFileManager;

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

/* A record with initialize and finalize functions (a QoS, a filter, a sequence, a sample),
 * initialized for the scope and finalized on the way out. */
template <typename Record, auto initialize, auto finalize> class PERSISTENCERecord {
public:
    PERSISTENCERecord() { initialize(&record_); }
    ~PERSISTENCERecord() { finalize(&record_); }
    PERSISTENCERecord(const PERSISTENCERecord &) = delete;
    PERSISTENCERecord &operator=(const PERSISTENCERecord &) = delete;
    Record *get() { return &record_; }
    Record *operator->() { return &record_; }

private:
    Record record_;
};

/* The QoS records by their type alone: PERSISTENCEQosRecord<DDS_DataWriterQos>. */
template <typename Qos> struct PERSISTENCEQosFunctions;
#define PERSISTENCE_QOS_FUNCTIONS(Qos)                                                             \
    template <> struct PERSISTENCEQosFunctions<Qos> {                                              \
        static constexpr auto initialize = Qos##_initialize;                                       \
        static constexpr auto finalize = Qos##_finalize;                                           \
    };
PERSISTENCE_QOS_FUNCTIONS(DDS_DomainParticipantQos)
PERSISTENCE_QOS_FUNCTIONS(DDS_PublisherQos)
PERSISTENCE_QOS_FUNCTIONS(DDS_SubscriberQos)
PERSISTENCE_QOS_FUNCTIONS(DDS_DataWriterQos)
PERSISTENCE_QOS_FUNCTIONS(DDS_DataReaderQos)
#undef PERSISTENCE_QOS_FUNCTIONS
template <typename Qos>
using PERSISTENCEQosRecord = PERSISTENCERecord<Qos, PERSISTENCEQosFunctions<Qos>::initialize,
                                               PERSISTENCEQosFunctions<Qos>::finalize>;

/* Locks are held for a scope by qel::osapi::ScopedLock (osapi/ScopedLock.hpp), which logs a
 * failed take or give as its LockLog names it; the kinds of lock below never log. */

/* The configuration mutex, which guards the configuration objects and the lists the service
 * walks beside them. Without a configuration manager there is none to take, and the guarded
 * work runs alone. */
struct PERSISTENCECfgMutexLock {
    PERSISTENCECfgFileManager *manager;
    bool take() const;
    bool give() const;
};

/* The configuration mutex held for a scope, its failures logged as lock (unlock) failures of
 * "cfgFileManager mutex". */
class PERSISTENCECfgMutexGuard : public qel::osapi::ScopedLock<PERSISTENCECfgMutexLock> {
public:
    explicit PERSISTENCECfgMutexGuard(PERSISTENCECfgFileManager *manager);
};

/* Runs `work` (which says whether it succeeded) under the configuration mutex of `manager`;
 * false when the work fails or the mutex cannot be taken or given back. */
template <typename Work>
bool PERSISTENCECfgMutex_run(PERSISTENCECfgFileManager *manager, Work work) {
    PERSISTENCECfgMutexGuard guard(manager);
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
