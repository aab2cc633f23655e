/*
 * Turns a recording's SQLite user-data file into the in-memory rows a benchmark replays or
 * measures. The path found in the recording directory is opened read-only, and the query yields
 * valid samples by reception time, so the first row returned is the earliest. Sequence number and
 * key are decoded from each serialized sample, whose other bytes are represented only by their
 * total length.
 */
#include "RecordedRows.hpp"

#include "BareInserts.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace qel::recording::bench {

namespace {

// A 32-bit number of the sample's payload, `offset` bytes after the encapsulation header.
uint32_t payload_word(const unsigned char *bytes, int length, int offset) {
    const int at = 4 + offset;
    // A payload too short for the word, or a NULL blob of length 0, reads as 0: offset 4 needs 12
    // bytes.
    if (length < at + 4) {
        return 0;
    }
    const bool little_endian = (bytes[1] & 1) != 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first in either order: little-endian 07 00 00 00 is read
        // from its last byte back and gives 7.
        const unsigned char byte = bytes[at + (little_endian ? 3 - i : i)];
        value = (value << 8) | byte;
    }
    return value;
}

} // namespace

// Returns the first match in directory order, which is unspecified; without one the process exits.
std::string user_data_file(const std::string &recording_dir) {
    for (const auto &entry : std::filesystem::directory_iterator(recording_dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "discovery.db" && name != "metadata.db" && entry.path().extension() == ".db") {
            return entry.path().string();
        }
    }
    std::fprintf(stderr, "no user-data file in %s\n", recording_dir.c_str());
    std::exit(1);
}

std::vector<RecordedRow> recorded_rows(const std::string &file, const std::string &table,
                                       long limit) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt *statement = nullptr;
    const std::string query = "SELECT SampleInfo_reception_timestamp, qel_cdr_sample, "
                              "SampleInfo_publication_handle FROM \"" +
                              table +
                              "\" WHERE SampleInfo_valid_data ORDER BY "
                              "SampleInfo_reception_timestamp LIMIT " +
                              std::to_string(limit);
    check(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), db, "prepare");
    std::vector<RecordedRow> rows;
    std::map<std::string, uint32_t> writers;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *handle = static_cast<const char *>(sqlite3_column_blob(statement, 2));
        const std::string writer(handle != nullptr ? handle : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
        // Numbers writers from 0 by first appearance, as emplace keeps an existing entry: handles
        // A, B, A give 0, 1, 0.
        const uint32_t number =
            writers.emplace(writer, static_cast<uint32_t>(writers.size())).first->second;
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, 1));
        const int length = sqlite3_column_bytes(statement, 1);
        // ddsperf's type is final: no member header, unless it arrived as appendable XCDR2.
        const bool delimited = length >= 2 && (bytes[1] == 0x08 || bytes[1] == 0x09);
        // The delimiter's 4 bytes move the sequence number from byte 4 to 8 and the key from 8 to
        // 12.
        const int offset = delimited ? 4 : 0;
        rows.push_back({payload_word(bytes, length, offset),
                        payload_word(bytes, length, offset + 4), number,
                        sqlite3_column_int64(statement, 0), static_cast<std::size_t>(length)});
    }
    // An unfinalized statement would make sqlite3_close fail and leave the connection open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace qel::recording::bench
