/*
 * Keeps copies of dynamic-data samples in memory, grouped into instances by key hash, and tracks
 * which have been read and which instances are new, disposed or without writers. An added sample
 * or state change is copied, filed under its instance within the history depth and then signalled
 * to the listener. Reading or taking selects entries by their states and lends them out until the
 * loan is returned. Samples are shared between history and loans, so one may leave the history
 * while a caller still uses it. One mutex guards this state and is released before the listener
 * runs.
 */
#include "dds/HistoryCache.h"

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "DdsLog.hpp"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

namespace {

using Key = std::array<unsigned char, 16>;
using SamplePtr = std::shared_ptr<DDS_DynamicData>;

// Declared ahead because entries and instances point at each other.
struct Instance;

// One arrival: data, or a dispose or unregister, for which valid is false and the sample is there
// for its key. The generation counts are the instance's at arrival and do not change later. The
// instance pointer holds because an instance is forgotten only once it has no entries.
struct Entry {
    SamplePtr data;
    bool valid = true;
    DDS_SampleStateKind sampleState = DDS_NOT_READ_SAMPLE_STATE;
    Instance *instance = nullptr;
    DDS_Time_t source{};
    DDS_Time_t reception{};
    DDS_Long disposedGeneration = 0;
    DDS_Long noWritersGeneration = 0;
};

using EntryList = std::list<Entry>;

// What is known of one key. State and view belong to the instance, so all its entries report the
// same ones. Its entries are iterators into the cache's list, which stay valid while other
// elements come and go.
struct Instance {
    Key key{};
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
    DDS_ViewStateKind view = DDS_NEW_VIEW_STATE;
    DDS_Long disposedGeneration = 0;
    DDS_Long noWritersGeneration = 0;
    std::deque<EntryList::iterator> entries; // oldest first
    // Counts only entries with valid data, since the history depth does not apply to disposes and
    // unregisters.
    size_t dataCount = 0;
};

// Everything behind one result of read_or_take. The caller gets the two pointer arrays; held keeps
// the samples alive and infoStore the infos. Neither infoStore nor the arrays may grow once handed
// out, as their addresses would change.
struct Loan {
    std::vector<SamplePtr> held;
    std::vector<DDS_DynamicData *> samples;
    std::vector<DDS_SampleInfo> infoStore;
    std::vector<DDS_SampleInfo *> infos;
};

// Wall-clock time since the epoch, split into seconds and the rest: 1500000000 ns gives 1 s and
// 500000000 ns.
DDS_Time_t now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return {static_cast<DDS_Long>(ns / 1000000000), static_cast<DDS_UnsignedLong>(ns % 1000000000)};
}

bool isValidTime(const DDS_Time_t *t) {
    return t != nullptr && t->sec != DDS_TIME_INVALID_SEC;
}

} // namespace

struct DDS_HistoryCache {
    DDS_TypeCode *type = nullptr;
    bool keepAll = true;
    // Data entries kept for each instance; 0 and without effect when keepAll is set.
    size_t depth = 0;
    // Guards everything below and the instances the maps hold. The type needs no lock, as it does
    // not change between creation and deletion. It is not recursive.
    std::mutex mutex;
    EntryList entries; // every instance's, in arrival order
    std::map<Key, std::unique_ptr<Instance>> instances;
    // Keyed by the address of the sample array handed out, which the caller gives back to end the
    // loan.
    std::map<DDS_DynamicData **, std::unique_ptr<Loan>> loans;
    DDS_HistoryCache_OnDataAvailable listener = nullptr;
    void *listenerData = nullptr;

    // Gives the cache a sample of its own, made with the cache's type, so the caller may change or
    // delete the original. Null if it cannot be created or copied. The last holder, history or
    // loan, deletes it.
    SamplePtr copyOf(const DDS_DynamicData *sample) {
        DDS_DynamicData *copy = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (copy == nullptr)
            return nullptr;
        if (DDS_DynamicData_copy(copy, sample) != DDS_RETCODE_OK) {
            DDS_DynamicData_delete(copy);
            return nullptr;
        }
        return SamplePtr(copy, DDS_DynamicData_delete);
    }

    // Removes an entry from its instance and from the list; the caller holds the mutex. The list
    // comes last because the iterator is still read until then. The instance stays, even when
    // empty.
    void erase(EntryList::iterator it) {
        Instance *instance = it->instance;
        for (auto e = instance->entries.begin(); e != instance->entries.end(); ++e) {
            if (*e == it) {
                instance->entries.erase(e);
                break;
            }
        }
        if (it->valid)
            --instance->dataCount;
        entries.erase(it);
    }

    // An instance that is not alive and holds nothing is forgotten: new data makes a new one.
    void forgetIfDone(Instance *instance) {
        // An alive instance stays even when empty, so its view state and generation counts outlast
        // a take. After this call the pointer may no longer be valid.
        if (instance->entries.empty() && instance->state != DDS_ALIVE_INSTANCE_STATE)
            instances.erase(instance->key);
    }

    DDS_ReturnCode_t add(const DDS_DynamicData *sample, DDS_InstanceStateKind change,
                         const DDS_Time_t *sourceTimestamp) {
        DDS_KeyHash_t hash;
        if (DDS_DynamicData_get_key_hash(sample, &hash) != DDS_RETCODE_OK) {
            DDSLog_exception(QEL_LOG_GET_FAILURE_s, "key hash of the sample");
            return DDS_RETCODE_BAD_PARAMETER;
        }
        // Copied before locking, so other threads do not wait for it and a failed copy leaves the
        // cache untouched.
        SamplePtr copy = copyOf(sample);
        if (copy == nullptr) {
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "copy of the sample");
            return DDS_RETCODE_BAD_PARAMETER;
        }
        Key key;
        std::memcpy(key.data(), hash.value, key.size());
        std::lock_guard<std::mutex> lock(mutex);
        // For a key not seen before this creates a null slot, which is how an unknown instance is
        // recognized below.
        auto &slot = instances[key];
        bool alive = change == DDS_ALIVE_INSTANCE_STATE;
        if (slot == nullptr) {
            if (!alive)
                return DDS_RETCODE_OK; // nothing to dispose or unregister
            slot = std::make_unique<Instance>();
            slot->key = key;
        }
        Instance *instance = slot.get();
        // For data, dispose, data, the first entry carries a disposed generation of 0 and the last
        // carries 1. Data for an instance that is already alive leaves the view as it is.
        if (alive && instance->state != DDS_ALIVE_INSTANCE_STATE) {
            // Data after a dispose or unregister starts a new generation, seen as new.
            if (instance->state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE)
                ++instance->disposedGeneration;
            else
                ++instance->noWritersGeneration;
            instance->view = DDS_NEW_VIEW_STATE;
        }
        // Applies to the whole instance: older entries not yet read report the new state as well.
        instance->state = change;
        Entry entry;
        entry.data = std::move(copy);
        entry.valid = alive;
        entry.instance = instance;
        entry.reception = now();
        // Without a valid source time the sample counts as sent when it was received.
        entry.source = isValidTime(sourceTimestamp) ? *sourceTimestamp : entry.reception;
        entry.disposedGeneration = instance->disposedGeneration;
        entry.noWritersGeneration = instance->noWritersGeneration;
        entries.push_back(std::move(entry));
        instance->entries.push_back(std::prev(entries.end()));
        // The order of the tests matters: the count must rise for data even under keep-all, and
        // must not for a dispose or unregister. With depth 2, the third data entry makes it 3 and
        // the oldest one goes.
        if (alive && ++instance->dataCount > depth && !keepAll) {
            // Disposes and unregisters are passed over and stay. The loop must stop after erase,
            // which changes the very deque it walks; the iterator is held by value because its
            // element there is removed.
            for (auto it : instance->entries) {
                if (it->valid) {
                    erase(it);
                    break;
                }
            }
        }
        return DDS_RETCODE_OK;
    }

    void notify() {
        DDS_HistoryCache_OnDataAvailable fn;
        void *data;
        {
            // Function and data are copied as a pair and the call is made after unlocking, so the
            // listener can itself read from the cache without a deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            fn = listener;
            data = listenerData;
        }
        if (fn != nullptr)
            fn(data);
    }
};

extern "C" {

DDS_HistoryCache *DDS_HistoryCache_new(const DDS_TypeCode *type,
                                       const struct DDS_HistoryQosPolicy *history) try {
    DDSLog_precondition(type == nullptr, return nullptr);
    DDSLog_precondition(history == nullptr, return nullptr);
    // Eviction relies on a depth of at least 1; with 0 the sample just added would be removed at
    // once.
    DDSLog_precondition(history->kind == DDS_KEEP_LAST_HISTORY_QOS && history->depth < 1,
                        return nullptr);
    auto self = std::make_unique<DDS_HistoryCache>();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // A copy of its own, so the caller's type need not outlive the cache.
    self->type = DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    if (self->type == nullptr) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "copy of the type");
        return nullptr;
    }
    self->keepAll = history->kind == DDS_KEEP_ALL_HISTORY_QOS;
    self->depth = self->keepAll ? 0 : static_cast<size_t>(history->depth);
    return self.release();
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_HistoryCache_delete(DDS_HistoryCache *self) try {
    if (self == nullptr)
        return DDS_RETCODE_OK;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Refused while a loan is out, because the caller still holds pointers into it. The lock
        // ends with this block, as the mutex goes with the cache.
        DDSLog_precondition(!self->loans.empty(), return DDS_RETCODE_PRECONDITION_NOT_MET);
    }
    // The samples were created with the type, so they go before it does.
    self->entries.clear();
    self->instances.clear();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), self->type, &ex);
    delete self;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

void DDS_HistoryCache_set_listener(DDS_HistoryCache *self, DDS_HistoryCache_OnDataAvailable fn,
                                   void *listenerData) try {
    if (self == nullptr)
        return;
    // Both change together, so notify cannot pair one listener's function with another's data. A
    // null function ends notification.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->listener = fn;
    self->listenerData = listenerData;
}
QEL_DDS_C_BOUNDARY()

#define QEL_HISTORY_CACHE_ADD(name, change)                                                        \
    DDS_ReturnCode_t name(DDS_HistoryCache *self, const DDS_DynamicData *sample,                   \
                          const DDS_Time_t *sourceTimestamp) try {                                 \
        DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);                    \
        DDSLog_precondition(sample == nullptr, return DDS_RETCODE_BAD_PARAMETER);                  \
        DDS_ReturnCode_t rc = self->add(sample, change, sourceTimestamp);                          \
        if (rc == DDS_RETCODE_OK)                                                                  \
            self->notify();                                                                        \
        return rc;                                                                                 \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

QEL_HISTORY_CACHE_ADD(DDS_HistoryCache_add_sample, DDS_ALIVE_INSTANCE_STATE)
QEL_HISTORY_CACHE_ADD(DDS_HistoryCache_add_dispose, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE)
QEL_HISTORY_CACHE_ADD(DDS_HistoryCache_add_unregister, DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE)

DDS_ReturnCode_t DDS_HistoryCache_read_or_take(DDS_HistoryCache *self, DDS_DynamicData ***samples,
                                               struct DDS_SampleInfo ***infos, DDS_Long *count,
                                               DDS_Long maxSamples,
                                               DDS_SampleStateMask sampleStates,
                                               DDS_ViewStateMask viewStates,
                                               DDS_InstanceStateMask instanceStates,
                                               DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(samples == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(infos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(count == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    auto loan = std::make_unique<Loan>();
    std::lock_guard<std::mutex> lock(self->mutex);
    std::vector<EntryList::iterator> chosen;
    // Goes through all instances in arrival order, so samples of one instance need not be next to
    // each other in the result.
    for (auto it = self->entries.begin(); it != self->entries.end(); ++it) {
        // Tested before an entry is considered, so a limit of 0 chooses nothing and ends as no
        // data.
        if (maxSamples != DDS_LENGTH_UNLIMITED && static_cast<DDS_Long>(chosen.size()) >= maxSamples)
            break;
        // An entry must match all three masks; a mask of 0 matches nothing.
        if ((sampleStates & it->sampleState) && (viewStates & it->instance->view) &&
            (instanceStates & it->instance->state))
            chosen.push_back(it);
    }
    if (chosen.empty())
        return DDS_RETCODE_NO_DATA;
    // Sized once up front, because the info pointers collected below refer into this vector.
    loan->infoStore.resize(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        Entry &e = *chosen[i];
        DDS_SampleInfo &info = loan->infoStore[i];
        DDS_SampleInfo_initialize(&info);
        // States are recorded as they were before this call, so a first read reports not read and
        // new. They are updated only after all infos are filled.
        info.sample_state = e.sampleState;
        info.view_state = e.instance->view;
        info.instance_state = e.instance->state;
        info.source_timestamp = e.source;
        info.reception_timestamp = e.reception;
        // The instance handle is the key hash itself, so it is the same each time the instance
        // appears.
        std::memcpy(info.instance_handle.keyHash.value, e.instance->key.data(), 16);
        info.instance_handle.keyHash.length = 16;
        info.instance_handle.isValid = 1;
        info.disposed_generation_count = e.disposedGeneration;
        info.no_writers_generation_count = e.noWritersGeneration;
        info.valid_data = e.valid ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        loan->held.push_back(e.data);
        loan->samples.push_back(e.data.get());
        loan->infos.push_back(&info);
    }
    // Samples of an instance later in the collection rank after it.
    for (size_t i = 0; i < chosen.size(); ++i) {
        // The rank is the number of later samples of the same instance in this result: for
        // instances A, B, A, A the ranks are 2, 0, 1, 0.
        for (size_t j = i + 1; j < chosen.size(); ++j)
            if (chosen[j]->instance == chosen[i]->instance)
                ++loan->infoStore[i].sample_rank;
    }
    for (auto it : chosen) {
        // The view belongs to the instance, so its entries that were not chosen are no longer new
        // either.
        it->instance->view = DDS_NOT_NEW_VIEW_STATE;
        it->sampleState = DDS_READ_SAMPLE_STATE;
    }
    if (take) {
        for (auto it : chosen) {
            // Fetched first, since erase makes the iterator invalid. The instance can be forgotten
            // only with its last entry, so no later chosen entry still points at it. The samples
            // live on in the loan.
            Instance *instance = it->instance;
            self->erase(it);
            self->forgetIfDone(instance);
        }
    }
    *samples = loan->samples.data();
    *infos = loan->infos.data();
    *count = static_cast<DDS_Long>(chosen.size());
    // Read before the loan is moved into the map. Moving the unique_ptr leaves the Loan where it
    // is, so the pointers already given to the caller stay good.
    DDS_DynamicData **key = loan->samples.data();
    self->loans.emplace(key, std::move(loan));
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_HistoryCache_return_loan(DDS_HistoryCache *self, DDS_DynamicData **samples,
                                              struct DDS_SampleInfo **infos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Declared outside the block so that the samples are released after the mutex is.
    std::unique_ptr<Loan> loan;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto found = self->loans.find(samples);
        // Fails for an array that was not lent by this cache or was already returned, and for the
        // null that read_or_take leaves when there is no data.
        DDSLog_precondition(found == self->loans.end(), return DDS_RETCODE_BAD_PARAMETER);
        // Both arrays must come from the same call; otherwise the loan stays open.
        DDSLog_precondition(found->second->infos.data() != infos, return DDS_RETCODE_BAD_PARAMETER);
        loan = std::move(found->second);
        self->loans.erase(found);
    }
    return DDS_RETCODE_OK; // the samples go with the loan unless the history still holds them
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Long DDS_HistoryCache_get_sample_count(DDS_HistoryCache *self) try {
    if (self == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(self->mutex);
    // Counts disposes, unregisters and entries already read, but not those taken, even while on
    // loan.
    return static_cast<DDS_Long>(self->entries.size());
}
QEL_DDS_C_BOUNDARY(0)

} // extern "C"
