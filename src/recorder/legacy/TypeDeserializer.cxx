/*
 * Reads rows of a table that stores a type member by member back into dynamic data. The
 * constructor prepares everything: a first walk over the type learns from the table's columns
 * which char and octet collections were stored whole, a second caches an entry for each field
 * under those flags, and create_fields binds the entries to setter columns. When a row is read, a
 * setter gets its entry back through user_info, wraps the column's value and passes it to write. A
 * type that does not match the table fails in the constructor, while a value that the sample
 * rejects makes the row unreadable.
 */
#include "recorder/legacy/TypeDeserializer.hpp"

#include "recorder/legacy/SetterColumn.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/UnreadableRow.hpp"

#include <algorithm>
#include <cstring>

namespace qel::recording::legacy {

namespace {

// The value starts zeroed, so whatever a setter does not fill in, such as array_length for a
// scalar, is 0. The kind comes from the cached member and has to agree with the value field that
// the setter fills.
DRT_DynamicDataFieldValue field_value(const MemberEntry &entry) {
    DRT_DynamicDataFieldValue value{};
    value.kind = entry.info.member_kind;
    return value;
}

// A column's user information is its field's entry.
const MemberEntry &member_entry(void *user_info) {
    // The cast is unchecked and relies on create_fields, which passes the address of a MemberEntry
    // as the user information of its columns.
    return *static_cast<MemberEntry *>(user_info);
}

// A missing name becomes empty text, since a std::string must not be built from a null pointer.
std::string full_name(const MemberEntry &entry) {
    return entry.info.full_member_name != nullptr ? entry.info.full_member_name : "";
}

// Sequences that hold more than a table has columns for cannot have been stored element by
// element: their length field is refused before the walk expands them.
constexpr DDS_UnsignedLong kUnboundedLength = 0x7FFFFFFFu;
// The most columns any SQLite table can have: each field of a type stored member by member has
// one, so a walk past this many fields cannot succeed.
constexpr std::size_t kMaxTableColumns = 32767;

} // namespace

// Works in place and changes only the dots: position.x becomes position$x. Both walks use it, so
// they look up the same column for a given path.
void member_name_to_column_name(std::string &name) {
    std::replace(name.begin(), name.end(), '.', '$');
}

TypeDeserializer::TypeDeserializer(storage::EStorageFormat format, const DDS_TypeCode *type,
                                   const std::string &table_name, const SchemaCache &schema_cache)
    : storage::FieldValueProvider(type, format), type_(type), table_name_(table_name),
      db_schema_cache_(schema_cache) {
    QEL_DDSCPP_EXPECTS(type != nullptr);
    // Other storage formats need no columns for single members, so neither walk runs and members_
    // stays empty.
    if (format != storage::EStorageFormat::DESERIALIZED())
        return;
    // Each column keeps a pointer to its entry: the list must not move once it fills.
    members_.reserve(5000);
    // The order of the passes matters. This one only gathers flags, and the next walks with them,
    // so that collections kept in one column are met as one field rather than element by element.
    walk(get_compact_modes, 15, "detect compactness of char/octet collections");
    walk(cache_member_info, compactness_flags_, "cache members information for type");
    create_fields();
}

// Runs one pass over the fields of the type, with this object as the callback's handle, and turns
// any failure into a ServiceException. Since it is called from the constructor, a failed pass
// means that no deserializer exists.
void TypeDeserializer::walk(DRT_DynamicType_onMatchedFieldCallback callback, int32_t flags,
                            const char *failure) {
    // Each pass counts from zero; otherwise the second would go on from the first one's total and
    // could reach the limit with a type that fits.
    fields_walked_ = 0;
    if (DRT_DynamicType_get_matching_fields_v3(type_, "*", callback, flags, DDS_BOOLEAN_FALSE,
                                               this) == DDS_RETCODE_OK)
        return;
    // A callback's own failure names itself better than the pass does.
    if (callback_failure_.message != nullptr)
        throw apputils::ServiceException(callback_failure_.context, callback_failure_.message,
                                         callback_failure_.text.c_str());
    // Reached when the walk itself failed or a callback returned an error without describing it,
    // as cache_member_info does for a missing column.
    throw apputils::ServiceException("TypeDeserializer", &QEL_LOG_ANY_FAILURE_s, failure);
}

// Returns true, with callback_failure_ filled in, when the walk is about to expand a sequence too
// long for any table. It recognises such a sequence by its length field, which comes as a sequence
// element that is no blob and carries the sequence's bound in element_count.
bool TypeDeserializer::refuse_unbounded(const char *path, const DRT_DynamicTypeMemberInfo *info,
                                        int32_t flags) {
    if (!info->is_sequence_element || info->is_blob || info->element_count < kUnboundedLength ||
        std::strcmp(info->member_name, "length") != 0)
        return false;
    // A char or octet sequence is let through while the walk's flags ask for that kind as a whole.
    // The answer can differ between passes: an unbounded octet sequence that the first walk
    // accepts is refused in the second if its column was not found and the octet flag is therefore
    // not set.
    bool blob = (info->element_kind == DDS_TK_CHAR && (flags & DRT_MATCH_FLAG_CHAR_SEQUENCE)) ||
                (info->element_kind == DDS_TK_OCTET && (flags & DRT_MATCH_FLAG_OCTET_SEQUENCE));
    if (blob)
        return false;
    // The length field's path names the sequence itself.
    std::string sequence(path, std::strlen(path) - std::strlen(".length"));
    // For the path data.length the message names data: 11 characters less the 7 of the suffix.
    callback_failure_ = {"TypeDeserializer", &QEL_LOG_ANY_s,
                         "unbounded sequence " + sequence +
                             " cannot be read from a table that stores it element by element"};
    return true;
}

bool TypeDeserializer::refuse_overflow() {
    // The count goes up before the comparison, so field 32767 still passes and field 32768 is
    // refused. Stopping here also keeps members_ from growing without limit on a type that expands
    // into a huge number of fields.
    if (++fields_walked_ <= kMaxTableColumns)
        return false;
    callback_failure_ = {"TypeDeserializer", &QEL_LOG_ANY_s,
                         "the type has more fields than a table can have columns (" +
                             std::to_string(kMaxTableColumns) + "): table " + table_name_ +
                             " cannot store it member by member"};
    return true;
}

bool TypeDeserializer::check_column_exists(const std::string &table,
                                           const std::string &column) const {
    return db_schema_cache_.column_exists(table, column);
}

// First pass: finds out how the recorder stored char and octet collections by testing whether the
// collection's own path has a column. Nothing is cached yet.
DDS_ReturnCode_t TypeDeserializer::get_compact_modes(void *handle, const char *path,
                                                     const DRT_DynamicTypeMemberInfo *info) {
    auto *self = static_cast<TypeDeserializer *>(handle);
    // The flags given here must be the ones that the constructor starts this walk with, because
    // refuse_unbounded judges by them which sequences the walk keeps whole.
    if (self->refuse_overflow() || self->refuse_unbounded(path, info, 15))
        return DDS_RETCODE_ILLEGAL_OPERATION;
    if (!info->is_blob || (info->element_kind != DDS_TK_CHAR && info->element_kind != DDS_TK_OCTET))
        return DDS_RETCODE_OK;
    std::string column = path;
    member_name_to_column_name(column);
    // A missing column is no error in this pass. The flag is just not added, and the second walk
    // then checks the columns of the fields it meets.
    if (!self->check_column_exists(self->table_name_, column))
        return DDS_RETCODE_OK;
    // One collection kind stored as a single column makes every collection of that kind a blob.
    bool sequence = info->member_kind == DDS_TK_SEQUENCE;
    bool chars = info->element_kind == DDS_TK_CHAR;
    // An octet sequence at pos.data with a column pos$data adds the octet sequence flag; an octet
    // array in the same place adds the octet array flag. The four kinds are decided independently
    // of one another.
    self->add_match_flag(
        sequence ? (chars ? DRT_MATCH_FLAG_CHAR_SEQUENCE : DRT_MATCH_FLAG_OCTET_SEQUENCE)
                 : (chars ? DRT_MATCH_FLAG_CHAR_ARRAY : DRT_MATCH_FLAG_OCTET_ARRAY));
    return DDS_RETCODE_OK;
}

// Second pass: appends one entry for each field met, in walk order, which create_fields keeps for
// the columns.
DDS_ReturnCode_t TypeDeserializer::cache_member_info(void *handle, const char *path,
                                                     const DRT_DynamicTypeMemberInfo *info) {
    auto *self = static_cast<TypeDeserializer *>(handle);
    if (self->refuse_overflow() || self->refuse_unbounded(path, info, self->compactness_flags_))
        return DDS_RETCODE_ILLEGAL_OPERATION;
    MemberEntry &entry = self->members_.emplace_back();
    // The entry keeps its own copy of the member information because the setters use it long after
    // this callback has returned. If the copy fails, the half-filled entry does no harm: the walk
    // fails and the constructor throws.
    if (!DRT_DynamicTypeMemberInfo_copy(&entry.info, info)) {
        self->callback_failure_ = {"cache_member_info", &QEL_LOG_ANY_FAILURE_s,
                                   "copy member information to be cached"};
        return DDS_RETCODE_ERROR;
    }
    entry.column_name = path;
    member_name_to_column_name(entry.column_name);
    // Every field of the type must have its column.
    return self->check_column_exists(self->table_name_, entry.column_name) ? DDS_RETCODE_OK
                                                                           : DDS_RETCODE_ERROR;
}

namespace {

using IntegerSetter = void (TypeDeserializer::*)(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                 int64_t, void *);

// The setter of an integer member kind; null for the kinds whose columns are not integers.
IntegerSetter integer_setter(DDS_TCKind kind) {
    switch (kind) {
    case DDS_TK_BOOLEAN:
        return &TypeDeserializer::set_boolean_user_field;
    case DDS_TK_OCTET:
        return &TypeDeserializer::set_octet_user_field;
    case DDS_TK_CHAR:
        return &TypeDeserializer::set_char_user_field;
    case DDS_TK_SHORT:
        return &TypeDeserializer::set_short_user_field;
    case DDS_TK_USHORT:
        return &TypeDeserializer::set_ushort_user_field;
    // An enumerator is stored as its number and is written through the same 32-bit field as a
    // long.
    case DDS_TK_LONG:
    case DDS_TK_ENUM:
        return &TypeDeserializer::set_long_user_field;
    case DDS_TK_LONGLONG:
        return &TypeDeserializer::set_longlong_user_field;
    case DDS_TK_ULONG:
        return &TypeDeserializer::set_ulong_user_field;
    case DDS_TK_ULONGLONG:
        return &TypeDeserializer::set_ulonglong_user_field;
    case DDS_TK_WCHAR:
        return &TypeDeserializer::set_wchar_user_field;
    default:
        // Null is an expected answer: create_fields takes it as the sign to try the
        // floating-point, text and collection kinds.
        return nullptr;
    }
}

} // namespace

// Makes one column for each cached entry and picks its setter by member kind. It must run after
// the second walk, since the columns keep the addresses of the entries: adding to members_ later
// could move them and leave user_info dangling.
void TypeDeserializer::create_fields() {
    for (MemberEntry &entry : members_) {
        const std::string &name = entry.column_name;
        DDS_TCKind kind = entry.info.member_kind;
        storage::FieldModelPtr column;
        if (IntegerSetter setter = integer_setter(kind))
            column = setter_column(name, setter, *this, true, &entry);
        else if (kind == DDS_TK_FLOAT)
            column =
                setter_column(name, &TypeDeserializer::set_float_user_field, *this, true, &entry);
        else if (kind == DDS_TK_DOUBLE)
            column =
                setter_column(name, &TypeDeserializer::set_double_user_field, *this, true, &entry);
        else if (kind == DDS_TK_STRING)
            column =
                setter_column(name, &TypeDeserializer::set_string_user_field, *this, true, &entry);
        else if (kind == DDS_TK_WSTRING)
            column =
                setter_column(name, &TypeDeserializer::set_wstring_user_field, *this, true, &entry);
        else if (kind == DDS_TK_SEQUENCE)
            column = setter_column(name, &TypeDeserializer::set_sequence_user_field, *this, true,
                                   &entry);
        else if (kind == DDS_TK_ARRAY)
            column =
                setter_column(name, &TypeDeserializer::set_array_user_field, *this, true, &entry);
        else
            throw apputils::ServiceException(
                "create_fields", &QEL_LOG_ANY_s,
                ("Unsupported member kind; kind = " + std::to_string(kind) + "\n").c_str());
        // The columns follow the order of the walk. An unsupported kind has already thrown above,
        // so a null column is never added.
        fields_.push_back(std::move(column));
    }
}

// The last step of the setters that fill a value. It returns only if the sample took the value;
// otherwise it logs the prefix with the member's full name and throws through refuse.
void TypeDeserializer::write(QEL_RoutingServiceSample sample,
                             const DRT_DynamicDataFieldValue &value, const MemberEntry &entry,
                             const char *prefix) const {
    if (DRT_DynamicData_set_field_value(static_cast<DDS_DynamicData *>(sample), &value,
                                        &entry.info) != DDS_RETCODE_OK) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                              (prefix + full_name(entry)).c_str());
        refuse(entry);
    }
}

void TypeDeserializer::refuse(const MemberEntry &entry) const {
    // The sample would go on with the member's default in place of what was recorded.
    throw storage::UnreadableRow("the recorded type cannot hold the stored value of member " +
                                 full_name(entry));
}

// The integer setters differ only in the value field they fill and the type they cast to. SQLite
// integers are signed 64-bit, so large unsigned values come back through the cast: a stored -1
// read into an unsigned long long member gives 18446744073709551615, and into an unsigned long
// 4294967295.
#define QEL_INTEGER_SETTER(NAME, MEMBER, TYPE, PREFIX)                                             \
    void TypeDeserializer::NAME(DDS_SampleInfo &, QEL_RoutingServiceSample sample, int64_t value,  \
                                void *user_info) {                                                 \
        const MemberEntry &entry = member_entry(user_info);                                        \
        DRT_DynamicDataFieldValue v = field_value(entry);                                          \
        v.value.MEMBER = static_cast<TYPE>(value);                                                 \
        write(sample, v, entry, PREFIX);                                                           \
    }

QEL_INTEGER_SETTER(set_boolean_user_field, b, DDS_Boolean,
                   "set boolean value in sample. Member name: ")
QEL_INTEGER_SETTER(set_octet_user_field, o, DDS_Octet, "set octet value in sample. Member name: ")
QEL_INTEGER_SETTER(set_char_user_field, c, DDS_Char, "set char value in sample. Member name: ")
QEL_INTEGER_SETTER(set_short_user_field, s, DDS_Short, "set short value in sample. Member name: ")
QEL_INTEGER_SETTER(set_ushort_user_field, us, DDS_UnsignedShort,
                   "set unsigned short value in sample. Member name: ")
QEL_INTEGER_SETTER(set_long_user_field, l, DDS_Long, "set long value in sample. Member name: ")
QEL_INTEGER_SETTER(set_longlong_user_field, ll, DDS_LongLong,
                   "set long long value in sample. Member name: ")
QEL_INTEGER_SETTER(set_ulong_user_field, ul, DDS_UnsignedLong,
                   "set unsigned long value in sample. Member name: ")
QEL_INTEGER_SETTER(set_ulonglong_user_field, ull, DDS_UnsignedLongLong,
                   "set unsigned long long value in sample. Member name: ")
#undef QEL_INTEGER_SETTER

void TypeDeserializer::set_wchar_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                            int64_t value, void *user_info) {
    // The inner cast to 16 bits drops the sign extension of the stored integer: -256 becomes 65280
    // (0xFF00). Cast directly to a wider character type, it would keep the upper bits set.
    const MemberEntry &entry = member_entry(user_info);
    DRT_DynamicDataFieldValue v = field_value(entry);
    // Older recorders stored 16-bit wide characters.
    v.value.wc = static_cast<DDS_Wchar>(static_cast<uint16_t>(value));
    write(sample, v, entry, "set wchar value in sample. Member name: ");
}

void TypeDeserializer::set_float_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                            double value, void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    DRT_DynamicDataFieldValue v = field_value(entry);
    // SQLite keeps reals as doubles. A value that was a float when stored comes back exactly, as
    // every float fits in a double.
    v.value.f = static_cast<DDS_Float>(value);
    write(sample, v, entry, "set float value in sample. Member name: ");
}

void TypeDeserializer::set_double_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                             double value, void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    DRT_DynamicDataFieldValue v = field_value(entry);
    v.value.d = value;
    write(sample, v, entry, "set double value in sample. Member name: ");
}

void TypeDeserializer::set_string_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                             const std::string &value, void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    DRT_DynamicDataFieldValue v = field_value(entry);
    // The value field takes a non-const pointer, hence the cast. It points into the caller's
    // string, so it is good only during this call.
    v.value.pStr = const_cast<char *>(value.c_str());
    write(sample, v, entry, "set string value in sample. Member name: ");
}

void TypeDeserializer::set_wstring_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                              const storage::WString &value, void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    DRT_DynamicDataFieldValue v = field_value(entry);
    // The column holds 16-bit characters; the platform's wide characters are wider.
    wide_text_.assign(value.begin(), value.end());
    // The text lives in a member buffer, so the pointer holds through the write, and the next wide
    // string overwrites it. Each 16-bit unit becomes one wide character; a surrogate pair stays
    // two.
    v.value.pWstr = wide_text_.data();
    write(sample, v, entry, "set string value in sample. Member name: ");
}

void TypeDeserializer::set_sequence_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                               const storage::OctetLockedBuffer &value,
                                               void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    const DRT_DynamicTypeMemberInfo &info = entry.info;
    if (!info.is_blob) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                              "error setting sequence user field: member is not a blob");
        return;
    }
    // An empty column writes nothing, so the member keeps what the sample already holds.
    if (value.size() == 0)
        return;
    DRT_DynamicDataFieldValue v = field_value(entry);
    // The limit only keeps the cast in range. A larger column is not cut short: the size test
    // before the loan refuses it.
    auto length = static_cast<DDS_Long>(std::min<uint32_t>(value.size(), 0x7FFFFFFF));
    // The sequence is loaned the column's bytes: nothing is copied before the write.
    auto *bytes = const_cast<unsigned char *>(value.buffer());
    // The maximum of the loan is the sequence's bound, limited to what a signed 32-bit length can
    // express: 4294967295 becomes 2147483647, while a bound of 100 stays 100.
    auto bound = static_cast<DDS_Long>(std::min<DDS_UnsignedLong>(info.element_count, 0x7FFFFFFF));
    if (info.element_kind == DDS_TK_OCTET) {
        DDS_OctetSeq seq;
        if (!DDS_OctetSeq_initialize(&seq)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                                  "initialize octet sequence");
            return;
        }
        if (value.size() > 0x7FFFFFFF ||
            !DDS_OctetSeq_loan_contiguous(&seq, bytes, length, bound)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                                  "loan contiguous sequence");
            // Throws, so the code below runs only with a loan in place. No Loan object exists yet
            // at this point, and nothing is unloaned.
            refuse(entry);
        }
        v.value.oSeq = &seq;
        // Gives the borrowed bytes back when the block ends, also when write throws. It is
        // declared after seq and therefore destroyed first, while the sequence is still alive.
        struct Loan {
            DDS_OctetSeq &seq;
            ~Loan() { DDS_OctetSeq_unloan(&seq); }
        } loan{seq};
        write(sample, v, entry, "set octet sequence in sample. Member name: ");
    } else if (info.element_kind == DDS_TK_CHAR) {
        DDS_CharSeq seq;
        if (!DDS_CharSeq_initialize(&seq)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                                  "initialize char sequence");
            return;
        }
        if (value.size() > 0x7FFFFFFF ||
            !DDS_CharSeq_loan_contiguous(&seq, reinterpret_cast<DDS_Char *>(bytes), length,
                                         bound)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                                  "loan contiguous sequence");
            // As for octets, this throws before the guard below exists, so only a loan that
            // succeeded is returned.
            refuse(entry);
        }
        v.value.cSeq = &seq;
        struct Loan {
            DDS_CharSeq &seq;
            ~Loan() { DDS_CharSeq_unloan(&seq); }
        } loan{seq};
        write(sample, v, entry, "set char sequence in sample. Member name: ");
    } else {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                              "set sequence in sample. Invalid element kind");
    }
}

void TypeDeserializer::set_array_user_field(DDS_SampleInfo &, QEL_RoutingServiceSample sample,
                                            const storage::OctetVector &value, void *user_info) {
    const MemberEntry &entry = member_entry(user_info);
    const DRT_DynamicTypeMemberInfo &info = entry.info;
    if (!info.is_blob) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                              "error setting array user field: member is not a blob");
        return;
    }
    // As with sequences, an empty column leaves the member untouched.
    if (value.empty())
        return;
    if (info.element_kind != DDS_TK_CHAR && info.element_kind != DDS_TK_OCTET) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                              "set array in sample. Invalid element kind");
        return;
    }
    DRT_DynamicDataFieldValue v = field_value(entry);
    // The cast only satisfies the non-const value field; the bytes still belong to the column's
    // vector.
    auto *bytes = const_cast<unsigned char *>(value.data());
    v.value.oArr = bytes;
    if (info.element_kind == DDS_TK_CHAR)
        v.value.cArr = reinterpret_cast<DDS_Char *>(bytes);
    // A column shorter than the array writes the elements it holds and no more.
    v.array_length =
        static_cast<DDS_UnsignedLong>(std::min<size_t>(value.size(), info.element_count));
    // Char and octet elements take one byte each, so the column's size is also its element count.
    // For an array of 10, a column of 6 bytes writes 6 elements, and one of 12 bytes writes the
    // first 10.
    write(sample, v, entry, "set array in sample. Member name: ");
}

} // namespace qel::recording::legacy
