// The recording service's host as users run it, with the shipped example configurations and peers
// of two vendors: a publisher's whole life (samples, a dispose, an unregister and the unregister of
// its exit) is recorded, replayed to Fast DDS and Cyclone subscribers, which check every field and
// end with the instance states the publisher left, and converted to JSON, checked field by field
// with the key hashes and instance states of every row. A replay publishes in the representation
// its recording holds, which subscribers of the recorded publisher's vendor take. Fast DDS 2.x
// announces no types: the configurations declare them in XML, as its users must.
#include "Process.hpp"
#include "Recorded.hpp"
#include "TestDomain.hpp"
#include "TextFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "peer/VendorValues.h"
}

namespace {

using namespace std::chrono_literals;
using qel::recording::testing::recorded;
using qel::recording::testing::wait_for_recorded;
using qel::testing::Process;
using qel::testing::read_file;

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const std::string ADMIN = QEL_SERVICE_ADMIN;
const std::string EXAMPLES = std::string(QEL_SOURCE_DIR) + "/apps/qelrecordingservice";
const int SAMPLES = 30;

// VendorTypes.idl as XML. Everything's octet is declared uint8 (the same byte on the wire).
const char *const TYPES = R"(<types><module name="vendor">
  <enum name="Color"><enumerator name="RED"/><enumerator name="GREEN"/><enumerator name="BLUE"/></enum>
  <struct name="Point" extensibility="final">
    <member name="x" type="int32"/><member name="y" type="int32"/></struct>
  <union name="Choice" extensibility="final"><discriminator type="int32"/>
    <case><caseDiscriminator value="1"/><member name="number" type="int32"/></case>
    <case><caseDiscriminator value="2"/><member name="word" type="string" stringMaxLength="16"/></case>
  </union>
  <struct name="Everything" extensibility="final">
    <member name="name" type="string" key="true"/><member name="flag" type="boolean"/>
    <member name="raw" type="uint8"/><member name="letter" type="char8"/>
    <member name="s16" type="int16"/><member name="u16" type="uint16"/>
    <member name="s32" type="int32"/><member name="u32" type="uint32"/>
    <member name="s64" type="int64"/><member name="u64" type="uint64"/>
    <member name="f32" type="float32"/><member name="f64" type="float64"/>
    <member name="color" type="nonBasic" nonBasicTypeName="vendor::Color"/>
    <member name="where" type="nonBasic" nonBasicTypeName="vendor::Point"/>
    <member name="triple" type="int32" arrayDimensions="3"/>
    <member name="numbers" type="int32" sequenceMaxLength="-1"/>
    <member name="points" type="nonBasic" nonBasicTypeName="vendor::Point" sequenceMaxLength="4"/>
    <member name="text" type="string"/>
    <member name="pick" type="nonBasic" nonBasicTypeName="vendor::Choice"/>
  </struct>
  <struct name="Sixteen" extensibility="final"><member name="high" type="int64" key="true"/>
    <member name="low" type="int64" key="true"/><member name="value" type="int32"/></struct>
  <struct name="Several" extensibility="final"><member name="id" type="int32" key="true"/>
    <member name="tag" type="string" stringMaxLength="8" key="true"/>
    <member name="value" type="int32"/></struct>
  <struct name="Appendable" extensibility="appendable">
    <member name="name" type="string" key="true"/>
    <member name="pick" type="nonBasic" nonBasicTypeName="vendor::Choice"/>
    <member name="numbers" type="int32" sequenceMaxLength="-1"/>
    <member name="points" type="nonBasic" nonBasicTypeName="vendor::Point" sequenceMaxLength="4"/>
    <member name="text" type="string"/><member name="value" type="int32"/></struct>
  <struct name="AppendableSixteen" extensibility="appendable">
    <member name="high" type="int64" key="true"/><member name="low" type="int64" key="true"/>
    <member name="numbers" type="int32" sequenceMaxLength="-1"/>
    <member name="value" type="int32"/></struct>
</module></types>)";

// A shipped example with the types declared and registered on its participant, and `extra`
// after its topic group's name filter.
std::string example(const std::string &role, const std::string &extra = "") {
    std::string xml = read_file(EXAMPLES + "/" + role + ".xml");
    xml.insert(xml.find("<dds>") + 5, TYPES);
    const std::string domain = "<domain_id>0</domain_id>";
    std::string registered;
    for (const char *type :
         {"Everything", "Sixteen", "Several", "Appendable", "AppendableSixteen"}) {
        registered += std::string("<register_type name=\"vendor::") + type +
                      "\" type_ref=\"vendor::" + type + "\"/>";
    }
    xml.insert(xml.find(domain) + domain.size(), registered);
    // A writer QoS given replaces the example's own.
    const std::string qos = "<datawriter_qos>", qos_end = "</datawriter_qos>";
    const std::size_t at = xml.find(qos);
    if (extra.rfind(qos, 0) == 0 && at != std::string::npos) {
        xml.replace(at, xml.find(qos_end, at) + qos_end.size() - at, extra);
    } else {
        const std::string filter = "</allow_topic_name_filter>";
        xml.insert(xml.find(filter) + filter.size(), extra);
    }
    return xml;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

template <typename T> std::string list(const T *values, int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return text + "]";
}

std::string choice(const VendorValues &e) {
    return e.pickNumber ? "{\"_d\":1,\"number\":" + std::to_string(e.number) + "}"
                        : std::string("{\"_d\":2,\"word\":\"") + e.word + "\"}";
}

std::string points(const VendorValues &e) {
    std::string text = "[";
    for (int i = 0; i < e.pointCount; ++i) {
        text += std::string(i > 0 ? "," : "") + "{\"x\":" + std::to_string(e.points[i][0]) +
                ",\"y\":" + std::to_string(e.points[i][1]) + "}";
    }
    return text + "]";
}

// The JSON the converter writes of sample v of a type, as VendorValues.h and the peers make it.
std::string expected_json(const std::string &type, int v) {
    const VendorValues e = vendorValues(v);
    if (type == "appendable") {
        return std::string("{\"name\":\"") + e.name + "\",\"pick\":" + choice(e) +
               ",\"numbers\":" + list(e.numbers, e.numberCount) + ",\"points\":" + points(e) +
               ",\"text\":\"" + e.text + "\",\"value\":" + std::to_string(v) + "}";
    }
    if (type == "appendablesixteen") {
        return "{\"high\":" + std::to_string(e.high) + ",\"low\":" + std::to_string(e.low) +
               ",\"numbers\":" + list(e.numbers, e.numberCount) +
               ",\"value\":" + std::to_string(v) + "}";
    }
    if (type == "sixteen") {
        return "{\"high\":" + std::to_string(e.high) + ",\"low\":" + std::to_string(e.low) +
               ",\"value\":" + std::to_string(v) + "}";
    }
    if (type == "several") {
        return "{\"id\":" + std::to_string(e.id) + ",\"tag\":\"" + e.tag +
               "\",\"value\":" + std::to_string(v) + "}";
    }
    if (type == "evolving") {
        // Absent optional members are left out.
        return std::string("{\"name\":\"") + e.name + "\"" +
               (v % 2 == 0 ? ",\"count\":" + std::to_string(e.s32) : "") +
               (v % 3 == 0 ? std::string(",\"note\":\"") + e.text + "\"" : "") +
               ",\"pick\":" + choice(e) + ",\"numbers\":" + list(e.numbers, e.numberCount) +
               ",\"value\":" + std::to_string(v) + "}";
    }
    const char *const colors[] = {"RED", "GREEN", "BLUE"};
    return std::string("{\"name\":\"") + e.name + "\",\"flag\":" + (e.flag ? "true" : "false") +
           ",\"raw\":" + std::to_string(e.raw) + ",\"letter\":\"" + e.letter +
           "\",\"s16\":" + std::to_string(e.s16) + ",\"u16\":" + std::to_string(e.u16) +
           ",\"s32\":" + std::to_string(e.s32) + ",\"u32\":" + std::to_string(e.u32) +
           ",\"s64\":" + std::to_string(e.s64) + ",\"u64\":" + std::to_string(e.u64) +
           ",\"f32\":" + number(e.f32) + ",\"f64\":" + number(e.f64) + ",\"color\":\"" +
           colors[e.color] + "\",\"where\":{\"x\":" + std::to_string(e.x) +
           ",\"y\":" + std::to_string(e.y) + "},\"triple\":" + list(e.triple, 3) +
           ",\"numbers\":" + list(e.numbers, e.numberCount) + ",\"points\":" + points(e) +
           ",\"text\":\"" + e.text + "\",\"pick\":" + choice(e) + "}";
}

// The key hashes of instances 0, 1 and 2 by the XTypes rule: the big-endian key when it takes at
// most 16 bytes, else its MD5 (a string key always).
std::vector<std::string> key_hashes(const std::string &type) {
    if (type == "sixteen" || type == "appendablesixteen") {
        return {"0000000000000001FFFFFFFFFFF0BDBD", "0000000000000002FFFFFFFFFFE17B7A",
                "0000000000000003FFFFFFFFFFD23937"};
    }
    if (type == "several") {
        return {"221B9A02540DBC46A9A064C5B55AE70B", "2F8D9EBC8BF220E67E8DA8E8CC3292FA",
                "3579AD9E2FDB13C82DB97E90A6519F0F"};
    }
    return {"2639791E5A361EEFD7D518F0127F77EB", "B124A40AD49D6CE14F0AFC5307E98535",
            "7695CC30C92AA8B3DBF562C4D129EBFD"};
}

// A run of the host's role in `dir` with `config`, on the example's domain 0 moved by `base`
// (a conversion takes none), with `options` after the host's own.
std::unique_ptr<Process> host(const std::string &role, const std::string &config, int base,
                              const std::string &dir,
                              const std::vector<std::string> &options = {}) {
    const std::string path = dir + "/" + role + ".xml";
    std::ofstream(path) << config;
    std::vector<std::string> args = {role,      "-cfgFile",   path,       "-cfgName",
                                     "example", "-verbosity", "WARN:WARN"};
    if (base >= 0) {
        args.insert(args.end(), {"-domainIdBase", std::to_string(base)});
    }
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<Process>(HOST, args, dir);
}

// The one user-data file below `recording`.
std::filesystem::path user_data_file(const std::string &recording) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(recording)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".db" && name != "metadata.db" && name != "discovery.db") {
            return entry.path();
        }
    }
    return {};
}

std::unique_ptr<Process> peer(const std::string &program, const std::string &mode, int domain,
                              const std::string &type) {
    std::vector<std::string> args = {mode, std::to_string(domain), type, std::to_string(SAMPLES)};
    if (mode == "sub") {
        // The replay publishes as soon as its writers exist.
        args.push_back("durable");
    }
    return std::make_unique<Process>(program, args);
}

class RecordingServiceVendorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/recvendor_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A Fast DDS publisher on `domain` writes a burst of Vendor_everything samples, and `record`
    // (recording into `recording`) is killed once it stored `least` of them; with `in_commit`,
    // not before its user-data file next grows: it is writing a commit's pages then.
    void kill_mid_burst(Process &record, int domain, const std::string &recording, int least = 1000,
                        bool in_commit = false) {
        Process publisher(QEL_FAST_PEER, {"pub", std::to_string(domain), "everything", "20000"});
        ASSERT_TRUE(publisher.waitForOutput("matched")) << publisher.output() << record.output();
        publisher.signal(SIGUSR1);
        ASSERT_TRUE(wait_for_recorded(
            recording, "SELECT COUNT(*) FROM \"Vendor_everything@0\"", [least](const auto &counts) {
                return !counts.empty() && std::stoi(counts.front()) >= least;
            }));
        if (in_commit) {
            const std::filesystem::path file = user_data_file(recording);
            const auto size = std::filesystem::file_size(file);
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (std::filesystem::file_size(file) == size &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::yield();
            }
        }
        record.signal(SIGKILL);
        EXPECT_EQ(record.waitForExit(), -1) << record.output();
        publisher.signal(SIGKILL);
        publisher.waitForExit();
    }

    // A publisher of `ended_type` writes its whole life into an indexed recording, then the
    // recorder is killed mid-burst of Vendor_everything; the recording, replayed from its middle
    // row with instance history, must publish every sample from there and each instance's last
    // one before it.
    void replay_from_middle_of_killed_recording(const char *ended_type) {
        const int domain = qel::testing::reserveDomainId();
        const std::string table = "\"Vendor_everything@0\"";
        std::string indexed = example("record");
        const std::string sqlite_end = "</sqlite>";
        indexed.insert(indexed.find(sqlite_end) + sqlite_end.size(),
                       "<instance_indexing><enabled>true</enabled></instance_indexing>");
        auto record = host("record", indexed, domain, dir_);
        ASSERT_TRUE(record->waitForOutput("running")) << record->output();
        // A stream that ends: its publisher's whole life, and its index once its stream is gone.
        {
            Process ended(QEL_FAST_PEER, {"pub", std::to_string(domain), ended_type, "30"});
            ASSERT_TRUE(ended.waitForOutput("matched")) << ended.output() << record->output();
            ended.signal(SIGUSR1);
            EXPECT_EQ(ended.waitForExit(), 0) << ended.output();
        }
        const auto index_rows = [&] {
            qel::apputils::SQLiteConnection metadata;
            metadata.connect(dir_ + "/recording/metadata.db", false, true);
            int64_t rows = 0;
            metadata.begin("SELECT COUNT(*) FROM InstanceHistoryIndex", true, true).get(0, rows);
            return rows;
        };
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (index_rows() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_GT(index_rows(), 0) << record->output();
        // A stream the recorder is killed in.
        ASSERT_NO_FATAL_FAILURE(kill_mid_burst(*record, domain, dir_ + "/recording"));

        // From a nanosecond before the reception time of the middle row on.
        const std::vector<std::string> middle =
            recorded(dir_ + "/recording",
                     "SELECT SampleInfo_reception_timestamp FROM " + table +
                         " ORDER BY 1 LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM " + table + ")");
        ASSERT_EQ(middle.size(), 1u) << record->output();
        const long long begin = std::stoll(middle.front()) - 1;
        const int after = std::stoi(
            recorded(dir_ + "/recording",
                     "SELECT COUNT(*) FROM " + table +
                         " WHERE SampleInfo_reception_timestamp >= " + std::to_string(begin))
                .front());
        const int replayed = qel::testing::reserveDomainId();
        const std::string again = dir_ + "/again";
        std::filesystem::create_directory(again);
        auto count = host("record", example("record"), replayed, again);
        ASSERT_TRUE(count->waitForOutput("running")) << count->output();
        // The replay's rows are all due at once, and a writer that publishes them and goes may be
        // gone before the counting recorder has discovered it and made its reader. So the replay
        // starts at a rate at which that nanosecond lasts some 17 minutes: it publishes each
        // instance's last sample before the start and keeps its writers, and once the counting
        // recorder has those samples it is matched, and the rate is set to 1.
        std::string from_middle = example("replay");
        const std::string rate = "<rate>1</rate>";
        from_middle.replace(from_middle.find(rate), rate.size(),
                            "<rate>0.000000000001</rate><instance_history_replay><enabled>true"
                            "</enabled></instance_history_replay>");
        const std::string storage_end = "</storage>";
        from_middle.insert(from_middle.find(storage_end) + storage_end.size(),
                           "<data_selection><time_range><begin_time><sec>" +
                               std::to_string(begin / 1000000000) + "</sec><nanosec>" +
                               std::to_string(begin % 1000000000) +
                               "</nanosec></begin_time></time_range></data_selection>");
        auto replay = host("replay", from_middle, replayed, dir_,
                           {"-remoteAdministrationDomainId", std::to_string(replayed)});
        // The samples (the replay's exit unregisters the instances as well).
        const std::string samples =
            "SELECT COUNT(*) FROM " + table + " WHERE SampleInfo_valid_data";
        const auto at_least = [](int least) {
            return [least](const std::vector<std::string> &counts) {
                return counts.size() == 1 && std::stoi(counts.front()) >= least;
            };
        };
        ASSERT_TRUE(wait_for_recorded(again + "/recording", samples, at_least(3)))
            << testing::PrintToString(recorded(again + "/recording", samples)) << replay->output()
            << count->output();
        Process full_rate(ADMIN, {"update", "/playback/rate", "-body", "1", "-service", "example",
                                  "-domainId", std::to_string(replayed), "-timeout", "30"});
        EXPECT_EQ(full_rate.waitForExit(), 0) << full_rate.output();
        EXPECT_EQ(replay->waitForExit(), 0) << replay->output();
        EXPECT_TRUE(wait_for_recorded(again + "/recording", samples,
                                      [&](const auto &counts) {
                                          return counts == std::vector<std::string>{
                                                               std::to_string(after + 3)};
                                      }))
            << testing::PrintToString(recorded(again + "/recording", samples)) << " of " << after
            << " + 3" << replay->output();
        count->signal(SIGINT);
        EXPECT_EQ(count->waitForExit(), 0) << count->output();
    }

    std::string dir_;
};

TEST_F(RecordingServiceVendorTest, APublishersWholeLifeIsRecordedReplayedAndConverted) {
    const std::string fast = QEL_FAST_PEER, cyclone = QEL_VENDOR_PEER;
    struct Case {
        std::string publisher;
        std::vector<std::string> types;
        std::vector<std::string> subscribers;
        // The replay's writers send on threads of their own.
        bool asynchronous;
    };
    const std::vector<Case> cases = {
        // Final types: every member kind, a string key, a key of 16 bytes, several keys.
        {fast, {"everything", "sixteen", "several"}, {fast, cyclone}, true},
        // Mutable, with optional members set and unset: Fast DDS 2.x encodes neither.
        {cyclone, {"evolving"}, {cyclone}, false},
        // Appendable, recorded as its publisher writes it, XCDR from Fast DDS, XCDR2 from Cyclone
        // (a union member: Cyclone takes it in XCDR2 only), and replayed in that representation
        // to a subscriber of the same vendor, which takes no other.
        {fast, {"appendable", "appendablesixteen"}, {fast}, false},
        {cyclone, {"appendable"}, {cyclone}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.publisher + " " + c.types.front());
        const int recorded_domain = qel::testing::reserveDomainId();
        const int replayed_domain = qel::testing::reserveDomainId();
        const std::string dir = dir_ + "/" +
                                std::filesystem::path(c.publisher).filename().string() + "_" +
                                c.types.front();
        std::filesystem::create_directory(dir);

        auto record = host("record", example("record"), recorded_domain, dir);
        ASSERT_TRUE(record->waitForOutput("running")) << record->output();
        // Each publisher writes once the recorder matched it.
        std::vector<std::unique_ptr<Process>> publishers;
        for (const std::string &type : c.types) {
            publishers.push_back(peer(c.publisher, "pub", recorded_domain, type));
        }
        for (size_t i = 0; i < c.types.size(); ++i) {
            ASSERT_TRUE(publishers[i]->waitForOutput("matched"))
                << publishers[i]->output() << record->output();
            publishers[i]->signal(SIGUSR1);
        }
        for (auto &publisher : publishers) {
            EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
        }
        // The samples, the dispose, the unregister and that of the publisher's exit.
        for (const std::string &type : c.types) {
            const std::string rows = "SELECT COUNT(*) FROM \"Vendor_" + type + "@0\"";
            EXPECT_TRUE(wait_for_recorded(dir + "/recording", rows, [](const auto &counts) {
                return counts == std::vector<std::string>{std::to_string(SAMPLES + 3)};
            })) << type;
        }
        record->signal(SIGINT);
        EXPECT_EQ(record->waitForExit(), 0) << record->output();

        std::vector<std::unique_ptr<Process>> subscribers;
        for (const std::string &type : c.types) {
            for (const std::string &program : c.subscribers) {
                subscribers.push_back(peer(program, "sub", replayed_domain, type));
            }
        }
        // The replay publishes the first samples within a few milliseconds of making its writers,
        // while a new participant learns a Fast DDS subscriber about a second after it appears:
        // the writers' transient history (a transient-local one keeps no unregisters) gives such
        // a subscriber the whole replay, unregisters included.
        const std::string publish_mode =
            c.asynchronous ? "<publish_mode><kind>ASYNCHRONOUS_PUBLISH_MODE_QOS</kind>"
                             "</publish_mode>"
                           : "";
        auto replay = host("replay",
                           example("replay", "<datawriter_qos><durability><kind>"
                                             "TRANSIENT_DURABILITY_QOS</kind>"
                                             "</durability><history><kind>"
                                             "KEEP_ALL_HISTORY_QOS</kind></history>" +
                                                 publish_mode + "</datawriter_qos>"),
                           replayed_domain, dir);
        EXPECT_EQ(replay->waitForExit(), 0) << replay->output();
        for (auto &subscriber : subscribers) {
            EXPECT_EQ(subscriber->waitForExit(), 0) << subscriber->output();
            // Instance 0 disposed, 1 unregistered, 2 unregistered as the publisher left.
            EXPECT_NE(subscriber->output().find("samples=30 bad=0 states=DUU"), std::string::npos)
                << subscriber->output();
        }
        EXPECT_EQ(replay->output().find("left out"), std::string::npos) << replay->output();

        auto convert = host("convert", example("convert"), -1, dir);
        EXPECT_EQ(convert->waitForExit(), 0) << convert->output();
        for (const std::string &type : c.types) {
            SCOPED_TRACE(type);
            const std::vector<std::string> hashes = key_hashes(type);
            // Every sample with its instance's key hash, then the dispose of instance 0 and the
            // unregisters of 1 and 2, without data.
            std::vector<std::string> expected;
            for (int v = 0; v < SAMPLES; ++v) {
                expected.push_back(hashes[v % VENDOR_INSTANCES] + " " + expected_json(type, v));
            }
            std::sort(expected.begin(), expected.end());
            std::vector<std::string> ends = {hashes[0] + " 2", hashes[1] + " 4", hashes[2] + " 4"};
            std::sort(ends.begin(), ends.end());
            expected.insert(expected.end(), ends.begin(), ends.end());
            std::vector<std::string> converted = recorded(
                dir + "/converted",
                "SELECT hex(SampleInfo_instance_handle) || ' ' || CASE WHEN "
                "SampleInfo_valid_data THEN qel_json_sample ELSE SampleInfo_instance_state END "
                "FROM \"Vendor_" +
                    type + "@0\" ORDER BY NOT SampleInfo_valid_data, 1");
            EXPECT_EQ(converted, expected);
        }
    }
}

// A recorder killed (SIGKILL) while a Fast DDS publisher's burst streams in leaves what it stored
// readable: the conversion gives every stored row once, each a sample the publisher wrote, field
// by field with its instance's key hash, each instance's samples from its first on without a gap
// (samples of one instance are stored in the order they were written), and nothing else; the
// replay publishes them all and says nothing was lost.
TEST_F(RecordingServiceVendorTest, WhatARecorderKilledMidStreamStoredIsReplayedAndConvertedWhole) {
    const int domain = qel::testing::reserveDomainId();
    const std::string type = "everything";
    const std::string table = "\"Vendor_" + type + "@0\"";
    auto record = host("record", example("record"), domain, dir_);
    ASSERT_TRUE(record->waitForOutput("running")) << record->output();
    ASSERT_NO_FATAL_FAILURE(kill_mid_burst(*record, domain, dir_ + "/recording"));
    const std::vector<std::string> stored =
        recorded(dir_ + "/recording", "SELECT COUNT(*) FROM " + table);
    ASSERT_EQ(stored.size(), 1u);

    auto convert = host("convert", example("convert"), -1, dir_);
    EXPECT_EQ(convert->waitForExit(), 0) << convert->output();
    const std::vector<std::string> converted =
        recorded(dir_ + "/converted",
                 "SELECT hex(SampleInfo_instance_handle) || ' ' || qel_json_sample FROM " + table +
                     " WHERE SampleInfo_valid_data");
    EXPECT_EQ(std::to_string(converted.size()), stored.front());
    // Each instance's samples up to the first one missing.
    const std::set<std::string> rows(converted.begin(), converted.end());
    const std::vector<std::string> hashes = key_hashes(type);
    std::vector<std::string> expected;
    for (int k = 0; k < VENDOR_INSTANCES; ++k) {
        for (int v = k;; v += VENDOR_INSTANCES) {
            const std::string row = hashes[k] + " " + expected_json(type, v);
            if (rows.count(row) == 0) {
                break;
            }
            expected.push_back(row);
        }
    }
    std::vector<std::string> sorted = converted;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    const int replayed = qel::testing::reserveDomainId();
    auto replay = host("replay", example("replay"), replayed, dir_);
    EXPECT_EQ(replay->waitForExit(), 0) << replay->output();
    EXPECT_EQ(replay->output().find("lost"), std::string::npos) << replay->output();
}

// A recorder killed (SIGKILL) while it writes a commit leaves every file of its recording whole:
// each opens, passes SQLite's integrity check and holds every row stored before the kill. The
// kills land at random counts of stored rows, each as the user-data file grows; a journal kept in
// memory left a malformed file in most runs of a few kills.
TEST_F(RecordingServiceVendorTest, ARecorderKilledInACommitLeavesItsFilesWhole) {
    const int domain = qel::testing::reserveDomainId();
    std::mt19937 random(std::random_device{}());
    for (int kill = 0; kill < 6; ++kill) {
        const int least = std::uniform_int_distribution<int>(100, 4000)(random);
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(least) + " rows");
        const std::string dir = dir_ + "/" + std::to_string(kill);
        std::filesystem::create_directory(dir);
        auto record = host("record", example("record"), domain, dir);
        ASSERT_TRUE(record->waitForOutput("running")) << record->output();
        ASSERT_NO_FATAL_FAILURE(kill_mid_burst(*record, domain, dir + "/recording", least, true));
        for (const auto &entry : std::filesystem::directory_iterator(dir + "/recording")) {
            if (entry.path().extension() != ".db") {
                continue;
            }
            SCOPED_TRACE(entry.path().filename().string());
            qel::apputils::SQLiteConnection file;
            ASSERT_NO_THROW(file.connect(entry.path().string(), false, false));
            std::string check;
            ASSERT_NO_THROW(file.begin("PRAGMA integrity_check", true, true).get(0, check));
            EXPECT_EQ(check, "ok");
        }
        const std::vector<std::string> stored =
            recorded(dir + "/recording", "SELECT COUNT(*) FROM \"Vendor_everything@0\"");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_GE(std::stoi(stored.front()), least);
    }
}

// A recorder stores a stream's instance index when the stream ends. Killed while it records a
// stream after one ended, it leaves the index of the ended one alone: another stream's, or this
// stream's own, which then ends before the stream's last rows. A replay that starts
// mid-recording with instance history indexes the rest too, so that every instance's last
// sample before the start is published ahead of the rest (the replay took the index for whole
// and published no history of the stream, or the ended stream's last samples and disposes
// instead). A second recorder counts what the replay published.
TEST_F(RecordingServiceVendorTest,
       AReplayOfAKilledRecorderFromMidRecordingGivesEachInstanceItsLast) {
    // The type of the stream that ended before the recorder was killed in a stream of
    // Vendor_everything.
    for (const char *ended_type : {"sixteen", "everything"}) {
        SCOPED_TRACE(ended_type);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        replay_from_middle_of_killed_recording(ended_type);
    }
}

} // namespace
