#include "recorder/sqlite/InstanceKeyFinder.hpp"

#include "recorder/sqlite/RowValues.hpp"
#include "recorder/storage/UnreadableRow.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <sqlite3.h>

namespace qel::recording::sqlite {

namespace {

// Sets the key members of `sample` from the row's stored bytes and nothing else: a dispose is
// written by its key, and the rest of a sample, however large, is checked but not held (nor
// copied again on its way to the writer). False for a recording that stores its samples as
// text, whose values are all set.
bool set_key_values(const storage::FieldCollection &fields,
                    const apputils::SQLiteConnection::RowIterator &row,
                    QEL_RoutingServiceSample sample) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i]->is_user_data() || fields[i]->type() != storage::LOCKED_BLOB_FIELD) {
            continue;
        }
        const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
        const apputils::SQLiteConnection::RowIterator::Cell cell = row.cells()[static_cast<int>(i)];
        if (cell.value_type() != SQLITE_BLOB) {
            throw storage::UnreadableRow("the stored sample is missing");
        }
        storage::OctetLockedBuffer bytes;
        cell.get(bytes);
        if (DDS_DynamicData_keys_from_cdr_buffer(static_cast<DDS_DynamicData *>(sample),
                                                 reinterpret_cast<const char *>(bytes.buffer()),
                                                 static_cast<DDS_UnsignedLong>(bytes.size())) !=
            DDS_RETCODE_OK) {
            throw storage::UnreadableRow("the stored sample does not decode as the stream's type");
        }
        return true;
    }
    return false;
}

} // namespace

InstanceKeyFinder::InstanceKeyFinder(const storage::FieldCollection &fields,
                                     storage::filesets::InputFileSetInstance &fileset,
                                     const std::string &table_name,
                                     const std::string &statement_template, int32_t row_id_index)
    : fields_(fields), fileset_(fileset), table_name_(table_name),
      query_(statement_template +
             "WHERE SampleInfo_instance_handle = ? AND SampleInfo_valid_data = TRUE"),
      row_id_index_(row_id_index) {}

bool InstanceKeyFinder::fill_key(const storage::OctetVector &handle, std::size_t file,
                                 int64_t row_id, QEL_RoutingServiceSample sample) {
    // Any valid row of the instance holds its key. The remembered one first; else the nearest,
    // as an instance is mostly written shortly before it ends: its last row before this one in
    // this file, then its last row in each file from the newest on.
    const std::optional<ValidRowCache::RowPlace> known = valid_rows_.find(handle);
    if (known &&
        fill_from_valid_row(known->file, query_ + " AND RowID = " + std::to_string(known->row_id),
                            handle, sample)) {
        return true;
    }
    if (fill_from_valid_row(file, query_ + " AND RowID < " + std::to_string(row_id), handle,
                            sample)) {
        return true;
    }
    const std::size_t files = fileset_.user_data_fileset().connection_set().connections().size();
    for (std::size_t index = files; index-- > 0;) {
        if (fill_from_valid_row(index, query_, handle, sample)) {
            return true;
        }
    }
    return false;
}

bool InstanceKeyFinder::fill_from_valid_row(std::size_t file, const std::string &query,
                                            const storage::OctetVector &handle,
                                            QEL_RoutingServiceSample sample) {
    apputils::SQLiteConnection &connection =
        fileset_.user_data_fileset().connection_set().connections()[file];
    if (handle.empty() || !connection.table_exists(table_name_)) {
        return false;
    }
    apputils::SQLiteConnection::RowIterator row =
        connection.begin(query + " ORDER BY RowID DESC LIMIT 1", false, true);
    row.bind(1, handle);
    ++row;
    if (row.at_end()) {
        return false;
    }
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    try {
        if (!set_key_values(fields_, row, sample)) {
            set_row_values(fields_, row, info, sample, CellTypes::CHECKED);
        }
    } catch (const storage::UnreadableRow &) {
        // A row that cannot be read back (counted where it is read) gives no key: look further.
        return false;
    }
    int64_t row_id = 0;
    row.get(row_id_index_, row_id);
    valid_rows_.remember(handle, file, row_id);
    return true;
}

} // namespace qel::recording::sqlite
