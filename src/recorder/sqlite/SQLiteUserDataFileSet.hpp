// The user-data files of a recording: the file being written and its successors, one per
// rollover, and the files of a recording being read.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/sqlite/TimestampRange.hpp"
#include "recorder/storage/filesets/DatabasePathObject.hpp"
#include "recorder/storage/filesets/ExpressionParser.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

class SQLiteUserDataFileSet : public storage::filesets::AbstractDatabasePathObject {
public:
    using AbstractDatabasePathObject::AbstractDatabasePathObject;
    using AbstractDatabasePathObject::database_path;
};

// A rollover refused because its next name is a file of the recording: switching would erase it.
// Recording goes on in the current file.
class RolloverRefused : public apputils::ServiceException {
public:
    RolloverRefused(const char *throwing_context, const QELLogMessage *log_message, ...);
};

// Every operation but the store switch (`validate_store_enable`, `stop_recording`,
// `recording_enabled`) runs under the file set's storage guard, held by the caller.
class OutputSQLiteUserDataFileSet : public SQLiteUserDataFileSet,
                                    public apputils::AbstractSQLiteObject {
public:
    OutputSQLiteUserDataFileSet(const config::SqliteOutputFileSetProperty &fileset_property,
                                config::OverwritePolicyKind overwrite_policy);

    // Opens the first file in the recording directory.
    void database_path(const apputils::util::Path &directory) override;
    using SQLiteUserDataFileSet::database_path;
    // The name the next rollover switches to. A name this recording already wrote (a fixed
    // name, an expression without counter, "%ts%" twice in a second) or one of its metadata
    // and discovery files is refused (RolloverRefused); only the wrap of a counter reuses its
    // names. A failing counter stops recording, as a failed rollover does.
    std::string next_filename();
    // Closes the current file and opens `next_filename` (one that `next_filename` gave), then
    // tells the rollover listeners. When that fails recording is stopped before the error
    // leaves, so that no store that waited for the storage guard reaches a file set left
    // without a file.
    void rollover(const std::string &next_filename);
    void rollover() { rollover(next_filename()); }
    uint32_t rollover_count() const { return rollover_count_; }
    const std::string &current_filename() const { return current_filename_; }

    // A table in the current file (created when the file lacks it).
    std::unique_ptr<SQLiteTable> create_table(const std::string &table_name,
                                              const storage::FieldProviderPtr &field_provider);
    // Inserts the batch in one transaction: all of its rows, or none and a ServiceException.
    template <typename Sample>
    void bind_samples(SQLiteTable &table, const std::vector<Sample *> &samples,
                      const std::vector<DDS_SampleInfo *> &infos) {
        insert_batch("bind_samples", table, [&](apputils::SQLiteConnection::RowIterator &insert) {
            table.bind_samples(samples, infos, insert);
        });
    }
    // As bind_samples, noting the inserted rows in `rows` for the instance history index.
    template <typename Sample>
    void indexed_bind_samples(SQLiteTable &table, const std::vector<Sample *> &samples,
                              const std::vector<DDS_SampleInfo *> &infos, IndexedRows &rows) {
        insert_batch("indexed_bind_samples", table,
                     [&](apputils::SQLiteConnection::RowIterator &insert) {
                         table.indexed_bind_samples(samples, infos, insert, rows);
                     });
    }

    // Whether a batch may be stored; once recording is stopped, false with one warning.
    bool validate_store_enable();
    void stop_recording();
    bool recording_enabled() const;

    void add_rollover_listener(IRolloverListener &listener);
    void remove_rollover_listener(IRolloverListener &listener);

    struct CurrentRanges {
        TimestampRange reception;
        TimestampRange source;
    };
    // Over every table of the current file; a file without rows, or one that cannot be read
    // (logged), gives 2^63 - 1 and 0.
    CurrentRanges current_timestamp_ranges();

private:
    void open_file(const std::string &file_name);
    template <typename Insert>
    void insert_batch(const char *function, SQLiteTable &table, Insert &&insert_rows) {
        try {
            connection().transaction([&] {
                auto insert = connection().begin(table.insert_statement(), true, true);
                insert_rows(insert);
            });
        } catch (const std::exception &exception) {
            throw apputils::ServiceException(function, &QEL_LOG_ANY_FAILURE_s, exception.what());
        }
    }

    config::SqliteOutputFileSetProperty fileset_property_;
    config::OverwritePolicyKind overwrite_policy_;
    storage::filesets::ExpressionParser filename_parser_;
    std::string current_filename_;
    std::set<std::string> used_filenames_;
    std::atomic<bool> recording_enabled_{true};
    // Asked by the storing threads, without the guard.
    std::atomic<bool> recording_disabled_warned_{false};
    std::vector<IRolloverListener *> rollover_listeners_;
    uint32_t rollover_count_ = 0;
};

class InputSQLiteUserDataFileSet : public SQLiteUserDataFileSet {
public:
    explicit InputSQLiteUserDataFileSet(const config::SqliteInputFileSetProperty &fileset_property);

    // Keeps the recording directory; the files are opened by `set_files`.
    void database_path(const apputils::util::Path &directory) override;
    using SQLiteUserDataFileSet::database_path;
    void set_files(const std::vector<std::string> &files, const std::string &sqlite_init_string);
    SQLiteConnectionSet &connection_set() { return connection_set_; }

private:
    config::SqliteInputFileSetProperty fileset_property_;
    SQLiteConnectionSet connection_set_;
};

} // namespace qel::recording::sqlite
