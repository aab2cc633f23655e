// Recording live DDS traffic through the engine: a typed publisher in another process, the
// recorder configuration transformed as the recording service does, the storage adapter writing
// the built-in SQLite recording.
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "RecordingDirectory.hpp"
#include "TestDomain.hpp"

#include "recorder/config/XmlSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <fstream>
#include <string>

using namespace qel::recording;
using qel::recording::testing::RecorderRun;
using qel::recording::testing::RecordingDirectory;

namespace {

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        config::XmlSupport::initialize_globals();
        domain_ = qel::testing::reserveDomainId();
    }
    void TearDown() override { config::XmlSupport::finalize_globals(); }

    std::string write_config() {
        const std::string path = dir_.file("record.xml");
        std::ofstream(path) << R"(<?xml version="1.0"?>
<dds>
  <recording_service name="Rec">
    <storage>
      <sqlite>
        <storage_format>XCDR_AUTO</storage_format>
        <fileset>
          <workspace_dir>)" << dir_.path() << R"(</workspace_dir>
          <execution_dir_expression>run</execution_dir_expression>
        </fileset>
      </sqlite>
    </storage>
    <domain_participant name="P">
      <domain_id>)" << domain_ << R"(</domain_id>
    </domain_participant>
    <session name="S" default_participant_ref="P">
      <topic name="K">
        <topic_name>Keyed</topic_name>
        <registered_type_name>rec::Keyed</registered_type_name>
      </topic>
      <topic name="U">
        <topic_name>Unkeyed</topic_name>
        <registered_type_name>rec::Unkeyed</registered_type_name>
      </topic>
    </session>
  </recording_service>
</dds>
)";
        return path;
    }

    // The user-data file the run wrote (one: no rollover is configured).
    std::string user_data_file() const {
        if (!dir_.exists("run")) {
            return "";
        }
        for (const auto &entry : std::filesystem::directory_iterator(dir_.file("run"))) {
            const std::string name = entry.path().filename().string();
            if (name != "discovery.db" && name != "metadata.db" &&
                name.find(".db") != std::string::npos && name.find("-journal") == std::string::npos) {
                return "run/" + name;
            }
        }
        return "";
    }

    // Until the table holds that many rows (read while the recording goes on).
    bool wait_for_rows(const std::string &table, const std::string &rows) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            try {
                const std::string file = user_data_file();
                if (!file.empty() &&
                    dir_.column(file, "SELECT COUNT(*) FROM " + table) ==
                        std::vector<std::string>{rows}) {
                    return true;
                }
            } catch (const std::exception &) {
                // Not created yet.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    RecordingDirectory dir_;
    int domain_ = 0;
};

TEST_F(RecordTest, KeyedAndUnkeyedTopicsAndTheirDiscoveryAreRecorded) {
    auto run = std::make_unique<RecorderRun>(ApplicationRoleKind::RECORD_APPLICATION,
                                             write_config(), "Rec");
    qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(domain_)});
    ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
    const std::string keyed = "\"Keyed@" + std::to_string(domain_) + "\"";
    const std::string unkeyed = "\"Unkeyed@" + std::to_string(domain_) + "\"";
    // Three samples and the dispose of id 2; five unkeyed samples.
    EXPECT_TRUE(wait_for_rows(keyed, "4"));
    EXPECT_TRUE(wait_for_rows(unkeyed, "5"));
    run.reset();
    EXPECT_EQ(peer.waitForExit(), 0) << peer.output();

    const std::string file = user_data_file();
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + keyed), std::vector<std::string>{"4"});
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + keyed + " WHERE SampleInfo_valid_data"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + unkeyed), std::vector<std::string>{"5"});
    EXPECT_EQ(dir_.column("run/discovery.db",
                          "SELECT COUNT(*) FROM DCPSPublication WHERE PublicationData_topic_name "
                          "IN ('Keyed','Unkeyed') AND length(PublicationData_type) > 0"),
              std::vector<std::string>{"2"});
}

} // namespace
