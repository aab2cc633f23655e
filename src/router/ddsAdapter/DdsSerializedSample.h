/* How a sample that stays serialized travels from a DDS stream reader to a DDS stream writer.
 * Samples of the DDS adapter are dynamic data, except on inputs that pass samples through: those
 * hand the engine these records, which a DDS stream writer recognises by their tag and sends as
 * they are (no decode, no encode, no copy of the bytes). */
#ifndef router_ddsAdapter_DdsSerializedSample_h
#define router_ddsAdapter_DdsSerializedSample_h

#include "dds/SampleInfo.h"
#include "xtypes/DynamicDataCdr.h"

extern const char ROUTERDdsSerializedSample_TAG[];

struct ROUTERDdsSerializedSample {
    const char *_tag; /* ROUTERDdsSerializedSample_TAG; dynamic data never starts with it */
    struct DDS_SerializedSample sample;
    /* Only the thread writing the sample uses it meanwhile, so that the write may send the
     * received sample itself (DDS_DataWriter_forward_serializedI): set by the engine on what its
     * built-in processor takes. */
    int alone;
};

/* Whether a sample of the DDS adapter is a serialized one. */
static inline int ROUTERDdsSerializedSample_is(const void *sample) {
    return sample != 0 && *(const char *const *)sample == ROUTERDdsSerializedSample_TAG;
}

/* Marks each serialized sample of the list as used by the writing thread alone. */
static inline void ROUTERDdsSerializedSample_markAlone(void *const *samples, int count) {
    for (int i = 0; i < count; ++i) {
        if (ROUTERDdsSerializedSample_is(samples[i])) {
            ((struct ROUTERDdsSerializedSample *)samples[i])->alone = 1;
        }
    }
}

/* The data representation of serialized bytes, from their encapsulation header; 0 when the
 * header names none of XCDR and XCDR2 (or there are no bytes). */
static inline int
ROUTERDdsSerializedSample_getRepresentation(const struct DDS_SerializedSample *sample,
                                            DDS_DataRepresentationId_t *out) {
    if (sample->buffer == 0 || sample->length < DDS_ENCAPSULATION_HEADER_SIZE) {
        return 0;
    }
    const unsigned id = ((unsigned)sample->buffer[0] << 8) | sample->buffer[1];
    if (id <= DDS_ENCAPSULATION_ID_PL_CDR_LE) {
        *out = DDS_XCDR_DATA_REPRESENTATION;
        return 1;
    }
    if (id >= DDS_ENCAPSULATION_ID_CDR2_BE && id <= DDS_ENCAPSULATION_ID_PL_CDR2_LE) {
        *out = DDS_XCDR2_DATA_REPRESENTATION;
        return 1;
    }
    return 0;
}

#endif /* router_ddsAdapter_DdsSerializedSample_h */
