// Two redundant services on loopback: one misses part of an application writer's samples and
// fills the gap from the other through synchronisation.
#include "persistence/service/Service.h"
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
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class SyncedService {
public:
    // `builtinFilter`: the synchronisation readers filter with the built-in synchronisation
    // filter, else with SQL.
    SyncedService(const std::string &name, int domain, bool builtinFilter = true) {
        xml_ = "<dds><persistence_service name=\"" + name +
               "\"><synchronization><data_synchronization><enable>true</enable>"
               "<remote_provider_selection_period>100</remote_provider_selection_period>"
               "<enable_sync_builtin_filter>" +
               std::string(builtinFilter ? "true" : "false") +
               "</enable_sync_builtin_filter></data_synchronization></synchronization>"
               "<participant name=\"p\"><domain_id>" +
               std::to_string(domain) +
               "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
               "</persistence_service></dds>";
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

PERSISTENCEServiceTopic *gapTopic(QEL_PersistenceService *service) {
    PERSISTENCEServiceTopicSet *group = PERSISTENCEServiceParticipant_getTopicSetByName(
        PERSISTENCEService_getParticipantByName(service->_impl, "p"), "all");
    return group != nullptr ? PERSISTENCEServiceTopicSet_findTopic(group, "Gap") : nullptr;
}

struct Announced {
    DDS_GUID_t remoteProvider{};
    DDS_GUID_t source{};
    DDS_SequenceNumber_t last{};
    DDS_Long distance = 0;
    std::vector<DDS_GUID_t> path;
};

// What a service's state holds of the announcements of remote providers (an application writer
// stands for itself as the remote provider of its own samples).
std::vector<Announced> remoteProviderSources(QEL_PersistenceService *service) {
    std::vector<Announced> rows;
    PERSISTENCESyncManager *manager = service->_impl->_syncManager;
    REDAWorker *worker = REDAWorkerPerThread_getWorker(manager->workerPerThread);
    REDACursor *cursor = nullptr;
    if (!PERSISTENCESyncState_startCursor(manager->syncState, &cursor,
                                          PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE, worker)) {
        return rows;
    }
    const void *key = nullptr;
    void *rw = nullptr;
    while (PERSISTENCESyncState_nextRecord(cursor, &key, nullptr, &rw, worker) && key != nullptr) {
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
    }
    PERSISTENCESyncState_finishCursor(cursor);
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

// The last sequence number up to which the application writer provides its own samples in the
// service's state; 0 while it provides none.
uint32_t writerProvidesUpTo(QEL_PersistenceService *service) {
    for (const Announced &row : remoteProviderSources(service)) {
        if (DDS_GUID_equals(&row.remoteProvider, &row.source)) {
            return row.last.low;
        }
    }
    return 0;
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
};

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
    PERSISTENCEServiceTopic *topicB = gapTopic(b.handle());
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
                         ::testing::Values(GapCase{"TailBuiltinFilter", true, dropTail, 11},
                                           GapCase{"TailSqlFilter", false, dropTail, 11},
                                           GapCase{"DisposeBuiltinFilter", true, dropDispose, 21}),
                         [](const ::testing::TestParamInfo<GapCase> &info) {
                             return info.param.name;
                         });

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

} // namespace
