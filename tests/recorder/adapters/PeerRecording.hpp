// A recording of the peer program's topics, made through the engine as the recording service
// makes one: keyed "Keyed" (ids 1..3, id 2 disposed) and unkeyed "Unkeyed" (seq 0..4, 100 ms
// apart), with the discovery of their publications.
#pragma once

#include "RecordingDirectory.hpp"

#include <string>

namespace qel::recording::testing {

// The recorder configuration of service "Rec" recording both topics on `domain` into
// <directory>/run, samples stored in `storage_format`. With `declare_unkeyed`, the participant
// registers rec::Unkeyed from the configuration's types instead of learning it from discovery.
std::string write_record_config(const RecordingDirectory &directory, int domain,
                                const std::string &storage_format = "XCDR_AUTO",
                                bool declare_unkeyed = false);
// The user-data file of the recording in <directory>/run (relative to the directory), or "".
std::string user_data_file(const RecordingDirectory &directory);
// Waits until the table of the recording holds `rows` rows (read while recording goes on).
bool wait_for_rows(const RecordingDirectory &directory, const std::string &table,
                   const std::string &rows);
// The quoted table name of a stream recorded on `domain`.
std::string table_of(const std::string &stream, int domain);

} // namespace qel::recording::testing
