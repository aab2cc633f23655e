// Recording live DDS traffic through the engine: a typed publisher in another process, the
// recorder configuration transformed as the recording service does, the storage adapter writing
// the built-in SQLite recording.
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "TestDomain.hpp"

#include "recorder/config/XmlSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace qel::recording;
using namespace qel::recording::testing;

namespace {

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { config::XmlSupport::initialize_globals(); }
    void TearDown() override { config::XmlSupport::finalize_globals(); }

    RecordingDirectory dir_;
    int domain_ = qel::testing::reserveDomainId();
};

TEST_F(RecordTest, KeyedAndUnkeyedTopicsAndTheirDiscoveryAreRecorded) {
    auto run = std::make_unique<RecorderRun>(ApplicationRoleKind::RECORD_APPLICATION,
                                             write_record_config(dir_, domain_), "Rec");
    qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(domain_)});
    ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
    const std::string keyed = table_of("Keyed", domain_);
    const std::string unkeyed = table_of("Unkeyed", domain_);
    // Three samples and the dispose of id 2; five unkeyed samples.
    EXPECT_TRUE(wait_for_rows(dir_, keyed, "4"));
    EXPECT_TRUE(wait_for_rows(dir_, unkeyed, "5"));
    run.reset();
    EXPECT_EQ(peer.waitForExit(), 0) << peer.output();

    const std::string file = user_data_file(dir_);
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
