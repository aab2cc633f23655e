// Two redundant services on loopback: one misses part of an application writer's samples and
// fills the gap from the other through synchronisation.
#include "persistence/service/Service.h"
#include "persistence/service/ServiceMutex.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "persistence/sync/SyncManager.h"
#include "persistence/sync/SyncState.h"
#include "qel/persistence/PersistenceService.h"
#include "reda/Worker.h"

#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A service with synchronisation that persists every topic in memory. `builtinFilter`: the
// synchronisation readers filter with the built-in synchronisation filter, else with SQL.
std::string syncedXml(const std::string &name, int domain, bool builtinFilter = true) {
    return "<dds><persistence_service name=\"" + name +
           "\"><synchronization><data_synchronization><enable>true</enable>"
           "<remote_provider_selection_period>100</remote_provider_selection_period>"
           "<enable_sync_builtin_filter>" +
           std::string(builtinFilter ? "true" : "false") +
           "</enable_sync_builtin_filter></data_synchronization></synchronization>"
           "<participant name=\"p\"><domain_id>" +
           std::to_string(domain) +
           "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
           "</persistence_service></dds>";
}

class SyncedService {
public:
    SyncedService(const std::string &name, int domain, bool builtinFilter = true)
        : xml_(syncedXml(name, domain, builtinFilter)) {
        strings_[0] = xml_.c_str();
        QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
        property.cfg_strings = strings_;
        property.cfg_strings_count = 1;
        property.cfg_name = name.c_str();
        property.initialize_dp_factory = 0;
        handle_ = QEL_PersistenceService_new(&property);
    }
    ~SyncedService() {
        if (handle_ != nullptr) {
            QEL_PersistenceService_delete(handle_);
        }
    }
    QEL_PersistenceService *handle() { return handle_; }
    DDS_DomainParticipant *participant() {
        return PERSISTENCEService_getParticipant(handle_->_impl, 0);
    }

private:
    std::string xml_;
    const char *strings_[1] = {};
    QEL_PersistenceService *handle_ = nullptr;
};

// A service with synchronisation in a host of its own, its configuration in a directory of its
// own, which goes with it.
class HostedService {
public:
    HostedService(const std::string &name, int domain) {
        char pattern[] = "/tmp/persistence_hosted_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        dir_ = pattern;
        const std::string file = dir_ + "/" + name + ".xml";
        std::ofstream(file) << syncedXml(name, domain);
        host_ = std::make_unique<qel::dds::testing::PeerProcess>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", file, "-cfgName", name});
    }
    ~HostedService() {
        host_.reset();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    bool started() const { return host_ != nullptr && host_->started(); }
    qel::dds::testing::PeerProcess &host() { return *host_; }

private:
    std::string dir_;
    std::unique_ptr<qel::dds::testing::PeerProcess> host_;
};

int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

bool fromTheWriter(const DDS_SampleInfo *info) {
    static const DDS_GUID_t zero = DDS_GUID_ZERO;
    return DDS_GUID_equals(&info->related_source_guid, &zero);
}

// Of what the writer sends, samples 1 (id 0) and 2..11 (ids 1..10) arrive; 12..21 (ids 11..20),
// the dispose of id 0 (22) and the unregisters after it are lost.
DDS_Boolean dropTail(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    return fromTheWriter(info) && seqOf(info->publication_sequence_number) >= 12;
}

// Only the dispose of id 0 (22) is lost.
DDS_Boolean dropDispose(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    return fromTheWriter(info) && !info->valid_data &&
           info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
}

PERSISTENCEServiceTopic *persistedTopic(QEL_PersistenceService *service, const char *name) {
    PERSISTENCEServiceTopicSet *group = PERSISTENCEServiceParticipant_getTopicSetByName(
        PERSISTENCEService_getParticipantByName(service->_impl, "p"), "all");
    return group != nullptr ? PERSISTENCEServiceTopicSet_findTopic(group, name) : nullptr;
}

struct Announced {
    DDS_GUID_t remoteProvider{};
    DDS_GUID_t source{};
    DDS_SequenceNumber_t last{};
    DDS_Long distance = 0;
    std::vector<DDS_GUID_t> path;
};

// Hands each record of one table of a service's state (its key and read-write part) to `visit`.
template <typename Visit>
void eachRecord(QEL_PersistenceService *service, const char *table, Visit visit) {
    PERSISTENCESyncManager *manager = service->_impl->_syncManager;
    REDAWorker *worker = REDAWorkerPerThread_getWorker(manager->workerPerThread);
    REDACursor *cursor = nullptr;
    if (!PERSISTENCESyncState_startCursor(manager->syncState, &cursor, table, worker)) {
        return;
    }
    const void *key = nullptr;
    void *rw = nullptr;
    while (PERSISTENCESyncState_nextRecord(cursor, &key, nullptr, &rw, worker) && key != nullptr) {
        visit(key, rw);
    }
    PERSISTENCESyncState_finishCursor(cursor);
}

// What a service's state holds of the announcements of remote providers (an application writer
// stands for itself as the remote provider of its own samples).
std::vector<Announced> remoteProviderSources(QEL_PersistenceService *service) {
    std::vector<Announced> rows;
    eachRecord(
        service, PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, [&](const void *key, void *rw) {
            const auto *k = static_cast<const PERSISTENCESyncRemoteProviderSourceKey *>(key);
            const auto *row = static_cast<const PERSISTENCESyncRemoteProviderSourceRW *>(rw);
            Announced &out = rows.emplace_back();
            out.remoteProvider = k->remoteProviderVirtualGuid;
            out.source = k->sourceVirtualGuid;
            out.last = row->lastPublishedVirtualSN;
            out.distance = row->distance;
            for (DDS_Long i = 0; i < DDS_GUIDSeq_get_length(&row->pathRemoteProviderGuids); ++i) {
                out.path.push_back(*DDS_GUIDSeq_get_reference(&row->pathRemoteProviderGuids, i));
            }
        });
    return rows;
}

// The sources whose samples each provider of a service re-published.
struct Republished {
    DDS_GUID_t provider{};
    DDS_GUID_t source{};
};

std::vector<Republished> republishedSources(QEL_PersistenceService *service) {
    std::vector<Republished> rows;
    eachRecord(service, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, [&](const void *key, void *) {
        const auto *k = static_cast<const PERSISTENCESyncProviderSourceKey *>(key);
        rows.push_back({k->providerVirtualGuid, k->sourceVirtualGuid});
    });
    return rows;
}

// How far a service's providers re-published each source (a zero sequence number: the source's
// last sample left the provider's writer).
std::map<std::string, DDS_SequenceNumber_t> publishedSources(QEL_PersistenceService *service) {
    std::map<std::string, DDS_SequenceNumber_t> rows;
    eachRecord(service, PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, [&](const void *key, void *rw) {
        const auto *k = static_cast<const PERSISTENCESyncProviderSourceKey *>(key);
        rows[std::string(reinterpret_cast<const char *>(k->sourceVirtualGuid.value), 16)] =
            static_cast<const PERSISTENCESyncProviderSourceRW *>(rw)->lastPublishedVirtualSN;
    });
    return rows;
}

// What a service's state holds of the announcement `provider` made for the one source; false
// while it holds none.
bool announcedTo(QEL_PersistenceService *service, const DDS_GUID_t &provider, Announced &out) {
    for (const Announced &row : remoteProviderSources(service)) {
        if (DDS_GUID_equals(&row.remoteProvider, &provider)) {
            out = row;
            return true;
        }
    }
    return false;
}

// The last sequence number up to which an application writer provides its own samples in the
// service's state; 0 while it provides none.
uint32_t writerProvidesUpTo(QEL_PersistenceService *service) {
    for (const Announced &row : remoteProviderSources(service)) {
        if (DDS_GUID_equals(&row.remoteProvider, &row.source)) {
            return row.last.low;
        }
    }
    return 0;
}

std::string guidText(const DDS_GUID_t &guid) {
    char text[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", guid.value[i]);
    }
    return text;
}

// What a service's state holds of providers and sources, for failure messages.
std::string stateText(QEL_PersistenceService *service) {
    std::ostringstream out;
    for (const Republished &row : republishedSources(service)) {
        out << "re-published by " << guidText(row.provider) << " from " << guidText(row.source)
            << "\n";
    }
    for (const Announced &row : remoteProviderSources(service)) {
        out << "provided by " << guidText(row.remoteProvider) << " from " << guidText(row.source)
            << " up to " << row.last.low << " at distance " << row.distance << "\n";
    }
    return out.str();
}

template <typename Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// How often each id arrived valid, from the peer's "valid <id> <name> <value>" lines.
std::map<int, int> validCounts(const std::string &output) {
    std::map<int, int> counts;
    std::istringstream in(output);
    std::string word;
    int id = 0;
    std::string rest;
    while (in >> word) {
        if (word == "valid" && in >> id) {
            ++counts[id];
        }
    }
    return counts;
}

struct GapCase {
    const char *name;
    bool builtinFilter; // else SQL
    DDS_DataReaderDropHookI drop;
    uint32_t takenByB; // the last of the writer's samples before the dispose that B takes
    long long filledByA; // the valid samples A fills B's gap with
};

// What B's statistics say it got from one provider, summed over its topics.
PERSISTENCEServiceTopicPeerStats peerStats(QEL_PersistenceService *service,
                                           const DDS_GUID_t &provider) {
    struct Sum {
        DDS_GUID_t provider;
        PERSISTENCEServiceTopicPeerStats total;
    } sum{provider, {}};
    EXPECT_TRUE(PERSISTENCEService_forEachSyncPeer(
        service->_impl,
        [](void *arg, const char *, const PERSISTENCEServiceTopicPeerStats *peer) {
            auto *s = static_cast<Sum *>(arg);
            if (DDS_GUID_equals(&peer->providerVirtualGuid, &s->provider)) {
                s->total.receivedSampleCount += peer->receivedSampleCount;
                s->total.rejectedSampleCount += peer->rejectedSampleCount;
                s->total.filledSampleCount += peer->filledSampleCount;
            }
        },
        &sum));
    return sum.total;
}

class SyncGapFill : public ::testing::TestWithParam<GapCase> {};

TEST_P(SyncGapFill, AServiceThatMissedSamplesGetsThemFromItsPeer) {
    const bool builtin = GetParam().builtinFilter;
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    auto a = std::make_unique<SyncedService>("A", domain, builtin);
    SyncedService b("B", domain, builtin);
    ASSERT_NE(a->handle(), nullptr);
    ASSERT_NE(b.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(a->handle()));
    ASSERT_TRUE(QEL_PersistenceService_start(b.handle()));
    ASSERT_EQ(
        DDS_DomainParticipant_set_drop_hookI(b.participant(), "Gap", GetParam().drop, nullptr),
        DDS_RETCODE_OK);

    {
        // Waits for both services' persistence readers and writes ids 0..20; disposes id 0 once
        // a third reader came, and goes. The services take the samples before the dispose
        // arrives: one that came while id 0's sample was still unread would be no sample of
        // its own, and could not be lost alone.
        qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER, {"end", d, "Gap", "20", "2", "1"});
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(waitUntil([&] {
            return writerProvidesUpTo(a->handle()) == 21 &&
                   writerProvidesUpTo(b.handle()) == GetParam().takenByB;
        })) << "A took up to "
            << writerProvidesUpTo(a->handle()) << ", B up to " << writerProvidesUpTo(b.handle())
            << "\n"
            << app.output();
        // (It waits for a 21st id that never comes: it stays until the test ends it.)
        qel::dds::testing::PeerProcess third(QEL_PERSIST_PEER, {"sub", d, "Gap", "21", "any"});
        ASSERT_TRUE(third.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
    }
    // Once the application writer is gone, B takes A as the provider of its samples and gets
    // what it lacks; A learns it from B's announcement: B published up to the writer's last
    // sample (22: ids 0..20 and the dispose), at the largest distance since neither service has
    // the writer any more, with B last on its path. Then A goes.
    PERSISTENCEServiceTopic *topicB = persistedTopic(b.handle(), "Gap");
    ASSERT_NE(topicB, nullptr);
    Announced byB;
    // (An announcement made while B still counted the writer through A says distance 2.)
    ASSERT_TRUE(waitUntil([&] {
        return announcedTo(a->handle(), topicB->dwVirtualGuid, byB) && byB.last.high == 0 &&
               byB.last.low == 22 && byB.distance == PERSISTENCE_SYNC_MAX_DISTANCE;
    })) << "B announced ("
        << byB.last.high << "," << byB.last.low << ") at distance " << byB.distance;
    ASSERT_FALSE(byB.path.empty());
    EXPECT_TRUE(DDS_GUID_equals(&byB.path.back(), &topicB->dwVirtualGuid));
    // B's statistics: what arrived from A's stream, what of it filled B's gap, and the rest
    // (what B had, or did not ask for).
    PERSISTENCEServiceTopic *topicA = persistedTopic(a->handle(), "Gap");
    ASSERT_NE(topicA, nullptr);
    const PERSISTENCEServiceTopicPeerStats fromA = peerStats(b.handle(), topicA->dwVirtualGuid);
    EXPECT_EQ(fromA.filledSampleCount, GetParam().filledByA);
    EXPECT_GE(fromA.receivedSampleCount, fromA.filledSampleCount);
    EXPECT_EQ(fromA.rejectedSampleCount, fromA.receivedSampleCount - fromA.filledSampleCount);
    PERSISTENCEServiceTopicStats stats{};
    ASSERT_TRUE(PERSISTENCEServiceTopic_getStats(topicB, &stats));
    EXPECT_GE(stats.numSyncContentFilterChanges, 1u);
    EXPECT_GE(stats.protocolReceivedSampleCount, GetParam().takenByB + fromA.receivedSampleCount);
    EXPECT_GE(PERSISTENCEService_getProtocolReceivedSampleCount(b.handle()->_impl),
              stats.protocolReceivedSampleCount);
    // The SQL filter names the straight-from-the-source samples of every other source, and
    // those of the one source whose provider B selected.
    EXPECT_EQ(PERSISTENCEServiceTopic_getSyncFilterSourceComponentCount(topicB), builtin ? 0u : 2u);
    ASSERT_TRUE(QEL_PersistenceService_stop(a->handle()));
    a.reset();

    // B alone: ids 1..20 once each, id 0 disposed.
    qel::dds::testing::PeerProcess late(QEL_PERSIST_PEER, {"sub", d, "Gap", "20", "dispose"});
    ASSERT_TRUE(late.started());
    ASSERT_EQ(late.wait(), 0) << late.output();
    const std::map<int, int> counts = validCounts(late.output());
    for (int id = 1; id <= 20; ++id) {
        EXPECT_EQ(counts.count(id) > 0 ? counts.at(id) : 0, 1) << "id " << id << "\n"
                                                               << late.output();
    }
    EXPECT_TRUE(QEL_PersistenceService_stop(b.handle()));
}

INSTANTIATE_TEST_SUITE_P(Losses, SyncGapFill,
                         ::testing::Values(GapCase{"TailBuiltinFilter", true, dropTail, 11, 10},
                                           GapCase{"TailSqlFilter", false, dropTail, 11, 10},
                                           GapCase{"DisposeBuiltinFilter", true, dropDispose, 21,
                                                   0}),
                         [](const ::testing::TestParamInfo<GapCase> &info) {
                             return info.param.name;
                         });

// A service that was away while an application wrote and disposed an instance gets the dispose
// from its peer, whose history keeps the last change of each instance and so holds the dispose in
// the place of the instance's sample: a late joiner of the service alone sees the instance
// disposed, and the others alive. The peer runs in a host of its own, whose writer is the only
// one of the topic left when the service comes.
TEST(SyncMissedDispose, AServiceAwayWhenAnInstanceWasDisposedGetsItFromItsPeer) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    HostedService a("A", domain);
    ASSERT_TRUE(a.started());
    // Ids 0..5 (sequence numbers 1..6) and the dispose of id 0 (7), once A's reader matched.
    ASSERT_EQ(qel::dds::testing::PeerProcess(QEL_PERSIST_PEER, {"pub", d, "AwayDispose", "5", "1"})
                  .wait(),
              0);
    SyncedService b("B", domain);
    ASSERT_NE(b.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(b.handle()));
    // B takes every change the writer made from A, the dispose last.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &row : publishedSources(b.handle())) {
            if (row.second.high == 0 && row.second.low == 7) {
                return true;
            }
        }
        return false;
    })) << stateText(b.handle());
    kill(a.host().pid(), SIGINT);
    EXPECT_EQ(a.host().wait(), 0) << a.host().output();
    qel::dds::testing::PeerProcess late(QEL_PERSIST_PEER,
                                        {"sub", d, "AwayDispose", "5", "dispose"});
    ASSERT_TRUE(late.started());
    EXPECT_EQ(late.wait(), 0) << late.output();
    EXPECT_TRUE(QEL_PersistenceService_stop(b.handle()));
}

// The application writer counts as the provider of its own samples (distance 0) up to the last
// one the service received from it, so that the service selects it while it is ahead of every
// other provider.
TEST(SyncSourceProvider, TheWriterProvidesItsSamplesUpToTheLastOneReceived) {
    const int domain = qel::testing::reserveDomainId();
    SyncedService service("S", domain);
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    // Writes ids 1..5 (sequence numbers 1..5) once the service's reader matched, then stays.
    qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER,
                                       {"hold", std::to_string(domain), "Held", "5", "1", "1"});
    ASSERT_TRUE(app.started());
    Announced bySource;
    EXPECT_TRUE(waitUntil([&] {
        for (const Announced &row : remoteProviderSources(service.handle())) {
            if (DDS_GUID_equals(&row.remoteProvider, &row.source)) {
                bySource = row;
            }
        }
        return bySource.last.high == 0 && bySource.last.low == 5;
    })) << "the writer provides up to ("
        << bySource.last.high << "," << bySource.last.low << ")\n"
        << app.output();
    EXPECT_EQ(bySource.distance, 0);
    EXPECT_TRUE(bySource.path.empty());
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// A source whose every sample the service's writer replaced by another writer's is no longer
// provided by the service: its row goes to sequence number zero (and the selection pass may then
// purge it).
TEST(SyncSourceProvider, ASourceWhoseLastSampleLeftTheWriterIsEmptied) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    SyncedService service("S", domain);
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    // Ids 0..5 (sequence numbers 1..6) and the dispose of id 0 (7).
    ASSERT_EQ(
        qel::dds::testing::PeerProcess(QEL_PERSIST_PEER, {"pub", d, "Emptied", "5", "1"}).wait(),
        0);
    std::string first;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &row : publishedSources(service.handle())) {
            if (row.second.low >= 7) {
                first = row.first;
            }
        }
        return !first.empty();
    })) << stateText(service.handle());
    // Another writer's samples of the same ids take the first one's place in the writer, which
    // keeps the last change of each instance.
    ASSERT_EQ(
        qel::dds::testing::PeerProcess(QEL_PERSIST_PEER, {"pub", d, "Emptied", "5", "1"}).wait(),
        0);
    EXPECT_TRUE(waitUntil([&] {
        const auto rows = publishedSources(service.handle());
        const auto row = rows.find(first);
        return row == rows.end() || (row->second.high == 0 && row->second.low == 0);
    })) << stateText(service.handle());
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// The valid samples the topic took and handed on to be re-published.
long long taken(PERSISTENCEServiceTopic *topic) {
    return __atomic_load_n(&topic->receivedSampleCount, __ATOMIC_RELAXED);
}

// An environment variable set for the life of the object.
class EnvSet {
public:
    EnvSet(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~EnvSet() { unsetenv(name_); }
    EnvSet(const EnvSet &) = delete;
    EnvSet &operator=(const EnvSet &) = delete;

private:
    const char *name_;
};

// A dispose that comes while its instance still has unread samples is no sample of its own: it
// moves the writer's row on all the same (to the dispose, 22, after ids 0..20), or the service
// would take it for missing and select a provider for it. The service waits a second before
// each take, so that the writer's samples and its dispose of id 0 wait unread together.
TEST(SyncSourceProvider, ADisposeThatCameWhileItsInstanceWasUnreadMovesTheWritersRowOn) {
    EnvSet delay("QEL_PERSISTENCE_SERVICE_TEST_READ_DELAY", "1000");
    const int domain = qel::testing::reserveDomainId();
    SyncedService service("S", domain);
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER,
                                       {"stay", std::to_string(domain), "Folded", "20", "1"});
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(waitUntil([&] { return writerProvidesUpTo(service.handle()) == 22; }))
        << "the writer provides up to " << writerProvidesUpTo(service.handle()) << "\n"
        << app.output();
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// The process-wide service lock, held: the service's discovery thread stops at its next topic.
class GlobalLockHeld {
public:
    GlobalLockHeld() : held_(PERSISTENCE_globalLock() == 1) {}
    ~GlobalLockHeld() { release(); }
    GlobalLockHeld(const GlobalLockHeld &) = delete;
    GlobalLockHeld &operator=(const GlobalLockHeld &) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) {
            PERSISTENCE_globalUnlock();
            held_ = false;
        }
    }

private:
    bool held_;
};

// A service that joins while another one re-publishes an application's samples takes none of the
// other's copies, nor does the other take the newcomer's: across processes they come under the
// re-publishing service's writer, as new samples, and were persisted a second time when they
// arrived before the discovery thread ignored that writer. Here B's discovery thread is held on
// another topic while A comes, so that B only gets to A's writer late. B's state shows what it
// and A re-published: the applications' writers must be the only sources.
TEST(ServiceCopies, AServiceNeverPersistsTheSamplesAnotherServiceRepublished) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    SyncedService b("B", domain);
    ASSERT_NE(b.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(b.handle()));
    // Ids 1..5 once B's reader matched, ids 6..10 once A's matched too; it stays.
    qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER, {"hold", d, "Copies", "5", "1", "1"});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(waitUntil([&] { return writerProvidesUpTo(b.handle()) == 5; })) << app.output();

    GlobalLockHeld lock;
    ASSERT_TRUE(lock.held());
    // B's discovery thread stops at this writer's topic; A takes a while to start, and B's
    // thread has long stopped when A's writer of the first topic comes.
    qel::dds::testing::PeerProcess blocker(QEL_PERSIST_PEER, {"pub", d, "Blocker", "1", "1"});
    ASSERT_TRUE(blocker.started());
    HostedService a("A", domain);
    ASSERT_TRUE(a.started());
    // A re-published ids 6..10 (and 1..5, which it got from B) and says so.
    PERSISTENCEServiceTopic *copies = persistedTopic(b.handle(), "Copies");
    ASSERT_NE(copies, nullptr);
    Announced byA;
    ASSERT_TRUE(waitUntil([&] {
        for (const Announced &row : remoteProviderSources(b.handle())) {
            if (!DDS_GUID_equals(&row.remoteProvider, &row.source) && row.last.low == 10) {
                byA = row;
            }
        }
        return app.output().find("more") != std::string::npos && taken(copies) >= 10 &&
               byA.last.low == 10;
    })) << app.output()
        << stateText(b.handle());
    lock.release();
    ASSERT_TRUE(waitUntil([&] { return persistedTopic(b.handle(), "Blocker") != nullptr; }));

    // What B's provider of the topic re-published, and what A's says it re-published, came
    // from the application's writer alone.
    for (const Republished &row : republishedSources(b.handle())) {
        if (DDS_GUID_equals(&row.provider, &copies->dwVirtualGuid)) {
            EXPECT_TRUE(DDS_GUID_equals(&row.source, &byA.source)) << stateText(b.handle());
        }
    }
    for (const Announced &row : remoteProviderSources(b.handle())) {
        if (DDS_GUID_equals(&row.remoteProvider, &byA.remoteProvider)) {
            EXPECT_TRUE(DDS_GUID_equals(&row.source, &byA.source)) << stateText(b.handle());
        }
    }
    EXPECT_EQ(taken(copies), 10);
    EXPECT_TRUE(QEL_PersistenceService_stop(b.handle()));
}

} // namespace
