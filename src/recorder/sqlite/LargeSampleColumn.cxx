#include "recorder/sqlite/LargeSampleColumn.hpp"

#include "recorder/sqlite/SQLiteConnectionSet.hpp"
#include "recorder/storage/UnreadableRow.hpp"

#include <sqlite3.h>

namespace qel::recording::sqlite {

LargeSampleColumn::LargeSampleColumn(const storage::FieldCollection &fields, std::string table)
    : fields_(fields), table_(std::move(table)) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i]->is_user_data() && fields_[i]->type() == storage::LOCKED_BLOB_FIELD) {
            field_ = static_cast<int32_t>(i);
        }
    }
}

std::string LargeSampleColumn::select_list() const {
    std::string list;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string &name = fields_[i]->name();
        // One call per row of a small sample (most are): length() of a blob reads only the
        // record's header, not the value, and typeof() is asked only of a long value. A value of
        // another type is read with its row, and found wrong there.
        list += (i == 0 ? "" : ",") +
                (static_cast<int32_t>(i) == field_
                     ? "CASE WHEN length(" + name + ")>" + std::to_string(LARGE_BYTES) +
                           " AND typeof(" + name + ")='blob' THEN length(" + name + ") ELSE " +
                           name + " END"
                     : name);
    }
    return list + ",RowID";
}

template <typename Row>
std::optional<std::size_t> LargeSampleColumn::large_size(const Row &row) const {
    if (field_ < 0) {
        return std::nullopt;
    }
    // A stored integer this large (a damaged row) reads as a size too: the read finds it out.
    const apputils::SQLiteConnection::RowIterator::Cell cell = row.cells()[field_];
    if (cell.value_type() != SQLITE_INTEGER) {
        return std::nullopt;
    }
    int64_t size = 0;
    cell.get(size);
    if (size <= static_cast<int64_t>(LARGE_BYTES)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(size);
}

template <typename Row>
void LargeSampleColumn::read(const Row &row, std::size_t size,
                             const std::function<uint8_t *()> &room) const {
    int64_t row_id = 0;
    row.cells()[static_cast<int>(fields_.size())].get(row_id);
    try {
        row.read_value(table_, fields_[field_]->name(), row_id, size, room);
    } catch (const apputils::SQLiteConnection::SQLiteException &error) {
        throw storage::UnreadableRow("the stored sample cannot be read: " +
                                     apputils::failure_reason(error));
    }
}

template std::optional<std::size_t>
LargeSampleColumn::large_size(const apputils::SQLiteConnection::RowIterator &) const;
template std::optional<std::size_t>
LargeSampleColumn::large_size(const SQLiteConnectionSet::SQLiteRowIteratorSet &) const;
template void LargeSampleColumn::read(const apputils::SQLiteConnection::RowIterator &, std::size_t,
                                      const std::function<uint8_t *()> &) const;
template void LargeSampleColumn::read(const SQLiteConnectionSet::SQLiteRowIteratorSet &,
                                      std::size_t, const std::function<uint8_t *()> &) const;

} // namespace qel::recording::sqlite
