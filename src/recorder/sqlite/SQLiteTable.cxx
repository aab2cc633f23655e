#include "recorder/sqlite/SQLiteTable.hpp"

#include "dds/core/Exception.hpp"

namespace qel::recording::sqlite {

bool SQLiteTable::table_exists(apputils::SQLiteConnection &connection,
                               const std::string &table_name) {
    QEL_DDSCPP_PRECONDITION(connection.connected());
    // The name is bound, not pasted: it comes from the network.
    auto row = connection.begin("SELECT tbl_name FROM sqlite_master WHERE tbl_name = ?1 LIMIT 1",
                                false, true);
    row.bind(1, table_name);
    ++row;
    return !row.at_end();
}

} // namespace qel::recording::sqlite
