#include "recorder/sqlite/SQLiteTableFormatter.hpp"

#include "apputils/SQLiteConnection.hpp"

namespace qel::recording::sqlite {

// The columns are named: an existing table may have more columns than the set, or the same
// ones in another order, and each value must still land in its own column.
std::string SQLiteTableFormatter::format_insert_stmt(bool json_user_data) const {
    std::string columns;
    std::string values;
    const char *separator = "";
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        columns += separator + apputils::sql_column_name(field->name());
        values += separator;
        values += json_user_data && field->is_user_data() ? "json(?)" : "?";
        separator = ",";
    }
    return "INSERT INTO " + apputils::sql_identifier(table_name_) + " (" + columns + ") VALUES (" +
           values + ")";
}

std::string SQLiteTableFormatter::format_insert_stmt() const {
    return format_insert_stmt(false);
}

std::string JSonSQLiteTableFormatter::format_insert_stmt() const {
    return SQLiteTableFormatter::format_insert_stmt(true);
}

std::string SQLiteTableFormatter::format_create_stmt() const {
    std::string statement = "CREATE TABLE " + apputils::sql_identifier(table_name_) + " (";
    const char *separator = "";
    for (const storage::FieldModelPtr &field : field_provider_->fields()) {
        statement +=
            separator + apputils::sql_column_name(field->name()) + " " + field->type_string();
        separator = ",";
    }
    return statement + ")";
}

} // namespace qel::recording::sqlite
