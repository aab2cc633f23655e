// A service starts its synchronisation manager only when its configuration switches data
// synchronisation on, and gives every participant the announcement endpoints.
#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/sync/SyncManager.h"
#include "persistence/sync/SyncParticipantAttachment.h"

#include "TestDomain.hpp"
#include "dds/DomainParticipant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes one configuration file with four services that differ only in their synchronisation
// settings. Each test picks a service by name through create(), and TearDown deletes whatever was
// created, even when a test stopped early.
class SyncService : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/persistence_sync_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The same participant text goes into all four services, so they share one domain,
        // reserved anew for each test.
        const std::string participant = "<participant name=\"p\"><domain_id>" +
                                        std::to_string(qel::testing::reserveDomainId()) +
                                        "</domain_id></participant>";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before any service reads it.
        std::ofstream(dir_ + "/service.xml")
            << "<dds>\n"
            << "<persistence_service name=\"plain\">" << participant << "</persistence_service>\n"
            << "<persistence_service name=\"synced\"><synchronization><data_synchronization>"
               "<enable>true</enable></data_synchronization></synchronization>"
            << participant << "</persistence_service>\n"
            << "<persistence_service name=\"legacy\"><synchronization><synchronize_data>true"
               "</synchronize_data></synchronization>"
            << participant << "</persistence_service>\n"
            << "<persistence_service name=\"unstable\"><synchronization><data_synchronization>"
               "<enable>true</enable><stable_provider_period_count>3</stable_provider_period_count>"
               "<max_remote_provider_change_period_count>2</"
               "max_remote_provider_change_period_count>"
               "</data_synchronization></synchronization>"
            << participant << "</persistence_service>\n"
            << "</dds>\n";
    }
    void TearDown() override {
        // Services are deleted before their directory is removed. This includes one whose start
        // was refused, as create() lists it before it is started.
        for (PERSISTENCEService *service : services_) {
            EXPECT_EQ(PERSISTENCEService_delete(service), 1);
        }
        std::filesystem::remove_all(dir_);
    }
    // Builds a command line and makes a service from it without starting it. The result may be
    // null, and only a real service is kept for TearDown.
    PERSISTENCEService *create(const std::string &name) {
        // The strings live in the fixture, not on the stack, so the pointers in argv outlast this
        // call. A later create() may make the outer vector grow, but that moves the inner vectors
        // without moving their strings, and the pointers stay good.
        std::vector<std::string> &args = argStore_.emplace_back(std::vector<std::string>{
            "qelpersistenceservice", "-cfgFile", dir_ + "/service.xml", "-cfgName", name});
        std::vector<char *> &argv = argvStore_.emplace_back();
        for (std::string &arg : args) {
            argv.push_back(arg.data());
        }
        // argv ends with a null pointer that is not counted: five arguments make six entries, and
        // 5 is passed as the count.
        argv.push_back(nullptr);
        PERSISTENCEService *service = PERSISTENCEService_new(static_cast<int>(argv.size() - 1),
                                                             argv.data(), nullptr, nullptr, 0);
        if (service != nullptr) {
            services_.push_back(service);
        }
        return service;
    }
    // Takes the first entry, which is enough because each configured service has exactly one
    // participant.
    static DDS_DomainParticipant *participantOf(PERSISTENCEService *service) {
        return PERSISTENCEServiceParticipant_getParticipant(service->_srvParticipantList[0], 0);
    }

    std::string dir_;
    std::vector<PERSISTENCEService *> services_;
    std::vector<std::vector<std::string>> argStore_;
    std::vector<std::vector<char *>> argvStore_;
};

TEST_F(SyncService, WithoutSynchronisationThereIsNoManagerAndNoAnnouncementTopic) {
    PERSISTENCEService *service = create("plain");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(PERSISTENCEService_start(service), 1);
    EXPECT_EQ(service->_syncManager, nullptr);
    // The participant is asked directly, so a topic created without a manager would be noticed as
    // well.
    EXPECT_EQ(DDS_DomainParticipant_lookup_topicdescription(
                  participantOf(service), PERSISTENCE_SYNC_ANNOUNCEMENT_TOPIC_NAME),
              nullptr);
    EXPECT_EQ(PERSISTENCEService_stop(service), 1);
}

TEST_F(SyncService, WithSynchronisationEveryParticipantHasTheAnnouncementEndpoints) {
    PERSISTENCEService *service = create("synced");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(PERSISTENCEService_start(service), 1);
    ASSERT_NE(service->_syncManager, nullptr);
    EXPECT_FALSE(PERSISTENCESyncManager_isUsingLegacySync(service->_syncManager));
    // One attachment for the single participant in the configuration.
    EXPECT_EQ(REDAInlineList_getSize(&service->_syncManager->participantAttachmentList), 1);
    EXPECT_NE(DDS_DomainParticipant_lookup_topicdescription(
                  participantOf(service), PERSISTENCE_SYNC_ANNOUNCEMENT_TOPIC_NAME),
              nullptr);
    EXPECT_EQ(PERSISTENCEService_stop(service), 1);
    // Stopping also removes the manager from the service, so its pointer must not be used after
    // the stop.
    EXPECT_EQ(service->_syncManager, nullptr);

    PERSISTENCEService *legacy = create("legacy");
    ASSERT_NE(legacy, nullptr);
    ASSERT_EQ(PERSISTENCEService_start(legacy), 1);
    ASSERT_NE(legacy->_syncManager, nullptr);
    // The older setting does create a manager, but one in legacy mode, without an announcement
    // thread.
    EXPECT_TRUE(PERSISTENCESyncManager_isUsingLegacySync(legacy->_syncManager));
    EXPECT_EQ(legacy->_syncManager->announcementThreadId, nullptr);
    EXPECT_EQ(PERSISTENCEService_stop(legacy), 1);
}

// The file sets a change count of 2 and a stable count of 3, and 2 < 3 is rejected. The refusal
// comes at the start and not at creation, and it leaves no manager behind.
TEST_F(SyncService, AChangeCountBelowTheStableCountRefusesTheStart) {
    PERSISTENCEService *service = create("unstable");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(PERSISTENCEService_start(service), 0);
    EXPECT_EQ(service->_syncManager, nullptr);
}

} // namespace
