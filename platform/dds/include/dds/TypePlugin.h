/* A type plug-in: the operations on samples of a type that hold them in a form of their own (not
 * described member by member), with the type code the participant registers for them. This layer
 * carries every sample as serialized bytes through its own Cyclone sertype and takes key hashes
 * from the samples on the wire, so registration uses the table's type code and key kind; the
 * operations are for the code that holds such samples (serializing them into a stream, reading
 * them from one, sizing and keying them). */
#ifndef dds_TypePlugin_h
#define dds_TypePlugin_h

#include "dds/DomainParticipant.h"
#include "dds/Sequence.h"
#include "qel/dds/DdsTypes.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { PRES_TYPEPLUGIN_NO_KEY = 0, PRES_TYPEPLUGIN_USER_KEY = 2 } PRESTypePluginKeyKind;

/* The language kinds: types generated from IDL, and types that are not. */
#define PRES_TYPEPLUGIN_DDS_TYPE 0x561234
#define PRES_TYPEPLUGIN_NON_DDS_TYPE 0x982467

struct PRESTypePluginVersion {
    signed char major;
    signed char minor;
    signed char majorOptions;
    signed char minorOptions;
};

/* Results of the int operations: 1 success, 0 failure. `endpointData` is the endpoint's (NULL
 * where there is none); `endpointPluginQos` the endpoint's options of the type. Serialize appends
 * to `stream`; deserialize reads `streamLength` octets that hold exactly one sample. Sizes count
 * octets from `currentAlignment` on. */
typedef int (*PRESTypePluginCopySampleFunction)(void *endpointData, void *dst, const void *src);
typedef int (*PRESTypePluginSerializeFunction)(void *endpointData, const void *sample,
                                               struct DDS_OctetSeq *stream,
                                               int serializeEncapsulation, int encapsulationId,
                                               int serializeSample, void *endpointPluginQos);
typedef int (*PRESTypePluginDeserializeFunction)(void *endpointData, void **sample, int *dropSample,
                                                 const DDS_Octet *stream, DDS_Long streamLength,
                                                 int deserializeEncapsulation,
                                                 int deserializeSample, void *endpointPluginQos);
typedef unsigned int (*PRESTypePluginGetSerializedSampleSizeFunction)(void *endpointData,
                                                                      int includeEncapsulation,
                                                                      int encapsulationId,
                                                                      unsigned int currentAlignment,
                                                                      const void *sample);
typedef unsigned int (*PRESTypePluginGetSerializedMaxSizeFunction)(void *endpointData,
                                                                   int includeEncapsulation,
                                                                   int encapsulationId,
                                                                   unsigned int currentAlignment);
typedef PRESTypePluginKeyKind (*PRESTypePluginGetKeyKindFunction)(void);
typedef int (*PRESTypePluginInstanceToKeyHashFunction)(void *endpointData,
                                                       DDS_InstanceHandleKeyHash_t *keyHash,
                                                       const void *instance, int encapsulationId);
typedef int (*PRESTypePluginSerializedSampleToKeyHashFunction)(
    void *endpointData, const DDS_Octet *stream, DDS_Long streamLength,
    DDS_InstanceHandleKeyHash_t *keyHash, int deserializeEncapsulation, void *endpointPluginQos);
typedef int (*PRESTypePluginSerializeKeyFunction)(void *endpointData, const void *sample,
                                                  struct DDS_OctetSeq *stream,
                                                  int serializeEncapsulation, int encapsulationId,
                                                  int serializeKey, void *endpointPluginQos);
typedef int (*PRESTypePluginDeserializeKeyFunction)(void *endpointData, void **sample,
                                                    int *dropSample, const DDS_Octet *stream,
                                                    DDS_Long streamLength,
                                                    int deserializeEncapsulation,
                                                    int deserializeKey, void *endpointPluginQos);
typedef int (*PRESTypePluginInstanceKeyFunction)(void *endpointData, void *dst, const void *src);

/* Entries a type does not have (the key operations of an unkeyed type) are NULL. */
struct PRESTypePlugin {
    struct PRESTypePluginVersion typePluginVersion;
    PRESTypePluginCopySampleFunction copySampleFnc;
    PRESTypePluginSerializeFunction serializeFnc;
    PRESTypePluginDeserializeFunction deserializeFnc;
    PRESTypePluginGetSerializedMaxSizeFunction getSerializedSampleMaxSizeFnc;
    PRESTypePluginGetSerializedMaxSizeFunction getSerializedSampleMinSizeFnc;
    PRESTypePluginGetSerializedSampleSizeFunction getSerializedSampleSizeFnc;
    PRESTypePluginGetKeyKindFunction getKeyKindFnc;
    PRESTypePluginGetSerializedMaxSizeFunction getSerializedKeyMaxSizeFnc;
    PRESTypePluginInstanceToKeyHashFunction instanceToKeyHashFnc;
    PRESTypePluginSerializedSampleToKeyHashFunction serializedSampleToKeyHashFnc;
    PRESTypePluginSerializeKeyFunction serializeKeyFnc;
    PRESTypePluginDeserializeKeyFunction deserializeKeyFnc;
    PRESTypePluginInstanceKeyFunction instanceToKeyFnc;
    PRESTypePluginInstanceKeyFunction keyToInstanceFnc;
    const DDS_TypeCode *typeCode;
    int languageKind;
    const char *endpointTypeName;
};

/* Registers `plugin`'s type code under `type_name`, as DDS_DomainParticipant_register_type_code
 * does; the participant keeps no reference to the table. A table whose key kind does not agree
 * with its type code (keys, or none) is refused with PRECONDITION_NOT_MET. `registration_data`
 * is not used. */
DDS_ReturnCode_t DDS_DomainParticipant_register_type(DDS_DomainParticipant *self,
                                                     const char *type_name,
                                                     const struct PRESTypePlugin *plugin,
                                                     void *registration_data);

#ifdef __cplusplus
}
#endif

#endif /* dds_TypePlugin_h */
