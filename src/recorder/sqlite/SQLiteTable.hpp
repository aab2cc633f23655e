// The table of one recorded stream.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <string>

namespace qel::recording::sqlite {

class SQLiteTable {
public:
    // Whether the connection's file has the table (a look-up in the schema).
    static bool table_exists(apputils::SQLiteConnection &connection, const std::string &table_name);
};

} // namespace qel::recording::sqlite
