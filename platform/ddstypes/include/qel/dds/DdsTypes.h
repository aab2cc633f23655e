/* The DDS scalar types and records that cross the plug-in interface (identities, instance
 * handles, times, state masks, string sequences, write parameters). They belong to the DDS layer,
 * which takes its definitions of them from here; the public plug-in headers include them, so
 * that an adapter, processor or transformation written in C compiles against the installed
 * headers alone. */
#ifndef qel_dds_DdsTypes_h
#define qel_dds_DdsTypes_h

#include <stddef.h>

#include "qel/dds/DdsScalars.h"

#ifdef __cplusplus
extern "C" {
#endif


typedef struct DDS_Duration_t {
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
} DDS_Duration_t;

typedef struct DDS_Time_t {
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
} DDS_Time_t;

/* 12-byte prefix and 4-byte entity id. */
typedef struct DDS_GUID_t {
    DDS_Octet value[16];
} DDS_GUID_t;

/* The 16-byte key hash of an instance (or the GUID of an entity) and a valid flag. */
typedef struct DDS_InstanceHandleKeyHash_t {
    DDS_Octet value[16];
    DDS_UnsignedLong length;
} DDS_InstanceHandleKeyHash_t;
typedef struct DDS_InstanceHandle_t {
    DDS_InstanceHandleKeyHash_t keyHash;
    DDS_Long isValid;
} DDS_InstanceHandle_t;

typedef struct DDS_SequenceNumber_t {
    DDS_Long high;
    DDS_UnsignedLong low;
} DDS_SequenceNumber_t;

typedef struct DDS_SampleIdentity_t {
    DDS_GUID_t writer_guid;
    DDS_SequenceNumber_t sequence_number;
} DDS_SampleIdentity_t;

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

/* Strings owned by the sequence when `_owned` is true. */
struct DDS_StringSeq {
    char **_contiguous_buffer;
    DDS_Long _maximum;
    DDS_Long _length;
    DDS_Boolean _owned;
};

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
    DDS_GUID_t topic_query_guid; /* the query a reply answers; unknown for other writes */
};

/* Strings the engine frees, or a plug-in must free, go through these. */
char *DDS_String_alloc(size_t length);
char *DDS_String_dup(const char *text);
void DDS_String_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* qel_dds_DdsTypes_h */
