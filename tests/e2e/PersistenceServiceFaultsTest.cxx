// The persistence service's host where stored data lives, under a PERSISTENT stream of another
// process and with late joiners of another: a stop stores what its readers acknowledged and ends
// soon, also with the sample log (whose samples the next run publishes once); a restore killed
// part way keeps every stored sample; a full disk is reported and keeps what was stored, a missing
// history file stops the start; a second service on the same storage is refused, and one refused
// by the database lock leaves the first one's storage alone; a type object larger than the
// configured maximum keeps the stored history reachable, and the rows of the group-information
// table are read in both their forms.
#include "PersistenceStream.hpp"

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::testing::Counted;
using qel::testing::Process;
using qel::testing::StreamFixture;
namespace fs = std::filesystem;

using qel::testing::kEndlessStream;

bool ackedAtLeast(const std::string &output, int n) {
    static const std::regex acked("acked ([0-9]+)");
    for (std::sregex_iterator it(output.begin(), output.end(), acked), end; it != end; ++it) {
        if (std::stoi((*it)[1]) >= n) {
            return true;
        }
    }
    return false;
}

// One query's first column as text, the rows joined with ",".
std::string query(const fs::path &file, const std::string &sql) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    std::string rows;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = sqlite3_column_text(stmt, 0);
            rows += (rows.empty() ? "" : ",") +
                    std::string(text != nullptr ? reinterpret_cast<const char *>(text) : "NULL");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

TEST(PersistenceServiceFaults, AStopStoresWhatItsReadersAcknowledgedAndEndsSoon) {
    struct Case {
        const char *what;
        std::string group;
    } cases[] = {
        {"stored at once", ""},
        {"through the sample log",
         "<sample_logging><enable>true</enable><log_read_batch>100</log_read_batch>"
         "</sample_logging>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamFixture f(std::string("stop") + (c.group.empty() ? "" : "_log"));
        f.configFile(qel::testing::streamConfiguration(f.domain(), "", c.group));
        std::unique_ptr<Process> host = f.startHost();
        // Batches long enough that the reader holds samples it has not taken yet.
        std::unique_ptr<Process> publisher = f.startPublisher(kEndlessStream, 2000);
        ASSERT_TRUE(publisher->waitUntil(
            [](const std::string &out) { return ackedAtLeast(out, 3000); }, 120s))
            << publisher->output() << host->output();
        // Stopped while the stream goes on: what a live reader acknowledged must be kept, however
        // long storing it takes on a loaded machine. It ends: its reader refuses what comes
        // once the stop began, so the stop never chases the stream.
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(120s), 0) << host->output();
        publisher->signal(SIGINT);
        EXPECT_EQ(publisher->waitForExit(60s), 0) << publisher->output();
        const int acked = StreamFixture::ackedOf(*publisher);
        const std::string stopped = host->output();
        host = f.startHost();
        // What the sample log held is published by this run, as the late joiner reads.
        const Counted got = f.count(kEndlessStream, acked);
        EXPECT_TRUE(got.hasAllBelow(acked))
            << "acknowledged " << acked << ", missing " << got.missing << "\nstopped run:\n"
            << stopped << "next run:\n"
            << host->output();
        EXPECT_GE(got.got, acked);
        EXPECT_EQ(got.duplicates, 0) << "stopped run:\n"
                                     << stopped << "next run:\n"
                                     << host->output();
        EXPECT_EQ(got.bad, 0);
        EXPECT_EQ(got.disorder, 0);
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
    }
}

// A late joiner that keeps all it may hold and takes nothing, in the partition the service
// publishes in (where the application's writer does not reach it), makes the persistence
// DataWriter's writes wait past their max_blocking_time once the writer holds what Cyclone lets
// it hold unacknowledged (fixed here, where it would grow up to a limit): what the service took
// is written once that reader goes, and a stop while it is still there ends soon, with one line
// for what it could not write and a failed exit status. The service keeps Cyclone's default
// lease: no host is killed here, and a lease of a second lapses on a loaded machine, when the
// application's writer takes the service's reader for gone and what it writes until they match
// again never reaches the service.
TEST(PersistenceServiceFaults, AReaderThatDoesNotAcknowledgeLosesNothingOrSaysSo) {
    const std::string inP = "<publisher_qos><partition><name><element>P</element></name>"
                            "</partition></publisher_qos>";
    const std::string lost = "were not re-published: lost for late joiners";
    for (const bool stopUnderIt : {false, true}) {
        SCOPED_TRACE(stopUnderIt ? "stopped under it" : "it goes");
        StreamFixture f(stopUnderIt ? "stuck_stop" : "stuck");
        f.configFile(qel::testing::streamConfiguration(f.domain(), "", inP));
        std::unique_ptr<Process> host = f.startHost(
            {"-verbosity", "2"}, true,
            ",<Internal><Watermarks><WhcAdaptive>false</WhcAdaptive><WhcHighInit>20kB"
            "</WhcHighInit><WhcHigh>20kB"
            "</WhcHigh></Watermarks></Internal><Discovery><LeaseDuration>10s</LeaseDuration>"
            "</Discovery>");
        // It matches the persistence DataWriter once the service found the application's.
        Process stuck(QEL_STREAM_PEER, {"stuck-P", std::to_string(f.domain()), f.topic(), "10"});
        constexpr int kTotal = 20000;
        std::unique_ptr<Process> publisher =
            f.startPublisher(stopUnderIt ? kEndlessStream : kTotal, 500);
        ASSERT_TRUE(stuck.waitForOutput("matched", 120s)) << stuck.output() << host->output();
        // Its writes wait (or, failing, lose what the service took).
        ASSERT_TRUE(host->waitUntil(
            [](const std::string &out) {
                return out.find("a reader does not acknowledge") != std::string::npos ||
                       out.find("write failure") != std::string::npos;
            },
            120s))
            << publisher->output() << host->output();
        if (stopUnderIt) {
            host->signal(SIGINT);
            EXPECT_EQ(host->waitForExit(60s), 1) << host->output();
            EXPECT_NE(host->output().find(lost), std::string::npos) << host->output();
            EXPECT_NE(host->output().find("samples taken from applications' writers were lost"),
                      std::string::npos)
                << host->output();
            EXPECT_EQ(host->output().find("Failed to lock"), std::string::npos) << host->output();
            stuck.signal(SIGKILL);
            publisher->signal(SIGINT);
            EXPECT_EQ(publisher->waitForExit(60s), 0) << publisher->output();
            continue;
        }
        // Killed (its reader, full, would hold up a deletion): the service sees it go once its
        // lease ends. The application ends once the service's reader acknowledged everything.
        stuck.signal(SIGKILL);
        stuck.waitForExit();
        ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
        // Matched throughout: a reader matched again missed what was written in between.
        EXPECT_NE(publisher->output().find("readers 1 matched in all"), std::string::npos)
            << publisher->output();
        const Counted got = f.count(kTotal, kTotal, "P");
        EXPECT_EQ(got.got, kTotal) << "missing " << got.missing << "\n" << host->output();
        EXPECT_EQ(got.duplicates, 0);
        EXPECT_EQ(got.bad, 0);
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
        EXPECT_EQ(host->output().find(lost), std::string::npos) << host->output();
    }
}

TEST(PersistenceServiceFaults, ARestoreKilledPartWayKeepsEveryStoredSample) {
    constexpr int kStored = 20000;
    StreamFixture f("restore");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    {
        std::unique_ptr<Process> host = f.startHost();
        Process publisher(QEL_STREAM_PEER, {"pub", std::to_string(f.domain()), "Stream_restore",
                                            std::to_string(kStored), "500"});
        ASSERT_EQ(publisher.waitForExit(300s), 0) << publisher.output() << host->output();
        host->signal(SIGINT);
        ASSERT_EQ(host->waitForExit(60s), 0) << host->output();
        // Every value was acknowledged: one not stored is shown, with the readers the writer
        // matched, which tell where it went.
        const std::set<int> stored = f.committedValues();
        std::string missing;
        for (int v = 0; v < kStored; ++v) {
            missing += stored.count(v) == 0 ? std::to_string(v) + " " : "";
        }
        ASSERT_EQ(stored.size(), static_cast<size_t>(kStored))
            << "not stored: " << missing << "\n"
            << publisher.output() << host->output();
    }
    // Killed once what the history held left its table, or the restore's transaction wrote to
    // the log of the database, or once the service runs.
    const std::vector<fs::path> histories = f.files("PSWH");
    ASSERT_EQ(histories.size(), 1u);
    const fs::path wal = histories[0].string() + "-wal";
    std::error_code ec;
    const auto walBefore = fs::exists(wal) ? fs::file_size(wal, ec) : 0;
    std::unique_ptr<Process> host = f.startHost({}, false);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline &&
           host->output().find("running") == std::string::npos &&
           (fs::exists(wal) ? fs::file_size(wal, ec) : 0) <= walBefore &&
           f.committedValues().size() == static_cast<size_t>(kStored)) {
        std::this_thread::sleep_for(2ms);
    }
    host->signal(SIGKILL);
    host->waitForExit();
    EXPECT_EQ(f.committedValues().size(), static_cast<size_t>(kStored));
    host = f.startHost();
    const Counted got = f.count(kStored, kStored);
    EXPECT_EQ(got.got, kStored) << got.missing << host->output();
    EXPECT_EQ(got.duplicates, 0);
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
}

// A group whose reader's resource limits are bounded keeps every sample the writer saw
// acknowledged: a full reader slows the writer down instead of dropping what came.
TEST(PersistenceServiceFaults, ABoundedReaderKeepsEverySampleItAcknowledged) {
    constexpr int kTotal = 1500;
    struct Case {
        const char *what;
        const char *readerQos;
    } cases[] = {
        {"limits only", "<resource_limits><max_samples>8</max_samples></resource_limits>"},
        {"keep-all, 8 samples",
         "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability><history><kind>"
         "KEEP_ALL_HISTORY_QOS</kind></history><resource_limits><max_samples>8</max_samples>"
         "</resource_limits>"},
        {"keep-last, 100 samples",
         "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability><history><kind>"
         "KEEP_LAST_HISTORY_QOS</kind><depth>20</depth></history><resource_limits><max_samples>"
         "100</max_samples></resource_limits>"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamFixture f("bounded" + std::to_string(n++));
        f.configFile(qel::testing::streamConfiguration(
            f.domain(), "", std::string("<reader_qos>") + c.readerQos + "</reader_qos>"));
        std::unique_ptr<Process> host = f.startHost();
        std::unique_ptr<Process> publisher = f.startPublisher(kTotal, 100);
        ASSERT_EQ(publisher->waitForExit(300s), 0) << publisher->output() << host->output();
        const int acked = StreamFixture::ackedOf(*publisher);
        const Counted got = f.count(kTotal, acked);
        EXPECT_TRUE(got.hasAllBelow(acked))
            << "acknowledged " << acked << ", missing " << got.missing << "\n"
            << host->output();
        EXPECT_EQ(got.got, kTotal) << got.missing;
        EXPECT_EQ(got.duplicates, 0);
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
    }
}

TEST(PersistenceServiceFaults, AServiceRefusedForTheLockLeavesTheOthersStorageAlone) {
    constexpr int kStored = 200;
    StreamFixture f("lock");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    std::unique_ptr<Process> first = f.startHost({"-enableDatabaseLocking"});
    Process publisher(QEL_STREAM_PEER, {"pub", std::to_string(f.domain()), "Stream_lock",
                                        std::to_string(kStored), "10"});
    ASSERT_EQ(publisher.waitForExit(120s), 0) << publisher.output() << first->output();
    {
        Process second(QEL_PERSISTENCE_SERVICE_HOST,
                       {"-cfgFile", (f.dir() / "service.xml").string(), "-cfgName", "stream",
                        "-enableDatabaseLocking", "-restore", "0"},
                       f.dir().string());
        EXPECT_EQ(second.waitForExit(), 1) << second.output();
        EXPECT_NE(second.output().find("Database is already in use"), std::string::npos)
            << second.output();
    }
    EXPECT_EQ(f.files("PSWH").size(), 1u);
    first->signal(SIGINT);
    ASSERT_EQ(first->waitForExit(30s), 0) << first->output();
    first = f.startHost({"-enableDatabaseLocking"});
    const Counted got = f.count(kStored, kStored);
    EXPECT_EQ(got.got, kStored) << got.missing << first->output();
    first->signal(SIGINT);
    EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}

// The host of `f` on a full disk: `blocks` of 512 octets a file, by default 128 KiB, where the
// group information fits and a stream's history does not. Writing past the limit fails with EFBIG
// instead of ending the process.
std::unique_ptr<Process> startHostOnAFullDisk(const StreamFixture &f, uintmax_t blocks = 256) {
    auto host = std::make_unique<Process>(
        "/bin/sh",
        std::vector<std::string>{
            "-c", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"",
            QEL_PERSISTENCE_SERVICE_HOST, "-cfgFile", (f.dir() / "service.xml").string(),
            "-cfgName", "stream"},
        f.dir().string());
    EXPECT_TRUE(host->waitForOutput("running", 120s)) << host->output();
    return host;
}

// A service whose storage fills up serves what it took, says that storing failed once per run of
// failures (a commit may still fit now and then), not once per batch, and, at its stop, how many
// samples it could not store, and ends with status 1; started
// again, it restores what was stored, each value once, and only the samples it said it could not
// store are missing.
TEST(PersistenceServiceFaults, AFullDiskIsReportedAndWhatWasStoredStays) {
    constexpr int kTotal = 4000;
    StreamFixture f("full");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    std::unique_ptr<Process> running = startHostOnAFullDisk(f);
    Process &host = *running;
    std::unique_ptr<Process> publisher = f.startPublisher(kTotal, 100);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host.output();
    EXPECT_EQ(f.count(kTotal, kTotal).got, kTotal);
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(60s), 1) << host.output();
    std::smatch unstored;
    const std::string out = host.output();
    ASSERT_TRUE(
        std::regex_search(out, unstored, std::regex("([0-9]+) samples could not be stored")))
        << out;
    const int notStored = std::stoi(unstored[1]);
    EXPECT_GT(notStored, 0);
    EXPECT_LT(notStored, kTotal);
    // Forty batches and more, each failing to commit.
    const std::regex failure("writer history store: [a-z ]+: ");
    EXPECT_LE(std::distance(std::sregex_iterator(out.begin(), out.end(), failure),
                            std::sregex_iterator()),
              10)
        << out;
    std::unique_ptr<Process> restarted = f.startHost();
    const Counted got = f.count(kTotal, kTotal - notStored);
    EXPECT_EQ(got.got, kTotal - notStored) << got.missing << restarted->output();
    EXPECT_EQ(got.duplicates + got.bad + got.disorder, 0) << restarted->output();
    restarted->signal(SIGINT);
    EXPECT_EQ(restarted->waitForExit(30s), 0) << restarted->output();
}

// A history that keeps the samples' bytes in storage only, restored at a start on a full disk
// (no file may grow beyond half the size of the stored history), serves every restored sample to
// a late joiner, each once and in order, as it does on a disk with room; the next start on a disk
// with room restores them all again. The history keeps the last 300 samples of each of the
// stream's 7 instances, so the stored rows are not the first of their writer's sequence numbers.
TEST(PersistenceServiceFaults, ARestoreOnAFullDiskServesEveryRestoredSample) {
    constexpr int kTotal = 3000, kKept = 2100;
    StreamFixture f("full_restore");
    f.configFile(std::regex_replace(
        qel::testing::streamConfiguration(f.domain(), "",
                                          "<writer_in_memory_state>false</writer_in_memory_state>"
                                          "<late_joiner_read_batch>100</late_joiner_read_batch>"),
        std::regex("<kind>KEEP_ALL_HISTORY_QOS</kind>"),
        "<kind>KEEP_LAST_HISTORY_QOS</kind><depth>300</depth>"));
    std::unique_ptr<Process> host = f.startHost();
    std::unique_ptr<Process> publisher = f.startPublisher(kTotal, 100);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
    ASSERT_EQ(f.count(kTotal, kKept).got, kKept) << host->output();
    host->signal(SIGINT);
    ASSERT_EQ(host->waitForExit(60s), 0) << host->output();
    const std::vector<fs::path> histories = f.files("PSWH");
    ASSERT_EQ(histories.size(), 1u);
    const auto everySampleOnce = [&](const char *run) {
        SCOPED_TRACE(run);
        const Counted got = f.count(kTotal, kKept);
        EXPECT_EQ(got.got, kKept) << got.missing << host->output();
        EXPECT_EQ(got.duplicates + got.bad + got.disorder, 0) << host->output();
        host->signal(SIGINT);
    };
    host = startHostOnAFullDisk(f, fs::file_size(histories[0]) / 1024);
    everySampleOnce("on a full disk");
    EXPECT_NE(host->waitForExit(60s), -1) << host->output();
    host = f.startHost();
    everySampleOnce("with room again");
    EXPECT_EQ(host->waitForExit(60s), 0) << host->output();
}

// With the sample log, a full disk costs the samples the log cannot take (the service takes them
// from its readers into the log): they are counted and the host ends with status 1, the failures
// said in a few lines, not one or more per sample (tens of thousands), and the next run serves
// nothing twice nor invented.
TEST(PersistenceServiceFaults, AFullDiskUnderTheSampleLogIsSaidInAFewLines) {
    constexpr int kTotal = 4000;
    StreamFixture f("full_log");
    f.configFile(qel::testing::streamConfiguration(
        f.domain(), "", "<sample_logging><enable>true</enable></sample_logging>"));
    std::unique_ptr<Process> host = startHostOnAFullDisk(f);
    std::unique_ptr<Process> publisher = f.startPublisher(kTotal, 100);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(60s), 1) << host->output();
    const std::string out = host->output();
    EXPECT_TRUE(std::regex_search(out, std::regex("[0-9]+ samples (taken from applications' "
                                                  "writers were lost|could not be stored)")))
        << out;
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 20) << out;
    host = f.startHost();
    const Counted got = f.count(kTotal);
    EXPECT_EQ(got.duplicates + got.bad + got.disorder, 0) << host->output();
    host->signal(SIGINT);
    EXPECT_NE(host->waitForExit(30s), -1) << host->output();
}

// A sample log file left damaged (the log keeps no journal: a kill or a full disk may leave a
// page half written) costs the samples in what cannot be read of it, said in a line and in the
// exit status; what applications write afterwards is still published. Every later sample waited
// behind the damaged row for as long as the service ran, and the host ended with status 0.
TEST(PersistenceServiceFaults, ADamagedSampleLogCostsOnlyWhatCannotBeRead) {
    constexpr int kLogged = 3000;
    constexpr int kTotal = 4000;
    StreamFixture f("damaged_log");
    f.configFile(qel::testing::streamConfiguration(
        f.domain(), "",
        "<publisher_qos><partition><name><element>P</element></name></partition>"
        "</publisher_qos><sample_logging><enable>true</enable></sample_logging>"));
    {
        // A reader that never acknowledges holds the service's writes up: what the service takes
        // stays in its log, unread, when it is killed.
        std::unique_ptr<Process> host =
            f.startHost({}, true,
                        ",<Internal><Watermarks><WhcAdaptive>false</WhcAdaptive><WhcHighInit>20kB"
                        "</WhcHighInit><WhcHigh>20kB</WhcHigh></Watermarks></Internal>");
        Process stuck(QEL_STREAM_PEER, {"stuck-P", std::to_string(f.domain()), f.topic(), "10"});
        std::unique_ptr<Process> publisher = f.startPublisher(kLogged, 500);
        ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
        host->signal(SIGKILL);
        host->waitForExit();
        stuck.signal(SIGKILL);
        stuck.waitForExit();
    }
    // Two pages in the middle of the largest log file overwritten.
    fs::path largest;
    for (const fs::path &file : f.files("LG")) {
        if (std::regex_search(file.filename().string(), std::regex("_[0-9]+\\.db$")) &&
            (largest.empty() || fs::file_size(file) > fs::file_size(largest))) {
            largest = file;
        }
    }
    ASSERT_FALSE(largest.empty());
    ASSERT_GT(fs::file_size(largest), 4u * 4096);
    {
        std::fstream damaged(largest, std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(static_cast<std::streamoff>(fs::file_size(largest) / 2 / 4096 * 4096));
        const std::string garbage(2 * 4096, '\xff');
        damaged.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    std::unique_ptr<Process> host = f.startHost();
    std::unique_ptr<Process> publisher = f.startPublisher(kTotal, 500, kLogged);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
    const Counted got = f.count(kTotal, kTotal - kLogged, "P");
    static const std::regex range("([0-9]+)-[0-9]+");
    for (std::sregex_iterator it(got.missing.begin(), got.missing.end(), range), end; it != end;
         ++it) {
        EXPECT_LT(std::stoi((*it)[1]), kLogged) << got.missing << host->output();
    }
    EXPECT_GE(got.got, kTotal - kLogged) << got.missing << host->output();
    EXPECT_EQ(got.duplicates + got.bad, 0) << "dup " << got.duplicates << " bad " << got.bad
                                           << " missing " << got.missing << host->output();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(60s), 1) << host->output();
    EXPECT_TRUE(std::regex_search(host->output(),
                                  std::regex("sample log file .*" + largest.filename().string() +
                                             " cannot be read from row [0-9]+ on")))
        << host->output();
    EXPECT_NE(host->output().find("1 sample log files were damaged"), std::string::npos)
        << host->output();
}

// The history file of a stored topic that is gone or empty (deleted by hand, a copy that left it
// out) stops the start with a line that names it, rather than a service that serves nothing and
// ends with status 0; the topic stays recorded, and once the file is back every sample is.
TEST(PersistenceServiceFaults, AMissingHistoryFileStopsTheStartAndIsNamed) {
    constexpr int kStored = 200;
    StreamFixture f("missing");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    std::unique_ptr<Process> host = f.startHost();
    std::unique_ptr<Process> publisher = f.startPublisher(kStored, 10);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << host->output();
    host->signal(SIGINT);
    ASSERT_EQ(host->waitForExit(30s), 0) << host->output();
    ASSERT_EQ(f.files("PSWH").size(), 1u);
    const fs::path history = f.files("PSWH").front();
    const fs::path kept = f.dir() / "kept";
    fs::rename(history, kept);
    const fs::path groupInfo = f.dir() / "PSGroupInfo.db";
    const std::string recorded = query(groupInfo, "SELECT topic_name FROM PERSISTENCE_GROUP_INFO");
    ASSERT_EQ(recorded, f.topic());
    struct Case {
        const char *what;
        void (*damage)(const fs::path &file);
    } cases[] = {{"deleted", [](const fs::path &) {}},
                 {"empty", [](const fs::path &file) { std::ofstream{file}; }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(history);
        Process refused(QEL_PERSISTENCE_SERVICE_HOST,
                        {"-cfgFile", (f.dir() / "service.xml").string(), "-cfgName", "stream"},
                        f.dir().string());
        EXPECT_EQ(refused.waitForExit(60s), 1) << refused.output();
        EXPECT_TRUE(std::regex_search(
            refused.output(),
            std::regex("\\(Topic: " + f.topic() + "\\) the stored history to restore, .*" +
                       history.filename().string() + ", is missing or empty")))
            << refused.output();
        EXPECT_EQ(query(groupInfo, "SELECT topic_name FROM PERSISTENCE_GROUP_INFO"), recorded);
    }
    fs::rename(kept, history);
    host = f.startHost();
    const Counted got = f.count(kStored, kStored);
    EXPECT_EQ(got.got, kStored) << got.missing << host->output();
    host->signal(SIGINT);
    EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
}

// A second service on the storage of a running one, without -enableDatabaseLocking too, is
// refused at its start with a line naming the storage, and touches nothing: both writing the same
// history files left samples twice, out of order or missing, and a second one without restore
// would remove the first one's. Once the first has stopped, its storage serves every sample.
TEST(PersistenceServiceFaults, ASecondServiceOnTheSameStorageIsRefused) {
    constexpr int kStored = 200;
    StreamFixture f("shared");
    f.configFile(qel::testing::streamConfiguration(f.domain()));
    std::unique_ptr<Process> first = f.startHost();
    std::unique_ptr<Process> publisher = f.startPublisher(kStored, 10);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << first->output();
    for (const char *restore : {"1", "0"}) {
        SCOPED_TRACE(std::string("-restore ") + restore);
        Process second(QEL_PERSISTENCE_SERVICE_HOST,
                       {"-cfgFile", (f.dir() / "service.xml").string(), "-cfgName", "stream",
                        "-restore", restore},
                       f.dir().string());
        EXPECT_EQ(second.waitForExit(60s), 1) << second.output();
        EXPECT_NE(second.output().find("Database is already in use"), std::string::npos)
            << second.output();
    }
    EXPECT_EQ(f.files("PSWH").size(), 1u);
    publisher = f.startPublisher(2 * kStored, 10, kStored);
    ASSERT_EQ(publisher->waitForExit(120s), 0) << publisher->output() << first->output();
    first->signal(SIGINT);
    ASSERT_EQ(first->waitForExit(30s), 0) << first->output();
    first = f.startHost();
    const Counted got = f.count(2 * kStored, 2 * kStored);
    EXPECT_EQ(got.got, 2 * kStored) << got.missing << first->output();
    EXPECT_EQ(got.duplicates + got.bad + got.disorder, 0) << first->output();
    first->signal(SIGINT);
    EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}

// The type object of lifecycle::Tagged is a few hundred octets: with a maximum of 64 it does not
// fit its column. The history stays reachable after a restart, and the application's return
// adds to it rather than to a history of its own. With the default maximum, the column holds the
// marked type object and the row's type id the type's hash; a row of the earlier form (no
// marker, another id) is restored and rewritten in the current one. A row an earlier version
// stored without any type comes back with its history once its writer does.
TEST(PersistenceServiceFaults, StoredHistoryStaysReachableWhateverTheTypeObjectsSize) {
    constexpr int kFirst = 100;
    enum class Row { TooLarge, EarlierForm, Untyped };
    struct Case {
        const char *what;
        const char *name;
        std::string storage;
        Row row;
        // What a late joiner gets after a restart, before the application is back.
        int restored;
    } cases[] = {
        {"type object above the maximum", "large",
         "<type_object_max_serialized_length>64</type_object_max_serialized_length>", Row::TooLarge,
         kFirst},
        {"row of the earlier form", "earlier", "", Row::EarlierForm, kFirst},
        {"row without a type", "untyped", "", Row::Untyped, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamFixture f(std::string("type_") + c.name);
        const std::string topic = std::string("Stream_type_") + c.name;
        f.configFile(qel::testing::streamConfiguration(f.domain(), c.storage));
        // With warnings, which the too large type object is.
        std::unique_ptr<Process> host = f.startHost({"-verbosity", "2"});
        {
            Process publisher(QEL_STREAM_PEER, {"pub", std::to_string(f.domain()), topic,
                                                std::to_string(kFirst), "10"});
            ASSERT_EQ(publisher.waitForExit(120s), 0) << publisher.output() << host->output();
        }
        host->signal(SIGINT);
        ASSERT_EQ(host->waitForExit(30s), 0) << host->output();
        const fs::path groupInfo = f.dir() / "PSGroupInfo.db";
        if (c.row == Row::TooLarge) {
            EXPECT_NE(host->output().find("Discovered TypeObject V2 for topic " + topic +
                                          " and type lifecycle::Tagged cannot be persisted. "
                                          "Increase <type_object_max_serialized_length> under "
                                          "<persistent_storage>. Actual size: 64 Required size: "),
                      std::string::npos)
                << host->output();
        } else {
            EXPECT_EQ(query(groupInfo, "SELECT substr(type_object, 1, 8) FROM "
                                       "PERSISTENCE_GROUP_INFO"),
                      "QEL_TOV2");
            const std::string id = query(groupInfo, "SELECT type_id FROM PERSISTENCE_GROUP_INFO");
            EXPECT_NE(id, "");
            EXPECT_NE(id, "0");
            EXPECT_EQ(
                query(groupInfo, c.row == Row::EarlierForm
                                     ? "UPDATE PERSISTENCE_GROUP_INFO SET type_object = "
                                       "substr(type_object, 9), type_id = 12345 RETURNING 1"
                                     : "UPDATE PERSISTENCE_GROUP_INFO SET type_object = NULL, "
                                       "type_code = NULL, type_id = 12345 RETURNING 1"),
                "1");
            if (c.row == Row::EarlierForm) {
                // Restored, it is recorded in the current form again.
                host = f.startHost();
                host->signal(SIGINT);
                ASSERT_EQ(host->waitForExit(30s), 0) << host->output();
                EXPECT_EQ(query(groupInfo, "SELECT substr(type_object, 1, 8) || ',' || type_id "
                                           "FROM PERSISTENCE_GROUP_INFO"),
                          "QEL_TOV2," + id);
            }
        }
        host = f.startHost();
        Counted got;
        if (c.restored > 0) {
            got = f.count(2 * kFirst, c.restored);
            EXPECT_EQ(got.got, c.restored) << got.missing << host->output();
        }
        {
            Process publisher(QEL_STREAM_PEER,
                              {"pub", std::to_string(f.domain()), topic, std::to_string(2 * kFirst),
                               "10", std::to_string(kFirst)});
            ASSERT_EQ(publisher.waitForExit(120s), 0) << publisher.output() << host->output();
        }
        got = f.count(2 * kFirst, 2 * kFirst);
        EXPECT_EQ(got.got, 2 * kFirst) << got.missing << host->output();
        EXPECT_EQ(got.duplicates, 0);
        EXPECT_EQ(f.files("PSWH").size(), 1u);
        EXPECT_EQ(query(groupInfo, "SELECT count(*) FROM PERSISTENCE_GROUP_INFO"), "1");
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
        host = f.startHost();
        got = f.count(2 * kFirst, 2 * kFirst);
        EXPECT_EQ(got.got, 2 * kFirst) << got.missing << host->output();
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(30s), 0) << host->output();
    }
}

} // namespace
