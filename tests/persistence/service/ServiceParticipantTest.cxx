// The running service in process, through the public C interface: discovered writers of typed
// Cyclone programs become persisted topics of the groups that accept them, on as many DDS
// participants as their types need, recorded in and restored from the group-information table.
#include "persistence/service/ServiceParticipant.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/service/Service.h"
#include "persistence/service/ServiceEventThread.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "qel/persistence/PersistenceService.h"

#include "DdsTestSupport.hpp"
#include "DurableSubscription.hpp"
#include "LogCapture.hpp"
#include "PeerProcess.hpp"
#include "RunningService.hpp"
#include "StateOfTopics.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using qel::dds::testing::waitFor;
using namespace qel::persistence::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string guidText(const DDS_GUID_t &g) {
    return std::string(reinterpret_cast<const char *>(g.value), 16);
}

TEST(PersistenceServiceApi, PropertyDefaultsCreationAndStates) {
    const QEL_PersistenceServiceProperty d = QEL_PersistenceServiceProperty_INITIALIZER;
    EXPECT_EQ(d.cfg_file, nullptr);
    EXPECT_EQ(d.cfg_name, nullptr);
    EXPECT_EQ(d.domain_id, -1);
    EXPECT_EQ(d.thread_stack_size, -1);
    EXPECT_EQ(d.restore, -1);
    EXPECT_EQ(d.service_verbosity, 3);
    EXPECT_EQ(d.dds_verbosity, 3);
    EXPECT_EQ(d.enable_database_locking, 0);
    EXPECT_EQ(d.initialize_dp_factory, 1);
    EXPECT_EQ(QEL_PersistenceService_get_library_version()->major, 7);
    {
        qel::testing::LogCapture log;
        EXPECT_EQ(QEL_PersistenceService_new(nullptr), nullptr);
        EXPECT_TRUE(log.contains("bad parameter property")) << log.text();
        QEL_PersistenceServiceProperty noName = QEL_PersistenceServiceProperty_INITIALIZER;
        noName.initialize_dp_factory = 0;
        EXPECT_EQ(QEL_PersistenceService_new(&noName), nullptr);
        EXPECT_TRUE(log.contains("cfg_name property is required")) << log.text();
    }
    RunningService service(qel::testing::reserveDomainId(),
                           "<persistence_group name=\"all\" filter=\"*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    EXPECT_FALSE(QEL_PersistenceService_is_started(service.handle()));
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    EXPECT_TRUE(QEL_PersistenceService_is_started(service.handle()));
    EXPECT_EQ(PERSISTENCEService_getParticipant(service.handle()->_impl, 1), nullptr);
    EXPECT_NE(PERSISTENCEService_getParticipant(service.handle()->_impl, 0), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
    EXPECT_FALSE(QEL_PersistenceService_is_started(service.handle()));
}

// A QoS set by name before start is kept for the run; while running, a name the running
// participant does not have fails and caches nothing.
TEST(PersistenceServiceApi, QosByNameIsCachedForTheRunAndNamesAreChecked) {
    RunningService service(qel::testing::reserveDomainId(),
                           "<persistence_group name=\"all\" filter=\"*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    DDS_SubscriberQos qos;
    DDS_SubscriberQos_initialize(&qos);
    ASSERT_TRUE(QEL_PersistenceService_get_subscriber_qos(service.handle(), &qos, "p", "all"));
    qos.presentation.ordered_access = DDS_BOOLEAN_TRUE;
    ASSERT_TRUE(QEL_PersistenceService_set_subscriber_qos(service.handle(), "p", "all", &qos));
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    DDS_SubscriberQos read;
    DDS_SubscriberQos_initialize(&read);
    ASSERT_TRUE(QEL_PersistenceService_get_subscriber_qos(service.handle(), &read, "p", "all"));
    EXPECT_TRUE(read.presentation.ordered_access);
    {
        qel::testing::LogCapture log;
        DDS_PublisherQos publisherQos;
        DDS_PublisherQos_initialize(&publisherQos);
        EXPECT_FALSE(QEL_PersistenceService_set_publisher_qos(service.handle(), "p", "missing",
                                                              &publisherQos));
        EXPECT_TRUE(log.contains("<persistence_group> with name=missing")) << log.text();
        EXPECT_FALSE(
            QEL_PersistenceService_get_subscriber_qos(service.handle(), &read, "nobody", "all"));
        EXPECT_TRUE(log.contains("<participant> with name=nobody")) << log.text();
        DDS_PublisherQos_finalize(&publisherQos);
    }
    const DDS_Duration_t noWait = {0, 0};
    EXPECT_EQ(PERSISTENCEService_waitForAcknowledgments(service.handle()->_impl, &noWait),
              DDS_RETCODE_OK);
    DDS_SubscriberQos_finalize(&read);
    DDS_SubscriberQos_finalize(&qos);
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
    // A service without participants has nothing to wait for.
    EXPECT_EQ(PERSISTENCEService_waitForAcknowledgments(service.handle()->_impl, &noWait),
              DDS_RETCODE_ERROR);
}

// The host's thread and the administration thread may start and stop the service at once: one
// at a time runs, and every run ends whole.
TEST(PersistenceServiceApi, StartAndStopFromTwoThreadsRunOneAtATime) {
    RunningService service(qel::testing::reserveDomainId(),
                           "<persistence_group name=\"all\" filter=\"*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    PERSISTENCEService *impl = service.handle()->_impl;
    qel::testing::LogCapture quiet(0); // a start of a running service fails its precondition
    auto cycles = [impl] {
        for (int i = 0; i < 4; ++i) {
            PERSISTENCEService_start(impl);
            PERSISTENCEService_stop(impl);
        }
    };
    std::thread first(cycles);
    std::thread second(cycles);
    first.join();
    second.join();
    EXPECT_EQ(PERSISTENCEService_getStatus(impl), PERSISTENCE_SERVICE_STATUS_STOPPED);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    EXPECT_EQ(PERSISTENCEServiceParticipant_getParticipantCount(service.participant()), 1u);
    EXPECT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// While running, a QoS set by name reaches the live entities, the group's own publisher and
// subscriber or each persisted topic's, and the running DDS participants; get reads them back.
// A change the running entities cannot take (a subscriber's partition, an immutable participant
// policy) is refused with the reason and not cached.
TEST(PersistenceServiceApi, QosSetWhileRunningReachesTheLiveEntities) {
    const int domain = qel::testing::reserveDomainId();
    RunningService service(domain, "<persistence_group name=\"own\" filter=\"*\"/>"
                                   "<persistence_group name=\"shared\" filter=\"*\">"
                                   "<single_publisher>true</single_publisher>"
                                   "<single_subscriber>true</single_subscriber>"
                                   "</persistence_group>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    ASSERT_EQ(runPeer({"pub", std::to_string(domain), "Live", "1", "2"}), 0);
    const char *partition[] = {"Moved"};
    for (const char *groupName : {"own", "shared"}) {
        SCOPED_TRACE(groupName);
        PERSISTENCEServiceTopic *topic = service.topic(groupName, "Live");
        ASSERT_NE(topic, nullptr);
        DDS_PublisherQos pub;
        DDS_PublisherQos_initialize(&pub);
        DDS_SubscriberQos sub;
        DDS_SubscriberQos_initialize(&sub);
        DDS_PublisherQos livePub;
        DDS_PublisherQos_initialize(&livePub);
        DDS_SubscriberQos liveSub;
        DDS_SubscriberQos_initialize(&liveSub);
        DDS_PublisherQos read;
        DDS_PublisherQos_initialize(&read);

        EXPECT_TRUE(
            QEL_PersistenceService_get_publisher_qos(service.handle(), &pub, "p", groupName));
        EXPECT_TRUE(DDS_StringSeq_from_array(&pub.partition.name, partition, 1));
        EXPECT_TRUE(
            QEL_PersistenceService_set_publisher_qos(service.handle(), "p", groupName, &pub));
        EXPECT_EQ(DDS_Publisher_get_qos(topic->_ddsPublisher, &livePub), DDS_RETCODE_OK);
        EXPECT_TRUE(DDS_StringSeq_equals(&livePub.partition.name, &pub.partition.name));
        EXPECT_TRUE(
            QEL_PersistenceService_get_publisher_qos(service.handle(), &read, "p", groupName));
        EXPECT_TRUE(DDS_StringSeq_equals(&read.partition.name, &pub.partition.name));

        EXPECT_TRUE(
            QEL_PersistenceService_get_subscriber_qos(service.handle(), &sub, "p", groupName));
        EXPECT_TRUE(DDS_OctetSeq_ensure_length(&sub.group_data.value, 3, 3));
        EXPECT_TRUE(
            QEL_PersistenceService_set_subscriber_qos(service.handle(), "p", groupName, &sub));
        EXPECT_EQ(DDS_Subscriber_get_qos(topic->_ddsSubscriber, &liveSub), DDS_RETCODE_OK);
        EXPECT_EQ(DDS_OctetSeq_get_length(&liveSub.group_data.value), 3);
        {
            qel::testing::LogCapture log;
            EXPECT_TRUE(DDS_StringSeq_from_array(&sub.partition.name, partition, 1));
            EXPECT_FALSE(
                QEL_PersistenceService_set_subscriber_qos(service.handle(), "p", groupName, &sub));
            EXPECT_TRUE(
                log.contains(std::string("SubscriberQos for <persistence_group> with name=") +
                             groupName + " (a change this DDS layer cannot make"))
                << log.text();
        }
        for (DDS_PublisherQos *q : {&pub, &livePub, &read}) {
            DDS_PublisherQos_finalize(q);
        }
        DDS_SubscriberQos_finalize(&sub);
        DDS_SubscriberQos_finalize(&liveSub);
    }

    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    ASSERT_TRUE(QEL_PersistenceService_get_participant_qos(service.handle(), &qos, "p"));
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_assert_property(&qos.property, "qel.test.live", "1",
                                                          DDS_BOOLEAN_FALSE),
              DDS_RETCODE_OK);
    ASSERT_TRUE(QEL_PersistenceService_set_participant_qos(service.handle(), "p", &qos));
    DDS_DomainParticipantQos live;
    DDS_DomainParticipantQos_initialize(&live);
    ASSERT_EQ(DDS_DomainParticipant_get_qos(
                  PERSISTENCEServiceParticipant_getParticipant(service.participant(), 0), &live),
              DDS_RETCODE_OK);
    EXPECT_NE(DDS_PropertyQosPolicyHelper_lookup_property(&live.property, "qel.test.live"),
              nullptr);
    {
        qel::testing::LogCapture log;
        qos.resource_limits.max_objects_per_thread += 1; // fixed once the participant exists
        EXPECT_FALSE(QEL_PersistenceService_set_participant_qos(service.handle(), "p", &qos));
        EXPECT_TRUE(log.contains("DomainParticipantQos for <participant> with name="))
            << log.text();
    }
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
    DDS_DomainParticipantQos read;
    DDS_DomainParticipantQos_initialize(&read);
    ASSERT_TRUE(QEL_PersistenceService_get_participant_qos(service.handle(), &read, "p"));
    EXPECT_EQ(read.resource_limits.max_objects_per_thread,
              live.resource_limits.max_objects_per_thread); // the refused QoS was not cached
    DDS_DomainParticipantQos_finalize(&read);
    DDS_DomainParticipantQos_finalize(&live);
    DDS_DomainParticipantQos_finalize(&qos);
}

// A TRANSIENT writer's topic is persisted, a VOLATILE one's is not; a second writer of the same
// type changes nothing, one of a conflicting type gets a further DDS participant; two groups
// give the topic two persisted topics with four distinct virtual GUIDs.
TEST(PersistenceServiceDiscovery, WritersBecomePersistedTopicsPerGroupAndType) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    RunningService service(domain, "<persistence_group name=\"a\" filter=\"*\"/>"
                                   "<persistence_group name=\"b\" filter=\"Kept*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));

    ASSERT_EQ(runPeer({"volatile", d, "Volatile", "3", "0"}), 0);
    // Each waits until the persistence readers of both groups have matched its writer.
    ASSERT_EQ(runPeer({"pub", d, "Kept", "3", "2"}), 0);
    PERSISTENCEServiceTopic *a = service.topic("a", "Kept");
    PERSISTENCEServiceTopic *b = service.topic("b", "Kept");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::set<std::string> guids = {guidText(a->dwVirtualGuid), guidText(a->drVirtualGuid),
                                         guidText(b->dwVirtualGuid), guidText(b->drVirtualGuid)};
    EXPECT_EQ(guids.size(), 4u);

    ASSERT_EQ(runPeer({"pub", d, "Kept", "3", "2"}), 0);
    EXPECT_EQ(PERSISTENCEServiceParticipant_getParticipantCount(service.participant()), 1u);
    ASSERT_EQ(runPeer({"other", d, "Kept", "3", "2"}), 0);
    ASSERT_EQ(PERSISTENCEServiceParticipant_getParticipantCount(service.participant()), 2u);
    DDS_DomainParticipant *second =
        PERSISTENCEServiceParticipant_getParticipant(service.participant(), 1);
    EXPECT_EQ(PERSISTENCEServiceTopicSet_contain(service.group("a"), "Kept", second), 1);
    EXPECT_EQ(PERSISTENCEServiceTopicSet_contain(service.group("b"), "Kept", second), 1);
    EXPECT_EQ(service.topic("a", "Volatile"), nullptr);
    EXPECT_EQ(PERSISTENCEServiceTopicSet_getTopicCount(service.group("a")), 2u);
    EXPECT_EQ(PERSISTENCEServiceTopicSet_getTopicCount(service.group("b")), 2u);
    EXPECT_GE(PERSISTENCEService_getReceivedSampleCount(service.handle()->_impl), 3 * 4 + 2);
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// The persisted topics of a group with a single publisher and subscriber share them on their DDS
// participant, and one read thread takes the samples of all of them; a group without them gives
// each topic its own. Both kinds serve late joiners, stop, and start again.
TEST(PersistenceServiceGroups, SingleSubscriberTopicsShareTheGroupsEntitiesAndReadThread) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    RunningService service(domain, "<persistence_group name=\"shared\" filter=\"*\">"
                                   "<single_publisher>true</single_publisher>"
                                   "<single_subscriber>true</single_subscriber>"
                                   "</persistence_group>"
                                   "<persistence_group name=\"own\" filter=\"*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
        ASSERT_EQ(runPeer({"pub", d, "First", "3", "2"}), 0);
        ASSERT_EQ(runPeer({"pub", d, "Second", "3", "2"}), 0);
        PERSISTENCEServiceTopicSet *shared = service.group("shared");
        PERSISTENCEServiceTopicSet *own = service.group("own");
        ASSERT_NE(shared, nullptr);
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(PERSISTENCEServiceTopicSet_getTopicCount(shared), 2u);
        ASSERT_EQ(PERSISTENCEServiceTopicSet_getTopicCount(own), 2u);
        PERSISTENCEServiceTopic *first = service.topic("shared", "First");
        PERSISTENCEServiceTopic *second = service.topic("shared", "Second");
        EXPECT_EQ(first->_ddsPublisher, second->_ddsPublisher);
        EXPECT_EQ(first->_ddsSubscriber, second->_ddsSubscriber);
        EXPECT_EQ(first->_readThread, second->_readThread);
        EXPECT_NE(first->_readThread, nullptr);
        EXPECT_EQ(PERSISTENCEServiceTopicSet_getPublisherCount(shared), 1);
        EXPECT_EQ(PERSISTENCEServiceTopicSet_getSubscriberCount(shared), 1);
        EXPECT_EQ(PERSISTENCEServiceTopicSet_getPublisherCount(own), 2);
        EXPECT_EQ(PERSISTENCEServiceTopicSet_getSubscriberCount(own), 2);
        EXPECT_NE(service.topic("own", "First")->_readThread,
                  service.topic("own", "Second")->_readThread);
        // Ids 0..3 of each topic, each group.
        EXPECT_TRUE(waitFor([&] {
            return PERSISTENCEServiceTopicSet_getReceivedSampleCount(shared) == 8 &&
                   PERSISTENCEServiceTopicSet_getReceivedSampleCount(own) == 8;
        }));
        EXPECT_EQ(runPeer({"sub", d, "First", "3", "any"}), 0);
        EXPECT_EQ(runPeer({"sub", d, "Second", "3", "any"}), 0);
        ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
    }
}

class PersistenceServiceStorage : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/persistence_storage_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string storage() const {
        return "<persistent_storage><filesystem><directory>" + dir_ +
               "</directory></filesystem></persistent_storage>";
    }
    std::string dir_;
};

// With storage, a persisted topic is recorded with its virtual GUIDs and comes back, with the
// same GUIDs and no application present, when the service starts again; a row of a group that
// is no longer configured is not restored.
TEST_F(PersistenceServiceStorage, PersistedTopicsAreRestoredWithTheirGuids) {
    const int domain = qel::testing::reserveDomainId();
    std::string dw;
    std::string dr;
    {
        RunningService service(domain,
                               "<persistence_group name=\"a\" filter=\"*\"/>"
                               "<persistence_group name=\"gone\" filter=\"*\"/>",
                               storage());
        ASSERT_NE(service.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
        ASSERT_EQ(runPeer({"persistent", std::to_string(domain), "Stored", "3", "2"}), 0);
        PERSISTENCEServiceTopic *topic = service.topic("a", "Stored");
        ASSERT_NE(topic, nullptr);
        dw = guidText(topic->dwVirtualGuid);
        dr = guidText(topic->drVirtualGuid);
    }
    RunningService restarted(domain, "<persistence_group name=\"a\" filter=\"*\"/>", storage());
    ASSERT_NE(restarted.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
    PERSISTENCEServiceTopic *topic = restarted.topic("a", "Stored");
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(guidText(topic->dwVirtualGuid), dw);
    EXPECT_EQ(guidText(topic->drVirtualGuid), dr);
    EXPECT_EQ(restarted.group("gone"), nullptr);
    EXPECT_EQ(PERSISTENCEServiceTopicSet_getTopicCount(restarted.group("a")), 1u);
}

// Storage cannot hold an unbounded type without a bound on its samples, and a row cannot hold
// names beyond its fields: each such topic is refused with one message, the others persist.
TEST_F(PersistenceServiceStorage, UnboundedTypesAndLongNamesAreRefused) {
    const int domain = qel::testing::reserveDomainId();
    RunningService service(domain, "<persistence_group name=\"a\" filter=\"*\"/>", storage());
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    qel::testing::LogCapture log;
    const std::string d = std::to_string(domain);
    const std::string longName(231, 'n');
    const std::string fits(230, 'f');
    // The refused ones wait for a reader that never comes: their types stay resolvable.
    qel::dds::testing::PeerProcess endless(QEL_PERSIST_PEER, {"other", d, "Endless", "1", "1"});
    qel::dds::testing::PeerProcess tooLong(QEL_PERSIST_PEER, {"persistent", d, longName, "1", "1"});
    ASSERT_EQ(runPeer({"persistent", d, fits, "1", "1"}), 0);
    ASSERT_TRUE(waitFor(
        [&] {
            return log.contains("Detected unbounded type 'persist::Other'") &&
                   log.contains("is longer than 230 characters");
        },
        60s))
        << log.text();
    EXPECT_NE(service.topic("a", fits.c_str()), nullptr);
    EXPECT_EQ(service.topic("a", "Endless"), nullptr);
    EXPECT_EQ(service.topic("a", longName.c_str()), nullptr);
    EXPECT_FALSE(log.contains("process remote publication")) << log.text();
}

// A start that fails before it wrote the process-id file leaves the directory as it was and
// does not report a file it never wrote.
TEST_F(PersistenceServiceStorage, FailedStartRemovesOnlyWhatItWrote) {
    const std::string xml = "<dds><persistence_service name=\"svc\"><participant name=\"p\">"
                            "<domain_id>40000</domain_id>"
                            "<persistence_group name=\"a\" filter=\"*\"/>"
                            "</participant></persistence_service></dds>";
    const char *strings[] = {xml.c_str()};
    QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    property.cfg_name = "svc";
    property.info_dir = dir_.c_str();
    property.initialize_dp_factory = 0;
    QEL_PersistenceService *service = QEL_PersistenceService_new(&property);
    ASSERT_NE(service, nullptr);
    qel::testing::LogCapture log;
    EXPECT_FALSE(QEL_PersistenceService_start(service));
    EXPECT_EQ(PERSISTENCEService_getStatus(service->_impl), PERSISTENCE_SERVICE_STATUS_STOPPED);
    EXPECT_FALSE(log.contains("Error deleting PID file")) << log.text();
    EXPECT_FALSE(fs::exists(dir_ + "/ps.pid"));
    QEL_PersistenceService_delete(service);
}

// A participant whose making fails once the synchronisation state learnt of a restored topic
// keeps that topic, which a selection pass may still call, until the participant is deleted (the
// service does that after the synchronisation manager's threads); and whichever allocation
// failed, the stored topic is restored whole the next time.
TEST_F(PersistenceServiceStorage, AFailedRestoreKeepsTheTopicsTheStateKnowsUntilDeleted) {
    const int domain = qel::testing::reserveDomainId();
    const std::string groups = "<persistence_group name=\"a\" filter=\"*\"/>";
    {
        // Its writer waits for a second reader: the topic is stored without samples, which
        // would be offered to the other services at restore (not what is tested here).
        RunningService first(domain, groups, storage());
        ASSERT_NE(first.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(first.handle()));
        qel::dds::testing::PeerProcess writer(
            QEL_PERSIST_PEER, {"persistent", std::to_string(domain), "Stored", "1", "2"});
        ASSERT_TRUE(waitFor([&] { return first.topic("a", "Stored") != nullptr; }, 60s));
    }
    // What the service gives its participants, the hooks standing for its synchronisation manager.
    RunningService stopped(domain, groups, storage());
    ASSERT_NE(stopped.handle(), nullptr);
    PERSISTENCEDatabaseManager *db = stopped.handle()->_impl->_databaseManager;
    PERSISTENCECfgFileApplication *app = stopped.handle()->_impl->_cfgFileManager->serviceApp;
    DDS_WaitSet *discovery = DDS_WaitSet_new();
    PERSISTENCEServiceEventThread *events = PERSISTENCEServiceEventThread_new("partEvents");
    ASSERT_NE(discovery, nullptr);
    ASSERT_NE(events, nullptr);
    StateOfTopics state;
    PERSISTENCEServiceTopicSyncListener hooks = state.hooks();
    int failedLate = 0;
    for (state.failAfter = 1; state.failAfter < 5000; ++state.failAfter) {
        state.known = nullptr;
        PERSISTENCEServiceParticipant *participant = PERSISTENCEServiceParticipant_new(
            discovery, db, app, PERSISTENCECfgFileApplication_getFirstParticipant(app), domain,
            "svc", &hooks, 1, events);
        ASSERT_NE(participant, nullptr);
        const int enabled = PERSISTENCEServiceParticipant_enable(participant, db);
        const int failed = state.disarm();
        if (!enabled && state.known != nullptr) {
            ++failedLate;
            // What a selection pass does with what the state knows.
            PERSISTENCESyncFilterChangeInfoList list;
            ASSERT_TRUE(PERSISTENCESyncFilterChangeInfoList_initialize(
                &list, &state.known->dwVirtualGuid, state.known));
            PERSISTENCEServiceTopic_handleSyncContentFilterChange(state.known, &list, 1);
            PERSISTENCESyncFilterChangeInfoList_finalize(&list);
        }
        PERSISTENCEServiceTopicSet *group =
            PERSISTENCEServiceParticipant_getTopicSetByName(participant, "a");
        const bool restored =
            enabled && group != nullptr && PERSISTENCEServiceTopicSet_findTopic(group, "Stored");
        // As the service stops: the manager, and the topics retired to it, go first.
        for (PERSISTENCEServiceTopic *topic : state.retired) {
            PERSISTENCEServiceTopic_delete(topic);
        }
        state.retired.clear();
        PERSISTENCEServiceParticipant_delete(participant);
        if (failed == 0) {
            // The failures left the stored topic as it was.
            EXPECT_TRUE(restored) << "without a failure";
            break;
        }
    }
    EXPECT_GT(failedLate, 0) << "no making failed after the state learnt of a restored topic";
    EXPECT_TRUE(PERSISTENCEServiceEventThread_delete(events));
    EXPECT_EQ(DDS_WaitSet_delete(discovery), DDS_RETCODE_OK);
}

// The endpoint groups of the persisted topics' DataWriter, as (name, quorum).
std::vector<std::pair<std::string, int>> requiredGroups(PERSISTENCEServiceTopic *topic) {
    std::vector<std::pair<std::string, int>> groups;
    DDS_DataWriterQos qos;
    DDS_DataWriterQos_initialize(&qos);
    if (DDS_DataWriter_get_qos(topic->ddsDataWriter, &qos) == DDS_RETCODE_OK) {
        const DDS_EndpointGroupSeq &seq = qos.availability.required_matched_endpoint_groups;
        for (DDS_Long i = 0; i < seq._length; ++i) {
            groups.emplace_back(seq._contiguous_buffer[i].role_name,
                                seq._contiguous_buffer[i].quorum_count);
        }
    }
    DDS_DataWriterQos_finalize(&qos);
    return groups;
}

// A persistence writer keeps samples for durable subscriptions only when it keeps as many for
// late joiners as its history holds; otherwise it says so, and a group that does not allow
// durable subscriptions gets none.
TEST(PersistenceServiceDurableSubscriptions, RequiredSubscriptionsFollowTheWriterDepth) {
    const int domain = qel::testing::reserveDomainId();
    qel::testing::LogCapture log;
    RunningService service(domain,
                           "<persistence_group name=\"plain\" filter=\"*\"/>"
                           "<persistence_group name=\"shallow\" filter=\"*\"><datawriter_qos>"
                           "<durability><writer_depth>5</writer_depth></durability>"
                           "<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>10</depth></history>"
                           "</datawriter_qos></persistence_group>"
                           "<persistence_group name=\"denied\" filter=\"*\">"
                           "<allow_durable_subscriptions>false</allow_durable_subscriptions>"
                           "</persistence_group>");
    ASSERT_NE(service.handle(), nullptr);
    QELLog_setVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE, QEL_LOG_VERBOSITY_WARNING);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    ASSERT_EQ(runPeer({"pub", std::to_string(domain), "Deep", "1", "3"}), 0);
    const struct {
        const char *group;
        bool required;
    } cases[] = {{"plain", true}, {"shallow", false}, {"denied", false}};
    for (const auto &c : cases) {
        PERSISTENCEServiceTopic *topic = service.topic(c.group, "Deep");
        ASSERT_NE(topic, nullptr) << c.group;
        DDS_DataWriterQos qos;
        DDS_DataWriterQos_initialize(&qos);
        ASSERT_EQ(DDS_DataWriter_get_qos(topic->ddsDataWriter, &qos), DDS_RETCODE_OK);
        EXPECT_EQ(qos.availability.enable_required_subscriptions != 0, c.required) << c.group;
        DDS_DataWriterQos_finalize(&qos);
    }
    EXPECT_TRUE(log.contains("Support for durable subscriptions is disabled because "
                             "DurabilityQosPolicy.writer_depth (5) is different from "
                             "HistoryQosPolicy.depth (10)."))
        << log.text();
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// An application declares a durable subscription with quorum 2: the persistence DataWriters of
// its topic in both groups require its endpoint group; declared again with 3 only the quorum
// changes; withdrawn, the group goes. A topic persisted later gets the live declarations.
TEST(PersistenceServiceDurableSubscriptions, DeclarationsReconfigureThePersistenceWriters) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    RunningService service(domain, "<persistence_group name=\"a\" filter=\"*\"/>"
                                   "<persistence_group name=\"b\" filter=\"Kept*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    ASSERT_EQ(runPeer({"pub", d, "Kept", "1", "2"}), 0);
    PERSISTENCEServiceTopic *a = service.topic("a", "Kept");
    PERSISTENCEServiceTopic *b = service.topic("b", "Kept");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    qel::dds::testing::Node app(domain, "Other");
    DDS_EndpointGroup_t group = {const_cast<char *>("ds"), 2};
    using Groups = std::vector<std::pair<std::string, int>>;
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(app.participant, &group, "Kept"),
              DDS_RETCODE_OK);
    EXPECT_TRUE(waitFor([&] { return requiredGroups(a) == Groups{{"ds", 2}}; }));
    EXPECT_TRUE(waitFor([&] { return requiredGroups(b) == Groups{{"ds", 2}}; }));

    group.quorum_count = 3;
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(app.participant, &group, "Kept"),
              DDS_RETCODE_OK);
    EXPECT_TRUE(waitFor([&] { return requiredGroups(a) == Groups{{"ds", 3}}; }));

    // A declaration whose name no row can hold comes from the network: it is skipped with a
    // log line, and the discovery thread goes on serving the next one.
    {
        qel::testing::LogCapture log;
        const std::string tooLong(240, 'n');
        DDS_EndpointGroup_t huge = {const_cast<char *>(tooLong.c_str()), 1};
        ASSERT_EQ(
            DDS_DomainParticipant_register_durable_subscription(app.participant, &huge, "Kept"),
            DDS_RETCODE_OK);
        DDS_EndpointGroup_t next = {const_cast<char *>("next"), 1};
        ASSERT_EQ(
            DDS_DomainParticipant_register_durable_subscription(app.participant, &next, "Kept"),
            DDS_RETCODE_OK);
        EXPECT_TRUE(waitFor([&] { return requiredGroups(a) == Groups{{"ds", 3}, {"next", 1}}; }));
        EXPECT_TRUE(log.contains("process durable subscription"));
        EXPECT_EQ(PERSISTENCEMain_g_terminate, 0);
        ASSERT_EQ(DDS_DomainParticipant_delete_durable_subscription(app.participant, &next),
                  DDS_RETCODE_OK);
    }

    DDS_EndpointGroup_t other = {const_cast<char *>("later"), 1};
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(app.participant, &other, "Late"),
              DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DomainParticipant_delete_durable_subscription(app.participant, &group),
              DDS_RETCODE_OK);
    EXPECT_TRUE(waitFor([&] { return requiredGroups(a).empty() && requiredGroups(b).empty(); }));
    ASSERT_EQ(runPeer({"pub", d, "Late", "1", "1"}), 0);
    PERSISTENCEServiceTopic *late = service.topic("a", "Late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(requiredGroups(late), (Groups{{"later", 1}}));
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// With durable subscriptions synchronised, the service writes each declaration again for its
// peers on the participant that reads them: its own reader must not get that copy, which would
// hold the declaration's instance (one sample each) and block the next write to it.
TEST(PersistenceServiceDurableSubscriptions, TheServiceNeverReadsTheDeclarationsItWritesAgain) {
    const int domain = qel::testing::reserveDomainId();
    RunningService service(domain, "<persistence_group name=\"a\" filter=\"*\"/>",
                           "<synchronization><synchronize_durable_subscription>true"
                           "</synchronize_durable_subscription></synchronization>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    ASSERT_EQ(runPeer({"pub", std::to_string(domain), "Kept", "1", "1"}), 0);
    PERSISTENCEServiceTopic *topic = service.topic("a", "Kept");
    ASSERT_NE(topic, nullptr);

    qel::dds::testing::Node app(domain, "Other");
    DDS_EndpointGroup_t group = {const_cast<char *>("ds"), 1};
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(app.participant, &group, "Kept"),
              DDS_RETCODE_OK);
    using Groups = std::vector<std::pair<std::string, int>>;
    ASSERT_TRUE(waitFor([&] { return requiredGroups(topic) == Groups{{"ds", 1}}; }));
    // The copy is written (and would be delivered in process) before the declaration counts.
    DDS_DataReaderProtocolStatus status{};
    ASSERT_EQ(DDS_DataReader_get_datareader_protocol_status(
                  PERSISTENCEServiceParticipant_getDurableSubscriptionReader(service.participant()),
                  &status),
              DDS_RETCODE_OK);
    EXPECT_EQ(status.received_sample_count, 1);
    EXPECT_EQ(status.duplicate_sample_count, 0);
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

// Two services without synchronisation persist the same application writer: each ignores the
// other's persistence endpoints, so neither takes in what the other re-publishes.
// What a persisted topic's writer holds, as "id:value" in order.
std::string heldValues(PERSISTENCEServiceTopic *topic) {
    std::string text;
    auto visit = [](void *arg, const DDS_SampleInfo *info, const DDS_SerializedSample *s) {
        if (info->valid_data) {
            const KeyedValue v = keyedValue(s->buffer);
            auto *out = static_cast<std::string *>(arg);
            *out +=
                (out->empty() ? "" : " ") + std::to_string(v.id) + ":" + std::to_string(v.value);
        }
    };
    DDS_DataWriter_for_each_held_sampleI(topic->ddsDataWriter, visit, &text);
    return text;
}

// How many runs of sequence numbers the durable subscription "ds" acknowledged at the writer;
// -1 when it does not require "ds".
int dsRuns(PERSISTENCEServiceTopic *topic) {
    DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    const int runs = DDS_DataWriter_get_durable_subscription_infoI(topic->ddsDataWriter, "ds",
                                                                   &acked) == DDS_RETCODE_OK
                         ? DDS_VirtualWriterIntervalSeq_get_length(&acked)
                         : -1;
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
    return runs;
}

// The durable subscription "ds" acknowledged what an application wrote (ids 0 and 1, then the
// dispose of 0), and the service stops and starts again from its storage; then the application
// writes it again. With a <writer_ack_period>, that state was stored at the period and comes back
// with the restored samples: the restored 1:10 goes beyond the depth as an acknowledged sample,
// and a reader joining gets the new samples alone (the new 0:0, which "ds" has not acknowledged,
// stays for it). With the default 0, the restored 1:10 waits for "ds" again and a reader gets it
// a second time.
TEST_F(PersistenceServiceStorage, WhatADurableSubscriptionAcknowledgedOutlivesARestart) {
    const struct {
        const char *period;
        int restoredRuns;
        const char *heldAtTheEnd;
        int lateJoinerGets;
    } cases[] = {{"0", 0, "1:10 0:0 1:10", 3}, {"100", 1, "0:0 1:10", 2}};
    const std::string storage = "<persistent_storage><filesystem><directory>" + dir_ +
                                "</directory></filesystem><restore>true</restore>"
                                "</persistent_storage>";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("writer_ack_period ") + c.period);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const int domain = qel::testing::reserveDomainId();
        const std::string d = std::to_string(domain);
        const std::string groups = std::string("<persistence_group name=\"a\" filter=\"*\">"
                                               "<writer_ack_period>") +
                                   c.period + "</writer_ack_period></persistence_group>";
        qel::dds::testing::Node app(domain, "Other");
        {
            RunningService service(domain, groups, storage);
            ASSERT_NE(service.handle(), nullptr);
            ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
            ASSERT_EQ(runPeer({"persistent", d, "Acked", "1", "1"}), 0);
            PERSISTENCEServiceTopic *topic = service.topic("a", "Acked");
            ASSERT_NE(topic, nullptr);
            DDS_EndpointGroup_t group = {const_cast<char *>("ds"), 1};
            ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(app.participant, &group,
                                                                          "Acked"),
                      DDS_RETCODE_OK);
            ASSERT_TRUE(waitFor([&] { return dsRuns(topic) == 0; }));
            DDS_DataReader *reader = durableReader(app.participant, app.subscriber, "Acked", "ds");
            ASSERT_NE(reader, nullptr);
            EXPECT_TRUE(waitFor([&] { return dsRuns(topic) == 1; }));
            if (c.restoredRuns > 0) {
                EXPECT_TRUE(waitFor([&] {
                    return committedAckRuns(dir_) == std::vector<std::string>{"ds 2..3"};
                })) << ::testing::PrintToString(committedAckRuns(dir_));
            }
            ASSERT_EQ(DDS_Subscriber_delete_datareader(app.subscriber, reader), DDS_RETCODE_OK);
            ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
        }
        RunningService restarted(domain, groups, storage);
        ASSERT_NE(restarted.handle(), nullptr);
        ASSERT_TRUE(QEL_PersistenceService_start(restarted.handle()));
        PERSISTENCEServiceTopic *topic = restarted.topic("a", "Acked");
        ASSERT_NE(topic, nullptr);
        EXPECT_EQ(heldValues(topic), "1:10");
        EXPECT_EQ(dsRuns(topic), c.restoredRuns);
        ASSERT_EQ(runPeer({"persistent", d, "Acked", "1", "1"}), 0);
        EXPECT_TRUE(waitFor([&] { return heldValues(topic) == c.heldAtTheEnd; }))
            << heldValues(topic);
        // The subscription's reader coming back gets what the writer holds.
        EXPECT_EQ(runPeer({"count", d, "Acked", std::to_string(c.lateJoinerGets)}), 0);
        ASSERT_TRUE(QEL_PersistenceService_stop(restarted.handle()));
    }
}

TEST(PersistenceServiceDiscovery, AnotherServicesPersistenceWritersAreIgnored) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    RunningService first(domain, "<persistence_group name=\"a\" filter=\"*\"/>");
    RunningService second(domain, "<persistence_group name=\"a\" filter=\"*\"/>");
    ASSERT_NE(first.handle(), nullptr);
    ASSERT_NE(second.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(first.handle()));
    ASSERT_TRUE(QEL_PersistenceService_start(second.handle()));
    ASSERT_EQ(runPeer({"pub", d, "Kept", "1", "2"}), 0);
    // Each service's discovery has seen the other's persistence writer by now.
    std::this_thread::sleep_for(1s);
    auto received = [](RunningService &s) {
        return PERSISTENCEService_getReceivedSampleCount(s.handle()->_impl);
    };
    const long long before[2] = {received(first), received(second)};
    ASSERT_EQ(runPeer({"pub", d, "Kept", "3", "2"}), 0); // samples of ids 0 to 3
    EXPECT_TRUE(waitFor(
        [&] { return received(first) >= before[0] + 4 && received(second) >= before[1] + 4; }));
    // Anything re-published by the other service would arrive right behind.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(received(first), before[0] + 4);
    EXPECT_EQ(received(second), before[1] + 4);
    ASSERT_TRUE(QEL_PersistenceService_stop(second.handle()));
    ASSERT_TRUE(QEL_PersistenceService_stop(first.handle()));
}

} // namespace
