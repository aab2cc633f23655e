// Gives a dispose or unregister, stored without its sample, the key of a valid row of its
// instance: the writer that publishes it needs the key, which the handle only hashes.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/LargeSampleColumn.hpp"
#include "recorder/sqlite/ValidRowCache.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"
#include "xtypes/TypeCode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::recording::sqlite {

class InstanceKeyFinder {
public:
    // Rows of `table_name` of type `type` in the user-data files of `fileset`, read by
    // `statement_template` (a select of the select list of `large`, the RowID at `row_id_index`,
    // up to its WHERE clause).
    InstanceKeyFinder(const storage::FieldCollection &fields, const DDS_TypeCode *type,
                      storage::filesets::InputFileSetInstance &fileset,
                      const std::string &table_name, const std::string &statement_template,
                      int32_t row_id_index, const LargeSampleColumn &large);

    // Notes that the valid row `row_id` of the file at `file` holds the instance's key.
    void remember_valid_row(const storage::OctetVector &handle, std::size_t file, int64_t row_id) {
        valid_rows_.remember(handle, file, row_id);
    }
    // The same for a valid row whose sample, `sample` as read, is large: its key is kept, so that
    // a dispose of the instance does not read the sample again.
    void remember_large_valid_row(const storage::OctetVector &handle, std::size_t file,
                                  int64_t row_id, QEL_RoutingServiceSample sample);
    // Sets the key of `sample` from a valid row of the instance of the row `row_id` in the file at
    // `file`; false when the recording holds none.
    bool fill_key(const storage::OctetVector &handle, std::size_t file, int64_t row_id,
                  QEL_RoutingServiceSample sample);

private:
    // Sets the key of `sample` from the newest valid row of the instance that the query finds in
    // the file at `file`, and remembers where that row is; false when there is none or it cannot be
    // read back.
    bool fill_from_valid_row(std::size_t file, const std::string &query,
                             const storage::OctetVector &handle, QEL_RoutingServiceSample sample);

    const storage::FieldCollection &fields_;
    const DDS_TypeCode *type_;
    storage::filesets::InputFileSetInstance &fileset_;
    std::string table_name_;
    std::string query_;
    int32_t row_id_index_;
    const LargeSampleColumn &large_;
    ValidRowCache valid_rows_;
};

} // namespace qel::recording::sqlite
