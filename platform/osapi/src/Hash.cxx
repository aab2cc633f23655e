#include "osapi/Hash.h"

#include <cstring>

extern "C" {

int QELOsapiHash_compare(const struct QELOsapiHash *left, const struct QELOsapiHash *right) {
    if (left->length != right->length) {
        return left->length < right->length ? -1 : 1;
    }
    if (left->flags != right->flags) {
        return left->flags < right->flags ? -1 : 1;
    }
    return std::memcmp(left->value, right->value, sizeof(left->value));
}

void QELOsapiHash_copy(struct QELOsapiHash *destination, const struct QELOsapiHash *source) {
    std::memcpy(destination, source, sizeof(*destination));
}

} // extern "C"
