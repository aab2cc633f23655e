// The kinds of dynamic-data member that hold one value (every kind but struct, value type, union,
// sequence, array and alias): for each its C type, what its value is and its accessors, in one
// list. Code that treats such members kind by kind (the JSON codec, the legacy type reader) visits
// the descriptor of a member's kind instead of switching on kinds of its own.
#pragma once

#include "xtypes/DynamicData.h"

#include <tuple>

namespace qel::xtypes::members {

// What a kind's value is, for code that formats, parses or fills it.
enum class ValueClass {
    BOOLEAN,
    CHARACTER,
    WIDE_CHARACTER,
    SIGNED,
    UNSIGNED,
    FLOATING,
    ENUMERATION,
    STRING,
    WIDE_STRING
};

template <typename T>
using Getter = DDS_ReturnCode_t (*)(const DDS_DynamicData *, T *, const char *,
                                    DDS_DynamicDataMemberId);
template <typename T>
using Setter = DDS_ReturnCode_t (*)(DDS_DynamicData *, const char *, DDS_DynamicDataMemberId, T);
template <typename T>
using ArraySetter = DDS_ReturnCode_t (*)(DDS_DynamicData *, const char *, DDS_DynamicDataMemberId,
                                         DDS_UnsignedLong, const T *);

// A kind whose value is a number, a character or a flag. Its accessors take the member by name, or
// (name NULL) by id, as those of xtypes/DynamicData.h do; setArray writes a whole sequence or array
// member of the kind. Its neutral value is zero.
template <DDS_TCKind K, typename T, ValueClass C, Getter<T> G, Setter<T> S, ArraySetter<T> A>
struct Scalar {
    static constexpr DDS_TCKind kind = K;
    static constexpr ValueClass valueClass = C;
    using Type = T;
    static constexpr Getter<T> get = G;
    static constexpr Setter<T> set = S;
    static constexpr ArraySetter<T> setArray = A;
    static constexpr T neutral() { return T{}; }
};

#define QEL_XTYPES_SCALAR(KIND, NAME, TYPE, CLASS)                                                 \
    Scalar<KIND, TYPE, ValueClass::CLASS, DDS_DynamicData_get_##NAME, DDS_DynamicData_set_##NAME,  \
           DDS_DynamicData_set_##NAME##_array>

using Boolean = QEL_XTYPES_SCALAR(DDS_TK_BOOLEAN, boolean, DDS_Boolean, BOOLEAN);
using Char = QEL_XTYPES_SCALAR(DDS_TK_CHAR, char, DDS_Char, CHARACTER);
using Wchar = QEL_XTYPES_SCALAR(DDS_TK_WCHAR, wchar, DDS_Wchar, WIDE_CHARACTER);
using Octet = QEL_XTYPES_SCALAR(DDS_TK_OCTET, octet, DDS_Octet, UNSIGNED);
using Int8 = QEL_XTYPES_SCALAR(DDS_TK_INT8, int8, DDS_Int8, SIGNED);
using UInt8 = QEL_XTYPES_SCALAR(DDS_TK_UINT8, uint8, DDS_UInt8, UNSIGNED);
using Short = QEL_XTYPES_SCALAR(DDS_TK_SHORT, short, DDS_Short, SIGNED);
using UShort = QEL_XTYPES_SCALAR(DDS_TK_USHORT, ushort, DDS_UnsignedShort, UNSIGNED);
using Long = QEL_XTYPES_SCALAR(DDS_TK_LONG, long, DDS_Long, SIGNED);
using ULong = QEL_XTYPES_SCALAR(DDS_TK_ULONG, ulong, DDS_UnsignedLong, UNSIGNED);
using LongLong = QEL_XTYPES_SCALAR(DDS_TK_LONGLONG, longlong, DDS_LongLong, SIGNED);
using ULongLong = QEL_XTYPES_SCALAR(DDS_TK_ULONGLONG, ulonglong, DDS_UnsignedLongLong, UNSIGNED);
using Float = QEL_XTYPES_SCALAR(DDS_TK_FLOAT, float, DDS_Float, FLOATING);
using Double = QEL_XTYPES_SCALAR(DDS_TK_DOUBLE, double, DDS_Double, FLOATING);
using LongDouble = QEL_XTYPES_SCALAR(DDS_TK_LONGDOUBLE, longdouble, DDS_LongDouble, FLOATING);
// An enumeration's value is the ordinal of its enumerator.
using Enum = QEL_XTYPES_SCALAR(DDS_TK_ENUM, long, DDS_Long, ENUMERATION);

#undef QEL_XTYPES_SCALAR

// Text of CharT: get gives a new string the caller frees (free) and leaves null on failure. Its
// neutral value is empty.
template <DDS_TCKind K, ValueClass C, typename CharT,
          DDS_ReturnCode_t (*G)(const DDS_DynamicData *, CharT **, DDS_UnsignedLong *, const char *,
                                DDS_DynamicDataMemberId),
          DDS_ReturnCode_t (*S)(DDS_DynamicData *, const char *, DDS_DynamicDataMemberId,
                                const CharT *),
          void (*F)(CharT *)>
struct Text {
    static constexpr DDS_TCKind kind = K;
    static constexpr ValueClass valueClass = C;
    using Type = CharT *;
    static DDS_ReturnCode_t get(const DDS_DynamicData *data, CharT **value, const char *name,
                                DDS_DynamicDataMemberId id) {
        DDS_UnsignedLong size = 0;
        *value = nullptr;
        DDS_ReturnCode_t rc = G(data, value, &size, name, id);
        if (rc != DDS_RETCODE_OK) {
            F(*value);
            *value = nullptr;
        }
        return rc;
    }
    static constexpr auto set = S;
    static constexpr auto free = F;
    static const CharT *neutral() {
        static const CharT empty[1] = {0};
        return empty;
    }
};

using String = Text<DDS_TK_STRING, ValueClass::STRING, char, DDS_DynamicData_get_string,
                    DDS_DynamicData_set_string, DDS_String_free>;
using Wstring = Text<DDS_TK_WSTRING, ValueClass::WIDE_STRING, DDS_Wchar,
                     DDS_DynamicData_get_wstring, DDS_DynamicData_set_wstring, DDS_Wstring_free>;

// Whether the kind's members are text (and so have no array setter).
template <typename Kind>
constexpr bool isText =
    Kind::valueClass == ValueClass::STRING || Kind::valueClass == ValueClass::WIDE_STRING;

// Every kind, one descriptor each.
using All = std::tuple<Boolean, Char, Wchar, Octet, Int8, UInt8, Short, UShort, Long, ULong,
                       LongLong, ULongLong, Float, Double, LongDouble, Enum, String, Wstring>;

// Calls `with` on the descriptor (a value of its type) of `kind`; false, with nothing called, for
// a kind that has none.
template <typename Visit> bool visit(DDS_TCKind kind, Visit &&with) {
    return std::apply(
        [&](auto... descriptor) {
            return ((kind == decltype(descriptor)::kind && (with(descriptor), true)) || ...);
        },
        All{});
}

} // namespace qel::xtypes::members
