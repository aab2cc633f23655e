#ifndef XTYPES_DDSBASICTYPES_H
#define XTYPES_DDSBASICTYPES_H

/* The DDS scalar types, return codes and exception codes every DDS module shares. */

#include <stddef.h>
#include <stdint.h>

#include "osapi/Heap.h" /* the DDS_String_ family */
/* The scalar types the engine's plug-in interface carries. */
#include "qel/dds/DdsScalars.h"

#ifdef __cplusplus
extern "C" {
#endif


typedef DDS_Long DDS_ReturnCode_t;
#define DDS_RETCODE_OK 0
#define DDS_RETCODE_ERROR 1
#define DDS_RETCODE_UNSUPPORTED 2
#define DDS_RETCODE_BAD_PARAMETER 3
#define DDS_RETCODE_PRECONDITION_NOT_MET 4
#define DDS_RETCODE_OUT_OF_RESOURCES 5
#define DDS_RETCODE_NOT_ENABLED 6
#define DDS_RETCODE_IMMUTABLE_POLICY 7
#define DDS_RETCODE_INCONSISTENT_POLICY 8
#define DDS_RETCODE_ALREADY_DELETED 9
#define DDS_RETCODE_TIMEOUT 10
#define DDS_RETCODE_NO_DATA 11
#define DDS_RETCODE_ILLEGAL_OPERATION 12

typedef enum {
    DDS_NO_EXCEPTION_CODE = 0,
    DDS_USER_EXCEPTION_CODE = 1,
    DDS_SYSTEM_EXCEPTION_CODE = 2,
    DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE = 3,
    DDS_NO_MEMORY_SYSTEM_EXCEPTION_CODE = 4,
    DDS_BAD_TYPECODE_SYSTEM_EXCEPTION_CODE = 5,
    /* Asked a question the type's kind has no answer to (e.g. members of a long). */
    DDS_BADKIND_USER_EXCEPTION_CODE = 6,
    DDS_BOUNDS_USER_EXCEPTION_CODE = 7,
    DDS_IMMUTABLE_TYPECODE_SYSTEM_EXCEPTION_CODE = 8,
    DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE = 9,
    DDS_BAD_MEMBER_ID_USER_EXCEPTION_CODE = 10
} DDS_ExceptionCode_t;

/* Unbounded sequences and strings report this bound. */
#define DDS_LENGTH_UNLIMITED (-1)
/* A length the middleware derives from other settings. */
#define DDS_LENGTH_AUTO (-2)

typedef DDS_Short DDS_DataRepresentationId_t;
#define DDS_XCDR_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)0)
#define DDS_XML_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)1)
#define DDS_XCDR2_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)2)
/* XCDR for final types, XCDR2 for types that can evolve. Kept apart from -1, which callers use
 * for "no representation". */
#define DDS_AUTO_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)-2)

DDS_UnsignedLong DDS_Wstring_length(const DDS_Wchar *str);
DDS_Wchar *DDS_Wstring_dup(const DDS_Wchar *str);
void DDS_Wstring_free(DDS_Wchar *str);

#ifdef __cplusplus
}
#endif

#endif
