/* The DDS scalar types and records that cross the plug-in interface (identities, instance
 * handles, times, state masks, string sequences, write parameters), so that an adapter,
 * processor or transformation written in C compiles against the engine's public headers alone.
 * The engine's own DDS layer defines the same records behind the same guards; one definition
 * is seen by any unit, whichever header comes first. */
#ifndef qel_routing_DdsTypes_h
#define qel_routing_DdsTypes_h

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QEL_DDS_SCALAR_TYPES_DEFINED
#define QEL_DDS_SCALAR_TYPES_DEFINED
typedef int16_t DDS_Short;
typedef int32_t DDS_Long;
typedef int64_t DDS_LongLong;
typedef uint16_t DDS_UnsignedShort;
typedef uint32_t DDS_UnsignedLong;
typedef uint64_t DDS_UnsignedLongLong;
typedef float DDS_Float;
typedef double DDS_Double;
typedef long double DDS_LongDouble;
typedef char DDS_Char;
typedef uint32_t DDS_Wchar;
typedef uint8_t DDS_Octet;
typedef int8_t DDS_Int8;
typedef uint8_t DDS_UInt8;
typedef unsigned char DDS_Boolean;
typedef DDS_Long DDS_Enum;
#define DDS_BOOLEAN_TRUE ((DDS_Boolean)1)
#define DDS_BOOLEAN_FALSE ((DDS_Boolean)0)
#endif

#ifndef QEL_DDS_DURATION_T_DEFINED
#define QEL_DDS_DURATION_T_DEFINED
typedef struct DDS_Duration_t {
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
} DDS_Duration_t;
#endif

#ifndef QEL_DDS_TIME_T_DEFINED
#define QEL_DDS_TIME_T_DEFINED
typedef struct DDS_Time_t {
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
} DDS_Time_t;
#endif

#ifndef QEL_DDS_GUID_T_DEFINED
#define QEL_DDS_GUID_T_DEFINED
/* 12-byte prefix and 4-byte entity id. */
typedef struct DDS_GUID_t {
    DDS_Octet value[16];
} DDS_GUID_t;
#endif

#ifndef QEL_DDS_INSTANCE_HANDLE_T_DEFINED
#define QEL_DDS_INSTANCE_HANDLE_T_DEFINED
/* The 16-byte key hash of an instance (or the GUID of an entity) and a valid flag. */
typedef struct DDS_InstanceHandleKeyHash_t {
    DDS_Octet value[16];
    DDS_UnsignedLong length;
} DDS_InstanceHandleKeyHash_t;
typedef struct DDS_InstanceHandle_t {
    DDS_InstanceHandleKeyHash_t keyHash;
    DDS_Long isValid;
} DDS_InstanceHandle_t;
#endif

#ifndef QEL_DDS_SEQUENCE_NUMBER_T_DEFINED
#define QEL_DDS_SEQUENCE_NUMBER_T_DEFINED
typedef struct DDS_SequenceNumber_t {
    DDS_Long high;
    DDS_UnsignedLong low;
} DDS_SequenceNumber_t;
#endif

#ifndef QEL_DDS_SAMPLE_IDENTITY_T_DEFINED
#define QEL_DDS_SAMPLE_IDENTITY_T_DEFINED
typedef struct DDS_SampleIdentity_t {
    DDS_GUID_t writer_guid;
    DDS_SequenceNumber_t sequence_number;
} DDS_SampleIdentity_t;
#endif

#ifndef QEL_DDS_STATE_KINDS_DEFINED
#define QEL_DDS_STATE_KINDS_DEFINED
typedef DDS_UnsignedLong DDS_SampleStateKind;
typedef DDS_UnsignedLong DDS_SampleStateMask;
#define DDS_READ_SAMPLE_STATE 0x0001u
#define DDS_NOT_READ_SAMPLE_STATE 0x0002u
#define DDS_ANY_SAMPLE_STATE 0xffffu
typedef DDS_UnsignedLong DDS_ViewStateKind;
typedef DDS_UnsignedLong DDS_ViewStateMask;
#define DDS_NEW_VIEW_STATE 0x0001u
#define DDS_NOT_NEW_VIEW_STATE 0x0002u
#define DDS_ANY_VIEW_STATE 0xffffu
typedef DDS_UnsignedLong DDS_InstanceStateKind;
typedef DDS_UnsignedLong DDS_InstanceStateMask;
#define DDS_ALIVE_INSTANCE_STATE 0x0001u
#define DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE 0x0002u
#define DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE 0x0004u
#define DDS_NOT_ALIVE_INSTANCE_STATE 0x0006u
#define DDS_ANY_INSTANCE_STATE 0xffffu
#endif

#ifndef QEL_DDS_STRING_SEQ_DEFINED
#define QEL_DDS_STRING_SEQ_DEFINED
/* Strings owned by the sequence when `_owned` is true. */
struct DDS_StringSeq {
    char **_contiguous_buffer;
    DDS_Long _maximum;
    DDS_Long _length;
    DDS_Boolean _owned;
};
#endif

#ifndef QEL_DDS_WRITE_PARAMS_T_DEFINED
#define QEL_DDS_WRITE_PARAMS_T_DEFINED
/* Parameters of a write, dispose or unregister. */
struct DDS_WriteParams_t {
    DDS_Boolean replace_auto;
    DDS_SampleIdentity_t identity;
    DDS_SampleIdentity_t related_sample_identity;
    DDS_Time_t source_timestamp; /* invalid (-1, 0xffffffff): now */
    DDS_Long priority;
    DDS_Long flag;
    DDS_GUID_t source_guid;
    DDS_GUID_t related_source_guid;
    DDS_GUID_t related_reader_guid;
    DDS_InstanceHandle_t handle;
};
#endif

/* Strings the engine frees, or a plug-in must free, go through these. */
char *DDS_String_alloc(size_t length);
char *DDS_String_dup(const char *text);
void DDS_String_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_DdsTypes_h */
