// Generated older recordings converted by the recording service's host into current recordings.
#include "LegacyShapes.hpp"

#include "../../e2e/Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace qel::recording::legacy::testing;
using qel::recording::testing::RecordingDirectory;
using qel::testing::Process;

const std::string HOST = QEL_RECORDING_SERVICE_HOST;

// A converter from the legacy recording whose segment is `segment` into `output` as JSON, every
// topic of domain `domain_id`.
std::string converter_xml(const std::string &segment, const std::string &output, int domain_id) {
    return "<dds><converter name=\"legacy\">"
           "<input_storage><legacy><file_path>" +
           segment +
           "</file_path></legacy></input_storage>"
           "<output_storage><sqlite><fileset><workspace_dir>" +
           output +
           "</workspace_dir></fileset><storage_format>JSON_SQLITE</storage_format></sqlite></"
           "output_storage>"
           "<domain_participant name=\"In\"><domain_id>" +
           std::to_string(domain_id) +
           "</domain_id></domain_participant>"
           "<session name=\"S\" default_participant_ref=\"In\"><topic_group name=\"All\">"
           "<allow_topic_name_filter>*</allow_topic_name_filter></topic_group></session>"
           "</converter></dds>";
}

int run_converter(const std::string &config) {
    Process host(HOST, {"convert", "-cfgFile", config, "-cfgName", "legacy"});
    const int status = host.waitForExit();
    EXPECT_EQ(status, 0) << host.output();
    return status;
}

// What a conversion wrote: every sample as JSON with its reception time, in recorded order, and
// the publications of a current discovery database.
void expect_converted(const RecordingDirectory &output, int domain,
                      const std::vector<std::string> &rows) {
    const std::string table = "Shape@" + std::to_string(domain);
    EXPECT_EQ(output.column("qel_recorder_default_0.db",
                            "SELECT SampleInfo_reception_timestamp || ' ' || qel_json_sample "
                            "FROM [" +
                                table + "] ORDER BY rowid"),
              rows);
    EXPECT_EQ(
        output.column("discovery.db", "SELECT count(*) FROM pragma_table_info('DCPSPublication')"),
        std::vector<std::string>{"73"});
    EXPECT_EQ(
        output.column("discovery.db", "SELECT PublicationData_topic_name FROM DCPSPublication"),
        std::vector<std::string>{"Shape"});
}

const std::vector<std::string> CONVERTED = {"1000000 {\"id\":1,\"color\":\"RED\",\"x\":1.5}",
                                            "2000000 {\"id\":2,\"color\":\"BLUE\",\"x\":-2.25}",
                                            "3000000 {\"id\":1,\"color\":\"GREEN\",\"x\":3}"};

const std::vector<RecordedShape> SAMPLES = {
    {0, "Shape$P1$A", 1000000, {1, "RED", 1.5}},
    {0, "Shape$P2$A", 2000000, {2, "BLUE", -2.25}},
    {1, "Shape$P1$A", 3000000, {1, "GREEN", 3}},
};

// Tables of part P2 hold their samples member by member.
TableForm form_of(const std::string &table, TableForm serialized) {
    return table.find("P2") != std::string::npos ? TableForm::DESERIALIZED : serialized;
}

TEST(LegacyConvertTest, A50RecordingBecomesACurrentJsonRecording) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 0, 0});
    recording.add_segment(1, 2, {5, 0, 0});
    Recording500 writer(recording);
    const int domain = qel::testing::reserveDomainId();
    writer.add_publication(0, "A", domain, 100000);
    for (int segment : {0, 1})
        for (const char *table : {"Shape$P1$A", "Shape$P2$A"})
            writer.add_table(segment, table, form_of(table, TableForm::RAW_SERIALIZED));
    for (const RecordedShape &sample : SAMPLES)
        writer.add_sample(sample, form_of(sample.table, TableForm::RAW_SERIALIZED));

    RecordingDirectory output;
    const std::string config = output.file("convert.xml");
    std::ofstream(config) << converter_xml(recording.segment(1), output.path(), domain);
    ASSERT_EQ(run_converter(config), 0);
    expect_converted(output, domain, CONVERTED);
}

TEST(LegacyConvertTest, A51PlusRecordingBecomesACurrentJsonRecording) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 3, 0});
    recording.add_segment(1, 2, {5, 3, 0});
    Recording51Plus writer(recording);
    const int domain = qel::testing::reserveDomainId();
    writer.add_publication(0, "A", domain, 100);
    for (int segment : {0, 1})
        for (const char *table : {"Shape$P1$A", "Shape$P2$A"})
            writer.add_table(segment, table, form_of(table, TableForm::SERIALIZED_WITH_HEADER));
    for (const RecordedShape &sample : SAMPLES)
        writer.add_sample(sample, form_of(sample.table, TableForm::SERIALIZED_WITH_HEADER), domain);

    RecordingDirectory output;
    const std::string config = output.file("convert.xml");
    std::ofstream(config) << converter_xml(recording.segment(0), output.path(), domain);
    ASSERT_EQ(run_converter(config), 0);
    expect_converted(output, domain, CONVERTED);
}

// The legacy type reader reports in the service's log, at the level and under the verbosity of
// the service's other messages: a value the recorded type cannot hold is an error line that names
// where it was refused, before the legacy reader's own line, and a silenced log says nothing of
// it. Either way the sample is not converted with the member's default: its row is counted as
// lost and the run fails, saying so.
TEST(LegacyConvertTest, WhatTheTypeReaderRefusesIsReportedInTheServicesLog) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 3, 0});
    Recording51Plus writer(recording);
    const int domain = qel::testing::reserveDomainId();
    writer.add_publication(0, "A", domain, 100);
    writer.add_table(0, "Shape$P2$A", TableForm::DESERIALIZED);
    // The type's color holds at most 32 characters.
    writer.add_sample({0, "Shape$P2$A", 1000000, {1, std::string(40, 'R'), 1.5}},
                      TableForm::DESERIALIZED, domain);

    const std::string refused = "Internal process to set data value to DDS_DynamicData instance.";
    for (const std::string verbosity : {"1", "0"}) {
        SCOPED_TRACE("-verbosity " + verbosity);
        RecordingDirectory output;
        const std::string config = output.file("convert.xml");
        std::ofstream(config) << converter_xml(recording.segment(0), output.path(), domain);
        Process host(
            HOST, {"convert", "-cfgFile", config, "-cfgName", "legacy", "-verbosity", verbosity});
        EXPECT_EQ(host.waitForExit(), 1);
        const std::string text = host.output();
        EXPECT_NE(text.find("data lost: 1 rows of table [Shape$P2$A] skipped: the recorded type "
                            "cannot hold the stored value of member color"),
                  std::string::npos)
            << text;
        const std::size_t at = text.find(refused);
        if (verbosity == "0") {
            EXPECT_EQ(at, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t line = text.rfind('\n', at) + 1;
        const std::string prefix = text.substr(line, at - line);
        EXPECT_NE(prefix.find("ERROR 0x290000 FieldValueWriter.cxx:"), std::string::npos) << prefix;
        // The legacy reader's own line follows, whole.
        EXPECT_NE(text.find("write: set string value in sample. Member name: color failure\n", at),
                  std::string::npos)
            << text;
        const std::string where = "DRT_DynamicData_set_data_value: ";
        EXPECT_TRUE(prefix.size() >= where.size() &&
                    prefix.compare(prefix.size() - where.size(), where.size(), where) == 0)
            << prefix;
    }
}

} // namespace
