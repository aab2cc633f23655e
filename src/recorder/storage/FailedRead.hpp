// How the readers of recordings, of every format, count what they could not read: the names the
// host's "data lost" line gives, and a reader whose read failed.
#pragma once

#include "apputils/ServiceException.hpp"
#include "recorder/storage/DataLosses.hpp"

#include <exception>
#include <string>
#include <utility>

namespace qel::recording::storage {

// The subject under which the rows of a recorded table are counted.
inline std::string table_rows(const std::string &table) {
    return "rows of table [" + table + "]";
}

// A table none of whose rows is read.
inline void add_table_not_read(DataLosses &losses, const std::string &table,
                               const std::exception &error) {
    losses.add("table [" + table + "]", 0, "not read: " + apputils::failure_reason(error));
}

// Whether a reader's read failed. Whatever failed (a damaged file or index, memory) would fail
// every later read the same way, and a reader that neither reads nor finishes would be read
// again without end: once a read failed, the reader reads no more, and what it did not read is
// counted once as `subject` "not all read".
class FailedRead {
public:
    FailedRead(DataLosses &losses, std::string subject)
        : losses_(losses), subject_(std::move(subject)) {}

    // Runs `read` unless a read failed before; false when the reader is to read no more.
    template <typename Read> bool attempt(Read &&read) {
        if (failed_) {
            return false;
        }
        try {
            read();
            return true;
        } catch (const std::exception &error) {
            failed_ = true;
            losses_.add(subject_, 0, "not all read: " + apputils::failure_reason(error));
            return false;
        }
    }
    bool failed() const { return failed_; }

private:
    DataLosses &losses_;
    std::string subject_;
    bool failed_ = false;
};

} // namespace qel::recording::storage
