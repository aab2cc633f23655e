// Filling a sample with neutral values for every member its type declares.
#include "SampleInitializer.hpp"

#include "DrtLog.hpp"
#include "WalkSupport.hpp"

#include <cstdlib>
#include <vector>

namespace {

// The elements a sequence of `bound` is filled with.
DDS_Long fill_length(DDS_UnsignedLong bound) {
    if (bound >= 0x7FFFFFFFu)
        return 0; // unbounded: nothing says how many
    return static_cast<DDS_Long>(bound < DRT_SEQUENCE_EXPANSION_MAX ? bound
                                                                    : DRT_SEQUENCE_EXPANSION_MAX);
}

// A zero-filled sequence of `length` elements written as the member, through Seq's operations.
template <typename Seq, DDS_Boolean (*Initialize)(Seq *),
          DDS_Boolean (*EnsureLength)(Seq *, DDS_Long, DDS_Long), DDS_Boolean (*Finalize)(Seq *),
          DDS_ReturnCode_t (*Set)(DDS_DynamicData *, const char *, DDS_DynamicDataMemberId,
                                  const Seq *)>
DDS_ReturnCode_t write_zero_sequence(DDS_DynamicData *sample, const char *name,
                                     DDS_DynamicDataMemberId id, DDS_Long length) {
    Seq seq;
    if (!Initialize(&seq)) {
        DRT_LOG_EXCEPTION("Failed to initialize sequence.\n");
        return DDS_RETCODE_ERROR;
    }
    // New elements are zeroed.
    if (!EnsureLength(&seq, length, length)) {
        DRT_LOG_EXCEPTION("Failed to ensure sequence length.\n");
        Finalize(&seq);
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = Set(sample, name, name != nullptr ? 0 : id, &seq);
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Failed to set value to sequence.\n");
    if (!Finalize(&seq)) {
        DRT_LOG_EXCEPTION("Failed to finalize sequence.\n");
        return rc != DDS_RETCODE_OK ? rc : DDS_RETCODE_ERROR;
    }
    return rc;
}

#define QEL_ZERO_SEQUENCE(SEQ, NAME)                                                               \
    write_zero_sequence<SEQ, SEQ##_initialize, SEQ##_ensure_length, SEQ##_finalize,                \
                        DDS_DynamicData_set_##NAME##_seq>

// Writes a primitive sequence of `length` zeros; false in `handled` for other element kinds.
DDS_ReturnCode_t write_primitive_sequence(DDS_DynamicData *sample, const char *name,
                                          DDS_DynamicDataMemberId id, DDS_Long length,
                                          DDS_TCKind kind, bool &handled) {
    handled = true;
    switch (kind) {
    case DDS_TK_SHORT:
        return QEL_ZERO_SEQUENCE(DDS_ShortSeq, short)(sample, name, id, length);
    case DDS_TK_USHORT:
        return QEL_ZERO_SEQUENCE(DDS_UnsignedShortSeq, ushort)(sample, name, id, length);
    case DDS_TK_LONG:
    case DDS_TK_ENUM:
        return QEL_ZERO_SEQUENCE(DDS_LongSeq, long)(sample, name, id, length);
    case DDS_TK_ULONG:
        return QEL_ZERO_SEQUENCE(DDS_UnsignedLongSeq, ulong)(sample, name, id, length);
    case DDS_TK_FLOAT:
        return QEL_ZERO_SEQUENCE(DDS_FloatSeq, float)(sample, name, id, length);
    case DDS_TK_DOUBLE:
        return QEL_ZERO_SEQUENCE(DDS_DoubleSeq, double)(sample, name, id, length);
    case DDS_TK_BOOLEAN:
        return QEL_ZERO_SEQUENCE(DDS_BooleanSeq, boolean)(sample, name, id, length);
    case DDS_TK_CHAR:
        return QEL_ZERO_SEQUENCE(DDS_CharSeq, char)(sample, name, id, length);
    case DDS_TK_OCTET:
        return QEL_ZERO_SEQUENCE(DDS_OctetSeq, octet)(sample, name, id, length);
    case DDS_TK_LONGLONG:
        return QEL_ZERO_SEQUENCE(DDS_LongLongSeq, longlong)(sample, name, id, length);
    case DDS_TK_ULONGLONG:
        return QEL_ZERO_SEQUENCE(DDS_UnsignedLongLongSeq, ulonglong)(sample, name, id, length);
    case DDS_TK_LONGDOUBLE:
        return QEL_ZERO_SEQUENCE(DDS_LongDoubleSeq, longdouble)(sample, name, id, length);
    case DDS_TK_WCHAR:
        return QEL_ZERO_SEQUENCE(DDS_WcharSeq, wchar)(sample, name, id, length);
    case DDS_TK_INT8:
        return QEL_ZERO_SEQUENCE(DDS_Int8Seq, int8)(sample, name, id, length);
    case DDS_TK_UINT8:
        return QEL_ZERO_SEQUENCE(DDS_UInt8Seq, uint8)(sample, name, id, length);
    default:
        handled = false;
        return DDS_RETCODE_OK;
    }
}
#undef QEL_ZERO_SEQUENCE

// Writes `count` zero elements of a primitive array; false in `handled` for other kinds.
DDS_ReturnCode_t write_primitive_array(DDS_DynamicData *sample, const char *name,
                                       DDS_DynamicDataMemberId id, DDS_UnsignedLong count,
                                       DDS_TCKind kind, bool &handled) {
    handled = true;
    // Large enough for any primitive, long double included; zero in every width.
    std::vector<DDS_LongDouble> zeros(count > 0 ? count : 1);
    const void *z = zeros.data();
    switch (kind) {
    case DDS_TK_SHORT:
        return DDS_DynamicData_set_short_array(sample, name, id, count,
                                               static_cast<const DDS_Short *>(z));
    case DDS_TK_USHORT:
        return DDS_DynamicData_set_ushort_array(sample, name, id, count,
                                                static_cast<const DDS_UnsignedShort *>(z));
    case DDS_TK_LONG:
        return DDS_DynamicData_set_long_array(sample, name, id, count,
                                              static_cast<const DDS_Long *>(z));
    case DDS_TK_ULONG:
    case DDS_TK_ENUM:
        return DDS_DynamicData_set_ulong_array(sample, name, id, count,
                                               static_cast<const DDS_UnsignedLong *>(z));
    case DDS_TK_FLOAT:
        return DDS_DynamicData_set_float_array(sample, name, id, count,
                                               static_cast<const DDS_Float *>(z));
    case DDS_TK_DOUBLE:
        return DDS_DynamicData_set_double_array(sample, name, id, count,
                                                static_cast<const DDS_Double *>(z));
    case DDS_TK_BOOLEAN:
        return DDS_DynamicData_set_boolean_array(sample, name, id, count,
                                                 static_cast<const DDS_Boolean *>(z));
    case DDS_TK_CHAR:
        return DDS_DynamicData_set_char_array(sample, name, id, count,
                                              static_cast<const DDS_Char *>(z));
    case DDS_TK_OCTET:
        return DDS_DynamicData_set_octet_array(sample, name, id, count,
                                               static_cast<const DDS_Octet *>(z));
    case DDS_TK_LONGLONG:
        return DDS_DynamicData_set_longlong_array(sample, name, id, count,
                                                  static_cast<const DDS_LongLong *>(z));
    case DDS_TK_ULONGLONG:
        return DDS_DynamicData_set_ulonglong_array(sample, name, id, count,
                                                   static_cast<const DDS_UnsignedLongLong *>(z));
    case DDS_TK_LONGDOUBLE:
        return DDS_DynamicData_set_longdouble_array(sample, name, id, count, zeros.data());
    case DDS_TK_WCHAR:
        return DDS_DynamicData_set_wchar_array(sample, name, id, count,
                                               static_cast<const DDS_Wchar *>(z));
    case DDS_TK_INT8:
        return DDS_DynamicData_set_int8_array(sample, name, id, count,
                                              static_cast<const DDS_Int8 *>(z));
    case DDS_TK_UINT8:
        return DDS_DynamicData_set_uint8_array(sample, name, id, count,
                                               static_cast<const DDS_UInt8 *>(z));
    default:
        handled = false;
        return DDS_RETCODE_OK;
    }
}

// Fills `count` elements of the collection member named or numbered (name NULL) by `name`/`id`,
// whose elements are of `element_type`, neither primitive nor string.
DDS_ReturnCode_t fill_complex_elements(DDS_DynamicData *sample, const char *name,
                                       DDS_DynamicDataMemberId id, DDS_UnsignedLong count,
                                       const DDS_TypeCode *element_type, DDS_TCKind element_kind) {
    drt::Holder collection, element;
    if (collection.data == nullptr || element.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = DDS_DynamicData_bind_complex_member(sample, collection.data, name,
                                                              name != nullptr ? 0 : id);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return rc;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    for (DDS_UnsignedLong i = 0; i < count && rc == DDS_RETCODE_OK; ++i) {
        auto element_id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        switch (element_kind) {
        case DDS_TK_STRING:
        case DDS_TK_WSTRING: {
            static const DDS_Wchar empty_wide[1] = {0};
            rc =
                element_kind == DDS_TK_STRING
                    ? DDS_DynamicData_set_string(collection.data, nullptr, element_id, "")
                    : DDS_DynamicData_set_wstring(collection.data, nullptr, element_id, empty_wide);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION(element_kind == DDS_TK_STRING
                                      ? "Failed to set value for member of type string.\n"
                                      : "Failed to set value for member of type wstring.\n");
            break;
        }
        case DDS_TK_SEQUENCE: {
            const DDS_TypeCode *inner;
            DDS_TCKind inner_kind;
            DDS_UnsignedLong bound = DDS_TypeCode_length(element_type, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE) {
                DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
                rc = DDS_RETCODE_ERROR;
                break;
            }
            if ((rc = DRT_DynamicData_dealias_content_type(element_type, &inner, &inner_kind)) !=
                DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
                break;
            }
            rc = DRT_DynamicData_add_sequence(collection.data, nullptr, element_id,
                                              fill_length(bound), inner_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add sequence to sample.\n");
            break;
        }
        case DDS_TK_ARRAY: {
            const DDS_TypeCode *inner;
            DDS_TCKind inner_kind;
            if ((rc = DRT_DynamicData_dealias_content_type(element_type, &inner, &inner_kind)) !=
                DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
                break;
            }
            rc = DRT_DynamicData_add_array(collection.data, nullptr, i, element_type, inner_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add array to sample.\n");
            break;
        }
        case DDS_TK_STRUCT:
        case DDS_TK_UNION:
        case DDS_TK_VALUE:
            rc = DDS_DynamicData_bind_complex_member(collection.data, element.data, nullptr,
                                                     element_id);
            if (rc != DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
                break;
            }
            rc = DRT_DynamicData_initialize_sample(element.data);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
            rc = drt::unbind(collection.data, element, rc);
            break;
        default:
            DRT_LOG_EXCEPTION("Kind is not supported.\n");
            rc = DDS_RETCODE_ERROR;
            break;
        }
    }
    return drt::unbind(sample, collection, rc);
}

} // namespace

DDS_ReturnCode_t DRT_DynamicData_add_data(DDS_DynamicData *sample, DDS_TCKind kind,
                                          const char *name) {
    static const DDS_Wchar empty_wide[1] = {0};
    DDS_ReturnCode_t rc;
    switch (kind) {
    case DDS_TK_SHORT:
        rc = DDS_DynamicData_set_short(sample, name, 0, 0);
        break;
    case DDS_TK_USHORT:
        rc = DDS_DynamicData_set_ushort(sample, name, 0, 0);
        break;
    case DDS_TK_LONG:
    case DDS_TK_ENUM:
        rc = DDS_DynamicData_set_long(sample, name, 0, 0);
        break;
    case DDS_TK_ULONG:
        rc = DDS_DynamicData_set_ulong(sample, name, 0, 0);
        break;
    case DDS_TK_LONGLONG:
        rc = DDS_DynamicData_set_longlong(sample, name, 0, 0);
        break;
    case DDS_TK_ULONGLONG:
        rc = DDS_DynamicData_set_ulonglong(sample, name, 0, 0);
        break;
    case DDS_TK_INT8:
        rc = DDS_DynamicData_set_int8(sample, name, 0, 0);
        break;
    case DDS_TK_UINT8:
        rc = DDS_DynamicData_set_uint8(sample, name, 0, 0);
        break;
    case DDS_TK_FLOAT:
        rc = DDS_DynamicData_set_float(sample, name, 0, 0.0f);
        break;
    case DDS_TK_DOUBLE:
        rc = DDS_DynamicData_set_double(sample, name, 0, 0.0);
        break;
    case DDS_TK_LONGDOUBLE:
        rc = DDS_DynamicData_set_longdouble(sample, name, 0, 0.0L);
        break;
    case DDS_TK_BOOLEAN:
        rc = DDS_DynamicData_set_boolean(sample, name, 0, DDS_BOOLEAN_FALSE);
        break;
    case DDS_TK_CHAR:
        rc = DDS_DynamicData_set_char(sample, name, 0, 0);
        break;
    case DDS_TK_OCTET:
        rc = DDS_DynamicData_set_octet(sample, name, 0, 0);
        break;
    case DDS_TK_WCHAR:
        rc = DDS_DynamicData_set_wchar(sample, name, 0, 0);
        break;
    case DDS_TK_STRING:
        rc = DDS_DynamicData_set_string(sample, name, 0, "");
        break;
    case DDS_TK_WSTRING:
        rc = DDS_DynamicData_set_wstring(sample, name, 0, empty_wide);
        break;
    default:
        DRT_LOG_EXCEPTION("Kind of member %s is not supported.\n", name != nullptr ? name : "");
        return DDS_RETCODE_UNSUPPORTED;
    }
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Error adding data to sample.\n");
    return rc;
}

DDS_ReturnCode_t DRT_DynamicData_add_sequence(DDS_DynamicData *sample, const char *member_name,
                                              DDS_DynamicDataMemberId member_id, DDS_Long length,
                                              DDS_TCKind element_kind) {
    if (length < 0)
        length = 0;
    bool handled;
    DDS_ReturnCode_t rc =
        write_primitive_sequence(sample, member_name, member_id, length, element_kind, handled);
    if (handled)
        return rc;
    // The element type is the bound sequence's content, once bound.
    const DDS_TypeCode *sequence_type = nullptr;
    rc = DDS_DynamicData_get_member_type(sample, &sequence_type, member_name,
                                         member_name != nullptr ? 0 : member_id);
    const DDS_TypeCode *element_type;
    DDS_TCKind kind;
    if (rc != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_with_type(&sequence_type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(sequence_type, &element_type, &kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return rc != DDS_RETCODE_OK ? rc : DDS_RETCODE_ERROR;
    }
    return fill_complex_elements(sample, member_name, member_id,
                                 static_cast<DDS_UnsignedLong>(length), element_type, kind);
}

DDS_ReturnCode_t DRT_DynamicData_add_array(DDS_DynamicData *sample, const char *member_name,
                                           DDS_UnsignedLong index, const DDS_TypeCode *array_type,
                                           DDS_TCKind element_kind) {
    auto id = static_cast<DDS_DynamicDataMemberId>(index + 1u);
    DDS_TCKind kind;
    const DDS_TypeCode *element_type;
    if (DRT_DynamicData_dealias_with_type(&array_type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(array_type, &element_type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong count = DDS_TypeCode_element_count(array_type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    bool handled;
    DDS_ReturnCode_t rc = write_primitive_array(
        sample, member_name, member_name != nullptr ? 0 : id, count, element_kind, handled);
    if (handled) {
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to set value for member in sample.\n");
        return rc;
    }
    return fill_complex_elements(sample, member_name, id, count, element_type, element_kind);
}

DDS_ReturnCode_t DRT_DynamicData_initialize_data(DDS_DynamicData *sample,
                                                 const DDS_TypeCode *member_type,
                                                 const char *member_name, DDS_TCKind member_kind) {
    DDS_ReturnCode_t rc;
    if (DRT_DynamicType_is_primitive(member_kind)) {
        rc = DRT_DynamicData_add_data(sample, member_kind, member_name);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to add data.\n");
        return rc;
    }
    switch (member_kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_UNION:
    case DDS_TK_VALUE: {
        drt::Holder holder;
        if (holder.data == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
            return DDS_RETCODE_ERROR;
        }
        // Binding a union's branch by name selects it.
        rc = DDS_DynamicData_bind_complex_member(sample, holder.data, member_name, 0);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
            return rc;
        }
        rc = DRT_DynamicData_initialize_sample(holder.data);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
        return drt::unbind(sample, holder, rc);
    }
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY: {
        const DDS_TypeCode *element_type;
        DDS_TCKind element_kind;
        rc = DRT_DynamicData_dealias_content_type(member_type, &element_type, &element_kind);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return rc;
        }
        if (member_kind == DDS_TK_ARRAY) {
            rc = DRT_DynamicData_add_array(sample, member_name, 0xFFFFFFFFu, member_type,
                                           element_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add array to sample.\n");
            return rc;
        }
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_UnsignedLong bound = DDS_TypeCode_length(member_type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        rc = DRT_DynamicData_add_sequence(sample, member_name, 0, fill_length(bound), element_kind);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to add sequence to sample.\n");
        return rc;
    }
    default:
        DRT_LOG_EXCEPTION("Kind of member %s is not supported.\n", member_name);
        return DDS_RETCODE_UNSUPPORTED;
    }
}

DDS_ReturnCode_t DRT_DynamicData_initialize_union(DDS_DynamicData *sample, DDS_UnsignedLong index) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    if (DDS_DynamicData_get_type_kind(sample) != DDS_TK_UNION ||
        DRT_DynamicData_dealias_dynamic_data(sample, &type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Tried to initialize union on incorrect kind.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *name = DDS_TypeCode_member_name(type, index, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *member_type;
    DDS_TCKind member_kind;
    DDS_ReturnCode_t rc =
        DRT_DynamicData_dealias_member_type(type, index, &member_type, &member_kind);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return rc;
    }
    // Writing a member selects it and the discriminator follows; whole collections are written
    // into a selected branch only, so binding selects theirs first.
    if (member_kind == DDS_TK_SEQUENCE || member_kind == DDS_TK_ARRAY) {
        drt::Holder holder;
        if (holder.data == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
            return DDS_RETCODE_ERROR;
        }
        if ((rc = DDS_DynamicData_bind_complex_member(sample, holder.data, name, 0)) !=
            DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
            return rc;
        }
        if ((rc = drt::unbind(sample, holder, rc)) != DDS_RETCODE_OK)
            return rc;
    }
    return DRT_DynamicData_initialize_data(sample, member_type, name, member_kind);
}

DDS_ReturnCode_t DRT_DynamicData_initialize_struct(DDS_DynamicData *sample,
                                                   const DDS_TypeCode *type) {
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to get type-code concrete base type\n");
        return DDS_RETCODE_ERROR;
    }
    if (base != nullptr && DRT_DynamicData_initialize_struct(sample, base) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member count from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    // A member that cannot be filled does not keep the others from being filled; the first
    // failure is the result.
    DDS_ReturnCode_t result = DDS_RETCODE_OK;
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        const char *name = DDS_TypeCode_member_name(type, i, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        const DDS_TypeCode *member_type;
        DDS_TCKind member_kind;
        DDS_ReturnCode_t rc =
            DRT_DynamicData_dealias_member_type(type, i, &member_type, &member_kind);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return rc;
        }
        rc = DRT_DynamicData_initialize_data(sample, member_type, name, member_kind);
        if (result == DDS_RETCODE_OK)
            result = rc;
    }
    return result;
}

DDS_ReturnCode_t DRT_DynamicData_initialize_sample(DDS_DynamicData *sample) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    DDS_ReturnCode_t rc = DRT_DynamicData_dealias_dynamic_data(sample, &type, &kind);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return rc;
    }
    switch (kind) {
    case DDS_TK_UNION:
        return DRT_DynamicData_initialize_union(sample, 0);
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        return DRT_DynamicData_initialize_struct(sample, type);
    default:
        return DDS_RETCODE_OK;
    }
}
