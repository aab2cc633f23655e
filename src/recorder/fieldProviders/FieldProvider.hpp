// The column model of one recorded stream: its storage format, its columns in table order and
// the value provider their getters and setters belong to.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"
#include "recorder/storage/StorageFormat.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::storage {

class FieldProvider {
public:
    static constexpr const char *RECEPTION_TIMESTAMP_FIELD_NAME_STR =
        "SampleInfo_reception_timestamp";
    static constexpr const char *SOURCE_TIMESTAMP_FIELD_NAME_STR = "SampleInfo_source_timestamp";
    static constexpr const char *VALID_DATA_FIELD_NAME_STR = "SampleInfo_valid_data";
    static constexpr const char *INSTANCE_HANDLE_FIELD_NAME_STR = "SampleInfo_instance_handle";
    static constexpr const char *INSTANCE_STATE_FIELD_NAME_STR = "SampleInfo_instance_state";
    static constexpr const char *CDR_SAMPLE_FIELD_NAME_STR = "qel_cdr_sample";
    static constexpr const char *JSON_SAMPLE_FIELD_NAME_STR = "qel_json_sample";

    virtual ~FieldProvider() = 0;
    FieldProvider(const FieldProvider &) = delete;
    FieldProvider &operator=(const FieldProvider &) = delete;

    EStorageFormat storage_format() const { return storage_format_; }
    // Whether the stream's type has a key (a type that cannot say counts as unkeyed).
    bool keyed_data() const { return keyed_data_; }
    const FieldCollection &fields() const { return fields_; }
    // Position of the first column of that exact name, -1 when there is none.
    int32_t index_of(const std::string &name) const;
    const std::shared_ptr<FieldValueProvider> &field_value_provider() const {
        return field_value_provider_;
    }
    // Every column is always recorded: selection expressions are accepted and change nothing.
    void include_expression(const std::string &expression);
    void exclude_expression(const std::string &expression);

protected:
    // Takes ownership of the value provider.
    FieldProvider(const EStorageFormat &storage_format, bool keyed_data,
                  FieldValueProvider *field_value_provider);

    EStorageFormat storage_format_;
    // No column depends on it.
    bool keyed_data_;
    FieldCollection fields_;
    std::shared_ptr<FieldValueProvider> field_value_provider_;
};

using FieldProviderPtr = std::shared_ptr<FieldProvider>;

} // namespace qel::recording::storage
