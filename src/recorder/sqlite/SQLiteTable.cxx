/*
 * Prepares and fills the INSERT statements that write samples into one SQLite table: a statement
 * for a single row and, for longer batches, one for a group of rows. Construction and each
 * rollover make sure that the table exists and then prepare the single-row statement, while a
 * disconnect drops both statements. Within a batch, bind_sample leaves out parameters whose value
 * is the one already bound. This relies on the remembered state in parameters_ and
 * group_parameters_ matching what the statements hold, so start_batch has to clear it before the
 * first row of a batch is bound.
 */
#include "recorder/sqlite/SQLiteTable.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "router/ddsAdapter/DdsSerializedSample.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace qel::recording::sqlite {

using apputils::SQLiteConnection;

namespace {

// Whether the octets bound are those of `value`. Most blob columns hold 16 octets (GUIDs and
// instance handles): compared in place, without a call.
bool holds(const storage::OctetVector &held, storage::OctetSpan value) {
    constexpr std::size_t guid_size = 16;
    if (held.size() != value.size()) {
        return false;
    }
    // The constant length lets the compiler turn the comparison into a few instructions.
    if (held.size() == guid_size) {
        return std::memcmp(held.data(), value.data(), guid_size) == 0;
    }
    // Two empty values are equal without asking memcmp, which must not be given a null pointer
    // even for a length of zero, and data() of an empty vector may be null.
    return held.empty() || std::memcmp(held.data(), value.data(), held.size()) == 0;
}

// The rows one group INSERT holds, at most: measured, the cost of a row falls by about a fifth
// from one row a statement to 16, and little more beyond.
constexpr std::size_t GROUP_ROWS = 16;

// For tests only: "0" inserts every row by a statement of its own, so that the tests run both
// ways.
const char *const GROUP_INSERTS_SWITCH = "QEL_RECORD_GROUP_INSERTS";

bool groups_inserts() {
    const char *value = std::getenv(GROUP_INSERTS_SWITCH);
    // Grouping is on unless the variable is exactly "0"; a value such as "00" leaves it on. It is
    // read whenever the insert is prepared, so a change takes effect at the next rollover or
    // table.
    return value == nullptr || std::strcmp(value, "0") != 0;
}

} // namespace

SQLiteTable::SQLiteTableException::SQLiteTableException(const std::string &table_name,
                                                        const std::string &problem)
    : table_name_(table_name), problem_(problem),
      what_("SQLite table error: " + problem_ + "\n" + "  [table name = " + table_name_ + "]\n") {}

SQLiteTable::SQLiteTable(const std::string &table_name,
                         apputils::AbstractSQLiteObject &connection_object,
                         const storage::FieldProviderPtr &field_provider)
    : AbstractSQLiteDisconnectListener(connection_object.connection(), false),
      table_name_(table_name), connection_object_(connection_object),
      field_provider_(field_provider) {
    check_connected();
    if (!table_exists()) {
        create_sqlite_table();
    } else if (!verify_columns()) {
        throw apputils::ServiceException("SQLiteTable", &QEL_LOG_ANY_s,
                                         "Existing table columns do not match expected columns");
    }
    if (field_provider_->storage_format() == storage::EStorageFormat::JSON_SQLITE()) {
        sqlite_formatter_ =
            std::make_shared<JSonSQLiteTableFormatter>(table_name_, field_provider_);
    } else {
        sqlite_formatter_ = std::make_shared<SQLiteTableFormatter>(table_name_, field_provider_);
    }
    // Comes last: SQLite compiles an INSERT against the existing table, and its text comes from
    // the formatter chosen above.
    prepare_insert();
}

void SQLiteTable::check_connected() {
    QEL_DDSCPP_EXPECTS(connection_object_.connection().connected());
}

bool SQLiteTable::table_exists() {
    check_connected();
    return connection_object_.connection().table_exists(table_name_);
}

// Compares names only. Each expected field must be present; further columns in the table and
// differing column types are accepted.
bool SQLiteTable::verify_columns() {
    check_connected();
    std::set<std::string> existing;
    for (auto row = connection_object_.connection().begin(
             "PRAGMA table_info(" + apputils::sql_identifier(table_name_) + ")", true, true);
         !row.at_end(); ++row) {
        std::string column;
        // Column 1 of the table_info result holds the column's name.
        row.get(1, column);
        existing.insert(column);
    }
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        if (existing.count(field->name()) == 0) {
            return false;
        }
    }
    return true;
}

void SQLiteTable::create_sqlite_table() {
    check_connected();
    // Both formatters write the same CREATE text.
    connection_object_.connection().exec(
        SQLiteTableFormatter(table_name_, field_provider_).format_create_stmt());
}

// Rebuilds everything that depends on the current connection, and so runs again for each new file.
void SQLiteTable::prepare_insert() {
    insert_stmt_ = connection_object_.connection().prepare(sqlite_formatter_->format_insert_stmt());
    parameters_.clear();
    sample_bound_in_place_ = false;
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        parameters_.emplace_back();
        // A plain pointer: the field provider has to keep its fields alive as long as the
        // parameters are in use. The order of parameters_ is that of the fields, and bind_sample
        // derives the SQL parameter numbers from it.
        parameters_.back().column = field.get();
        sample_bound_in_place_ =
            sample_bound_in_place_ ||
            (field->is_user_data() && field->type() == storage::LOCKED_BLOB_FIELD);
    }
    const auto columns = static_cast<std::size_t>(parameters_.size());
    // A new limit of -1 changes nothing and only returns the current one.
    const auto most_parameters = static_cast<std::size_t>(
        sqlite3_limit(sqlite3_db_handle(insert_stmt_.get()), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    // A group needs rows times columns parameters in one statement. With 100 columns and a limit
    // of 999, a group holds min(16, 9) = 9 rows. The test for zero columns comes first to keep the
    // division from being reached.
    group_rows_ =
        columns == 0 || !groups_inserts() ? 0 : std::min(GROUP_ROWS, most_parameters / columns);
    // A group of one row would be no different from the single insert: 600 columns under a limit
    // of 999 give 1, which becomes 0 and means no grouping.
    if (group_rows_ < 2) {
        group_rows_ = 0;
    }
    // Made for the first batch long enough: a stream of few samples at a time never needs it.
    group_insert_stmt_.reset();
    group_parameters_.clear();
}

void SQLiteTable::start_batch(std::size_t samples, std::size_t infos) {
    // Samples and infos are paired by position, so unequal counts are refused before anything is
    // bound.
    if (samples != infos) {
        throw SQLiteTableException(table_name_, "sample and sample-information counts differ");
    }
    // A failed batch may have left the statements with other bindings, or none.
    for (Parameter &parameter : parameters_) {
        parameter.bound = false;
    }
    for (Parameter &parameter : group_parameters_) {
        parameter.bound = false;
    }
}

bool SQLiteTable::values_stay(QEL_RoutingServiceSample sample, const DDS_SampleInfo &info) const {
    // A group binds several rows before its one step, so a value bound in place must outlast the
    // binding of the rows after it. This holds if no column binds the sample in place, if the row
    // has no sample and gets NULL there, or if the sample is one that arrived serialized.
    return !sample_bound_in_place_ || !info.valid_data || ROUTERDdsSerializedSample_is(sample);
}

sqlite3_stmt *SQLiteTable::start_group(std::optional<SQLiteConnection::RowIterator> &group_insert) {
    // The caller keeps the iterator, so only the first group that uses it has to create it.
    if (!group_insert) {
        SQLiteConnection &connection = connection_object_.connection();
        if (group_insert_stmt_ == nullptr) {
            group_insert_stmt_ =
                connection.prepare(sqlite_formatter_->format_insert_stmt(group_rows_));
            group_parameters_.clear();
            // Each row of the group remembers its own values, laid out row after row. A value is
            // therefore compared with the one at the same place in the group before, not with the
            // row just above it.
            for (std::size_t row = 0; row < group_rows_; ++row) {
                group_parameters_.insert(group_parameters_.end(), parameters_.begin(),
                                         parameters_.end());
            }
        }
        group_insert.emplace(connection.begin(group_insert_stmt_, true, true));
    }
    return group_insert->bind_whole_row();
}

int SQLiteTable::bind_octets(sqlite3_stmt *statement, int index, Parameter &parameter,
                             storage::OctetSpan value) {
    storage::OctetVector &held = parameter.octets;
    // Cleared before the copy changes: the statement may still point to the old octets, so if
    // anything below fails, the next row must not take the parameter as bound.
    parameter.bound = false;
    held.assign(value.begin(), value.end());
    // An empty value stays NULL, as a transient one does.
    const int rc = sqlite3_bind_blob(statement, index, held.empty() ? nullptr : held.data(),
                                     static_cast<int>(held.size()), SQLITE_STATIC);
    parameter.bound = rc == SQLITE_OK;
    return rc;
}

void SQLiteTable::bind_sample(QEL_RoutingServiceSample sample, const DDS_SampleInfo &info,
                              sqlite3_stmt *statement, Parameter *parameters, int first_index,
                              const SQLiteConnection::RowIterator &insert) {
    // Every parameter is bound on every row, or keeps the binding of the row before, so the
    // step need not clear the row before.
    for (std::size_t column_index = 0; column_index < parameters_.size(); ++column_index) {
        Parameter &parameter = parameters[column_index];
        // SQL parameters count from 1, and first_index is the number of those before this row.
        // With 7 columns, the third row of a group has first_index 14 and binds parameters 15 to
        // 21.
        const int index = first_index + static_cast<int>(column_index) + 1;
        const storage::FieldModel &column = *parameter.column;
        int rc = SQLITE_OK;
        if (!info.valid_data && column.is_user_data()) {
            // Disposes and unregisters have no sample.
            parameter.bound = false;
            rc = sqlite3_bind_null(statement, index);
        } else {
            switch (column.type()) {
            case storage::INTEGER_FIELD: {
                const int64_t value = column.get_int64_value(info, sample);
                // Skipping works because SQLite keeps bindings when a statement is reset. For the
                // values 5, 5, 7 in successive rows, only the first and the third are bound. The
                // continue leaves the switch and goes on with the next column.
                if (parameter.bound && parameter.integer == value) {
                    continue;
                }
                parameter.integer = value;
                rc = sqlite3_bind_int64(statement, index, value);
                parameter.bound = rc == SQLITE_OK;
                break;
            }
            case storage::BLOB_FIELD: {
                const storage::OctetSpan value = column.get_blob_octets(info, sample);
                if (parameter.bound && holds(parameter.octets, value)) {
                    continue;
                }
                rc = bind_octets(statement, index, parameter, value);
                break;
            }
            case storage::LOCKED_BLOB_FIELD: {
                const storage::OctetLockedBuffer &value =
                    column.get_locked_blob_value(info, sample);
                // A buffer that is not the sample itself is treated like a plain blob: copied and
                // compared, so that a repeated value costs no new binding.
                if (!column.is_user_data()) {
                    const storage::OctetSpan octets(value.buffer(), value.size());
                    if (parameter.bound && holds(parameter.octets, octets)) {
                        continue;
                    }
                    rc = bind_octets(statement, index, parameter, octets);
                    break;
                }
                // The sample, new on every row: bound where it lies, which lasts until the step.
                rc = sqlite3_bind_blob(statement, index, value.buffer(),
                                       static_cast<int>(value.size()), SQLITE_STATIC);
                break;
            }
            case storage::STRING_FIELD: {
                const std::string &value = column.get_string_value(info, sample);
                // SQLite takes its own copy of the text, so the string may change right after. The
                // parameter is never marked as bound, and text is thus bound anew on every row.
                rc = sqlite3_bind_text(statement, index, value.data(),
                                       static_cast<int>(value.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                throw SQLiteTableException(table_name_, "Unsupported field type");
            }
        }
        if (rc != SQLITE_OK) {
            insert.bind_failed(index, rc);
        }
    }
}

IndexedRow SQLiteTable::inserted_row(const DDS_SampleInfo &info) {
    // The row id belongs to the connection's latest insert, so this must be called after the row's
    // step and before anything else is inserted on the same connection.
    const int64_t inserted_row_id = connection_object_.connection().last_rowid();
    // SQLite reports 0 while a connection has had no successful insert; such an id would point the
    // index to no row.
    if (inserted_row_id <= 0) {
        const std::string text = std::string(__FILE__) + ":" + std::to_string(__LINE__) +
                                 ": condition failed: inserted_row_id > 0";
        throw apputils::ServiceException("indexed_bind_samples", &QEL_LOG_ANY_s, text.c_str());
    }
    IndexedRow row;
    // The length is that of the destination, so the key hash must hold at least as many octets.
    std::memcpy(row.instance_handle.data(), info.instance_handle.keyHash.value,
                row.instance_handle.size());
    row.reception_timestamp = DDS_Time_to_nanosecs(&info.reception_timestamp);
    row.source_timestamp = DDS_Time_to_nanosecs(&info.source_timestamp);
    row.row_id = inserted_row_id;
    return row;
}

// A connection cannot be closed properly while it has unfinalized statements. Nothing can be
// inserted afterwards until on_rollover has prepared the insert for the next file.
void SQLiteTable::on_disconnect() {
    // No statement of the file being closed may outlive it.
    insert_stmt_.reset();
    group_insert_stmt_.reset();
}

void SQLiteTable::on_rollover(const std::string &) {
    // The connection object must already have the new file open, since the table check, the
    // creation and the new statement all go to its current connection.
    check_connected();
    // The new file has not seen this stream yet, whether it writes there or not.
    if (!table_exists()) {
        create_sqlite_table();
    }
    // Needed even if the table was already there, because a prepared statement works only on the
    // connection that made it.
    prepare_insert();
}

} // namespace qel::recording::sqlite
