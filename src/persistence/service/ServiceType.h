/* The pass-through sample of persisted topics: an application sample kept exactly as it arrived
 * in serialized form (encapsulation header and body, or the body alone for a batch member),
 * never decoded, plus the key hash of its instance. The persistence DataReader deserializes the
 * received bytes into it, the persistence DataWriter serializes it back to the same bytes. */
#ifndef persistence_service_ServiceType_h
#define persistence_service_ServiceType_h

#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"
#include "dds/TypePlugin.h"
#include "idlgen/TypeSupport.h"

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

/* Type support of the pass-through sample, as the plug-in tables hold it. */

/* The type code the next table created takes as its own: set, under the process-wide service
 * lock, right before a registration. */
extern const DDS_TypeCode *ServiceType_g_typeCode;
/* What the maximum-size operation returns, read at each call: set, under the process-wide service
 * lock, before a persisted topic's endpoints are made. */
extern DDS_UnsignedLong ServiceTypePlugin_g_maxSerializedSize;
/* "ServiceType": the endpoint type name of both tables. */
extern const char *const ServiceTypeTYPENAME;

const DDS_TypeCode *ServiceType_get_typecode(void);
/* The allocation and deallocation settings are accepted and not needed. */
int ServiceType_initialize_ex(struct ServiceType *sample, DDS_Boolean allocatePointers,
                              DDS_Boolean allocateMemory);
int ServiceType_initialize_w_params(struct ServiceType *sample,
                                    const struct DDS_TypeAllocationParams_t *allocParams);
int ServiceType_finalize_ex(struct ServiceType *sample, DDS_Boolean deletePointers);
int ServiceType_finalize_w_params(struct ServiceType *sample,
                                  const struct DDS_TypeDeallocationParams_t *deallocParams);
struct ServiceType *ServiceTypePluginSupport_create_data_ex(DDS_Boolean allocatePointers);
/* NULL for a NULL record. */
struct ServiceType *
ServiceTypePluginSupport_create_data_w_params(const struct DDS_TypeAllocationParams_t *params);
void ServiceTypePluginSupport_destroy_data_ex(struct ServiceType *sample,
                                              DDS_Boolean deletePointers);
void ServiceTypePluginSupport_destroy_data_w_params(
    struct ServiceType *sample, const struct DDS_TypeDeallocationParams_t *deallocParams);
/* A key holder is a whole sample. */
struct ServiceType *ServiceTypePluginSupport_create_key(void);
void ServiceTypePluginSupport_delete_key(struct ServiceType *key);
/* Prints the description (indented, followed by ':'), or "NULL" a level deeper for a NULL
 * sample; never the sample's content, which is opaque. */
void ServiceTypePluginSupport_print_data(const struct ServiceType *sample, const char *description,
                                         int indent_level);

int ServiceTypePlugin_copy(void *endpointData, struct ServiceType *dst,
                           const struct ServiceType *src);
/* Sizes count the octets from `current_alignment` on; an encapsulation header takes 4 from an
 * even alignment, 6 from an odd one. */
unsigned int ServiceTypePlugin_get_serialized_sample_max_size(void *endpointData,
                                                              int includeEncapsulation,
                                                              int encapsulationId,
                                                              unsigned int current_alignment);
unsigned int ServiceTypePlugin_get_serialized_sample_min_size(void *endpoint_data,
                                                              int includeEncapsulation,
                                                              int encapsulationId,
                                                              unsigned int current_alignment);
/* The sample's octets without its own header, plus a header when included; 1 when the
 * included header's identifier is no data encapsulation. */
unsigned int ServiceTypePlugin_get_serialized_sample_size(void *endpoint_data,
                                                          int include_encapsulation,
                                                          int encapsulation_id,
                                                          unsigned int current_alignment,
                                                          const struct ServiceType *sample);
unsigned int ServiceTypePlugin_get_serialized_key_max_size(void *endpointData,
                                                           int includeEncapsulation,
                                                           int encapsulationId,
                                                           unsigned int current_alignment);
PRESTypePluginKeyKind ServiceTypePlugin_get_user_key_kind(void);
PRESTypePluginKeyKind ServiceTypePlugin_get_no_key_kind(void);
/* The key hash is the sample's `key` (its 16 octets and length). */
int ServiceTypePlugin_instance_to_keyhash(void *endpointData, DDS_InstanceHandleKeyHash_t *keyHash,
                                          const struct ServiceType *instance, int encapsulationId);
/* Always 0: serialized bytes are never decoded, so their key hash comes from elsewhere. */
int ServiceTypePlugin_serialized_sample_to_keyhash(void *endpointData, const DDS_Octet *stream,
                                                   DDS_Long streamLength,
                                                   DDS_InstanceHandleKeyHash_t *keyHash,
                                                   int deserializeEncapsulation,
                                                   void *endpointPluginQos);
/* The key operations succeed without touching anything. */
int ServiceTypePlugin_serialize_key(void *endpointData, const struct ServiceType *sample,
                                    struct DDS_OctetSeq *stream, int serializeEncapsulation,
                                    int encapsulationId, int serializeKey, void *endpointPluginQos);
int ServiceTypePlugin_deserialize_key(void *endpointData, struct ServiceType **sample,
                                      int *dropSample, const DDS_Octet *stream,
                                      DDS_Long streamLength, int deserializeEncapsulation,
                                      int deserializeKey, void *endpointPluginQos);
int ServiceTypePlugin_instance_to_key(void *endpointData, struct ServiceType *key,
                                      const struct ServiceType *instance);
int ServiceTypePlugin_key_to_instance(void *endpointData, struct ServiceType *instance,
                                      const struct ServiceType *key);

/* The unkeyed (version 1.1) and keyed (2.0) tables, with the type code of ServiceType_g_typeCode;
 * NULL when out of memory. Their serialize and deserialize are the functions above, an endpoint
 * that batches giving its endpoint data (any non-NULL pointer), the options as endpoint plug-in
 * QoS. */
struct PRESTypePlugin *ServiceTypePlugin_new(void);
struct PRESTypePlugin *ServiceKeyedTypePlugin_new(void);
void ServiceTypePlugin_delete(struct PRESTypePlugin *self);
/* Registers a table under `type_name` and deletes it again; the middleware's return code (ERROR
 * without a participant or a table). */
DDS_ReturnCode_t ServiceTypeTypeSupport_register_type(DDS_DomainParticipant *participant,
                                                      const char *type_name);
DDS_ReturnCode_t ServiceKeyedTypeTypeSupport_register_type(DDS_DomainParticipant *participant,
                                                           const char *type_name);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceType_h */
