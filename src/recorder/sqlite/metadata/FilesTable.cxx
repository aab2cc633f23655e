/*
 * Keeps one database row per user-data file with the time range its samples cover, and answers
 * which files a requested range touches. While recording, current_file() selects the file, then
 * update_min_max() folds each batch into ranges held in memory and calls store_current_file_info()
 * only when one of them widened. The store inserts a file's row the first time and updates it
 * afterwards; files_set_ tells the two cases apart. The 2.0 layout reuses this flow through
 * virtual calls and adds source timestamps. The connection is borrowed and must outlive the table,
 * as destruction can still write through it.
 */
#include "recorder/sqlite/metadata/FilesTable.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/util/Path.hpp"
#include "apputils/util/TimeConversion.hpp"
#include "dds/core/Time.hpp"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/sqlite/TimestampRange.hpp"

#include <sstream>

namespace qel::recording::sqlite::metadata {

using apputils::sql_string_literal;
using apputils::SQLiteConnection;
using apputils::util::ComponentVersion;

namespace {

// Both bounds are inclusive and in nanoseconds.
struct BatchRange {
    int64_t min;
    int64_t max;
};

// The earliest and latest time of one member of a batch's sample informations, compared as
// times and then converted to nanoseconds (2^63 - 1 when they do not fit).
BatchRange batch_range(const std::vector<DDS_SampleInfo *> &info_seq,
                       DDS_Time_t DDS_SampleInfo::*member) {
    // The bounds start at opposite ends so that real times replace them: samples at 3 s, 1 s and 2
    // s leave min at 1 s and max at 3 s. Without samples the pair would stay inverted, which is
    // why callers return early on an empty batch.
    dds::core::Time min = dds::core::Time::maximum();
    dds::core::Time max = dds::core::Time::zero();
    for (const DDS_SampleInfo *info : info_seq) {
        const DDS_Time_t &time = info->*member;
        const dds::core::Time value(time.sec, time.nanosec);
        if (value < min) {
            min = value;
        }
        // A separate test, not an else branch: a single sample has to set both bounds.
        if (value > max) {
            max = value;
        }
    }
    using apputils::util::convert_uint64_into_int64;
    using apputils::util::to_nanosecs;
    return {convert_uint64_into_int64(to_nanosecs(min)),
            convert_uint64_into_int64(to_nanosecs(max))};
}

// A recording names the files of its user data relative to its directory. A name that leads
// elsewhere (absolute, or through "..") would make replay read, or indexing write, a file that is
// not the recording's: such a recording is refused.
void check_inside_recording(const std::string &name) {
    if (!apputils::util::Path(name).stays_below()) {
        throw apputils::ServiceException(
            "file_names", &QEL_LOG_ANY_ss,
            "The recording names a user-data file outside its directory: ", name.c_str());
    }
}

// Runs a query whose first column is a file name and checks each name as it is read, so one bad
// name refuses the whole list. The rows are read to the end here: callers get a plain list, which
// they can walk while they write to the same table.
std::vector<std::string> file_names(SQLiteConnection &connection, const std::string &statement) {
    std::vector<std::string> files;
    for (auto row = connection.begin(statement, true, true); !row.at_end(); ++row) {
        files.emplace_back();
        row.get(0, files.back());
        check_inside_recording(files.back());
    }
    return files;
}

// Each keeps the timestamp when it widens the range and then sets its flag.
void widen_min(int64_t &current, int64_t timestamp, bool &new_min) {
    // Strictly smaller: an equal timestamp changes nothing. The flag is never cleared here, so the
    // caller has to start it at false.
    if (timestamp < current) {
        current = timestamp;
        new_min = true;
    }
}

void widen_max(int64_t &current, int64_t timestamp, bool &new_max) {
    if (timestamp > current) {
        current = timestamp;
        new_max = true;
    }
}

void log_range_query(int64_t min_timestamp, int64_t max_timestamp) {
    // Leaves before any text is built when local logging is off.
    if (!RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_LOCAL)) {
        return;
    }
    std::ostringstream text;
    // Each time is split into seconds and the remaining nanoseconds: 1500000000 is shown as
    // 1:500000000.
    text << "Getting files in time range:\n"
         << "    Min Timestamp = " << min_timestamp / 1000000000 << ":"
         << min_timestamp % 1000000000 << "\n"
         << "    Max Timestamp = " << max_timestamp / 1000000000 << ":"
         << max_timestamp % 1000000000;
    RECORDERLog_logFrom("files_in_range", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_LOCAL,
                        QEL_LOG_ANY_s, text.str().c_str());
}

} // namespace

// ---- 1.0 -----------------------------------------------------------------------------------

const char *const FilesTable_1_0::TABLE_NAME = "Files";

const ComponentVersion &FilesTable_1_0::VERSION() {
    static const ComponentVersion version(1, 0);
    return version;
}

FilesTable_1_0::~FilesTable_1_0() {
    store_on_destruction();
}

void FilesTable_1_0::store_on_destruction() {
    if (current_file_.empty() || updated_file_) {
        return;
    }
    updated_file_ = true;
    try {
        store_current_file_info();
    } catch (const std::exception &exception) {
        RECORDERLog_logFrom("store_current_file_info", RECORDER_SUBMODULE_MASK_ALL,
                            QEL_LOG_BIT_EXCEPTION, QEL_LOG_ANY_FAILURE_s, exception.what());
    }
}

const char *FilesTable_1_0::table_name() const {
    return TABLE_NAME;
}

const ComponentVersion &FilesTable_1_0::version() const {
    return VERSION();
}

void FilesTable_1_0::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME + "(file_name TEXT PRIMARY KEY," +
                     "min_timestamp INT," + "max_timestamp INT)");
}

bool FilesTable_1_0::exists() {
    return connection_.table_exists(table_name());
}

// A fresh range is inverted: its minimum is the largest int64_t and its maximum is 0. A file
// stored without samples therefore fails an ordinary range test; a query from 5 to 10 already
// stops at 0 >= 5.
void FilesTable_1_0::reset_ranges() {
    current_min_reception_timestamp_ = NO_MIN;
    current_max_reception_timestamp_ = NO_MAX;
}

// The first file gets its row at once, still with the inverted range. A later file gets none here:
// its row appears when a batch first widens its range, or at the latest when the file is left or
// the table destroyed. Naming the current file again returns early, which keeps the range gathered
// so far.
void FilesTable_1_0::current_file(const std::string &file_name) {
    if (file_name.empty() || file_name == current_file_) {
        return;
    }
    if (current_file_.empty()) {
        current_file_ = file_name;
        reset_ranges();
        store_current_file_info();
        return;
    }
    // The store reads the current name and ranges, so it must run before both are replaced; after
    // them, the old file's range would be lost.
    store_current_file_info();
    current_file_ = file_name;
    reset_ranges();
}

void FilesTable_1_0::current_min_reception_timestamp(int64_t timestamp, bool &new_min) {
    widen_min(current_min_reception_timestamp_, timestamp, new_min);
}

void FilesTable_1_0::current_max_reception_timestamp(int64_t timestamp, bool &new_max) {
    widen_max(current_max_reception_timestamp_, timestamp, new_max);
}

// Selects by overlap, with both ends inclusive: a file covering 100 to 200 matches a query from
// 150 to 300, since 200 >= 150 and 100 <= 300. This layout ignores the last three parameters: it
// compares reception times and returns the files by ascending minimum.
std::vector<std::string> FilesTable_1_0::files_in_range(int64_t min_timestamp,
                                                        int64_t max_timestamp, config::SampleOrder,
                                                        bool, bool) {
    log_range_query(min_timestamp, max_timestamp);
    return file_names(connection_, std::string("SELECT file_name FROM ") + TABLE_NAME +
                                       " WHERE max_timestamp >= " + std::to_string(min_timestamp) +
                                       " AND min_timestamp <= " + std::to_string(max_timestamp) +
                                       " ORDER BY min_timestamp");
}

// RowID order equals recording order because a file's row is inserted once and later changed by
// UPDATE, which keeps its RowID. Replacing rows instead would move files to the end and shift the
// positions that the instance history index refers to. The virtual table_name() makes the query
// serve both layouts.
std::vector<std::string> FilesTable_1_0::files_in_recording_order() {
    std::vector<std::string> files = file_names(
        connection_, std::string("SELECT file_name FROM ") + table_name() + " ORDER BY RowID");
    // A newly current file has its row written with its first samples.
    if (!current_file_.empty() && !is_file_cached(current_file_)) {
        files.push_back(current_file_);
    }
    return files;
}

// SQLite numbers the rows of a new table from 1, so index 0 is RowID 1. The sum is made in 64
// bits: index 4294967295 looks for RowID 4294967296 instead of wrapping to 0. An index without a
// row throws, so front() is never reached on an empty list.
std::string FilesTable_1_0::file_name_by_index(uint32_t index) const {
    const std::vector<std::string> files =
        file_names(connection_, std::string("SELECT file_name FROM ") + table_name() +
                                    " WHERE RowID = " + std::to_string(uint64_t{index} + 1));
    if (files.empty()) {
        throw apputils::ServiceException("file_name_by_index", &QEL_LOG_ANY_FAILURE_ss,
                                         "find the file of index ", std::to_string(index).c_str());
    }
    return files.front();
}

// The statement is kept along with its text, so a different text also makes it be prepared anew.
// An UPDATE that matches no row is no error in SQLite, hence callers first make sure that the
// file's row exists.
void FilesTable_1_0::update_current_file(const std::string &update,
                                         std::initializer_list<int64_t> values) {
    // A disconnect lets go of the statement; the next update prepares it again.
    if (update_row_ == nullptr || !update_row_->is_valid() || update_text_ != update) {
        update_row_ = std::make_unique<apputils::SQLiteConnection::RowIterator>(
            connection_.begin(connection_.prepare(update), false, false));
        update_text_ = update;
    }
    // SQLite refuses to bind parameters on a statement that has been stepped and not reset, so
    // this comes before the binds.
    update_row_->reset();
    int index = 1;
    for (const int64_t value : values) {
        update_row_->bind(index++, value);
    }
    // The index now stands one past the values: with two values the file name becomes ?3, with
    // four ?5. The numbering in the callers' texts has to agree with this.
    update_row_->bind(index, current_file_);
    ++*update_row_;
}

// A name counts as cached once this object has inserted its row, so the first store of a file
// inserts and the following ones update.
void FilesTable_1_0::store_current_file_info() {
    static const std::string update = std::string("UPDATE ") + TABLE_NAME +
                                      " SET min_timestamp = ?1, max_timestamp = ?2 WHERE "
                                      "file_name = ?3";
    if (is_file_cached(current_file_)) {
        update_current_file(update,
                            {current_min_reception_timestamp_, current_max_reception_timestamp_});
    } else {
        const std::string min = std::to_string(current_min_reception_timestamp_);
        const std::string max = std::to_string(current_max_reception_timestamp_);
        connection_.exec(std::string("INSERT INTO ") + TABLE_NAME + " VALUES(" +
                         sql_string_literal(current_file_) + "," + min + "," + max + ")");
        // Noted only after the insert succeeded: if it throws, the next store tries to insert
        // again rather than update a row that does not exist.
        files_set_.insert(current_file_);
    }
}

void FilesTable_1_0::update(const std::string &) {}

// Needs a current file, as the row is written under its name. With a range of 100 to 200, a batch
// from 150 to 180 costs no database write, while one from 150 to 250 stores 100 and 250.
void FilesTable_1_0::update_min_max(const std::vector<DDS_SampleInfo *> &info_seq) {
    // An empty batch has no range: its neutral bounds must not reach the file's.
    if (info_seq.empty()) {
        return;
    }
    const BatchRange reception = batch_range(info_seq, &DDS_SampleInfo::reception_timestamp);
    bool new_min = false;
    bool new_max = false;
    current_min_reception_timestamp(reception.min, new_min);
    current_max_reception_timestamp(reception.max, new_max);
    if (new_min || new_max) {
        store_current_file_info();
    }
}

// ---- 2.0 -----------------------------------------------------------------------------------

const char *const FilesTable_2_0::TABLE_NAME = "Files_2_0";

const ComponentVersion &FilesTable_2_0::VERSION() {
    static const ComponentVersion version(2, 0);
    return version;
}

FilesTable_2_0::~FilesTable_2_0() {
    // The base's destructor would only reach the base's store.
    store_on_destruction();
}

const char *FilesTable_2_0::table_name() const {
    return TABLE_NAME;
}

const ComponentVersion &FilesTable_2_0::version() const {
    return VERSION();
}

void FilesTable_2_0::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME + "(file_name TEXT PRIMARY KEY," +
                     "min_reception_timestamp INT," + "max_reception_timestamp INT," +
                     "min_source_timestamp INT," + "max_source_timestamp INT)");
}

// Both pairs must restart together: a source range left over from the previous file would be
// stored as part of the new one's.
void FilesTable_2_0::reset_ranges() {
    FilesTable_1_0::reset_ranges();
    current_min_source_timestamp_ = NO_MIN;
    current_max_source_timestamp_ = NO_MAX;
}

void FilesTable_2_0::current_min_source_timestamp(int64_t timestamp, bool &new_min) {
    widen_min(current_min_source_timestamp_, timestamp, new_min);
}

void FilesTable_2_0::current_max_source_timestamp(int64_t timestamp, bool &new_max) {
    widen_max(current_max_source_timestamp_, timestamp, new_max);
}

// Uses the same overlap test as the 1.0 layout, on the pair of columns that the sample order
// selects: source times for SOURCE_TIMESTAMP, reception times for any other order. Both columns
// have to come from the same pair, or the comparison would mix two clocks.
std::vector<std::string> FilesTable_2_0::files_in_range(int64_t min_timestamp,
                                                        int64_t max_timestamp,
                                                        config::SampleOrder sample_order,
                                                        bool sorted, bool reverse_mode_enabled) {
    log_range_query(min_timestamp, max_timestamp);
    const bool source = sample_order == config::SampleOrder::SOURCE_TIMESTAMP;
    const std::string max_column = source ? "max_source_timestamp" : "max_reception_timestamp";
    const std::string min_column = source ? "min_source_timestamp" : "min_reception_timestamp";
    std::string statement = std::string("SELECT file_name FROM ") + TABLE_NAME + " WHERE " +
                            max_column + " >= " + std::to_string(min_timestamp) + " AND " +
                            min_column + " <= " + std::to_string(max_timestamp);
    // Unless sorted is set, the order of the files is unspecified and reverse_mode_enabled has no
    // effect. Reverse mode still sorts by the minimum, only descending.
    if (sorted) {
        statement += " ORDER BY " + min_column;
        if (reverse_mode_enabled) {
            statement += " DESC";
        }
    }
    return file_names(connection_, statement);
}

void FilesTable_2_0::store_current_file_info() {
    static const std::string update =
        std::string("UPDATE ") + TABLE_NAME +
        " SET min_reception_timestamp = ?1, max_reception_timestamp = ?2, min_source_timestamp = "
        "?3, max_source_timestamp = ?4 WHERE file_name = ?5";
    if (is_file_cached(current_file_)) {
        update_current_file(update,
                            {current_min_reception_timestamp_, current_max_reception_timestamp_,
                             current_min_source_timestamp_, current_max_source_timestamp_});
    } else {
        const std::string a = std::to_string(current_min_reception_timestamp_);
        const std::string b = std::to_string(current_max_reception_timestamp_);
        const std::string c = std::to_string(current_min_source_timestamp_);
        const std::string d = std::to_string(current_max_source_timestamp_);
        // The INSERT names no columns, so the values must follow the column order of create():
        // reception minimum and maximum, then source minimum and maximum.
        connection_.exec(std::string("INSERT INTO ") + TABLE_NAME + " VALUES(" +
                         sql_string_literal(current_file_) + "," + a + "," + b + "," + c + "," + d +
                         ")");
        files_set_.insert(current_file_);
    }
}

void FilesTable_2_0::update_min_max(const std::vector<DDS_SampleInfo *> &info_seq) {
    if (info_seq.empty()) {
        return;
    }
    const BatchRange reception = batch_range(info_seq, &DDS_SampleInfo::reception_timestamp);
    const BatchRange source = batch_range(info_seq, &DDS_SampleInfo::source_timestamp);
    bool new_min_reception = false;
    bool new_max_reception = false;
    bool new_min_source = false;
    bool new_max_source = false;
    // All four bounds are folded in before the test below, because the store writes the four
    // together. Source times need their own flags: a batch can widen the source range while its
    // reception times stay inside the known range.
    current_min_reception_timestamp(reception.min, new_min_reception);
    current_max_reception_timestamp(reception.max, new_max_reception);
    current_min_source_timestamp(source.min, new_min_source);
    current_max_source_timestamp(source.max, new_max_source);
    if (new_min_reception || new_max_reception || new_min_source || new_max_source) {
        store_current_file_info();
    }
}

// Expects a database that has "Files" but not yet this table, since create() fails on an existing
// one. SELECT * relies on the three columns of the 1.0 layout being in the order listed here; the
// source columns stay NULL until the loop fills them.
void FilesTable_2_0::update(const std::string &recording_directory) {
    create();
    connection_.exec(std::string("INSERT INTO ") + TABLE_NAME +
                     " (file_name, min_reception_timestamp, max_reception_timestamp)" +
                     " SELECT * FROM " + FilesTable_1_0::TABLE_NAME);
    SQLiteConnection user_data;
    // The names are all read before the first UPDATE, so the loop does not change a table it is
    // still reading.
    for (const std::string &file :
         file_names(connection_, std::string("SELECT file_name FROM ") + TABLE_NAME)) {
        apputils::util::Path path(recording_directory);
        path += file;
        // One file that cannot be found ends the whole migration, because its source range could
        // not be computed.
        if (!path.exists()) {
            throw apputils::ServiceException("update", &QEL_LOG_ANY_ss,
                                             "File not found: ", path.c_str());
        }
        user_data.connect(path.str(), false, false);
        const TimestampRange range =
            timestamp_range(user_data, "SampleInfo_source_timestamp", true);
        user_data.disconnect();
        connection_.exec(std::string("UPDATE ") + TABLE_NAME + " SET " +
                         "min_source_timestamp = " + std::to_string(range.min) + "," +
                         "max_source_timestamp = " + std::to_string(range.max) + " " +
                         "WHERE file_name = " + sql_string_literal(file));
    }
}

} // namespace qel::recording::sqlite::metadata
