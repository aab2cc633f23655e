// The DDS layer's uses of the type system.
#include "TypeGlue.hpp"

#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"
#include "xtypes/TypeObject.h"

namespace qel::dds::glue {

bool keyHash(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len, bool keyOnly,
             unsigned char out[16]) {
    DDS_KeyHash_t hash{};
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (DDS_TypeCode_get_key_hash_from_cdr_buffer(type, reinterpret_cast<const char *>(buf), len,
                                                  keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE,
                                                  &hash, &ex) != DDS_RETCODE_OK ||
        ex != DDS_NO_EXCEPTION_CODE)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = hash.value[i];
    return true;
}

bool encapsulationInfo(const unsigned char *buf, uint32_t len, DDS_DataRepresentationId_t &rep,
                       bool &bigEndian) {
    if (buf == nullptr || len < DDS_ENCAPSULATION_HEADER_SIZE || buf[0] != 0)
        return false;
    switch (buf[1]) {
    case DDS_ENCAPSULATION_ID_CDR_BE:
    case DDS_ENCAPSULATION_ID_CDR_LE:
    case DDS_ENCAPSULATION_ID_PL_CDR_BE:
    case DDS_ENCAPSULATION_ID_PL_CDR_LE:
        rep = DDS_XCDR_DATA_REPRESENTATION;
        break;
    case DDS_ENCAPSULATION_ID_CDR2_BE:
    case DDS_ENCAPSULATION_ID_CDR2_LE:
    case DDS_ENCAPSULATION_ID_D_CDR2_BE:
    case DDS_ENCAPSULATION_ID_D_CDR2_LE:
    case DDS_ENCAPSULATION_ID_PL_CDR2_BE:
    case DDS_ENCAPSULATION_ID_PL_CDR2_LE:
        rep = DDS_XCDR2_DATA_REPRESENTATION;
        break;
    default:
        return false;
    }
    bigEndian = (buf[1] & 1) == 0;
    return true;
}

bool keyOnlyBuffer(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len,
                   std::vector<unsigned char> &out) {
    DDS_DataRepresentationId_t rep;
    bool bigEndian;
    if (!encapsulationInfo(buf, len, rep, bigEndian))
        return false;
    DDS_DynamicData *sample = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    if (sample == nullptr)
        return false;
    bool ok = false;
    DDS_UnsignedLong size = 0;
    if (DDS_DynamicData_from_cdr_buffer(sample, reinterpret_cast<const char *>(buf), len) ==
            DDS_RETCODE_OK &&
        DDS_DynamicData_to_key_cdr_buffer(sample, nullptr, &size, rep, bigEndian) ==
            DDS_RETCODE_OK) {
        out.resize(size);
        ok = DDS_DynamicData_to_key_cdr_buffer(sample, reinterpret_cast<char *>(out.data()), &size,
                                               rep, bigEndian) == DDS_RETCODE_OK;
        out.resize(size);
    }
    DDS_DynamicData_delete(sample);
    return ok;
}

bool isKeyed(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    return type != nullptr && DDS_TypeCode_is_keyed(type, &ex) && ex == DDS_NO_EXCEPTION_CODE;
}

bool typesEqual(const DDS_TypeCode *a, const DDS_TypeCode *b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    return DDS_TypeCode_equal(a, b, &ex) && ex == DDS_NO_EXCEPTION_CODE;
}

DDS_TypeCode *cloneType(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *copy =
        DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? copy : nullptr;
}

void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (type != nullptr)
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

DDS_DataRepresentationId_t defaultRepresentation(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *base = type;
    // Aliases describe their original type's encoding.
    while (base != nullptr && DDS_TypeCode_kind(base, &ex) == DDS_TK_ALIAS)
        base = DDS_TypeCode_content_type(base, &ex);
    if (base == nullptr)
        return DDS_XCDR_DATA_REPRESENTATION;
    DDS_ExtensibilityKind kind = DDS_TypeCode_extensibility_kind(base, &ex);
    return (ex == DDS_NO_EXCEPTION_CODE && kind == DDS_FINAL_EXTENSIBILITY)
               ? DDS_XCDR_DATA_REPRESENTATION
               : DDS_XCDR2_DATA_REPRESENTATION;
}

bool typeObjectsOf(const DDS_TypeCode *type, std::vector<unsigned char> &typeInformation,
                   std::vector<unsigned char> &typeMapping) {
    DDS_TypeObject *objects = DDS_TypeObject_create_from_typecode(type);
    if (objects == nullptr)
        return false;
    auto get = [objects](auto fn, std::vector<unsigned char> &out) {
        DDS_UnsignedLong length = 0;
        if (fn(objects, nullptr, &length) != DDS_RETCODE_OK || length == 0)
            return false;
        out.resize(length);
        if (fn(objects, reinterpret_cast<char *>(out.data()), &length) != DDS_RETCODE_OK)
            return false;
        out.resize(length);
        return true;
    };
    bool ok = get(DDS_TypeObject_get_type_information, typeInformation) &&
              get(DDS_TypeObject_get_type_mapping, typeMapping);
    DDS_TypeObject_delete(objects);
    if (!ok) {
        typeInformation.clear();
        typeMapping.clear();
    }
    return ok;
}

DDS_TypeCode *typeCodeFromTypeObjects(const unsigned char *typeInformation, uint32_t infoSize,
                                      const unsigned char *typeMapping, uint32_t mapSize) {
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    if (factory == nullptr)
        return nullptr;
    char error[256] = "";
    DDS_TypeObject *objects = DDS_TypeObjectFactory_create_typeobject_from_type_information(
        factory, reinterpret_cast<const char *>(typeInformation), infoSize,
        reinterpret_cast<const char *>(typeMapping), mapSize, error, sizeof(error));
    DDS_TypeCode *type = objects != nullptr ? DDS_TypeObject_convert_to_typecode(objects) : nullptr;
    DDS_TypeObject_delete(objects);
    DDS_TypeObjectFactory_delete(factory);
    return type;
}

} // namespace qel::dds::glue
