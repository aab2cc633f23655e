/*
 * Opens a recorded directory for reading and runs whole-recording jobs on it: building the
 * instance history index, adding SQLite timestamp indexes and counting rows. A model takes the
 * properties first, which finds the metadata database and resolves the time range; it then reads
 * the stored version and makes an instance, which shares the metadata file. The instance's own
 * user-data set covers the files in the time range, while the three jobs open a second set over
 * the full list of files. The free functions at the end run these steps in that order for a
 * directory path. Table names are taken from the files themselves, so each query quotes them.
 */
#include "recorder/storage/filesets/InputFileSet.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/Progress.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/storage/filesets/OutputFileSet.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace qel::recording::storage::filesets {

namespace {
// The key under which the stored version is looked up in the metadata, and the name shown in the
// version error. Changing it changes what is looked up in recordings already made.
const char *const FILE_SET_COMPONENT = "File Set component";
}

// ---- Instance ------------------------------------------------------------------------------

InputFileSetInstance::InputFileSetInstance(
    const config::SqliteInputFileSetProperty &fileset_property,
    const config::TimeRangeProperty &time_range, config::SampleOrder sample_order,
    bool history_replay_enabled, bool reverse_mode,
    std::shared_ptr<sqlite::metadata::MetadataFile> metadata_file)
    : fileset_property_(fileset_property), database_path_(fileset_property_.database_dir()),
      metadata_file_(std::move(metadata_file)),
      discovery_file_(FileAccessMode::INPUT, config::OverwritePolicyKind::OVERWRITE),
      user_data_files_(fileset_property_) {
    discovery_file_.database_path(database_path_);
    user_data_files_.database_path(database_path_);
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                      "input directory path=", database_path_.c_str());
    // A history replay needs each instance's last state from before the begin time.
    const int64_t begin = time_range.begin_timestamp() == 0 || history_replay_enabled
                              ? 1
                              : time_range.begin_timestamp();
    // The begin passed on is 1 for an unset begin and for a history replay. With a begin of 5000,
    // a history replay asks for files from 1 on, and a plain replay from 5000 on.
    const std::vector<std::string> files = metadata_file_->files_table()->files_in_range(
        begin, time_range.end_timestamp(), sample_order, true, reverse_mode);
    user_data_files_.set_files(files, fileset_property_.sqlite_init_string());
}

namespace {

// The names of the tables of every file, sorted.
std::set<std::string> table_names_of(std::vector<apputils::SQLiteConnection> &connections) {
    // A set, because a table that continues over several files is listed by each of them and must
    // be handled once.
    std::set<std::string> table_names;
    for (apputils::SQLiteConnection &connection : connections) {
        for (auto row = connection.begin("SELECT tbl_name FROM sqlite_master WHERE type = 'table'",
                                         true, true);
             !row.at_end(); ++row) {
            std::string name;
            row.get(0, name);
            table_names.insert(name);
        }
    }
    return table_names;
}

bool has_column(apputils::SQLiteConnection &connection, const std::string &table,
                const char *column) {
    return !connection
                .begin("SELECT 1 FROM pragma_table_info(" + apputils::sql_string_literal(table) +
                           ") WHERE name = " + apputils::sql_string_literal(column),
                       true, true)
                .at_end();
}

// The timestamp of the kind in the last row stored of `table_name` (0 when it has none); none
// when the file has no such table. Rows are stored in the order they came, so the last one is the
// latest there is.
std::optional<int64_t> last_stored(apputils::SQLiteConnection &connection,
                                   const std::string &table_name, const char *timestamp_column) {
    // Asked first, because SQLite refuses to prepare a SELECT on a table that does not exist.
    if (!connection.table_exists(table_name)) {
        return std::nullopt;
    }
    // Descending RowID with a limit of one reads a single row from the end of the table, however
    // large it is.
    auto last =
        connection.begin(std::string("SELECT ") + timestamp_column + " FROM " +
                             apputils::sql_identifier(table_name) + " ORDER BY RowID DESC LIMIT 1",
                         true, true);
    // An empty table and a NULL timestamp both leave 0, which the caller can tell from the missing
    // table's empty optional.
    int64_t latest = 0;
    if (!last.at_end() && !last.is_null(0)) {
        last.get(0, latest);
    }
    return latest;
}

// What the index says of a table whose last stored row has the timestamp `latest`: none of it,
// part of it (an index that ends before that row: a recorder stores a stream's index when the
// stream ends, so one killed while the stream recorded again after an earlier end leaves the
// earlier index alone), or all of it.
enum class Indexed { NONE, PART, WHOLE };

// Compares the last stored timestamp with the one the index reaches. For an index that ends at
// 500, a last row at 800 gives PART and one at 500 gives WHOLE. A table found in no file counts as
// 0.
Indexed indexed(const sqlite::metadata::InstanceHistoryIndexTable &history,
                const std::string &table_name, config::InstanceIndexingTimestamps kind,
                std::optional<int64_t> latest) {
    const std::optional<int64_t> until = history.indexed_until(table_name, kind);
    if (!until) {
        return Indexed::NONE;
    }
    return latest.value_or(0) > *until ? Indexed::PART : Indexed::WHOLE;
}

} // namespace

// Fills two parallel lists: the connection at position i belongs to the file name at position i.
// The index builder depends on that when it adds file names while it walks the connections.
void InputFileSetInstance::open_all_files(sqlite::InputSQLiteUserDataFileSet &all_files,
                                          std::vector<std::string> &files) {
    // Every file, numbered as the readers of the index number them.
    files = metadata_file_->files_table()->files_in_recording_order();
    all_files.database_path(database_path_);
    all_files.set_files(files, fileset_property_.sqlite_init_string());
}

// Works in two passes. The first sorts the tables into keyed and unkeyed and adds up the rows, so
// that the progress total is known before any indexing starts; the second writes one index per
// keyed table. The discovery database's publications are checked and indexed apart, as they are
// not in the user-data files.
bool InputFileSetInstance::build_instance_index(config::InstanceIndexingTimestamps timestamp_kind) {
    // One pass reads one timestamp column. BOTH has none of its own, and the choice below would
    // treat it as the source timestamp.
    QEL_DDSCPP_EXPECTS(timestamp_kind != config::InstanceIndexingTimestamps::BOTH);
    sqlite::metadata::MetadataFile &metadata = *metadata_file_;
    std::vector<std::string> files;
    sqlite::InputSQLiteUserDataFileSet all_files(fileset_property_);
    open_all_files(all_files, files);
    std::vector<apputils::SQLiteConnection> &connections = all_files.connection_set().connections();
    const char *const timestamp_column =
        timestamp_kind == config::InstanceIndexingTimestamps::RECEPTION
            ? "SampleInfo_reception_timestamp"
            : "SampleInfo_source_timestamp";
    // The keyed tables without an index, and how many samples they hold, before indexing them.
    log::Progress progress("indexed the instances of", "samples");
    std::vector<std::string> keyed_tables;
    std::vector<std::string> unkeyed_tables;
    sqlite::metadata::InstanceHistoryIndexTable &history = metadata.instance_history_table();
    // Tables indexed in part, indexed again from their first row.
    std::set<std::string> partial;
    for (const std::string &table_name : table_names_of(connections)) {
        std::optional<int64_t> latest;
        // Goes from the newest file back and stops at the first that has the table, since the
        // latest row is there. With three files and a table in the first two, the third gives
        // nothing and the second gives the answer.
        for (auto file = connections.rbegin(); file != connections.rend() && !latest; ++file) {
            latest = last_stored(*file, table_name, timestamp_column);
        }
        switch (indexed(history, table_name, timestamp_kind, latest)) {
        // This continues the loop over the tables, so a fully indexed table lands in neither list
        // and adds nothing to the total.
        case Indexed::WHOLE:
            continue;
        case Indexed::PART:
            partial.insert(table_name);
            break;
        case Indexed::NONE:
            break;
        }
        // Names come from the recording: quoted, never pasted.
        const std::string table = apputils::sql_identifier(table_name);
        bool keyed = false;
        uint64_t rows = 0;
        for (apputils::SQLiteConnection &connection : connections) {
            if (!connection.table_exists(table_name)) {
                continue;
            }
            // One row with a valid instance handle in one file is enough to make the table keyed.
            // Once that is found the query is skipped for the later files, but their rows are
            // still counted below.
            keyed = keyed || !connection
                                  .begin("SELECT SampleInfo_instance_handle_valid FROM " + table +
                                             " WHERE SampleInfo_instance_handle_valid != 0 "
                                             "LIMIT 1",
                                         true, true)
                                  .at_end();
            int64_t count = 0;
            // COUNT(*) returns exactly one row, also for an empty table, so the end need not be
            // checked before reading it.
            connection.begin("SELECT COUNT(*) FROM " + table, true, true).get(0, count);
            rows += static_cast<uint64_t>(count);
        }
        // The warning waits until it is known that something will be indexed; given here it would
        // also appear for a recording whose index is complete.
        if (!keyed) {
            unkeyed_tables.push_back(table_name);
            continue;
        }
        keyed_tables.push_back(table_name);
        progress.add_total(rows);
    }
    apputils::SQLiteConnection &discovery = discovery_file_.connection();
    // Stays empty when the discovery database has no publications table, and then no publication
    // index is built. Otherwise both a missing and a partial index lead to a build.
    const std::optional<int64_t> latest_publication =
        last_stored(discovery, "DCPSPublication", timestamp_column);
    const bool publications =
        latest_publication &&
        indexed(history, "DCPSPublication", timestamp_kind, latest_publication) != Indexed::WHOLE;
    // An index that lacks only tables that cannot have one is complete: nothing is said.
    if (keyed_tables.empty() && !publications) {
        return false;
    }
    for (const std::string &table_name : unkeyed_tables) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                         ("Table unkeyed or empty, it won't be indexed: " + table_name).c_str());
    }
    for (const std::string &table_name : keyed_tables) {
        // Progress, shown at the default verbosity, and no failure: printed as it stands.
        if (partial.count(table_name) > 0) {
            log::print_string(QEL_LOG_BIT_EXCEPTION,
                              ("The index of table " + table_name +
                               " ends before its last sample: it is built again\n")
                                  .c_str());
            // Removed before the rebuild, which starts over at the first row of the first file and
            // does not continue from where the old index ended.
            history.remove_index_of(table_name);
        }
        log::print_string(QEL_LOG_BIT_EXCEPTION, ("Indexing table: " + table_name + "\n").c_str());
        // The view starts with the first file alone and gets the others as the loop reaches them.
        // There is a first file, because a table becomes keyed only when a connection held it.
        sqlite::InstanceHistoryIndexOutputView instance_index(
            timestamp_kind, metadata.instance_history_table(),
            metadata.instance_data_blocks_table(), table_name, {files.front()}, 0);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (connections[i].table_exists(table_name)) {
                index_table(instance_index, connections[i], table_name, timestamp_column,
                            &progress);
            }
            // The next file is added even when this one lacks the table, so that the view's file
            // numbers keep step with the recording's. For files a, b and c with the table in a and
            // c, b is still added and the rows of c belong to the third file. The last file has no
            // successor to add.
            if (i + 1 < connections.size()) {
                instance_index.add_file(files[i + 1]);
            }
        }
        instance_index.store();
    }
    if (publications) {
        // Done for a missing index as well as a partial one, so the build below always starts from
        // nothing.
        history.remove_index_of("DCPSPublication");
        sqlite::InstanceHistoryIndexOutputView instance_index(
            timestamp_kind, metadata.instance_history_table(),
            metadata.instance_data_blocks_table(), "DCPSPublication", {"discovery.db"}, 0);
        // No progress is passed, because the publications' rows were not added to the total.
        index_table(instance_index, discovery, "DCPSPublication", timestamp_column, nullptr);
        instance_index.store();
    }
    progress.finish();
    return true;
}

// Creates the indexes file by file, since an SQLite index lives in the same database as its table.
// Progress counts table names, not files: a table spread over five files advances it by one.
void InputFileSetInstance::add_sqlite_indexes() {
    std::vector<std::string> files;
    sqlite::InputSQLiteUserDataFileSet all_files(fileset_property_);
    open_all_files(all_files, files);
    std::vector<apputils::SQLiteConnection> &connections = all_files.connection_set().connections();
    // The suffix is added to the table name to form the index name: a table Square gets
    // Square_rt_idx for reception and Square_st_idx for source.
    static const struct {
        const char *suffix;
        const char *column;
    } indexes[] = {{"_rt_idx", "SampleInfo_reception_timestamp"},
                   {"_st_idx", "SampleInfo_source_timestamp"}};
    const std::set<std::string> table_names = table_names_of(connections);
    log::Progress progress("indexed", "tables");
    progress.add_total(table_names.size());
    for (const std::string &table_name : table_names) {
        for (apputils::SQLiteConnection &connection : connections) {
            if (!connection.table_exists(table_name))
                continue;
            // A table recorded without a timestamp column has nothing to index by it.
            for (const auto &index : indexes)
                if (has_column(connection, table_name, index.column))
                    connection.exec("CREATE INDEX IF NOT EXISTS " +
                                    apputils::sql_identifier(table_name + index.suffix) + " ON " +
                                    apputils::sql_identifier(table_name) + " (" + index.column +
                                    ")");
        }
        progress.advance(1);
    }
    progress.finish();
}

// Adds up the rows of each table over the files that have it, so a table with 10 rows in one file
// and 5 in the next counts 15. Unkeyed tables count too, unlike in the index builder's total.
uint64_t InputFileSetInstance::count_samples() {
    std::vector<std::string> files;
    sqlite::InputSQLiteUserDataFileSet all_files(fileset_property_);
    open_all_files(all_files, files);
    std::vector<apputils::SQLiteConnection> &connections = all_files.connection_set().connections();
    uint64_t count = 0;
    for (const std::string &table_name : table_names_of(connections)) {
        for (apputils::SQLiteConnection &connection : connections) {
            if (connection.table_exists(table_name)) {
                int64_t rows = 0;
                connection
                    .begin("SELECT COUNT(*) FROM " + apputils::sql_identifier(table_name), true,
                           true)
                    .get(0, rows);
                count += static_cast<uint64_t>(rows);
            }
        }
    }
    return count;
}

// Feeds the rows of one table in one file to the view, which must already have been given that
// file as its latest. The caller stores the view once the files are done; nothing is stored here.
void InputFileSetInstance::index_table(sqlite::InstanceHistoryIndexOutputView &instance_index,
                                       apputils::SQLiteConnection &connection,
                                       const std::string &table_name, const char *timestamp_column,
                                       log::Progress *progress) {
    // Told in batches: a row at a time would take the progress's lock for every row.
    constexpr uint64_t BATCH = 4096;
    // Rows read since the progress was last told. For 10000 rows it is told 4096 twice in the loop
    // and the remaining 1808 after it.
    uint64_t batch = 0;
    for (auto row = connection.begin(std::string("SELECT ") + timestamp_column +
                                         ", SampleInfo_instance_handle, RowID FROM " +
                                         apputils::sql_identifier(table_name),
                                     true, true);
         !row.at_end(); ++row) {
        // Starts zeroed, so a handle shorter than the array leaves zeros behind it and a longer
        // one is cut to the array's size.
        sqlite::IndexedRow indexed{};
        row.get(0, indexed.reception_timestamp);
        // Only the column chosen by the caller is read, and its value goes into both fields, so
        // the view finds the same time whichever of the two it uses.
        indexed.source_timestamp = indexed.reception_timestamp;
        std::vector<uint8_t> handle;
        row.get(1, handle);
        std::memcpy(indexed.instance_handle.data(), handle.data(),
                    std::min(handle.size(), indexed.instance_handle.size()));
        row.get(2, indexed.row_id);
        instance_index.instance_update(indexed);
        // Without a progress the test stops at the null check and the batch is not counted.
        if (progress != nullptr && ++batch == BATCH) {
            progress->advance(batch);
            batch = 0;
        }
    }
    if (progress != nullptr) {
        progress->advance(batch);
    }
}

// ---- Model ---------------------------------------------------------------------------------

const apputils::util::ComponentVersion &InputFileSetModel::CURRENT_VERSION() {
    // Reading and writing share one version number, so a change to the output side's version also
    // changes which recordings can be opened here.
    return OutputFileSetInstance::VERSION();
}

// Must run before the version is read or an instance is made, as both work on the metadata file it
// finds. The properties are stored first because the search takes its directory from them.
void InputFileSetModel::set_properties(const config::SqliteInputFileSetProperty &fileset_property,
                                       config::TimeRangeProperty &time_range,
                                       bool history_replay_enabled) {
    fileset_property_ = fileset_property;
    history_replay_enabled_ = history_replay_enabled;
    find_metadata_file_v1();
    // Null covers two cases: a directory where no metadata database was detected, and one whose
    // database failed to open, for which a warning was logged with the cause.
    if (metadata_file_v1_ == nullptr) {
        throw apputils::ServiceException("set_properties", &QEL_LOG_ANY_FAILURE_ss,
                                         "No valid metadata file found in directory: ",
                                         fileset_property_.database_dir().c_str());
    }
    metadata_file_v1_->tags_table().resolve_symbolic_timestamps(time_range);
}

void InputFileSetModel::find_metadata_file_v1() {
    // Dropped first, so that a failed search on a second call cannot leave the previous
    // directory's metadata in use.
    metadata_file_v1_.reset();
    try {
        const apputils::util::Path directory(fileset_property_.database_dir());
        if (sqlite::metadata::MetadataFile::detect(directory)) {
            auto metadata = std::make_shared<sqlite::metadata::MetadataFile>(
                FileAccessMode::INPUT, config::OverwritePolicyKind::DO_NOT_TOUCH);
            // The path is set on the local object, and the member is assigned only afterwards. If
            // this throws, the member stays null and the caller reports the failure.
            metadata->database_path(directory);
            metadata_file_v1_ = std::move(metadata);
        }
    } catch (const std::exception &exception) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_ss,
                         "Unable to find metadata file (v 1.0): ", exception.what());
    }
}

// Falls back to the current version both without a metadata file and when the stored version
// cannot be read. Such a recording then passes the check in instantiate, and a warning in the
// second case is the only sign.
apputils::util::ComponentVersion InputFileSetModel::find_file_set_version() {
    if (metadata_file_v1_ == nullptr) {
        return CURRENT_VERSION();
    }
    try {
        return metadata_file_v1_->versions_table().get_stored_version(FILE_SET_COMPONENT);
    } catch (const std::exception &exception) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_ss,
                         "Could not find stored File Sets component version: ", exception.what());
        return CURRENT_VERSION();
    }
}

// Equal and older versions are accepted; only a strictly newer one is refused. The instance keeps
// its own reference to the metadata file, so it can outlive the model that made it.
std::shared_ptr<InputFileSetInstance>
InputFileSetModel::instantiate(const apputils::util::ComponentVersion &stored_version,
                               const config::TimeRangeProperty &time_range,
                               config::SampleOrder sample_order, bool reverse_mode) {
    if (stored_version > CURRENT_VERSION()) {
        throw apputils::ServiceException("instantiate",
                                         &RECORDER_LOG_NEWER_COMPONENT_VERSION_FOUND_ssss,
                                         FILE_SET_COMPONENT, CURRENT_VERSION().to_string().c_str(),
                                         FILE_SET_COMPONENT, stored_version.to_string().c_str());
    }
    return std::make_shared<InputFileSetInstance>(fileset_property_, time_range, sample_order,
                                                  history_replay_enabled_, reverse_mode,
                                                  metadata_file_v1_);
}

// Sets the model up as for a history replay, so the instance's files start from the beginning of
// the recording. The sample order is fixed whatever the timestamp kind, since it only orders the
// instance's own files; the index builder opens the full list in recording order itself.
bool build_recording_instance_index(const std::string &db_directory,
                                    config::InstanceIndexingTimestamps timestamp_kind) {
    config::TimeRangeProperty time_range;
    InputFileSetModel model;
    model.set_properties(config::SqliteInputFileSetProperty().database_dir(db_directory),
                         time_range, true);
    const std::shared_ptr<InputFileSetInstance> recording = model.instantiate(
        model.find_file_set_version(), time_range, config::SampleOrder::RECEPTION_TIMESTAMP, false);
    return recording->build_instance_index(timestamp_kind);
}

namespace {

// The recording in `db_directory`, every file of it.
std::shared_ptr<InputFileSetInstance> whole_recording(const std::string &db_directory) {
    config::TimeRangeProperty time_range;
    InputFileSetModel model;
    model.set_properties(config::SqliteInputFileSetProperty().database_dir(db_directory),
                         time_range, false);
    return model.instantiate(model.find_file_set_version(), time_range,
                             config::SampleOrder::RECEPTION_TIMESTAMP, false);
}

} // namespace

// The temporary instance lives until the end of the statement, so its files stay open for the
// whole job and are released right after it; the sample count below works the same way.
void add_recording_timestamp_indexes(const std::string &db_directory) {
    whole_recording(db_directory)->add_sqlite_indexes();
}

uint64_t count_recorded_samples(const std::string &db_directory) {
    return whole_recording(db_directory)->count_samples();
}

} // namespace qel::recording::storage::filesets
