#include "recorder/sqlite/InstanceKeyFinder.hpp"

#include "recorder/sqlite/RowValues.hpp"
#include "recorder/storage/UnreadableRow.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace qel::recording::sqlite {

namespace {

// Sets the key members of `sample` from the row's stored bytes and nothing else: a dispose is
// written by its key, and the rest of a sample, however large, is checked but not held (nor
// copied again on its way to the writer). False for a recording that stores its samples as
// text, whose values are all set.
bool set_key_values(const LargeSampleColumn &large,
                    const apputils::SQLiteConnection::RowIterator &row,
                    QEL_RoutingServiceSample sample) {
    if (large.field() < 0) {
        return false;
    }
    const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
    const apputils::SQLiteConnection::RowIterator::Cell cell = row.cells()[large.field()];
    storage::OctetLockedBuffer bytes;
    // A large sample read apart is held only while its key is taken.
    storage::OctetVector large_bytes;
    if (const std::optional<std::size_t> size = large.large_size(row)) {
        large.read(row, *size, [&] {
            large_bytes.resize(*size);
            return large_bytes.data();
        });
        bytes.set(large_bytes.data(), static_cast<uint32_t>(*size));
    } else if (cell.value_type() != SQLITE_BLOB) {
        throw storage::UnreadableRow("the stored sample is missing");
    } else {
        cell.get(bytes);
    }
    if (DDS_DynamicData_keys_from_cdr_buffer(
            static_cast<DDS_DynamicData *>(sample), reinterpret_cast<const char *>(bytes.buffer()),
            static_cast<DDS_UnsignedLong>(bytes.size())) != DDS_RETCODE_OK) {
        throw storage::UnreadableRow("the stored sample does not decode as the stream's type");
    }
    return true;
}

// The key-only buffer of a sample, whole or as its stored bytes; empty when it has none.
std::vector<char> key_of(const DDS_TypeCode *type, QEL_RoutingServiceSample sample) {
    std::unique_ptr<DDS_DynamicData, decltype(&DDS_DynamicData_delete)> keys(
        nullptr, DDS_DynamicData_delete);
    const auto *whole = static_cast<const DDS_DynamicData *>(sample);
    if (ROUTERDdsSerializedSample_is(sample)) {
        const DDS_SerializedSample &stored =
            static_cast<const ROUTERDdsSerializedSample *>(sample)->sample;
        keys.reset(DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
        if (keys == nullptr || DDS_DynamicData_keys_from_cdr_buffer(
                                   keys.get(), reinterpret_cast<const char *>(stored.buffer),
                                   stored.length) != DDS_RETCODE_OK) {
            return {};
        }
        whole = keys.get();
    }
    DDS_UnsignedLong length = 0;
    if (DDS_DynamicData_to_key_cdr_buffer(whole, nullptr, &length, DDS_AUTO_DATA_REPRESENTATION,
                                          DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        return {};
    }
    std::vector<char> key(length);
    if (DDS_DynamicData_to_key_cdr_buffer(whole, key.data(), &length, DDS_AUTO_DATA_REPRESENTATION,
                                          DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        return {};
    }
    key.resize(length);
    return key;
}

} // namespace

InstanceKeyFinder::InstanceKeyFinder(const storage::FieldCollection &fields,
                                     const DDS_TypeCode *type,
                                     storage::filesets::InputFileSetInstance &fileset,
                                     const std::string &table_name,
                                     const std::string &statement_template, int32_t row_id_index,
                                     const LargeSampleColumn &large)
    : fields_(fields), type_(type), fileset_(fileset), table_name_(table_name),
      query_(statement_template +
             "WHERE SampleInfo_instance_handle = ? AND SampleInfo_valid_data = TRUE"),
      row_id_index_(row_id_index), large_(large) {}

void InstanceKeyFinder::remember_large_valid_row(const storage::OctetVector &handle,
                                                 std::size_t file, int64_t row_id,
                                                 QEL_RoutingServiceSample sample) {
    // Without a key (it does not decode), the row is read again, and found unreadable then.
    valid_rows_.remember(handle, file, row_id, key_of(type_, sample));
}

bool InstanceKeyFinder::fill_key(const storage::OctetVector &handle, std::size_t file,
                                 int64_t row_id, QEL_RoutingServiceSample sample) {
    // Any valid row of the instance holds its key. The remembered one first; else the nearest,
    // as an instance is mostly written shortly before it ends: its last row before this one in
    // this file, then its last row in each file from the newest on.
    const std::optional<ValidRowCache::RowPlace> known = valid_rows_.find(handle);
    if (known && !known->key.empty() &&
        DDS_DynamicData_from_key_cdr_buffer(
            static_cast<DDS_DynamicData *>(sample), known->key.data(),
            static_cast<DDS_UnsignedLong>(known->key.size())) == DDS_RETCODE_OK) {
        return true;
    }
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
        if (!set_key_values(large_, row, sample)) {
            set_row_values(fields_, row, info, sample, CellTypes::CHECKED, &large_);
        }
    } catch (const storage::UnreadableRow &) {
        // A row that cannot be read back (counted where it is read) gives no key: look further.
        return false;
    }
    int64_t row_id = 0;
    row.get(row_id_index_, row_id);
    bool large = false;
    {
        const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
        large = large_.large_size(row).has_value();
    }
    valid_rows_.remember(handle, file, row_id, large ? key_of(type_, sample) : std::vector<char>());
    return true;
}

} // namespace qel::recording::sqlite
