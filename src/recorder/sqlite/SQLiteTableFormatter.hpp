// The CREATE TABLE and INSERT texts of a stream's table, from its column set.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"

#include <cstddef>
#include <string>

namespace qel::recording::sqlite {

class SQLiteTableFormatter {
public:
    // `table_name` belongs to the table, which outlives its formatter.
    SQLiteTableFormatter(const std::string &table_name,
                         const storage::FieldProviderPtr &field_provider)
        : table_name_(table_name), field_provider_(field_provider) {}
    virtual ~SQLiteTableFormatter() = default;

    // The columns by name and, for each of `rows` rows, one positional parameter per column, in
    // column order: a row's parameters follow the row before's.
    std::string format_insert_stmt(std::size_t rows = 1) const;
    // Every column with its declared type; no key, constraint or default.
    std::string format_create_stmt() const;

protected:
    // Whether a user-data column's parameter goes through SQLite's JSON function.
    virtual bool json_user_data() const { return false; }

    const std::string &table_name_;
    storage::FieldProviderPtr field_provider_;
};

// SQLite's JSON function stores the sample's JSON text minified.
class JSonSQLiteTableFormatter : public SQLiteTableFormatter {
public:
    using SQLiteTableFormatter::SQLiteTableFormatter;

protected:
    bool json_user_data() const override { return true; }
};

} // namespace qel::recording::sqlite
