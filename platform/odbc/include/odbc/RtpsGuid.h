/* GUIDs in their RTPS form, and the text that names the database files kept for a GUID: the
 * persistence service and the history stores it configures name files with the same text. */
#ifndef odbc_RtpsGuid_h
#define odbc_RtpsGuid_h

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four 32-bit words: host, application, instance and object id. */
struct MIGRtpsGuid {
    uint32_t value[4];
};

/* 26 characters of [0-9a-v] and the terminator. */
#define MIG_RTPS_GUID_BASE32_SIZE 27

/* The 128 bits, most significant first, five bits a character: a stable, file-name-safe text
 * of the GUID. */
void MIGRtpsGuid_toBase32(const struct MIGRtpsGuid *guid, char out[MIG_RTPS_GUID_BASE32_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* odbc_RtpsGuid_h */
