// A synchronisation state with its workers and areas, and helpers that read its tables.
#pragma once

#include "persistence/sync/SyncState.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qel::persistence::sync::testing {

// Fills only the first and last byte. handleOf relies on the tag being in the first.
inline DDS_GUID_t guid(unsigned char tag) {
    DDS_GUID_t g = DDS_GUID_ZERO;
    g.value[0] = tag;
    g.value[15] = tag;
    return g;
}

inline DDS_SequenceNumber_t sn(int high, unsigned low) {
    return DDS_SequenceNumber_t{high, low};
}

// Runs the state alone, without a manager, participants or threads: every call is made on the
// test's thread with one worker. What the state would send or apply goes to the listener, which
// records it in forced_ and sent_ or passes it to onFilterChange, so tests can compare at once
// without waiting.
class SyncStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = REDAWorkerFactory_new(2);
        worker_ = REDAWorkerFactory_createWorker(factory_, "test");
        // Areas a reader row is modified in come before those of a provider.
        readerEa_ = REDAWorkerFactory_createExclusiveAreaEx(factory_, 20, "readerEa");
        providerEa_ = REDAWorkerFactory_createExclusiveAreaEx(factory_, 30, "providerEa");
        // The callbacks are plain function pointers and their lambdas capture nothing, so they
        // reach the fixture through this pointer.
        listener_.listenerData = this;
        listener_.forceFilterChangeForProvider = [](void *data, const DDS_GUID_t *provider) {
            static_cast<SyncStateTest *>(data)->forced_.push_back(*provider);
        };
        listener_.sendAnnouncement = [](void *data, const DDS_GUID_t *source,
                                        const DDS_GUID_t *provider, DDS_Long distance,
                                        const DDS_SequenceNumber_t *lastPublishedSn,
                                        const DDS_GUIDSeq *path, const PERSISTENCEServiceTopic *) {
            // The values and the path are copied, so the record does not depend on the caller's
            // pointers after the callback returns.
            Sent sent{*source, *provider, false, distance, *lastPublishedSn, {}};
            for (DDS_Long i = 0; i < DDS_GUIDSeq_get_length(path); ++i) {
                sent.path.push_back(*DDS_GUIDSeq_get_reference(path, i));
            }
            static_cast<SyncStateTest *>(data)->sent_.push_back(sent);
            return 1;
        };
        // A dispose carries no distance, number or path; those members are filled with zeros, and
        // only the dispose flag tells such a record from an announcement.
        listener_.sendDisposeAnnouncement = [](void *data, const DDS_GUID_t *source,
                                               const DDS_GUID_t *provider,
                                               const PERSISTENCEServiceTopic *) {
            static_cast<SyncStateTest *>(data)->sent_.push_back(
                Sent{*source, *provider, true, 0, {0, 0}, {}});
            return 1;
        };
        // Passes through the virtual method, so a derived fixture can watch deliveries or refuse
        // them without touching the listener.
        listener_.onFilterChange = [](void *data, PERSISTENCESyncFilterChangeInfoList *list,
                                      int force) {
            return static_cast<SyncStateTest *>(data)->onFilterChange(list, force);
        };
    }

    // The state goes first because its deletion still needs the worker. The areas and the worker
    // come from the factory, which therefore goes last.
    void TearDown() override {
        deleteState();
        REDAWorkerFactory_destroyExclusiveArea(factory_, providerEa_);
        REDAWorkerFactory_destroyExclusiveArea(factory_, readerEa_);
        REDAWorkerFactory_destroyWorker(factory_, worker_);
        REDAWorkerFactory_delete(factory_);
    }

    // The defaults give a state that acts at the first chance. A test that wants a second state
    // calls deleteState() first, since this overwrites state_.
    PERSISTENCESyncState *createState(int isPersistenceEnabled = 0, unsigned threshold = 1,
                                      unsigned stable = 1, unsigned maxChange = 1) {
        // Filled by position: a change in the member order of the property would silently swap
        // these settings.
        PERSISTENCESyncStateProperty property{4, threshold, isPersistenceEnabled, stable,
                                              maxChange};
        state_ = PERSISTENCESyncState_new(factory_, &property, &listener_, worker_);
        return state_;
    }

    // May be called repeatedly: the pointer is cleared, so TearDown does nothing more after a test
    // has deleted the state itself.
    void deleteState() {
        if (state_ != nullptr) {
            PERSISTENCESyncState_delete(state_, worker_);
            state_ = nullptr;
        }
    }

    // A persisted topic: reader R(tag) and provider P(tag), its writer restored with samples of
    // `writers`, each held without a gap through `held` (empty: through its last).
    void createTopic(unsigned char tag, const std::vector<DDS_VirtualWriterInfo> &writers = {},
                     const std::vector<DDS_SequenceNumber_t> &held = {}) {
        // Topic 1 gets provider guid(1) and reader guid(101); the other helpers that take a topic
        // tag derive both in the same way.
        DDS_GUID_t reader = guid(tag + 100);
        DDS_GUID_t provider = guid(tag);
        // The topic pointer is only the tag turned into an address. Nothing may read through it,
        // and the listener callbacks above ignore it. Just one count is passed, that of the
        // writers, so a non-empty held needs one entry for each writer.
        ASSERT_TRUE(PERSISTENCESyncState_onServiceTopicCreation(
            state_, &reader, &provider, providerEa_, readerEa_,
            reinterpret_cast<PERSISTENCEServiceTopic *>(static_cast<uintptr_t>(tag)),
            writers.data(), held.empty() ? nullptr : held.data(), static_cast<int>(writers.size()),
            worker_));
    }

    int count(const char *table) {
        return PERSISTENCESyncState_getTableRecordCount(state_, table, worker_);
    }

    // Returns whether the row exists; rw means something only when it does. A lookup that fails
    // outright is a test failure, which is different from a row that is absent.
    bool providerSource(const DDS_GUID_t &provider, const DDS_GUID_t &source,
                        PERSISTENCESyncProviderSourceRW *rw) {
        PERSISTENCESyncProviderSourceKey key{provider, source};
        int exists = 0;
        EXPECT_TRUE(PERSISTENCESyncState_copyRecordByKey(state_, &exists, rw, sizeof(*rw), nullptr,
                                                         0, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE,
                                                         &key, worker_));
        return exists != 0;
    }

    bool remoteProviderSource(const DDS_GUID_t &remote, const DDS_GUID_t &source,
                              PERSISTENCESyncRemoteProviderSourceRW *rw) {
        // The remote provider comes first in the key and the source second.
        PERSISTENCESyncRemoteProviderSourceKey key{remote, source};
        int exists = 0;
        EXPECT_TRUE(PERSISTENCESyncState_copyRecordByKey(
            state_, &exists, rw, sizeof(*rw), nullptr, 0,
            PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, &key, worker_));
        return exists != 0;
    }

    // Unlike the two lookups above, this one expects the row to exist: a missing row fails the
    // test.
    PERSISTENCESyncProviderRW provider(const DDS_GUID_t &provider) {
        PERSISTENCESyncProviderRW rw{};
        PERSISTENCESyncProviderKey key{provider};
        int exists = 0;
        EXPECT_TRUE(PERSISTENCESyncState_copyRecordByKey(state_, &exists, &rw, sizeof(rw), nullptr,
                                                         0, PERSISTENCE_SYNC_PROVIDER_TABLE, &key,
                                                         worker_));
        EXPECT_TRUE(exists);
        return rw;
    }

    // The mark count of a source in one dirty list of the provider; 0 when absent.
    unsigned long long marks(const DDS_GUID_t &providerGuid, const DDS_GUID_t &source,
                             PERSISTENCESyncStateDirtyListKind kind) {
        PERSISTENCESyncProviderRW rw = provider(providerGuid);
        // The row holds pointers to the dirty lists, so the copy leads to the lists themselves.
        REDASkiplist *list = kind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND
                                 ? rw.dirtySources
                                 : rw.dirtyProviderSourceRecords;
        // The search can return a node that is not an exact match, and precise tells the two
        // apart. Without this test a neighbouring source's count could be returned for an absent
        // one.
        int precise = 0;
        REDASkiplistNode *node = REDASkiplist_findNode(list, &source, &precise);
        if (node == nullptr || !precise) {
            return 0;
        }
        void *data = REDASkiplistNode_getUserData(node);
        // The two lists store different data types, so the cast has to follow the same kind that
        // chose the list.
        return kind == PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND
                   ? static_cast<PERSISTENCESyncDirtySourceData *>(data)->refCount
                   : static_cast<PERSISTENCESyncDirtyProviderSourceData *>(data)->refCount;
    }

    // The samples first..last of the source written one after the other: a provider that
    // heard of nothing before `first` misses the samples below it.
    void writtenRun(unsigned char topic, const DDS_GUID_t &source, unsigned first, unsigned last) {
        for (unsigned low = first; low <= last; ++low) {
            written(topic, source, DDS_SequenceNumber_t{0, low});
        }
    }
    // Records a sample directly, without asking first whether it is a duplicate.
    void written(unsigned char topic, const DDS_GUID_t &source, DDS_SequenceNumber_t number,
                 int instance = 1) {
        DDS_GUID_t reader = guid(topic + 100);
        DDS_GUID_t provider = guid(topic);
        DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
        // The instance number becomes the first byte of the handle, so samples with the default
        // share one instance and values from 0 to 255 stay distinct.
        handle.keyHash.value[0] = static_cast<DDS_Octet>(instance);
        ASSERT_TRUE(PERSISTENCESyncState_onAfterSampleWritten(state_, &reader, &provider, &source,
                                                              &number, &handle, worker_));
    }

    bool duplicate(unsigned char topic, const DDS_GUID_t &source, DDS_SequenceNumber_t number,
                   int instance = 1, bool keepsAll = true) {
        DDS_GUID_t reader = guid(topic + 100);
        DDS_GUID_t provider = guid(topic);
        DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
        handle.keyHash.value[0] = static_cast<DDS_Octet>(instance);
        // Starts at neither 0 nor 1, so an answer the state did not set is not taken for a
        // duplicate.
        int isDuplicate = -1;
        EXPECT_TRUE(PERSISTENCESyncState_onBeforeSampleWritten(state_, &isDuplicate, &reader,
                                                               &provider, &source, &number, &handle,
                                                               keepsAll ? 1 : 0, worker_));
        return isDuplicate == 1;
    }

    // An announcement of (remote, source) as another service sends it.
    void announce(const DDS_GUID_t &remote, const DDS_GUID_t &source, DDS_Long distance,
                  DDS_SequenceNumber_t last, const std::vector<DDS_GUID_t> &path,
                  bool expectOk = true) {
        // The handle follows from the pair, so repeated announcements of the same remote and
        // source arrive as the same instance.
        announceAs(handleOf(remote, source), remote, source, distance, last, path, expectOk);
    }

    // Takes the handle from the caller, for cases where it should not be the one derived from the
    // pair.
    void announceAs(DDS_InstanceHandle_t handle, const DDS_GUID_t &remote, const DDS_GUID_t &source,
                    DDS_Long distance, DDS_SequenceNumber_t last,
                    const std::vector<DDS_GUID_t> &path, bool expectOk = true) {
        QEL_PersistenceService_Sync_Announcement a;
        QEL_PersistenceService_Sync_Announcement_initialize(&a);
        std::memcpy(a.source_virtual_guid.value, source.value, 16);
        std::memcpy(a.provider_virtual_guid.value, remote.value, 16);
        a.distance = distance;
        a.last_published_sn.high = last.high;
        a.last_published_sn.low = last.low;
        const DDS_Long n = static_cast<DDS_Long>(path.size());
        // Sets the length before the loop, because the elements are written through references
        // into the sequence. An empty path gives length 0 and the loop does nothing.
        QEL_PersistenceService_Sync_GUIDSeq_ensure_length(&a.path_provider_guids, n, n);
        for (DDS_Long i = 0; i < n; ++i) {
            std::memcpy(
                QEL_PersistenceService_Sync_GUIDSeq_get_reference(&a.path_provider_guids, i)->value,
                path[static_cast<size_t>(i)].value, 16);
        }
        EXPECT_EQ(
            PERSISTENCESyncState_onAliveDataAnnouncement(state_, &a, &handle, readerEa_, worker_),
            expectOk ? 1 : 0);
        QEL_PersistenceService_Sync_Announcement_finalize(&a);
    }

    // guid(60) and guid(50) give a handle that starts with 60, 50, so each pair of tags has its
    // own. The order counts: swapping the two gives another handle.
    static DDS_InstanceHandle_t handleOf(const DDS_GUID_t &remote, const DDS_GUID_t &source) {
        DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
        handle.keyHash.value[0] = remote.value[0];
        handle.keyHash.value[1] = source.value[0];
        handle.keyHash.value[2] = 0xA5;
        return handle;
    }

    // Accepts every change. An override that returns 0 tells the state that the change was not
    // applied.
    virtual int onFilterChange(PERSISTENCESyncFilterChangeInfoList *, int) { return 1; }

    struct Sent {
        DDS_GUID_t source;
        DDS_GUID_t provider;
        bool dispose;
        DDS_Long distance;
        DDS_SequenceNumber_t last;
        std::vector<DDS_GUID_t> path;
    };

    REDAWorkerFactory *factory_ = nullptr;
    REDAWorker *worker_ = nullptr;
    REDAExclusiveArea *readerEa_ = nullptr;
    REDAExclusiveArea *providerEa_ = nullptr;
    PERSISTENCESyncStateListener listener_{};
    PERSISTENCESyncState *state_ = nullptr;
    // Filled by the callbacks in the order of the calls. The fixture does not clear these two
    // lists, so a test that looks at a later step alone has to clear them or skip the earlier
    // entries.
    std::vector<DDS_GUID_t> forced_;
    std::vector<Sent> sent_;
};

} // namespace qel::persistence::sync::testing
