/* How a sample that stays serialized travels from a DDS stream reader to a DDS stream writer.
 * Samples of the DDS adapter are dynamic data, except on inputs that pass samples through: those
 * hand the engine these records, which a DDS stream writer recognises by their tag and sends as
 * they are (no decode, no encode, no copy of the bytes). */
#ifndef router_ddsAdapter_DdsSerializedSample_h
#define router_ddsAdapter_DdsSerializedSample_h

#include "dds/SampleInfo.h"

extern const char ROUTERDdsSerializedSample_TAG[];

struct ROUTERDdsSerializedSample {
    const char *_tag; /* ROUTERDdsSerializedSample_TAG; dynamic data never starts with it */
    struct DDS_SerializedSample sample;
};

/* Whether a sample of the DDS adapter is a serialized one. */
static inline int ROUTERDdsSerializedSample_is(const void *sample) {
    return sample != 0 && *(const char *const *)sample == ROUTERDdsSerializedSample_TAG;
}

#endif /* router_ddsAdapter_DdsSerializedSample_h */
