// The persistence service's host at the ends of its runs, with storage and a PERSISTENT stream of
// another process: a run killed (as a power loss ends it) leaves its "ps.pid" and its lock row,
// which the next start takes over, naming the process, while a live service and a fresh row of
// another host still refuse a start; a stop whose output went away stores what it took and ends
// with its own status.
#include "PersistenceStream.hpp"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using qel::testing::Counted;
using qel::testing::Process;
using qel::testing::StreamFixture;
namespace fs = std::filesystem;

// The host of `f` with `args` in the working directory `dir` (where its storage goes), for a
// start that is to be refused.
std::unique_ptr<Process> refusedHost(const StreamFixture &f, const std::vector<std::string> &args,
                                     const fs::path &dir) {
    std::vector<std::string> all{"-cfgFile", (f.dir() / "service.xml").string(), "-cfgName",
                                 "stream"};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<Process>(QEL_PERSISTENCE_SERVICE_HOST, all, dir.string());
}

TEST(PersistenceServiceStop, AKilledServiceRestartsTakingOverWhatItsRunLeft) {
    constexpr int kStored = 100;
    StreamFixture f("stale");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    const std::vector<std::string> args{"-enableDatabaseLocking", "-infoDir", f.dir().string()};
    std::unique_ptr<Process> host = f.startHost(args);
    Process publisher(QEL_STREAM_PEER, {"pub", std::to_string(f.domain()), f.topic(),
                                        std::to_string(kStored), "10"});
    ASSERT_EQ(publisher.waitForExit(120s), 0) << publisher.output() << host->output();
    const std::string killed = std::to_string(host->pid());
    host->signal(SIGKILL);
    host->waitForExit(30s);
    ASSERT_TRUE(fs::exists(f.dir() / "ps.pid"));

    host = f.startHost(args);
    const std::string restarted = host->output();
    EXPECT_NE(restarted.find("ps.pid' was left by process " + killed + ", which no longer runs"),
              std::string::npos)
        << restarted;
    EXPECT_NE(restarted.find("The lock row of process " + killed + " on host "), std::string::npos)
        << restarted;
    const Counted got = f.count(kStored, kStored);
    EXPECT_EQ(got.got, kStored) << got.missing << host->output();

    // While it runs, its "ps.pid" names a live process: a second start with the same -infoDir
    // (and storage of its own, which the first one's file lock would refuse) is refused.
    fs::create_directories(f.dir() / "second");
    const std::unique_ptr<Process> second = refusedHost(f, args, f.dir() / "second");
    EXPECT_EQ(second->waitForExit(), 1) << second->output();
    EXPECT_NE(second->output().find("was not stopped gracefully"), std::string::npos)
        << second->output();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
    EXPECT_FALSE(fs::exists(f.dir() / "ps.pid"));
}

// Whether its process runs there, this host cannot tell: the row still refuses the start.
TEST(PersistenceServiceStop, AFreshLockRowOfAnotherHostStillRefusesTheStart) {
    StreamFixture f("elsewhere");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    Process gone("/bin/true", {});
    ASSERT_EQ(gone.waitForExit(), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((f.dir() / "PSGroupInfo.db").c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE PERSISTENCE_SERVICE_LOCK (pid INTEGER, hostname VARCHAR(255), timestamp "
        "TIMESTAMP DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(pid, hostname)); INSERT INTO "
        "PERSISTENCE_SERVICE_LOCK VALUES (" +
        std::to_string(gone.pid()) + ", 'another-host', CURRENT_TIMESTAMP)";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::unique_ptr<Process> host = refusedHost(f, {"-enableDatabaseLocking"}, f.dir());
    EXPECT_EQ(host->waitForExit(), 1) << host->output();
    EXPECT_NE(host->output().find("Database is already in use"), std::string::npos)
        << host->output();
    EXPECT_EQ(host->output().find("taken over"), std::string::npos) << host->output();
}

// As `qelpersistenceservice ... | tee log &` ... `kill %1` ends tee with the service.
TEST(PersistenceServiceStop, AServiceWhoseOutputWentAwayStoresAllItTookAndSaysSoByItsStatus) {
    constexpr int kStored = 500;
    StreamFixture f("pipe");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    std::unique_ptr<Process> host = f.startHost();
    Process publisher(QEL_STREAM_PEER, {"pub", std::to_string(f.domain()), f.topic(),
                                        std::to_string(kStored), "50"});
    ASSERT_EQ(publisher.waitForExit(120s), 0) << publisher.output() << host->output();
    host->closeOutput();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(120s), 0) << host->output();
    host = f.startHost();
    const Counted got = f.count(kStored, kStored);
    EXPECT_EQ(got.got, kStored) << got.missing << host->output();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
}

} // namespace
