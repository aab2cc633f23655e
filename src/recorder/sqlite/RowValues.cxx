#include "recorder/sqlite/RowValues.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::sqlite {

template <typename Row>
std::size_t set_row_values(const storage::FieldCollection &fields, const Row &row,
                           DDS_SampleInfo &info, QEL_RoutingServiceSample sample) {
    // One buffer for every blob and text column of the row: a row has a dozen of them.
    storage::OctetVector blob;
    std::string text;
    std::size_t size = 0;
    // Every column under one hold of the file's lock, instead of one or two per column.
    const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const storage::FieldModel &field = *fields[i];
        const apputils::SQLiteConnection::RowIterator::Cell cell = row.cell(static_cast<int>(i));
        if (cell.is_null()) {
            continue;
        }
        switch (field.type()) {
        case storage::INTEGER_FIELD: {
            int64_t value = 0;
            cell.get(value);
            field.set_int64_value(info, sample, value);
            break;
        }
        case storage::DOUBLE_FIELD: {
            double value = 0;
            cell.get(value);
            field.set_double_value(info, sample, value);
            break;
        }
        case storage::BLOB_FIELD:
            blob.clear();
            cell.get(blob);
            size += blob.size();
            field.set_blob_value(info, sample, blob);
            break;
        case storage::LOCKED_BLOB_FIELD: {
            storage::OctetLockedBuffer value;
            cell.get(value);
            size += value.size();
            field.set_locked_blob_value(info, sample, value);
            break;
        }
        case storage::STRING_FIELD:
            text.clear();
            cell.get(text);
            size += text.size();
            field.set_string_value(info, sample, text);
            break;
        case storage::WSTRING_FIELD: {
            storage::WString value;
            cell.get(value);
            size += value.size() * sizeof(value[0]);
            field.set_wstring_value(info, sample, value);
            break;
        }
        default:
            throw apputils::ServiceException("set_row_values",
                                             &RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d,
                                             static_cast<int>(field.type()));
        }
    }
    return size;
}

template std::size_t set_row_values(const storage::FieldCollection &,
                                    const apputils::SQLiteConnection::RowIterator &,
                                    DDS_SampleInfo &, QEL_RoutingServiceSample);
template std::size_t set_row_values(const storage::FieldCollection &,
                                    const SQLiteConnectionSet::SQLiteRowIteratorSet &,
                                    DDS_SampleInfo &, QEL_RoutingServiceSample);

} // namespace qel::recording::sqlite
