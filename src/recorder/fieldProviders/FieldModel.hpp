// One column of a recorded stream's table: its name, its value type and the member functions of
// the stream's value provider that read the column from a sample and write it back.
#pragma once

#include "apputils/util/LockedBuffer.hpp"
#include "dds/SampleInfo.h"
#include "qel/routing/AdapterPlugin.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qel::recording::storage {

class FieldValueProvider;

enum FieldModelType {
    INTEGER_FIELD,
    DOUBLE_FIELD,
    BLOB_FIELD,
    LOCKED_BLOB_FIELD,
    STRING_FIELD,
    WSTRING_FIELD
};

using OctetVector = std::vector<uint8_t>;
using OctetLockedBuffer = qel::apputils::util::LockedBuffer<uint8_t>;
// Octets owned elsewhere, as blob columns are bound.
using OctetSpan = std::span<const uint8_t>;
// Text of unsigned 16-bit characters.
using WString = std::u16string;

// Where a blob column's octets lie in the sample information, for the columns of its GUIDs and
// handles: read there, they need neither the getter's copy nor a call.
struct SampleInfoOctets {
    std::size_t offset;
    uint32_t size;
};

// Getters return references into the value provider, valid until its next call.
using GetInt64ValueMethod = int64_t (FieldValueProvider::*)(const DDS_SampleInfo &,
                                                            QEL_RoutingServiceSample);
using SetInt64ValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                         int64_t, void *);
using GetDoubleValueMethod = double (FieldValueProvider::*)(const DDS_SampleInfo &,
                                                            QEL_RoutingServiceSample);
using SetDoubleValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &,
                                                          QEL_RoutingServiceSample, double, void *);
using GetBlobValueMethod = const OctetVector &(FieldValueProvider::*)(const DDS_SampleInfo &,
                                                                      QEL_RoutingServiceSample);
using SetBlobValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                        const OctetVector &, void *);
using GetLockedBlobValueMethod = const OctetLockedBuffer &(
    FieldValueProvider::*)(const DDS_SampleInfo &, QEL_RoutingServiceSample);
using SetLockedBlobValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &,
                                                              QEL_RoutingServiceSample,
                                                              const OctetLockedBuffer &, void *);
using GetStringValueMethod = const std::string &(FieldValueProvider::*)(const DDS_SampleInfo &,
                                                                        QEL_RoutingServiceSample);
using SetStringValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &,
                                                          QEL_RoutingServiceSample,
                                                          const std::string &, void *);
using GetWStringValueMethod = const WString &(FieldValueProvider::*)(const DDS_SampleInfo &,
                                                                     QEL_RoutingServiceSample);
using SetWStringValueMethod = void (FieldValueProvider::*)(DDS_SampleInfo &,
                                                           QEL_RoutingServiceSample,
                                                           const WString &, void *);

class FieldModel {
public:
    static constexpr const char *INTEGER_TYPE_STRING = "INTEGER";
    static constexpr const char *DOUBLE_TYPE_STRING = "DOUBLE";
    static constexpr const char *BLOB_TYPE_STRING = "BLOB";
    static constexpr const char *STRING_TYPE_STRING = "STRING";
    static constexpr const char *WSTRING_TYPE_STRING = "WSTRING";

    // Either method may be null: a column without a setter is never read back into a sample,
    // one without a getter is only read back.
    FieldModel(const std::string &name, GetInt64ValueMethod getter, SetInt64ValueMethod setter,
               FieldValueProvider &provider, bool is_user_data = false, void *user_info = nullptr);
    FieldModel(const std::string &name, GetDoubleValueMethod getter, SetDoubleValueMethod setter,
               FieldValueProvider &provider, bool is_user_data = false, void *user_info = nullptr);
    FieldModel(const std::string &name, GetBlobValueMethod getter, SetBlobValueMethod setter,
               FieldValueProvider &provider, bool is_user_data = false, void *user_info = nullptr);
    // A blob column whose value, the one `getter` copies, lies at `in_info`.
    FieldModel(const std::string &name, GetBlobValueMethod getter, SetBlobValueMethod setter,
               SampleInfoOctets in_info, FieldValueProvider &provider);
    FieldModel(const std::string &name, GetLockedBlobValueMethod getter,
               SetLockedBlobValueMethod setter, FieldValueProvider &provider,
               bool is_user_data = false, void *user_info = nullptr);
    FieldModel(const std::string &name, GetStringValueMethod getter, SetStringValueMethod setter,
               FieldValueProvider &provider, bool is_user_data = false, void *user_info = nullptr);
    FieldModel(const std::string &name, GetWStringValueMethod getter, SetWStringValueMethod setter,
               FieldValueProvider &provider, bool is_user_data = false, void *user_info = nullptr);

    const std::string &name() const { return name_; }
    FieldModelType type() const { return type_; }
    // The column's declared type in CREATE TABLE.
    const char *type_string() const;
    // Only the sample column: it stays NULL for a sample without valid data.
    bool is_user_data() const { return is_user_data_; }

    // Each fails with ServiceException unless the column is of that type and has the method.
    int64_t get_int64_value(const DDS_SampleInfo &sample_info,
                            QEL_RoutingServiceSample sample) const;
    double get_double_value(const DDS_SampleInfo &sample_info,
                            QEL_RoutingServiceSample sample) const;
    const OctetVector &get_blob_value(const DDS_SampleInfo &sample_info,
                                      QEL_RoutingServiceSample sample) const;
    const OctetLockedBuffer &get_locked_blob_value(const DDS_SampleInfo &sample_info,
                                                   QEL_RoutingServiceSample sample) const;
    // A blob column's octets: in place when the column says where they lie in the sample
    // information, else the getter's copy, valid until the provider's next getter call.
    OctetSpan get_blob_octets(const DDS_SampleInfo &sample_info,
                              QEL_RoutingServiceSample sample) const;
    const std::string &get_string_value(const DDS_SampleInfo &sample_info,
                                        QEL_RoutingServiceSample sample) const;
    const WString &get_wstring_value(const DDS_SampleInfo &sample_info,
                                     QEL_RoutingServiceSample sample) const;

    void set_int64_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                         int64_t value) const;
    void set_double_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                          double value) const;
    void set_blob_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                        const OctetVector &value) const;
    void set_locked_blob_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                               const OctetLockedBuffer &value) const;
    void set_string_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                          const std::string &value) const;
    void set_wstring_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                           const WString &value) const;

private:
    FieldModel(const std::string &name, FieldModelType type, FieldValueProvider &provider,
               bool is_user_data, void *user_info);
    // What a setter of a user-data column is handed; null for every other column.
    void *setter_user_info() const { return is_user_data_ ? user_info_ : nullptr; }

    std::string name_;
    FieldModelType type_;
    bool is_user_data_;
    FieldValueProvider &field_value_provider_;
    void *user_info_;
    GetInt64ValueMethod get_int64_value_method_ = nullptr;
    SetInt64ValueMethod set_int64_value_method_ = nullptr;
    GetDoubleValueMethod get_double_value_method_ = nullptr;
    SetDoubleValueMethod set_double_value_method_ = nullptr;
    GetBlobValueMethod get_blob_value_method_ = nullptr;
    SetBlobValueMethod set_blob_value_method_ = nullptr;
    // Of a blob column read in place; a size of 0 for every other column.
    SampleInfoOctets in_info_{0, 0};
    GetLockedBlobValueMethod get_locked_blob_value_method_ = nullptr;
    SetLockedBlobValueMethod set_locked_blob_value_method_ = nullptr;
    GetStringValueMethod get_string_value_method_ = nullptr;
    SetStringValueMethod set_string_value_method_ = nullptr;
    GetWStringValueMethod get_wstring_value_method_ = nullptr;
    SetWStringValueMethod set_wstring_value_method_ = nullptr;
};

using FieldModelPtr = std::shared_ptr<FieldModel>;
// In table order: CREATE TABLE, INSERT parameters and the columns read back.
using FieldCollection = std::vector<FieldModelPtr>;

} // namespace qel::recording::storage
