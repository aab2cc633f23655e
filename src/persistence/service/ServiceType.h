/* The pass-through sample of persisted topics: an application sample kept exactly as it arrived
 * in serialized form (encapsulation header and body, or the body alone for a batch member),
 * never decoded, plus the key hash of its instance. The persistence DataReader deserializes the
 * received bytes into it, the persistence DataWriter serializes it back to the same bytes. */
#ifndef persistence_service_ServiceType_h
#define persistence_service_ServiceType_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ServiceType {
    DDS_InstanceHandle_t key;
    /* 0: `data` starts with the sample's own 4-octet header; 1: body only (batch member). */
    DDS_Long batchSample;
    /* Encapsulation identifier as received (big-endian) and two zero octets. */
    DDS_Octet encapsulation[4];
    struct DDS_OctetSeq data;
    /* The sample's reception buffer of `min_serialized_buffer_size` octets, loaned to `data`
     * whenever a received sample fits; owned by the sample, never copied. */
    DDS_Octet *desDataBuffer;
};

/* Options of one persistence DataReader. */
struct ServiceTypeDeserializeOption {
    DDS_Long min_serialized_buffer_size;
    /* The application writer's maximum serialized size, raised to a multiple of 4. */
    DDS_Long max_serialized_size;
    /* The raw header last read through this option, options octets included. */
    DDS_Octet encapsulation[4];
};

/* Options of one persistence DataWriter: the header a batching writer puts in front. */
struct ServiceTypeSerializeOption {
    DDS_Octet encapsulation[4];
};

/* Results: 1 success, 0 failure. */
int ServiceType_initialize(struct ServiceType *sample);
int ServiceType_finalize(struct ServiceType *sample);
/* Copies key, batch flag, encapsulation and the octets of `data`; not `desDataBuffer`. */
int ServiceType_copy(struct ServiceType *dst, const struct ServiceType *src);

struct ServiceType *ServiceTypePluginSupport_create_data(void);
void ServiceTypePluginSupport_destroy_data(struct ServiceType *sample);

/* Whether a 2-octet encapsulation identifier (big-endian in `header`) is one of the XTypes
 * identifiers CDR_BE .. PL_CDR_LE and CDR2_BE .. PL_CDR2_LE. */
int ServiceType_isValidEncapsulation(const DDS_Octet *header);

/* Reads one received sample from `stream` (exactly this sample: header and body, or the body
 * alone when no encapsulation is to be read) into *sample, steered by the reader's option.
 * Samples up to `min_serialized_buffer_size` octets stay in the sample's reception buffer;
 * larger ones, and every sample when that size is 0 or less, get a buffer of their own. */
int ServiceTypePlugin_deserialize(struct ServiceType **sample, const DDS_Octet *stream,
                                  DDS_Long streamLength, int deserialize_encapsulation,
                                  int deserialize_sample,
                                  struct ServiceTypeDeserializeOption *option);

/* Appends the sample's serialized form to `stream`. A non-batching writer re-sends the header
 * as received (or, for a batch member, one built from its identifier); a batching writer writes
 * the option's header when asked and the body. A sample that claims its own header but holds
 * fewer than 4 octets, or a header with an invalid identifier, fails and leaves `stream` as it
 * was. */
int ServiceTypePlugin_serialize(int batching, const struct ServiceType *sample,
                                struct DDS_OctetSeq *stream, int serialize_encapsulation,
                                int serialize_sample,
                                const struct ServiceTypeSerializeOption *option);

/* Whether the sample holds its whole serialized form, its own valid header first (a sample that
 * was not a batch member): then *octets and *length give it, as the non-batching serialize would
 * append it. */
int ServiceType_getSerialized(const struct ServiceType *sample, const DDS_Octet **octets,
                              DDS_Long *length);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceType_h */
