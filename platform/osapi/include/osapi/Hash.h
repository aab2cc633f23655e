/* Digest values: what a hash stream yields. Two digests are equal when every octet, the length
 * and the flags are; the all-zero value is the nil digest, which no computed digest equals
 * (a computed one has a length). */
#ifndef osapi_Hash_h
#define osapi_Hash_h

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_OSAPI_HASH_MAX_LENGTH 32

struct QELOsapiHash {
    unsigned char value[QEL_OSAPI_HASH_MAX_LENGTH];
    unsigned char length;
    unsigned char flags;
};

#define QEL_OSAPI_HASH_NIL                                                                         \
    { {0}, 0, 0 }

int QELOsapiHash_compare(const struct QELOsapiHash *left, const struct QELOsapiHash *right);
void QELOsapiHash_copy(struct QELOsapiHash *destination, const struct QELOsapiHash *source);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Hash_h */
