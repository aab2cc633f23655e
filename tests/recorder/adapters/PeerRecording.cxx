/*
 * Prepares the input of a recording and looks at its output: it writes the recorder XML, then
 * finds the SQLite file that the engine filled and counts rows in it. The parts meet in fixed
 * names: the configuration sends output to "run", where the lookup searches, and the row wait
 * repeats that lookup on each poll because the file may appear late.
 */
#include "PeerRecording.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qel::recording::testing {

std::string write_record_config(const RecordingDirectory &directory, int domain,
                                const std::string &storage_format, bool declare_unkeyed) {
    const std::string path = directory.file("record.xml");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller can hand the path to the engine.
    std::ofstream(path) << R"(<?xml version="1.0"?>
<dds>)" << (declare_unkeyed ? R"(
  <types>
    <module name="rec">
      <struct name="Unkeyed" extensibility="appendable">
        <member name="seq" type="int32"/>
        <member name="text" type="string" stringMaxLength="32"/>
      </struct>
    </module>
  </types>)"
                                : "") << R"(
  <recording_service name="Rec">
    <storage>
      <sqlite>
        <storage_format>)" << storage_format << R"(</storage_format>
        <fileset>
          <workspace_dir>)" << directory.path() << R"(</workspace_dir>
          <execution_dir_expression>run</execution_dir_expression>
        </fileset>
      </sqlite>
    </storage>
    <domain_participant name="P">
      <domain_id>)" << domain << R"(</domain_id>)"
                        << (declare_unkeyed ? R"(
      <register_type name="rec::Unkeyed" type_ref="rec::Unkeyed"/>)"
                                            : "")
                        << R"(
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

std::string user_data_file(const RecordingDirectory &directory) {
    if (!directory.exists("run")) {
        return "";
    }
    for (const auto &entry : std::filesystem::directory_iterator(directory.file("run"))) {
        const std::string name = entry.path().filename().string();
        // The size test guards the subtraction: a two-character name would wrap size() - 3 around
        // and make compare throw. "data.db" has 7 characters and is compared from position 4.
        if (name != "discovery.db" && name != "metadata.db" &&
            name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
            return "run/" + name;
        }
    }
    return "";
}

bool wait_for_rows(const RecordingDirectory &directory, const std::string &table,
                   const std::string &rows) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        try {
            const std::string file = user_data_file(directory);
            // The count comes back as text and must match exactly, so a table that already holds 5
            // rows never satisfies a wait for "4" and the call runs into its 60 second limit.
            if (!file.empty() && directory.column(file, "SELECT COUNT(*) FROM " + table) ==
                                     std::vector<std::string>{rows}) {
                return true;
            }
        } catch (const std::exception &) {
            // The table is not there yet.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string table_of(const std::string &stream, int domain) {
    // SQL needs the quotes because of the "@": stream Keyed on domain 5 gives "Keyed@5", quotes
    // included, ready to paste after FROM.
    return "\"" + stream + "@" + std::to_string(domain) + "\"";
}

} // namespace qel::recording::testing
