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

// The writer's samples 1 (id 0) and 2..11 (ids 1..10) arrive; 12..21 (ids 11..20) are lost.
DDS_Boolean dropTail(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    return info->valid_data && seqOf(info->publication_sequence_number) >= 12;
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

// With the built-in synchronisation filter, and with its SQL form.
class SyncGapFill : public ::testing::TestWithParam<bool> {};

TEST_P(SyncGapFill, AServiceThatMissedSamplesGetsThemFromItsPeer) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    auto a = std::make_unique<SyncedService>("A", domain, GetParam());
    SyncedService b("B", domain, GetParam());
    ASSERT_NE(a->handle(), nullptr);
    ASSERT_NE(b.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(a->handle()));
    ASSERT_TRUE(QEL_PersistenceService_start(b.handle()));
    ASSERT_EQ(DDS_DomainParticipant_set_drop_hookI(b.participant(), "Gap", dropTail, nullptr),
              DDS_RETCODE_OK);

    {
        // Waits for both services' persistence readers, writes ids 0..20 and goes.
        qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER, {"pub", d, "Gap", "20", "2"});
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
    }
    // Once the application writer is gone, B takes A as the provider of its samples and gets
    // what it lacks; A learns it from B's announcement: B published up to the writer's last
    // sample (21: ids 0..20), at the largest distance since neither service has the writer any
    // more, with B last on its path. Then A goes.
    PERSISTENCEServiceTopic *topicB = gapTopic(b.handle());
    ASSERT_NE(topicB, nullptr);
    Announced byB;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool filled = false;
    while (!filled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        filled = announcedTo(a->handle(), topicB->dwVirtualGuid, byB) && byB.last.high == 0 &&
                 byB.last.low == 21 && byB.distance == PERSISTENCE_SYNC_MAX_DISTANCE;
    }
    // (An announcement made while B still counted the writer through A says distance 2.)
    ASSERT_TRUE(filled) << "B announced (" << byB.last.high << "," << byB.last.low
                        << ") at distance " << byB.distance;
    ASSERT_FALSE(byB.path.empty());
    EXPECT_TRUE(DDS_GUID_equals(&byB.path.back(), &topicB->dwVirtualGuid));
    // The SQL filter names the straight-from-the-source samples of every other source, and
    // those of the one source whose provider B selected.
    EXPECT_EQ(PERSISTENCEServiceTopic_getSyncFilterSourceComponentCount(topicB),
              GetParam() ? 0u : 2u);
    ASSERT_TRUE(QEL_PersistenceService_stop(a->handle()));
    a.reset();

    qel::dds::testing::PeerProcess late(QEL_PERSIST_PEER, {"sub", d, "Gap", "20", "any"});
    ASSERT_TRUE(late.started());
    ASSERT_EQ(late.wait(), 0) << late.output();
    const std::map<int, int> counts = validCounts(late.output());
    for (int id = 1; id <= 20; ++id) {
        EXPECT_EQ(counts.count(id) > 0 ? counts.at(id) : 0, 1) << "id " << id << "\n"
                                                               << late.output();
    }
    EXPECT_TRUE(QEL_PersistenceService_stop(b.handle()));
}

INSTANTIATE_TEST_SUITE_P(Filters, SyncGapFill, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "BuiltinFilter" : "SqlFilter";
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const Announced &row : remoteProviderSources(service.handle())) {
            if (DDS_GUID_equals(&row.remoteProvider, &row.source)) {
                bySource = row;
                reached = row.last.high == 0 && row.last.low == 5;
            }
        }
    }
    EXPECT_TRUE(reached) << "the writer provides up to (" << bySource.last.high << ","
                         << bySource.last.low << ")\n"
                         << app.output();
    EXPECT_EQ(bySource.distance, 0);
    EXPECT_TRUE(bySource.path.empty());
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

} // namespace
