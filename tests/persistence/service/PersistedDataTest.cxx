// What an application wrote, disposed and unregistered reaches late joiners through the running
// service exactly, in the order it was written, in memory and after a restart with storage: the
// application and the late joiners are typed Cyclone programs in processes of their own.
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "persistence/common/ServiceTopicLog.h"
#include "persistence/service/ServiceTopic.h"

#include "DatabaseTestSupport.hpp"
#include "DdsTestSupport.hpp"
#include "KeyedSample.hpp"
#include "LogCapture.hpp"
#include "RunningService.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using qel::dds::testing::PeerProcess;
using qel::dds::testing::waitFor;
using namespace qel::persistence::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PersistedData : public qel::testing::StorageFixture {
protected:
    std::string storageXml() const {
        return "<persistent_storage><filesystem><directory>" + dir_ +
               "</directory></filesystem><restore>true</restore></persistent_storage>";
    }
    // A late joiner of persist::Named in another process; whether it saw `expected` (see
    // PersistPeer "states"). `output` gets what it printed.
    static bool lateJoinerSees(int domain, const std::string &topic, const std::string &expected,
                               bool persistent, std::string &output) {
        std::vector<std::string> args = {"states", std::to_string(domain), topic, "6", expected};
        if (persistent) {
            args.push_back("persistent");
        }
        PeerProcess late(QEL_PERSIST_PEER, args);
        const int rc = late.started() ? late.wait() : -1;
        output = late.output();
        return rc == 0;
    }
    // What a topic's service took and holds, for a failure's message: its reader's counts and the
    // id:value of each valid sample its writer holds.
    static std::string describe(PERSISTENCEServiceTopic *topic) {
        std::string text = std::to_string(topic->receivedSampleCount) + " taken";
        DDS_DataReaderProtocolStatus status{};
        if (DDS_DataReader_get_datareader_protocol_status(topic->ddsDataReader, &status) ==
            DDS_RETCODE_OK) {
            text += ", " + std::to_string(status.received_sample_count) + " received, " +
                    std::to_string(status.filtered_sample_count) + " filtered, " +
                    std::to_string(status.duplicate_sample_count) + " duplicates";
        }
        text += "; held:";
        auto visit = [](void *arg, const DDS_SampleInfo *info, const DDS_SerializedSample *s) {
            if (info->valid_data) {
                const KeyedValue v = keyedValue(s->buffer);
                *static_cast<std::string *>(arg) +=
                    " " + std::to_string(v.id) + ":" + std::to_string(v.value);
            }
        };
        DDS_DataWriter_for_each_held_sampleI(topic->ddsDataWriter, visit, &text);
        return text;
    }
};

// A group's settings and what a late joiner sees of the "life" application with them.
struct LifeCase {
    const char *name;
    std::string group;
    bool synchronised;
    std::string end;
};

const std::string kAlive = "1:D,2:D,3:*30,4:A41,5:A51,6:A60";
// The application's deletion unregistered what it had not disposed.
const std::string kUnregistered = "1:D,2:D,3:U30,4:U41,5:U51,6:U60";
const std::string kKeepAll = "<writer_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind>"
                             "</history></writer_qos>";

class PersistedLife : public PersistedData, public ::testing::WithParamInterface<LifeCase> {};

// The application writes six instances with keys longer than 16 octets, disposes two, unregisters
// one, disposes one and writes it again, and exits. A late joiner sees each instance's last value
// and dispose in the application's order, whatever the group keeps, with synchronisation on or
// off, and again after the service restarted from its storage.
TEST_P(PersistedLife, DisposesReachLateJoinersInTheApplicationsOrder) {
    const LifeCase &c = GetParam();
    const std::string sync = "<synchronization><data_synchronization><enable>true</enable>"
                             "</data_synchronization></synchronization>";
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "in memory");
        for (const auto &entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        const int domain = qel::testing::reserveDomainId();
        const std::string groups =
            "<persistence_group name=\"all\" filter=\"*\">" + c.group + "</persistence_group>";
        const std::string service = (stored ? storageXml() : "") + (c.synchronised ? sync : "");
        std::string output;
        {
            RunningService running(domain, groups, service);
            ASSERT_NE(running.handle(), nullptr);
            ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
            std::vector<std::string> app = {"life", std::to_string(domain), "Life", "6", "1"};
            if (stored) {
                app.push_back("persistent");
            }
            ASSERT_EQ(runPeer(app), 0);
            EXPECT_TRUE(lateJoinerSees(domain, "Life", c.end, stored, output)) << output;
        }
        if (stored) {
            RunningService restarted(domain, groups, service);
            ASSERT_NE(restarted.handle(), nullptr);
            ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
            EXPECT_TRUE(lateJoinerSees(domain, "Life", c.end, true, output)) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PersistedLife,
    ::testing::Values(
        LifeCase{"KeepLast1", "", false, kAlive}, LifeCase{"KeepAll", kKeepAll, false, kAlive},
        LifeCase{"KeepLast3",
                 "<writer_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>3</depth>"
                 "</history></writer_qos>",
                 false, kAlive},
        LifeCase{"KeepAllSynchronised", kKeepAll, true, kAlive},
        LifeCase{"KeepAllThroughTheSampleLog",
                 kKeepAll + "<sample_logging><enable>true</enable></sample_logging>", false,
                 kAlive},
        LifeCase{"KeepAllUnregistersPropagated",
                 kKeepAll + "<propagate_unregister>true</propagate_unregister>", false,
                 kUnregistered}),
    [](const ::testing::TestParamInfo<LifeCase> &info) { return std::string(info.param.name); });

// The group's purging and how many instances a late joiner gets of an application that wrote
// ids 0..5, disposed id 0 and left (unregistering the others).
struct PurgeCase {
    const char *name;
    std::string group;
    int instances;
};

class PersistedPurge : public PersistedData, public ::testing::WithParamInterface<PurgeCase> {};

// A disposed instance goes from the persisted topic's writer, in memory and in storage, once its
// dispose was delivered, when the group purges disposed instances; else late joiners get the
// dispose. A restart from storage brings nothing of a purged instance back.
TEST_P(PersistedPurge, ADisposedInstanceGoesWhereTheGroupPurgesIt) {
    const PurgeCase &c = GetParam();
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "in memory");
        for (const auto &entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        const int domain = qel::testing::reserveDomainId();
        const std::string d = std::to_string(domain);
        const std::string groups =
            "<persistence_group name=\"all\" filter=\"*\">" + c.group + "</persistence_group>";
        const std::string service = stored ? storageXml() : "";
        auto lateJoiner = [&] {
            PeerProcess late(QEL_PERSIST_PEER,
                             {"instances", d, "Purged", std::to_string(c.instances)});
            EXPECT_EQ(late.started() ? late.wait() : -1, 0) << late.output();
        };
        std::vector<std::string> args = {"pub", d, "Purged", "5", "1"};
        if (stored) {
            args.push_back("persistent");
        }
        {
            RunningService running(domain, groups, service);
            ASSERT_NE(running.handle(), nullptr);
            ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
            ASSERT_EQ(runPeer(args), 0);
            // The dispose of id 0 was taken and re-published.
            ASSERT_TRUE(waitFor(
                [&] {
                    PERSISTENCEServiceTopic *t = running.topic("all", "Purged");
                    return t != nullptr &&
                           __atomic_load_n(&t->receivedInvalidSampleCount, __ATOMIC_RELAXED) >= 1;
                },
                60s));
            lateJoiner();
        }
        if (stored) {
            RunningService restarted(domain, groups, service);
            ASSERT_NE(restarted.handle(), nullptr);
            ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
            lateJoiner();
        }
    }
}

const std::string kPurgeAtOnce =
    "<writer_qos><writer_data_lifecycle><autopurge_disposed_instances_delay><sec>0</sec>"
    "<nanosec>0</nanosec></autopurge_disposed_instances_delay></writer_data_lifecycle>"
    "</writer_qos>";

INSTANTIATE_TEST_SUITE_P(
    Groups, PersistedPurge,
    ::testing::Values(PurgeCase{"KeptByDefault", "", 6},
                      PurgeCase{"PurgedByTheGroupsWriterQos", kPurgeAtOnce, 5},
                      PurgeCase{"PurgedByTheApplicationsServiceCleanupDelay",
                                "<use_durability_service>true</use_durability_service>", 5},
                      PurgeCase{"KeepAllPurged",
                                "<writer_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
                                "<writer_data_lifecycle><autopurge_disposed_instances_delay>"
                                "<sec>0</sec><nanosec>0</nanosec>"
                                "</autopurge_disposed_instances_delay></writer_data_lifecycle>"
                                "</writer_qos>",
                                5}),
    [](const ::testing::TestParamInfo<PurgeCase> &info) { return std::string(info.param.name); });

// Samples an earlier run logged but had not published yet are published by the next run, before
// any application writes again: a late joiner gets them with what that run persisted.
TEST_F(PersistedData, SamplesLeftInTheSampleLogArePublishedAfterARestart) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const std::string groups = "<persistence_group name=\"all\" filter=\"*\"><sample_logging>"
                               "<enable>true</enable></sample_logging></persistence_group>";
    constexpr int kWritten = 10, kLeft = 5;
    DDS_GUID_t writerGuid{};
    {
        RunningService running(domain, groups, storageXml());
        ASSERT_NE(running.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
        ASSERT_EQ(runPeer({"pub", d, "Logged", std::to_string(kWritten), "1", "persistent"}), 0);
        PERSISTENCEServiceTopic *topic = running.topic("all", "Logged");
        ASSERT_NE(topic, nullptr);
        writerGuid = topic->dwVirtualGuid;
        ASSERT_EQ(runPeer({"sub", d, "Logged", std::to_string(kWritten), "dispose", "persistent"}),
                  0);
    }
    // What a run stopped before publishing: ids 11..15 in the log of the topic's writer.
    PERSISTENCEDatabaseManager *db = PERSISTENCEDatabaseManager_new(storage(true));
    ASSERT_NE(db, nullptr);
    PERSISTENCEServiceTopicLogProperty property{};
    property.dwVirtualGuid = writerGuid;
    property.logFileSize = 1;
    property.maxDataSize = 64;
    property.logReadBatch = 16;
    property.logFlushPeriod = 100;
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db, &property);
    ASSERT_NE(log, nullptr);
    for (int id = kWritten + 1; id <= kWritten + kLeft; ++id) {
        const std::vector<DDS_Octet> bytes = keyedBytes(id, 10 * id);
        ServiceType s;
        ServiceType_initialize(&s);
        const auto length = static_cast<DDS_Long>(bytes.size());
        DDS_OctetSeq_ensure_length(&s.data, length, length);
        std::copy(bytes.begin(), bytes.end(), DDS_OctetSeq_get_contiguous_buffer(&s.data));
        std::copy(bytes.begin(), bytes.begin() + 2, s.encapsulation);
        s.key.keyHash.value[3] = static_cast<DDS_Octet>(id); // the key hash of a long key
        s.key.isValid = 1;
        DDS_SampleInfo info{};
        info.valid_data = DDS_BOOLEAN_TRUE;
        info.instance_state = DDS_ALIVE_INSTANCE_STATE;
        info.original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
        EXPECT_EQ(PERSISTENCEServiceTopicLog_addSample(log, &info, &s), 1);
        ServiceType_finalize(&s);
    }
    PERSISTENCEServiceTopicLog_delete(log);
    PERSISTENCEDatabaseManager_delete(db);

    RunningService restarted(domain, groups, storageXml());
    ASSERT_NE(restarted.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
    EXPECT_EQ(
        runPeer({"sub", d, "Logged", std::to_string(kWritten + kLeft), "dispose", "persistent"}),
        0);
}

// A type-object bound no stored column or buffer can hold refuses the service at creation, with
// the element's name, instead of overflowing the buffer of the first topic's type.
TEST_F(PersistedData, AnUnlimitedTypeObjectBoundIsRefused) {
    const int domain = qel::testing::reserveDomainId();
    for (const char *length : {"LENGTH_UNLIMITED", "-1", "4294967289", "4294967295"}) {
        SCOPED_TRACE(length);
        qel::testing::LogCapture log;
        RunningService running(domain, "<persistence_group name=\"all\" filter=\"*\"/>",
                               "<persistent_storage><filesystem><directory>" + dir_ +
                                   "</directory></filesystem><type_object_max_serialized_length>" +
                                   length +
                                   "</type_object_max_serialized_length></persistent_storage>");
        EXPECT_EQ(running.handle(), nullptr);
        EXPECT_TRUE(log.contains("type_object_max_serialized_length must be at most 1000000000"))
            << log.text();
    }
}

// Two applications write one topic under one type name with different types: each type keeps a
// group-information row of its own, with its type's identity and largest sample size, and after a
// restart a late joiner of either type gets that type's samples.
TEST_F(PersistedData, TypesOfOneNameKeepTheirOwnRowsAndSamples) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const std::string groups = "<persistence_group name=\"all\" filter=\"*\"/>";
    auto runV2 = [&](const char *role) {
        PeerProcess peer(QEL_KEYED_V2_PEER, {role, d, "Twin", "5"});
        return peer.started() ? peer.wait() : -1;
    };
    {
        RunningService running(domain, groups, storageXml());
        ASSERT_NE(running.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
        ASSERT_EQ(runPeer({"pub", d, "Twin", "5", "1", "persistent"}), 0);
        ASSERT_EQ(runV2("pub"), 0);
        ASSERT_EQ(runPeer({"sub", d, "Twin", "5", "dispose", "persistent"}), 0);
        ASSERT_EQ(runV2("sub"), 0);
    }
    const std::vector<std::string> rows =
        query("SELECT type_id, max_sample_serialized_size FROM PERSISTENCE_GROUP_INFO "
              "WHERE topic_name = 'Twin'");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].substr(0, rows[0].find('|')), rows[1].substr(0, rows[1].find('|')));
    for (const std::string &row : rows) {
        EXPECT_NE(row.substr(0, row.find('|')), "0") << row;
        EXPECT_GT(std::stol(row.substr(row.find('|') + 1)), 8) << row;
    }
    RunningService restarted(domain, groups, storageXml());
    ASSERT_NE(restarted.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
    EXPECT_EQ(runPeer({"sub", d, "Twin", "5", "dispose", "persistent"}), 0);
    EXPECT_EQ(runV2("sub"), 0);
}

// With use_durability_service, the persistence writer keeps what the application writer's
// durability service asks for (here its last 3 samples of each instance) instead of the group's
// history (the last one); without it, the group's history holds.
TEST_F(PersistedData, TheApplicationsDurabilityServiceSetsTheHistoryWhenAsked) {
    for (const bool use : {true, false}) {
        SCOPED_TRACE(use ? "use_durability_service" : "group history");
        const int domain = qel::testing::reserveDomainId();
        const std::string d = std::to_string(domain);
        RunningService running(domain, std::string("<persistence_group name=\"all\" filter=\"*\">"
                                                   "<use_durability_service>") +
                                           (use ? "true" : "false") +
                                           "</use_durability_service></persistence_group>");
        ASSERT_NE(running.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
        ASSERT_EQ(runPeer({"deep", d, "Deep", "4", "1", "3"}), 0);
        // Every sample re-published before the late joiner comes, which would get the rest live.
        // The durability service sets the persistence writer's history only: the service's reader
        // keeps all, so it takes every sample however late it takes.
        PERSISTENCEServiceTopic *topic = running.topic("all", "Deep");
        ASSERT_NE(topic, nullptr);
        ASSERT_TRUE(waitFor([&] { return topic->receivedSampleCount == 20; }, 60s))
            << describe(topic);
        PeerProcess late(QEL_PERSIST_PEER, {"count", d, "Deep", use ? "12" : "4"});
        ASSERT_TRUE(late.started());
        EXPECT_EQ(late.wait(), 0) << late.output();
    }
}

// A group's content filter keeps only the samples it passes (ids 6..20 of 0..20), with
// synchronisation on or off; one that does not fit the publication's type refuses the topic.
TEST_F(PersistedData, TheGroupsContentFilterSelectsWhatIsPersisted) {
    const std::string sync = "<synchronization><data_synchronization><enable>true</enable>"
                             "</data_synchronization></synchronization>";
    for (const bool synchronised : {false, true}) {
        SCOPED_TRACE(synchronised ? "synchronised" : "alone");
        const int domain = qel::testing::reserveDomainId();
        const std::string d = std::to_string(domain);
        RunningService running(domain,
                               "<persistence_group name=\"all\" filter=\"*\">"
                               "<content_filter>id &gt; 5</content_filter></persistence_group>",
                               synchronised ? sync : "");
        ASSERT_NE(running.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
        ASSERT_EQ(runPeer({"pub", d, "Filtered", "20", "1"}), 0);
        // The reader the application matched is enabled before its topic joins the group.
        PERSISTENCEServiceTopic *topic = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (topic = running.topic("all", "Filtered")) != nullptr; }, 60s));
        ASSERT_TRUE(waitFor([&] { return topic->receivedSampleCount >= 15; }, 60s))
            << topic->receivedSampleCount;
        PeerProcess late(QEL_PERSIST_PEER, {"count", d, "Filtered", "15"});
        ASSERT_TRUE(late.started());
        EXPECT_EQ(late.wait(), 0) << late.output();
        EXPECT_EQ(topic->receivedSampleCount, 15);
    }
    const int domain = qel::testing::reserveDomainId();
    qel::testing::LogCapture log;
    RunningService running(domain, "<persistence_group name=\"all\" filter=\"*\">"
                                   "<content_filter>weight &gt; 5</content_filter>"
                                   "</persistence_group>");
    ASSERT_NE(running.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(running.handle()));
    // It waits for a reader that never comes: its type stays resolvable.
    PeerProcess unfit(QEL_PERSIST_PEER, {"pub", std::to_string(domain), "Unfit", "2", "1"});
    EXPECT_TRUE(waitFor([&] { return log.contains("does not fit the type"); }, 60s)) << log.text();
    EXPECT_EQ(running.topic("all", "Unfit"), nullptr);
}

} // namespace
