// Walks a sample along its type and reports it to an event sink: fields opened, given a value
// and closed, each with an optional list of attributes. Absent data is reported as "NULL" values
// when the sink asks for it.
#include "DrtLog.hpp"
#include "SampleInitializer.hpp"
#include "WalkSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using drt::Holder;
using Attributes = std::vector<const char *>; // name, value, ..., nullptr

// Sinks get a bare pointer with no count, so a non-empty list must end in nullptr before it
// reaches here; an empty one becomes a null pointer, meaning no attributes. The entries are
// borrowed pointers, so the strings behind them must outlive the sink calls.
const char *const *list(const Attributes &attributes) {
    return attributes.empty() ? nullptr : attributes.data();
}

// start, value, end of one field, all with the same attributes.
void emit(const DRT_DynamicDataIterator *it, const char *name, const char *value,
          const Attributes &attributes = {}) {
    // `value` may be null here: print_sequence passes a null value for a compact sequence without
    // elements. `name` and the attributes are the same pointers in all three calls.
    it->on_start_field(it->handle, name, list(attributes));
    it->on_value(it->handle, value, list(attributes));
    it->on_end_field(it->handle, name, list(attributes));
}

// Taking long long lets 32-bit unsigned lengths and bounds pass without turning negative.
std::string decimal(long long value) {
    return std::to_string(value);
}

// The text of a number, character or flag: floating-point numbers with ten decimals (in exponent
// form when that is too long), characters as themselves, wide characters by their code.
template <class Kind> std::string printed(typename Kind::Type value) {
    using qel::xtypes::members::ValueClass;
    // The branches are chosen at compile time, so each kind instantiates just the conversion that
    // fits its value type. A runtime `if` would have to compile all of them for every type.
    if constexpr (Kind::valueClass == ValueClass::BOOLEAN) {
        return value ? "true" : "false";
    } else if constexpr (Kind::valueClass == ValueClass::CHARACTER) {
        // A zero character gives a string holding one NUL; print_primitive hands it on through
        // c_str(), so the sink reads it as empty text.
        return std::string(1, value);
    } else if constexpr (std::is_same_v<typename Kind::Type, DDS_LongDouble>) {
        // The empty text is not a failure: print_primitive still reports the field, with an empty
        // value.
        DRT_LOG_WARNING("long double type is not supported. It won't be printed.\n");
        return "";
    } else if constexpr (Kind::valueClass == ValueClass::FLOATING) {
        char buffer[256];
        const double number = value;
        int n = std::snprintf(buffer, sizeof buffer, "%.10f", number);
        // snprintf returns the length the full text would have had, so a result of 256 or more
        // means it was cut. 1.5 fits as "1.5000000000", while 1e300 needs 312 characters and is
        // written again as "1.0000000000e+300".
        if (n < 0 || n >= static_cast<int>(sizeof buffer))
            std::snprintf(buffer, sizeof buffer, "%.10e", number);
        return buffer;
    } else {
        return std::to_string(value);
    }
}

// Declared ahead because the container printers and dispatch call each other for nested types. A
// null `sample` means the data is absent and the type alone drives the walk. A null `name` makes
// structures and unions leave out their own enclosing field. `filter` set to true makes
// print_primitive treat members as absent even when the sample has them.
bool dispatch(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
              const DRT_DynamicDataIterator *it, bool filter);

// Reports one leaf value under `event_name`, looking it up by `member_name`, or by `id` when the
// name is null. The two names differ for collection elements, which have no member name but are
// reported as "el" or as their index.
bool print_primitive(const DDS_DynamicData *sample, const char *event_name, const char *member_name,
                     DDS_DynamicDataMemberId id, const DRT_DynamicDataIterator *it, bool filter) {
    // DDS_TK_NULL stands for every form of absence: no sample, a filtered member, or a member the
    // sample does not have. All three then leave through the same check below.
    DDS_TCKind kind = DDS_TK_NULL;
    if (sample != nullptr && !filter && DDS_DynamicData_member_exists(sample, member_name, id)) {
        DDS_DynamicDataMemberInfo info;
        if (DDS_DynamicData_get_member_info(sample, &info, member_name, id) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get member info from DDS_DynamicData instance.\n");
            return false;
        }
        kind = info.member_kind;
    }
    // When the sink does not ask for absent values, this succeeds without any event. Returning
    // false would make the callers abandon the whole walk.
    if (kind == DDS_TK_NULL)
        return !it->trigger_on_null_values ||
               DRT_DynamicData_print_sample_Null(nullptr, event_name, it);
    if (kind == DDS_TK_STRING || kind == DDS_TK_WSTRING) {
        DRT_DynamicDataFieldValue value{};
        value.kind = kind;
        DDS_ReturnCode_t rc =
            kind == DDS_TK_STRING
                ? qel::xtypes::members::String::get(sample, &value.value.pStr, member_name, id)
                : qel::xtypes::members::Wstring::get(sample, &value.value.pWstr, member_name, id);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get data value from sample.\n");
            return false;
        }
        bool printed_text = kind == DDS_TK_STRING
                                ? DRT_DynamicData_print_sample_String(&value, event_name, it)
                                : DRT_DynamicData_print_sample_Wstring(&value, event_name, it);
        // Must follow the print call, since the sink reads the text through the pointer held in
        // `value`.
        DRT_DynamicDataFieldValue_finalize(&value);
        return printed_text;
    }
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    std::string text;
    // visit runs the lambda with the descriptor matching `kind`, which supplies the value type and
    // the getter. Text kinds are compiled out because they were handled above. A failed get leaves
    // its code in `rc`, checked after the visit; `value` starts at zero, so formatting it before
    // that check reads nothing uninitialized.
    if (!qel::xtypes::members::visit(kind, [&](auto descriptor) {
            using Kind = decltype(descriptor);
            if constexpr (!qel::xtypes::members::isText<Kind>) {
                typename Kind::Type value{};
                rc = Kind::get(sample, &value, member_name, id);
                text = printed<Kind>(value);
            }
        })) {
        DRT_LOG_EXCEPTION("Invalid type code\n");
        return false;
    }
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to get data value from sample.\n");
        return false;
    }
    emit(it, event_name, text.c_str());
    return true;
}

// Binds `holder` to a member of `sample` and prints it as `type`; false on any failure.
bool print_bound(const DDS_TypeCode *type, const DDS_DynamicData *sample, Holder &holder,
                 const char *member_name, DDS_DynamicDataMemberId id, const char *event_name,
                 const DRT_DynamicDataIterator *it, bool filter) {
    // Binding a member the sample has changes nothing in it.
    auto *source = const_cast<DDS_DynamicData *>(sample);
    if (DDS_DynamicData_bind_complex_member(source, holder.data, member_name, id) !=
        DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return false;
    }
    // The bound member is walked as a sample of its own. Nested containers create their own
    // holders, so `holder` stays bound to this member until the walk below it is done.
    bool printed = dispatch(type, holder.data, event_name, it, filter);
    if (!printed)
        DRT_LOG_EXCEPTION("Internal process to print sample failed.\n");
    // Runs even when the walk failed, so that `source` is not left with a bound member. It is also
    // what lets the callers use the same holder for the next member.
    if (DDS_DynamicData_unbind_complex_member(source, holder.data) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to unbind complex member.\n");
        return false;
    }
    return printed;
}

// A complex member: walked over the sample's data when it has it, over absent data when the
// sink wants absent values, skipped otherwise.
bool print_complex(const DDS_TypeCode *type, const DDS_DynamicData *sample, Holder &holder,
                   const char *member_name, DDS_DynamicDataMemberId id, const char *event_name,
                   const DRT_DynamicDataIterator *it, bool filter) {
    if (sample != nullptr && DDS_DynamicData_member_exists(sample, member_name, id))
        return print_bound(type, sample, holder, member_name, id, event_name, it, filter);
    if (!it->trigger_on_null_values)
        return true;
    // A null sample carries the absence down the tree: containers are still opened and closed from
    // the type, and the leaves below report "NULL".
    if (!dispatch(type, nullptr, event_name, it, filter)) {
        DRT_LOG_EXCEPTION("Internal process to print sample failed.\n");
        return false;
    }
    return true;
}

bool print_struct(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
                  const DRT_DynamicDataIterator *it, bool filter) {
    if (name != nullptr)
        it->on_start_field(it->handle, name, nullptr);
    // One holder serves all complex members in turn, because print_bound unbinds it before
    // returning.
    Holder holder;
    // An absent structure lists its members through a filled substitute.
    struct Substitute {
        DDS_DynamicData *data = nullptr;
        // Owns the substitute, so every return path below releases it.
        ~Substitute() { DDS_DynamicData_delete(data); }
    } substitute;
    // `source` is used to list members and types, `sample` to read values. When the structure is
    // absent, `sample` stays null and is passed on as such, so the neutral values in the
    // substitute are never reported as data.
    const DDS_DynamicData *source = sample;
    if (source == nullptr) {
        substitute.data = DRT_DynamicType_custom_new_with_tc(type);
        // The loop below goes by the member count of the data, not of the type, so the substitute
        // has to be filled before it can list its members.
        if (substitute.data != nullptr)
            DRT_DynamicData_initialize_sample(substitute.data);
        source = substitute.data;
    }
    bool ok = holder.data != nullptr && source != nullptr;
    if (!ok)
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
    // A failed allocation gives a count of zero, which skips the loop and lands in the common
    // failure exit.
    DDS_UnsignedLong count = ok ? DDS_DynamicData_get_member_count(source) : 0;
    for (DDS_UnsignedLong i = 0; i < count && ok; ++i) {
        DDS_DynamicDataMemberInfo member;
        const DDS_TypeCode *member_type = nullptr;
        DDS_TCKind kind;
        // The member's type is looked up by name and then resolved in place, so `member_type` and
        // `kind` describe the type behind any aliases. The choice between primitive and complex
        // depends on that.
        if (DDS_DynamicData_get_member_info_by_index(source, &member, i) != DDS_RETCODE_OK ||
            DDS_DynamicData_get_member_type(source, &member_type, member.member_name, 0) !=
                DDS_RETCODE_OK ||
            DRT_DynamicData_dealias_member_type_v2(&member_type, &kind) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get member info by index from DDS_DynamicData "
                              "instance.\n");
            ok = false;
            break;
        }
        if (DRT_DynamicType_is_primitive(kind)) {
            ok = print_primitive(sample, member.member_name, member.member_name, 0, it, filter);
            if (!ok)
                DRT_LOG_EXCEPTION("Failed to print primitive field.\n");
        } else {
            ok = print_complex(member_type, sample, holder, member.member_name, 0,
                               member.member_name, it, filter);
        }
    }
    if (!ok) {
        DRT_LOG_EXCEPTION("print struct_field failed\n");
        return false;
    }
    if (name != nullptr)
        it->on_end_field(it->handle, name, nullptr);
    return true;
}

bool print_union(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
                 const DRT_DynamicDataIterator *it, bool filter) {
    // A union with no member selected is skipped entirely: neither its name nor a discriminator is
    // reported, even when the sink asks for absent values.
    if (sample != nullptr && DDS_DynamicData_get_member_count(sample) == 0)
        return true;
    Holder holder;
    if (holder.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        DRT_LOG_EXCEPTION("print union_field failed\n");
        return false;
    }
    DDS_DynamicDataMemberInfo selected{};
    // The text for an absent union; it is replaced below when there is a sample.
    std::string discriminator = "NULL";
    if (sample != nullptr) {
        // A union holds at most one member at a time, so index 0 is the selected one.
        if (DDS_DynamicData_get_member_info_by_index(sample, &selected, 0) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get member info by index from DDS_DynamicData "
                              "instance.\n");
            DRT_LOG_EXCEPTION("print union_field failed\n");
            return false;
        }
        // The discriminator reported is the id of the selected member, as the sample gives it.
        // With a member of id 3 selected, the sink sees "3".
        discriminator = decimal(selected.member_id);
    }
    // The discriminator reaches the sink in one of two ways: as a field of its own inside the
    // union, or as an attribute on the union's start event. In the second form a union without a
    // name, such as the root, reports no discriminator.
    if (it->expand_implicit_fields) {
        if (name != nullptr)
            it->on_start_field(it->handle, name, nullptr);
        emit(it, "discriminator", discriminator.c_str());
    } else if (name != nullptr) {
        // The list lives just for this block, which is why the end event further down carries no
        // attributes.
        Attributes attributes = {"discriminator", discriminator.c_str(), nullptr};
        it->on_start_field(it->handle, name, list(attributes));
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Goes over the members of the type rather than those of the sample, so that unselected
    // branches can be reported as absent. For a type with `a` and `b` where `b` is selected, a
    // sink that wants absent values gets "NULL" for a primitive `a` and then the data of `b`;
    // other sinks get `b` alone.
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    bool ok = ex == DDS_NO_EXCEPTION_CODE;
    for (DDS_UnsignedLong i = 0; i < count && ok; ++i) {
        const char *member_name = DDS_TypeCode_member_name(type, i, &ex);
        const DDS_TypeCode *member_type;
        DDS_TCKind kind;
        if (ex != DDS_NO_EXCEPTION_CODE ||
            DRT_DynamicData_dealias_member_type(type, i, &member_type, &kind) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
            ok = false;
            break;
        }
        // The null test must come first: without a sample, `selected` is zeroed and has no name to
        // compare.
        bool is_selected = sample != nullptr && std::strcmp(member_name, selected.member_name) == 0;
        // Members that are not selected count as absent.
        bool member_filter = is_selected ? filter : true;
        if (DRT_DynamicType_is_primitive(kind)) {
            ok = print_primitive(sample, member_name, member_name,
                                 is_selected ? selected.member_id : 0, it, member_filter);
        } else {
            ok = print_complex(member_type, sample, holder, member_name, 0, member_name, it,
                               member_filter);
        }
    }
    if (!ok) {
        DRT_LOG_EXCEPTION("print union_field failed\n");
        return false;
    }
    if (name != nullptr)
        it->on_end_field(it->handle, name, nullptr);
    return true;
}

// The bytes of a char or octet collection, NUL-terminated: sinks may read them as text, and the
// "length" attribute says how many there are.
bool collect_bytes(const DDS_DynamicData *sample, DDS_TCKind kind, DDS_UnsignedLong count,
                   std::vector<char> &bytes) {
    // One byte more than `count` holds the terminator. Three elements give four bytes, with ids 1
    // to 3 filling positions 0 to 2. Elements may themselves be zero, so a sink that needs all of
    // them has to go by the "length" attribute.
    bytes.assign(static_cast<size_t>(count) + 1, '\0');
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        auto id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        DDS_ReturnCode_t rc =
            kind == DDS_TK_CHAR
                ? DDS_DynamicData_get_char(sample, &bytes[i], nullptr, id)
                : DDS_DynamicData_get_octet(sample, reinterpret_cast<DDS_Octet *>(&bytes[i]),
                                            nullptr, id);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION(kind == DDS_TK_CHAR
                                  ? "Failed to get char from DDS_DynamicData instance.\n"
                                  : "Failed to get octet from DDS_DynamicData instance.\n");
            return false;
        }
    }
    return true;
}

// Reports the length as a separate field first, then the elements, either as one block of bytes or
// one by one. A sequence named `points` gives "points.length" followed by `points`.
bool print_sequence(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
                    const DRT_DynamicDataIterator *it, bool filter) {
    Holder holder;
    const DDS_TypeCode *element_type;
    DDS_TCKind element_kind;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong bound = DDS_TypeCode_length(type, &ex);
    if (holder.data == nullptr || ex != DDS_NO_EXCEPTION_CODE ||
        DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        DRT_LOG_EXCEPTION("print sequence_field failed\n");
        return false;
    }
    // An absent sequence counts as length 0.
    DDS_UnsignedLong length = sample != nullptr ? DDS_DynamicData_get_member_count(sample) : 0;
    std::string length_name = name != nullptr ? std::string(name) + ".length" : "length";
    // These strings are named locals because the attribute lists keep pointers into them up to the
    // end event.
    std::string length_text = decimal(length);
    std::string bound_text = decimal(bound);
    Attributes length_attributes = {"kind", "sequence_length", "length", length_text.c_str(),
                                    nullptr};
    emit(it, length_name.c_str(), length_text.c_str(), length_attributes);
    // Left without its closing nullptr, since the compact form still adds entries; each path
    // appends the terminator before the list is used.
    Attributes attributes = {"kind",       "sequence",        "length", length_text.c_str(),
                             "max_length", bound_text.c_str()};
    if ((element_kind == DDS_TK_CHAR && it->compact_char_seq) ||
        (element_kind == DDS_TK_OCTET && it->compact_octet_seq)) {
        attributes.push_back("type");
        attributes.push_back(element_kind == DDS_TK_CHAR ? "DDS_Char[]" : "DDS_Octet[]");
        std::vector<char> bytes;
        // An empty sequence is reported just like an absent one in compact form: "undefined" is
        // "1" and the value is a null pointer, not the text "NULL".
        bool present = sample != nullptr && length > 0;
        if (present && !collect_bytes(sample, element_kind, length, bytes)) {
            DRT_LOG_EXCEPTION("print sequence_field failed\n");
            return false;
        }
        if (!present) {
            attributes.push_back("undefined");
            attributes.push_back("1");
        }
        attributes.push_back(nullptr);
        emit(it, name, present ? bytes.data() : nullptr, attributes);
        return true;
    }
    attributes.push_back(nullptr);
    it->on_start_field(it->handle, name, list(attributes));
    bool primitive = DRT_DynamicType_is_primitive(element_kind);
    // Absent elements fill a bounded sequence up to its bound, at most to the expansion limit.
    DDS_UnsignedLong last = length;
    if (it->trigger_on_null_values && bound < 0x7FFFFFFFu)
        last = bound < DRT_SEQUENCE_EXPANSION_MAX ? bound : DRT_SEQUENCE_EXPANSION_MAX;
    // The limit applies to absent elements alone. A sequence already longer than it keeps all its
    // data, because `last` is raised back to `length`.
    if (last < length)
        last = length;
    bool ok = true;
    for (DDS_UnsignedLong i = 0; i < last && ok; ++i) {
        // Element ids start at 1, as id 0 means a lookup by name.
        auto id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        if (primitive) {
            // Every element is reported under the same name "el", so a sink can tell positions
            // just from the order of events.
            ok = print_primitive(sample, "el", nullptr, id, it, filter);
            if (!ok)
                DRT_LOG_EXCEPTION("Failed to print primitive field.\n");
        } else {
            ok = print_complex(element_type, sample, holder, nullptr, id, "el", it, filter);
        }
    }
    if (!ok) {
        DRT_LOG_EXCEPTION("print sequence_field failed\n");
        return false;
    }
    it->on_end_field(it->handle, name, list(attributes));
    return true;
}

// Walks one dimension of an array and calls itself for the next, reporting each index as a field
// name. The sample stores the elements as one flat run, so `flat` is shared by all levels and
// counts the elements visited so far. In a 2 by 3 array, element [1][0] comes after three others
// and gets id 4.
bool print_dimension(const DDS_TypeCode *array_type, const DDS_DynamicData *sample,
                     const DDS_TypeCode *element_type, DDS_TCKind element_kind,
                     DDS_UnsignedLong dimension, DDS_UnsignedLong dimensions,
                     DDS_UnsignedLong *flat, const DRT_DynamicDataIterator *it, bool filter) {
    Holder holder;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong size = DDS_TypeCode_array_dimension(array_type, dimension, &ex);
    if (holder.data == nullptr || ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
        return false;
    }
    for (DDS_UnsignedLong i = 0; i < size; ++i) {
        std::string text = decimal(i);
        // Outer dimensions only open and close a field around the next level; `flat` advances in
        // the innermost one alone.
        if (dimension + 1 < dimensions) {
            it->on_start_field(it->handle, text.c_str(), nullptr);
            if (!print_dimension(array_type, sample, element_type, element_kind, dimension + 1,
                                 dimensions, flat, it, filter)) {
                DRT_LOG_EXCEPTION("Internal process to print array failed.\n");
                return false;
            }
            it->on_end_field(it->handle, text.c_str(), nullptr);
            continue;
        }
        // Incremented before use, so the first element has id 1. It advances for absent elements
        // too, which keeps later ids in step with their positions.
        auto id = static_cast<DDS_DynamicDataMemberId>(++*flat);
        bool ok = DRT_DynamicType_is_primitive(element_kind)
                      ? print_primitive(sample, text.c_str(), nullptr, id, it, filter)
                      : print_complex(element_type, sample, holder, nullptr, id, text.c_str(), it,
                                      filter);
        if (!ok)
            return false;
    }
    return true;
}

bool print_array(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
                 const DRT_DynamicDataIterator *it, bool filter) {
    const DDS_TypeCode *element_type;
    DDS_TCKind element_kind;
    if (DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
        DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        DRT_LOG_EXCEPTION("print array_field failed\n");
        return false;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // In compact form all dimensions are reported together as a single run of bytes, without
    // fields for the indexes.
    if ((element_kind == DDS_TK_CHAR && it->compact_char_arr) ||
        (element_kind == DDS_TK_OCTET && it->compact_octet_arr)) {
        // An absent array counts the elements its type declares.
        DDS_UnsignedLong count = sample != nullptr ? DDS_DynamicData_get_member_count(sample)
                                                   : DDS_TypeCode_element_count(type, &ex);
        // Kept in a local because `attributes` points into it until emit returns.
        std::string count_text = decimal(count);
        Attributes attributes = {
            "type",   element_kind == DDS_TK_CHAR ? "DDS_Char[]" : "DDS_Octet[]",
            "length", count_text.c_str(),
            "kind",   "array"};
        std::vector<char> bytes;
        if (sample == nullptr) {
            attributes.push_back("undefined");
            attributes.push_back("1");
        } else if (!collect_bytes(sample, element_kind, count, bytes)) {
            DRT_LOG_EXCEPTION("print array_field failed\n");
            return false;
        }
        attributes.push_back(nullptr);
        // An absent array has the text "NULL" as its value, unlike a compact sequence, which gets
        // a null pointer. The "undefined" attribute tells it apart from an array that really holds
        // those letters.
        emit(it, name, sample != nullptr ? bytes.data() : "NULL", attributes);
        return true;
    }
    Attributes attributes = {"kind", "array"};
    if (sample == nullptr) {
        attributes.push_back("undefined");
        attributes.push_back("1");
    }
    attributes.push_back(nullptr);
    it->on_start_field(it->handle, name, list(attributes));
    DDS_UnsignedLong dimensions = DDS_TypeCode_array_dimension_count(type, &ex);
    // Starts at zero for each array and is passed by address, so that all recursion levels number
    // elements from the same counter.
    DDS_UnsignedLong flat = 0;
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve array length from DDS_TypeCode.\n");
        DRT_LOG_EXCEPTION("print array_field failed\n");
        return false;
    }
    if (!print_dimension(type, sample, element_type, element_kind, 0, dimensions, &flat, it,
                         filter)) {
        DRT_LOG_EXCEPTION("Internal process to print array failed.\n");
        DRT_LOG_EXCEPTION("print array_field failed\n");
        return false;
    }
    it->on_end_field(it->handle, name, list(attributes));
    return true;
}

bool dispatch(const DDS_TypeCode *type, const DDS_DynamicData *sample, const char *name,
              const DRT_DynamicDataIterator *it, bool filter) {
    DDS_TCKind kind;
    // Replaces the local `type` with the resolved one, so the printers below get the actual
    // container type even when the caller passed an alias.
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return false;
    }
    switch (kind) {
    case DDS_TK_ARRAY:
        return print_array(type, sample, name, it, filter);
    case DDS_TK_SEQUENCE:
        return print_sequence(type, sample, name, it, filter);
    case DDS_TK_UNION:
        return print_union(type, sample, name, it, filter);
    case DDS_TK_STRUCT:
    // Value types go through the same member walk as structures.
    case DDS_TK_VALUE:
        return print_struct(type, sample, name, it, filter);
    default:
        // A primitive is reported only as a member or element of a container.
        return true;
    }
}

// The attributes of a string value: its length, "max_length" 0, and "undefined" when absent.
Attributes string_attributes(const std::string &length, bool absent, const char *type) {
    // Stores a pointer into the caller's `length`, so that string must live until the sink calls
    // are done. A temporary in the same expression as the emit call is enough, because it lives to
    // the end of that full expression.
    Attributes attributes = {"length", length.c_str(), "max_length", "0"};
    if (type != nullptr) {
        attributes.push_back("type");
        attributes.push_back(type);
    }
    if (absent) {
        attributes.push_back("undefined");
        attributes.push_back("1");
    }
    attributes.push_back(nullptr);
    return attributes;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DRT_DynamicData_iterate(const DDS_DynamicData *sample,
                                         const DRT_DynamicDataIterator *iterator) {
    DRT_PRECONDITION(sample == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(iterator == NULL, DDS_RETCODE_ERROR);
    // The null name marks the root: the members of a root structure are reported directly, with no
    // field around them.
    return dispatch(DDS_DynamicData_get_type(sample), sample, nullptr, iterator, false)
               ? DDS_RETCODE_OK
               : DDS_RETCODE_ERROR;
}

// Reports a string with its length in bytes, so "abc" gets "3". Returns 1 for success, which
// print_primitive takes as true.
int DRT_DynamicData_print_sample_String(const DRT_DynamicDataFieldValue *val, const char *name,
                                        const DRT_DynamicDataIterator *iterator) {
    DRT_PRECONDITION(val == NULL, 1);
    DRT_PRECONDITION(name == NULL, 1);
    DRT_PRECONDITION(iterator == NULL, 1);
    const char *text = val->value.pStr;
    // A null text is replaced by "NULL", and "4" is the length of that replacement. The
    // "undefined" attribute separates it from a real string with the same content.
    std::string length = text != nullptr ? decimal(static_cast<long long>(std::strlen(text))) : "4";
    emit(iterator, name, text != nullptr ? text : "NULL",
         string_attributes(length, text == nullptr, nullptr));
    return 1;
}

int DRT_DynamicData_print_sample_Wstring(const DRT_DynamicDataFieldValue *val, const char *name,
                                         const DRT_DynamicDataIterator *iterator) {
    DRT_PRECONDITION(val == NULL, 1);
    DRT_PRECONDITION(name == NULL, 1);
    DRT_PRECONDITION(iterator == NULL, 1);
    // The replacement must be made of DDS_Wchar units, since the sink reads the value as wide
    // characters; a plain "NULL" literal would have the wrong unit size. The length "4" counts
    // characters, not bytes.
    static const DDS_Wchar null_text[] = {'N', 'U', 'L', 'L', 0};
    const DDS_Wchar *text = val->value.pWstr;
    std::string length = text != nullptr ? decimal(DDS_Wstring_length(text)) : "4";
    // The "type" attribute tells the sink to read the value as wide characters.
    emit(iterator, name, reinterpret_cast<const char *>(text != nullptr ? text : null_text),
         string_attributes(length, text == nullptr, "DDS_Wchar[]"));
    return 1;
}

// Reports an absent leaf whatever its kind: the value "NULL" with length "4" and "undefined" set
// to "1". The first parameter is not used, and print_primitive passes null for it.
int DRT_DynamicData_print_sample_Null(const DRT_DynamicDataFieldValue *, const char *name,
                                      const DRT_DynamicDataIterator *iterator) {
    emit(iterator, name, "NULL", string_attributes("4", true, nullptr));
    return 1;
}

} // extern "C"
