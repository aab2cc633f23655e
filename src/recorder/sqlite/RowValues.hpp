// How a row of a recorded table becomes a sample and its sample information.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/LargeSampleColumn.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

namespace qel::recording::sqlite {

// How the cells of a row are taken: as their columns' types (a current recording, whose
// writer stores each cell so), or as SQLite converts whatever they hold (older recorders'
// tables), a number from text only when the text is one.
enum class CellTypes { CHECKED, CONVERTED };

// Sets the sample information and the sample (dynamic data, or the record of a discovery
// topic) from the columns of the row under `row`, in the provider's column order; NULL columns
// (the sample of a dispose) are left unset. Returns the bytes of the row's blob and text columns.
// A row that cannot give what was recorded throws storage::UnreadableRow: bytes that do not
// decode, and with checked cells a cell of another type than its column's or a valid sample
// without stored bytes. With `large`, the row was selected by its select list, and a large stored
// sample is read apart (one handed out as its stored bytes into bytes a DDS writer sends from).
template <typename Row>
std::size_t set_row_values(const storage::FieldCollection &fields, const Row &row,
                           DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                           CellTypes cell_types, const LargeSampleColumn *large = nullptr);

} // namespace qel::recording::sqlite
