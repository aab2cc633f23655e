#include "recorder/sqlite/LargeSampleColumn.hpp"

#include "recorder/sqlite/SQLiteConnectionSet.hpp"
#include "recorder/storage/UnreadableRow.hpp"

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
    std::string large;
    if (field_ >= 0) {
        // typeof() and length() of a blob column read only the record's header, not the value;
        // a value of another type is read with its row, and found wrong there.
        const std::string &name = fields_[field_]->name();
        large =
            "typeof(" + name + ")='blob' AND length(" + name + ")>" + std::to_string(LARGE_BYTES);
    }
    std::string list;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string &name = fields_[i]->name();
        list +=
            (i == 0 ? "" : ",") + (static_cast<int32_t>(i) == field_
                                       ? "CASE WHEN " + large + " THEN NULL ELSE " + name + " END"
                                       : name);
    }
    list += ",RowID";
    if (field_ >= 0) {
        list += ",CASE WHEN " + large + " THEN length(" + fields_[field_]->name() + ") END";
    }
    return list;
}

template <typename Row>
std::optional<std::size_t> LargeSampleColumn::large_size(const Row &row) const {
    if (field_ < 0) {
        return std::nullopt;
    }
    const apputils::SQLiteConnection::RowIterator::Cells cells = row.cells();
    const apputils::SQLiteConnection::RowIterator::Cell size =
        cells[static_cast<int>(fields_.size()) + 1];
    if (size.is_null()) {
        return std::nullopt;
    }
    int64_t octets = 0;
    size.get(octets);
    return static_cast<std::size_t>(octets);
}

template <typename Row>
void LargeSampleColumn::read(const Row &row, uint8_t *buffer, std::size_t size) const {
    int64_t row_id = 0;
    row.cells()[static_cast<int>(fields_.size())].get(row_id);
    try {
        row.read_value(table_, fields_[field_]->name(), row_id, buffer, size);
    } catch (const apputils::SQLiteConnection::SQLiteException &error) {
        throw storage::UnreadableRow("the stored sample cannot be read: " +
                                     apputils::failure_reason(error));
    }
}

template std::optional<std::size_t>
LargeSampleColumn::large_size(const apputils::SQLiteConnection::RowIterator &) const;
template std::optional<std::size_t>
LargeSampleColumn::large_size(const SQLiteConnectionSet::SQLiteRowIteratorSet &) const;
template void LargeSampleColumn::read(const apputils::SQLiteConnection::RowIterator &, uint8_t *,
                                      std::size_t) const;
template void LargeSampleColumn::read(const SQLiteConnectionSet::SQLiteRowIteratorSet &, uint8_t *,
                                      std::size_t) const;

} // namespace qel::recording::sqlite
