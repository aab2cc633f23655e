// The service object from its command line: settings, verbosities, names, storage, the start
// and stop it supports so far (process-id file, database lock and its refresh, health check),
// and a deletion that keeps the service when it cannot finish.
#include "persistence/service/Service.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/remoteConfig/RemoteConfigClient.h"
#include "qel/persistence/PersistenceService.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until the condition holds, and returns false once a failed poll finds the 30 s used up.
// The condition is evaluated before the deadline is looked at, so one that already holds returns
// without sleeping. It runs on the calling thread, so a condition that blocks can stretch the wait
// past the limit.
template <typename Condition> bool eventually(Condition condition) {
    // The steady clock does not follow changes of the system time, so the limit stays 30 s even if
    // the clock of the machine is set during a test.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives a test its own temporary directory with a "service.xml" of two configurations: "memory",
// which names no storage, and "disk", which stores in that same directory. Services made through
// create belong to the fixture, which deletes them before it removes the directory their files are
// in.
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        // The verbosities belong to the process, not to a service, and creating a service changes
        // them. They are saved here and put back at tear-down so that one test does not change
        // what the next one logs.
        for (int facility = 0; facility < QEL_LOG_FACILITY_COUNT; ++facility) {
            verbosity_[facility] = QELLog_getVerbosity(static_cast<QELLogFacility>(facility));
        }
        // mkdtemp writes the generated name over the six X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/persistence_service_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a service reads it.
        std::ofstream(dir_ + "/service.xml") << "<dds>\n"
                                                "  <persistence_service name=\"memory\"/>\n"
                                                "  <persistence_service name=\"disk\">\n"
                                                "    <persistent_storage>\n"
                                                "      <filesystem><directory>"
                                             << dir_
                                             << "</directory></filesystem>\n"
                                                "      <restore>true</restore>\n"
                                                "    </persistent_storage>\n"
                                                "  </persistence_service>\n"
                                                "</dds>\n";
    }
    void TearDown() override {
        // Deletion comes first because a service may hold database files open in the directory
        // removed below. A service that refuses to be deleted fails the test here.
        for (PERSISTENCEService *service : services_) {
            EXPECT_EQ(PERSISTENCEService_delete(service), 1);
        }
        // Restored after the services are gone, so nothing they do while being deleted can change
        // the masks again.
        for (int facility = 0; facility < QEL_LOG_FACILITY_COUNT; ++facility) {
            QELLog_setVerbosity(static_cast<QELLogFacility>(facility), verbosity_[facility]);
        }
        fs::remove_all(dir_);
    }
    // A service of the command line `args` (after the program name); deleted at tear-down.
    PERSISTENCEService *create(std::vector<std::string> args,
                               PERSISTENCERemoteConfigListener_Callback onShutdown = nullptr) {
        // The first entry stands for the program name, as in the argv of main, so callers list
        // only the options.
        args.insert(args.begin(), "qelpersistenceservice");
        // The strings stay in the fixture so that they outlive the service. When the outer vector
        // grows it moves the inner vectors, which keep their buffers, so pointers taken from
        // earlier strings stay valid, also for short strings stored inside the string object.
        argStore_.push_back(args);
        // The reference is good only until argvStore_ grows again, which cannot happen within this
        // call. The pointer array itself keeps its address when the outer vector grows.
        std::vector<char *> &argv = argvStore_.emplace_back();
        for (std::string &arg : argStore_.back()) {
            argv.push_back(arg.data());
        }
        // The array ends with a null pointer that the count leaves out: for {"-verbosity", "5"} it
        // holds four entries and the count passed below is 3.
        argv.push_back(nullptr);
        PERSISTENCEService *service = PERSISTENCEService_new(static_cast<int>(argv.size() - 1),
                                                             argv.data(), nullptr, onShutdown, 0);
        // A refused creation returns null and is not recorded, so tests can expect a failure
        // without tear-down trying to delete a null service.
        if (service != nullptr) {
            services_.push_back(service);
        }
        return service;
    }
    // Deletes a service made by create before the test ends, which frees its storage.
    void destroy(PERSISTENCEService *service) {
        // Taken off the list first so that tear-down does not delete it a second time. The service
        // must still be in the list, since erasing the end iterator is undefined.
        services_.erase(std::find(services_.begin(), services_.end(), service));
        EXPECT_EQ(PERSISTENCEService_delete(service), 1);
    }
    // Builds the arguments for the "disk" configuration, with the options of the test placed after
    // the file and the configuration name.
    std::vector<std::string> disk(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"-cfgFile", dir_ + "/service.xml", "-cfgName", "disk"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Reads the lock table through a connection of its own and returns one "pid|timestamp" string
    // per row. The order by pid lets a test rely on positions: the planted row of pid 1 comes
    // before the row of this process. A query that fails adds no rows.
    std::vector<std::string> lockRows() const {
        std::vector<std::string> rows;
        sqlite3 *db = nullptr;
        sqlite3_open((dir_ + "/PSGroupInfo.db").c_str(), &db);
        // A running service writes to the same database from its refresh, so a read that meets its
        // lock waits up to 10 s instead of failing at once as busy.
        sqlite3_busy_timeout(db, 10000);
        // SQLite calls the function once per row, and its return value of 0 asks for the next one.
        // A lambda without captures is needed to convert to the C function pointer, so the vector
        // travels through the void pointer.
        sqlite3_exec(
            db, "SELECT pid || '|' || timestamp FROM PERSISTENCE_SERVICE_LOCK ORDER BY pid",
            [](void *out, int, char **values, char **) {
                static_cast<std::vector<std::string> *>(out)->push_back(values[0]);
                return 0;
            },
            &rows, nullptr);
        sqlite3_close(db);
        return rows;
    }
    // Runs a statement on the database beside the service, which is how tests plant, age and
    // remove lock rows. A failed statement is reported, but the test goes on.
    void sql(const std::string &statement) const {
        sqlite3 *db = nullptr;
        sqlite3_open((dir_ + "/PSGroupInfo.db").c_str(), &db);
        sqlite3_busy_timeout(db, 10000);
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    std::string dir_;
    // Services still to be deleted at tear-down. Both create and destroy keep this list in step
    // with what is alive.
    std::vector<PERSISTENCEService *> services_;
    std::vector<std::vector<std::string>> argStore_;
    // Pointer arrays handed to the services as argv. They point into the strings of argStore_, so
    // the two are filled together and neither is cleared while a service exists.
    std::vector<std::vector<char *>> argvStore_;
    // The masks found at set-up, indexed by facility.
    unsigned int verbosity_[QEL_LOG_FACILITY_COUNT] = {};
};

// The numbers on the command line are levels, while the values read back are bit masks: level 2
// gives the service 7 (three bits) and the middleware 3 (two bits). With -verbosity one level sets
// both masks, but not to the same value: 5 gives 31 and 7, and only 9 gives 31 for both.
TEST_F(Service, VerbosityOptionsSetTheServiceAndMiddlewareMasks) {
    struct Case {
        std::vector<std::string> options;
        unsigned int service, middleware;
    } cases[] = {
        {{}, 3, 3},
        {{"-verbosity", "5"}, 31, 7},
        {{"-verbosity", "4"}, 31, 7},
        {{"-verbosity", "9"}, 31, 31},
        {{"-verbosity", "2"}, 7, 3},
        {{"-serviceVerbosity", "0"}, 3, 3},
        {{"-serviceVerbosity", "2", "-ddsVerbosity", "3"}, 7, 31},
    };
    // The services of earlier rounds stay alive until tear-down, but the masks are shared by the
    // process. What is read back is therefore what the latest creation set, not a value kept per
    // service.
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_NE(create(args), nullptr);
        EXPECT_EQ(QELLog_getVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE), c.service);
        EXPECT_EQ(QELLog_getVerbosity(QEL_LOG_FACILITY_MIDDLEWARE), c.middleware);
    }
    // Capturing starts after the loop, so the message looked for below can only come from the
    // refused creation.
    qel::testing::LogCapture capture;
    EXPECT_EQ(create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-verbosity", "-1"}),
              nullptr);
    EXPECT_TRUE(capture.contains("value out of range: -verbosity")) << capture.text();
}

TEST_F(Service, SettingsComeFromTheCommandLine) {
    // The directory ends in two slashes on purpose. One of them is dropped, leaving dir_ + "/",
    // and "/ps.pid" is then appended to that, which is why the process-id file is expected with a
    // double slash.
    PERSISTENCEService *service = create(
        {"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-appName", "app", "-infoDir",
         dir_ + "//", "-databaseLockRefreshPeriod", "0", "-enableDatabaseLocking"});
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->_applicationName, "app");
    // The application name also serves as the service name when the execution is not to be
    // identified.
    EXPECT_STREQ(service->_serviceName, "app");
    EXPECT_EQ(std::string(service->_infoDir), dir_ + "/");
    EXPECT_EQ(std::string(service->_infoPidFile), dir_ + "//ps.pid");
    // A refresh period of 0 is not taken as given: the service falls back to 10 seconds.
    EXPECT_EQ(service->dbLockRefreshPeriod.sec, 10);
    EXPECT_EQ(service->_isDatabaseLockingEnabled, 1);
    EXPECT_EQ(service->_databaseManager, nullptr); // nothing is persisted to disk
    EXPECT_EQ(PERSISTENCEService_getStatus(service), PERSISTENCE_SERVICE_STATUS_STOPPED);
    // Initializing a stopped service again changes nothing.
    EXPECT_EQ(PERSISTENCEService_initialize(service, 1, nullptr, nullptr, nullptr, 0),
              0); // no argv
    char program[] = "x";
    char *argv[] = {program, nullptr};
    // The arguments now hold just a program name. The call succeeds, and the name stays "app", so
    // the settings of the creation are not replaced by those of an empty command line.
    EXPECT_EQ(PERSISTENCEService_initialize(service, 1, argv, nullptr, nullptr, 0), 1);
    EXPECT_STREQ(service->_applicationName, "app");

    qel::testing::LogCapture capture;
    // The variable is reused, but the first service is still in the fixture's list and is deleted
    // at tear-down. Here both locking options are given, with the disabling one last.
    service = create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-identifyExecution",
                      "-enableDatabaseLocking", "-disableDatabaseLocking"});
    ASSERT_NE(service, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. Without -appName the name begins with the configuration name, and -identifyExecution
    // adds the process id after an underscore.
    EXPECT_EQ(std::string(service->_serviceName).rfind("memory_", 0), 0u);
    EXPECT_NE(std::string(service->_serviceName).find("_" + std::to_string(getpid())),
              std::string::npos);
    EXPECT_EQ(service->_isDatabaseLockingEnabled, 0);
    EXPECT_TRUE(capture.contains("-disableDatabaseLocking has been deprecated")) << capture.text();
}

// A name of 200 characters must carry the service through a start and a stop as well as the
// creation.
TEST_F(Service, ALongApplicationNameStillStarts) {
    PERSISTENCEService *service = create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory",
                                          "-appName", std::string(200, 'a')});
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(PERSISTENCEService_start(service), 1);
    EXPECT_EQ(PERSISTENCEService_stop(service), 1);
}

// An allocation on the way in that fails fails the public call with its failure value and one
// line that names it, with nothing left behind, whether it is a standard string's (thrown inside
// the library) or the OS heap's; the same call then succeeds.
TEST_F(Service, AnAllocationFailureInsideTheLibraryFailsThePublicCall) {
    // A length no other allocation of the creation has: the information directory is copied as a
    // standard string, then into the OS heap.
    const std::string infoDir = dir_ + "/" + std::string(300, 'i');
    const std::string cfgFile = dir_ + "/service.xml";
    // The property only borrows these C strings, so infoDir and cfgFile must live until the last
    // creation below.
    QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
    property.cfg_file = cfgFile.c_str();
    property.cfg_name = "memory";
    property.info_dir = infoDir.c_str();
    using qel::router::testing::FailingAllocation;
    // The number selects which allocation of the chosen size fails. The first is the standard
    // string, whose exception is turned into a failure at the public call, and the second is the
    // heap copy, reported by the function that makes it.
    const struct {
        int nth;
        const char *line;
    } cases[] = {{1, "PERSISTENCEService_new: out of resources"},
                 {2, "setInfoDir: out of heap: string of"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        qel::testing::LogCapture capture;
        QEL_PersistenceService *service = nullptr;
        {
            // The size is the length plus one for the terminating null. The object lives only in
            // this inner block, so the checks and log handling after it allocate normally.
            FailingAllocation failing(infoDir.size() + 1, c.nth,
                                      FailingAllocation::Counted::everyAllocation);
            service = QEL_PersistenceService_new(&property);
            // Shows that the failure was really injected. Without this check a change in
            // allocation sizes could leave the case testing nothing.
            EXPECT_EQ(failing.failed(), 1);
        }
        EXPECT_EQ(service, nullptr);
        EXPECT_TRUE(capture.contains(c.line)) << capture.text();
        // Reached only when the expectation above has failed. The service is then deleted so that
        // the failing test does not leave it behind.
        if (service != nullptr) {
            QEL_PersistenceService_delete(service);
        }
    }
    // The same property is used again with no failure injected, which shows that the failed
    // attempts left nothing that blocks a later creation.
    QEL_PersistenceService *service = QEL_PersistenceService_new(&property);
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->_impl->_infoPidFile, (infoDir + "/ps.pid").c_str());
    QEL_PersistenceService_delete(service);
}

TEST_F(Service, StorageComesFromTheXmlOrTheStorageOptions) {
    // The XML's storage wins; -restore still changes its restore flag.
    PERSISTENCEService *service =
        create(disk({"-restore", "0", "-storage", "1", "-storageDir", "/nowhere"}));
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->_databaseManager, nullptr);
    // No storage context was made from the options, so "/nowhere" is not used. The database found
    // in dir_ below confirms that the directory of the XML was taken.
    EXPECT_EQ(service->_dbCx, nullptr);
    // The XML says true and the command line says 0: the restore flag is the one storage setting
    // that the option still overrides here.
    EXPECT_EQ(service->_databaseManager->cfgDbCx->restore, DDS_BOOLEAN_FALSE);
    EXPECT_TRUE(fs::exists(dir_ + "/PSGroupInfo.db"));

    // The "memory" configuration has no storage in the XML, so this time the options supply it.
    // The prefix replaces "PS" in the file name, giving "CLGroupInfo.db" in the same directory.
    service = create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-storage", "1",
                      "-storageDir", dir_, "-storageFilePrefix", "CL"});
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->_dbCx, nullptr);
    EXPECT_EQ(service->_dbCx->restore, DDS_BOOLEAN_TRUE); // no -restore: restore on
    EXPECT_TRUE(fs::exists(dir_ + "/CLGroupInfo.db"));

    qel::testing::LogCapture capture;
    // Storage kind 2 needs a connection string, and none is given, so the creation is refused.
    EXPECT_EQ(create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-storage", "2"}),
              nullptr);
    EXPECT_TRUE(capture.contains("DSN parameter required")) << capture.text();
}

TEST_F(Service, StartAndStopKeepThePidFileAndOnlyTheirOwnLockRow) {
    // A refresh period of 1 s keeps the test short and makes a foreign row stale after 2 s.
    PERSISTENCEService *service = create(
        disk({"-infoDir", dir_, "-enableDatabaseLocking", "-databaseLockRefreshPeriod", "1"}));
    ASSERT_NE(service, nullptr);
    // Another service's row, older than twice the refresh period, does not block the start.
    sql("INSERT INTO PERSISTENCE_SERVICE_LOCK VALUES (1, 'elsewhere', '2001-01-01 00:00:00')");
    // The second round shows that a stop leaves the service, its files and the table in a state
    // from which the same object can start again.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(PERSISTENCEService_start(service), 1);
        EXPECT_EQ(PERSISTENCEService_getStatus(service), PERSISTENCE_SERVICE_STATUS_RUNNING);
        EXPECT_TRUE(fs::exists(dir_ + "/ps.pid"));
        // The refresh rewrites this service's row, also after it was made old.
        sql("UPDATE PERSISTENCE_SERVICE_LOCK SET timestamp = '2002-02-02 00:00:00' WHERE pid = " +
            std::to_string(getpid()));
        // The refresh runs on its own time, so the test polls for it. The size is checked before
        // the second row is read: that row is the one of this process, because the planted row has
        // pid 1 and sorts first. The refresh is seen once the date from 2002 is gone.
        EXPECT_TRUE(eventually([&] {
            const std::vector<std::string> rows = lockRows();
            return rows.size() == 2 && rows[1].find("2002-02-02") == std::string::npos;
        }));
        // The refusal must leave the running service undisturbed, which the successful stop on the
        // next line shows.
        EXPECT_EQ(PERSISTENCEService_start(service), 0); // running: refused
        ASSERT_EQ(PERSISTENCEService_stop(service), 1);
        EXPECT_FALSE(fs::exists(dir_ + "/ps.pid"));
        // The stop removes the row of this process and leaves the foreign one exactly as planted,
        // although it is stale.
        EXPECT_EQ(lockRows(), std::vector<std::string>{"1|2001-01-01 00:00:00"});
    }
    EXPECT_EQ(PERSISTENCEService_stop(service), 1); // stopped: nothing to do
}

TEST_F(Service, ALiveLockOrALeftPidFileRefusesTheStartAndStays) {
    PERSISTENCEService *service = create(disk({"-infoDir", dir_, "-enableDatabaseLocking"}));
    ASSERT_NE(service, nullptr);
    // No timestamp is given, so the row takes the default of the column, and the service then
    // regards it as live. This is the difference from the row dated 2001 in the test above.
    sql("INSERT INTO PERSISTENCE_SERVICE_LOCK (pid, hostname) VALUES (1, 'elsewhere')");
    {
        // The capture is confined to this block so that it holds the messages of the first refusal
        // alone.
        qel::testing::LogCapture capture;
        EXPECT_EQ(PERSISTENCEService_start(service), 0);
        EXPECT_TRUE(capture.contains("Database is already in use")) << capture.text();
    }
    EXPECT_EQ(PERSISTENCEService_getStatus(service), PERSISTENCE_SERVICE_STATUS_STOPPED);
    // The one row left is the planted one: a refused start adds no row of its own and does not
    // take over the other.
    EXPECT_EQ(lockRows().size(), 1u);
    // With the foreign lock gone, the process-id file written next is the only thing left that can
    // refuse the start.
    sql("DELETE FROM PERSISTENCE_SERVICE_LOCK");

    std::ofstream(dir_ + "/ps.pid") << "1\n";
    qel::testing::LogCapture capture;
    EXPECT_EQ(PERSISTENCEService_start(service), 0);
    EXPECT_TRUE(capture.contains("Delete the file '" + dir_ + "/ps.pid'")) << capture.text();
    // The service does not remove a file it did not write. The message leaves that to the
    // operator.
    EXPECT_TRUE(fs::exists(dir_ + "/ps.pid"));
    // A start refused because of the file must leave no lock row behind, or it would block the
    // next start.
    EXPECT_TRUE(lockRows().empty());
}

// A fatal error (a failed precondition anywhere in the process) while the service runs tells the
// host once, through its shutdown callback without listener data; the stop that follows keeps
// "ps.pid" as the mark of the end that was not clean. A stopped service is left alone.
TEST_F(Service, AFatalErrorAsksTheHostToShutDownOnceAndKeepsThePidFile) {
    // The callback is a lambda without captures, as a C function pointer requires, so it can reach
    // only static variables.
    static std::atomic<int> calls{0};
    // Starts as a pointer that is not null, so finding null later proves that the callback ran and
    // was given no listener data.
    static std::atomic<void *> data{&calls};
    // The static keeps its value when the test is repeated within one process, so it is reset
    // here.
    calls = 0;
    PERSISTENCEService *service =
        create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory", "-infoDir", dir_},
               [](void *listenerData, PERSISTENCERemoteConfigResult *) {
                   data = listenerData;
                   ++calls;
               });
    ASSERT_NE(service, nullptr);
    qel::testing::LogCapture capture;
    // Reported before the start, this must not reach the host: the callback count stays at 0.
    QELLog_reportPrecondition(QEL_LOG_MODULE_PERSISTENCE, 0xFFFFFFFFu, __FILE__, __LINE__, __func__,
                              "stopped: nothing to do");
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(PERSISTENCEService_start(service), 1);
    // The null service is itself the failed precondition. The call still returns STOPPED, and the
    // callback has run by the time it returns, since the count is read right after it without
    // waiting.
    EXPECT_EQ(PERSISTENCEService_getStatus(nullptr), PERSISTENCE_SERVICE_STATUS_STOPPED);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data, nullptr);
    // A second fatal error in the same run is not passed on to the host.
    QELLog_reportPrecondition(QEL_LOG_MODULE_PERSISTENCE, 0xFFFFFFFFu, __FILE__, __LINE__, __func__,
                              "once only");
    EXPECT_EQ(calls, 1);
    // The stop itself succeeds. What differs from a clean stop is that the process-id file
    // remains, which by the test above refuses a later start until someone deletes it.
    ASSERT_EQ(PERSISTENCEService_stop(service), 1);
    EXPECT_TRUE(fs::exists(dir_ + "/ps.pid"));
}

// A host whose shutdown callback deletes the service on the administration thread: the delete
// is refused and the service kept whole, so the host's own thread can delete it.
TEST_F(Service, ADeleteThatCannotFinishKeepsTheService) {
    // Starts at -1, which a deletion does not return here, so "the callback never ran" can be told
    // from 0 for a refused deletion.
    static std::atomic<int> deleted{-1};
    // The service and the client must share a domain to find each other, and a reserved one keeps
    // other participants out of the match counts below.
    const int domain = qel::testing::reserveDomainId();
    PERSISTENCEService *service =
        create({"-cfgFile", dir_ + "/service.xml", "-cfgName", "memory",
                "-remoteAdministrationDomainId", std::to_string(domain)},
               [](void *data, PERSISTENCERemoteConfigResult *) {
                   deleted = PERSISTENCEService_delete(static_cast<PERSISTENCEService *>(data));
               });
    ASSERT_NE(service, nullptr);
    PERSISTENCERemoteConfigClient *client = PERSISTENCERemoteConfigClient_new(domain, 30);
    // A command sent before discovery is complete could find nobody to receive it. The wait
    // therefore covers both directions, one matched reader for the commands and one matched writer
    // for the replies.
    ASSERT_TRUE(eventually([&] {
        return PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client) == 1 &&
               PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client) == 1;
    }));
    qel::testing::LogCapture capture;
    PERSISTENCERemoteConfigResult result = {};
    // The command succeeds although the deletion inside the callback is refused. The next check
    // reads the result without waiting, so it relies on the callback having run before the reply
    // arrives.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandShutdown(client, "memory", &result), 1);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(capture.contains("the service is kept")) << capture.text();
    // An answer to a second command shows that the administration part is still whole after the
    // refused deletion. The state is STOPPED because this service was never started.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "memory", &result), 1);
    EXPECT_STREQ(result.message, "STOPPED");
    // The service is left to tear-down, where the deletion from the test's own thread must
    // succeed.
    PERSISTENCERemoteConfigClient_delete(client);
}

// What this DDS layer cannot do is refused with a message naming it, never accepted and ignored:
// at creation for a command-line option, at start for a group setting. With
// synchronisation on, the group is read through wait sets (and keeps no related source GUID of
// its own) whatever it asks, with a warning each.
TEST_F(Service, SettingsThisLayerCannotApplyAreRefused) {
    // One domain serves all the cases. They run one after another, and a service is deleted before
    // the next is created.
    const std::string domain = std::to_string(qel::testing::reserveDomainId());
    // Asks for exactly the two things that synchronization overrides. It is used once without
    // synchronization, where no message is expected, and once with it, where both warnings are.
    const std::string group = "<persistence_group name=\"g\"><use_wait_set>false</use_wait_set>"
                              "<propagate_related_source_guid>true</propagate_related_source_guid>"
                              "</persistence_group>";
    const std::string storage = "<persistent_storage><filesystem><directory>" + dir_ +
                                "</directory></filesystem></persistent_storage>";
    const std::string sync = "<synchronization><data_synchronization><enable>true</enable>"
                             "</data_synchronization></synchronization>";
    // A case gives the options, the XML placed inside the service element, how far the service
    // must get, and the texts its log must contain.
    struct Case {
        std::vector<std::string> options;
        std::string serviceXml;
        bool created, started;
        std::vector<std::string> messages;
    } cases[] = {
        {{"-maxObjectsPerThread", "300"},
         "",
         false,
         false,
         {"-maxObjectsPerThread is not supported"}},
        {{"-maxObjectsPerThread", "0"}, "", true, true, {}},
        {{},
         "<synchronization><synchronize_durable_subscription>true"
         "</synchronize_durable_subscription></synchronization>",
         true,
         true,
         {}},
        // The older element asks for it as well.
        {{},
         "<synchronize>true</synchronize>",
         true,
         true,
         {}},
        {{},
         "<purge_samples_after_acknowledgment>true</purge_samples_after_acknowledgment>",
         false,
         false,
         {"<purge_samples_after_acknowledgment> true is not supported: it purges what "
          "applications acknowledged, and Cyclone DDS 0.10.2 has no application-level "
          "acknowledgment"}},
        {{},
         "<purge_samples_after_acknowledgment>false</purge_samples_after_acknowledgment>",
         true,
         true,
         {}},
        // Allowed by the environment, a group reads through listeners.
        {{},
         "<participant name=\"p\"><domain_id>" + domain + "</domain_id>" + group + "</participant>",
         true,
         true,
         {}},
        // With storage, the reader state is written once every so many samples.
        {{},
         storage + "<participant name=\"p\"><domain_id>" + domain +
             "</domain_id><persistence_group><reader_checkpoint_frequency>10"
             "</reader_checkpoint_frequency></persistence_group></participant>",
         true,
         true,
         {}},
        // Storage settings: a service without storage takes them.
        {{},
         "<participant name=\"p\"><domain_id>" + domain +
             "</domain_id><persistence_group><writer_in_memory_state>false"
             "</writer_in_memory_state><reader_checkpoint_frequency>10"
             "</reader_checkpoint_frequency></persistence_group></participant>",
         true,
         true,
         {}},
        // At their defaults, or set to what this service does, they are accepted.
        {{},
         "<participant name=\"p\"><domain_id>" + domain +
             "</domain_id><persistence_group><writer_in_memory_state>true"
             "</writer_in_memory_state><writer_ack_period>250</writer_ack_period>"
             "<reader_checkpoint_frequency>1</reader_checkpoint_frequency>"
             "<late_joiner_read_batch>20000</late_joiner_read_batch>"
             "<writer_checkpoint_volume>100</writer_checkpoint_volume>"
             "<writer_checkpoint_period>500</writer_checkpoint_period>"
             "</persistence_group></participant>",
         true,
         true,
         {}},
        {{"-verbosity", "2"},
         sync + "<participant name=\"p\"><domain_id>" + domain + "</domain_id>" + group +
             "</participant>",
         true,
         true,
         {"WaitSet for reading samples (synchronization is ON)",
          "Propagate related source GUID (synchronization is ON)"}},
    };
    // Lets a group read through listeners, which the case with <use_wait_set> false and no
    // synchronization needs in order to start.
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "1", 1);
    int index = 0;
    for (const Case &c : cases) {
        // Writes one file per case ("case0.xml", "case1.xml" and so on), so the file name in a
        // failure message tells which case it was.
        const std::string file = dir_ + "/case" + std::to_string(index++) + ".xml";
        std::ofstream(file) << "<dds><persistence_service name=\"s\">" << c.serviceXml
                            << "</persistence_service></dds>\n";
        std::vector<std::string> args = {"-cfgFile", file, "-cfgName", "s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // A new capture per case keeps a message of an earlier case from satisfying a later one.
        qel::testing::LogCapture capture;
        PERSISTENCEService *service = create(args);
        EXPECT_EQ(service != nullptr, c.created) << file << capture.text();
        if (service != nullptr) {
            // Read only when a service exists, so the started value of a case that is refused at
            // creation has no effect.
            EXPECT_EQ(PERSISTENCEService_start(service), c.started ? 1 : 0) << capture.text();
            // Expected to return 1 whether or not the start succeeded, since stopping a stopped
            // service has nothing to do.
            EXPECT_EQ(PERSISTENCEService_stop(service), 1);
            // Deleted here and not at tear-down, because the cases share the directory and the
            // domain.
            destroy(service);
        }
        for (const std::string &message : c.messages) {
            EXPECT_TRUE(capture.contains(message)) << message << "\n" << capture.text();
        }
    }
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
}

} // namespace
