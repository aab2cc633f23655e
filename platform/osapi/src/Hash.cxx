/*
 * Orders and copies hash records. Comparison goes by length, then flags, then the whole value
 * field, so bytes beyond length count as well: two hashes compare equal only when those bytes
 * match too.
 */
#include "osapi/Hash.h"

#include "OsapiLog.hpp"

#include <cstring>

extern "C" {

int QELOsapiHash_compare(const struct QELOsapiHash *left, const struct QELOsapiHash *right) try {
    if (left->length != right->length) {
        return left->length < right->length ? -1 : 1;
    }
    if (left->flags != right->flags) {
        return left->flags < right->flags ? -1 : 1;
    }
    return std::memcmp(left->value, right->value, sizeof(left->value));
}
QEL_OSAPI_C_BOUNDARY(0)

void QELOsapiHash_copy(struct QELOsapiHash *destination, const struct QELOsapiHash *source) try {
    std::memcpy(destination, source, sizeof(*destination));
}
QEL_OSAPI_C_BOUNDARY()

} // extern "C"
