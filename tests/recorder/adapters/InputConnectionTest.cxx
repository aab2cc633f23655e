// The input side of the storage adapter driven through its engine tables, as the engine's
// discovery thread and a route's session would, on a recording of the peer program's topics.
#include "LogCapture.hpp"
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "TestDomain.hpp"

#include "qel/recording/RecordingServiceMonitoring.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::adapters;
using namespace qel::recording::testing;

namespace {

// Route or connection properties as the engine hands them over.
struct Properties {
    Properties() { QEL_RoutingServiceProperties_initialize(&native); }
    ~Properties() { QEL_RoutingServiceProperties_finalize(&native); }
    Properties &add(const char *name, const std::string &value) {
        QEL_RoutingServiceProperties_add(&native, name, value.c_str());
        return *this;
    }
    QEL_RoutingServiceProperties native{};
};

struct Listener {
    static void on_data_available(QEL_RoutingServiceStreamReaderExt *, void *data) {
        ++static_cast<Listener *>(data)->calls;
    }
    QEL_RoutingServiceStreamReaderListenerExt native() {
        return QEL_RoutingServiceStreamReaderListenerExt{&Listener::on_data_available, this};
    }
    std::atomic<int> calls{0};
};

void on_shutdown(void *data) {
    ++*static_cast<int *>(data);
}

class InputConnectionTest : public ::testing::Test {
protected:
    // One recording for every test of the suite.
    static void SetUpTestSuite() {
        recording_ = new RecordingDirectory();
        recorded_domain_ = qel::testing::reserveDomainId();
        config::XmlSupport::initialize_globals();
        {
            RecorderRun run(ApplicationRoleKind::RECORD_APPLICATION,
                            write_record_config(*recording_, recorded_domain_), "Rec");
            qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(recorded_domain_)});
            peer.waitForOutput("written");
            wait_for_rows(*recording_, table_of("Unkeyed", recorded_domain_), "5");
            wait_for_rows(*recording_, table_of("Keyed", recorded_domain_), "4");
        }
        config::XmlSupport::finalize_globals();
    }
    static void TearDownTestSuite() { delete recording_; }

    void SetUp() override {
        config::XmlSupport::initialize_globals();
        hook_.shutdown_hook_data = &shutdown_calls_;
        hook_.on_shutdown = &on_shutdown;
    }
    void TearDown() override {
        close();
        adapter_.reset();
        xml_.reset();
        config::XmlSupport::finalize_globals();
    }

    // `playback` goes into a replay's <playback>; a converter writes JSON into <out>.
    void make_adapter(ApplicationRoleKind role, const std::string &playback = "",
                      const std::string &topics = "") {
        const bool converter = role == ApplicationRoleKind::CONVERTER_APPLICATION;
        const std::string input = "<sqlite><database_dir>" +
                                  (input_.empty() ? recording_->file("run") : input_) +
                                  "</database_dir></sqlite>";
        const std::string session_topics =
            !topics.empty() ? topics
                            : "<topic name=\"K\"><topic_name>Keyed</topic_name>"
                              "<registered_type_name>rec::Keyed</registered_type_name></topic>"
                              "<topic name=\"U\"><topic_name>Unkeyed</topic_name>"
                              "<registered_type_name>rec::Unkeyed</registered_type_name></topic>";
        std::ofstream(out_.file("config.xml"))
            << "<dds><" << (converter ? "converter" : "replay_service") << " name=\"Svc\">"
            << (converter ? "<input_storage>" + input +
                                "</input_storage><output_storage><sqlite><fileset>"
                                "<workspace_dir>" +
                                out_.path() +
                                "</workspace_dir><execution_dir_expression>conv"
                                "</execution_dir_expression></fileset><storage_format>"
                                "JSON_SQLITE</storage_format></sqlite></output_storage>"
                          : "<storage>" + input + "</storage>" + playback)
            << "<domain_participant name=\"P\"><domain_id>" << recorded_domain_
            << "</domain_id></domain_participant><session name=\"S\" "
               "default_participant_ref=\"P\">"
            << session_topics << "</session></" << (converter ? "converter" : "replay_service")
            << "></dds>";
        xml_ = std::make_unique<RecorderXml>(role, out_.file("config.xml"), "Svc");
        adapter_ = std::make_unique<StorageAdapter>(xml_->adapter_property(), hook_,
                                                    dds::core::Duration(0, 0));
    }

    // Deletes the readers and the connection, as the engine does at stop.
    void close() {
        for (StorageAdapterReader *reader : readers_) {
            connection_->delete_stream_reader(reader);
        }
        readers_.clear();
        connection_.reset();
    }

    QEL_RoutingServiceConnectionExt *connect(const char *kind) {
        Properties properties;
        if (kind != nullptr) {
            properties.add("qel.recorder.connection.kind", kind);
        }
        QEL_RoutingServiceStreamReaderListenerExt listener = discovery_.native();
        QEL_RoutingServiceAdapterPluginExt *table = adapter_->base();
        env_ = QEL_RoutingServiceEnvironment();
        return table->create_connection(table->adapter_plugin_data, "Svc", "G", nullptr, &listener,
                                        nullptr, 0, &properties.native, &env_);
    }
    void open_input() {
        QEL_RoutingServiceConnectionExt *table = connect("INPUT");
        ASSERT_NE(table, nullptr) << env_.error.message;
        connection_.reset(static_cast<StorageAdapterInputConnection *>(table->connection_data));
        ASSERT_EQ(adapter_->input_connection(), connection_.get());
    }

    // One discovery round: the names of the streams handed out, with the loan returned after
    // `use` has seen them.
    std::vector<std::string>
    discover(const std::function<void(QEL_RoutingServiceStreamInfo **, int)> &use = nullptr) {
        QEL_RoutingServiceStreamReaderExt *reader = connection_->discovery_reader()->base();
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        env_ = QEL_RoutingServiceEnvironment();
        reader->take(reader->stream_reader_data, &samples, &infos, &count, &env_);
        std::vector<std::string> names;
        auto **streams = reinterpret_cast<QEL_RoutingServiceStreamInfo **>(samples);
        for (int i = 0; i < count; ++i) {
            names.push_back(streams[i]->stream_name);
        }
        if (use) {
            use(streams, count);
        }
        if (count > 0) {
            reader->return_loan(reader->stream_reader_data, samples, infos, count, &env_);
        }
        return names;
    }

    // The stream readers of stored streams, as routes' inputs ask for them once discovery has
    // announced their streams; a missing one stays null.
    std::map<std::string, StorageAdapterReader *>
    stream_readers(const std::vector<std::string> &streams, Listener *listener = nullptr) {
        std::map<std::string, StorageAdapterReader *> result;
        for (int round = 0; round < 100 && result.size() < streams.size(); ++round) {
            discover([&](QEL_RoutingServiceStreamInfo **infos, int count) {
                for (int i = 0; i < count; ++i) {
                    const std::string name = infos[i]->stream_name;
                    if (std::find(streams.begin(), streams.end(), name) != streams.end()) {
                        result[name] = create_reader(*infos[i], listener);
                    }
                }
            });
        }
        return result;
    }
    StorageAdapterReader *stream_reader(const std::string &stream, Listener *listener = nullptr) {
        return stream_readers({stream}, listener)[stream];
    }
    // The engine keeps its own copy of a discovered stream's type for the routes made for it.
    StorageAdapterReader *create_reader(const QEL_RoutingServiceStreamInfo &loaned,
                                        Listener *listener) {
        types_.emplace_back(
            DDS_TypeCodeFactory_clone_tc(
                DDS_TypeCodeFactory_get_instance(),
                static_cast<const DDS_TypeCode *>(loaned.type_info.type_representation), nullptr),
            [](DDS_TypeCode *type) {
                DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, nullptr);
            });
        QEL_RoutingServiceStreamInfo info = loaned;
        info.type_info.type_representation = types_.back().get();
        Properties route;
        route.add("qel.replay.topic.domain_id", std::to_string(recorded_domain_))
            .add("qel.replay.topic.fqn",
                 std::string(info.stream_name) == "Keyed" ? "::Svc::S::K" : "::Svc::S::U");
        QEL_RoutingServiceStreamReaderListenerExt native{};
        if (listener != nullptr) {
            native = listener->native();
        }
        QEL_RoutingServiceConnectionExt *table = connection_->base();
        QEL_RoutingServiceStreamReaderExt *reader = table->create_stream_reader(
            table->connection_data, nullptr, &info, &route.native, &native, &env_);
        if (reader == nullptr) {
            ADD_FAILURE() << "no reader for " << info.stream_name << ": " << env_.error.message;
            return nullptr;
        }
        readers_.push_back(static_cast<StorageAdapterReader *>(reader->stream_reader_data));
        return readers_.back();
    }

    static RecordingDirectory *recording_;
    static int recorded_domain_;
    RecordingDirectory out_;
    // The recording read instead of the suite's, when set.
    std::string input_;
    qel::testing::LogCapture log_{0xFF};
    int shutdown_calls_ = 0;
    QEL_RoutingServiceRemoteShutdownHook hook_{};
    std::unique_ptr<RecorderXml> xml_;
    std::unique_ptr<StorageAdapter> adapter_;
    std::unique_ptr<StorageAdapterInputConnection> connection_;
    std::vector<StorageAdapterReader *> readers_;
    std::vector<std::unique_ptr<DDS_TypeCode, void (*)(DDS_TypeCode *)>> types_;
    Listener discovery_;
    QEL_RoutingServiceEnvironment env_{};
};

RecordingDirectory *InputConnectionTest::recording_ = nullptr;
int InputConnectionTest::recorded_domain_ = 0;

// A take until it hands out samples; their "seq" values. Samples handed out as their stored bytes
// are decoded as `type`.
std::vector<int> take_seqs(StorageAdapterReader &reader, const DDS_TypeCode *type = nullptr) {
    QEL_RoutingServiceStreamReaderExt *table = reader.base();
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    QEL_RoutingServiceEnvironment env{};
    table->take(table->stream_reader_data, &samples, &infos, &count, &env);
    std::vector<int> seqs;
    for (int i = 0; i < count; ++i) {
        DDS_Long seq = -1;
        if (ROUTERDdsSerializedSample_is(samples[i])) {
            const DDS_SerializedSample &bytes =
                static_cast<const ROUTERDdsSerializedSample *>(samples[i])->sample;
            DDS_DynamicData *decoded =
                DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
            DDS_DynamicData_from_cdr_buffer(decoded, reinterpret_cast<const char *>(bytes.buffer),
                                            bytes.length);
            DDS_DynamicData_get_long(decoded, &seq, "seq", 0);
            DDS_DynamicData_delete(decoded);
        } else {
            DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[i]), &seq, "seq", 0);
        }
        seqs.push_back(seq);
    }
    table->return_loan(table->stream_reader_data, samples, infos, count, &env);
    return seqs;
}

TEST_F(InputConnectionTest, TheConnectionKindChoosesTheConnection) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    EXPECT_EQ(connect(nullptr), nullptr);
    EXPECT_STREQ(
        env_.error.message,
        "create_connection:get connection kind: configuration property is missing failure");
    EXPECT_EQ(connect("output"), nullptr);
    EXPECT_NE(std::string(env_.error.message).find("unrecognized connection kind"),
              std::string::npos);
    QEL_RoutingServiceConnectionExt *output = connect("OUTPUT");
    ASSERT_NE(output, nullptr) << env_.error.message;
    // An output connection reads nothing.
    EXPECT_EQ(output->get_input_stream_discovery_reader(output->connection_data, &env_), nullptr);
    adapter_->base()->delete_connection(adapter_.get(), output, &env_);
    EXPECT_EQ(adapter_->input_connection(), nullptr);
}

TEST_F(InputConnectionTest, AConversionReadsEveryStoredSampleThenCopiesDiscoveryAndEnds) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    open_input();
    // The discovery reader is announced as soon as the connection exists.
    EXPECT_EQ(discovery_.calls.load(), 1);
    Listener data;
    auto readers = stream_readers({"Unkeyed", "Keyed"}, &data);
    StorageAdapterReader *unkeyed = readers["Unkeyed"];
    StorageAdapterReader *keyed = readers["Keyed"];
    ASSERT_NE(unkeyed, nullptr);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(data.calls.load(), 2);
    EXPECT_EQ(connection_->pending_stream_count(), 0u);

    EXPECT_EQ(take_seqs(*unkeyed), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(take_seqs(*unkeyed), std::vector<int>{});
    EXPECT_TRUE(unkeyed->finished());
    EXPECT_EQ(take_seqs(*keyed).size(), 4u);
    take_seqs(*keyed);
    ASSERT_TRUE(keyed->finished());

    std::filesystem::create_directories(out_.path());
    discover();
    EXPECT_EQ(shutdown_calls_, 1);
    EXPECT_TRUE(out_.exists("discovery.db"));
    EXPECT_TRUE(log_.contains("Discovery files copying done"));
}

// A topic's next publication (a writer that joined later) announces its stream again while the
// stream is read, in a replay that reads ahead and in one that does not: the engine makes no
// second reader for it, so the replay waits for none, and ends as soon as its streams are read,
// each sample once.
TEST_F(InputConnectionTest, AStreamAnnouncedAgainWhileReadIsNotWaitedFor) {
    std::filesystem::copy(recording_->file("run"), out_.file("late"),
                          std::filesystem::copy_options::recursive);
    input_ = out_.file("late");
    // The publication of Keyed again, recorded with the last sample of Unkeyed (about 400 ms
    // after those of Keyed).
    const std::string last_unkeyed =
        "(SELECT MAX(%s) FROM data." + table_of("Unkeyed", recorded_domain_) + ")";
    const auto at_last_unkeyed = [&](const std::string &column) {
        std::string text = last_unkeyed;
        return column + " = " + text.replace(text.find("%s"), 2, column);
    };
    out_.run("late/discovery.db", "ATTACH DATABASE '" + out_.file("late") +
                                      user_data_file(*recording_).substr(3) +
                                      "' AS data;"
                                      "CREATE TEMP TABLE later AS SELECT * FROM DCPSPublication "
                                      "WHERE PublicationData_topic_name = 'Keyed';"
                                      "UPDATE later SET " +
                                      at_last_unkeyed("SampleInfo_reception_timestamp") + ", " +
                                      at_last_unkeyed("SampleInfo_source_timestamp") +
                                      ";"
                                      "INSERT INTO DCPSPublication SELECT * FROM later;");
    for (const char *read_ahead : {"1", "0"}) {
        SCOPED_TRACE(read_ahead);
        setenv("QEL_REPLAY_READ_AHEAD", read_ahead, 1);
        shutdown_calls_ = 0;
        make_adapter(ApplicationRoleKind::REPLAY_APPLICATION, "",
                     "<topic name=\"K\"><topic_name>Keyed</topic_name>"
                     "<registered_type_name>rec::Keyed</registered_type_name></topic>");
        open_input();
        // The replay's clock from now, as the engine starts it.
        connection_->timer_factory().mark_start();
        StorageAdapterReader *keyed = stream_reader("Keyed");
        ASSERT_NE(keyed, nullptr) << env_.error.message;
        keyed->timer()->start();
        std::size_t samples = 0;
        bool announced_again = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shutdown_calls_ == 0 && std::chrono::steady_clock::now() < deadline) {
            samples += take_seqs(*keyed, types_.back().get()).size();
            const std::vector<std::string> names = discover();
            if (std::find(names.begin(), names.end(), "Keyed") != names.end()) {
                announced_again = true;
                EXPECT_EQ(connection_->pending_stream_count(), 0u)
                    << connection_->pending_streams_text();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(announced_again);
        EXPECT_EQ(samples, 4u);
        EXPECT_TRUE(keyed->finished());
        EXPECT_EQ(shutdown_calls_, 1);
        EXPECT_FALSE(log_.contains("wasn't created after")) << log_.text();
        close();
        log_.clear();
    }
    unsetenv("QEL_REPLAY_READ_AHEAD");
}

// A conversion whose final discovery copy fails still ends, says why for the host's exit status,
// and ends once: later rounds neither copy again nor call the shutdown hook again.
TEST_F(InputConnectionTest, AConversionWhoseDiscoveryCopyFailsStillEndsAndSaysWhy) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    open_input();
    auto readers = stream_readers({"Unkeyed", "Keyed"}, nullptr);
    for (StorageAdapterReader *reader : {readers["Unkeyed"], readers["Keyed"]}) {
        ASSERT_NE(reader, nullptr);
        for (int take = 0; take < 10 && !reader->finished(); ++take) {
            take_seqs(*reader);
        }
        ASSERT_TRUE(reader->finished());
    }
    // A directory where the copy goes: it cannot be opened for writing, not even by root.
    std::filesystem::create_directories(out_.file("discovery.db"));
    discover();
    EXPECT_EQ(shutdown_calls_, 1);
    const std::string failure = adapter_->termination_failure();
    EXPECT_EQ(failure.rfind("Conversion failed: copying the discovery database: ", 0), 0u)
        << failure;
    EXPECT_TRUE(log_.contains("Conversion failed: copying the discovery database"));
    log_.clear();
    for (int round = 0; round < 5; ++round) {
        discover();
    }
    EXPECT_EQ(shutdown_calls_, 1);
    EXPECT_FALSE(log_.contains("Copying discovery files")) << log_.text();
}

TEST_F(InputConnectionTest, AConversionThatMatchesNothingEndsAfterItsRoundsOnce) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION, "",
                 "<topic name=\"N\"><topic_name>Nothing</topic_name>"
                 "<registered_type_name>X</registered_type_name></topic>");
    open_input();
    std::filesystem::create_directories(out_.path());
    for (uint32_t round = 0; round < StorageAdapterInputConnection::EMPTY_CONVERSION_ROUNDS + 5;
         ++round) {
        discover();
    }
    EXPECT_EQ(shutdown_calls_, 1);
    EXPECT_TRUE(log_.contains("[Empty conversion] Stream Info Reader finished"));
    // Nothing converted is a failure the host reports.
    EXPECT_EQ(adapter_->termination_failure(),
              "nothing read: no stream of the recording matches the configuration with a table "
              "and a type to read it by");
}

// The replay releases each stored sample once the clock has passed its recorded time, so the
// gaps between the peer's samples (100 ms) come back divided by the rate.
// A stream that matched is still getting its reader when the stored streams ran out (the engine
// is slow to make it on a loaded machine): the rounds of an empty conversion do not count yet.
TEST_F(InputConnectionTest, AConversionWaitsForTheReaderOfAStreamThatMatched) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    open_input();
    std::filesystem::create_directories(out_.path());
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t round = 0; round < StorageAdapterInputConnection::EMPTY_CONVERSION_ROUNDS + 5;
         ++round) {
        discover();
    }
    EXPECT_EQ(shutdown_calls_, 0);
    EXPECT_FALSE(log_.contains("[Empty conversion]"));
    // Rounds slower than the pending stream's time (a loaded machine) forget it, and only then
    // start counting.
    if (std::chrono::steady_clock::now() - start <
        std::chrono::nanoseconds(StorageAdapterInputConnection::STREAM_DISCOVERY_TIMEOUT)) {
        EXPECT_GT(connection_->pending_stream_count(), 0u);
    }
}

TEST_F(InputConnectionTest, AReplayReleasesSamplesAtTheRecordedPaceScaledByTheRate) {
    for (const double rate : {1.0, 2.0}) {
        SCOPED_TRACE(rate);
        make_adapter(ApplicationRoleKind::REPLAY_APPLICATION,
                     "<playback><rate>" + std::to_string(rate) + "</rate></playback>");
        open_input();
        StorageAdapterReader *reader = stream_reader("Unkeyed");
        ASSERT_NE(reader, nullptr) << env_.error.message;
        reader->timer()->start();
        connection_->timer_factory().mark_start();
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> released_ms;
        std::vector<int> seqs;
        while (seqs.size() < 5 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            for (int seq : take_seqs(*reader, types_.back().get())) {
                seqs.push_back(seq);
                released_ms.push_back(std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(seqs, (std::vector<int>{0, 1, 2, 3, 4}));
        // A span from the second sample on: the first may be released late on a loaded machine,
        // and a single gap would then count that twice. Within what late wake-ups make of it (a
        // late first sample shortens it, a late last one lengthens it): more than half of it,
        // which a burst is not, and less than 1.9 times it, which a rate of 2 left out exceeds.
        ASSERT_EQ(released_ms.size(), 5u);
        EXPECT_GT(released_ms[4] - released_ms[1], 0.5 * 300.0 / rate);
        EXPECT_LT(released_ms[4] - released_ms[1], 1.9 * 300.0 / rate);
        close();
    }
}

TEST_F(InputConnectionTest, TheBreakpointBarrierHoldsOnceEveryReaderStandsThere) {
    make_adapter(ApplicationRoleKind::REPLAY_APPLICATION);
    open_input();
    auto readers = stream_readers({"Unkeyed", "Keyed"});
    ASSERT_EQ(readers.size(), 2u);
    storage::ReplayTimerFactory &clock = connection_->timer_factory();
    connection_->hit_breakpoint();
    connection_->hit_breakpoint();
    EXPECT_FALSE(clock.at_breakpoint());
    connection_->hit_breakpoint();
    EXPECT_TRUE(clock.at_breakpoint());
    connection_->release_breakpoint();
    EXPECT_FALSE(clock.at_breakpoint());
}

std::string start_time(int hour, int minute) {
    return "<playback><start_replay_local_time><hour>" + std::to_string(hour) + "</hour><minute>" +
           std::to_string(minute) +
           "</minute><second>0</second></start_replay_local_time></playback>";
}

// A start time already passed today starts at once; a later one waits, and a stop request from
// another thread ends the wait.
TEST_F(InputConnectionTest, TheReplayWaitsForItsStartTimeUntilStopped) {
    make_adapter(ApplicationRoleKind::REPLAY_APPLICATION, start_time(0, 0));
    std::atomic<bool> stop{false};
    auto begin = std::chrono::steady_clock::now();
    adapter_->wait_for_playback_time(stop);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_hour == 23) {
        GTEST_SKIP() << "no later hour today";
    }
    make_adapter(ApplicationRoleKind::REPLAY_APPLICATION, start_time(local.tm_hour + 1, 0));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    begin = std::chrono::steady_clock::now();
    adapter_->wait_for_playback_time(stop);
    const auto waited = std::chrono::steady_clock::now() - begin;
    stopper.join();
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(log_.contains("service scheduled to start at"));
}

// Before the engine has made the input connection there is no clock to report.
TEST_F(InputConnectionTest, ReplayMonitoringBeforeTheConnectionReportsNothing) {
    make_adapter(ApplicationRoleKind::REPLAY_APPLICATION);
    QEL::RecordingService::Monitoring::ServicePeriodic periodic;
    periodic.current_timestamp_nanos(42);
    adapter_->update_periodic_info(periodic, dds::core::Duration(1, 0));
    EXPECT_EQ(periodic.current_timestamp_nanos(), 42);
    open_input();
    adapter_->update_periodic_info(periodic, dds::core::Duration(1, 0));
    EXPECT_NE(periodic.current_timestamp_nanos(), 42);
}

// The pending streams are changed by the engine's threads that create readers while the
// discovery thread adds to them and checks them.
TEST_F(InputConnectionTest, StreamBookkeepingHoldsUnderConcurrentThreads) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    open_input();
    QEL_RoutingServiceStreamInfo keyed{};
    QEL_RoutingServiceStreamInfo_initialize(&keyed, DDS_BOOLEAN_FALSE, "Keyed", "rec::Keyed", 0,
                                            nullptr);
    std::atomic<bool> done{false};
    std::thread creator([&] {
        while (!done) {
            connection_->remove_fqn_from_pending_streams("Keyed", "Svc::S::K");
        }
    });
    std::thread checker([&] {
        while (!done) {
            connection_->pending_streams_text();
            connection_->stream_readers();
        }
    });
    for (int round = 0; round < 2000; ++round) {
        connection_->notify_discovered_streams({&keyed});
    }
    done = true;
    creator.join();
    checker.join();
    connection_->remove_fqn_from_pending_streams("Keyed", "Svc::S::K");
    EXPECT_EQ(connection_->pending_stream_count(), 0u);
    QEL_RoutingServiceStreamInfo_finalize(&keyed);
}

// A stream-information reader whose every read lends one disposed stream, and that notes a read
// made while an earlier loan is still out.
struct DisposedStreamsReader {
    static void read(void *data, QEL_RoutingServiceStreamInfo ***infos, int *count,
                     const QEL_RecordingServiceSelectorState *) {
        auto *self = static_cast<DisposedStreamsReader *>(data);
        self->reads_with_loan_out += self->loans_out;
        ++self->loans_out;
        *infos = self->array;
        *count = 1;
    }
    static void return_loan(void *data, QEL_RoutingServiceStreamInfo **, int) {
        --static_cast<DisposedStreamsReader *>(data)->loans_out;
    }
    static long long time(void *) { return 0; }
    static int finished(void *) { return 0; }
    static void reset(void *) {}

    DisposedStreamsReader() {
        QEL_RoutingServiceStreamInfo_initialize(&info, DDS_BOOLEAN_TRUE, "Gone", "T", 0, nullptr);
        native = {&read, &return_loan, &time, &time, &finished, &reset, this};
    }
    ~DisposedStreamsReader() { QEL_RoutingServiceStreamInfo_finalize(&info); }

    QEL_RoutingServiceStreamInfo info{};
    QEL_RoutingServiceStreamInfo *array[1] = {&info};
    QEL_RecordingServiceStorageStreamInfoReader native{};
    int loans_out = 0;
    int reads_with_loan_out = 0;
};

// The engine returns a discovery loan only when a round handed something out: a round of only
// disposed streams gives the storage its loan back itself, so the next round can read.
TEST_F(InputConnectionTest, ARoundOfOnlyDisposedStreamsReturnsTheStorageLoan) {
    make_adapter(ApplicationRoleKind::CONVERTER_APPLICATION);
    open_input();
    EXPECT_EQ(discover(), std::vector<std::string>{StorageAdapterProperty::builtin_stream_name});
    DisposedStreamsReader disposed;
    const auto original = connection_->stream_info_reader();
    connection_->stream_info_reader(
        StorageAdapterDiscoveryReader::StreamInfoReaderPtr(&disposed.native, [](auto *) {}));
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(discover().empty());
        EXPECT_EQ(disposed.loans_out, 0);
        EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env_) == DDS_BOOLEAN_FALSE)
            << env_.error.message;
    }
    EXPECT_EQ(disposed.reads_with_loan_out, 0);
    connection_->stream_info_reader(original);
}

// A failure inside a callback stays in the adapter: the engine sees an error and no samples.
TEST_F(InputConnectionTest, CallbacksReportFailuresInsteadOfThrowing) {
    make_adapter(ApplicationRoleKind::REPLAY_APPLICATION);
    open_input();
    StorageAdapterReader *reader = stream_reader("Unkeyed");
    ASSERT_NE(reader, nullptr);
    QEL_RoutingServiceStreamReaderExt *table = reader->base();
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 7;
    QEL_RoutingServiceEnvironment env{};
    table->take(nullptr, &samples, &infos, &count, &env);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    env = QEL_RoutingServiceEnvironment();
    table->return_loan(nullptr, samples, infos, 0, &env);
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));

    env = QEL_RoutingServiceEnvironment();
    adapter_->base()->delete_connection(adapter_.get(), nullptr, &env);
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    QEL_RoutingServiceConnectionExt *connection = connection_->base();
    env = QEL_RoutingServiceEnvironment();
    EXPECT_EQ(connection->create_stream_writer(connection->connection_data, nullptr, nullptr,
                                               nullptr, nullptr, &env),
              nullptr);
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
}

} // namespace
