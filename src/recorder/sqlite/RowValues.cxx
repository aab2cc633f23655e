#include "recorder/sqlite/RowValues.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"
#include "recorder/storage/UnreadableRow.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>

namespace qel::recording::sqlite {

namespace {

// Whether SQLite's type of a value is what a column of the field type holds: anything else would
// be read as a made-up value (text as the number 0, a number as its digits).
bool holds_field_type(int value_type, storage::FieldModelType field_type) {
    switch (field_type) {
    case storage::INTEGER_FIELD:
        return value_type == SQLITE_INTEGER;
    case storage::DOUBLE_FIELD:
        return value_type == SQLITE_FLOAT || value_type == SQLITE_INTEGER;
    case storage::BLOB_FIELD:
    case storage::LOCKED_BLOB_FIELD:
        return value_type == SQLITE_BLOB;
    case storage::STRING_FIELD:
    case storage::WSTRING_FIELD:
        return value_type == SQLITE_TEXT;
    }
    return false;
}

// Whether text or a blob SQLite would read as a number is one: older recorders kept numbers in
// columns of any type, and anything else would be read as 0 or as its leading digits.
template <typename Cell> bool reads_as_number(const Cell &cell) {
    std::string text;
    cell.get(text);
    const char *begin = text.c_str();
    char *end = nullptr;
    std::strtod(begin, &end);
    if (end == begin) {
        return false;
    }
    while (std::isspace(static_cast<unsigned char>(*end)) != 0) {
        ++end;
    }
    return static_cast<std::size_t>(end - begin) == text.size();
}

const char *value_type_name(int value_type) {
    switch (value_type) {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_FLOAT:
        return "a real number";
    case SQLITE_TEXT:
        return "text";
    default:
        return "a blob";
    }
}

// Sets the large stored sample of the row from the file: one handed out as its stored bytes
// takes them into bytes a DDS writer sends from as they are (a field provider's setter would keep
// a copy), any other sample is set from them as from its column. Returns their size.
template <typename Row>
std::size_t set_large_sample(const storage::FieldModel &field, const Row &row,
                             const LargeSampleColumn &large, std::size_t size, DDS_SampleInfo &info,
                             QEL_RoutingServiceSample sample) {
    if (info.valid_data && ROUTERDdsSerializedSample_is(sample)) {
        large.read(row, size,
                   [&] { return storage::StoredSerializedSample::of(sample).shared_room(size); });
        return size;
    }
    storage::OctetVector bytes;
    large.read(row, size, [&] {
        bytes.resize(size);
        return bytes.data();
    });
    field.set_locked_blob_value(
        info, sample, storage::OctetLockedBuffer(bytes.data(), static_cast<uint32_t>(size)));
    return size;
}

} // namespace

template <typename Row>
std::size_t set_row_values(const storage::FieldCollection &fields, const Row &row,
                           DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                           CellTypes cell_types, const LargeSampleColumn *large) {
    // One buffer for every blob and text column of the row: a row has a dozen of them.
    storage::OctetVector blob;
    std::string text;
    std::size_t size = 0;
    // Every column under one hold of the file's lock, instead of one or two per column.
    const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
    const apputils::SQLiteConnection::RowIterator::Cells cells = row.cells();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const storage::FieldModel &field = *fields[i];
        const apputils::SQLiteConnection::RowIterator::Cell cell = cells[static_cast<int>(i)];
        const int value_type = cell.value_type();
        const bool checked = cell_types == CellTypes::CHECKED;
        if (value_type == SQLITE_INTEGER && large != nullptr &&
            static_cast<int32_t>(i) == large->field()) {
            if (const std::optional<std::size_t> large_size = large->large_size(row)) {
                size += set_large_sample(field, row, *large, *large_size, info, sample);
                continue;
            }
        }
        if (value_type == SQLITE_NULL) {
            // The valid-data column comes first: a valid sample read without its bytes would
            // be one of default values.
            if (checked && field.is_user_data() && info.valid_data) {
                throw storage::UnreadableRow("the stored sample is missing");
            }
            continue;
        }
        if (checked && !holds_field_type(value_type, field.type())) {
            throw storage::UnreadableRow("column " + field.name() + " holds " +
                                         value_type_name(value_type) + ", not " +
                                         field.type_string());
        }
        if (!checked &&
            (field.type() == storage::INTEGER_FIELD || field.type() == storage::DOUBLE_FIELD) &&
            (value_type == SQLITE_TEXT || value_type == SQLITE_BLOB) && !reads_as_number(cell)) {
            throw storage::UnreadableRow("column " + field.name() + " holds " +
                                         value_type_name(value_type) + ", not a number");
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
                                    DDS_SampleInfo &, QEL_RoutingServiceSample, CellTypes,
                                    const LargeSampleColumn *);
template std::size_t set_row_values(const storage::FieldCollection &,
                                    const SQLiteConnectionSet::SQLiteRowIteratorSet &,
                                    DDS_SampleInfo &, QEL_RoutingServiceSample, CellTypes,
                                    const LargeSampleColumn *);

} // namespace qel::recording::sqlite
