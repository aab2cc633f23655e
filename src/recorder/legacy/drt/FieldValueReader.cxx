// Reading one flattened field's value out of a dynamic data sample, along the descriptor's chain
// of parent member ids.
#include "DrtLog.hpp"
#include "WalkSupport.hpp"

#include <cstdlib>
#include <cstring>

namespace {

// An absent value is an ordinary result, so it goes to the debug log and not the exception log.
// Passing null to %s is undefined in C, hence the empty string; read_bytes relies on this because
// its elements have no name.
void optional_member_note(const char *name) {
    DRT_LOG_DEBUG("Found optional member not set: %s", name != nullptr ? name : "");
}

// Reads a primitive or string member by name or id into the record, whose kind becomes `kind`.
DDS_ReturnCode_t typed_read(const DDS_DynamicData *data, DDS_TCKind kind, const char *name,
                            DDS_DynamicDataMemberId id, DRT_DynamicDataFieldValue *val) {
    // Set before the getter runs, because the kind is what tells
    // DRT_DynamicDataFieldValue_finalize which pointer to free if the read fails.
    val->kind = kind;
    // Stays the result when visit finds no entry for the kind, since then the lambda never runs;
    // the record's kind drops back to DDS_TK_NULL in that case.
    DDS_ReturnCode_t rc = DDS_RETCODE_UNSUPPORTED;
    if (!qel::xtypes::members::visit(kind, [&](auto descriptor) {
            using Kind = decltype(descriptor);
            rc = Kind::get(data, drt::held<typename Kind::Type>(val->value), name, id);
        }))
        val->kind = DDS_TK_NULL;
    return rc;
}

// Every element of the char or octet collection `data`, one byte each, into `bytes`.
DDS_ReturnCode_t read_bytes(const DDS_DynamicData *data, DDS_TCKind element_kind, void *bytes,
                            DDS_UnsignedLong count) {
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        // Member ids of elements start at 1 and the buffer at 0: with i = 0, id 1 goes into
        // bytes[0].
        auto id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        DDS_ReturnCode_t rc =
            element_kind == DDS_TK_CHAR
                ? DDS_DynamicData_get_char(data, &static_cast<DDS_Char *>(bytes)[i], nullptr, id)
                : DDS_DynamicData_get_octet(data, &static_cast<DDS_Octet *>(bytes)[i], nullptr, id);
        // An element without data does not end the loop. Its byte keeps what the buffer already
        // held, which is zero for an array from calloc, and the function can still return OK.
        if (rc == DDS_RETCODE_NO_DATA) {
            optional_member_note(nullptr);
        } else if (rc != DDS_RETCODE_OK) {
            if (element_kind == DDS_TK_CHAR)
                DRT_LOG_EXCEPTION("Failed to get char from DDS_DynamicData instance.\n");
            else
                DRT_LOG_EXCEPTION("Failed to get octet from DDS_DynamicData instance.\n");
            // The first real error stops the copy halfway. The buffer already belongs to the
            // record, so the callers of read_blob finalize it instead of freeing it here.
            return rc;
        }
    }
    return DDS_RETCODE_OK;
}

// The whole char or octet collection `data` into a new sequence or array the record owns.
DDS_ReturnCode_t read_blob(const DDS_DynamicData *data, DDS_TCKind kind, DDS_TCKind element_kind,
                           DRT_DynamicDataFieldValue *val) {
    // Checked before anything is allocated, so a refused element type leaves the record as it was.
    if (element_kind != DDS_TK_CHAR && element_kind != DDS_TK_OCTET) {
        DRT_LOG_EXCEPTION(kind == DDS_TK_SEQUENCE ? "unsupported type in blob-based sequence field"
                                                  : "unsupported type in blob-based array field");
        return DDS_RETCODE_ERROR;
    }
    DDS_UnsignedLong count = DDS_DynamicData_get_member_count(data);
    void *bytes;
    if (kind == DDS_TK_SEQUENCE) {
        // Char and octet sequences share one layout: the record keeps the one its kind names.
        auto *seq = static_cast<DDS_CharSeq *>(std::malloc(sizeof(DDS_CharSeq)));
        if (seq == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
            return DDS_RETCODE_ERROR;
        }
        if (!DDS_CharSeq_initialize(seq)) {
            // The record does not know about seq yet, so this function has to free it itself.
            std::free(seq);
            DRT_LOG_EXCEPTION("Failed to initialize sequence.\n");
            return DDS_RETCODE_ERROR;
        }
        // From here the record owns the sequence. Storing it before the buffer grows means that a
        // failure below is cleaned up by the caller's finalize, without a free on each path.
        val->kind = DDS_TK_SEQUENCE;
        val->value.cSeq = seq;
        if (!DDS_CharSeq_ensure_length(seq, static_cast<DDS_Long>(count),
                                       static_cast<DDS_Long>(count))) {
            DRT_LOG_EXCEPTION("Failed to ensure sequence length.\n");
            return DDS_RETCODE_ERROR;
        }
        bytes = DDS_CharSeq_get_contiguous_buffer(seq);
    } else {
        // calloc may return null for a size of zero, which would look like a failed allocation, so
        // an empty array still asks for one byte. The record keeps only the pointer; a reader of
        // the array must get its length from elsewhere.
        bytes = std::calloc(count > 0 ? count : 1, 1);
        if (bytes == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
            return DDS_RETCODE_ERROR;
        }
        val->kind = DDS_TK_ARRAY;
        val->value.cArr = static_cast<DDS_Char *>(bytes);
    }
    return read_bytes(data, element_kind, bytes, count);
}

DDS_ReturnCode_t read_in_union(const DDS_DynamicData *data, DRT_DynamicDataFieldValue *val,
                               const char *name) {
    if (DDS_DynamicData_get_type_kind(data) != DDS_TK_UNION) {
        DRT_LOG_EXCEPTION("Failed to get union value on element that is not a union.\n");
        return DDS_RETCODE_UNSUPPORTED;
    }
    DRT_PRECONDITION(name == NULL, DDS_RETCODE_ERROR);
    DDS_DynamicDataMemberInfo selected;
    // A union holds one selected member at a time, so index 0 asks for that one.
    DDS_ReturnCode_t rc = DDS_DynamicData_get_member_info_by_index(data, &selected, 0);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to get member info by index from DDS_DynamicData instance.\n");
        val->kind = DDS_TK_NULL;
        return rc;
    }
    // The discriminator is not a member that can be fetched by name. Its kind comes from the
    // union's type with aliases resolved, and its value is taken from the id of the selected
    // member.
    if (std::strcmp(name, "_d") == 0) {
        const DDS_TypeCode *type;
        const DDS_TypeCode *disc;
        DDS_TCKind kind;
        // The order matters: the second call needs the type found by the first, and overwrites
        // kind, which until then is the union's own.
        if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) != DDS_RETCODE_OK ||
            DRT_DynamicData_dealias_discriminator(type, &disc, &kind) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return DDS_RETCODE_ERROR;
        }
        val->kind = kind;
        val->value.l = selected.member_id;
        return DDS_RETCODE_OK;
    }
    // Asking for a branch that is not selected is no error. If the sample holds "a" and the field
    // is "b", the answer is NO_DATA with a null kind.
    if (std::strcmp(name, selected.member_name) != 0) {
        val->kind = DDS_TK_NULL;
        return DDS_RETCODE_NO_DATA;
    }
    rc = typed_read(data, selected.member_kind, nullptr, selected.member_id, val);
    if (rc == DDS_RETCODE_NO_DATA) {
        optional_member_note(selected.member_name);
    } else if (rc != DDS_RETCODE_OK) {
        if (selected.member_kind == DDS_TK_STRING)
            DRT_LOG_EXCEPTION("Failed to get string from DDS_DynamicData instance.\n");
        else if (selected.member_kind == DDS_TK_WSTRING)
            DRT_LOG_EXCEPTION("Failed to get wstring from DDS_DynamicData instance.\n");
        DRT_LOG_EXCEPTION("Failed to get value from DDS_DynamicData instance.\n");
    }
    return rc;
}

// Reads one member of a struct, value type, sequence or array. Sequences need their ids translated
// first, because the flattened form puts a length field ahead of the elements; the ids of the
// other kinds are used as they are.
DDS_ReturnCode_t read_in_container(const DDS_DynamicData *data, DRT_DynamicDataFieldValue *val,
                                   const DRT_DynamicTypeMemberInfo *info) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    DDS_DynamicDataMemberId id = info->member_id;
    DDS_ReturnCode_t rc;
    if (kind == DDS_TK_SEQUENCE) {
        DDS_UnsignedLong count = DDS_DynamicData_get_member_count(data);
        if (id == 1) {
            // The length field holds what the sample holds, not the bound.
            val->kind = DDS_TK_LONG;
            val->value.l = static_cast<DDS_Long>(count);
            return DDS_RETCODE_OK;
        }
        // Id 1 was the length, so element n has flattened id n + 1. With 3 elements in the sample,
        // id 4 becomes 3 and reads the last one, while id 5 becomes 4 and gives NO_DATA.
        id -= 1;
        // The test for id < 1 comes before the cast, which would turn a negative id into a huge
        // unsigned number.
        if (count == 0 || id < 1 || static_cast<DDS_UnsignedLong>(id) > count)
            return DDS_RETCODE_NO_DATA;
    }
    if ((kind == DDS_TK_SEQUENCE || kind == DDS_TK_ARRAY) && info->is_blob) {
        rc = read_blob(data, kind, info->element_kind, val);
    } else {
        DDS_DynamicDataMemberInfo member;
        // The kind to read comes from the sample's own member info and then picks the getter in
        // typed_read.
        rc = DDS_DynamicData_get_member_info(data, &member, nullptr, id);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get member info from DDS_DynamicData instance.\n");
        } else {
            rc = typed_read(data, member.member_kind, nullptr, id, val);
        }
        if (rc == DDS_RETCODE_NO_DATA) {
            optional_member_note(info->member_name);
        } else if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get value from DDS_DynamicData instance.\n");
            // This prints the flattened id, not the shifted one: for the third element of a
            // sequence it shows 4, though id 3 was read.
            DRT_LOG_EXCEPTION("Member name: %s; member Id: %d", info->member_name, info->member_id);
        }
    }
    // NO_DATA skips the cleanup, so the record's kind may already name the member's type although
    // no value was read. Callers must go by the return code, not the kind.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_NO_DATA)
        DRT_DynamicDataFieldValue_finalize(val);
    return rc;
}

// Follows the parent ids one level per call and reads the field once they are used up. With
// parents 2 and 5, level 0 enters member 2, level 1 enters member 5 inside it, and level 2 reads.
// A field without parents is read straight from the sample.
DDS_ReturnCode_t descend(const DDS_DynamicData *data, DRT_DynamicDataFieldValue *val,
                         const DRT_DynamicTypeMemberInfo *info, DDS_UnsignedLong level) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (level == info->parents_id._count) {
        switch (kind) {
        case DDS_TK_UNION:
            return read_in_union(data, val, info->member_name);
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY:
            // A blob field stands for the whole collection, so its member id is not used and no
            // length field is involved.
            if (info->is_blob) {
                DDS_ReturnCode_t rc = read_blob(data, kind, info->element_kind, val);
                if (rc != DDS_RETCODE_OK)
                    DRT_DynamicDataFieldValue_finalize(val);
                return rc;
            }
            return read_in_container(data, val, info);
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            return read_in_container(data, val, info);
        // The last container must be able to hold members; any other kind has nothing to look the
        // field up in.
        default:
            val->kind = DDS_TK_NULL;
            return DDS_RETCODE_UNSUPPORTED;
        }
    }
    DDS_DynamicDataMemberId id = info->parents_id._members_id[level];
    // Each level has its own holder, because the one above must stay bound while the deeper levels
    // read through it.
    drt::Holder holder;
    if (holder.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    // Binding changes nothing here: only members the sample has are entered.
    auto *source = const_cast<DDS_DynamicData *>(data);
    DDS_ReturnCode_t rc;
    // For a union the parent id is a position in the type, counted from 1: id 3 names the member
    // at index 2. The member is then looked up by name. Id 0 has no index and ends in the error
    // below.
    if (kind == DDS_TK_UNION) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const char *name =
            id > 0 ? DDS_TypeCode_member_name(type, static_cast<DDS_UnsignedLong>(id - 1), &ex)
                   : nullptr;
        if (name == nullptr || ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        // A branch that is not selected means the field is absent, not that the read failed.
        // Nothing is bound yet, so a plain return is enough.
        if (!DDS_DynamicData_member_exists(data, name, 0))
            return DDS_RETCODE_NO_DATA;
        rc = DDS_DynamicData_bind_complex_member(source, holder.data, name, 0);
    } else {
        if (!DDS_DynamicData_member_exists(data, nullptr, id))
            return DDS_RETCODE_NO_DATA;
        rc = DDS_DynamicData_bind_complex_member(source, holder.data, nullptr, id);
    }
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return rc;
    }
    // Once the bind has succeeded there must be no early return: success, NO_DATA and errors all
    // have to pass through unbind below.
    rc = descend(holder.data, val, info, level + 1);
    // NO_DATA is left out as an ordinary outcome. A real error is logged again at each level on
    // the way back up.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_NO_DATA)
        DRT_LOG_EXCEPTION("Internal process to get field value failed.\n");
    return drt::unbind(source, holder, rc);
}

} // namespace

extern "C" {

void DRT_DynamicDataFieldValue_initialize(DRT_DynamicDataFieldValue *val, DDS_TCKind, void *data) {
    if (val == nullptr || data != nullptr)
        return;
    // Clears the value along with the kind, so that no pointer in it starts out as garbage.
    std::memset(val, 0, sizeof *val);
    val->kind = DDS_TK_NULL;
}

// Frees whatever the kind says the record owns, so kind and value must always be changed together.
// Pointers and kind are reset afterwards, which makes a second call harmless.
void DRT_DynamicDataFieldValue_finalize(DRT_DynamicDataFieldValue *val) {
    if (val == nullptr)
        return;
    switch (val->kind) {
    case DDS_TK_STRING:
        DDS_String_free(val->value.pStr);
        val->value.pStr = nullptr;
        break;
    case DDS_TK_WSTRING:
        DDS_Wstring_free(val->value.pWstr);
        val->value.pWstr = nullptr;
        break;
    case DDS_TK_SEQUENCE:
        // The elements go first, then the header, which read_blob took from malloc. Octet
        // sequences take this path too, as they are stored as char sequences.
        if (val->value.cSeq != nullptr)
            DDS_CharSeq_finalize(val->value.cSeq);
        std::free(val->value.cSeq);
        val->value.cSeq = nullptr;
        break;
    case DDS_TK_ARRAY:
        std::free(val->value.cArr);
        val->value.cArr = nullptr;
        break;
    default:
        break;
    }
    val->kind = DDS_TK_NULL;
}

DDS_ReturnCode_t DRT_DynamicData_get_field_value(const DDS_DynamicData *sample,
                                                 DRT_DynamicDataFieldValue *val,
                                                 const DRT_DynamicTypeMemberInfo *info) {
    DRT_PRECONDITION(sample == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(val == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(info == NULL, DDS_RETCODE_ERROR);
    // This forgets the old value without freeing it. A record that still owns a string, sequence
    // or array must be finalized before it is used for another read.
    val->kind = DDS_TK_NULL;
    return descend(sample, val, info, 0);
}

} // extern "C"
