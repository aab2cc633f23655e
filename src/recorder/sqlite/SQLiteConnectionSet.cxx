/*
 * Reads the rows of one statement run on several database files as if they came from a single one.
 * open() connects the files in order, and set_statement() keeps an iterator for each file that
 * could prepare the statement. current_ is the iterator whose row is read: file after file by
 * default, or the one with the lowest or highest key after merge_by(). skip_finished() settles
 * current_ again after a step. To run a statement again with other values, call reset(), bind()
 * and then begin(). The rest finds a single row by file and row id, and reports files that gave no
 * rows as data losses.
 */
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/storage/FailedRead.hpp"

#include <filesystem>
#include <sstream>

namespace qel::recording::sqlite {

using config::InstanceIndexingTimestamps;

namespace {

const char *const NOT_PREPARED = "SQLite statement was not be prepared in any of the connections";

} // namespace

// ---- The iterator set ----------------------------------------------------------------------

void SQLiteConnectionSet::SQLiteRowIteratorSet::set_statement(const std::string &statement,
                                                              bool auto_step, bool ephemerous) {
    // Registered iterators are known to their connections by address: they must never move.
    iterators_.reserve(parent_connections_.size());
    // Only this list is cleared here: iterators_ and connection_indexes_ are appended to, so they
    // must be empty on entry, as reset() with a statement leaves them.
    unprepared_.clear();
    for (std::size_t index = 0; index < parent_connections_.size(); ++index) {
        SQLiteConnection &connection = parent_connections_[index];
        QEL_DDSCPP_EXPECTS(connection.connected());
        try {
            iterators_.emplace_back(connection.begin(statement, auto_step, ephemerous));
            // Reached only when the statement was prepared, which keeps both lists the same
            // length. If the second of three files fails, the indexes are 0 and 2.
            connection_indexes_.push_back(index);
        } catch (const std::exception &exception) {
            // One file's failure is kept rather than thrown, so the others are still read;
            // add_unread_files() reports it later.
            unprepared_.push_back(Unprepared{index, apputils::failure_reason(exception)});
            const std::string text =
                std::string("Exception caught while preparing SQLite statement\n") +
                "    Statement : " + statement + "\n" + "    File : " + connection.db_filename() +
                "\n" + "    What : " + exception.what() + "\n" +
                "Note: when working with rolling over of files, it can happen that a topic is "
                "discovered at a point where the file is about to be changed.This could result "
                "in the table for the topic notbeing present in all the segments.\n";
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, text.c_str());
        }
    }
    // With no iterator at all there is nothing to read: the first file's reason stands for all of
    // them.
    if (iterators_.empty()) {
        throw apputils::ServiceException(
            "set_statement", &QEL_LOG_ANY_FAILURE_ss,
            "SQLite statement could not be prepared in any of the connections: ",
            unprepared_.empty() ? "no file" : unprepared_.front().why.c_str());
    }
    statement_ = statement;
    current_ = 0;
    skip_finished();
}

// Merges rows already sorted within each file: only the row each file stands on is compared, so
// the statement itself must order by this column in the same direction. Ascending, files with keys
// 1, 5 and 3, 4 give 1, 3, 4, 5.
void SQLiteConnectionSet::SQLiteRowIteratorSet::merge_by(int column, bool descending) {
    merge_column_ = column;
    merge_descending_ = descending;
    // The 0 of a file without rows is never compared, as skip_finished() passes over iterators at
    // their end.
    merge_keys_.assign(iterators_.size(), 0);
    for (std::size_t index = 0; index < iterators_.size(); ++index) {
        read_merge_key(index);
    }
    current_ = 0;
    skip_finished();
}

// Keeps the key of the row an iterator now stands on, so that choosing the next file needs no
// column read. It must follow each step of an iterator, or the merge would compare the key of the
// row before. Does nothing when no merge is set or the iterator is at its end.
void SQLiteConnectionSet::SQLiteRowIteratorSet::read_merge_key(std::size_t index) {
    if (merge_column_ >= 0 && !iterators_[index].at_end()) {
        iterators_[index].get(merge_column_, merge_keys_[index]);
    }
}

void SQLiteConnectionSet::SQLiteRowIteratorSet::reset(const std::string &statement,
                                                      bool auto_step) {
    iterators_.clear();
    connection_indexes_.clear();
    // The new statement may have other columns, so it starts file after file until merge_by() is
    // called again.
    merge_column_ = -1;
    set_statement(statement, auto_step, true);
}

// Leaves current_ and the merge keys as they were: begin() has to follow before rows are read.
void SQLiteConnectionSet::SQLiteRowIteratorSet::reset() {
    for (SQLiteConnection::RowIterator &iterator : iterators_) {
        iterator.reset();
    }
}

void SQLiteConnectionSet::SQLiteRowIteratorSet::bind(int index, int64_t value) {
    for (SQLiteConnection::RowIterator &iterator : iterators_) {
        iterator.bind(index, value);
    }
}

// Steps every file, not just the first, since a merge needs the first key of each before it can
// choose. The merge column stays set from the earlier run.
void SQLiteConnectionSet::SQLiteRowIteratorSet::begin() {
    for (std::size_t index = 0; index < iterators_.size(); ++index) {
        if (!iterators_[index].at_end()) {
            ++iterators_[index];
            read_merge_key(index);
        }
    }
    current_ = 0;
    skip_finished();
}

// Without a merge, moves forward to the first file that still has a row. With one, the search also
// starts at current_, so callers set it to 0 first. current_ equal to the number of iterators
// means that no row is left.
void SQLiteConnectionSet::SQLiteRowIteratorSet::skip_finished() {
    while (current_ < iterators_.size() && iterators_[current_].at_end()) {
        ++current_;
    }
    if (merge_column_ < 0 || current_ == iterators_.size()) {
        return;
    }
    // The first file wins a tie, so rows of equal value keep the files' order.
    for (std::size_t index = current_ + 1; index < iterators_.size(); ++index) {
        if (iterators_[index].at_end()) {
            continue;
        }
        const int64_t key = merge_keys_[index];
        // The strict comparison is what keeps a tie with the earlier file: ascending keys 5, 3, 3
        // choose index 1, and index 2 does not replace it.
        if (merge_descending_ ? key > merge_keys_[current_] : key < merge_keys_[current_]) {
            current_ = index;
        }
    }
}

void SQLiteConnectionSet::SQLiteRowIteratorSet::check_prepared(const char *operation) const {
    if (iterators_.empty()) {
        throw apputils::ServiceException(operation, &QEL_LOG_ANY_FAILURE_s, NOT_PREPARED);
    }
}

bool SQLiteConnectionSet::SQLiteRowIteratorSet::at_end() const {
    // Without this check a set that was never prepared would look like one whose rows are all
    // read, as 0 equals 0.
    check_prepared("at_end");
    return current_ == iterators_.size();
}

SQLiteConnectionSet::SQLiteRowIteratorSet &SQLiteConnectionSet::SQLiteRowIteratorSet::operator++() {
    QEL_DDSCPP_EXPECTS(!at_end());
    ++iterators_[current_];
    read_merge_key(current_);
    // In a merge any earlier file may hold the next row, so the search starts over. File after
    // file, those before current_ are finished already.
    if (merge_column_ >= 0) {
        current_ = 0;
    }
    skip_finished();
    return *this;
}

bool SQLiteConnectionSet::SQLiteRowIteratorSet::is_null(int column) const {
    check_prepared("is_null");
    return current().is_null(column);
}

SQLiteConnectionSet::SQLiteConnection::HandleLock
SQLiteConnectionSet::SQLiteRowIteratorSet::lock_handle() const {
    check_prepared("lock_handle");
    return current().lock_handle();
}

SQLiteConnectionSet::SQLiteConnection::RowIterator::Cells
SQLiteConnectionSet::SQLiteRowIteratorSet::cells() const {
    check_prepared("cells");
    return current().cells();
}

bool SQLiteConnectionSet::SQLiteRowIteratorSet::has_no_data(int column) const {
    check_prepared("has_no_data");
    return current().has_no_data(column);
}

int64_t SQLiteConnectionSet::SQLiteRowIteratorSet::merge_key() const {
    QEL_DDSCPP_EXPECTS(merge_column_ >= 0 && !at_end());
    return merge_keys_[current_];
}

// The file's place in the connection set, not among the iterators: the two differ once a file
// before it failed to prepare the statement.
std::size_t SQLiteConnectionSet::SQLiteRowIteratorSet::connection_index() const {
    QEL_DDSCPP_EXPECTS(!at_end());
    return connection_indexes_[current_];
}

// ---- The connection set --------------------------------------------------------------------

SQLiteConnectionSet::~SQLiteConnectionSet() {
    for (SQLiteConnection &connection : connections_) {
        if (connection.connected()) {
            connection.disconnect();
        }
    }
}

void SQLiteConnectionSet::set_files(const apputils::util::Path &directory,
                                    const std::vector<std::string> &files,
                                    const std::string &sqlite_init_string, bool readonly) {
    open(directory, files, sqlite_init_string, readonly, false);
}

// Opens the same files on connections of its own, read-only however the other set was opened.
void SQLiteConnectionSet::open_again(const SQLiteConnectionSet &other) {
    open(other.directory_, other.files_, other.sqlite_init_string_, true, true);
}

void SQLiteConnectionSet::open(const apputils::util::Path &directory,
                               const std::vector<std::string> &files,
                               const std::string &sqlite_init_string, bool readonly,
                               bool owner_serializes_access) {
    // Kept for open_again(), which repeats this call from another set.
    directory_ = directory;
    sqlite_init_string_ = sqlite_init_string;
    files_ = files;
    connections_.clear();
    connections_.reserve(files_.size());
    for (const std::string &file : files_) {
        apputils::util::Path path(directory);
        path += file;
        connections_.emplace_back(sqlite_init_string);
        connections_.back().owner_serializes_access(owner_serializes_access);
        try {
            connections_.back().connect(path.str(), false, readonly);
        } catch (const SQLiteConnection::SQLiteOpenException &) {
            // Only open files stay in the set: statements are run on every one of them. A file
            // that cannot be opened is named by the failure already.
            connections_.pop_back();
            throw;
        } catch (const SQLiteConnection::SQLiteException &failure) {
            connections_.pop_back();
            // One that opens but is no database: which of the files, with SQLite's word for it.
            const std::string text = "the file " + file + ": " + failure.sqlite_error();
            throw apputils::ServiceException("open", &QEL_LOG_ANY_s, text.c_str());
        } catch (...) {
            connections_.pop_back();
            throw;
        }
    }
}

void SQLiteConnectionSet::begin(const std::string &statement, SQLiteRowIteratorSet &iterators,
                                bool auto_step, bool ephemerous) {
    iterators.set_statement(statement, auto_step, ephemerous);
}

// Compares names exactly as given to open(), without the directory. Returns the number of files
// when none matches, which callers must check before using it as an index.
std::size_t SQLiteConnectionSet::file_index(const std::string &file_name) const {
    std::size_t index = 0;
    while (index < files_.size() && files_[index] != file_name) {
        ++index;
    }
    return index;
}

bool SQLiteConnectionSet::table_exists_in_set(const std::string &table_name) {
    for (SQLiteConnection &connection : connections_) {
        if (connection.table_exists(table_name)) {
            return true;
        }
    }
    return false;
}

// An empty table name runs the statement on every file; otherwise files without that table are
// passed over, where the statement could fail.
void SQLiteConnectionSet::exec(const std::string &statement, const std::string &required_table) {
    for (SQLiteConnection &connection : connections_) {
        if (required_table.empty() || connection.table_exists(required_table)) {
            connection.exec(statement);
        }
    }
}

SQLiteConnectionSet::SQLiteConnection::RowIterator
SQLiteConnectionSet::locate_data(const std::string &file_name, int64_t row_id, int64_t timestamp,
                                 InstanceIndexingTimestamps timestamp_kind,
                                 const std::string &statement_template) {
    // The single timestamp given is compared with one column, so the kind must name just one.
    QEL_DDSCPP_EXPECTS(timestamp_kind != InstanceIndexingTimestamps::BOTH);
    const int kind_number = timestamp_kind == InstanceIndexingTimestamps::RECEPTION ? 0 : 1;
    std::ostringstream description;
    description << "    file name = " << file_name << "\n"
                << "    row_id = " << row_id << "\n"
                << "    timestamp = " << timestamp << "\n"
                << "    timestamp_kind = " << kind_number;
    const std::size_t index = file_index(file_name);
    if (index == files_.size()) {
        std::ostringstream text;
        text << "Failed to locate instance data: file not found\n"
             << description.str() << "\n"
             << "    # files in connection set = " << files_.size() << "\n";
        for (const std::string &file : files_) {
            text << "        " << file << "\n";
        }
        throw apputils::ServiceException("locate_data", &QEL_LOG_ANY_s, text.str().c_str());
    }
    // The template must end with a space or line break and have no WHERE of its own. Row 12 at
    // reception time 500 adds "WHERE RowID = 12 AND SampleInfo_reception_timestamp = 500". The
    // timestamp makes sure that the row found is the one that was indexed, not merely one with the
    // same id.
    const std::string statement =
        statement_template + "WHERE RowID = " + std::to_string(row_id) + " AND " +
        (kind_number == 0 ? "SampleInfo_reception_timestamp" : "SampleInfo_source_timestamp") +
        " = " + std::to_string(timestamp);
    // Stepped at once, so that at_end() tells right away whether the row exists.
    SQLiteConnection::RowIterator iterator = connections_[index].begin(statement, true, true);
    if (iterator.at_end()) {
        throw apputils::ServiceException(
            "locate_data", &QEL_LOG_ANY_s,
            ("Failed to locate instance data:\n" + description.str()).c_str());
    }
    return iterator;
}

// `rows` must have been prepared on `connections`, as its indexes are used on that set. A file
// without the table lost nothing and is left out.
void add_unread_files(SQLiteConnectionSet &connections,
                      const SQLiteConnectionSet::SQLiteRowIteratorSet &rows,
                      const std::string &table, storage::DataLosses &losses) {
    for (const auto &unprepared : rows.unprepared()) {
        // By the schema: a table whose rows cannot be read is there still.
        if (connections.connections()[unprepared.connection].table_exists(table)) {
            losses.add(storage::table_rows(table) + " in file " +
                           connections.files()[unprepared.connection],
                       0, "not read: " + unprepared.why);
        }
    }
}

// SQLite opens a file of zero bytes as an empty database, so open() does not fail on it and the
// loss has to be found by size.
void add_empty_files(const SQLiteConnectionSet &connections, storage::DataLosses &losses) {
    for (const std::string &file : connections.files()) {
        apputils::util::Path path(connections.directory());
        path += file;
        std::error_code error;
        // A file whose size cannot be read is not reported as empty.
        if (std::filesystem::file_size(path.str(), error) == 0 && !error) {
            losses.add("the recording's file " + file, 0, "not read: it is empty, no database");
        }
    }
}

} // namespace qel::recording::sqlite
