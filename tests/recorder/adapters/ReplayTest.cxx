// Replaying and converting a recording made from live traffic, through the engine with the
// storage adapter and the recorder processors attached as the recording service attaches them.
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "SerializedPublisher.hpp"
#include "TestDomain.hpp"
#include "TypeBuilder.hpp"

#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "recorder/config/XmlSupport.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::testing;
using namespace qel::xtypes::testing;

namespace {

TypeCodeHandle unkeyed_type(const DDS_TypeCode *text) {
    return StructBuilder("rec::Unkeyed", DDS_EXTENSIBLE_EXTENSIBILITY)
        .member("seq", prim(DDS_TK_LONG))
        .member("text", text)
        .build();
}

// The peer's rec::Keyed {@key id; name; value}.
TypeCodeHandle keyed_type(const DDS_TypeCode *name) {
    return StructBuilder("rec::Keyed", DDS_EXTENSIBLE_EXTENSIBILITY)
        .key("id", prim(DDS_TK_LONG))
        .member("name", name)
        .member("value", prim(DDS_TK_LONG))
        .build();
}

// One sample as a subscriber took it: its bytes (only the key for a dispose or unregister), and
// the instance's state then.
struct Received {
    std::vector<char> bytes;
    bool valid;
    DDS_InstanceStateKind state;
};

enum class Topic { UNKEYED, KEYED };

// Every sample a reliable keep-all reader of the peer's topic receives on a domain, with the time
// its writer wrote it.
class Capture {
public:
    explicit Capture(int domain, Topic which = Topic::UNKEYED)
        : text_(stringTc(32)),
          type_(which == Topic::KEYED ? keyed_type(text_.get()) : unkeyed_type(text_.get())) {
        const char *topic_name = which == Topic::KEYED ? "Keyed" : "Unkeyed";
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        const char *type_name = DDS_TypeCode_name(type_.get(), nullptr);
        DDS_DomainParticipant_register_type_code(participant_, type_name, type_.get());
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant_, topic_name, type_name,
                                                              DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Subscriber *subscriber =
            DDS_DomainParticipant_create_subscriber(participant_, nullptr, nullptr, 0);
        struct DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        reader_ = DDS_Subscriber_create_datareader(subscriber, DDS_Topic_as_topicdescription(topic),
                                                   &qos, nullptr, 0);
        DDS_DataReaderQos_finalize(&qos);
        worker_ = std::thread([this] { run(); });
    }
    ~Capture() {
        stop_ = true;
        worker_.join();
        DDS_DomainParticipant_delete_contained_entities(participant_);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant_);
    }

    // Waits until `count` samples arrived; the bytes of what arrived.
    std::vector<std::vector<char>> wait_for(size_t count) {
        std::vector<std::vector<char>> bytes;
        for (const Received &sample : wait_until([count](const std::vector<Received> &received) {
                 return received.size() >= count;
             })) {
            bytes.push_back(sample.bytes);
        }
        return bytes;
    }
    // Waits until what arrived satisfies `done`; what arrived.
    std::vector<Received>
    wait_until(const std::function<bool(const std::vector<Received> &)> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (done(received_)) {
                    return received_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // The source timestamps of what arrived, in milliseconds: when the writer wrote each sample,
    // however late this reader's thread or the transport was to take it.
    std::vector<double> written_ms() {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_ms_;
    }
    // The value of the long member `name` in a sample received, read from its key alone for a
    // dispose or unregister.
    int member(const Received &sample, const char *name) const {
        Sample data = newSample(type_.get());
        const DDS_ReturnCode_t rc = sample.valid
                                        ? DDS_DynamicData_from_cdr_buffer(
                                              data.get(), sample.bytes.data(),
                                              static_cast<DDS_UnsignedLong>(sample.bytes.size()))
                                        : DDS_DynamicData_from_key_cdr_buffer(
                                              data.get(), sample.bytes.data(),
                                              static_cast<DDS_UnsignedLong>(sample.bytes.size()));
        DDS_Long value = -1;
        if (rc == DDS_RETCODE_OK) {
            DDS_DynamicData_get_long(data.get(), &value, name,
                                     DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED);
        }
        return value;
    }

private:
    void run() {
        while (!stop_) {
            DDS_SerializedSample *samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(
                    reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) == DDS_RETCODE_OK) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (DDS_Long i = 0; i < count; ++i) {
                    const char *data = reinterpret_cast<const char *>(samples[i].buffer);
                    const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
                    received_.push_back({std::vector<char>(data, data + samples[i].length),
                                         info->valid_data != 0, info->instance_state});
                    written_ms_.push_back(
                        static_cast<double>(DDS_Time_to_nanosecs(&info->source_timestamp)) / 1e6);
                }
                DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TypeCodeHandle text_;
    TypeCodeHandle type_;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<double> written_ms_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override { config::XmlSupport::initialize_globals(); }
    void TearDown() override { config::XmlSupport::finalize_globals(); }

    // Records the peer's topics; the bytes the peer published on "Unkeyed".
    std::vector<std::vector<char>> record() {
        Capture live(recorded_domain_);
        auto run =
            std::make_unique<RecorderRun>(ApplicationRoleKind::RECORD_APPLICATION,
                                          write_record_config(recording_, recorded_domain_), "Rec");
        // The recorder's reader and the capture's.
        qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(recorded_domain_), "2"});
        EXPECT_TRUE(peer.waitForOutput("written")) << peer.output();
        EXPECT_TRUE(wait_for_rows(recording_, table_of("Unkeyed", recorded_domain_), "5"));
        EXPECT_TRUE(wait_for_rows(recording_, table_of("Keyed", recorded_domain_), "4"));
        run.reset();
        return live.wait_for(5);
    }

    // Records the peer's lifecycle of "Keyed": ids 1..3, a dispose of 2, an unregister of 3.
    void record_lifecycle() {
        RecorderRun run(ApplicationRoleKind::RECORD_APPLICATION,
                        write_record_config(recording_, recorded_domain_), "Rec");
        qel::testing::Process peer(QEL_RECORD_PEER,
                                   {"lifecycle", std::to_string(recorded_domain_)});
        ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
        ASSERT_TRUE(wait_for_rows(recording_, table_of("Keyed", recorded_domain_), "5"));
    }

    // The instance columns of a table's rows, one text per row, in storage order.
    static std::vector<std::string> instance_rows(const RecordingDirectory &directory,
                                                  const std::string &file,
                                                  const std::string &table) {
        return directory.column(file, "SELECT SampleInfo_valid_data || ' ' || "
                                      "SampleInfo_instance_state || ' ' || "
                                      "hex(SampleInfo_instance_handle) FROM " +
                                          table + " ORDER BY rowid");
    }

    std::string write_config(const std::string &role, const std::string &storage,
                             const std::string &extra) {
        const std::string path = out_.file(role + ".xml");
        std::ofstream(path) << "<dds><" << role << " name=\"Svc\">" << storage << extra
                            << "<domain_participant name=\"P\"><domain_id>" << recorded_domain_
                            << "</domain_id></domain_participant><session name=\"S\" "
                               "default_participant_ref=\"P\"><topic name=\"K\"><topic_name>Keyed"
                               "</topic_name><registered_type_name>rec::Keyed"
                               "</registered_type_name></topic><topic name=\"U\"><topic_name>"
                               "Unkeyed</topic_name><registered_type_name>rec::Unkeyed"
                               "</registered_type_name></topic></session></"
                            << role << "></dds>";
        return path;
    }
    std::string input_storage() const {
        return "<sqlite><database_dir>" + recording_.file("run") + "</database_dir></sqlite>";
    }

    // Milliseconds between the recorded receptions of two "Unkeyed" samples (by seq): the pace
    // a replay reproduces, whatever the recording machine's load made of the 100 ms.
    double recorded_span_ms(int first, int last) const {
        const std::vector<std::string> times = recording_.column(
            user_data_file(recording_), "SELECT SampleInfo_reception_timestamp FROM " +
                                            table_of("Unkeyed", recorded_domain_) +
                                            " ORDER BY SampleInfo_reception_timestamp");
        return static_cast<double>(std::stoll(times.at(last)) - std::stoll(times.at(first))) / 1e6;
    }

    static bool wait_for_shutdown(const RecorderRun &run) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (run.shutdown_calls() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return run.shutdown_calls() > 0;
    }

    RecordingDirectory recording_;
    RecordingDirectory out_;
    int recorded_domain_ = qel::testing::reserveDomainId();
};

// A span of replayed samples against the span they should take, within what a loaded machine's
// late wake-ups make of it (a late first sample shortens it, a late last one lengthens it): more
// than half of it, which a burst is not, and less than 1.9 times it, which a rate of 2 left out
// would exceed.
void expect_paced(double span_ms, double due_ms) {
    EXPECT_GT(span_ms, 0.5 * due_ms);
    EXPECT_LT(span_ms, 1.9 * due_ms);
}

// A subscriber of the replay gets the bytes the publisher sent, in order, with the recorded
// gaps (100 ms apart) divided by the rate; the replay then ends the service.
TEST_F(ReplayTest, AReplayPublishesTheRecordedBytesAtTheRecordedPace) {
    const std::vector<std::vector<char>> original = record();
    ASSERT_EQ(original.size(), 5u);
    for (const double rate : {1.0, 2.0}) {
        SCOPED_TRACE(rate);
        // Replayed on the domain it was recorded on, whose tables it reads.
        Capture replayed(recorded_domain_);
        RecorderRun run(
            ApplicationRoleKind::REPLAY_APPLICATION,
            write_config("replay_service", "<storage>" + input_storage() + "</storage>",
                         "<playback><rate>" + std::to_string(rate) + "</rate></playback>"),
            "Svc");
        EXPECT_EQ(replayed.wait_for(5), original);
        // The replay's pace is when it wrote, whenever this subscriber took the samples. Spans
        // rather than single gaps, so that one late wake-up of a loaded machine does not count
        // twice; from the second sample on, as the first may wait for its route's output to be
        // matched.
        const std::vector<double> written = replayed.written_ms();
        ASSERT_EQ(written.size(), 5u);
        // One late wake-up shortens only the spans that start at its sample: the best of the
        // spans to the last sample is paced unless the replay is not (a burst shortens them all).
        double best = 0;
        for (int k = 1; k < 4; ++k) {
            best = std::max(best, (written[4] - written[k]) / (recorded_span_ms(k, 4) / rate));
        }
        EXPECT_GT(best, 0.5);
        EXPECT_LT(written[4] - written[1], 1.9 * recorded_span_ms(1, 4) / rate);
        EXPECT_TRUE(wait_for_shutdown(run));
    }
}

// A replay's writer offers the representation of the first sample it publishes, or the one its
// configuration sets. Each sample in that representation is published as the bytes stored,
// encapsulation and byte order included; one recorded in the other is encoded again in it
// (little-endian, as the writer encodes), never sent under it as it is.
TEST_F(ReplayTest, AReplaysWriterOffersTheRecordedRepresentationUnlessConfiguredOtherwise) {
    const DDS_DataRepresentationId_t xcdr = DDS_XCDR_DATA_REPRESENTATION;
    const DDS_DataRepresentationId_t xcdr2 = DDS_XCDR2_DATA_REPRESENTATION;
    struct Encoding {
        DDS_DataRepresentationId_t representation;
        bool big_endian;
    };
    const struct Case {
        std::vector<Encoding> recorded;
        std::string configured; // the replay's datawriter_qos representation, if any
        DDS_DataRepresentationId_t offered;
    } cases[] = {
        {{{xcdr2, true}, {xcdr, true}, {xcdr2, false}}, "", xcdr2},
        {{{xcdr, true}, {xcdr2, true}, {xcdr, false}}, "", xcdr},
        {{{xcdr, true}, {xcdr2, true}}, "XCDR2_DATA_REPRESENTATION", xcdr2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.recorded.front().representation) + " " + c.configured);
        RecordingDirectory recording;
        std::vector<std::vector<char>> sent;
        {
            // Made before the engine, whose participants' default QoS it would otherwise share.
            SerializedPublisher publisher(recorded_domain_);
            RecorderRun run(ApplicationRoleKind::RECORD_APPLICATION,
                            write_record_config(recording, recorded_domain_, "XCDR_AUTO", true),
                            "Rec");
            ASSERT_TRUE(publisher.wait_for_reader());
            int seq = 0;
            for (const Encoding &encoding : c.recorded) {
                const std::vector<DDS_Octet> bytes = publisher.serialize(
                    seq, "recorded", encoding.representation, encoding.big_endian);
                const std::vector<DDS_Octet> published =
                    encoding.representation == c.offered
                        ? bytes
                        : publisher.serialize(seq, "recorded", c.offered, false);
                sent.emplace_back(published.begin(), published.end());
                ASSERT_TRUE(publisher.write(bytes));
                ASSERT_TRUE(wait_for_rows(recording, table_of("Unkeyed", recorded_domain_),
                                          std::to_string(++seq)));
            }
        }
        const std::string qos = c.configured.empty()
                                    ? ""
                                    : "<datawriter_qos><representation><value><element>" +
                                          c.configured +
                                          "</element></value></representation></datawriter_qos>";
        // The raw writer announced no type: the replay registers it from its configuration.
        const std::string config = out_.file("typed_replay.xml");
        std::ofstream(config)
            << "<dds><types><module name=\"rec\"><struct name=\"Unkeyed\" "
               "extensibility=\"appendable\"><member name=\"seq\" type=\"int32\"/><member "
               "name=\"text\" type=\"string\" stringMaxLength=\"32\"/></struct></module></types>"
               "<replay_service name=\"Svc\"><storage><sqlite><database_dir>"
            << recording.file("run")
            << "</database_dir></sqlite></storage><domain_participant name=\"P\"><domain_id>"
            << recorded_domain_
            << "</domain_id><register_type name=\"rec::Unkeyed\" type_ref=\"rec::Unkeyed\"/>"
               "</domain_participant><session name=\"S\" default_participant_ref=\"P\"><topic "
               "name=\"U\"><topic_name>Unkeyed</topic_name><registered_type_name>rec::Unkeyed"
               "</registered_type_name>"
            << qos << "</topic></session></replay_service></dds>";
        Capture replayed(recorded_domain_);
        RecorderRun run(ApplicationRoleKind::REPLAY_APPLICATION, config, "Svc");
        EXPECT_EQ(replayed.wait_for(sent.size()), sent);
    }
}

// A looping replay starts over when every stream has been read, without ending the service.
TEST_F(ReplayTest, ALoopingReplayStartsOverWithoutShuttingDown) {
    const std::vector<std::vector<char>> original = record();
    ASSERT_EQ(original.size(), 5u);
    Capture replayed(recorded_domain_);
    RecorderRun run(ApplicationRoleKind::REPLAY_APPLICATION,
                    write_config("replay_service", "<storage>" + input_storage() + "</storage>",
                                 "<playback><enable_looping>true</enable_looping><rate>4"
                                 "</rate></playback>"),
                    "Svc");
    std::vector<std::vector<char>> twice = original;
    twice.insert(twice.end(), original.begin(), original.end());
    std::vector<std::vector<char>> received = replayed.wait_for(twice.size());
    received.resize(std::min(received.size(), twice.size()));
    EXPECT_EQ(received, twice);
    EXPECT_EQ(run.shutdown_calls(), 0);
}

// A reverse replay publishes the samples from the last to the first, still paced.
TEST_F(ReplayTest, AReverseReplayPublishesTheSamplesBackwards) {
    const std::vector<std::vector<char>> original = record();
    ASSERT_EQ(original.size(), 5u);
    Capture replayed(recorded_domain_);
    RecorderRun run(ApplicationRoleKind::REPLAY_APPLICATION,
                    write_config("replay_service", "<storage>" + input_storage() + "</storage>",
                                 "<playback><reverse_mode>true</reverse_mode></playback>"),
                    "Svc");
    EXPECT_EQ(replayed.wait_for(5),
              std::vector<std::vector<char>>(original.rbegin(), original.rend()));
    const std::vector<double> written = replayed.written_ms();
    ASSERT_EQ(written.size(), 5u);
    expect_paced(written[4] - written[1], recorded_span_ms(0, 3));
    EXPECT_TRUE(wait_for_shutdown(run));
}

// A time range replays the samples recorded within it (bounds included), and the replay ends
// when the range has been read, forwards and in reverse.
TEST_F(ReplayTest, ATimeRangeReplaysOnlyTheSamplesWithinIt) {
    const std::vector<std::vector<char>> original = record();
    ASSERT_EQ(original.size(), 5u);
    const std::vector<std::string> times = recording_.column(
        user_data_file(recording_), "SELECT SampleInfo_reception_timestamp FROM " +
                                        table_of("Unkeyed", recorded_domain_) +
                                        " ORDER BY SampleInfo_reception_timestamp");
    ASSERT_EQ(times.size(), 5u);
    const auto duration = [](const std::string &element, const std::string &nanoseconds) {
        const long long value = std::stoll(nanoseconds);
        return "<" + element + "><sec>" + std::to_string(value / 1000000000) + "</sec><nanosec>" +
               std::to_string(value % 1000000000) + "</nanosec></" + element + ">";
    };
    const std::string range = "<data_selection><time_range>" + duration("begin_time", times[1]) +
                              duration("end_time", times[3]) + "</time_range></data_selection>";
    const std::vector<std::vector<char>> within(original.begin() + 1, original.begin() + 4);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        Capture replayed(recorded_domain_);
        RecorderRun run(ApplicationRoleKind::REPLAY_APPLICATION,
                        write_config("replay_service", "<storage>" + input_storage() + "</storage>",
                                     range + "<playback><reverse_mode>" +
                                         (reverse ? "true" : "false") +
                                         "</reverse_mode></playback>"),
                        "Svc");
        ASSERT_TRUE(wait_for_shutdown(run));
        EXPECT_EQ(replayed.wait_for(within.size()),
                  reverse ? std::vector<std::vector<char>>(within.rbegin(), within.rend())
                          : within);
    }
}

// A replayed dispose or unregister names the recorded instance, although the recording keeps only
// its key hash: a subscriber sees instance 2 disposed and instance 3 without writers, with their
// keys, and no other instance.
TEST_F(ReplayTest, ReplayedDisposesAndUnregistersReachTheirInstances) {
    record_lifecycle();
    Capture replayed(recorded_domain_, Topic::KEYED);
    RecorderRun run(
        ApplicationRoleKind::REPLAY_APPLICATION,
        write_config("replay_service", "<storage>" + input_storage() + "</storage>", ""), "Svc");
    // The reader folds a dispose into an unread sample of its instance, so the instances' last
    // states are compared rather than the samples.
    const auto last_states = [&replayed](const std::vector<Received> &received) {
        std::map<int, DDS_InstanceStateKind> states;
        for (const Received &sample : received) {
            states[replayed.member(sample, "id")] = sample.state;
        }
        return states;
    };
    const std::map<int, DDS_InstanceStateKind> expected = {
        {1, DDS_ALIVE_INSTANCE_STATE},
        {2, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE},
        {3, DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE}};
    EXPECT_EQ(last_states(replayed.wait_until([&](const std::vector<Received> &received) {
                  return last_states(received) == expected;
              })),
              expected);
}

// A replay that starts after an instance's last sample still disposes that instance, whose key it
// takes from the recording's earlier sample; a dispose whose instance no sample of the recording
// names is left out rather than published for an empty key.
TEST_F(ReplayTest, ADisposeReplayedWithoutItsInstancesSamplesNamesTheRecordedInstance) {
    // Recorded and replayed by processes of their own, as a user runs them: no writer or reader
    // of this process has met the recorded keys, so the subscriber below knows only what the
    // replay's samples name.
    {
        qel::testing::Process recorder(QEL_RECORDING_SERVICE_HOST,
                                       {"record", "-cfgFile",
                                        write_record_config(recording_, recorded_domain_),
                                        "-cfgName", "Rec"});
        ASSERT_TRUE(recorder.waitForOutput("running")) << recorder.output();
        qel::testing::Process peer(QEL_RECORD_PEER,
                                   {"lifecycle", std::to_string(recorded_domain_)});
        ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
        ASSERT_TRUE(wait_for_rows(recording_, table_of("Keyed", recorded_domain_), "5"));
        recorder.signal(SIGINT);
        EXPECT_EQ(recorder.waitForExit(), 0) << recorder.output();
    }
    const std::string file = user_data_file(recording_);
    const std::string keyed = table_of("Keyed", recorded_domain_);
    // By the peer's own times, 50 ms apart: a loaded recorder may take the samples and the
    // dispose together, at one reception time.
    const std::vector<std::string> dispose_time = recording_.column(
        file, "SELECT SampleInfo_source_timestamp FROM " + keyed +
                  " WHERE SampleInfo_valid_data = 0 AND SampleInfo_instance_state = 2");
    ASSERT_EQ(dispose_time.size(), 1u);
    const long long begin = std::stoll(dispose_time[0]);
    // Looping: the replay's writer may write before it has matched the subscriber of this
    // process, which then never gets what was written; a later round reaches it.
    const std::string from_the_dispose =
        "<data_selection><time_range><begin_time><sec>" + std::to_string(begin / 1000000000) +
        "</sec><nanosec>" + std::to_string(begin % 1000000000) +
        "</nanosec></begin_time></time_range></data_selection><playback><sample_order>"
        "SOURCE_TIMESTAMP</sample_order><enable_looping>true</enable_looping></playback>";
    using States = std::map<int, DDS_InstanceStateKind>;
    // The last state of each instance the subscriber heard of, once `done` holds of what it
    // received.
    const auto replayed =
        [&](const std::string &extra,
            const std::function<bool(const Capture &, const std::vector<Received> &)> &done) {
            Capture capture(recorded_domain_, Topic::KEYED);
            qel::testing::Process replay(
                QEL_RECORDING_SERVICE_HOST,
                {"replay", "-cfgFile",
                 write_config("replay_service", "<storage>" + input_storage() + "</storage>",
                              extra),
                 "-cfgName", "Svc"});
            const std::vector<Received> received = capture.wait_until(
                [&](const std::vector<Received> &received) { return done(capture, received); });
            replay.signal(SIGINT);
            EXPECT_EQ(replay.waitForExit(), 0) << replay.output();
            States states;
            for (const Received &sample : received) {
                states[capture.member(sample, "id")] = sample.state;
            }
            return states;
        };
    // Only disposes and unregisters are replayed.
    const States states = replayed(
        from_the_dispose, [](const Capture &capture, const std::vector<Received> &received) {
            return std::any_of(received.begin(), received.end(), [&](const Received &sample) {
                return capture.member(sample, "id") == 2;
            });
        });
    EXPECT_EQ(states.count(1), 0u); // the replay starts after the samples
    EXPECT_EQ(states.count(0), 0u);
    ASSERT_EQ(states.count(2), 1u);
    EXPECT_EQ(states.at(2), DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);

    recording_.run(file, "DELETE FROM " + keyed +
                             " WHERE SampleInfo_valid_data = 1 AND SampleInfo_instance_handle = "
                             "(SELECT SampleInfo_instance_handle FROM " +
                             keyed + " WHERE SampleInfo_instance_state = 2)");
    // Two samples of id 1 mean that a whole round reached the subscriber, the dispose of id 2
    // (left out) and the unregister of id 3 included.
    const auto count = [](const Capture &capture, const std::vector<Received> &received, int id,
                          bool unregistered) {
        return std::count_if(received.begin(), received.end(), [&](const Received &sample) {
            return capture.member(sample, "id") == id &&
                   (!unregistered || sample.state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE);
        });
    };
    long unregisters_of_id_3 = 0;
    const States without_id_2 =
        replayed("<playback><enable_looping>true</enable_looping></playback>",
                 [&](const Capture &capture, const std::vector<Received> &received) {
                     unregisters_of_id_3 = count(capture, received, 3, true);
                     return count(capture, received, 1, false) >= 2 && unregisters_of_id_3 > 0;
                 });
    EXPECT_GT(unregisters_of_id_3, 0);
    std::vector<int> ids;
    for (const auto &[id, state] : without_id_2) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
}

// A conversion keeps every row with its instance: the dispose of id 2 too.
TEST_F(ReplayTest, AConversionToJsonWritesEveryStoredSampleAndTheDiscovery) {
    ASSERT_EQ(record().size(), 5u);
    RecorderRun run(ApplicationRoleKind::CONVERTER_APPLICATION,
                    write_config("converter",
                                 "<input_storage>" + input_storage() +
                                     "</input_storage><output_storage><sqlite><fileset>"
                                     "<workspace_dir>" +
                                     out_.path() +
                                     "</workspace_dir><execution_dir_expression>run"
                                     "</execution_dir_expression></fileset><storage_format>"
                                     "JSON_SQLITE</storage_format></sqlite></output_storage>",
                                 ""),
                    "Svc");
    ASSERT_TRUE(wait_for_shutdown(run));
    // A converter writes its files into the workspace directory itself.
    std::string file;
    for (const auto &entry : std::filesystem::directory_iterator(out_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qel_recorder_default", 0) == 0) {
            file = name;
        }
    }
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(out_.column(file, "SELECT COUNT(*) FROM " + table_of("Unkeyed", recorded_domain_)),
              std::vector<std::string>{"5"});
    const std::string keyed = table_of("Keyed", recorded_domain_);
    const std::vector<std::string> recorded =
        instance_rows(recording_, user_data_file(recording_), keyed);
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string &row) { return row.rfind("0 2 ", 0) == 0; }),
              1);
    EXPECT_EQ(instance_rows(out_, file, keyed), recorded);
    EXPECT_TRUE(out_.exists("discovery.db"));
}

} // namespace
