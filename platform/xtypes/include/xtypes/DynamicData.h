#ifndef XTYPES_DYNAMICDATA_H
#define XTYPES_DYNAMICDATA_H

/* Samples of a type known only at run time. A member is named by name, or (name NULL) by member
 * id; in sequences and arrays the id is the 1-based element index. Return code 0 is success. The
 * type code must outlive the samples made for it. */

#include "xtypes/TypeCode.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DDS_DynamicData DDS_DynamicData;
typedef DDS_Long DDS_DynamicDataMemberId;
#define DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED ((DDS_DynamicDataMemberId)0)

typedef enum { DDS_DYNAMIC_DATA_STRING_ENCODING_UTF_8_KIND = 0 } DDS_DynamicDataStringEncodingKind;

/* Sizing hints kept for callers that pass them; samples grow as needed. */
typedef struct DDS_DynamicDataProperty_t {
    DDS_Long buffer_initial_size;
    DDS_Long buffer_max_size;
    DDS_Long buffer_max_size_increment;
    DDS_Boolean buffer_check_size;
    DDS_DynamicDataStringEncodingKind string_character_encoding;
    DDS_Boolean base_one_indexing;
} DDS_DynamicDataProperty_t;

#define DDS_DynamicDataProperty_t_INITIALIZER                                                      \
    {                                                                                              \
        0, -1, 1024, DDS_BOOLEAN_TRUE, DDS_DYNAMIC_DATA_STRING_ENCODING_UTF_8_KIND,                \
            DDS_BOOLEAN_FALSE                                                                      \
    }
extern const DDS_DynamicDataProperty_t DDS_DYNAMIC_DATA_PROPERTY_DEFAULT;

typedef struct DDS_DynamicDataMemberInfo {
    DDS_DynamicDataMemberId member_id;
    const char *member_name;   /* points into the type code */
    DDS_Boolean member_exists; /* false for an absent optional member */
    DDS_TCKind member_kind;    /* aliases resolved */
    DDS_UnsignedLong element_count;
    DDS_TCKind element_kind; /* sequences and arrays; else DDS_TK_NULL */
} DDS_DynamicDataMemberInfo;

/* type NULL makes a holder that only views members through bind_complex_member. */
DDS_DynamicData *DDS_DynamicData_new(const DDS_TypeCode *type,
                                     const DDS_DynamicDataProperty_t *property);
void DDS_DynamicData_delete(DDS_DynamicData *self);
const DDS_TypeCode *DDS_DynamicData_get_type(const DDS_DynamicData *self);
DDS_TCKind DDS_DynamicData_get_type_kind(const DDS_DynamicData *self);

/* Message of the last failed call on this sample. */
const char *DDS_DynamicData_get_last_error(const DDS_DynamicData *self);

/* Every member back to its default; optional members absent, sequences empty. */
DDS_ReturnCode_t DDS_DynamicData_clear_all_members(DDS_DynamicData *self);
/* One member back to its default (absent when optional, empty when a sequence). */
DDS_ReturnCode_t DDS_DynamicData_clear_member(DDS_DynamicData *self, const char *member_name,
                                              DDS_DynamicDataMemberId member_id);
/* Deep copy; both must have equivalent types. */
DDS_ReturnCode_t DDS_DynamicData_copy(DDS_DynamicData *self, const DDS_DynamicData *src);
DDS_Boolean DDS_DynamicData_equal(const DDS_DynamicData *self, const DDS_DynamicData *other);
DDS_ReturnCode_t DDS_DynamicData_print(const DDS_DynamicData *self, FILE *fp, int indent);
/* The printed text; the caller frees it with DDS_String_free. */
char *DDS_DynamicData_to_string(const DDS_DynamicData *self);

/* Makes holder a view of a struct, union, sequence or array member of self; writes through it
 * change self. Binding makes an absent optional member present, selects the named union branch
 * and grows a sequence up to the element named. A holder whose member went away (another union
 * branch selected, the sequence shortened or cleared, self deleted) fails every call with
 * DDS_RETCODE_PRECONDITION_NOT_MET until it is unbound. */
DDS_ReturnCode_t DDS_DynamicData_bind_complex_member(DDS_DynamicData *self, DDS_DynamicData *holder,
                                                     const char *member_name,
                                                     DDS_DynamicDataMemberId member_id);
DDS_ReturnCode_t DDS_DynamicData_unbind_complex_member(DDS_DynamicData *self,
                                                       DDS_DynamicData *holder);

/* Members of a struct (present ones), elements of a collection, 0 or 1 for a union. */
DDS_UnsignedLong DDS_DynamicData_get_member_count(const DDS_DynamicData *self);
DDS_Boolean DDS_DynamicData_member_exists(const DDS_DynamicData *self, const char *member_name,
                                          DDS_DynamicDataMemberId member_id);
DDS_ReturnCode_t DDS_DynamicData_get_member_info(const DDS_DynamicData *self,
                                                 DDS_DynamicDataMemberInfo *info,
                                                 const char *member_name,
                                                 DDS_DynamicDataMemberId member_id);
/* By index among all members (base members first); of a union, index 0 is the selected one. */
DDS_ReturnCode_t DDS_DynamicData_get_member_info_by_index(const DDS_DynamicData *self,
                                                          DDS_DynamicDataMemberInfo *info,
                                                          DDS_UnsignedLong index);
DDS_ReturnCode_t DDS_DynamicData_get_member_type(const DDS_DynamicData *self,
                                                 const DDS_TypeCode **type, const char *member_name,
                                                 DDS_DynamicDataMemberId member_id);

/* Union discriminator. Setting it selects the branch it labels (default-valued). */
DDS_ReturnCode_t DDS_DynamicData_get_discriminator_value(const DDS_DynamicData *self,
                                                         DDS_Long *value);
DDS_ReturnCode_t DDS_DynamicData_set_discriminator_value(DDS_DynamicData *self, DDS_Long value);

#define QEL_DYNAMIC_DATA_ACCESSORS(NAME, TYPE)                                                     \
    DDS_ReturnCode_t DDS_DynamicData_set_##NAME(DDS_DynamicData *self, const char *member_name,    \
                                                DDS_DynamicDataMemberId member_id, TYPE value);    \
    DDS_ReturnCode_t DDS_DynamicData_get_##NAME(const DDS_DynamicData *self, TYPE *value,          \
                                                const char *member_name,                           \
                                                DDS_DynamicDataMemberId member_id);                \
    DDS_ReturnCode_t DDS_DynamicData_set_##NAME##_array(                                           \
        DDS_DynamicData *self, const char *member_name, DDS_DynamicDataMemberId member_id,         \
        DDS_UnsignedLong length, const TYPE *array);                                               \
    /* *length: room in array on entry, elements written on return. */                             \
    DDS_ReturnCode_t DDS_DynamicData_get_##NAME##_array(                                           \
        const DDS_DynamicData *self, TYPE *array, DDS_UnsignedLong *length,                        \
        const char *member_name, DDS_DynamicDataMemberId member_id);

QEL_DYNAMIC_DATA_ACCESSORS(short, DDS_Short)
QEL_DYNAMIC_DATA_ACCESSORS(long, DDS_Long)
QEL_DYNAMIC_DATA_ACCESSORS(ushort, DDS_UnsignedShort)
QEL_DYNAMIC_DATA_ACCESSORS(ulong, DDS_UnsignedLong)
QEL_DYNAMIC_DATA_ACCESSORS(float, DDS_Float)
QEL_DYNAMIC_DATA_ACCESSORS(double, DDS_Double)
QEL_DYNAMIC_DATA_ACCESSORS(boolean, DDS_Boolean)
QEL_DYNAMIC_DATA_ACCESSORS(char, DDS_Char)
QEL_DYNAMIC_DATA_ACCESSORS(octet, DDS_Octet)
QEL_DYNAMIC_DATA_ACCESSORS(longlong, DDS_LongLong)
QEL_DYNAMIC_DATA_ACCESSORS(ulonglong, DDS_UnsignedLongLong)
QEL_DYNAMIC_DATA_ACCESSORS(longdouble, DDS_LongDouble)
QEL_DYNAMIC_DATA_ACCESSORS(wchar, DDS_Wchar)
QEL_DYNAMIC_DATA_ACCESSORS(int8, DDS_Int8)
QEL_DYNAMIC_DATA_ACCESSORS(uint8, DDS_UInt8)
#undef QEL_DYNAMIC_DATA_ACCESSORS

DDS_ReturnCode_t DDS_DynamicData_set_string(DDS_DynamicData *self, const char *member_name,
                                            DDS_DynamicDataMemberId member_id, const char *value);
/* *value NULL: a new string the caller frees with DDS_String_free. Otherwise *size is the room
 * in *value; DDS_RETCODE_OUT_OF_RESOURCES (and *size the room needed) when too small. */
DDS_ReturnCode_t DDS_DynamicData_get_string(const DDS_DynamicData *self, char **value,
                                            DDS_UnsignedLong *size, const char *member_name,
                                            DDS_DynamicDataMemberId member_id);
DDS_ReturnCode_t DDS_DynamicData_set_wstring(DDS_DynamicData *self, const char *member_name,
                                             DDS_DynamicDataMemberId member_id,
                                             const DDS_Wchar *value);
DDS_ReturnCode_t DDS_DynamicData_get_wstring(const DDS_DynamicData *self, DDS_Wchar **value,
                                             DDS_UnsignedLong *size, const char *member_name,
                                             DDS_DynamicDataMemberId member_id);

#ifdef __cplusplus
}
#endif

#endif
