// Alias resolution, member counts and member holders shared by the walks, the writer, the reader,
// the initialiser and the printer.
#include "DrtLog.hpp"

#include "xtypes/MemberKinds.hpp"

namespace {

// The library's fixed dynamic data property.
const DDS_DynamicDataProperty_t kDrtProperty = {0,
                                                1073741824,
                                                1024,
                                                DDS_BOOLEAN_TRUE,
                                                DDS_DYNAMIC_DATA_STRING_ENCODING_UTF_8_KIND,
                                                DDS_BOOLEAN_FALSE};

// Follows `type` through aliases in place.
DDS_ReturnCode_t resolve(const DDS_TypeCode **type, DDS_TCKind *kind) {
    // Both outputs are rewritten on each pass: for an alias of an alias of a structure, `*type`
    // moves twice and ends on the structure with its kind in `*kind`. After a failure they may
    // stand at an intermediate alias, so use them only on success.
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    for (;;) {
        *kind = DDS_TypeCode_kind(*type, &ex);
        // Tested before the kind is compared, since a kind from a failed call means nothing.
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve kind from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        if (*kind != DDS_TK_ALIAS)
            return DDS_RETCODE_OK;
        *type = DDS_TypeCode_content_type(*type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve content type from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
    }
}

} // namespace

extern "C" {

// A kind is primitive when `visit` has a case for it. The visitor does nothing and only the result
// counts, so a kind added to that table becomes a leaf in every walk that asks here.
DDS_Boolean DRT_DynamicType_is_primitive(DDS_TCKind kind) {
    return qel::xtypes::members::visit(kind, [](auto) {}) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}

// `content_type` is both input and output: the caller's pointer is replaced by the resolved type.
// Callers that need the alias itself must keep a copy.
DDS_ReturnCode_t DRT_DynamicData_dealias_with_type(const DDS_TypeCode **content_type,
                                                   DDS_TCKind *content_kind) {
    if (content_type == nullptr || *content_type == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (content_kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content kind.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(content_type, content_kind);
}

// Works in place like `DRT_DynamicData_dealias_with_type`, with messages that speak of a member.
DDS_ReturnCode_t DRT_DynamicData_dealias_member_type_v2(const DDS_TypeCode **member_type,
                                                        DDS_TCKind *member_kind) {
    if (member_type == nullptr || *member_type == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (member_kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member kind.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(member_type, member_kind);
}

// Steps from a sequence or array to its element type, then through the element's aliases. `type`
// itself must already be resolved: the content of an alias is the type it names, so an alias
// passed in would yield the sequence, not its element.
DDS_ReturnCode_t DRT_DynamicData_dealias_content_type(const DDS_TypeCode *type,
                                                      const DDS_TypeCode **content_type,
                                                      DDS_TCKind *content_kind) {
    if (content_type == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (content_kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content kind.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    *content_type = DDS_TypeCode_content_type(type, &ex);
    // A null content type counts as a failure, because `resolve` expects a type to start from.
    if (ex != DDS_NO_EXCEPTION_CODE || *content_type == nullptr) {
        DRT_LOG_EXCEPTION("Failed to retrieve content type from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(content_type, content_kind);
}

// Fetches the type of member `index` and follows its aliases, so callers can switch on the kind
// without an alias case.
DDS_ReturnCode_t DRT_DynamicData_dealias_member_type(const DDS_TypeCode *type,
                                                     DDS_UnsignedLong index,
                                                     const DDS_TypeCode **member_type,
                                                     DDS_TCKind *member_kind) {
    if (member_type == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (member_kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member kind.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    *member_type = DDS_TypeCode_member_type(type, index, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE || *member_type == nullptr) {
        DRT_LOG_EXCEPTION("Failed to retrieve member type from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(member_type, member_kind);
}

// A discriminator may be declared through an alias, so it is resolved like a member. `type` has to
// be the union itself, not an alias of it.
DDS_ReturnCode_t DRT_DynamicData_dealias_discriminator(const DDS_TypeCode *type,
                                                       const DDS_TypeCode **disc_type,
                                                       DDS_TCKind *disc_kind) {
    if (disc_type == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (disc_kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for content kind.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    *disc_type = DDS_TypeCode_discriminator_type(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE || *disc_type == nullptr) {
        DRT_LOG_EXCEPTION("Failed to retrieve discriminator from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(disc_type, disc_kind);
}

// Starts from the type bound to a sample. The null check covers a sample that reports no type.
DDS_ReturnCode_t DRT_DynamicData_dealias_dynamic_data(const DDS_DynamicData *dd_type,
                                                      const DDS_TypeCode **type_code,
                                                      DDS_TCKind *kind) {
    if (type_code == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member type.\n");
        return DDS_RETCODE_ERROR;
    }
    if (kind == nullptr) {
        DRT_LOG_EXCEPTION("Null value for member kind.\n");
        return DDS_RETCODE_ERROR;
    }
    *type_code = DDS_DynamicData_get_type(dd_type);
    if (*type_code == nullptr) {
        DRT_LOG_EXCEPTION("Failed to retrieve kind from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    return resolve(type_code, kind);
}

// Adds the members of the whole inheritance chain: a base with 2 members and a derived type with 3
// give 5. A failure also returns 0, so callers must look at `*ex` to tell it from a type without
// members.
DDS_UnsignedLong DRT_DynamicType_total_member_count(const DDS_TypeCode *type,
                                                    DDS_ExceptionCode_t *ex) {
    if (type == nullptr) {
        RECORDERLog_preconditionFailed(RECORDER_SUBMODULE_MASK_ALL, "NULL type-code");
        return 0;
    }
    if (ex == nullptr) {
        RECORDERLog_preconditionFailed(RECORDER_SUBMODULE_MASK_ALL, "NULL exception code pointer");
        return 0;
    }
    DDS_TCKind kind;
    // `resolve` keeps its exception code to itself, so a failure is passed on to the caller by
    // hand.
    if (resolve(&type, &kind) != DDS_RETCODE_OK) {
        *ex = DDS_BAD_TYPECODE_SYSTEM_EXCEPTION_CODE;
        return 0;
    }
    DDS_UnsignedLong count = 0;
    // Other kinds, unions among them, have no base to ask for and count only their own members.
    if (kind == DDS_TK_VALUE || kind == DDS_TK_STRUCT) {
        // Our structs may inherit too: their ids continue the base's, as value types' do.
        const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(type, ex);
        if (*ex != DDS_NO_EXCEPTION_CODE)
            return 0;
        if (base != nullptr) {
            // The recursion adds the base's own bases, and an error anywhere in the chain ends the
            // count.
            count = DRT_DynamicType_total_member_count(base, ex);
            if (*ex != DDS_NO_EXCEPTION_CODE)
                return 0;
        }
    }
    DDS_UnsignedLong own = DDS_TypeCode_member_count(type, ex);
    return *ex != DDS_NO_EXCEPTION_CODE ? 0 : count + own;
}

// Creates a holder with no type bound to it yet. The caller owns it and must delete it.
DDS_DynamicData *DRT_DynamicType_custom_new(void) {
    return DDS_DynamicData_new(nullptr, &kDrtProperty);
}

// As above but bound to `type_code` from the start. Both use the same property, so holders made
// either way have the same limits and string encoding.
DDS_DynamicData *DRT_DynamicType_custom_new_with_tc(const DDS_TypeCode *type_code) {
    return DDS_DynamicData_new(type_code, &kDrtProperty);
}

} // extern "C"
