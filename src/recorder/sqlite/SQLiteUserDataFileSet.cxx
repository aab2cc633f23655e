#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/util/Path.hpp"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstdarg>

namespace qel::recording::sqlite {

using storage::filesets::FileAccessMode;

namespace {

const char *const RECEPTION_COLUMN = "SampleInfo_reception_timestamp";
const char *const SOURCE_COLUMN = "SampleInfo_source_timestamp";

// The page size of the files a recording creates, set before the configured initialization
// string (which may set another). A sample row rarely fits SQLite's default 4 KiB page more than
// a few times: at 1 KiB per sample, 16 KiB pages took about 30% less of the storing thread per
// row (fewer page writes and tree splits), while a table holding a few rows still takes only one
// page. Files that exist keep theirs.
const char *const PAGE_SIZE_PRAGMA = "PRAGMA page_size = 16384; ";

} // namespace

RolloverRefused::RolloverRefused(const char *throwing_context, const QELLogMessage *log_message,
                                 ...)
    : ServiceException(log_message) {
    va_list args;
    va_start(args, log_message);
    compose(throwing_context, log_message, args);
    va_end(args);
}

// ---- Output --------------------------------------------------------------------------------

OutputSQLiteUserDataFileSet::OutputSQLiteUserDataFileSet(
    const config::SqliteOutputFileSetProperty &fileset_property,
    config::OverwritePolicyKind overwrite_policy)
    : SQLiteUserDataFileSet(FileAccessMode::OUTPUT),
      AbstractSQLiteObject(PAGE_SIZE_PRAGMA + fileset_property.sqlite_init_string()),
      fileset_property_(fileset_property), overwrite_policy_(overwrite_policy),
      filename_parser_(fileset_property.filename_expression(),
                       fileset_property.rollover_property().enabled()) {
    // Every store and rollover holds the storage guard: SQLite's per-call locking would only
    // cost each row of the recording.
    connection().owner_serializes_access(true);
    // The other databases of the recording directory.
    used_filenames_ = {"metadata.db", "discovery.db"};
    // A recording naming files elsewhere could not be replayed: its files stay in its directory.
    if (!apputils::util::Path(fileset_property.filename_expression()).stays_below()) {
        throw apputils::ServiceException(
            "OutputSQLiteUserDataFileSet", &QEL_LOG_ANY_ss,
            "The file name expression must name files inside the recording directory (choose "
            "the directory with the workspace directory and the execution directory "
            "expression): ",
            fileset_property.filename_expression().c_str());
    }
}

void OutputSQLiteUserDataFileSet::open_file(const std::string &file_name) {
    apputils::util::Path path(database_path_);
    path += file_name;
    file_check(path, overwrite_policy_);
    connection().connect(path.str(), true, false);
    current_filename_ = file_name;
    used_filenames_.insert(file_name);
}

void OutputSQLiteUserDataFileSet::database_path(const apputils::util::Path &directory) {
    database_path_ = directory;
    open_file(next_filename());
}

std::string OutputSQLiteUserDataFileSet::next_filename() {
    std::string name;
    try {
        name = filename_parser_.substitute();
    } catch (...) {
        stop_recording();
        throw;
    }
    const bool counter_wrap =
        filename_parser_.is_bounded() && name != "metadata.db" && name != "discovery.db";
    if (used_filenames_.count(name) != 0 && !counter_wrap) {
        throw RolloverRefused("rollover", &QEL_LOG_ANY_ss,
                              "Rollover refused: the next file name is a file of this "
                              "recording: ",
                              name.c_str());
    }
    return name;
}

void OutputSQLiteUserDataFileSet::rollover(const std::string &next_filename) {
    try {
        // The listeners (the tables) let go of their statements before the file closes.
        connection().disconnect();
        open_file(next_filename);
        ++rollover_count_;
        for (IRolloverListener *listener : rollover_listeners_) {
            listener->on_rollover(current_filename_);
        }
    } catch (...) {
        stop_recording();
        throw;
    }
}

std::unique_ptr<SQLiteTable>
OutputSQLiteUserDataFileSet::create_table(const std::string &table_name,
                                          const storage::FieldProviderPtr &field_provider) {
    return std::make_unique<SQLiteTable>(table_name, *this, field_provider);
}

bool OutputSQLiteUserDataFileSet::validate_store_enable() {
    if (recording_enabled()) {
        return true;
    }
    if (!recording_disabled_warned_.exchange(true)) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                         "Recording user data is disabled.\n",
                         "This can happen when a fileset has been exhausted (no more space "
                         "available) or when an exception has been thrown while rolling over "
                         "to the next file.");
    }
    return false;
}

void OutputSQLiteUserDataFileSet::stop_recording() {
    recording_enabled_.store(false, std::memory_order_release);
}

bool OutputSQLiteUserDataFileSet::recording_enabled() const {
    return recording_enabled_.load(std::memory_order_acquire);
}

void OutputSQLiteUserDataFileSet::add_rollover_listener(IRolloverListener &listener) {
    rollover_listeners_.push_back(&listener);
}

void OutputSQLiteUserDataFileSet::remove_rollover_listener(IRolloverListener &listener) {
    // Only unregisters: the other streams go on recording and rolling over. Rollovers end when
    // the owner of the file set stops its timer.
    const auto found = std::find(rollover_listeners_.begin(), rollover_listeners_.end(), &listener);
    if (found != rollover_listeners_.end()) {
        rollover_listeners_.erase(found);
    }
}

OutputSQLiteUserDataFileSet::CurrentRanges OutputSQLiteUserDataFileSet::current_timestamp_ranges() {
    // Never throws: the neutral ranges stand for a file that cannot be read.
    try {
        const std::vector<TimestampRange> ranges =
            timestamp_ranges(connection(), {RECEPTION_COLUMN, SOURCE_COLUMN}, false);
        return {ranges[0], ranges[1]};
    } catch (const std::exception &exception) {
        RECORDERLog_logFrom("current_timestamp", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_EXCEPTION,
                            QEL_LOG_FAILURE_TEMPLATE,
                            (std::string("Caught exception: ") + exception.what()).c_str());
        return {};
    }
}

// ---- Input ---------------------------------------------------------------------------------

InputSQLiteUserDataFileSet::InputSQLiteUserDataFileSet(
    const config::SqliteInputFileSetProperty &fileset_property)
    : SQLiteUserDataFileSet(FileAccessMode::INPUT), fileset_property_(fileset_property) {}

void InputSQLiteUserDataFileSet::database_path(const apputils::util::Path &directory) {
    database_path_ = directory;
}

void InputSQLiteUserDataFileSet::set_files(const std::vector<std::string> &files,
                                           const std::string &sqlite_init_string) {
    if (files.empty()) {
        throw apputils::ServiceException(
            "set_files", &QEL_LOG_ANY_s,
            "Empty file set passed to input connection set, nothing to replay");
    }
    connection_set_.set_files(database_path_, files, sqlite_init_string);
}

} // namespace qel::recording::sqlite
