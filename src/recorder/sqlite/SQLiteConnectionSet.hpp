// One open connection per user-data file of a recording being read, and one statement run over
// all of them: the rows of the first file, then those of the second, and so on.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "apputils/util/Path.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/storage/DataLosses.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

class SQLiteConnectionSet {
public:
    typedef apputils::SQLiteConnection SQLiteConnection;

    class SQLiteRowIteratorSet {
    public:
        explicit SQLiteRowIteratorSet(std::vector<SQLiteConnection> &parent_connections)
            : parent_connections_(parent_connections) {}
        SQLiteRowIteratorSet(const SQLiteRowIteratorSet &) = delete;
        SQLiteRowIteratorSet &operator=(const SQLiteRowIteratorSet &) = delete;

        // A file that could not prepare the statement: its place in the set's connections and
        // why.
        struct Unprepared {
            std::size_t connection;
            std::string why;
        };

        // One iterator per connection; files that cannot prepare the statement (a stream
        // without a table in that file) are logged and skipped. None that can fails with the
        // first file's reason.
        void set_statement(const std::string &statement, bool auto_step, bool ephemerous);
        // The files skipped by the last statement.
        const std::vector<Unprepared> &unprepared() const { return unprepared_; }
        // Merges the files' rows by the integer `column`, each file's rows ordered by it (the
        // smallest first, or the largest when `descending`): rows of files whose ranges overlap
        // come in the column's order, equal values in file order. Without it, file after file.
        void merge_by(int column, bool descending);
        void reset(const std::string &statement, bool auto_step);
        // Resets every iterator and clears its bindings; the position is kept.
        void reset();
        void bind(int index, int64_t value);
        // Steps every iterator not at its end once and stands on the first file with a row.
        void begin();
        bool at_end() const;
        SQLiteRowIteratorSet &operator++();

        template <typename T> void get(int column, T &value) const {
            check_prepared("get");
            current().get(column, value);
        }
        bool is_null(int column) const;
        bool has_no_data(int column) const;
        // The current row's value of the column merged by (merge_by), read once as its row came.
        int64_t merge_key() const;
        // As the current row's iterator's.
        SQLiteConnection::HandleLock lock_handle() const;
        void read_value(const std::string &table, const std::string &column, int64_t row_id,
                        std::size_t size, const std::function<uint8_t *()> &room) const {
            check_prepared("read_value");
            current().read_value(table, column, row_id, size, room);
        }
        SQLiteConnection::RowIterator::Cells cells() const;
        // The place in the set's connections of the file the current row is in.
        std::size_t connection_index() const;
        // The iterators one by one, in the set's order: one per file that prepared the
        // statement.
        std::size_t size() const { return iterators_.size(); }
        SQLiteConnection::RowIterator &iterator(std::size_t index) { return iterators_.at(index); }
        // The place in the set's connections of the file of each iterator.
        const std::vector<std::size_t> &connection_indexes() const { return connection_indexes_; }

    private:
        void check_prepared(const char *operation) const;
        const SQLiteConnection::RowIterator &current() const { return iterators_[current_]; }
        void skip_finished();
        // Reads the merge column of the iterator at `index`.
        void read_merge_key(std::size_t index);

        std::vector<SQLiteConnection::RowIterator> iterators_;
        // The connection of each iterator: files that could not prepare the statement have none.
        std::vector<std::size_t> connection_indexes_;
        std::size_t current_ = 0;
        int merge_column_ = -1;
        bool merge_descending_ = false;
        // The merge column's value of each iterator's row.
        std::vector<int64_t> merge_keys_;
        std::vector<SQLiteConnection> &parent_connections_;
        std::vector<Unprepared> unprepared_;
        std::string statement_;
    };

    SQLiteConnectionSet() = default;
    SQLiteConnectionSet(const SQLiteConnectionSet &) = delete;
    SQLiteConnectionSet &operator=(const SQLiteConnectionSet &) = delete;
    ~SQLiteConnectionSet();

    // Opens every file of `files` in `directory`, in order. The files must exist: a recording
    // being read is never added to.
    void set_files(const apputils::util::Path &directory, const std::vector<std::string> &files,
                   const std::string &sqlite_init_string, bool readonly = false);
    // Opens the files of `other` again, read-only, for an owner that uses them from one thread
    // at a time: no call on these connections takes SQLite's locks.
    void open_again(const SQLiteConnectionSet &other);
    std::vector<SQLiteConnection> &connections() { return connections_; }
    const std::vector<std::string> &files() const { return files_; }
    const apputils::util::Path &directory() const { return directory_; }

    // `iterators` must be empty.
    void begin(const std::string &statement, SQLiteRowIteratorSet &iterators, bool auto_step,
               bool ephemerous);
    bool table_exists_in_set(const std::string &table_name);
    // The place of `file_name` among the files, or their count when it is none of them.
    std::size_t file_index(const std::string &file_name) const;
    // Runs the statement on every file that has `required_table`, or on every file when the
    // name is empty.
    void exec(const std::string &statement, const std::string &required_table);
    // An iterator standing on the row of `row_id` in `file_name` whose timestamp of the kind is
    // `timestamp`; `statement_template` is the query up to its WHERE clause, ending in a blank.
    SQLiteConnection::RowIterator locate_data(const std::string &file_name, int64_t row_id,
                                              int64_t timestamp,
                                              config::InstanceIndexingTimestamps timestamp_kind,
                                              const std::string &statement_template);

private:
    void open(const apputils::util::Path &directory, const std::vector<std::string> &files,
              const std::string &sqlite_init_string, bool readonly, bool owner_serializes_access);

    apputils::util::Path directory_;
    std::string sqlite_init_string_;
    std::vector<std::string> files_;
    std::vector<SQLiteConnection> connections_;
};

// Adds to `losses` the rows of `table` in each file of `connections` that has the table but where
// `rows` could not be run (a stream first recorded after a rollover has no table in the earlier
// files).
void add_unread_files(SQLiteConnectionSet &connections,
                      const SQLiteConnectionSet::SQLiteRowIteratorSet &rows,
                      const std::string &table, storage::DataLosses &losses);

// Adds to `losses` each file of `connections` that is empty: SQLite opens it as a database
// without tables, whose streams would be taken for ones never recorded. (A file that is no
// database otherwise is refused when it is opened.)
void add_empty_files(const SQLiteConnectionSet &connections, storage::DataLosses &losses);

} // namespace qel::recording::sqlite
