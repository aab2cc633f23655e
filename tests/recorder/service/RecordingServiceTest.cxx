/*
 * Runs the recording and replay services inside the test process, on XML files written to a
 * temporary directory of the test's own. The path is the same throughout: a helper writes the
 * file, property_of turns command-line words into a ServiceProperty, and a service is built from
 * that and started or stopped. Tests of recorded data add a publisher in a separate process on the
 * same reserved domain and read the databases back from the temporary directory. Services are
 * locals of the test bodies, so they are gone before TearDown deletes their files.
 */
#include "ServiceAdmin.h"

#include "LogCapture.hpp"
#include "Process.hpp"
#include "Recorded.hpp"
#include "TestDomain.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "qel/recording/RecordingServiceImpl.hpp"
#include "qel/routing/Monitoring.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/service/Service.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

using qel::recording::RecordingServiceImpl;
using qel::recording::ServiceProperty;
using qel::recording::service::ApplicationProperty;
using qel::recording::service::Service;
using qel::recording::testing::recorded;
using qel::recording::testing::wait_for_recorded;

namespace {

// The two placeholders are filled at different times: record_file replaces %EXTRA% before the file
// is written, while $(DIR) stays in the file and takes its value from the -DDIR word that
// property_of adds.
const char *const STORAGE = R"(
    <storage>
      <sqlite>
        <fileset><workspace_dir>$(DIR)</workspace_dir></fileset>
      </sqlite>
      %EXTRA%
    </storage>)";

// The domain stays 0 in the file and is moved by the -domainIdBase word of property_of: with a
// reserved id of 7 the participant joins domain 0 + 7, where the publisher process is started too.
const char *const PARTICIPANT_AND_SESSION = R"(
    <domain_participant name="P"><domain_id>0</domain_id></domain_participant>
    <session name="S" default_participant_ref="P">
      <topic_group name="G"><allow_topic_name_filter>*</allow_topic_name_filter></topic_group>
    </session>)";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends. `from` must not be empty, as
// it would match at every step and the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class RecordingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/recsvc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        domain_ = qel::testing::reserveDomainId();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A configuration file with one record service (`storage_extra` inside its storage,
    // `service_extra` before it).
    std::string record_file(const std::string &name, const std::string &storage_extra = "",
                            const std::string &service_extra = "") {
        const std::string storage = replace_all(STORAGE, "%EXTRA%", storage_extra);
        return write(name + ".xml", "<dds><recording_service name=\"" + name + "\">" +
                                        service_extra + storage + PARTICIPANT_AND_SESSION +
                                        "</recording_service></dds>");
    }
    std::string replay_file(const std::string &name, const std::string &playback) {
        return write(name + ".xml",
                     "<dds><replay_service name=\"" + name +
                         "\"><storage><sqlite><database_dir>$(DIR)</database_dir></sqlite>"
                         "</storage>" +
                         playback + PARTICIPANT_AND_SESSION + "</replay_service></dds>");
    }
    std::string write(const std::string &file, const std::string &text) {
        const std::string path = dir_ + "/" + file;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a service reads it.
        std::ofstream(path) << text;
        return path;
    }
    // The property the host builds from these words (program name first).
    ServiceProperty property_of(std::vector<std::string> words) {
        words.insert(words.begin(), "qelrecordingservice");
        words.push_back("-DDIR=" + dir_);
        words.push_back("-domainIdBase");
        words.push_back(std::to_string(domain_));
        std::vector<const char *> argv;
        // The pointers refer to the strings inside `words`, so all words have to be added before
        // this loop: a later push_back could move the strings and leave the pointers dangling.
        for (const std::string &word : words) {
            argv.push_back(word.c_str());
        }
        const ApplicationProperty parsed(static_cast<int>(argv.size()), argv.data());
        ServiceProperty property = parsed.service_property();
        property.ignore_default_files(true);
        return property;
    }

    // Removes the recording directories the services made, keeping the configuration files.
    void remove_recordings() {
        for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.is_directory()) {
                std::filesystem::remove_all(entry.path());
            }
        }
    }

    std::string dir_;
    int domain_ = 0;
};

std::string engine_configuration(Service &service) {
    // The string belongs to the caller and goes back through the engine's own free function, after
    // its text is copied. A null result becomes an empty text, as a std::string must not be built
    // from null.
    char *xml = QEL_RoutingService_get_configuration(service.router()->native());
    const std::string text = xml != nullptr ? xml : "";
    QEL_RoutingService_free_string(xml);
    return text;
}

} // namespace

TEST_F(RecordingServiceTest, StartStopStartAgainstTheEngineWithTheTransformedConfiguration) {
    const std::string file = record_file("rec1");
    RecordingServiceImpl impl(property_of({"record", "-cfgFile", file, "-cfgName", "rec1"}));
    // Through the public interface: each start attaches the plug-ins again.
    impl.start();
    impl.stop();
    impl.start();
    impl.stop();

    // The first service still exists here, stopped, so this one is built beside it from the same
    // file and name.
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "rec1"}), nullptr);
    // The configuration can be read before any start, because the constructor has already set up
    // the router.
    const std::string xml = engine_configuration(service);
    EXPECT_NE(xml.find("<routing_service name=\"rec1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("StorageAdapterPlugin"), std::string::npos) << xml;
    // No application name given: it is the service name.
    EXPECT_EQ(service.property().application_name(), "rec1");
    service.start();
    EXPECT_TRUE(service.is_started());
    service.start(); // running: nothing happens
    service.stop();
    EXPECT_FALSE(service.is_started());
    // The test ends with the service running, so its destruction from the started state is
    // exercised as well.
    service.start();
    EXPECT_TRUE(service.is_started());
}

TEST_F(RecordingServiceTest, BufferingModeSwitchesAdministrationAndMonitoringOn) {
    const std::string file =
        record_file("buffered", "<enable_buffering_mode>true</enable_buffering_mode>");
    // The capture has to exist before the service does: the messages looked for are logged during
    // construction, and this test never starts the service.
    qel::testing::LogCapture log;
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "buffered"}), nullptr);
    EXPECT_TRUE(service.property().enable_administration());
    // The expected id is the plain 0 and not the reserved domain, which travels separately as the
    // domain id base.
    EXPECT_EQ(service.property().administration_domain_id(), 0);
    EXPECT_TRUE(log.contains("automatically enabled remote administration of the tool. It was "
                             "disabled but <enable_buffering_mode> was set to true."))
        << log.text();
    EXPECT_TRUE(service.property().enable_monitoring());
    EXPECT_TRUE(log.contains("auto-enable Monitoring for enhanced remote Administration"));
}

TEST_F(RecordingServiceTest, ExplicitlyDisabledMonitoringStaysOffUnderAdministration) {
    // The counterpart of the buffering test, where nothing was said about monitoring and it came
    // on together with administration. Here the file says false, and that must win.
    const std::string file = record_file("admin", "",
                                         "<administration><domain_id>0</domain_id></administration>"
                                         "<monitoring><enabled>false</enabled></monitoring>");
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "admin"}), nullptr);
    EXPECT_TRUE(service.property().enable_administration());
    EXPECT_FALSE(service.property().enable_monitoring());
}

TEST_F(RecordingServiceTest, ConstructionFailuresNameTheirCause) {
    const std::string record = record_file("rec1");
    // This file is acceptable by itself; only the -reverseMode word in its case makes the
    // combination fail. The time range of the other replay file is wrong without any option, as it
    // begins at 10 s and ends at 5 s.
    const std::string replay =
        replay_file("history", "<playback><instance_history_replay><enabled>true</enabled>"
                               "</instance_history_replay></playback>");
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::string backwards = replay_file(
        "backwards", "<data_selection><time_range><begin_time><sec>10</sec></begin_time>"
                     "<end_time><sec>5</sec></end_time></time_range></data_selection>");
    const std::vector<Case> cases = {
        {{"record", "-cfgFile", record, "-cfgName", "other"}, "other"},
        {{"replay", "-cfgFile", backwards, "-cfgName", "backwards"},
         "time_range: begin (10 s 0 ns) is after end (5 s 0 ns)"},
        {{"replay", "-cfgFile", replay, "-cfgName", "history", "-reverseMode"},
         "Instance History Replay is not available when reverse mode is enabled"},
    };
    // Taken before the first attempt and compared after each one, so a constructor that throws
    // halfway must have given back every reference it took.
    const uint32_t globals = Service::get_globals_reference_count();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            Service service(property_of(c.words), nullptr);
            ADD_FAILURE() << "constructed";
        } catch (const qel::apputils::ServiceException &error) {
            // The message is searched for rather than compared whole, because what() also carries
            // the name of the method that failed. An exception of another type is not caught here
            // and fails the test.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // Nothing is left behind, the engine included.
        EXPECT_EQ(Service::get_globals_reference_count(), globals);
    }
}

TEST_F(RecordingServiceTest, StopEndsTheReplayStartTimeWaitAndTheEngineNeverStarts) {
    // The last second of the day: later than now but for one second a day.
    const std::string file =
        replay_file("later", "<playback><start_replay_local_time><hour>23</hour><minute>59</minute>"
                             "<second>59</second></start_replay_local_time></playback>");
    Service service(property_of({"replay", "-cfgFile", file, "-cfgName", "later"}), nullptr);
    // Twice: a start cut short leaves nothing attached that would refuse the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // start() blocks until the configured time, so it needs a thread of its own while this one
        // calls stop().
        auto started = std::async(std::launch::async, [&] { service.start(); });
        // A timeout is the wanted result: it shows that start() is still waiting when stop() is
        // called.
        EXPECT_EQ(started.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        // Taken before stop(), so the limit of one second below covers stop() itself and the
        // return of start().
        const auto stop_time = std::chrono::steady_clock::now();
        service.stop();
        ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // get() rethrows whatever start() threw, so this checks that an interrupted start returns
        // normally instead of reporting an error.
        EXPECT_NO_THROW(started.get());
        EXPECT_LT(std::chrono::steady_clock::now() - stop_time, std::chrono::milliseconds(1000));
        EXPECT_FALSE(service.is_started());
    }
}

TEST_F(RecordingServiceTest, AStartThatFailsAfterAttachingLeavesNothingAttached) {
    const std::string file = record_file("rec1");
    // A domain id out of range: the engine cannot start.
    ServiceProperty property = property_of({"record", "-cfgFile", file, "-cfgName", "rec1"});
    // Replaces the reserved base that property_of passed. Under the standard RTPS port mapping,
    // domain 300 would need port 7400 + 250 * 300 = 82400, above the limit of 65535.
    property.domain_id_base(300);
    Service service(property, nullptr);
    // The second attempt is the real check: anything the first one left attached would make it
    // fail for a different reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // The engine's own failure each time, not a refused attachment.
        EXPECT_THROW(service.start(), dds::core::Error);
        EXPECT_FALSE(service.is_started());
    }
}

TEST_F(RecordingServiceTest, PauseRunAndAStopClearsPaused) {
    const std::string file = record_file("rec1");
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "rec1"}), nullptr);
    service.start();
    service.pause();
    EXPECT_TRUE(service.is_paused());
    service.run();
    EXPECT_FALSE(service.is_paused());
    service.pause();
    // Stopped while paused, so the flag is set at that moment; the start that follows must not
    // come up paused.
    service.stop();
    service.start();
    EXPECT_FALSE(service.is_paused());
}

TEST_F(RecordingServiceTest, AMonitorableTheEngineRefusesIsAServiceException) {
    // Monitoring is off: the engine takes no monitorable.
    const std::string file = record_file("rec1");
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "rec1"}), nullptr);
    // The base class is enough, since registration is refused and nothing is ever sampled from it.
    qel::routing::monitoring::Monitorable monitorable;
    try {
        // The service is not started here: the router exists from construction on, so the refusal
        // can be tested without running the engine.
        qel::routing::monitoring::register_monitorable(
            service.router(), &monitorable, dds::core::Duration(1, 0), dds::core::Duration(1, 0));
        ADD_FAILURE() << "registered";
    } catch (const qel::apputils::ServiceException &error) {
        EXPECT_STREQ(error.what(), "register_monitorable:register native monitorable failure");
    }
}

TEST_F(RecordingServiceTest, ExecuteCommandAnswersLikeTheTwoArgumentForm) {
    const std::string file = record_file("rec1");
    RecordingServiceImpl impl(property_of({"record", "-cfgFile", file, "-cfgName", "rec1"}));
    impl.start();
    qel::recording::CommandRequest request;
    request.action(QEL::Service::Admin::CommandActionKind::GET_ACTION);
    request.resource_identifier("/routing_services/rec1/state");
    qel::recording::CommandReply filled;
    impl.execute_command(filled, request);
    // The request only reads the state, so sending it twice changes nothing and both replies can
    // be compared as equal.
    EXPECT_EQ(impl.execute_command(request), filled);
}

// A topic group that states no reader QoS loses nothing a reliable writer sent, however fast it
// writes, and still records a best-effort writer.
TEST_F(RecordingServiceTest, ATopicGroupWithoutReaderQosRecordsEverySampleSent) {
    struct Case {
        std::vector<std::string> peer; // count, period, reliability
        unsigned long least;
    };
    // The first publisher sends 200 samples without a pause and all 200 must be stored. The second
    // sends 20 as best effort, where losses are allowed, so a single stored sample is enough to
    // show that the reader matched the writer.
    const std::vector<Case> cases = {
        {{"200", "0"}, 200},
        {{"20", "10", "besteffort"}, 1},
    };
    for (const Case &c : cases) {
        // The number of words tells the cases apart in a failure message: 2 for the first, 3 for
        // the best-effort one.
        SCOPED_TRACE(c.peer.size());
        const std::string file = record_file("fast");
        Service service(property_of({"record", "-cfgFile", file, "-cfgName", "fast"}), nullptr);
        service.start();
        std::vector<std::string> args = {"pub", std::to_string(domain_)};
        args.insert(args.end(), c.peer.begin(), c.peer.end());
        qel::testing::Process peer(QEL_SERVICE_PEER, args);
        ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
        const std::string rows = "SELECT COUNT(*) FROM \"Reading@0\"";
        // COUNT(*) gives one row for each database file that has the table, so a size of 1 means
        // exactly one such file. While the table does not exist yet the result is empty, and the
        // size test keeps count[0] from being read.
        EXPECT_TRUE(wait_for_recorded(dir_, rows, [&](const std::vector<std::string> &count) {
            return count.size() == 1 && std::stoul(count[0]) >= c.least;
        })) << peer.output();
        service.stop();
        EXPECT_EQ(peer.waitForExit(), 0) << peer.output();
        // No more than were sent.
        const std::vector<std::string> count = recorded(dir_, rows);
        ASSERT_EQ(count.size(), 1u);
        // An upper bound catches samples stored twice: 201 rows for 200 sent would pass the wait
        // above but fail here.
        EXPECT_LE(std::stoul(count[0]), std::stoul(c.peer[0]));
        // Without this the next case would find two databases, get two counts and wait in vain for
        // exactly one.
        remove_recordings();
    }
}

// Stopped, the service records nothing of a publisher that goes on writing; started again, it
// records it anew beside what the first run stored.
TEST_F(RecordingServiceTest, StartStopStartRecordsALivePublisherOnlyWhileStarted) {
    // Written out in full because the storage format belongs inside the sqlite element, which the
    // extra text of record_file does not reach. The JSON format is what lets the query below pick
    // out the sequence number with json_extract.
    const std::string file =
        write("live.xml", "<dds><recording_service name='live'><storage><sqlite>"
                          "<storage_format>JSON_SQLITE</storage_format><fileset><workspace_dir>"
                          "$(DIR)</workspace_dir></fileset></sqlite></storage>" +
                              std::string(PARTICIPANT_AND_SESSION) + "</recording_service></dds>");
    Service service(property_of({"record", "-cfgFile", file, "-cfgName", "live"}), nullptr);
    service.start();
    // A sample every 10 ms for far longer than the test runs.
    qel::testing::Process peer(QEL_SERVICE_PEER, {"pub", std::to_string(domain_), "100000", "10"});
    const std::string seqs = "SELECT json_extract(qel_json_sample, '$.seq') FROM \"Reading@0\"";
    // The returned function outlives this call, so it holds the row count by value.
    const auto at_least = [](size_t rows) {
        return [rows](const std::vector<std::string> &values) { return values.size() >= rows; };
    };
    ASSERT_TRUE(wait_for_recorded(dir_, seqs, at_least(10))) << peer.output();
    service.stop();
    // Read after stop(), so this is all the first run stored; its size is used twice below, for
    // the second wait and for the place of the gap.
    const std::vector<std::string> first = recorded(dir_, seqs);
    // The publisher writes about 30 more meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorded(dir_, seqs), first);

    service.start();
    // The query reads the files of both runs together, so the target is a total: after 12 rows
    // from the first run it waits for 22.
    EXPECT_TRUE(wait_for_recorded(dir_, seqs, at_least(first.size() + 10))) << peer.output();
    service.stop();

    // Two unbroken runs of seq numbers, the second's after a gap. The first need not start at 0:
    // the publisher writes once its writer has found the service's reader, which may be before
    // that reader has found the writer.
    std::vector<long> all;
    for (const std::string &value : recorded(dir_, seqs)) {
        all.push_back(std::stol(value));
    }
    // Neither the order of the files nor that of the rows is fixed by the query, so the numbers
    // are sorted before neighbours are compared.
    std::sort(all.begin(), all.end());
    // Finds the first number not followed by its successor; a number stored twice counts as a
    // break too. For 3 4 5 41 42 the result points at 5.
    const auto gap =
        std::adjacent_find(all.begin(), all.end(), [](long a, long b) { return b != a + 1; });
    ASSERT_NE(gap, all.end()) << "no gap";
    // The position of the gap plus one is the length of the first stretch: 5 is at index 2, so the
    // first run must have stored 3 rows. Any other size means that a sample was lost or doubled
    // within the first run, or recorded between the runs.
    EXPECT_EQ(static_cast<size_t>(gap - all.begin()) + 1, first.size());
    // Starts behind the known gap, at 41 in the example, so only a further break could be found.
    // The step is valid because the element at the gap has a neighbour after it.
    EXPECT_EQ(std::adjacent_find(gap + 1, all.end(), [](long a, long b) { return b != a + 1; }),
              all.end());
}
