// The column of a stream's table that holds its stored samples as bytes, whose large values are
// read apart from their rows: read by the query, SQLite would hold the whole value until the
// query's next step, besides the sample's own copy. The query gives such a value's size in its
// place, and the value is read from the file straight into the sample's buffer.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qel::recording::sqlite {

class LargeSampleColumn {
public:
    // Stored samples of more octets than this are read apart from their rows.
    static constexpr std::size_t LARGE_BYTES = std::size_t{1} << 20;

    // The fields of `table`; without a field of stored samples as bytes (JSON storage, say),
    // every value is read with its row.
    LargeSampleColumn(const storage::FieldCollection &fields, std::string table);

    // What a query of the table's rows selects: the fields in their order (a large stored sample
    // as its size, an integer), then the RowID.
    std::string select_list() const;
    // The place of the column in the fields; -1 when there is none.
    int32_t field() const { return field_; }
    // The size of the stored sample of the row under `row` when it is read apart; none when its
    // value, if any, is in its column. With the handle's lock held.
    template <typename Row> std::optional<std::size_t> large_size(const Row &row) const;
    // Reads the large stored sample of the row under `row`, of its size, into the buffer `room`
    // gives once the stored value is found to be a blob of that size (a stored integer of that
    // value is not). Throws storage::UnreadableRow when it cannot.
    template <typename Row>
    void read(const Row &row, std::size_t size, const std::function<uint8_t *()> &room) const;

private:
    const storage::FieldCollection &fields_;
    std::string table_;
    int32_t field_ = -1;
};

} // namespace qel::recording::sqlite
