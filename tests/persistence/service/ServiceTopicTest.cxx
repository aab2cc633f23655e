// The persisted topic on loopback, fed by a typed Cyclone program's TRANSIENT writer.
#include "persistence/service/ServiceTopic.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/ServiceTopicLog.h"
#include "persistence/service/ServiceMutex.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "persistence/sync/SyncManager.h"

#include "DatabaseTestSupport.hpp"
#include "DdsTestSupport.hpp"
#include "FailingAllocation.hpp"
#include "KeyedSample.hpp"
#include "LogCapture.hpp"
#include "PeerProcess.hpp"
#include "StateOfTopics.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/DomainParticipantFactory.h"
#include "dds/Topic.h"
#include "osapi/Sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qel::dds::testing::PeerProcess;
using qel::dds::testing::waitFor;
using namespace qel::persistence::testing;
using Bytes = std::vector<DDS_Octet>;

constexpr int kSamples = 20;

// A sample the late reader peer took, as it prints it: "take <id> <value> <original writer GUID
// in hex> <original sequence number>".
struct PeerTake {
    int id = 0;
    int value = 0;
    std::string writer;
    long long seq = 0;
};

std::vector<PeerTake> peerTakes(const std::string &output) {
    std::vector<PeerTake> takes;
    std::istringstream lines(output);
    std::string word;
    while (lines >> word) {
        if (word != "take")
            continue;
        PeerTake t;
        lines >> t.id >> t.value >> t.writer >> t.seq;
        takes.push_back(t);
    }
    return takes;
}

// A persistence group of a loaded configuration, as the service has them: `groupXml` inside a
// participant of the service "svc".
struct ConfiguredGroup {
    PERSISTENCECfgFileManager *manager = nullptr;
    PERSISTENCECfgFileTopicSet *group = nullptr;
    explicit ConfiguredGroup(const std::string &groupXml = "<persistence_group name=\"g\"/>") {
        const std::string xml = "<dds><persistence_service name=\"svc\"><participant name=\"p\">" +
                                groupXml + "</participant></persistence_service></dds>";
        const char *strings[] = {xml.c_str()};
        manager = PERSISTENCECfgFileManager_new("svc", nullptr, nullptr, strings, 1);
        if (manager != nullptr) {
            group = PERSISTENCECfgFileParticipant_getFirstTopicSet(
                PERSISTENCECfgFileApplication_getFirstParticipant(manager->serviceApp));
        }
    }
    ~ConfiguredGroup() { PERSISTENCECfgFileManager_delete(manager); }
    ConfiguredGroup(const ConfiguredGroup &) = delete;
    ConfiguredGroup &operator=(const ConfiguredGroup &) = delete;
};

// A participant of ours with the type registered and the topic made.
struct Side {
    DDS_DomainParticipant *participant = nullptr;
    DDS_Topic *topic = nullptr;
    Side(int domain, const char *topicName, DDS_TypeCode *type) {
        participant = DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory,
                                                                      domain, nullptr, nullptr, 0);
        if (participant != nullptr && DDS_DomainParticipant_register_type_code(
                                          participant, kKeyedTypeName, type) == DDS_RETCODE_OK) {
            topic = DDS_DomainParticipant_create_topic(participant, topicName, kKeyedTypeName,
                                                       nullptr, nullptr, 0);
        }
    }
    ~Side() {
        if (participant != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
        }
    }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    // What a persisted topic of the side's topic is made from: `pubData` in `group`, with the
    // topic's own publisher, subscriber and read thread, and the built-in synchronisation filter.
    PERSISTENCEServiceTopicProperty persisted(const DDS_PublicationBuiltinTopicData &pubData,
                                              PERSISTENCECfgFileTopicSet *group) const {
        return {.ddsParticipant = participant,
                .ddsTopic = topic,
                .ddsPublisher = nullptr,
                .ddsSubscriber = nullptr,
                .readThread = nullptr,
                .pubData = &pubData,
                .dwVirtualGuid = nullptr,
                .drVirtualGuid = nullptr,
                .dbManager = nullptr,
                .recordedBefore = 0,
                .cfgTopicSet = group,
                .syncListener = nullptr,
                .enableSyncBuiltinFilter = 1,
                .durableSubscriptions = nullptr};
    }

    // A reliable TRANSIENT writer on the side's topic, in a publisher of its own, with what
    // `shape` changes of that QoS.
    DDS_DataWriter *transientWriter(const std::function<void(DDS_DataWriterQos &)> &shape) const {
        DDS_Publisher *pub =
            DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr, 0);
        if (pub == nullptr)
            return nullptr;
        DDS_DataWriterQos q;
        DDS_DataWriterQos_initialize(&q);
        DDS_Publisher_get_default_datawriter_qos(pub, &q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
        shape(q);
        DDS_DataWriter *writer = DDS_Publisher_create_datawriter(pub, topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return writer;
    }
};

PERSISTENCEServiceTopic *newTopic(const PERSISTENCEServiceTopicProperty &property) {
    return PERSISTENCEServiceTopic_new(&property);
}

// A reliable, keep-all TRANSIENT reader of ours on the side's topic, in a subscriber of its own.
DDS_DataReader *transientReader(Side &side) {
    DDS_Subscriber *sub =
        DDS_DomainParticipant_create_subscriber(side.participant, nullptr, nullptr, 0);
    DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_Subscriber_get_default_datareader_qos_w_topic_name(sub, &q, "");
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        sub, DDS_Topic_as_topicdescription(side.topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return reader;
}

// A valid sample as a reader sees it: its bytes, the writer that sent it and the identity it
// carries (original writer and sequence number).
struct Copy {
    Bytes bytes;
    std::string sender;
    std::string writer;
    long long seq = 0;
};

// A TRANSIENT reader of ours that only reads, so keeps every copy of a sample: reads neither drop
// a copy whose identity was handed out before nor record one.
class CopiesReader {
public:
    explicit CopiesReader(Side &side) { reader_ = transientReader(side); }
    bool ok() const { return reader_ != nullptr; }
    // The valid samples read so far.
    const std::vector<Copy> &poll() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_NOT_READ_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_FALSE) == DDS_RETCODE_OK) {
            for (DDS_Long i = 0; i < count; ++i) {
                const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
                if (!info->valid_data)
                    continue;
                DDS_GUID_t sender;
                DDS_GUID_from_instance_handle(&sender, &info->publication_handle);
                const DDS_SequenceNumber_t &sn = info->original_publication_virtual_sequence_number;
                got_.push_back(
                    {Bytes(samples[i].buffer, samples[i].buffer + samples[i].length),
                     guidHex(sender), guidHex(info->original_publication_virtual_guid),
                     (static_cast<long long>(sn.high) << 32) | static_cast<long long>(sn.low)});
            }
            DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        }
        return got_;
    }

private:
    DDS_DataReader *reader_ = nullptr;
    std::vector<Copy> got_;
};

// Samples of a typed Cyclone program's TRANSIENT writer are taken by the persisted topic and
// re-published unchanged: a reader that keeps every copy has each sample twice, from the
// application's writer and from the persisted topic's, with the same bytes and the same identity
// (the application writer's GUID and sequence number).
TEST(PersistedTopic, TakesTheApplicationsSamplesAndRepublishesTheirBytes) {
    const int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(keyedType());
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    {
        Side service(domain, "Persisted", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, &group));
        ASSERT_NE(topic, nullptr);

        Side witnessSide(domain, "Persisted", type.get());
        CopiesReader witness(witnessSide);
        ASSERT_TRUE(witness.ok());
        PeerProcess app(QEL_PERSIST_PEER, {"pub", std::to_string(domain), "Persisted",
                                           std::to_string(kSamples), "2"});
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
        ASSERT_TRUE(waitFor([&] { return topic->receivedSampleCount == kSamples + 1; },
                            std::chrono::seconds(60)))
            << topic->receivedSampleCount;
        const size_t copies = 2 * (kSamples + 1);
        ASSERT_TRUE(
            waitFor([&] { return witness.poll().size() >= copies; }, std::chrono::seconds(60)))
            << witness.poll().size();
        EXPECT_EQ(witness.poll().size(), copies);
        // By identity: the application's copy (sent under its own identity) and one other.
        std::map<std::pair<std::string, long long>, std::vector<const Copy *>> byIdentity;
        std::set<std::string> writers;
        for (const Copy &c : witness.poll()) {
            byIdentity[{c.writer, c.seq}].push_back(&c);
            writers.insert(c.writer);
        }
        ASSERT_EQ(writers.size(), 1u);
        const std::string appWriter = *writers.begin();
        EXPECT_NE(appWriter, guidHex(DDS_GUID_UNKNOWN));
        EXPECT_EQ(byIdentity.size(), static_cast<size_t>(kSamples + 1));
        std::set<int32_t> ids;
        for (const auto &[identity, copies] : byIdentity) {
            ASSERT_EQ(copies.size(), 2u) << identity.second;
            const Copy &a = *copies[0], &b = *copies[1];
            EXPECT_NE(a.sender, b.sender) << identity.second;
            EXPECT_TRUE(a.sender == appWriter || b.sender == appWriter) << identity.second;
            EXPECT_EQ(a.bytes, b.bytes) << identity.second;
            // The application wrote id 0..n in order, as sequence numbers 1..n + 1.
            const KeyedValue v = keyedValue(a.bytes.data());
            EXPECT_EQ(identity.second, v.id + 1);
            EXPECT_EQ(a.bytes, keyedBytes(v.id, 10 * v.id)) << identity.second;
            ids.insert(v.id);
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(kSamples + 1));
        PERSISTENCEServiceTopicStats stats{};
        ASSERT_EQ(PERSISTENCEServiceTopic_getStats(topic, &stats), 1);
        EXPECT_EQ(stats.lostSampleCount, 0);
        PERSISTENCEServiceTopic_delete(topic);
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// After the application's writer has gone, a plain Cyclone TRANSIENT reader that joins late gets
// every sample from the persisted topic, and the dispose only when disposes are propagated.
TEST(PersistedTopic, LateJoinerGetsTheSamplesAfterTheApplicationWriterHasGone) {
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    for (const bool propagateDispose : {true, false}) {
        SCOPED_TRACE(propagateDispose ? "propagate_dispose" : "no propagate_dispose");
        const int domain = qel::testing::reserveDomainId();
        ConfiguredGroup configured;
        ASSERT_NE(configured.group, nullptr);
        PERSISTENCECfgFileTopicSet &group = *configured.group;
        group.settings.propagateDispose = propagateDispose ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        {
            Side service(domain, "LateJoined", type.get());
            ASSERT_NE(service.topic, nullptr);
            PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, &group));
            ASSERT_NE(topic, nullptr);
            {
                PeerProcess app(QEL_PERSIST_PEER, {"pub", std::to_string(domain), "LateJoined",
                                                   std::to_string(kSamples), "1"});
                ASSERT_TRUE(app.started());
                ASSERT_EQ(app.wait(), 0) << app.output();
            }
            ASSERT_TRUE(waitFor([&] { return topic->receivedSampleCount == kSamples + 1; },
                                std::chrono::seconds(60)))
                << topic->receivedSampleCount;
            // The dispose, also when the persisted topic's own copy of the instance's sample
            // came after it.
            ASSERT_TRUE(waitFor([&] { return topic->receivedInvalidSampleCount > 0; },
                                std::chrono::seconds(60)));
            PeerProcess late(QEL_PERSIST_PEER,
                             {"sub", std::to_string(domain), "LateJoined", std::to_string(kSamples),
                              propagateDispose ? "dispose" : "alive"});
            ASSERT_TRUE(late.started());
            EXPECT_EQ(late.wait(), 0) << late.output();
            PERSISTENCEServiceTopic_delete(topic);
        }
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// With storage, the persisted topic's history is in its writer-history database: a persisted
// topic created again with restore on serves a late joiner what the first one persisted, one
// created with restore off starts empty.
class PersistedTopicStorage : public qel::testing::StorageFixture {
protected:
    // Rows of the writer history of the topic of writer GUID `guid` that meet `where`.
    int storedSamples(const DDS_GUID_t &guid, const std::string &where = "1") const {
        const std::string path = dir_ + "/PSWH" + qel::testing::guidText(guid) + ".db";
        sqlite3 *db = nullptr;
        int rows = -1;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM WH_SAMPLE WHERE " + where).c_str(), -1,
                               &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            rows = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }
};

TEST_F(PersistedTopicStorage, LateJoinerGetsWhatAnEarlierRunPersistedOnlyWithRestore) {
    const int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    const DDS_GUID_t writerGuid = qel::testing::guidOf(7);
    const DDS_GUID_t readerGuid = qel::testing::guidOf(40);
    // One run of the service side: its database manager and the persisted topic.
    auto run = [&](bool restore, auto &&during) {
        PERSISTENCEDatabaseManager *db = PERSISTENCEDatabaseManager_new(storage(restore));
        ASSERT_NE(db, nullptr);
        {
            Side service(domain, "Stored", type.get());
            ASSERT_NE(service.topic, nullptr);
            PERSISTENCEServiceTopicProperty property = service.persisted(pubData, &group);
            property.dwVirtualGuid = &writerGuid;
            property.drVirtualGuid = &readerGuid;
            property.dbManager = db;
            PERSISTENCEServiceTopic *topic = newTopic(property);
            ASSERT_NE(topic, nullptr);
            EXPECT_EQ(topic->persistentTopic, 1);
            during(topic);
            PERSISTENCEServiceTopic_delete(topic);
        }
        PERSISTENCEDatabaseManager_delete(db);
    };
    run(true, [&](PERSISTENCEServiceTopic *topic) {
        PeerProcess app(QEL_PERSIST_PEER, {"pub", std::to_string(domain), "Stored",
                                           std::to_string(kSamples), "1", "persistent"});
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
        ASSERT_TRUE(waitFor([&] { return topic->receivedInvalidSampleCount > 0; },
                            std::chrono::seconds(60)));
        // Stored as each batch is sent, not only when the topic goes.
        EXPECT_TRUE(waitFor([&] { return storedSamples(writerGuid) == kSamples + 1; },
                            std::chrono::seconds(60)))
            << storedSamples(writerGuid);
    });
    // The last sample of every instance, the disposed one's dispose included, each under the
    // application writer's identity.
    EXPECT_EQ(storedSamples(writerGuid), kSamples + 1);
    EXPECT_EQ(storedSamples(writerGuid, "original_guid IS NOT NULL AND original_seq > 0"),
              kSamples + 1);
    run(true, [&](PERSISTENCEServiceTopic *) {
        PeerProcess late(QEL_PERSIST_PEER, {"sub", std::to_string(domain), "Stored",
                                            std::to_string(kSamples), "dispose", "persistent"});
        // A reader of ours sees the restored samples under the application writer's identity
        // (id k was its sample k + 1), not the service writer's.
        PeerProcess ours(
            QEL_LATE_READER_PEER,
            {std::to_string(domain), "Stored", std::to_string(kSamples), std::to_string(kSamples)});
        ASSERT_TRUE(late.started() && ours.started());
        EXPECT_EQ(late.wait(), 0) << late.output();
        EXPECT_EQ(ours.wait(), 0) << ours.output();
        std::multiset<std::string> writers;
        for (const PeerTake &t : peerTakes(ours.output())) {
            writers.insert(t.writer);
            EXPECT_EQ(t.seq, t.id + 1) << ours.output();
        }
        ASSERT_EQ(writers.size(), static_cast<size_t>(kSamples)) << ours.output();
        EXPECT_EQ(writers.count(*writers.begin()), writers.size()) << ours.output();
        EXPECT_EQ(writers.count(guidHex(writerGuid)), 0u) << ours.output();
    });
    EXPECT_EQ(storedSamples(writerGuid), kSamples + 1);
    run(false, [&](PERSISTENCEServiceTopic *) { EXPECT_EQ(storedSamples(writerGuid), 0); });

    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// With the sample log on, received samples reach the persistence writer through the log and its
// publication thread: the late joiner gets the same as without it.
TEST_F(PersistedTopicStorage, LateJoinerGetsTheSamplesThroughTheSampleLog) {
    const int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    group.settings.loggingEnabled = DDS_BOOLEAN_TRUE;
    group.settings.logFileSize = 0; // a data file per sample
    const DDS_GUID_t writerGuid = qel::testing::guidOf(11);
    PERSISTENCEDatabaseManager *db = PERSISTENCEDatabaseManager_new(storage(false));
    ASSERT_NE(db, nullptr);
    {
        Side service(domain, "Logged", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopicProperty property = service.persisted(pubData, &group);
        property.dwVirtualGuid = &writerGuid;
        property.dbManager = db;
        PERSISTENCEServiceTopic *topic = newTopic(property);
        ASSERT_NE(topic, nullptr);
        ASSERT_NE(topic->logging, nullptr);
        PeerProcess app(QEL_PERSIST_PEER, {"pub", std::to_string(domain), "Logged",
                                           std::to_string(kSamples), "1", "persistent"});
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
        // The late joiner comes once the publication thread has written the dispose: one coming
        // earlier would rightly see instance 0 alive before its dispose.
        ASSERT_TRUE(waitFor([&] { return storedSamples(writerGuid, "key_only = 1") == 1; },
                            std::chrono::seconds(60)));
        PeerProcess late(QEL_PERSIST_PEER, {"sub", std::to_string(domain), "Logged",
                                            std::to_string(kSamples), "dispose", "persistent"});
        ASSERT_TRUE(late.started());
        EXPECT_EQ(late.wait(), 0) << late.output();
        long long write = -1, read = -1, row = -1, flushed = -1;
        PERSISTENCEServiceTopicLog_getPositions(topic->logging, &write, &read, &row, &flushed);
        EXPECT_GE(write, kSamples); // every sample went through its own data file
        PERSISTENCEServiceTopic_delete(topic);
    }
    PERSISTENCEDatabaseManager_delete(db);
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// A TRANSIENT writer keeps the last sample of each instance for late joiners, its dispose
// replacing it, also when nothing else in the process holds the instance between the writes.
TEST(WriterHistory, LateJoinerGetsTheLastOfEachInstanceAndTheDispose) {
    const int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(keyedType());
    {
        Side side(domain, "History", type.get());
        ASSERT_NE(side.topic, nullptr);
        DDS_DataWriter *writer = side.transientWriter([](DDS_DataWriterQos &q) {
            q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
            q.history.depth = 1;
        });
        ASSERT_NE(writer, nullptr);
        auto write = [&](const Bytes &b, bool dispose) {
            DDS_SerializedSample s = {b.data(), static_cast<DDS_UnsignedLong>(b.size()),
                                      DDS_BOOLEAN_FALSE, nullptr};
            return dispose ? DDS_DataWriter_dispose_serialized(writer, &s, nullptr)
                           : DDS_DataWriter_write_serialized(writer, &s, nullptr);
        };
        for (int id = 0; id <= kSamples; ++id) {
            ASSERT_EQ(write(keyedBytes(id, 10 * id + 1), false), DDS_RETCODE_OK); // replaced
            ASSERT_EQ(write(keyedBytes(id, 10 * id), false), DDS_RETCODE_OK);
        }
        ASSERT_EQ(write(keyedBytes(0, 0), true), DDS_RETCODE_OK);
        PeerProcess late(QEL_PERSIST_PEER, {"sub", std::to_string(domain), "History",
                                            std::to_string(kSamples), "dispose"});
        ASSERT_TRUE(late.started());
        EXPECT_EQ(late.wait(), 0) << late.output();
    }
}

// The related source GUID a sample came with reaches a late joiner only when the group
// propagates it; the sample keeps its original writer's identity either way.
TEST(PersistedTopic, RelatedSourceGuidIsRepublishedOnlyWhenTheGroupPropagatesIt) {
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    const DDS_GUID_t original = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 2}};
    const DDS_GUID_t related = {{9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 0, 0, 1, 2}};
    for (const bool propagate : {true, false}) {
        SCOPED_TRACE(propagate ? "propagated" : "not propagated");
        const int domain = qel::testing::reserveDomainId();
        ConfiguredGroup configured(
            std::string("<persistence_group name=\"g\"><propagate_related_source_guid>") +
            (propagate ? "true" : "false") +
            "</propagate_related_source_guid></persistence_group>");
        ASSERT_NE(configured.group, nullptr);
        Side service(domain, "Related", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, configured.group));
        ASSERT_NE(topic, nullptr);
        {
            Side app(domain, "Related", type.get());
            // Deleting the writer must not dispose the instance: the group propagates disposes,
            // and the dispose would replace the sample in the persistence writer's history.
            DDS_DataWriter *writer = app.transientWriter([](DDS_DataWriterQos &q) {
                q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
            });
            ASSERT_NE(writer, nullptr);
            const Bytes b = keyedBytes(1, 10);
            DDS_SerializedSample s = {b.data(), static_cast<DDS_UnsignedLong>(b.size()),
                                      DDS_BOOLEAN_FALSE, nullptr};
            DDS_WriteParams_t params;
            DDS_WriteParams_t_initialize(&params);
            params.identity.writer_guid = original;
            params.identity.sequence_number = {0, 7};
            params.related_source_guid = related;
            ASSERT_TRUE(waitFor(
                [&] {
                    return DDS_DataWriter_write_serialized(writer, &s, &params) == DDS_RETCODE_OK &&
                           topic->receivedSampleCount == 1;
                },
                std::chrono::seconds(60)))
                << topic->receivedSampleCount;
        }
        Side late(domain, "Related", type.get());
        DDS_DataReader *reader = transientReader(late);
        ASSERT_NE(reader, nullptr);
        DDS_SampleInfo got;
        ASSERT_TRUE(waitFor(
            [&] {
                DDS_SerializedSample *samples = nullptr;
                DDS_Long count = 0;
                struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
                if (DDS_DataReader_read_or_take_serialized(
                        reader, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
                        DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                        DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)
                    return false;
                const bool any = count > 0;
                if (any)
                    got = *DDS_SampleInfoSeq_get_reference(&infos, 0);
                DDS_DataReader_return_loan_serialized(reader, samples, &infos);
                return any;
            },
            std::chrono::seconds(60)));
        EXPECT_TRUE(DDS_GUID_equals(&got.original_publication_virtual_guid, &original));
        EXPECT_TRUE(
            DDS_GUID_equals(&got.related_source_guid, propagate ? &related : &DDS_GUID_UNKNOWN));
        PERSISTENCEServiceTopic_delete(topic);
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// A reader that asks more than the persistence writer offers is named in the log with the
// policy; the writer is there for the host through the topic.
TEST(PersistedTopic, AReaderTheWriterCannotServeIsLoggedWithThePolicy) {
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    const int domain = qel::testing::reserveDomainId();
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    qel::testing::LogCapture log;
    Side service(domain, "Demanding", type.get());
    ASSERT_NE(service.topic, nullptr);
    PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, configured.group));
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(PERSISTENCEServiceTopic_getDataWriter(topic), topic->ddsDataWriter);
    {
        Side reader(domain, "Demanding", type.get());
        DDS_Subscriber *sub =
            DDS_DomainParticipant_create_subscriber(reader.participant, nullptr, nullptr, 0);
        DDS_DataReaderQos q;
        DDS_DataReaderQos_initialize(&q);
        DDS_Subscriber_get_default_datareader_qos_w_topic_name(sub, &q, "");
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
        EXPECT_NE(DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(reader.topic),
                                                   &q, nullptr, 0),
                  nullptr);
        DDS_DataReaderQos_finalize(&q);
        EXPECT_TRUE(waitFor(
            [&] {
                return log.contains("PERSISTENCEServiceTopic_onOfferedIncompatibleQos: "
                                    "PRSTDataWriter (Topic: Demanding) received "
                                    "onOfferedIncompatibleQos -> lastPolicyId=2 "
                                    "lastPolicy=DURABILITY");
            },
            std::chrono::seconds(60)))
            << log.text();
    }
    PERSISTENCEServiceTopic_delete(topic);
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// A sample that cannot be re-published is counted, not only logged.
TEST(PersistedTopic, SampleThatCannotBeRepublishedIsCountedAsLost) {
    const qel::testing::OwnedTypeCode type(keyedType());
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    {
        Side service(qel::testing::reserveDomainId(), "PersistLost", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, &group));
        ASSERT_NE(topic, nullptr);
        ServiceType *sample = ServiceTypePluginSupport_create_data();
        ASSERT_NE(sample, nullptr);
        ASSERT_TRUE(DDS_OctetSeq_set_length(&sample->data, 2)); // shorter than its own header
        DDS_SampleInfo info{};
        info.valid_data = DDS_BOOLEAN_TRUE;
        EXPECT_EQ(PERSISTENCEServiceTopic_writeSample(topic, &info, sample, 0), 0);
        PERSISTENCEServiceTopicStats stats{};
        ASSERT_EQ(PERSISTENCEServiceTopic_getStats(topic, &stats), 1);
        EXPECT_EQ(stats.lostSampleCount, 1);
        EXPECT_EQ(topic->receivedSampleCount, 1);
        ServiceTypePluginSupport_destroy_data(sample);
        PERSISTENCEServiceTopic_delete(topic);
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// Whether `mutex` is free: taken without waiting from another thread (a mutex is re-entrant for
// its holder, so this thread could take one it had left taken).
bool freeForAnotherThread(QELOsapiSemaphore *mutex) {
    bool free = false;
    std::thread other([&] {
        const QELNtpTime noWait = QEL_NTP_TIME_ZERO;
        free = QELOsapiSemaphore_take(mutex, &noWait) == QEL_OSAPI_SEMAPHORE_STATUS_OK;
        if (free) {
            QELOsapiSemaphore_give(mutex);
        }
    });
    other.join();
    return free;
}

// A group read through the reader's listener takes and re-publishes under the listener mutex on
// the thread that delivers, here the writing one. The work under it can throw (the message of a
// full history is put together in strings): an allocation failing anywhere in it leaves the mutex
// free, or the topic's disable would wait for it for ever.
TEST(PersistedTopic, AFailedAllocationInTheListenerLeavesItsMutexFree) {
    using qel::router::testing::FailingAllocation;
    const int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(keyedType());
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "1", 1);
    // The persistence writer keeps all of one instance: a sample of another is refused.
    ConfiguredGroup configured(
        "<persistence_group name=\"g\"><use_wait_set>false</use_wait_set><writer_qos><history>"
        "<kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits><max_instances>1"
        "</max_instances></resource_limits></writer_qos></persistence_group>");
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
    ASSERT_NE(configured.group, nullptr);
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    {
        Side service(domain, "PersistListened", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, configured.group));
        ASSERT_NE(topic, nullptr);
        ASSERT_NE(topic->_listenerMutex, nullptr);
        Side app(domain, "PersistListened", type.get());
        ASSERT_NE(app.topic, nullptr);
        DDS_DataWriter *writer = app.transientWriter(
            [](DDS_DataWriterQos &q) { q.history.kind = DDS_KEEP_ALL_HISTORY_QOS; });
        ASSERT_NE(writer, nullptr);
        const Bytes kept = keyedBytes(1, 10);
        const Bytes refused = keyedBytes(2, 20);
        auto write = [&](const Bytes &b) {
            const DDS_SerializedSample s = {b.data(), static_cast<DDS_UnsignedLong>(b.size()),
                                            DDS_BOOLEAN_FALSE, nullptr};
            return DDS_DataWriter_write_serialized(writer, &s, nullptr) == DDS_RETCODE_OK;
        };
        ASSERT_TRUE(waitFor([&] { return write(kept) && topic->receivedSampleCount > 0; },
                            std::chrono::seconds(60)));
        // Matched: from now on the listener runs within each write.
        qel::testing::LogCapture log;
        const int before = topic->receivedSampleCount;
        ASSERT_TRUE(write(refused));
        ASSERT_EQ(topic->receivedSampleCount, before + 1) << "not delivered within the write";
        ASSERT_TRUE(log.contains("history is full")) << log.text();
        for (int nth = 1;; ++nth) {
            topic->_historyFull = 0; // its message is due again
            int failed = 0;
            {
                FailingAllocation failing(FailingAllocation::anySize, nth,
                                          FailingAllocation::Counted::everyAllocation);
                write(refused);
                failed = failing.failed();
            }
            ASSERT_TRUE(freeForAnotherThread(topic->_listenerMutex)) << "allocation " << nth;
            if (failed == 0) {
                break;
            }
        }
        auto deleted = std::async(std::launch::async, [&] {
            PERSISTENCEServiceTopic_delete(topic);
            return true;
        });
        if (deleted.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the topic's disable waits for a listener mutex left taken";
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// The test read delay comes from the environment at creation, in milliseconds, and only for a
// topic that synchronises.
TEST(PersistedTopicCreation, TheTestReadDelayIsReadOnlyWithSynchronisation) {
    const qel::testing::OwnedTypeCode type(keyedType());
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    PERSISTENCEServiceTopicSyncListener hooks{}; // no hook: nothing is told
    const char *kDelay = "QEL_PERSISTENCE_SERVICE_TEST_READ_DELAY";
    struct Case {
        const char *value; // nullptr: unset
        bool synchronised;
        int64_t sec;
        uint32_t frac;
    } cases[] = {
        {"1500", true, 1, 0x80000000u},
        {"1500", false, 0, 0},
        {"abc", true, 0, 0},
        {nullptr, true, 0, 0},
    };
    {
        Side service(qel::testing::reserveDomainId(), "Delayed", type.get());
        ASSERT_NE(service.topic, nullptr);
        for (const Case &c : cases) {
            if (c.value != nullptr) {
                setenv(kDelay, c.value, 1);
            } else {
                unsetenv(kDelay);
            }
            PERSISTENCEServiceTopicProperty property = service.persisted(pubData, configured.group);
            property.syncListener = c.synchronised ? &hooks : nullptr;
            PERSISTENCEServiceTopic *topic = newTopic(property);
            unsetenv(kDelay);
            ASSERT_NE(topic, nullptr);
            EXPECT_EQ(topic->testReadDelay.sec, c.sec) << (c.value ? c.value : "unset");
            EXPECT_EQ(topic->testReadDelay.frac, c.frac) << (c.value ? c.value : "unset");
            PERSISTENCEServiceTopic_delete(topic);
        }
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// A creation that fails after the synchronisation state learnt of the topic leaves the topic to
// the state's owner, which a selection pass may still call it through: it is not freed under it.
// It is undone with the process-wide service lock given, so that another service of the process
// can go on making its topics meanwhile.
TEST(PersistedTopicCreation, AFailureAfterTheStateKnowsTheTopicLeavesItToTheManager) {
    const qel::testing::OwnedTypeCode type(keyedType());
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    StateOfTopics state;
    PERSISTENCEServiceTopicSyncListener hooks = state.hooks();
    {
        Side service(qel::testing::reserveDomainId(), "FailsLate", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopicProperty property = service.persisted(pubData, configured.group);
        property.syncListener = &hooks;
        bool failedLate = false;
        for (state.failAfter = 1; !failedLate && state.failAfter < 2000; ++state.failAfter) {
            state.known = nullptr;
            PERSISTENCEServiceTopic *topic = newTopic(property);
            const int failed = state.disarm();
            if (topic != nullptr) {
                PERSISTENCEServiceTopic_delete(topic);
            }
            if (failed == 0) {
                break; // no allocation after the state learnt of the topic failed it
            }
            if (topic != nullptr || state.known == nullptr) {
                continue;
            }
            failedLate = true;
            // What a selection pass does with what the state knows.
            PERSISTENCESyncFilterChangeInfoList list;
            ASSERT_TRUE(PERSISTENCESyncFilterChangeInfoList_initialize(
                &list, &state.known->dwVirtualGuid, state.known));
            PERSISTENCEServiceTopic_handleSyncContentFilterChange(state.known, &list, 1);
            PERSISTENCESyncFilterChangeInfoList_finalize(&list);
            EXPECT_EQ(state.retired, std::vector<PERSISTENCEServiceTopic *>{state.known});
            EXPECT_EQ(state.lockFreeWhenRetired, std::vector<bool>{true});
        }
        EXPECT_TRUE(failedLate) << "no creation failed after the state learnt of its topic";
        // The manager's thread is gone: what it was left goes.
        for (PERSISTENCEServiceTopic *topic : state.retired) {
            PERSISTENCEServiceTopic_delete(topic);
        }
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// The topic's publisher and subscriber get the group's QoS, with auto-enable off (the topic
// enables its endpoints itself once everything that handles their samples exists), and its
// writer starts from the group's writer QoS.
TEST(PersistedTopicCreation, PublisherAndSubscriberGetTheGroupsQos) {
    const qel::testing::OwnedTypeCode type(keyedType());
    ConfiguredGroup configured("<persistence_group name=\"g\"><writer_qos><history>"
                               "<kind>KEEP_ALL_HISTORY_QOS</kind></history></writer_qos>"
                               "</persistence_group>");
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    auto name = [](DDS_PartitionQosPolicy &p) {
        return DDS_StringSeq_get_length(&p.name) == 1
                   ? std::string(*DDS_StringSeq_get_reference(&p.name, 0))
                   : std::string("(not one name)");
    };
    DDS_PublisherQos pub;
    DDS_SubscriberQos sub;
    DDS_PublisherQos_initialize(&pub);
    DDS_SubscriberQos_initialize(&sub);
    DDS_StringSeq_ensure_length(&pub.partition.name, 1, 1);
    DDS_String_replace(DDS_StringSeq_get_reference(&pub.partition.name, 0), "Out");
    DDS_StringSeq_ensure_length(&sub.partition.name, 1, 1);
    DDS_String_replace(DDS_StringSeq_get_reference(&sub.partition.name, 0), "In");
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_assertCachedPublisherQos(&group, &pub), 1);
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_assertCachedSubscriberQos(&group, &sub), 1);
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    {
        Side service(qel::testing::reserveDomainId(), "Grouped", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, &group));
        ASSERT_NE(topic, nullptr);
        ASSERT_EQ(DDS_Publisher_get_qos(topic->_ddsPublisher, &pub), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_Subscriber_get_qos(topic->_ddsSubscriber, &sub), DDS_RETCODE_OK);
        EXPECT_EQ(name(pub.partition), "Out");
        EXPECT_EQ(name(sub.partition), "In");
        EXPECT_FALSE(pub.entity_factory.autoenable_created_entities);
        EXPECT_FALSE(sub.entity_factory.autoenable_created_entities);
        DDS_DataWriterQos wq;
        DDS_DataWriterQos_initialize(&wq);
        ASSERT_EQ(DDS_DataWriter_get_qos(topic->ddsDataWriter, &wq), DDS_RETCODE_OK);
        EXPECT_EQ(wq.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
        DDS_DataWriterQos_finalize(&wq);
        PERSISTENCEServiceTopic_delete(topic);
    }
    DDS_PublisherQos_finalize(&pub);
    DDS_SubscriberQos_finalize(&sub);
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// Makes the persisted topics of `participant` fail once their writer exists: the participant's
// default makes their reader accept both representations, which the writer cannot match.
bool refuseReaderRepresentation(DDS_DomainParticipant *participant) {
    DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_DomainParticipant_get_default_datareader_qos(participant, &q);
    DDS_DataRepresentationIdSeq_set_length(&q.representation.value, 2);
    *DDS_DataRepresentationIdSeq_get_reference(&q.representation.value, 0) =
        DDS_XCDR_DATA_REPRESENTATION;
    *DDS_DataRepresentationIdSeq_get_reference(&q.representation.value, 1) =
        DDS_XCDR2_DATA_REPRESENTATION;
    const bool set =
        DDS_DomainParticipant_set_default_datareader_qos(participant, &q) == DDS_RETCODE_OK;
    DDS_DataReaderQos_finalize(&q);
    return set;
}

// A creation that fails part way leaves none of its entities behind.
TEST(PersistedTopicCreation, RefusedReaderRepresentationLeavesNoEntity) {
    const qel::testing::OwnedTypeCode type(keyedType());
    Side service(qel::testing::reserveDomainId(), "PersistRefused", type.get());
    ASSERT_NE(service.topic, nullptr);
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    PERSISTENCECfgFileTopicSet &group = *configured.group;
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    ASSERT_TRUE(refuseReaderRepresentation(service.participant));

    EXPECT_EQ(newTopic(service.persisted(pubData, &group)), nullptr);
    // No publisher, subscriber, writer or reader stays: the participant can be emptied.
    EXPECT_EQ(DDS_DomainParticipant_delete_topic(service.participant, service.topic),
              DDS_RETCODE_OK);
    service.topic = nullptr;
    EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                              service.participant),
              DDS_RETCODE_OK);
    service.participant = nullptr;

    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// Another service of the process delivers samples to a reader whose drop hook takes the
// process-wide service lock each time: it stands for any thread of another service that wants
// the lock while inside a Cyclone delivery, which every deletion in the domain waits for.
class LockWantingDeliveries {
public:
    LockWantingDeliveries(int domain, DDS_TypeCode *type) : side_(domain, "OtherService", type) {
        DDS_Subscriber *sub =
            DDS_DomainParticipant_create_subscriber(side_.participant, nullptr, nullptr, 0);
        DDS_DataReader *reader =
            sub == nullptr
                ? nullptr
                : DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(side_.topic),
                                                   DDS_DATAREADER_QOS_DEFAULT, nullptr, 0);
        DDS_Publisher *pub =
            DDS_DomainParticipant_create_publisher(side_.participant, nullptr, nullptr, 0);
        writer_ = pub == nullptr ? nullptr
                                 : DDS_Publisher_create_datawriter(
                                       pub, side_.topic, DDS_DATAWRITER_QOS_DEFAULT, nullptr, 0);
        if (reader == nullptr || writer_ == nullptr ||
            DDS_DataReader_set_drop_hookI(reader, takeTheLock, this) != DDS_RETCODE_OK) {
            writer_ = nullptr;
            return;
        }
        thread_ = std::thread([this] {
            const Bytes bytes = keyedBytes(1, 1);
            const DDS_SerializedSample s = {bytes.data(),
                                            static_cast<DDS_UnsignedLong>(bytes.size()),
                                            DDS_BOOLEAN_FALSE, nullptr};
            while (!stop_.load()) {
                DDS_DataWriter_write_serialized(writer_, &s, nullptr);
            }
        });
    }
    ~LockWantingDeliveries() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    LockWantingDeliveries(const LockWantingDeliveries &) = delete;
    LockWantingDeliveries &operator=(const LockWantingDeliveries &) = delete;

    bool ok() const { return writer_ != nullptr; }
    int delivered() const { return delivered_.load(); }

private:
    static DDS_Boolean takeTheLock(void *arg, const DDS_SampleInfo *,
                                   const DDS_SerializedSample *) {
        auto *self = static_cast<LockWantingDeliveries *>(arg);
        if (PERSISTENCE_globalLock()) {
            PERSISTENCE_globalUnlock();
        }
        ++self->delivered_;
        return DDS_BOOLEAN_FALSE;
    }

    Side side_;
    DDS_DataWriter *writer_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> delivered_{0};
    std::thread thread_;
};

// A creation that fails is undone after the process-wide service lock is left: deleting what it
// made waits for the deliveries under way in the domain, and one of another service may wait for
// that lock.
TEST(PersistedTopicCreation, AFailedCreationIsUndoneWithoutTheServiceLock) {
    const qel::testing::OwnedTypeCode type(keyedType());
    const int domain = qel::testing::reserveDomainId();
    Side service(domain, "PersistRefusedBesideAnother", type.get());
    ASSERT_NE(service.topic, nullptr);
    ASSERT_TRUE(refuseReaderRepresentation(service.participant));
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    {
        LockWantingDeliveries other(domain, type.get());
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(waitFor([&] { return other.delivered() > 0; }));
        auto created = std::async(std::launch::async, [&] {
            return newTopic(service.persisted(pubData, configured.group));
        });
        if (created.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // The creation's thread and the delivery wait for each other for good.
            ADD_FAILURE() << "the failed creation was undone under the service lock: deadlock";
            std::fflush(stdout);
            std::_Exit(1);
        }
        EXPECT_EQ(created.get(), nullptr);
        const int before = other.delivered();
        EXPECT_TRUE(waitFor([&] { return other.delivered() > before; }));
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// A reader of ours on the persisted topic's topic: `take` false only reads, so it keeps both
// copies of a sample; `take` true takes, and keeps the first copy of each.
class IdentityReader {
public:
    IdentityReader(Side &side, bool take) : take_(take) { reader_ = transientReader(side); }
    bool ok() const { return reader_ != nullptr; }
    // The valid samples got so far: value of each, by id.
    const std::vector<std::pair<int32_t, int32_t>> &poll() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
                take_ ? DDS_ANY_SAMPLE_STATE : DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                DDS_ANY_INSTANCE_STATE,
                take_ ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE) == DDS_RETCODE_OK) {
            for (DDS_Long i = 0; i < count; ++i) {
                if (!DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data)
                    continue;
                const KeyedValue v = keyedValue(samples[i].buffer);
                got_.emplace_back(v.id, v.value);
            }
            DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        }
        return got_;
    }

private:
    DDS_DataReader *reader_ = nullptr;
    bool take_;
    std::vector<std::pair<int32_t, int32_t>> got_;
};

// While the application's TRANSIENT writer (a plain Cyclone program) lives, a reader of ours that
// joins late gets the persisted topic's history, then each new sample both from the application
// and from the persisted topic, which re-publishes it under the application writer's identity:
// it keeps one copy of each, with its value. The persisted topic exists before the application
// writes, or only from its second batch on (a Cyclone TRANSIENT writer keeps no history for it).
TEST(PersistedTopic, LateReaderOfOursGetsEachSampleOnceWhileTheApplicationLives) {
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    for (const bool persistedFirst : {true, false}) {
        SCOPED_TRACE(persistedFirst ? "persisted topic first" : "persisted topic later");
        const int domain = qel::testing::reserveDomainId();
        ConfiguredGroup configured;
        ASSERT_NE(configured.group, nullptr);
        Side service(domain, "Identified", type.get());
        ASSERT_NE(service.topic, nullptr);
        PERSISTENCEServiceTopic *topic = nullptr;
        auto persist = [&] {
            topic = newTopic(service.persisted(pubData, configured.group));
            return topic != nullptr;
        };
        if (persistedFirst) {
            ASSERT_TRUE(persist());
        }
        // The second batch waits for the late joiner and its witness (and a later persisted
        // topic).
        PeerProcess app(QEL_PERSIST_PEER,
                        {"hold", std::to_string(domain), "Identified", std::to_string(kSamples),
                         persistedFirst ? "1" : "0", persistedFirst ? "2" : "3"});
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(waitFor([&] { return app.output().find("written") != std::string::npos; },
                            std::chrono::seconds(60)))
            << app.output();
        if (persistedFirst) {
            ASSERT_TRUE(waitFor([&] { return topic->receivedSampleCount == kSamples; },
                                std::chrono::seconds(60)))
                << topic->receivedSampleCount;
        } else {
            ASSERT_TRUE(persist());
        }
        Side side(domain, "Identified", type.get());
        IdentityReader late(side, true);
        IdentityReader witness(side, false); // keeps every copy
        ASSERT_TRUE(late.ok() && witness.ok());
        // The history, then two copies of each sample of the second batch.
        const int first = persistedFirst ? 1 : kSamples + 1;
        const size_t copies = (persistedFirst ? 3u : 2u) * kSamples;
        ASSERT_TRUE(
            waitFor([&] { return witness.poll().size() == copies; }, std::chrono::seconds(60)))
            << witness.poll().size() << app.output();
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int32_t id = first; id <= 2 * kSamples; ++id)
            expected.emplace_back(id, 10 * id);
        std::vector<std::pair<int32_t, int32_t>> got;
        ASSERT_TRUE(waitFor(
            [&] {
                got = late.poll();
                return got.size() >= expected.size();
            },
            std::chrono::seconds(60)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        PERSISTENCEServiceTopic_delete(topic);
    }
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// The same with the late joiner in a third process: the persisted topic's history, then each new
// sample from both writers, every one taken once, under the application writer's GUID and
// sequence numbers; its witness, which only reads, has both copies of the live ones.
TEST(PersistedTopic, LateReaderInAnotherProcessGetsEachSampleOnceUnderTheApplicationsIdentity) {
    const qel::testing::OwnedTypeCode type(keyedType());
    DDS_PublicationBuiltinTopicData pubData;
    DDS_PublicationBuiltinTopicData_initialize(&pubData);
    const int domain = qel::testing::reserveDomainId();
    ConfiguredGroup configured;
    ASSERT_NE(configured.group, nullptr);
    Side service(domain, "Identified", type.get());
    ASSERT_NE(service.topic, nullptr);
    PERSISTENCEServiceTopic *topic = newTopic(service.persisted(pubData, configured.group));
    ASSERT_NE(topic, nullptr);
    PeerProcess app(QEL_PERSIST_PEER, {"hold", std::to_string(domain), "Identified",
                                       std::to_string(kSamples), "1", "2"});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(waitFor([&] { return app.output().find("written") != std::string::npos; },
                        std::chrono::seconds(60)))
        << app.output();
    ASSERT_TRUE(
        waitFor([&] { return topic->receivedSampleCount == kSamples; }, std::chrono::seconds(60)))
        << topic->receivedSampleCount;
    const std::string out = app.output();
    const size_t at = out.find("writer ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string appWriter = out.substr(at + 7, 32);
    PeerProcess late(QEL_LATE_READER_PEER,
                     {std::to_string(domain), "Identified", std::to_string(2 * kSamples),
                      std::to_string(3 * kSamples)});
    ASSERT_TRUE(late.started());
    EXPECT_EQ(late.wait(), 0) << late.output();
    std::map<int, int> times;
    for (const PeerTake &t : peerTakes(late.output())) {
        ++times[t.id];
        EXPECT_EQ(t.value, 10 * t.id);
        EXPECT_EQ(t.writer, appWriter) << t.id;
        EXPECT_EQ(t.seq, t.id);
    }
    EXPECT_EQ(times.size(), static_cast<size_t>(2 * kSamples)) << late.output();
    for (const auto &entry : times)
        EXPECT_EQ(entry.second, 1) << "id " << entry.first;
    EXPECT_NE(late.output().find("witness " + std::to_string(3 * kSamples)), std::string::npos)
        << late.output();
    PERSISTENCEServiceTopic_delete(topic);
    DDS_PublicationBuiltinTopicData_finalize(&pubData);
}

// How the re-publishing writer's first Cyclone writer goes, right after it wrote.
enum class Ending { PartitionChange, Deletion };

// Pauses the starts of identity records while it lives.
struct LaggingRecordStarts {
    explicit LaggingRecordStarts(bool lag) : lag(lag) {
        if (lag)
            DDS_DataWriter_pause_identity_record_startsI(DDS_BOOLEAN_TRUE);
    }
    ~LaggingRecordStarts() { resume(); }
    void resume() {
        if (lag)
            DDS_DataWriter_pause_identity_record_startsI(DDS_BOOLEAN_FALSE);
        lag = false;
    }
    bool lag;
};

// A writer of ours re-publishing under another writer's identity writes five samples, then its
// Cyclone writer goes: a partition change replaces it and its companion, and it writes five more;
// or the writer is deleted. A reader in another process gets every sample once, under the
// identity it was written under. With `startsLag`, the records a reader of them asked for have
// not started when the Cyclone writer goes, as when the thread that starts them lags on a loaded
// machine.
void republishedIdentityReachesAnotherProcess(Ending ending, bool startsLag) {
    const qel::testing::OwnedTypeCode type(keyedType());
    const int domain = qel::testing::reserveDomainId();
    Side side(domain, "Identified", type.get());
    ASSERT_NE(side.topic, nullptr);
    LaggingRecordStarts starts(startsLag);
    DDS_Publisher *pub =
        DDS_DomainParticipant_create_publisher(side.participant, nullptr, nullptr, 0);
    DDS_DataWriterQos q;
    qel::dds::testing::Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    DDS_PropertyQosPolicyHelper_add_property(&q.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1",
                                             DDS_BOOLEAN_FALSE);
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, side.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    const int n = ending == Ending::Deletion ? 5 : 10;
    PeerProcess late(QEL_LATE_READER_PEER,
                     {std::to_string(domain), "Identified", std::to_string(n), std::to_string(n)});
    ASSERT_TRUE(late.started());
    ASSERT_TRUE(
        waitFor([&] { return qel::dds::testing::matched(w, 2); }, std::chrono::seconds(60)));
    DDS_GUID_t original;
    std::memset(original.value, 0x22, 16);
    auto write = [&](int first, int last) {
        for (int id = first; id <= last; ++id) {
            DDS_DynamicData *d =
                DDS_DynamicData_new(type.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
            DDS_DynamicData_set_long(d, "id", 0, id);
            DDS_DynamicData_set_string(d, "name", 0, ("s" + std::to_string(id)).c_str());
            DDS_DynamicData_set_long(d, "value", 0, 10 * id);
            DDS_WriteParams_t params;
            DDS_WriteParams_t_initialize(&params);
            params.identity.writer_guid = original;
            params.identity.sequence_number = {0, static_cast<DDS_UnsignedLong>(100 + id)};
            EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params),
                      DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
    };
    if (ending == Ending::Deletion) {
        write(1, n);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(pub, w), DDS_RETCODE_OK);
        starts.resume();
    } else {
        write(1, n / 2);
        DDS_PublisherQos pq;
        DDS_PublisherQos_initialize(&pq);
        const char *partitions[] = {"", "B"};
        DDS_StringSeq_from_array(&pq.partition.name, partitions, 2);
        ASSERT_EQ(DDS_Publisher_set_qos(pub, &pq), DDS_RETCODE_OK);
        DDS_PublisherQos_finalize(&pq);
        starts.resume();
        ASSERT_TRUE(
            waitFor([&] { return qel::dds::testing::matched(w, 2); }, std::chrono::seconds(60)));
        write(n / 2 + 1, n);
    }
    EXPECT_EQ(late.wait(), 0) << late.output();
    std::map<int, int> times;
    for (const PeerTake &t : peerTakes(late.output())) {
        ++times[t.id];
        EXPECT_EQ(t.writer, guidHex(original)) << t.id;
        EXPECT_EQ(t.seq, 100 + t.id);
    }
    EXPECT_EQ(times.size(), static_cast<size_t>(n)) << late.output();
}

TEST(RepublishedIdentity, ReachesAnotherProcessAcrossAPartitionChange) {
    for (bool startsLag : {false, true}) {
        SCOPED_TRACE(startsLag ? "records not started yet" : "records started");
        republishedIdentityReachesAnotherProcess(Ending::PartitionChange, startsLag);
    }
}

TEST(RepublishedIdentity, ReachesAnotherProcessWhenTheWriterIsDeletedBeforeItsRecordsStarted) {
    republishedIdentityReachesAnotherProcess(Ending::Deletion, true);
}

} // namespace
