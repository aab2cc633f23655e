#include "recorder/sqlite/SQLiteTableFormatter.hpp"

#include "apputils/SQLiteConnection.hpp"

namespace qel::recording::sqlite {

// The columns are named: an existing table may have more columns than the set, or the same
// ones in another order, and each value must still land in its own column.
std::string SQLiteTableFormatter::format_insert_stmt(std::size_t rows) const {
    std::string columns;
    std::string values;
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        if (!columns.empty()) {
            columns += ',';
            values += ',';
        }
        columns += apputils::sql_column_name(field->name());
        values += json_user_data() && field->is_user_data() ? "json(?)" : "?";
    }
    std::string statement = "INSERT INTO ";
    statement += apputils::sql_identifier(table_name_);
    statement += " (";
    statement += columns;
    statement += ") VALUES ";
    for (std::size_t row = 0; row < rows; ++row) {
        statement += row == 0 ? "(" : ",(";
        statement += values;
        statement += ')';
    }
    return statement;
}

std::string SQLiteTableFormatter::format_create_stmt() const {
    std::string columns;
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        if (!columns.empty()) {
            columns += ',';
        }
        columns += apputils::sql_column_name(field->name());
        columns += ' ';
        columns += field->type_string();
    }
    std::string statement = "CREATE TABLE ";
    statement += apputils::sql_identifier(table_name_);
    statement += " (";
    statement += columns;
    statement += ')';
    return statement;
}

} // namespace qel::recording::sqlite
