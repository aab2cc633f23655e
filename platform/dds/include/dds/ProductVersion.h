/* The middleware's product version: four signed bytes and their text. */
#ifndef dds_ProductVersion_h
#define dds_ProductVersion_h

#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_ProductVersion_t {
    signed char major;
    signed char minor;
    signed char release;
    signed char revision;
};

/* "major.minor.release", followed by ".revision" when the revision is positive. */
#define DDS_PRODUCTVERSION_STRING_MAX 32
DDS_ReturnCode_t DDS_ProductVersion_to_string(const struct DDS_ProductVersion_t *self, char *out,
                                              DDS_UnsignedLong *length);

/* The version of this middleware layer. */
struct DDS_ProductVersion_t VOXA_Config_Version_get_product_version(void);

#ifdef __cplusplus
}
#endif

#endif /* dds_ProductVersion_h */
