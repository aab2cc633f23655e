// The CREATE TABLE and INSERT texts of a stream's table, from its column set.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"

#include <string>

namespace qel::recording::sqlite {

class SQLiteTableFormatter {
public:
    // `table_name` belongs to the table, which outlives its formatter.
    SQLiteTableFormatter(const std::string &table_name,
                         const storage::FieldProviderPtr &field_provider)
        : table_name_(table_name), field_provider_(field_provider) {}
    virtual ~SQLiteTableFormatter() = default;

    // The columns by name and one positional parameter for each, in column order.
    virtual std::string format_insert_stmt() const;
    // Every column with its declared type; no key, constraint or default.
    virtual std::string format_create_stmt() const;

protected:
    std::string format_insert_stmt(bool json_user_data) const;

    const std::string &table_name_;
    storage::FieldProviderPtr field_provider_;
};

// SQLite's JSON function stores the sample's JSON text minified.
class JSonSQLiteTableFormatter : public SQLiteTableFormatter {
public:
    using SQLiteTableFormatter::SQLiteTableFormatter;
    std::string format_insert_stmt() const override;
};

} // namespace qel::recording::sqlite
