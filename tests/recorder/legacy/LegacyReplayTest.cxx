// A generated older recording replayed by the recording service's host to a typed subscriber of
// another program.
#include "LegacyShapes.hpp"

#include "../../e2e/Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace {

using namespace qel::recording::legacy::testing;
using qel::recording::testing::RecordingDirectory;
using qel::testing::Process;

// A replay of the legacy recording whose segment is `segment` on domain `domain_id`. The writers
// keep what they replayed for readers that match late.
std::string replay_xml(const std::string &segment, int domain_id) {
    return "<dds><replay_service name=\"legacy\">"
           "<storage><legacy><file_path>" +
           segment +
           "</file_path></legacy></storage>"
           "<domain_participant name=\"Out\"><domain_id>" +
           std::to_string(domain_id) +
           "</domain_id></domain_participant>"
           "<session name=\"S\" default_participant_ref=\"Out\"><topic_group name=\"All\">"
           "<allow_topic_name_filter>*</allow_topic_name_filter><datawriter_qos>"
           "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
           "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
           "</datawriter_qos></topic_group></session></replay_service></dds>";
}

std::vector<std::string> received(const std::string &output) {
    std::vector<std::string> samples;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("sample ", 0) == 0)
            samples.push_back(line.substr(7));
    return samples;
}

TEST(LegacyReplayTest, A51PlusRecordingIsReplayedToATypedSubscriberInRecordedOrder) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 3, 0});
    recording.add_segment(1, 2, {5, 3, 0});
    Recording51Plus writer(recording);
    const int domain = qel::testing::reserveDomainId();
    writer.add_publication(0, "A", domain, 100);
    // One table holds serialized samples with their header, the other member by member. The
    // replay starts from the recording's start, so the subscriber has a second to match before
    // the first sample.
    const TableForm serialized = TableForm::SERIALIZED_WITH_HEADER;
    for (int segment : {0, 1}) {
        writer.add_table(segment, "Shape$P1$A", serialized);
        writer.add_table(segment, "Shape$P2$A", TableForm::DESERIALIZED);
    }
    writer.add_sample({0, "Shape$P1$A", 1000000000, {1, "RED", 1.5}}, serialized, domain);
    writer.add_sample({0, "Shape$P2$A", 2000000000, {2, "BLUE", -2.25}}, TableForm::DESERIALIZED,
                      domain);
    writer.add_sample({1, "Shape$P1$A", 3000000000, {1, "GREEN", 3}}, serialized, domain);

    RecordingDirectory output;
    const std::string config = output.file("replay.xml");
    std::ofstream(config) << replay_xml(recording.segment(0), domain);
    Process reader(QEL_SHAPE_READER, {std::to_string(domain), "3"});
    ASSERT_TRUE(reader.waitForOutput("reading")) << reader.output();
    Process host(QEL_RECORDING_SERVICE_HOST, {"replay", "-cfgFile", config, "-cfgName", "legacy"});
    EXPECT_EQ(reader.waitForExit(), 0) << reader.output() << host.output();
    EXPECT_EQ(received(reader.output()),
              (std::vector<std::string>{"1 RED 1.5", "2 BLUE -2.25", "1 GREEN 3"}));
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

} // namespace
