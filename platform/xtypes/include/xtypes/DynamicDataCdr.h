#ifndef XTYPES_DYNAMICDATACDR_H
#define XTYPES_DYNAMICDATACDR_H

/* Samples to and from CDR buffers (XCDR1 and XCDR2, either byte order) that start with the
 * 4-byte encapsulation header, key-only buffers and key hashes. */

#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encapsulation identifiers: the first two bytes of a buffer, big-endian. */
#define DDS_ENCAPSULATION_ID_CDR_BE 0x0000
#define DDS_ENCAPSULATION_ID_CDR_LE 0x0001
#define DDS_ENCAPSULATION_ID_PL_CDR_BE 0x0002
#define DDS_ENCAPSULATION_ID_PL_CDR_LE 0x0003
#define DDS_ENCAPSULATION_ID_CDR2_BE 0x0006
#define DDS_ENCAPSULATION_ID_CDR2_LE 0x0007
#define DDS_ENCAPSULATION_ID_D_CDR2_BE 0x0008
#define DDS_ENCAPSULATION_ID_D_CDR2_LE 0x0009
#define DDS_ENCAPSULATION_ID_PL_CDR2_BE 0x000a
#define DDS_ENCAPSULATION_ID_PL_CDR2_LE 0x000b
#define DDS_ENCAPSULATION_HEADER_SIZE 4

typedef struct DDS_KeyHash_t {
    DDS_Octet value[16];
} DDS_KeyHash_t;

/* Replaces the sample's value with the one in the buffer (header first). On failure the sample
 * is left as it was and DDS_DynamicData_get_last_error says why. */
DDS_ReturnCode_t DDS_DynamicData_from_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                 DDS_UnsignedLong length);
/* Serializes with the header. buffer NULL: *length becomes the size needed. Otherwise *length
 * is the room in buffer on entry and the bytes written on return. The byte order is
 * little-endian; DDS_AUTO_DATA_REPRESENTATION is XCDR for final types, else XCDR2. */
DDS_ReturnCode_t DDS_DynamicData_to_cdr_buffer(const DDS_DynamicData *self, char *buffer,
                                               DDS_UnsignedLong *length);
DDS_ReturnCode_t DDS_DynamicData_to_cdr_buffer_ex(const DDS_DynamicData *self, char *buffer,
                                                  DDS_UnsignedLong *length,
                                                  DDS_DataRepresentationId_t representation,
                                                  DDS_Boolean big_endian);
/* Exact size of the serialized sample in the automatic representation; without the 4-byte
 * header when payload_only. -1 on failure. */
DDS_Long DDS_DynamicData_get_serialized_size(const DDS_DynamicData *self, DDS_Boolean payload_only);
DDS_Long DDS_DynamicData_get_serialized_size_ex(const DDS_DynamicData *self,
                                                DDS_Boolean payload_only,
                                                DDS_DataRepresentationId_t representation);

/* Only the key members, in the form a dispose or unregister carries. */
DDS_ReturnCode_t DDS_DynamicData_to_key_cdr_buffer(const DDS_DynamicData *self, char *buffer,
                                                   DDS_UnsignedLong *length,
                                                   DDS_DataRepresentationId_t representation,
                                                   DDS_Boolean big_endian);
/* Sets the key members from a key-only buffer; the other members get their defaults. */
DDS_ReturnCode_t DDS_DynamicData_from_key_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                     DDS_UnsignedLong length);
/* Sets the key members from a whole serialized sample (header first); the other members are
 * checked but get their defaults, so that a large sample is never held to learn its key. */
DDS_ReturnCode_t DDS_DynamicData_keys_from_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                      DDS_UnsignedLong length);

/* Key members big-endian XCDR2, zero-padded to 16 bytes, or their MD5 when the key can be
 * longer than 16 bytes. All zeros for a keyless type. */
DDS_ReturnCode_t DDS_DynamicData_get_key_hash(const DDS_DynamicData *self, DDS_KeyHash_t *hash);
/* The same from a serialized sample (or key-only buffer when key_only), without a sample. */
DDS_ReturnCode_t
DDS_TypeCode_get_key_hash_from_cdr_buffer(const DDS_TypeCode *type, const char *buffer,
                                          DDS_UnsignedLong length, DDS_Boolean key_only,
                                          DDS_KeyHash_t *hash, DDS_ExceptionCode_t *ex);

#ifdef __cplusplus
}
#endif

#endif
