/*
 * Formats a product version as dotted text and builds the library's own version from build-time
 * constants. The length argument carries the buffer's capacity in and the size needed, terminator
 * included, out.
 */
#include "dds/ProductVersion.h"

#include "DdsLog.hpp"
#include "qel/Version.h"

#include <cstdio>

extern "C" {

DDS_ReturnCode_t DDS_ProductVersion_to_string(const DDS_ProductVersion_t *self, char *out,
                                              DDS_UnsignedLong *length) try {
    if (self == nullptr || out == nullptr || length == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    char text[DDS_PRODUCTVERSION_STRING_MAX];
    int written = self->revision > 0 ? std::snprintf(text, sizeof(text), "%d.%d.%d.%d", self->major,
                                                     self->minor, self->release, self->revision)
                                     : std::snprintf(text, sizeof(text), "%d.%d.%d", self->major,
                                                     self->minor, self->release);
    // "1.2.3" needs 6 bytes. With a capacity of 5 nothing is written to the buffer and the length
    // becomes 6, so the caller can retry.
    if (written < 0 || static_cast<DDS_UnsignedLong>(written) + 1 > *length) {
        *length = written < 0 ? 0 : static_cast<DDS_UnsignedLong>(written) + 1;
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    std::snprintf(out, *length, "%s", text);
    *length = static_cast<DDS_UnsignedLong>(written) + 1;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ProductVersion_t VOXA_Config_Version_get_product_version(void) try {
    return {QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_RELEASE, QEL_VERSION_REVISION};
}
QEL_DDS_C_BOUNDARY({})

} // extern "C"
