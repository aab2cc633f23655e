// Writing one flattened field's value into a dynamic data sample, along the descriptor's chain
// of parent member ids.
#include "DrtLog.hpp"
#include "WalkSupport.hpp"

#include <cstring>

namespace {

// Both tests are needed: a struct member that happens to be called "length" is still written,
// because is_sequence_element must be set as well. A null name is no match.
bool is_length_field(const DRT_DynamicTypeMemberInfo *info) {
    return info->is_sequence_element && info->member_name != nullptr &&
           std::strcmp(info->member_name, "length") == 0;
}

// Goes by the name alone, so the callers below first make sure that they are dealing with a union.
// A null name is no match.
bool is_discriminator(const DRT_DynamicTypeMemberInfo *info) {
    return info->member_name != nullptr && std::strcmp(info->member_name, "_d") == 0;
}

// Writes a primitive or string value of `kind`; false in `supported` for any other kind.
DDS_ReturnCode_t write_primitive(DDS_DynamicData *data, DDS_TCKind kind, const char *name,
                                 DDS_DynamicDataMemberId id,
                                 const DRT_DynamicDataFieldValueUnion &v, bool &supported) {
    // Stays the result when visit has no handler for `kind`; the caller tells that case from a
    // failed write by `supported`.
    DDS_ReturnCode_t rc = DDS_RETCODE_UNSUPPORTED;
    supported = qel::xtypes::members::visit(kind, [&](auto descriptor) {
        using Kind = decltype(descriptor);
        // The handler found for `kind` fixes the C++ type under which the value union is read, so
        // `kind` has to match what `v` holds.
        rc = Kind::set(data, name, id, drt::held<typename Kind::Type>(v));
    });
    return rc;
}

// Elements 1..count of the bound collection `data`, from a char or octet buffer.
DDS_ReturnCode_t write_bytes(DDS_DynamicData *data, DDS_TCKind element_kind, const void *bytes,
                             DDS_UnsignedLong count) {
    // An empty value may come without a buffer; a null buffer is an error when there are bytes to
    // copy.
    if (count > 0 && bytes == nullptr)
        return DDS_RETCODE_ERROR;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    for (DDS_UnsignedLong i = 0; i < count && rc == DDS_RETCODE_OK; ++i) {
        // Element ids start at 1 and buffer positions at 0: bytes[0] goes to id 1, bytes[4] to id
        // 5. A failed write ends the loop, and the elements before it keep their new values.
        auto id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        // A kind other than char is written as octets, so the caller must let through just these
        // two, as DRT_DynamicData_set_data_value does.
        rc = element_kind == DDS_TK_CHAR
                 ? DDS_DynamicData_set_char(data, nullptr, id,
                                            static_cast<const DDS_Char *>(bytes)[i])
                 : DDS_DynamicData_set_octet(data, nullptr, id,
                                             static_cast<const DDS_Octet *>(bytes)[i]);
    }
    return rc;
}

// The member is addressed by name with id 0, and its kind is taken from the value rather than from
// `info`. A discriminator is reported as written although nothing is stored.
DDS_ReturnCode_t write_union_member(DDS_DynamicData *data, const DRT_DynamicDataFieldValue *value,
                                    const DRT_DynamicTypeMemberInfo *info) {
    // A union's discriminator follows the member written.
    if (is_discriminator(info))
        return DDS_RETCODE_OK;
    bool supported;
    DDS_ReturnCode_t rc =
        write_primitive(data, value->kind, info->member_name, 0, value->value, supported);
    if (!supported) {
        DRT_LOG_EXCEPTION("Kind of member %s is not supported.\n", info->member_name);
        return DDS_RETCODE_UNSUPPORTED;
    }
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Error adding data to sample.\n");
    return rc;
}

} // namespace

extern "C" {

// What `data` stands for depends on the member's kind. For a sequence or array it is the
// collection itself, already bound, and the value goes into its elements. For other kinds it is
// the parent, and the id picks the member or element inside it.
DDS_ReturnCode_t DRT_DynamicData_set_data_value(DDS_DynamicData *data,
                                                const DRT_DynamicDataFieldValue *value,
                                                const DRT_DynamicTypeMemberInfo *info) {
    DRT_PRECONDITION(data == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(value == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(info == NULL, DDS_RETCODE_ERROR);
    // The descriptor of a sequence element carries an id one higher than the element has in the
    // bound sequence: member_id 3 writes element 2. Other members use their id unchanged.
    DDS_DynamicDataMemberId id = info->member_id - (info->is_sequence_element ? 1 : 0);
    DDS_ReturnCode_t rc;
    switch (info->member_kind) {
    case DDS_TK_SEQUENCE:
        if (info->element_kind != DDS_TK_CHAR && info->element_kind != DDS_TK_OCTET) {
            rc = DDS_RETCODE_ERROR;
            break;
        }
        {
            const void *bytes = nullptr;
            // Stays negative when the value has no sequence for this element kind, which keeps a
            // missing sequence apart from an empty one of length 0.
            DDS_Long length = -1;
            if (info->element_kind == DDS_TK_CHAR && value->value.cSeq != nullptr) {
                bytes = value->value.cSeq->_contiguous_buffer;
                length = value->value.cSeq->_length;
            } else if (info->element_kind == DDS_TK_OCTET && value->value.oSeq != nullptr) {
                bytes = value->value.oSeq->_contiguous_buffer;
                length = value->value.oSeq->_length;
            }
            // Checked before the clear below, so a missing value leaves the old elements in place.
            // A length of 0 passes and empties the sequence.
            if (length < 0) {
                rc = DDS_RETCODE_ERROR;
                break;
            }
            // The blob is the whole sequence: elements of an earlier value do not stay behind.
            rc = DDS_DynamicData_clear_all_members(data);
            if (rc == DDS_RETCODE_OK)
                rc = write_bytes(data, info->element_kind, bytes,
                                 static_cast<DDS_UnsignedLong>(length));
        }
        break;
    case DDS_TK_ARRAY: {
        if (info->element_kind != DDS_TK_CHAR && info->element_kind != DDS_TK_OCTET) {
            rc = DDS_RETCODE_ERROR;
            break;
        }
        // A short column writes what it holds and leaves the other elements as they are.
        DDS_UnsignedLong count = info->element_count;
        // An array_length of 0 sets no limit, and the buffer must then hold element_count items.
        // With an element_count of 8, an array_length of 5 writes 5 elements, while 0 or 12 writes
        // 8.
        if (value->array_length != 0 && value->array_length < count)
            count = value->array_length;
        const void *bytes = info->element_kind == DDS_TK_CHAR
                                ? static_cast<const void *>(value->value.cArr)
                                : static_cast<const void *>(value->value.oArr);
        rc = write_bytes(data, info->element_kind, bytes, count);
        break;
    }
    default: {
        bool supported;
        rc = write_primitive(data, info->member_kind, nullptr, id, value->value, supported);
        if (!supported) {
            DRT_LOG_EXCEPTION("Kind is not supported.\n");
            return DDS_RETCODE_UNSUPPORTED;
        }
        break;
    }
    }
    // The breaks above leave the switch and meet here, so a wrong element kind, a missing sequence
    // and a failed write share one log entry. An unsupported kind has returned already.
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Internal process to set data value to DDS_DynamicData instance.\n");
    return rc;
}

// Goes down one parent id per call: `level` counts the ids already used, and `data` is the member
// reached so far. With parents {2, 5}, level 0 binds member 2, level 1 binds member 5 inside it,
// and level 2 writes the value.
DDS_ReturnCode_t DRT_DynamicData_set_field_value_internal(
    const DRT_DynamicDataFieldValue *value, DDS_DynamicData *data,
    const DRT_DynamicTypeMemberInfo *info, const DRT_DynamicTypeMemberIdCollection *parents,
    DDS_UnsignedLong level) {
    DRT_PRECONDITION(value == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(data == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(info == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(parents == NULL, DDS_RETCODE_ERROR);
    // The chain is used up, so `data` directly holds the field. An empty chain ends here on the
    // first call.
    if (level >= parents->_count) {
        return DDS_DynamicData_get_type_kind(data) == DDS_TK_UNION
                   ? write_union_member(data, value, info)
                   : DRT_DynamicData_set_data_value(data, value, info);
    }
    DDS_DynamicDataMemberId id = parents->_members_id[level];
    drt::Holder holder;
    if (holder.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc;
    if (DDS_DynamicData_get_type_kind(data) == DDS_TK_UNION) {
        // Branches are entered by name: binding one selects it.
        const DDS_TypeCode *type;
        DDS_TCKind kind;
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const char *name = nullptr;
        // Parent ids count from 1 and type code members from 0, so id 3 looks up the name at index
        // 2. An id of 0 would wrap around in the subtraction, hence the test; the name then stays
        // null and the walk fails below.
        if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) == DDS_RETCODE_OK && id > 0)
            name = DDS_TypeCode_member_name(type, static_cast<DDS_UnsignedLong>(id - 1), &ex);
        if (name == nullptr || ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        rc = DDS_DynamicData_bind_complex_member(data, holder.data, name, 0);
    } else {
        rc = DDS_DynamicData_bind_complex_member(data, holder.data, nullptr, id);
    }
    // With no member bound there is nothing to unbind, so this path returns directly, unlike the
    // ones after it.
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return rc;
    }
    if (DDS_DynamicData_get_type_kind(holder.data) == DDS_TK_UNION && is_discriminator(info)) {
        return drt::unbind(data, holder, DDS_RETCODE_OK);
    }
    // On return from the recursion the deeper levels have done their own unbinding, so each level
    // has just its own holder left to release.
    rc = DRT_DynamicData_set_field_value_internal(value, holder.data, info, parents, level + 1);
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Internal process to set field value failed.\n");
    // Reached after a failed write too, because the member must not stay bound to its parent; the
    // result of the walk goes along in `rc`.
    return drt::unbind(data, holder, rc);
}

// Entry point for one field. It drops what needs no write, then either walks the parent chain or,
// for a top-level field, writes straight into the sample.
DDS_ReturnCode_t DRT_DynamicData_set_field_value(DDS_DynamicData *sample,
                                                 const DRT_DynamicDataFieldValue *value,
                                                 const DRT_DynamicTypeMemberInfo *info) {
    DRT_PRECONDITION(sample == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(value == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(info == NULL, DDS_RETCODE_ERROR);
    // A value without a kind is skipped with a warning and counts as success, so the member keeps
    // what it had.
    if (value->kind == DDS_TK_NULL) {
        DRT_LOG_WARNING("Tried to assign a value to a DDS_TK_NULL kind field.\n");
        return DDS_RETCODE_OK;
    }
    // A sequence's length follows from the elements written into it.
    if (is_length_field(info))
        return DDS_RETCODE_OK;
    DDS_ReturnCode_t rc;
    if (info->parents_id._count > 0) {
        rc = DRT_DynamicData_set_field_value_internal(value, sample, info, &info->parents_id, 0);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Internal process to set field value failed.\n");
    } else if (DDS_DynamicData_get_type_kind(sample) == DDS_TK_UNION) {
        rc = write_union_member(sample, value, info);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to set value for member of type union.\n");
    } else {
        rc = DRT_DynamicData_set_data_value(sample, value, info);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to set a value in a field.\n");
    }
    return rc;
}

} // extern "C"
