// How a row of a recorded table becomes a sample and its sample information.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

namespace qel::recording::sqlite {

// Sets the sample information and the sample (dynamic data, or the record of a discovery
// topic) from the columns of the row under `row`, in the provider's column order; NULL columns
// (the sample of a dispose) are left unset. Returns the bytes of the row's blob and text columns.
template <typename Row>
std::size_t set_row_values(const storage::FieldCollection &fields, const Row &row,
                           DDS_SampleInfo &info, QEL_RoutingServiceSample sample);

} // namespace qel::recording::sqlite
