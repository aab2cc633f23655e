// The user-data columns of a legacy table that stored a type member by member: one column per
// flattened field of the stream's type, whose setter writes the column's value into the matching
// member of a dynamic data sample.
#pragma once

#include "log/Log.h"
#include "recorder/legacy/SchemaCache.hpp"
#include "recorder/legacy/drt/DynamicType.h"
#include "recorder/storage/StorageFormat.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qel::recording::legacy {

// A field's path turned into its column name: every "." becomes "$" ("pos.x" → "pos$x").
void member_name_to_column_name(std::string &name);

// One flattened field and the column that holds it; owns its descriptor.
struct MemberEntry {
    DRT_DynamicTypeMemberInfo info;
    std::string column_name;

    MemberEntry() { DRT_DynamicTypeMemberInfo_initialize(&info); }
    ~MemberEntry() { DRT_DynamicTypeMemberInfo_finalize(&info); }
    MemberEntry(MemberEntry &&other) noexcept
        : info(other.info), column_name(std::move(other.column_name)) {
        DRT_DynamicTypeMemberInfo_initialize(&other.info);
    }
    MemberEntry(const MemberEntry &) = delete;
    MemberEntry &operator=(const MemberEntry &) = delete;
    MemberEntry &operator=(MemberEntry &&) = delete;
};
using MemberCollection = std::vector<MemberEntry>;

enum class DeserializedColumnType {
    INTEGER_FIELD = 0,
    DOUBLE_FIELD = 1,
    BLOB_FIELD = 2,
    LOCKED_BLOB_FIELD = 3,
    STRING_FIELD = 4,
    WSTRING_FIELD = 5
};

class TypeDeserializer;

using WideString = std::basic_string<DDS_Wchar>;

// The setters, each called with (sample information, sample, value, the field's entry).
using IntegerSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *, int64_t,
                                                 const MemberEntry &) const;
using DoubleSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *, double,
                                                const MemberEntry &) const;
using StringSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *, const std::string &,
                                                const MemberEntry &) const;
using WideStringSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *, const WideString &,
                                                    const MemberEntry &) const;
using LockedBlobSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *,
                                                    std::span<const unsigned char>,
                                                    const MemberEntry &) const;
using BlobSetter = void (TypeDeserializer::*)(void *, DDS_DynamicData *,
                                              const std::vector<unsigned char> &,
                                              const MemberEntry &) const;
using ColumnSetter = std::variant<IntegerSetter, DoubleSetter, StringSetter, WideStringSetter,
                                  LockedBlobSetter, BlobSetter>;

struct DeserializedColumn {
    std::string name;
    DeserializedColumnType type;
    ColumnSetter setter;
    const MemberEntry *member;
};
using DeserializedColumnCollection = std::vector<DeserializedColumn>;

class TypeDeserializer {
public:
    // Throws qel::apputils::ServiceException when the columns cannot be built: a field without
    // its column, a member kind no column can hold, or an unbounded sequence stored element by
    // element. `table_name` is held by reference and must outlive the deserializer.
    TypeDeserializer(storage::EStorageFormat format, const DDS_TypeCode *type,
                     const std::string &table_name, const SchemaCache &schema_cache);
    virtual ~TypeDeserializer() = default;
    TypeDeserializer(const TypeDeserializer &) = delete;
    TypeDeserializer &operator=(const TypeDeserializer &) = delete;

    const DeserializedColumnCollection &get_fields() const { return fields_; }
    const std::string &table_name() const { return table_name_; }
    void add_match_flag(int32_t flag) { compactness_flags_ |= flag; }

    // Write a column's value into `sample` through the column's setter; a value of another type
    // than the column's throws qel::apputils::ServiceException.
    void set_int64_value(const DeserializedColumn &column, void *sample_info,
                         DDS_DynamicData *sample, int64_t value) const;
    void set_double_value(const DeserializedColumn &column, void *sample_info,
                          DDS_DynamicData *sample, double value) const;
    void set_string_value(const DeserializedColumn &column, void *sample_info,
                          DDS_DynamicData *sample, const std::string &value) const;
    void set_wstring_value(const DeserializedColumn &column, void *sample_info,
                           DDS_DynamicData *sample, const WideString &value) const;
    void set_locked_blob_value(const DeserializedColumn &column, void *sample_info,
                               DDS_DynamicData *sample, std::span<const unsigned char> value) const;
    void set_blob_value(const DeserializedColumn &column, void *sample_info,
                        DDS_DynamicData *sample, const std::vector<unsigned char> &value) const;

    // The setters: a value that cannot be written is logged and the sample keeps what it had.
    void set_boolean_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_octet_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_char_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_short_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_ushort_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_long_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_longlong_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_ulong_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_ulonglong_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_wchar_user_field(void *, DDS_DynamicData *, int64_t, const MemberEntry &) const;
    void set_float_user_field(void *, DDS_DynamicData *, double, const MemberEntry &) const;
    void set_double_user_field(void *, DDS_DynamicData *, double, const MemberEntry &) const;
    void set_string_user_field(void *, DDS_DynamicData *, const std::string &,
                               const MemberEntry &) const;
    void set_wstring_user_field(void *, DDS_DynamicData *, const WideString &,
                                const MemberEntry &) const;
    void set_sequence_user_field(void *, DDS_DynamicData *, std::span<const unsigned char>,
                                 const MemberEntry &) const;
    void set_array_user_field(void *, DDS_DynamicData *, const std::vector<unsigned char> &,
                              const MemberEntry &) const;

private:
    static DDS_ReturnCode_t get_compact_modes(void *handle, const char *path,
                                              const DRT_DynamicTypeMemberInfo *info);
    static DDS_ReturnCode_t cache_member_info(void *handle, const char *path,
                                              const DRT_DynamicTypeMemberInfo *info);
    bool check_column_exists(const std::string &table, const std::string &column) const;
    // Whether the field is the length of an unbounded sequence that `flags` would expand
    // element by element; its path is kept for the error.
    bool refuse_unbounded(const char *path, const DRT_DynamicTypeMemberInfo *info, int32_t flags);
    // Runs one pass of the walk; a failure throws with `failure` as the text.
    void walk(DRT_DynamicType_onMatchedFieldCallback callback, int32_t flags, const char *failure);
    void create_fields();
    void write(DDS_DynamicData *sample, const DRT_DynamicDataFieldValue &value,
               const MemberEntry &entry, const char *prefix) const;

    const DDS_TypeCode *type_;
    storage::EStorageFormat format_;
    const std::string &table_name_;
    int32_t compactness_flags_ = 0;
    const SchemaCache &db_schema_cache_;
    DeserializedColumnCollection fields_;
    MemberCollection members_;
    // Why a walk callback ended the walk, when it says more than the pass's failure.
    struct CallbackFailure {
        const char *context = nullptr;
        const QELLogMessage *message = nullptr;
        std::string text;
    };
    CallbackFailure callback_failure_;
};

} // namespace qel::recording::legacy
