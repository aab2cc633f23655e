/*
 * Locates and opens the segments of an older recording, starting from the path of one of them. The
 * constructor reads the configuration entry in that file's log table for the separator, the set
 * number and the range of segments, matches the directory's names against them and sorts the
 * matches by creation time. It then opens them as one connection set and, through it, fills the
 * schema cache and reads the recorder's version. The later queries on tables, columns and sample
 * format answer from what construction stored.
 */
#include "recorder/legacy/LegacyFileSet.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

namespace qel::recording::legacy {

namespace {

const char *const SEGMENT_INIT = "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = MEMORY;";

// The first value of `statement` in a segment opened on its own, read-only.
template <typename T> T read_one(const std::string &file, const std::string &statement, T value) {
    apputils::SQLiteConnection connection;
    connection.connect(file, false, true);
    auto row = connection.begin(statement, true, true);
    // Without a row the caller's default is returned, so a log with no configuration entry gives
    // an empty string.
    if (!row.at_end())
        row.get(0, value);
    return value;
}

// The decimal number a piece of the configuration entry holds; 0 when it holds none.
int32_t to_number(const std::string &piece) {
    return static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10));
}

// The name of segment `segment` of set `set` shares the base with every other: "<base><set>_<n>",
// the base ending in '_'. Throws for a path not named so.
std::string segment_base(const std::string &path) {
    // For "/data/rec_2_13", `last` is the '_' before "13" and `end` moves back over "2", which
    // leaves "/data/rec_". "rec_x_1" throws because no digits precede the last '_', and "2_1"
    // because nothing precedes the set number. The text after the last '_' is not examined.
    std::size_t last = path.rfind('_');
    std::size_t end = last;
    while (end != std::string::npos && end > 0 && path[end - 1] >= '0' && path[end - 1] <= '9')
        --end;
    if (last == std::string::npos || end == last || end == 0 || path[end - 1] != '_')
        throw apputils::ServiceException("LegacyFileSet", &QEL_LOG_ANY_FAILURE_ss,
                                         "recognize the segment name of ", path.c_str());
    return path.substr(0, end);
}

} // namespace

LegacyFileSet::LegacyFileSet(const config::LegacyStorageProperty &legacy_property)
    : legacy_property_(legacy_property) {
    apputils::util::Path path(legacy_property_.file_path());
    if (!path.exists())
        throw apputils::ServiceException("LegacyFileSet", &QEL_LOG_ANY_FAILURE_ss,
                                         "file exists: ", path.c_str());
    // A recording being read is never written: its segments are opened read-only.
    connection_set_.set_files(apputils::util::Path(), detect_files_in_set(path.str()), SEGMENT_INIT,
                              true);
    // This and the version query run on the connections opened just above, so both must follow
    // set_files.
    db_schema_cache_.populate_cache(connection_set_);
    set_recorder_version();
}

std::vector<std::string> LegacyFileSet::detect_files_in_set(const std::string &path) {
    // The entry is read by position and the names before each '=' are ignored:
    // "CONFIG:a:$,b=2,c=0,d=10" gives separator '$', set 2, start 0 and maximum 10. An empty entry
    // gives a zero separator and zero numbers, hence an empty range of segments.
    std::istringstream entry(read_one<std::string>(
        path, "SELECT LogEntry FROM QELLog WHERE LogEntry GLOB 'CONFIG:*'", ""));
    std::string piece;
    std::getline(entry, piece, ':');
    std::getline(entry, piece, ':');
    std::getline(entry, piece, ',');
    separator_ = piece.empty() ? 0 : piece[0];
    std::getline(entry, piece, '=');
    std::getline(entry, piece, ',');
    set_number_ = to_number(piece);
    std::getline(entry, piece, '=');
    std::getline(entry, piece, ',');
    start_segment_ = to_number(piece);
    std::getline(entry, piece, '=');
    std::getline(entry, piece);
    max_segments_ = to_number(piece);

    std::ostringstream parameters;
    parameters << "Legacy file-set parameters read:\n"
               << "    Separator char = " << separator_ << "\n"
               << "    Set number     = " << set_number_ << "\n"
               << "    Start segment  = " << start_segment_ << "\n"
               << "    Max segments   = " << max_segments_ << "\n";
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, parameters.str().c_str());

    // The set number comes from the configuration entry and not from the path: base "/data/rec_"
    // and set 2 give the prefix "/data/rec_2_".
    std::vector<std::string> files =
        segments_on_disk(segment_base(path) + std::to_string(set_number_) + "_");
    // A directory listing has no defined order, so the order of creation has to be established
    // here.
    sort_files(files);

    std::string detected = "Files detected in fileset:\n";
    for (const std::string &file : files)
        detected += "    " + file + "\n";
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, detected.c_str());
    return files;
}

std::vector<std::string> LegacyFileSet::segments_on_disk(const std::string &base) const {
    // The directory is listed once: a configured count of segments may run to millions.
    const std::size_t slash = base.rfind('/');
    // "rec_2_" is looked up in ".", "/rec_2_" in "/" and "/data/rec_2_" in "/data".
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : base.substr(0, slash));
    const std::string prefix = slash == std::string::npos ? base : base.substr(slash + 1);
    // The range is half open: start 3 with a maximum of 2 accepts 3 and 4. The sum is made in 64
    // bits because two large 32-bit values could overflow.
    const int64_t first = start_segment_, end = int64_t{start_segment_} + max_segments_;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Only the decimal form the recorder wrote names a segment: "7", not "07".
        const std::string number = name.substr(prefix.size());
        char *rest = nullptr;
        const long long segment = std::strtoll(number.c_str(), &rest, 10);
        // Text after the digits rules out side files such as "rec_2_7-journal". Converting the
        // number back to text also rejects "+7" and numbers too large for strtoll, which returns
        // its limit for them.
        if (number.empty() || *rest != '\0' || std::to_string(segment) != number ||
            segment < first || segment >= end)
            continue;
        // Built from `base` rather than the directory entry, so a relative path keeps its form:
        // "rec_2_7", not "./rec_2_7".
        files.push_back(base + number);
    }
    // A directory that cannot be opened gives an empty range and this warning, not an exception.
    if (error)
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_ss,
                         "list the segments in ", directory.c_str());
    return files;
}

int64_t LegacyFileSet::get_start_timestamp(const std::string &file) {
    return read_one<int64_t>(
        file, "SELECT MAX(Timestamp) FROM QELLog WHERE LogEntry = 'STATUS: CREATED'", 0);
}

// Each timestamp is fetched once, before sorting, because every fetch opens the file. Pairs
// compare by time first, and equal times fall back to comparing the paths as text.
void LegacyFileSet::sort_files(std::vector<std::string> &files) {
    std::vector<std::pair<int64_t, std::string>> created;
    for (const std::string &file : files)
        created.emplace_back(get_start_timestamp(file), file);
    std::sort(created.begin(), created.end());
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = created[i].second;
}

void LegacyFileSet::set_recorder_version() {
    sqlite::SQLiteConnectionSet::SQLiteRowIteratorSet rows(connection_set_.connections());
    connection_set_.begin(
        "SELECT major, minor, release FROM QELVersion WHERE product = 'RECORDING SERVICE'", rows,
        true, true);
    // The first row found decides the version for the whole recording; versions in further rows
    // are not compared. Having no row makes construction fail, so the version never silently stays
    // 0.0.0.
    if (rows.at_end())
        throw apputils::ServiceException("set_recorder_version", &QEL_LOG_GET_FAILURE_s,
                                         "Recorder version from 'QELVersion' table");
    int64_t major = 0, minor = 0, release = 0;
    rows.get(0, major);
    rows.get(1, minor);
    rows.get(2, release);
    recorder_version_ = {static_cast<signed char>(major), static_cast<signed char>(minor),
                         static_cast<signed char>(release), 0};
}

// True for 4.x, 5.0, 5.1 and 5.2.0 to 5.2.2; false from 5.2.3 on, 5.3 included. The minor and
// release tests are only meaningful for major 5, which is why larger majors throw first.
bool LegacyFileSet::use_raw_cdr_format() const {
    const DDS_ProductVersion_t &v = recorder_version_;
    if (v.major > 5)
        throw apputils::ServiceException(
            "use_raw_cdr_format", &QEL_LOG_ANY_FAILURE_s,
            "incorrect major version in Recorder version read from DB");
    return v.major < 5 || v.minor <= 1 || (v.minor == 2 && v.release <= 2);
}

// Needs the separator at two different places: with '$', "Square$0$dom" qualifies and "Square$dom"
// does not.
bool LegacyFileSet::is_user_data_table(const std::string &table) const {
    // Names are matched here rather than by a pattern in SQL: the separator may be any
    // character, a pattern's wildcards included.
    std::size_t first = table.find(separator_);
    return first != std::string::npos && table.rfind(separator_) != first;
}

bool LegacyFileSet::check_table_exists(const std::string &table) const {
    return db_schema_cache_.table_exists(table);
}

bool LegacyFileSet::check_column_exists(const std::string &table, const std::string &column) const {
    return db_schema_cache_.column_exists(table, column);
}

// Puts NULL in the place of an absent column instead of dropping it, so result column i still
// belongs to fields[i]. The collection must not be empty, since SQL needs at least one item after
// SELECT.
std::string LegacyFileSet::select_fields(const std::string &table,
                                         const storage::FieldCollection &fields) const {
    std::string text = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i == 0 ? "" : ",") + (check_column_exists(table, fields[i]->name())
                                           ? apputils::sql_column_name(fields[i]->name())
                                           : std::string("NULL"));
    return text + " FROM " + apputils::sql_identifier(table);
}

} // namespace qel::recording::legacy
