// Durable subscriptions that applications of this process declare and withdraw, read by the
// persistence service's host with storage in another process: what the host processed of each
// declaration survives its restart, so an application's writer that sends its declarations
// again to the restarted host changes nothing, and a withdrawal reaches the host whichever
// writer sends it.
#include "Process.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "xtypes/Md5.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using qel::testing::Process;
namespace fs = std::filesystem;

// A participant of this process that declares and withdraws durable subscriptions of "Acked".
class Application {
public:
    explicit Application(int domain)
        : participant_(DDS_DomainParticipantFactory_create_participant(
              DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0)) {}
    ~Application() { leave(); }
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    bool declare(const char *name) {
        DDS_EndpointGroup_t group = {const_cast<char *>(name), 1};
        return participant_ != nullptr && DDS_DomainParticipant_register_durable_subscription(
                                              participant_, &group, "Acked") == DDS_RETCODE_OK;
    }
    bool withdraw(const char *name) {
        DDS_EndpointGroup_t group = {const_cast<char *>(name), 1};
        return participant_ != nullptr && DDS_DomainParticipant_delete_durable_subscription(
                                              participant_, &group) == DDS_RETCODE_OK;
    }
    // Its writer of declarations goes without disposing them.
    void leave() {
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
            participant_ = nullptr;
        }
    }

private:
    DDS_DomainParticipant *participant_;
};

class DurableSubscriptionHost : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = qel::testing::reserveDomainId();
        dir_ = fs::temp_directory_path() /
               ("qel_e2e_dursubhost_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "storage");
        std::ofstream(dir_ / "service.xml")
            << "<dds><persistence_service name=\"svc\"><persistent_storage><filesystem>"
               "<directory>"
            << (dir_ / "storage").string()
            << "</directory></filesystem><restore>true</restore></persistent_storage>"
               "<participant name=\"p\"><domain_id>"
            << domain_
            << "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
               "</persistence_service></dds>";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<Process> startHost() {
        auto host = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir_ / "service.xml").string(), "-cfgName", "svc",
                                     "-verbosity", "3"});
        EXPECT_TRUE(host->waitForOutput("running")) << host->output();
        return host;
    }
    static void stopHost(std::unique_ptr<Process> host) {
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(), 0) << host->output();
    }

    // The stored row of the durable subscription `name`: "declared", "withdrawn" or "none".
    std::string stored(const char *name) const {
        const auto digest =
            qel::xtypes::md5(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
        std::string state = "none";
        sqlite3 *db = nullptr;
        sqlite3_stmt *row = nullptr;
        if (sqlite3_open_v2((dir_ / "storage" / "PSGroupInfo.db").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT is_deleted FROM PERSISTENCE_DUR_SUB_INFO WHERE "
                               "instance_handle = ?",
                               -1, &row, nullptr) == SQLITE_OK &&
            sqlite3_bind_blob(row, 1, digest.data(), 16, SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(row) == SQLITE_ROW) {
            state = sqlite3_column_int(row, 0) != 0 ? "withdrawn" : "declared";
        }
        sqlite3_finalize(row);
        sqlite3_close(db);
        return state;
    }

    int domain_ = 0;
    fs::path dir_;
};

std::string added(const char *name) {
    return std::string("Adding Durable Subscription ") + name + " with quorum 1 to Topic: Acked";
}
std::string removed(const char *name) {
    return std::string("Removing Durable Subscription ") + name + "\n";
}

// The application's TRANSIENT_LOCAL writer sends its declarations again to the restarted host:
// one another application withdrew before the restart stays withdrawn (processed again, the
// older declaration would declare it anew, and its persisted topics' writers would keep every
// sample for readers that no longer come), and one still declared is not processed a second
// time, yet is still known: its application withdraws it after the restart.
TEST_F(DurableSubscriptionHost, DeclarationsSentAgainAfterARestartChangeNothing) {
    std::unique_ptr<Process> host = startHost();
    Application declaring(domain_);
    ASSERT_TRUE(declaring.declare("kept"));
    ASSERT_TRUE(declaring.declare("withdrawn"));
    ASSERT_TRUE(host->waitForOutput(added("kept"))) << host->output();
    ASSERT_TRUE(host->waitForOutput(added("withdrawn"))) << host->output();
    {
        Application other(domain_);
        ASSERT_TRUE(other.declare("other"));
        ASSERT_TRUE(other.withdraw("withdrawn"));
        ASSERT_TRUE(host->waitForOutput(removed("withdrawn"))) << host->output();
    }
    stopHost(std::move(host));
    ASSERT_EQ(stored("withdrawn"), "withdrawn");

    host = startHost();
    // A declaration and its withdrawal after what the writer sent again: once the host took the
    // withdrawal, it had processed what came before it.
    ASSERT_TRUE(declaring.declare("later"));
    ASSERT_TRUE(host->waitForOutput(added("later"))) << host->output();
    ASSERT_TRUE(declaring.withdraw("later"));
    ASSERT_TRUE(host->waitForOutput(removed("later"))) << host->output();
    EXPECT_EQ(host->output().find(added("withdrawn")), std::string::npos) << host->output();
    EXPECT_EQ(host->output().find(added("kept")), std::string::npos) << host->output();
    EXPECT_EQ(stored("withdrawn"), "withdrawn");
    EXPECT_EQ(stored("kept"), "declared");

    ASSERT_TRUE(declaring.withdraw("kept"));
    EXPECT_TRUE(host->waitForOutput(removed("kept"))) << host->output();
    stopHost(std::move(host));
    EXPECT_EQ(stored("kept"), "withdrawn");
}

// An application whose writer of declarations left without disposing leaves its durable
// subscription declared; another application's withdrawal of it, a dispose of an instance no
// writer holds any longer, still reaches the host.
TEST_F(DurableSubscriptionHost, AWithdrawalReachesTheHostAfterTheDeclaringWriterLeft) {
    std::unique_ptr<Process> host = startHost();
    {
        Application declaring(domain_);
        ASSERT_TRUE(declaring.declare("ds"));
        ASSERT_TRUE(host->waitForOutput(added("ds"))) << host->output();
    }
    Application other(domain_);
    ASSERT_TRUE(other.declare("other"));
    ASSERT_TRUE(host->waitForOutput(added("other"))) << host->output();
    EXPECT_EQ(stored("ds"), "declared");
    ASSERT_TRUE(other.withdraw("ds"));
    EXPECT_TRUE(host->waitForOutput(removed("ds"))) << host->output();
    stopHost(std::move(host));
    EXPECT_EQ(stored("ds"), "withdrawn");
}

// Declarations withdrawn right after they were made: a withdrawal that comes while its
// declaration still waits to be taken is no sample of its own, only the state of the declaration
// taken with it, and must withdraw it all the same.
TEST_F(DurableSubscriptionHost, ADeclarationWithdrawnAtOnceIsWithdrawn) {
    std::unique_ptr<Process> host = startHost();
    Application application(domain_);
    const int count = 50;
    for (int i = 0; i < count; ++i) {
        const std::string name = "brief" + std::to_string(i);
        ASSERT_TRUE(application.declare(name.c_str()));
        ASSERT_TRUE(application.withdraw(name.c_str()));
    }
    ASSERT_TRUE(application.declare("last"));
    ASSERT_TRUE(host->waitForOutput(added("last"))) << host->output();
    ASSERT_TRUE(application.withdraw("last"));
    ASSERT_TRUE(host->waitForOutput(removed("last"))) << host->output();
    for (int i = 0; i < count; ++i) {
        const std::string name = "brief" + std::to_string(i);
        EXPECT_EQ(stored(name.c_str()), "withdrawn") << name;
    }
    stopHost(std::move(host));
}

} // namespace
