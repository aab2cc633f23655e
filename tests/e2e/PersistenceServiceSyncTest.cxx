// Redundant persistence services that synchronise, with storage: one service runs in the host
// program, the other in this process (so that the test can see what it took), and the
// applications and late joiners are typed Cyclone programs of their own.
#include "LogCapture.hpp"
#include "PersistenceStream.hpp"
#include "Process.hpp"
#include "RunningService.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Entity.h"
#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "persistence/service/ServiceTopicSync.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "persistence/sync/SyncManager.h"
#include "persistence/sync/SyncState.h"
#include "qel/persistence/PersistenceService.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::persistence::testing::RunningService;
using qel::testing::Process;
using qel::testing::storageFiles;
using qel::testing::storedSequenceNumbers;
namespace fs = std::filesystem;

// What a synchronising service that keeps its history in `directory` and restores it at start
// has besides its participant, and the group of that participant that keeps every sample of
// every PERSISTENT writer.
std::string storedSync(const fs::path &directory) {
    return "<persistent_storage><filesystem><directory>" + directory.string() +
           "</directory></filesystem><restore>true</restore></persistent_storage>"
           "<synchronization><data_synchronization><enable>true</enable>"
           "<remote_provider_selection_period>100</remote_provider_selection_period>"
           "</data_synchronization></synchronization>";
}
const char *const kKeepAllGroup =
    "<persistence_group name=\"all\" filter=\"*\"><writer_qos><history>"
    "<kind>KEEP_ALL_HISTORY_QOS</kind></history></writer_qos></persistence_group>";
// The same group keeping its samples' bytes in storage only, read back two rows at a time.
const char *const kStorageOnlyGroup =
    "<persistence_group name=\"all\" filter=\"*\"><writer_qos><history>"
    "<kind>KEEP_ALL_HISTORY_QOS</kind></history></writer_qos>"
    "<writer_in_memory_state>false</writer_in_memory_state>"
    "<late_joiner_read_batch>2</late_joiner_read_batch></persistence_group>";

// The sequence numbers up to which a service's providers re-published each source, as its
// synchronisation state holds them.
std::vector<DDS_SequenceNumber_t> published(RunningService &service) {
    std::vector<DDS_SequenceNumber_t> rows;
    PERSISTENCESyncManager *manager = service.handle()->_impl->_syncManager;
    REDAWorker *worker = REDAWorkerPerThread_getWorker(manager->workerPerThread);
    REDACursor *cursor = nullptr;
    if (!PERSISTENCESyncState_startCursor(manager->syncState, &cursor,
                                          PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE, worker)) {
        return rows;
    }
    const void *key = nullptr;
    void *rw = nullptr;
    while (PERSISTENCESyncState_nextRecord(cursor, &key, nullptr, &rw, worker) && key != nullptr) {
        rows.push_back(
            static_cast<const PERSISTENCESyncProviderSourceRW *>(rw)->lastPublishedVirtualSN);
    }
    PERSISTENCESyncState_finishCursor(cursor);
    return rows;
}

// The valid samples the service took from its readers and re-published.
long long taken(const PERSISTENCEServiceTopic *topic) {
    return __atomic_load_n(&topic->receivedSampleCount, __ATOMIC_RELAXED);
}
long long taken(RunningService &service, const char *topicName) {
    PERSISTENCEServiceTopic *t = service.topic("all", topicName);
    return t != nullptr ? taken(t) : 0;
}

// The rows of the writer histories in `dir` beyond one per original writer and sequence number:
// copies of samples stored again.
long long storedCopies(const fs::path &dir) {
    long long copies = 0;
    for (const fs::path &file : storageFiles(dir, "PSWH")) {
        qel::testing::forEachStoredRow(
            file,
            "SELECT COUNT(*) - COUNT(DISTINCT hex(original_guid) || ':' || original_seq) "
            "FROM WH_SAMPLE",
            [&](sqlite3_stmt *row) { copies += sqlite3_column_int64(row, 0); });
    }
    return copies;
}

// Leaves the stopped service's history file as a kill while it filled a range leaves it: the
// samples whose original sequence numbers `gone` selects (a SELECT of one column, named seq) are
// neither stored nor named by the reader state, whose one range that names them all is cut
// around them (it need not start at the source's first sample, nor go past them). An empty
// result: done; else what went wrong.
std::string cutStoredSamples(const fs::path &history, const std::string &gone) {
    sqlite3 *db = nullptr;
    std::string failure;
    int ranges = 0;
    if (sqlite3_open(history.c_str(), &db) != SQLITE_OK) {
        failure = "cannot open " + history.string();
    } else if (sqlite3_exec(
                   db,
                   ("CREATE TEMP TABLE gone AS " + gone +
                    ";"
                    "DELETE FROM WH_SAMPLE WHERE original_seq IN (SELECT seq FROM gone);"
                    "CREATE TEMP TABLE cut AS SELECT rowid AS id FROM WH_READER_STATE "
                    "WHERE first_seq <= (SELECT MIN(seq) FROM gone) "
                    "AND last_seq >= (SELECT MAX(seq) FROM gone);"
                    "INSERT INTO WH_READER_STATE SELECT virtual_guid, "
                    "(SELECT MAX(seq) FROM gone) + 1, last_seq FROM WH_READER_STATE "
                    "WHERE rowid IN (SELECT id FROM cut) AND last_seq > (SELECT MAX(seq) FROM "
                    "gone);"
                    "DELETE FROM WH_READER_STATE WHERE rowid IN (SELECT id FROM cut) "
                    "AND first_seq >= (SELECT MIN(seq) FROM gone);"
                    "UPDATE WH_READER_STATE SET last_seq = (SELECT MIN(seq) FROM gone) - 1 "
                    "WHERE rowid IN (SELECT id FROM cut);"
                    "SELECT COUNT(*) FROM cut;")
                       .c_str(),
                   [](void *count, int, char **value, char **) {
                       *static_cast<int *>(count) = std::atoi(value[0]);
                       return 0;
                   },
                   &ranges, nullptr) != SQLITE_OK) {
        failure = sqlite3_errmsg(db);
    } else if (ranges != 1) {
        failure = "no range of the reader state named all the samples";
    }
    sqlite3_close(db);
    return failure;
}

template <typename Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class StoredSync : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = qel::testing::reserveDomainId();
        root_ = fs::temp_directory_path() /
                ("qel_e2e_sync_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "one");
        fs::create_directories(root_ / "two");
        std::ofstream(root_ / "one.xml")
            << "<dds><persistence_service name=\"one\">" + storedSync(root_ / "one") +
                   "<participant name=\"p\"><domain_id>" + std::to_string(domain_) +
                   "</domain_id>" + kKeepAllGroup + "</participant></persistence_service></dds>";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<Process> startHost() {
        auto host = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (root_ / "one.xml").string(), "-cfgName", "one"});
        EXPECT_TRUE(host->waitForOutput("running")) << host->output();
        return host;
    }
    std::unique_ptr<RunningService> startTwo(const char *group = kKeepAllGroup) {
        auto two = std::make_unique<RunningService>(domain_, group, storedSync(root_ / "two"));
        EXPECT_TRUE(two->handle() != nullptr && QEL_PersistenceService_start(two->handle()));
        return two;
    }
    // A PERSISTENT application that writes ids 0..n once `readers` services matched it,
    // disposes id 0 and exits once they acknowledged everything.
    int publish(const char *topic, int n, int readers) {
        Process app(QEL_PERSIST_PEER, {"persistent", std::to_string(domain_), topic,
                                       std::to_string(n), std::to_string(readers)});
        return app.waitForExit(90s);
    }
    // A service restored from its storage offers what it restored to its peers as it offers what
    // it re-publishes: a peer that lost its storage fills the topic from it, and a late joiner
    // gets every sample from that peer once the restored service is gone. The restored service
    // keeps its history in `group`.
    void restoredServiceFillsAPeerThatLostItsStorage(const char *group);

    int domain_ = 0;
    fs::path root_;
};

// A service that was stopped while an application wrote, and comes back restoring what it
// stored, takes what it missed from its peer like a service that stored nothing: once the peer is
// gone, a late joiner gets every sample of both applications from it, each once.
TEST_F(StoredSync, ARestoredServiceFillsWhatItMissedWhileAway) {
    std::unique_ptr<Process> one = startHost();
    std::unique_ptr<RunningService> two = startTwo();
    // Both services store ids 0..5 of the first application.
    ASSERT_EQ(publish("Away", 5, 2), 0);
    ASSERT_TRUE(waitUntil([&] { return taken(*two, "Away") == 6; })) << taken(*two, "Away");
    two.reset();
    // Only the host's service gets ids 0..300 of the second.
    ASSERT_EQ(publish("Away", 300, 1), 0) << one->output();
    two = startTwo();
    // It knows from its stored history how far it has the first application's samples (ids 0..5
    // and the dispose of id 0), and so never asks its peer for them again.
    bool knowsRestored = false;
    for (const DDS_SequenceNumber_t &sn : published(*two)) {
        knowsRestored = knowsRestored || (sn.high == 0 && sn.low == 7);
    }
    EXPECT_TRUE(knowsRestored);
    ASSERT_TRUE(waitUntil([&] { return taken(*two, "Away") >= 301; }))
        << "the restored service took " << taken(*two, "Away") << " of 301\n"
        << one->output();
    one->signal(SIGINT);
    EXPECT_EQ(one->waitForExit(), 0) << one->output();
    Process late(QEL_PERSIST_PEER, {"count", std::to_string(domain_), "Away", "307"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output();
}

// A service brought back on a history that lost changes it had put into circulation takes them
// back from a peer that got them through it. "two" runs alone under the application, which
// changes six instances (30 values each, disposes 1 and 2, unregisters 3, disposes 4 and writes
// it again, writes 5 again) and leaves; "one" comes after it, so it takes every change from
// two's stream, each named as put into circulation by two. Two's history then loses the last
// value of instance 6 and the dispose of instance 2, as a kill while it filled a range leaves it;
// back, two takes both from one, and once one is gone a late joiner of two sees each instance's
// last value and state.
TEST_F(StoredSync, ARestoredServiceTakesBackFromItsPeerWhatItPutIntoCirculationAndLost) {
    const std::string d = std::to_string(domain_);
    std::unique_ptr<RunningService> two = startTwo();
    Process app(QEL_PERSIST_PEER, {"life", d, "Circulated", "6", "1", "persistent"});
    ASSERT_EQ(app.waitForExit(90s), 0) << app.output();
    // The application's changes are sequence numbers 1..186: its values 1..180 (instance 6's
    // last, 60, is 180), the disposes of instances 1 and 2 (181, 182), the unregister of 3, the
    // dispose of 4 and its value 41, and 5's value 51 (186).
    ASSERT_TRUE(waitUntil([&] { return storedSequenceNumbers(root_ / "two").count(186) == 1; }));
    const std::set<long long> stored = storedSequenceNumbers(root_ / "two");
    std::unique_ptr<Process> one = startHost();
    ASSERT_TRUE(waitUntil([&] { return storedSequenceNumbers(root_ / "one") == stored; }))
        << one->output();
    two.reset();
    const std::vector<fs::path> history = storageFiles(root_ / "two", "PSWH");
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(cutStoredSamples(history[0], "SELECT 180 AS seq UNION SELECT 182"), "");
    two = startTwo();
    EXPECT_TRUE(waitUntil([&] { return storedSequenceNumbers(root_ / "two") == stored; }))
        << "stored " << storedSequenceNumbers(root_ / "two").size() << " of " << stored.size()
        << "\n"
        << one->output();
    one->signal(SIGINT);
    EXPECT_EQ(one->waitForExit(), 0) << one->output();
    Process late(QEL_PERSIST_PEER,
                 {"states", d, "Circulated", "6", "1:D,2:D,3:*30,4:A41,5:A51,6:A60", "persistent"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output();
}

// Of what the application's writer sends straight, its first four changes are lost.
DDS_Boolean dropFirstFour(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    static const DDS_GUID_t zero = DDS_GUID_ZERO;
    const DDS_SequenceNumber_t &sn = info->publication_sequence_number;
    return DDS_GUID_equals(&info->related_source_guid, &zero) && sn.high == 0 && sn.low <= 4;
}

// A keep-last service with storage that missed the first changes of an application fills them
// in from its peer after it took later ones of the same instances, and keeps the later ones: a
// late joiner of it alone gets each instance's last value. It took the filled samples, the
// oldest last, for its instances' latest.
TEST_F(StoredSync, AKeepLastServiceKeepsItsLatestWhenItFillsOlderSamples) {
    const std::string d = std::to_string(domain_);
    std::unique_ptr<Process> one = startHost();
    std::unique_ptr<RunningService> two =
        startTwo("<persistence_group name=\"all\" filter=\"*\"/>");
    ASSERT_EQ(DDS_DomainParticipant_set_drop_hookI(
                  PERSISTENCEService_getParticipant(two->handle()->_impl, 0), "Older",
                  dropFirstFour, nullptr),
              DDS_RETCODE_OK);
    // Ids 1 and 2 five times, the values 14, 24, 13, 23 (dropped by two), 12, ..., 10, 20 last.
    Process app(QEL_PERSIST_PEER, {"rounds", d, "Older", "2", "2", "5", "persistent"});
    ASSERT_EQ(app.waitForExit(90s), 0) << app.output();
    // Two took the last six changes straight and the first four from one's stream.
    const auto filled = [&] {
        long long count = 0;
        PERSISTENCEService_forEachSyncPeer(
            two->handle()->_impl,
            [](void *arg, const char *, const PERSISTENCEServiceTopicPeerStats *peer) {
                *static_cast<long long *>(arg) += peer->filledSampleCount;
            },
            &count);
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return filled() >= 4; })) << filled() << one->output();
    one->signal(SIGINT);
    EXPECT_EQ(one->waitForExit(), 0) << one->output();
    Process late(QEL_PERSIST_PEER, {"count", d, "Older", "2"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output();
    const std::string got = late.output();
    EXPECT_NE(got.find("valid 1 10 "), std::string::npos) << got;
    EXPECT_NE(got.find("valid 2 20 "), std::string::npos) << got;
}

TEST_F(StoredSync, ARestoredServiceFillsAPeerThatLostItsStorage) {
    restoredServiceFillsAPeerThatLostItsStorage(kKeepAllGroup);
}

// The restored service offers what it keeps in storage only a read batch at a time, and all of it.
TEST_F(StoredSync, ARestoredServiceFillsAPeerFromWhatItKeepsInStorageOnly) {
    restoredServiceFillsAPeerThatLostItsStorage(kStorageOnlyGroup);
}

void StoredSync::restoredServiceFillsAPeerThatLostItsStorage(const char *group) {
    std::unique_ptr<Process> one = startHost();
    std::unique_ptr<RunningService> two = startTwo(group);
    // Both store ids 0..5 and the dispose of id 0.
    ASSERT_EQ(publish("Lost", 5, 2), 0);
    ASSERT_TRUE(waitUntil([&] { return taken(*two, "Lost") == 6; })) << taken(*two, "Lost");
    two.reset();
    one->signal(SIGINT);
    ASSERT_EQ(one->waitForExit(), 0) << one->output();
    fs::remove_all(root_ / "one");
    fs::create_directories(root_ / "one");
    two = startTwo(group);
    one = startHost();
    ASSERT_TRUE(one->waitForOutput("running")) << one->output();
    // The host's service learns the topic from the other's writer and fills it from its stream.
    Process early(QEL_PERSIST_PEER, {"count", std::to_string(domain_), "Lost", "12"});
    ASSERT_EQ(early.waitForExit(90s), 0) << early.output();
    two.reset();
    Process late(QEL_PERSIST_PEER, {"count", std::to_string(domain_), "Lost", "6"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << one->output();
}

// Two services that exchange the acknowledgments of durable subscriptions, each serving its own
// partition: "one" the partition A, "two" the partition B, keeping the last sample of each
// instance beyond which only the durable subscription's readers hold samples back.
std::string durableSyncXml(int domain) {
    const auto service = [&](const char *name, const char *partition) {
        return std::string("<persistence_service name=\"") + name +
               "\"><synchronization><synchronize_durable_subscription>true"
               "</synchronize_durable_subscription><durable_subscription_synchronization_period>"
               "200</durable_subscription_synchronization_period></synchronization>"
               "<participant name=\"p\"><domain_id>" +
               std::to_string(domain) +
               "</domain_id><persistence_group name=\"all\" filter=\"*\"><publisher_qos>"
               "<partition><name><element>" +
               partition +
               "</element></name></partition></publisher_qos></persistence_group></participant>"
               "</persistence_service>";
    };
    return "<dds>" + service("one", "A") + service("two", "B") + "</dds>";
}

// A plain Cyclone late joiner in `partition`; the exit status: 0 once exactly `total` samples
// came.
int lateJoiner(int domain, int total, const char *partition) {
    Process late(QEL_PERSIST_PEER,
                 {"part", std::to_string(domain), "Acked", std::to_string(total), partition});
    return late.waitForExit(90s);
}

// A durable subscription whose reader took the samples from one service lets the other service
// release them too: the samples each service kept for it beyond the depth go from both, though
// its reader never read the second service.
TEST(DurableSubscriptionSync, WhatItsReaderTookFromOneServiceTheOtherLetsGo) {
    const int domain = qel::testing::reserveDomainId();
    const fs::path dir = fs::temp_directory_path() / ("qel_e2e_dursub_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "services.xml") << durableSyncXml(domain);
    auto host = [&](const char *name) {
        auto p = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "services.xml").string(), "-cfgName", name,
                                     "-verbosity", "3"});
        EXPECT_TRUE(p->waitForOutput("running")) << p->output();
        return p;
    };
    std::unique_ptr<Process> one = host("one");
    std::unique_ptr<Process> two = host("two");
    // The durable subscription "ds" of the topic, quorum 1, declared by this process.
    DDS_DomainParticipant *declaring = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    ASSERT_NE(declaring, nullptr);
    DDS_EndpointGroup_t group{};
    group.role_name = const_cast<char *>("ds");
    group.quorum_count = 1;
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(declaring, &group, "Acked"),
              DDS_RETCODE_OK);
    for (Process *p : {one.get(), two.get()}) {
        EXPECT_TRUE(
            p->waitForOutput("Adding Durable Subscription ds with quorum 1 to Topic: Acked"))
            << p->output();
    }
    // Ids 1 and 2, five rounds each: both services keep all ten for "ds".
    Process app(QEL_PERSIST_PEER, {"rounds", std::to_string(domain), "Acked", "2", "2", "5"});
    ASSERT_EQ(app.waitForExit(90s), 0);
    EXPECT_EQ(lateJoiner(domain, 10, "B"), 0);
    // The readers of "ds" (made with our DDS layer, which announces their role) take them from
    // "one" alone.
    Process durable(QEL_LATE_READER_PEER, {std::to_string(domain), "Acked", "10", "10", "A", "ds"});
    EXPECT_EQ(durable.waitForExit(90s), 0) << durable.output() << one->output();
    // Both now keep the last of each instance only.
    EXPECT_EQ(lateJoiner(domain, 2, "A"), 0);
    bool released = false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!released && std::chrono::steady_clock::now() < deadline) {
        released = lateJoiner(domain, 2, "B") == 0;
    }
    EXPECT_TRUE(released) << two->output();
    DDS_DomainParticipant_delete_contained_entities(declaring);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, declaring);
    for (Process *p : {one.get(), two.get()}) {
        p->signal(SIGINT);
        EXPECT_EQ(p->waitForExit(), 0) << p->output();
    }
    fs::remove_all(dir);
}

// How often `text` occurs in `output`.
size_t occurrences(const std::string &output, const std::string &text) {
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// Two services that hold the same samples of an application writer that has gone settle on
// their providers and stop announcing: neither reselects nor announces again, pass after pass.
// Each took the application's dispose of id 0 with id 0's sample, before ids 1..5, which left
// it missing those for a moment; it kept counting them as missing after they came, so it took
// the other as its provider again at every pass, and both announced at every pass.
TEST(SyncSelection, TwoServicesHoldingTheSameSamplesSettle) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const fs::path dir = fs::temp_directory_path() / ("qel_e2e_settle_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto service = [&](const char *name) {
        return std::string("<persistence_service name=\"") + name +
               "\"><synchronization><data_synchronization><enable>true</enable>"
               "<remote_provider_selection_period>100</remote_provider_selection_period>"
               "</data_synchronization></synchronization><participant name=\"p\"><domain_id>" +
               d +
               "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
               "</persistence_service>";
    };
    std::ofstream(dir / "services.xml") << "<dds>" + service("one") + service("two") + "</dds>";
    std::vector<std::unique_ptr<Process>> hosts;
    for (const char *name : {"one", "two"}) {
        hosts.push_back(std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "services.xml").string(), "-cfgName", name,
                                     "-verbosity", "5"}));
        ASSERT_TRUE(hosts.back()->waitForOutput("running")) << hosts.back()->output();
    }
    // Ids 0..5 (sequence numbers 1..6) once both services matched, and the dispose of id 0 (7).
    Process app(QEL_PERSIST_PEER, {"pub", d, "Settle", "5", "2"});
    ASSERT_EQ(app.waitForExit(90s), 0) << app.output();
    // The selection passes each service has run (every pass checks each provider), its
    // selections and its announcements.
    struct Counts {
        size_t passes, selections, announcements;
    };
    const auto counts = [](const Process &host) {
        const std::string out = host.output();
        return Counts{occurrences(out, "Checking provider record"),
                      occurrences(out, "New selected remote provider"),
                      occurrences(out, "Sending Sync Announcement")};
    };
    // Both announce that they hold the writer's samples through its last change (7), then run
    // 30 passes to settle, and 30 more in which nothing changes.
    for (const auto &host : hosts) {
        ASSERT_TRUE(host->waitForOutput("distance=2147483647 sn=(0,7)")) << host->output();
    }
    const auto afterPasses = [&](size_t passes) {
        std::vector<Counts> at;
        for (const auto &host : hosts) {
            const size_t from = counts(*host).passes;
            EXPECT_TRUE(waitUntil([&] { return counts(*host).passes >= from + passes; }));
            at.push_back(counts(*host));
        }
        return at;
    };
    const std::vector<Counts> settled = afterPasses(30);
    const std::vector<Counts> later = afterPasses(30);
    for (size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(later[i].selections, settled[i].selections) << "service " << i;
        EXPECT_EQ(later[i].announcements, settled[i].announcements) << "service " << i;
    }
    for (auto &host : hosts) {
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(), 0);
    }
    fs::remove_all(dir);
}

// Two services persist the same application: a plain Cyclone late joiner gets the last sample of
// each instance from each of them, a reader made with our DDS layer keeps one copy of each (it
// reads the identity records the services' writers send).
TEST(RedundantServices, APlainLateJoinerGetsEachSampleFromEachService) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_redundant_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string participant =
        "<participant name=\"p\"><domain_id>" + d +
        "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>";
    std::ofstream(dir / "services.xml")
        << "<dds><persistence_service name=\"one\">" + participant +
               "</persistence_service><persistence_service name=\"two\">" + participant +
               "</persistence_service></dds>";
    std::vector<std::unique_ptr<Process>> hosts;
    for (const char *name : {"one", "two"}) {
        hosts.push_back(std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "services.xml").string(), "-cfgName",
                                     name}));
        ASSERT_TRUE(hosts.back()->waitForOutput("running")) << hosts.back()->output();
    }
    // Ids 0..5 once both services matched, id 0 disposed: each keeps ids 1..5 alive.
    Process app(QEL_PERSIST_PEER, {"pub", d, "Redundant", "5", "2"});
    ASSERT_EQ(app.waitForExit(90s), 0);
    Process plain(QEL_PERSIST_PEER, {"count", d, "Redundant", "10"});
    EXPECT_EQ(plain.waitForExit(90s), 0) << plain.output();
    Process ours(QEL_LATE_READER_PEER, {d, "Redundant", "5", "10"});
    EXPECT_EQ(ours.waitForExit(90s), 0) << ours.output();
    const std::string taken = ours.output();
    size_t takes = 0;
    for (size_t at = taken.find("take "); at != std::string::npos;
         at = taken.find("take ", at + 1)) {
        ++takes;
    }
    EXPECT_EQ(takes, 5u) << taken;
    for (auto &host : hosts) {
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(), 0) << host->output();
    }
    fs::remove_all(dir);
}

// Changes a topic's synchronisation filter again and again on a thread of its own, as the
// synchronisation manager's event thread does, until it is destroyed.
class FilterChanger {
public:
    explicit FilterChanger(std::function<void()> change)
        : thread_([this, change = std::move(change)] {
              while (!stop_.load()) {
                  change();
                  ++changes_;
              }
          }) {}
    ~FilterChanger() {
        stop_ = true;
        thread_.join();
    }
    FilterChanger(const FilterChanger &) = delete;
    FilterChanger &operator=(const FilterChanger &) = delete;

    int changes() const { return changes_.load(); }
    // Waits (90 s at most) for `done` while the changes go on. A change that does not return for
    // a minute is a deadlock the test cannot clean up after: it says so and ends the process.
    bool waitUntil(const std::function<bool()> &done, const Process &publisher) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        int seen = changes();
        auto progressed = std::chrono::steady_clock::now();
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (changes() != seen) {
                seen = changes();
                progressed = now;
            } else if (now - progressed > 60s) {
                std::fprintf(stderr,
                             "a synchronisation filter change has not returned for 60 s after %d "
                             "changes: deadlock\n%s\n",
                             seen, publisher.output().c_str());
                std::abort();
            }
            if (now >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> changes_{0};
    std::thread thread_;
};

// The late joiner's count of every value the application wrote: each once.
void expectEachValueOnce(const qel::testing::StreamFixture &f, int total) {
    const qel::testing::Counted c = f.count(total, total);
    EXPECT_EQ(c.got, total) << "missing " << c.missing;
    EXPECT_EQ(c.duplicates, 0);
    EXPECT_EQ(c.bad, 0);
    EXPECT_EQ(c.disorder, 0);
}

// The synchronisation state knows a topic a moment before the topic's synchronisation side is
// published, and a selection pass may fall in between (seen under load: the precondition failure
// made both hosts of a catch-up test stop after a fatal error): a change for a topic without that
// side stays due for the next pass, and is no failure.
TEST(SyncFilterChange, AChangeForATopicWithoutItsSynchronisationSideWaitsForTheNextPass) {
    qel::testing::StreamFixture f("nosyncside");
    RunningService service(f.domain(), kKeepAllGroup, storedSync(f.dir()));
    ASSERT_TRUE(service.handle() != nullptr && QEL_PersistenceService_start(service.handle()));
    std::unique_ptr<Process> publisher = f.startPublisher(3, 1);
    ASSERT_TRUE(waitUntil([&] { return service.topic("all", "Stream_nosyncside") != nullptr; }))
        << publisher->output();
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    PERSISTENCEServiceTopic *topic = service.topic("all", "Stream_nosyncside");
    PERSISTENCEServiceTopicSync_delete(topic);
    qel::testing::LogCapture log;
    PERSISTENCESyncFilterChangeInfoList list;
    PERSISTENCESyncFilterChangeInfoList_initialize(&list, &topic->dwVirtualGuid, topic);
    EXPECT_EQ(PERSISTENCEServiceTopic_handleSyncContentFilterChange(topic, &list, 1),
              PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET);
    PERSISTENCESyncFilterChangeInfoList_finalize(&list);
    EXPECT_FALSE(log.contains("precondition")) << log.text();
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// A persistence reader with room for one sample: Cyclone's receive thread, delivering a sample of
// the application, waits until the topic took every sample before it (as it waits for room in a
// full history), 20 s at most; after one such wait in vain it waits no more.
struct OneSampleRoom {
    std::atomic<PERSISTENCEServiceTopic *> topic{nullptr};
    std::atomic<bool> waitedInVain{false};
};

DDS_Boolean waitForRoom(void *arg, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    auto *room = static_cast<OneSampleRoom *>(arg);
    PERSISTENCEServiceTopic *topic = room->topic.load();
    const DDS_SequenceNumber_t &sn = info->publication_sequence_number;
    const int64_t before = ((static_cast<int64_t>(sn.high) << 32) | sn.low) - 1;
    if (topic == nullptr || room->waitedInVain.load() || !info->valid_data) {
        return DDS_BOOLEAN_FALSE;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (taken(topic) < before) {
        if (std::chrono::steady_clock::now() >= deadline) {
            room->waitedInVain = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return DDS_BOOLEAN_FALSE;
}

// The synchronisation reader made again and again while the receive thread waits for the topic's
// read thread to take what came: every change returns without keeping the read thread from its
// samples, and a late joiner gets every value the application wrote, once.
TEST(SyncFilterChange, ChangesNeverKeepTheReadThreadFromTheSamplesCyclonesReceiveThreadHolds) {
    qel::testing::StreamFixture f("fullreader");
    RunningService service(f.domain(), kKeepAllGroup, storedSync(f.dir()));
    ASSERT_TRUE(service.handle() != nullptr && QEL_PersistenceService_start(service.handle()));
    OneSampleRoom room;
    ASSERT_EQ(DDS_DomainParticipant_set_drop_hookI(
                  PERSISTENCEService_getParticipant(service.handle()->_impl, 0),
                  "Stream_fullreader", waitForRoom, &room),
              DDS_RETCODE_OK);
    const int total = 300;
    std::unique_ptr<Process> publisher = f.startPublisher(total, 50);
    ASSERT_TRUE(waitUntil([&] { return service.topic("all", "Stream_fullreader") != nullptr; }))
        << publisher->output();
    PERSISTENCEServiceTopic *topic = service.topic("all", "Stream_fullreader");
    room.topic = topic;
    {
        // Changes to a selection of no remote provider.
        FilterChanger changer([&] {
            PERSISTENCESyncFilterChangeInfoList list;
            PERSISTENCESyncFilterChangeInfoList_initialize(&list, &topic->dwVirtualGuid, topic);
            EXPECT_TRUE(PERSISTENCEServiceTopic_handleSyncContentFilterChange(topic, &list, 1));
            PERSISTENCESyncFilterChangeInfoList_finalize(&list);
        });
        ASSERT_TRUE(
            changer.waitUntil([&] { return publisher->waitForOutput("done ", 0s); }, *publisher))
            << publisher->output();
        EXPECT_GT(changer.changes(), 10);
    }
    {
        // A change says, at the information verbosity, which topic's synchronisation reader it
        // makes again (with the persistence writer's virtual and physical GUIDs) and its new
        // content-filtered topic.
        const auto hex = [](const DDS_GUID_t &guid) {
            std::string text;
            for (const DDS_Octet octet : guid.value) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02X", octet);
                text += digits;
            }
            return text;
        };
        DDS_GUID_t physical;
        const DDS_InstanceHandle_t handle =
            DDS_Entity_get_instance_handle(DDS_DataWriter_as_entity(topic->ddsDataWriter));
        DDS_GUID_from_instance_handle(&physical, &handle);
        ASSERT_NE(hex(physical), hex(topic->dwVirtualGuid));
        qel::testing::LogCapture log;
        PERSISTENCESyncFilterChangeInfoList list;
        PERSISTENCESyncFilterChangeInfoList_initialize(&list, &topic->dwVirtualGuid, topic);
        EXPECT_TRUE(PERSISTENCEServiceTopic_handleSyncContentFilterChange(topic, &list, 1));
        PERSISTENCESyncFilterChangeInfoList_finalize(&list);
        EXPECT_TRUE(log.contains("Content filter change necessary for Service Topic\n"
                                 "    topic name = Stream_fullreader\n"
                                 "    Data Writer Virtual GUID = " +
                                 hex(topic->dwVirtualGuid) +
                                 "\n"
                                 "    Data Writer Physical GUID = " +
                                 hex(physical) + "\n"))
            << log.text();
        EXPECT_TRUE(log.contains("content filtered topic 'CFT_Stream_fullreader_")) << log.text();
    }
    EXPECT_FALSE(room.waitedInVain.load())
        << "the receive thread waited 20 s for the read thread during a filter change";
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    expectEachValueOnce(f, total);
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// Two synchronising services with storage, each in a host of its own, under a PERSISTENT stream.
// A service that starts late, or is killed and started again, while the application writes
// takes what it missed from the other: Cyclone gives a reader that matches a writer late none of
// the writer's history, so the other service is the only place it can come from. `reader` goes
// into the group's <reader_qos>, `history` into its writer's.
std::string syncStreamService(int domain, const std::string &name, const std::string &reader = "",
                              const std::string &history = "<kind>KEEP_ALL_HISTORY_QOS</kind>") {
    return "<persistence_service name=\"" + name +
           "\"><persistent_storage><filesystem>"
           "<directory>.</directory></filesystem><restore>true</restore></persistent_storage>"
           "<synchronization><data_synchronization><enable>true</enable>"
           "<remote_provider_selection_period>100</remote_provider_selection_period>"
           "</data_synchronization></synchronization><participant name=\"p\"><domain_id>" +
           std::to_string(domain) +
           "</domain_id><persistence_group name=\"all\" filter=\"*\"><writer_qos><history>" +
           history + "</history></writer_qos>" +
           (reader.empty() ? "" : "<reader_qos>" + reader + "</reader_qos>") +
           "</persistence_group></participant></persistence_service>";
}
// The configuration "stream" of such a service.
std::string
syncStreamConfiguration(int domain, const std::string &reader = "",
                        const std::string &history = "<kind>KEEP_ALL_HISTORY_QOS</kind>") {
    return "<dds>" + syncStreamService(domain, "stream", reader, history) + "</dds>\n";
}

// Once the application is done, the service `two` (storage in `other`) stores every value the
// application wrote, and a late joiner gets each of them once from it after `one` is gone, every
// field as the application wrote it.
void expectEveryValueIn(const qel::testing::StreamFixture &f, const fs::path &other, int total,
                        Process &publisher, Process &one, Process &two) {
    EXPECT_EQ(publisher.waitForExit(120s), 0) << publisher.output();
    EXPECT_TRUE(waitUntil([&] {
        return f.committedValues(other).size() == static_cast<size_t>(total);
    })) << "stored "
        << f.committedValues(other).size() << " of " << total << "\n"
        << two.output();
    one.signal(SIGINT);
    EXPECT_EQ(one.waitForExit(60s), 0) << one.output();
    const qel::testing::Counted got = f.count(total, total);
    EXPECT_EQ(got.got, total);
    EXPECT_EQ(got.duplicates, 0);
    EXPECT_EQ(got.bad, 0);
    EXPECT_EQ(got.missing, "-");
    two.signal(SIGINT);
    EXPECT_EQ(two.waitForExit(60s), 0) << two.output();
}

TEST(SyncCatchUp, AServiceThatMissedPartOfAStreamTakesItFromItsPeer) {
    using qel::testing::StreamFixture;
    const int total = 2000;
    struct Case {
        const char *name;
        bool runsFromStart; // killed once a quarter was acknowledged, back at a half
        const char *reader; // the persistence reader's QoS
    } cases[] = {
        {"started late", false, ""},
        {"killed and started again", true, ""},
        // What the peer sends comes faster than the persistence reader, full of the
        // application's samples, takes it: it waits for room instead of being lost.
        {"started late, with room for 16 samples in the persistence reader", false,
         "<resource_limits><max_samples>16</max_samples></resource_limits>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f("catchup_" + std::to_string(&c - cases));
        f.configFile(syncStreamConfiguration(f.domain(), c.reader));
        const fs::path other = f.dir() / "other";
        fs::create_directories(other);
        std::unique_ptr<Process> one = f.startHost();
        std::unique_ptr<Process> two = c.runsFromStart ? f.startHostIn(other) : nullptr;
        std::unique_ptr<Process> publisher = f.startPublisher(total, 10);
        const auto acked = [&](int n) {
            return waitUntil([&] { return StreamFixture::ackedOf(*publisher) >= n; });
        };
        ASSERT_TRUE(acked(total / 4)) << publisher->output();
        if (two != nullptr) {
            two->signal(SIGKILL);
            two->waitForExit();
            ASSERT_TRUE(acked(total / 2)) << publisher->output();
        }
        two = f.startHostIn(other);
        expectEveryValueIn(f, other, total, *publisher, *one, *two);
    }
}

// A service killed while it filled a range it missed, with samples stored above the range, takes
// the rest of the range from its peer once it is back: it holds every value the application
// wrote. The first service is stopped (SIGSTOP, with a lease that outlasts the stop) while the
// second comes back, so that the second stores what the application sends and none of the
// range; the application's writer keeps what it writes for the stopped service.
TEST(SyncCatchUp, AServiceKilledWhileItFillsAMissedRangeTakesTheRestOnceBack) {
    using qel::testing::StreamFixture;
    const int total = 2000;
    StreamFixture f("catchup_refill");
    f.configFile(syncStreamConfiguration(f.domain()));
    const fs::path other = f.dir() / "other";
    fs::create_directories(other);
    std::unique_ptr<Process> one =
        f.startHost({}, true, ",<Discovery><LeaseDuration>60s</LeaseDuration></Discovery>");
    std::unique_ptr<Process> two = f.startHostIn(other);
    std::unique_ptr<Process> publisher = f.startPublisher(total, 10);
    const auto acked = [&](int n) {
        return waitUntil([&] { return StreamFixture::ackedOf(*publisher) >= n; });
    };
    const auto stored = [&] { return f.committedValues(other).size(); };
    ASSERT_TRUE(acked(total / 4)) << publisher->output();
    two->signal(SIGKILL);
    two->waitForExit();
    const size_t kept = stored();
    ASSERT_TRUE(acked(total / 2)) << publisher->output();
    one->signal(SIGSTOP);
    two = f.startHostIn(other);
    // Back, it stores what the application sends past the range, and is killed again.
    const bool storedPast = waitUntil([&] { return stored() >= kept + 10; });
    two->signal(SIGKILL);
    two->waitForExit();
    one->signal(SIGCONT);
    ASSERT_TRUE(storedPast) << "stored " << stored() << ", " << kept << " before";
    two = f.startHostIn(other);
    expectEveryValueIn(f, other, total, *publisher, *one, *two);
}

// A service whose peer stops acknowledging (stopped, with a lease that outlasts the stop) while
// it takes an application's stream neither waits on its synchronisation stream nor drops a
// sample from it: what the stream could not send waits, and goes once the peer is back, and the
// peer takes every value it missed. A first application is taken by both; the second starts once
// the peer is stopped, so that it never discovers it and waits for the other service alone. The
// service's own lease is shorter than the stop: the peer often finds it lost when it wakes, and
// replaces its synchronisation reader before it finds the service again, a deletion the service
// never hears of (it did not lose the peer); the stream must not wait for that reader.
TEST(SyncStream, AServiceWhosePeerStopsAcknowledgingKeepsItsStreamAndSendsItOnceThePeerIsBack) {
    using qel::testing::StreamFixture;
    const int first = 200, total = 3000;
    StreamFixture f("stream_stopped");
    f.configFile(syncStreamConfiguration(f.domain()));
    const fs::path other = f.dir() / "other";
    fs::create_directories(other);
    std::unique_ptr<Process> one =
        f.startHost({}, true, ",<Discovery><LeaseDuration>60s</LeaseDuration></Discovery>");
    std::unique_ptr<Process> two = f.startHostIn(other, {"-verbosity", "2"});
    const auto stored = [&](const fs::path &dir) { return f.committedValues(dir).size(); };
    ASSERT_EQ(f.startPublisher(first, 10)->waitForExit(120s), 0);
    ASSERT_TRUE(waitUntil([&] {
        return stored(f.dir()) == static_cast<size_t>(first) &&
               stored(other) == static_cast<size_t>(first);
    }));
    one->signal(SIGSTOP);
    // Written at once, acknowledged at the end.
    std::unique_ptr<Process> publisher = f.startPublisher(total, total, first);
    const std::string waited = "a synchronisation reader does not acknowledge what the "
                               "synchronisation stream sends: its samples wait, in order, and go "
                               "once it does";
    const bool queued = waitUntil([&] { return two->output().find(waited) != std::string::npos; });
    one->signal(SIGCONT);
    EXPECT_TRUE(queued) << two->output();
    EXPECT_EQ(publisher->waitForExit(120s), 0) << publisher->output();
    EXPECT_TRUE(waitUntil([&] { return stored(other) == static_cast<size_t>(total); }))
        << "stored " << stored(other) << " of " << total << "\n"
        << two->output();
    EXPECT_TRUE(waitUntil([&] { return stored(f.dir()) == static_cast<size_t>(total); }))
        << "the peer stored " << stored(f.dir()) << " of " << total << "\n"
        << two->output();
    EXPECT_TRUE(two->output().find("write sync sample failure") == std::string::npos)
        << two->output();
    one->signal(SIGINT);
    EXPECT_EQ(one->waitForExit(60s), 0) << one->output();
    // Each service took the burst from the application and from its peer, instance by instance,
    // and kept it once; a late joiner gets it once.
    const qel::testing::Counted got = f.count(total, total);
    EXPECT_EQ(got.got, total);
    EXPECT_EQ(got.duplicates, 0);
    two->signal(SIGINT);
    EXPECT_EQ(two->waitForExit(60s), 0) << two->output();
    EXPECT_EQ(storedCopies(f.dir()), 0);
    EXPECT_EQ(storedCopies(other), 0);
    // Everything that waited went once the peer was back.
    EXPECT_TRUE(two->output().find("samples of the synchronisation stream were not sent") ==
                std::string::npos)
        << two->output();
}

// A keep-last service killed while it filled a range it missed, with samples stored above the
// range, takes the rest of the range from its peer once it is back, and keeps of it what is newer
// than its instances' latest. The history file of the second service, stopped once it stored the
// stream (its 7 instances' last values), is left as such a kill leaves it: the samples of two
// instances, below the last two of the stream, neither stored nor named by the reader state.
// Once the first service is gone, a late joiner gets the 7 last values from the second.
TEST(SyncCatchUp, AKeepLastServiceKilledWhileItFillsARangeTakesTheRestOnceBack) {
    using qel::testing::StreamFixture;
    const int total = 70;
    StreamFixture f("catchup_keeplast");
    f.configFile(syncStreamConfiguration(f.domain(), "",
                                         "<kind>KEEP_LAST_HISTORY_QOS</kind><depth>1</depth>"));
    const fs::path other = f.dir() / "other";
    fs::create_directories(other);
    std::unique_ptr<Process> one = f.startHost();
    std::unique_ptr<Process> two = f.startHostIn(other);
    std::unique_ptr<Process> publisher = f.startPublisher(total, 10);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output();
    ASSERT_TRUE(waitUntil([&] { return f.committedValues(other).size() == 7; })) << two->output();
    two->signal(SIGINT);
    ASSERT_EQ(two->waitForExit(60s), 0) << two->output();
    const std::vector<fs::path> history = f.files("PSWH", other);
    ASSERT_EQ(history.size(), 1u);
    // The last two instances' samples below the stream's last two.
    ASSERT_EQ(cutStoredSamples(history[0], "SELECT original_seq AS seq FROM WH_SAMPLE "
                                           "ORDER BY original_seq DESC LIMIT 2 OFFSET 2"),
              "");
    ASSERT_EQ(f.committedValues(other).size(), 5u);
    two = f.startHostIn(other);
    EXPECT_TRUE(waitUntil([&] { return f.committedValues(other).size() == 7; }))
        << "stored " << f.committedValues(other).size() << " of 7\n"
        << two->output();
    one->signal(SIGINT);
    EXPECT_EQ(one->waitForExit(60s), 0) << one->output();
    const qel::testing::Counted got = f.count(total, 7);
    EXPECT_EQ(got.got, 7);
    EXPECT_EQ(got.duplicates, 0);
    EXPECT_EQ(got.missing, "0-" + std::to_string(total - 8));
    two->signal(SIGINT);
    EXPECT_EQ(two->waitForExit(60s), 0) << two->output();
}

} // namespace
