// The user-data columns of a legacy table that stored a type member by member: one column per
// flattened field of the stream's type, whose setter writes the column's value into the matching
// member of a dynamic data sample.
#pragma once

#include "log/Log.h"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/legacy/SchemaCache.hpp"
#include "recorder/legacy/drt/DynamicType.h"
#include "recorder/storage/StorageFormat.hpp"

#include <cstdint>
#include <string>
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

class TypeDeserializer : public storage::FieldValueProvider {
public:
    // Throws qel::apputils::ServiceException when the columns cannot be built: a field without
    // its column, a member kind no column can hold, or an unbounded sequence stored element by
    // element. `table_name` is held by reference and must outlive the deserializer.
    TypeDeserializer(storage::EStorageFormat format, const DDS_TypeCode *type,
                     const std::string &table_name, const SchemaCache &schema_cache);
    ~TypeDeserializer() override = default;
    TypeDeserializer(const TypeDeserializer &) = delete;
    TypeDeserializer &operator=(const TypeDeserializer &) = delete;

    const storage::FieldCollection &get_fields() const { return fields_; }
    const std::string &table_name() const { return table_name_; }
    void add_match_flag(int32_t flag) { compactness_flags_ |= flag; }

    // The setters, called by the columns with (sample information (unused), the dynamic data
    // being rebuilt, the value, the field's MemberEntry): a value the recorded type cannot hold
    // is logged and makes the row unreadable (storage::UnreadableRow), counted as lost rather
    // than passed on with the member's default.
#define QEL_TYPE_DESERIALIZER_SETTER(name, value)                                                  \
    void name(DDS_SampleInfo &, QEL_RoutingServiceSample sample, value, void *entry);
    QEL_TYPE_DESERIALIZER_SETTER(set_boolean_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_octet_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_char_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_short_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_ushort_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_long_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_longlong_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_ulong_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_ulonglong_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_wchar_user_field, int64_t)
    QEL_TYPE_DESERIALIZER_SETTER(set_float_user_field, double)
    QEL_TYPE_DESERIALIZER_SETTER(set_double_user_field, double)
    QEL_TYPE_DESERIALIZER_SETTER(set_string_user_field, const std::string &)
    QEL_TYPE_DESERIALIZER_SETTER(set_wstring_user_field, const storage::WString &)
    QEL_TYPE_DESERIALIZER_SETTER(set_sequence_user_field, const storage::OctetLockedBuffer &)
    QEL_TYPE_DESERIALIZER_SETTER(set_array_user_field, const storage::OctetVector &)
#undef QEL_TYPE_DESERIALIZER_SETTER

private:
    static DDS_ReturnCode_t get_compact_modes(void *handle, const char *path,
                                              const DRT_DynamicTypeMemberInfo *info);
    static DDS_ReturnCode_t cache_member_info(void *handle, const char *path,
                                              const DRT_DynamicTypeMemberInfo *info);
    bool check_column_exists(const std::string &table, const std::string &column) const;
    // Whether the field is the length of an unbounded sequence that `flags` would expand
    // element by element; its path is kept for the error.
    bool refuse_unbounded(const char *path, const DRT_DynamicTypeMemberInfo *info, int32_t flags);
    // Whether the pass has met more fields than a table can have columns: every field needs
    // one, and arrays or nested sequences may flatten to hundreds of millions of fields.
    bool refuse_overflow();
    // Runs one pass of the walk; a failure throws with `failure` as the text.
    void walk(DRT_DynamicType_onMatchedFieldCallback callback, int32_t flags, const char *failure);
    void create_fields();
    void write(QEL_RoutingServiceSample sample, const DRT_DynamicDataFieldValue &value,
               const MemberEntry &entry, const char *prefix) const;
    // Throws storage::UnreadableRow for a value of the member that could not be written.
    [[noreturn]] void refuse(const MemberEntry &entry) const;

    const DDS_TypeCode *type_;
    const std::string &table_name_;
    int32_t compactness_flags_ = 0;
    const SchemaCache &db_schema_cache_;
    storage::FieldCollection fields_;
    MemberCollection members_;
    std::size_t fields_walked_ = 0;
    // Why a walk callback ended the walk, when it says more than the pass's failure.
    struct CallbackFailure {
        const char *context = nullptr;
        const QELLogMessage *message = nullptr;
        std::string text;
    };
    CallbackFailure callback_failure_;
    // The wide text a column holds, widened to the platform's wide characters.
    std::basic_string<DDS_Wchar> wide_text_;
};

} // namespace qel::recording::legacy
