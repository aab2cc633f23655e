#ifndef XTYPES_TYPECODE_H
#define XTYPES_TYPECODE_H

/* Type codes: immutable descriptions of DDS types once built. Every query reports failure through
 * its exception-code out-parameter (non-zero on failure); a NULL out-parameter is allowed. */

#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    DDS_TK_NULL = 0,
    DDS_TK_SHORT = 1,
    DDS_TK_LONG = 2,
    DDS_TK_USHORT = 3,
    DDS_TK_ULONG = 4,
    DDS_TK_FLOAT = 5,
    DDS_TK_DOUBLE = 6,
    DDS_TK_BOOLEAN = 7,
    DDS_TK_CHAR = 8,
    DDS_TK_OCTET = 9,
    DDS_TK_STRUCT = 10,
    DDS_TK_UNION = 11,
    DDS_TK_ENUM = 12,
    DDS_TK_STRING = 13,
    DDS_TK_SEQUENCE = 14,
    DDS_TK_ARRAY = 15,
    DDS_TK_ALIAS = 16,
    DDS_TK_LONGLONG = 17,
    DDS_TK_ULONGLONG = 18,
    DDS_TK_LONGDOUBLE = 19,
    DDS_TK_WCHAR = 20,
    DDS_TK_WSTRING = 21,
    DDS_TK_VALUE = 22,
    DDS_TK_INT8 = 23,
    DDS_TK_UINT8 = 24,
    DDS_TK_RAW_BYTES = 126,
    DDS_TK_RAW_BYTES_KEYED = 127
} DDS_TCKind;

typedef enum {
    DDS_FINAL_EXTENSIBILITY = 0,
    DDS_EXTENSIBLE_EXTENSIBILITY = 1,
    DDS_MUTABLE_EXTENSIBILITY = 2
} DDS_ExtensibilityKind;

typedef struct DDS_TypeCode DDS_TypeCode;
typedef DDS_Long DDS_MemberId;

/* Member flags for DDS_TypeCode_add_member. */
typedef DDS_UnsignedLong DDS_TypeCodeMemberFlags;
#define DDS_TYPECODE_NONKEY_MEMBER ((DDS_TypeCodeMemberFlags)0)
#define DDS_TYPECODE_KEY_MEMBER ((DDS_TypeCodeMemberFlags)1)
#define DDS_TYPECODE_OPTIONAL_MEMBER ((DDS_TypeCodeMemberFlags)2)

/* Let the type choose the member id: the next sequential id, or the name's hash under HASH. */
#define DDS_TYPECODE_MEMBER_ID_INVALID ((DDS_MemberId)0x7FFFFFFF)
#define DDS_TYPECODE_INDEX_INVALID ((DDS_UnsignedLong)0xFFFFFFFF)
/* Sequences and strings created with this bound (or 0, or DDS_LENGTH_UNLIMITED) are unbounded,
 * and DDS_TypeCode_length reports it for them. */
#define DDS_TYPECODE_BOUND_UNLIMITED ((DDS_UnsignedLong)0x7FFFFFFF)

typedef enum {
    DDS_SEQUENTIAL_AUTOID = 0, /* ids follow the previous member's id */
    DDS_HASH_AUTOID = 1        /* ids are hashes of the member names */
} DDS_AutoIdKind;

extern const DDS_TypeCode DDS_g_tc_null;
extern const DDS_TypeCode DDS_g_tc_short;
extern const DDS_TypeCode DDS_g_tc_long;
extern const DDS_TypeCode DDS_g_tc_ushort;
extern const DDS_TypeCode DDS_g_tc_ulong;
extern const DDS_TypeCode DDS_g_tc_float;
extern const DDS_TypeCode DDS_g_tc_double;
extern const DDS_TypeCode DDS_g_tc_boolean;
extern const DDS_TypeCode DDS_g_tc_char;
extern const DDS_TypeCode DDS_g_tc_octet;
extern const DDS_TypeCode DDS_g_tc_longlong;
extern const DDS_TypeCode DDS_g_tc_ulonglong;
extern const DDS_TypeCode DDS_g_tc_longdouble;
extern const DDS_TypeCode DDS_g_tc_wchar;
extern const DDS_TypeCode DDS_g_tc_int8;
extern const DDS_TypeCode DDS_g_tc_uint8;

/* Name of a kind ("DDS_TK_LONG"), NULL for values that are no kind. */
const char *DDS_TCKind_toString(DDS_TCKind kind);

DDS_TCKind DDS_TypeCode_kind(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
const char *DDS_TypeCode_name(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
DDS_ExtensibilityKind DDS_TypeCode_extensibility_kind(const DDS_TypeCode *self,
                                                      DDS_ExceptionCode_t *ex);

/* Element type of a sequence or array, aliased type of an alias. */
DDS_TypeCode *DDS_TypeCode_content_type(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
/* Bound of a sequence or string; DDS_TYPECODE_BOUND_UNLIMITED when unbounded. */
DDS_UnsignedLong DDS_TypeCode_length(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_array_dimension_count(const DDS_TypeCode *self,
                                                    DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_array_dimension(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                              DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_element_count(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);

/* Members of a struct (its own, base members not counted), union or enum, by index from 0. */
DDS_UnsignedLong DDS_TypeCode_member_count(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
const char *DDS_TypeCode_member_name(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                     DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCode_member_type(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                       DDS_ExceptionCode_t *ex);
DDS_MemberId DDS_TypeCode_member_id(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                    DDS_ExceptionCode_t *ex);
DDS_Boolean DDS_TypeCode_is_member_key(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                       DDS_ExceptionCode_t *ex);
DDS_Boolean DDS_TypeCode_is_member_optional(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                            DDS_ExceptionCode_t *ex);
/* Index of the member, DDS_TYPECODE_INDEX_INVALID with DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE
 * when there is none. */
DDS_UnsignedLong DDS_TypeCode_find_member_by_name(const DDS_TypeCode *self, const char *name,
                                                  DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_find_member_by_id(const DDS_TypeCode *self, DDS_MemberId id,
                                                DDS_ExceptionCode_t *ex);
/* Value of an enumerator. */
DDS_Long DDS_TypeCode_member_ordinal(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                     DDS_ExceptionCode_t *ex);
DDS_UnsignedShort DDS_TypeCode_bit_bound(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);

DDS_TypeCode *DDS_TypeCode_discriminator_type(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_member_label_count(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                                 DDS_ExceptionCode_t *ex);
DDS_Long DDS_TypeCode_member_label(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                   DDS_UnsignedLong label_index, DDS_ExceptionCode_t *ex);
/* Index of the union's default member, -1 when it has none. */
DDS_Long DDS_TypeCode_default_index(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);

/* Base type of a struct, NULL when none. */
DDS_TypeCode *DDS_TypeCode_concrete_base_type(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);

/* Whether some member (only key members when key_only) has no bound. */
DDS_Boolean DDS_TypeCode_is_unbounded(const DDS_TypeCode *self, DDS_Boolean key_only,
                                      DDS_ExceptionCode_t *ex);
/* Structs and unions only; any other kind reports DDS_BADKIND_USER_EXCEPTION_CODE. */
DDS_Boolean DDS_TypeCode_is_keyed(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
/* Octets a value of self (an alias stands for its original) takes in the representation when it
 * is a primitive or an enumeration; 0 for any other kind. */
DDS_UnsignedLong DDS_TypeCode_primitive_sizeI(const DDS_TypeCode *self,
                                              DDS_DataRepresentationId_t rep,
                                              DDS_ExceptionCode_t *ex);

/* Identical in every respect, names included. */
DDS_Boolean DDS_TypeCode_equal(const DDS_TypeCode *self, const DDS_TypeCode *other,
                               DDS_ExceptionCode_t *ex);
/* Same type once aliases are resolved: same names, members, ids, keys and bounds. */
DDS_Boolean DDS_TypeCode_equivalent(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                    DDS_ExceptionCode_t *ex);
/* As DDS_TypeCode_equivalent, writing why they differ into reason (cut to reason_size). */
DDS_Boolean DDS_TypeCode_equivalent_w_reason(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                             char *reason, size_t reason_size,
                                             DDS_ExceptionCode_t *ex);
/* Whether every member of self exists in other with the same id, name and an equivalent type. */
DDS_Boolean DDS_TypeCode_is_subset_of(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                      DDS_ExceptionCode_t *ex);

/* Largest serialized size of a sample (encapsulation header included) in a representation;
 * 0xFFFFFFFF when unbounded. */
DDS_UnsignedLong DDS_TypeCode_get_cdr_serialized_sample_max_size(const DDS_TypeCode *self,
                                                                 DDS_DataRepresentationId_t rep,
                                                                 DDS_ExceptionCode_t *ex);
DDS_UnsignedLong
DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(const DDS_TypeCode *self,
                                                                    DDS_ExceptionCode_t *ex);
/* <0, 0, >0 as self's largest serialized size is smaller, equal or larger than other's. */
DDS_Long DDS_TypeCode_max_serialized_size_compare(const DDS_TypeCode *self,
                                                  const DDS_TypeCode *other,
                                                  DDS_DataRepresentationId_t rep,
                                                  DDS_ExceptionCode_t *ex);

/* IDL text of the type and the types it uses; the caller frees it with DDS_String_free. */
char *DDS_TypeCode_to_idl(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex);
void DDS_TypeCode_print_IDL(const DDS_TypeCode *self, DDS_UnsignedLong indent,
                            DDS_ExceptionCode_t *ex);

/* Building (only on type codes made by the factory, before they are used). Member types are
 * copied. Return the new member's index, or DDS_TYPECODE_INDEX_INVALID on failure. */
DDS_UnsignedLong DDS_TypeCode_add_member(DDS_TypeCode *self, const char *name, DDS_MemberId id,
                                         const DDS_TypeCode *type, DDS_TypeCodeMemberFlags flags,
                                         DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_add_member_to_union(DDS_TypeCode *self, const char *name,
                                                  DDS_MemberId id, const DDS_Long *labels,
                                                  DDS_UnsignedLong label_count,
                                                  DDS_Boolean is_default, const DDS_TypeCode *type,
                                                  DDS_ExceptionCode_t *ex);
DDS_UnsignedLong DDS_TypeCode_add_member_to_enum(DDS_TypeCode *self, const char *name,
                                                 DDS_Long ordinal, DDS_ExceptionCode_t *ex);
void DDS_TypeCode_set_autoid(DDS_TypeCode *self, DDS_AutoIdKind kind, DDS_ExceptionCode_t *ex);

#ifdef __cplusplus
}
#endif

#endif
