// The rows of ddsperf's keyed-sequence topic in a recording: each sample's sequence number and
// key, read from its stored bytes, with its writer and its reception time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::bench {

struct RecordedRow {
    uint32_t seq;
    uint32_t key;
    uint32_t writer; // the writers of a recording numbered from 0 in the order they first come
    int64_t reception_ns;
    std::size_t size;
};

// The user-data file of a recording directory (the one ".db" file other than the discovery and
// metadata databases); exits when there is none.
std::string user_data_file(const std::string &recording_dir);

// The valid rows of `table`, in reception order, at most `limit` of them (all when negative).
// Exits with a message when the file or the table cannot be read.
std::vector<RecordedRow> recorded_rows(const std::string &file, const std::string &table,
                                       long limit = -1);

} // namespace qel::recording::bench
