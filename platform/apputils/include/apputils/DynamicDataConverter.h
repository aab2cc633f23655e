/* Serializes samples of one type into a buffer the converter owns and lends: a recorder stores
 * each sample as CDR without allocating per sample. */
#ifndef apputils_DynamicDataConverter_h
#define apputils_DynamicDataConverter_h

#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

struct APPUTILSDynamicDataConverter {
    const DDS_TypeCode *type; /* not owned: must outlive the converter */
    /* The last other type code found equivalent: samples usually come with one, and comparing
     * types for every sample would cost more than serializing it. */
    const DDS_TypeCode *equivalentType;
    char *buffer;
    DDS_UnsignedLong bufferLength;
    int bufferLent;
};

#define APPUTILS_DYNAMIC_DATA_CONVERTER_INITIALIZER                                                \
    { NULL, NULL, NULL, 0, 0 }

/* Sets the converter up for `type` with a buffer of `initialBufferSize` bytes (grown when a
 * sample needs more). 0 on NULL arguments or exhausted heap. */
int APPUTILSDynamicDataConverter_initialize(struct APPUTILSDynamicDataConverter *self,
                                            const DDS_TypeCode *type,
                                            DDS_UnsignedLong initialBufferSize);
void APPUTILSDynamicDataConverter_finalize(struct APPUTILSDynamicDataConverter *self);

/* The sample serialized in `representation` (XCDR, XCDR2 or automatic) with its encapsulation
 * header, lent until APPUTILSDynamicDataConverter_return_buffer; *length is its size. NULL when
 * the sample is not of the converter's type, cannot be serialized (the sample's last error says
 * why), or the buffer of an earlier call has not been given back yet. */
char *APPUTILSDynamicDataConverter_get_buffer(struct APPUTILSDynamicDataConverter *self,
                                              DDS_UnsignedLong *length,
                                              const DDS_DynamicData *sample,
                                              DDS_DataRepresentationId_t representation);
void APPUTILSDynamicDataConverter_return_buffer(struct APPUTILSDynamicDataConverter *self,
                                                char *buffer);

#ifdef __cplusplus
}
#endif

#endif /* apputils_DynamicDataConverter_h */
