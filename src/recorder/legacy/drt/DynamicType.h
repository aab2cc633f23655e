/* The dynamic-type library: flattens a DDS type into the column paths of a deserialized legacy
 * table, writes column values back into dynamic data, reads them out again, fills and prints
 * samples. Plain structures and functions over the middleware's type codes and dynamic data;
 * nothing is thrown. Walks, writers, readers and initialisers return a DDS return code; the small
 * helpers and printers 1 for success and 0 for failure. Failures are reported in the recording
 * side's log. */
#ifndef qel_recording_legacy_drt_DynamicType_h
#define qel_recording_legacy_drt_DynamicType_h

#include "dds/DynamicDataSeq.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Member-id stack ---- */

typedef struct DRT_DynamicTypeMemberIdCollection {
    DDS_UnsignedLong _count;
    DDS_UnsignedLong _max_size;
    /* Ids in the order they were pushed. A walk pushes the id of a complex member before it
       descends into it and pops it on the way back, so the bottom belongs to a member of the root
       and the top to the parent nearest the field. */
    DDS_DynamicDataMemberId *_members_id;
} DRT_DynamicTypeMemberIdCollection;

/* Like the other helpers here that return int, this gives 1 for success. DDS_RETCODE_OK is 0, so
   the two conventions have opposite truth values and a result must be tested by the rule of its
   own function. */
int DRT_DynamicTypeMemberIdCollection_initialize(DRT_DynamicTypeMemberIdCollection *self);
/* Frees the ids and empties the stack (count and capacity 0), so it can be used again. */
void DRT_DynamicTypeMemberIdCollection_finalize(DRT_DynamicTypeMemberIdCollection *self);
int DRT_DynamicTypeMemberIdCollection_ensure_length(DRT_DynamicTypeMemberIdCollection *self,
                                                    DDS_UnsignedLong length);
int DRT_DynamicTypeMemberIdCollection_copy(DRT_DynamicTypeMemberIdCollection *dst,
                                           const DRT_DynamicTypeMemberIdCollection *src);
/* A push needs its matching pop before the walk moves to the next member; otherwise later fields
   would be described under the wrong parents. */
int DRT_DynamicTypeMemberIdCollection_push_member_id(DRT_DynamicTypeMemberIdCollection *self,
                                                     DDS_DynamicDataMemberId id);
/* 0xFFFFFFFF (negative as a member id) on an empty stack. */
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_pop_member_id(DRT_DynamicTypeMemberIdCollection *self);
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_get_index(const DRT_DynamicTypeMemberIdCollection *self,
                                            DDS_UnsignedLong index);
DDS_UnsignedLong
DRT_DynamicTypeMemberIdCollection_get_count(const DRT_DynamicTypeMemberIdCollection *self);
DRT_DynamicTypeMemberIdCollection *
DRT_DynamicTypeMemberIdCollection_new(const DRT_DynamicTypeMemberIdCollection *cpy);
void DRT_DynamicTypeMemberIdCollection_delete(DRT_DynamicTypeMemberIdCollection *self);
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_top_member_id(const DRT_DynamicTypeMemberIdCollection *self);
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_bottom_member_id(const DRT_DynamicTypeMemberIdCollection *self);
void DRT_DynamicTypeMemberIdCollection_clear(DRT_DynamicTypeMemberIdCollection *self);

/* ---- Member descriptor ---- */

typedef struct DRT_DynamicTypeMemberInfo {
    /* Id of the field within its direct parent; the ids above it are in parents_id. In the version
       1 walk a sequence's length has id 1 and its primitive element i has id i + 2, while array
       elements are numbered from 1 across all dimensions. */
    DDS_DynamicDataMemberId member_id;
    char *member_name;      /* DDS_String_dup'ed */
    char *full_member_name; /* DDS_String_dup'ed */
    DDS_TCKind member_kind;
    /* For a sequence's length or blob field this is the bound of the type, not the length of a
       sample; for an array blob it is the product of the dimensions, so 6 for [2][3]. The walks
       report 0 for a primitive element of a collection. */
    DDS_UnsignedLong element_count;
    /* On a sequence's length field this is the kind of the sequence's elements, although the field
       itself is a DDS_TK_ULONG. */
    DDS_TCKind element_kind;
    /* Set on the length field and on the blob of a sequence as well as on its primitive elements,
       so it does not by itself tell an element from a length. */
    DDS_Boolean is_sequence_element;
    /* One field stands for the whole collection, because a match flag asked for it; no element of
       that collection is reported beside it. */
    DDS_Boolean is_blob;
    /* Route from the root to the field's direct parent, outermost id first. The version 2 walk
       does not fill it. */
    DRT_DynamicTypeMemberIdCollection parents_id;
    /* Case labels of the union branch the field lies in. The version 1 walk hands them down
       through nested structs and collections, but drops them for structs, unions and value types
       that are elements of a sequence. */
    struct DDS_LongSeq labels;
} DRT_DynamicTypeMemberInfo;

extern const DRT_DynamicTypeMemberInfo DRT_DynamicTypeMemberInfo_DEFAULT;

/* Must overwrite the structure without freeing what it points to: the move constructor of
   MemberEntry copies the descriptor bit by bit and then initializes the source, so freeing here
   would leave the moved entry with dangling pointers. */
int DRT_DynamicTypeMemberInfo_initialize(DRT_DynamicTypeMemberInfo *self);
int DRT_DynamicTypeMemberInfo_initialize_ex(DRT_DynamicTypeMemberInfo *self, int allocate_pointers,
                                            int allocate_memory);
/* The walks call this as soon as the callback returns, also when the callback failed. */
void DRT_DynamicTypeMemberInfo_finalize(DRT_DynamicTypeMemberInfo *self);
void DRT_DynamicTypeMemberInfo_finalize_ex(DRT_DynamicTypeMemberInfo *self, int delete_pointers);
/* The way for a callback to keep a field, since the strings, parent ids and labels of the
   descriptor it receives are released once it returns. */
int DRT_DynamicTypeMemberInfo_copy(DRT_DynamicTypeMemberInfo *dst,
                                   const DRT_DynamicTypeMemberInfo *src);
DRT_DynamicTypeMemberInfo *DRT_DynamicTypeMemberInfo_new(void);
void DRT_DynamicTypeMemberInfo_delete(DRT_DynamicTypeMemberInfo *self);
int DRT_DynamicTypeMemberInfo_containsLabel(const DRT_DynamicTypeMemberInfo *self, DDS_Long label);
/* Prints the descriptor on standard output, one field a line. */
void DRT_DynamicTypeMemberInfo_print(const DRT_DynamicTypeMemberInfo *self,
                                     DDS_UnsignedShort indentSize,
                                     DDS_UnsignedLong memberInfoIndex);

/* ---- Path builder ---- */

typedef struct DRT_StringBuilder {
    /* Storage handed in by whoever initializes the builder. */
    char *_str_buffer;
    size_t _str_buffer_size;
    size_t _str_len;
} DRT_StringBuilder;

int DRT_StringBuilder_initialize(DRT_StringBuilder *self, char *buffer, size_t buffer_len);
void DRT_StringBuilder_finalize(DRT_StringBuilder *self);
/* Callers take this length before appending and give it back to trim, which is how a walk returns
   to the path of the enclosing level. */
size_t DRT_StringBuilder_length(const DRT_StringBuilder *self);
char *DRT_StringBuilder_get_string(const DRT_StringBuilder *self);
/* Returns 0 when the text could not be added; the walks give up then, since a path that lacks a
   part would name another field. */
int DRT_StringBuilder_append(DRT_StringBuilder *self, const char *str);
int DRT_StringBuilder_append_format(DRT_StringBuilder *self, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* Cuts the text back to `position`, a length taken earlier: with "pos.x" and position 4 the
   builder holds "pos." again. */
int DRT_StringBuilder_trim(DRT_StringBuilder *self, size_t position);
/* Gives 1 for a match, the reverse of the POSIX function of the same name, which returns 0 for
   one. Callers compare with 1. */
int DRT_StringBuilder_fnmatch(const DRT_StringBuilder *self, const char *pattern, int flags);
/* The version 2 walk uses this name for leaves it reaches through an index or an alias, and for
   blobs, where no type code supplies a member name. */
const char *DRT_StringBuilder_get_last_member_name(const DRT_StringBuilder *self);

/* ---- Type flattening ---- */

/* Match flags: collections reported as one blob field. */
#define DRT_MATCH_FLAG_CHAR_ARRAY 1
/* The flags are separate bits and combine with "|": 2 | 4 = 6 reports both octet arrays and octet
   sequences as blobs and still expands the char collections. */
#define DRT_MATCH_FLAG_OCTET_ARRAY 2
/* A sequence reported as a blob keeps its separate length field, which comes first; an array has
   no length field. */
#define DRT_MATCH_FLAG_OCTET_SEQUENCE 4
#define DRT_MATCH_FLAG_CHAR_SEQUENCE 8

/* The walks, the initialiser and the printer expand at most this many elements of one sequence:
 * a deserialized table cannot hold more columns (SQLite's hard limit is 32,767), and an unbounded
 * sequence (bound 2,147,483,647) would otherwise be expanded for ever. */
#define DRT_SEQUENCE_EXPANSION_MAX 32768u

/* A result other than DDS_RETCODE_OK ends the walk and becomes its result. `path` points into the
   buffer the walk goes on editing and `info` is finalized after the call, so both must be copied
   to outlive it. */
typedef DDS_ReturnCode_t (*DRT_DynamicType_onMatchedFieldCallback)(
    void *handle, const char *path, const DRT_DynamicTypeMemberInfo *info);
/* Has no result to report failure with: setting `*stop` to a nonzero value ends the walk, which
   then counts as successful. A callback that fails has to note that through `handle`. */
typedef void (*DRT_DynamicType_onMatchedFieldCallbackWStop)(void *handle, const char *path,
                                                            const DRT_DynamicTypeMemberInfo *info,
                                                            DDS_Long *stop);

/* Decides where a walk ends: a primitive kind is reported as a leaf, while another kind is entered
   and yields fields only through what it contains. */
DDS_Boolean DRT_DynamicType_is_primitive(DDS_TCKind kind);
DDS_UnsignedLong DRT_DynamicType_total_member_count(const DDS_TypeCode *type,
                                                    DDS_ExceptionCode_t *ex);

DDS_ReturnCode_t DRT_DynamicType_get_matching_fields_v3(const DDS_TypeCode *type,
                                                        const char *expression,
                                                        DRT_DynamicType_onMatchedFieldCallback cb,
                                                        DDS_Long flags, DDS_Boolean check_unbounded,
                                                        void *handle);
DDS_ReturnCode_t DRT_DynamicType_get_matching_fields_internal_valuetype_v3(
    const DDS_TypeCode *root, const DDS_TypeCode *type, DRT_DynamicTypeMemberIdCollection *parents,
    const struct DDS_LongSeq *labels, const char *element_name, DRT_StringBuilder *path,
    const char *expression, DRT_DynamicType_onMatchedFieldCallback cb, DDS_Long flags,
    DDS_Boolean check_unbounded, void *handle);
/* For a union, index 0 is the discriminator and index n is member n - 1 of the type code, so the
   second branch has index 2. */
DDS_ReturnCode_t DRT_DynamicType_get_field_info_v3(DRT_DynamicTypeMemberInfo *info,
                                                   const DDS_TypeCode *type,
                                                   const DRT_DynamicTypeMemberIdCollection *parents,
                                                   DDS_UnsignedLong index, const char *path);
DDS_ReturnCode_t
DRT_DynamicType_get_field_info_by_name_v3(DRT_DynamicTypeMemberInfo *info, const DDS_TypeCode *type,
                                          const DRT_DynamicTypeMemberIdCollection *parents,
                                          const char *member_name, const char *path);
/* Fallback of DRT_DynamicType_get_field_info for an index that the sample gives no member
   information for. */
DDS_ReturnCode_t DRT_DynamicType_get_field_info_from_type_code(
    DRT_DynamicTypeMemberInfo *info, const DDS_TypeCode *type,
    const DRT_DynamicTypeMemberIdCollection *parents, DDS_UnsignedLong index, const char *path);

/* The version 1 walk resolves aliases through these functions before it looks at a kind, so its
   switches have no alias case; the version 2 walk has one instead. */
DDS_ReturnCode_t DRT_DynamicData_dealias_content_type(const DDS_TypeCode *type,
                                                      const DDS_TypeCode **content_type,
                                                      DDS_TCKind *content_kind);
DDS_ReturnCode_t DRT_DynamicData_dealias_member_type(const DDS_TypeCode *type,
                                                     DDS_UnsignedLong index,
                                                     const DDS_TypeCode **member_type,
                                                     DDS_TCKind *member_kind);
DDS_ReturnCode_t DRT_DynamicData_dealias_member_type_v2(const DDS_TypeCode **member_type,
                                                        DDS_TCKind *member_kind);
DDS_ReturnCode_t DRT_DynamicData_dealias_discriminator(const DDS_TypeCode *type,
                                                       const DDS_TypeCode **disc_type,
                                                       DDS_TCKind *disc_kind);
DDS_ReturnCode_t DRT_DynamicData_dealias_dynamic_data(const DDS_DynamicData *dd_type,
                                                      const DDS_TypeCode **type_code,
                                                      DDS_TCKind *kind);
/* Both arguments are replaced: the caller passes the type it has and goes on with the resolved
   one. */
DDS_ReturnCode_t DRT_DynamicData_dealias_with_type(const DDS_TypeCode **content_type,
                                                   DDS_TCKind *content_kind);
DDS_DynamicData *DRT_DynamicType_custom_new(void);
/* Null on failure. The caller owns the result and releases it with DDS_DynamicData_delete. */
DDS_DynamicData *DRT_DynamicType_custom_new_with_tc(const DDS_TypeCode *type_code);

/* ---- Older walks and the column counter ---- */

DDS_ReturnCode_t DRT_DynamicType_get_matching_fields(const DDS_TypeCode *type,
                                                     const char *expression,
                                                     DRT_DynamicType_onMatchedFieldCallback cb,
                                                     DDS_Long flags, void *handle);
/* The descriptors it passes hold names, kinds, the element count and the two flags, but no member
   id, parent ids or labels, so they do for counting or listing columns and not for reaching a
   value in a sample. */
DDS_ReturnCode_t
DRT_DynamicType_get_matching_fields_v2(const DDS_TypeCode *type, const char *expression,
                                       DRT_DynamicType_onMatchedFieldCallbackWStop cb,
                                       DDS_Long flags, void *handle);
/* Gives -1 on failure and 0x7FFFFFFF when the type has an unbounded sequence. A struct of one long
   and a sequence of at most 3 longs gives 5: the long, the length and 3 elements. */
DDS_Long DRT_DynamicData_get_column_count(const DDS_TypeCode *type, DDS_Long flags);
/* `handle` must point to a DDS_Long that the caller has set to its starting count. */
void DRT_DynamicType_onMatchedFieldColumnCount(void *handle, const char *name,
                                               const DRT_DynamicTypeMemberInfo *field,
                                               DDS_Long *stop);
DDS_ReturnCode_t DRT_DynamicType_get_field_info(DRT_DynamicTypeMemberInfo *info,
                                                const DDS_DynamicData *type,
                                                const DRT_DynamicTypeMemberIdCollection *parents_id,
                                                DDS_UnsignedLong field_index, const char *path);
/* Takes no labels; a caller that knows the union branch copies them into `info` afterwards. */
DDS_ReturnCode_t
DRT_DynamicType_get_field_info_by_name(DRT_DynamicTypeMemberInfo *info, const DDS_DynamicData *type,
                                       const DRT_DynamicTypeMemberIdCollection *parentsId,
                                       const char *fieldName, const char *path);

/* ---- Field values ---- */

typedef union DRT_DynamicDataFieldValueUnion {
    DDS_Boolean b;
    DDS_Char c;
    DDS_Octet o;
    DDS_Int8 i8;
    DDS_UInt8 u8;
    DDS_Short s;
    DDS_UnsignedShort us;
    DDS_Long l;
    DDS_UnsignedLong ul;
    DDS_LongLong ll;
    DDS_UnsignedLongLong ull;
    DDS_Float f;
    DDS_Double d;
    DDS_LongDouble ld;
    DDS_Wchar wc;
    char *pStr;
    DDS_Wchar *pWstr;
    struct DDS_CharSeq *cSeq;
    struct DDS_OctetSeq *oSeq;
    struct DDS_Int8Seq *i8Seq;
    struct DDS_UInt8Seq *u8Seq;
    DDS_Char *cArr;
    DDS_Octet *oArr;
    DDS_Int8 *i8Arr;
    DDS_UInt8 *u8Arr;
} DRT_DynamicDataFieldValueUnion;

typedef struct DRT_DynamicDataFieldValue {
    /* Tells which member of the union is meant, as the union itself does not record it. */
    DDS_TCKind kind;
    DRT_DynamicDataFieldValueUnion value;
    /* Elements that cArr/oArr hold when writing an array blob; 0 means the descriptor's
     * element_count. Fewer elements than that write only those and leave the rest as they are. */
    DDS_UnsignedLong array_length;
} DRT_DynamicDataFieldValue;

/* `info` needs its ids and parent ids filled in, which rules out descriptors from the version 2
   walk. */
DDS_ReturnCode_t DRT_DynamicData_set_field_value(DDS_DynamicData *sample,
                                                 const DRT_DynamicDataFieldValue *value,
                                                 const DRT_DynamicTypeMemberInfo *info);
DDS_ReturnCode_t DRT_DynamicData_set_field_value_internal(
    const DRT_DynamicDataFieldValue *value, DDS_DynamicData *data,
    const DRT_DynamicTypeMemberInfo *info, const DRT_DynamicTypeMemberIdCollection *parents,
    DDS_UnsignedLong level);
DDS_ReturnCode_t DRT_DynamicData_set_data_value(DDS_DynamicData *data,
                                                const DRT_DynamicDataFieldValue *value,
                                                const DRT_DynamicTypeMemberInfo *info);

DDS_ReturnCode_t DRT_DynamicData_get_field_value(const DDS_DynamicData *sample,
                                                 DRT_DynamicDataFieldValue *val,
                                                 const DRT_DynamicTypeMemberInfo *info);
void DRT_DynamicDataFieldValue_initialize(DRT_DynamicDataFieldValue *val, DDS_TCKind kind,
                                          void *data);
void DRT_DynamicDataFieldValue_finalize(DRT_DynamicDataFieldValue *val);

/* ---- Sample printing ---- */

typedef void (*DRT_DynamicDataIteratorFnc)(void *handle, const char *text,
                                           const char *const *attributes);
typedef struct DRT_DynamicDataIterator {
    /* The three callbacks share one signature and tell their events apart only by which of them is
       called. */
    DRT_DynamicDataIteratorFnc on_start_field;
    DRT_DynamicDataIteratorFnc on_end_field;
    DRT_DynamicDataIteratorFnc on_value;
    DDS_Boolean compact_char_seq;
    DDS_Boolean compact_octet_seq;
    DDS_Boolean compact_char_arr;
    DDS_Boolean compact_octet_arr;
    DDS_Boolean trigger_on_null_values;
    DDS_Boolean expand_implicit_fields;
    void *handle;
} DRT_DynamicDataIterator;

DDS_ReturnCode_t DRT_DynamicData_iterate(const DDS_DynamicData *sample,
                                         const DRT_DynamicDataIterator *iterator);
/* The print helpers return 1 or 0, unlike DRT_DynamicData_iterate, which returns a DDS return
   code. */
int DRT_DynamicData_print_sample_String(const DRT_DynamicDataFieldValue *val, const char *name,
                                        const DRT_DynamicDataIterator *iterator);
int DRT_DynamicData_print_sample_Wstring(const DRT_DynamicDataFieldValue *val, const char *name,
                                         const DRT_DynamicDataIterator *iterator);
int DRT_DynamicData_print_sample_Null(const DRT_DynamicDataFieldValue *val, const char *name,
                                      const DRT_DynamicDataIterator *iterator);

#ifdef __cplusplus
}
#endif

#endif
