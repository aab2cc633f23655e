/* The pass-through sample's type support: its plug-in tables (keyed and unkeyed), sizes, key
 * operations, the support functions of generated types, and its registration under an
 * application's type name and type code. */
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/service/ServiceType.h"

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

// Octets taken off the front of a stored sample's data before
// ServiceTypePlugin_get_serialized_sample_size counts a header of its own.
constexpr unsigned int kHeaderSize = 4;

/* The octets an encapsulation header is counted for from `alignment` on: 4 from an even
 * alignment, 6 from an odd one, never past the largest count. */
unsigned int encapsulationSize(unsigned int alignment) {
    // Near the top of the range the count is cut so that alignment plus result stays within 32
    // bits: 0xFFFFFFFB gives 4 and 0xFFFFFFFF gives 0. Just below the limit nothing needs cutting,
    // as 0xFFFFFFF9 is odd and its 6 end exactly at 0xFFFFFFFF.
    if (alignment > 0xFFFFFFFAu) {
        return 0xFFFFFFFFu - alignment;
    }
    return (alignment & 1u) != 0 ? 6u : 4u;
}

/* The XTypes data encapsulations: CDR, PL_CDR, CDR2, D_CDR2 and PL_CDR2 in both byte orders. */
bool isDataEncapsulation(int id) {
    // The ids 4 and 5 lie between the two ranges and are refused, as is a negative id or one above
    // 11.
    return (id >= 0 && id <= 3) || (id >= 6 && id <= 11);
}

/* The table's serialize and deserialize: an endpoint that batches gives its endpoint data, one
 * that does not gives none; the options are the endpoint's serialize or deserialize option. */
int serializeEntry(void *endpointData, const void *sample, struct DDS_OctetSeq *stream,
                   int serializeEncapsulation, int, int serializeSample,
                   void *endpointPluginQos) try {
    // The endpoint data is reduced to a yes or no here, so its contents play no part in
    // serializing. The unnamed int, the encapsulation id, is dropped.
    return ServiceTypePlugin_serialize(
        endpointData != nullptr, static_cast<const ServiceType *>(sample), stream,
        serializeEncapsulation, serializeSample,
        static_cast<const ServiceTypeSerializeOption *>(endpointPluginQos));
}
PERSISTENCE_C_BOUNDARY(0)

int deserializeEntry(void *, void **sample, int *, const DDS_Octet *stream, DDS_Long streamLength,
                     int deserializeEncapsulation, int deserializeSample,
                     void *endpointPluginQos) try {
    // The endpoint data and the drop flag are unnamed because they are not used: the flag keeps
    // whatever value the caller gave it. The handler after the body turns the entry into a plain C
    // function, since a function try block must be followed by its catch clauses.
    return ServiceTypePlugin_deserialize(
        reinterpret_cast<ServiceType **>(sample), stream, streamLength, deserializeEncapsulation,
        deserializeSample, static_cast<ServiceTypeDeserializeOption *>(endpointPluginQos));
}
PERSISTENCE_C_BOUNDARY(0)

int copyEntry(void *endpointData, void *dst, const void *src) try {
    return ServiceTypePlugin_copy(endpointData, static_cast<ServiceType *>(dst),
                                  static_cast<const ServiceType *>(src));
}
PERSISTENCE_C_BOUNDARY(0)

unsigned int sampleSizeEntry(void *endpointData, int includeEncapsulation, int encapsulationId,
                             unsigned int currentAlignment, const void *sample) try {
    return ServiceTypePlugin_get_serialized_sample_size(endpointData, includeEncapsulation,
                                                        encapsulationId, currentAlignment,
                                                        static_cast<const ServiceType *>(sample));
}
PERSISTENCE_C_BOUNDARY(0)

int instanceToKeyHashEntry(void *endpointData, DDS_InstanceHandleKeyHash_t *keyHash,
                           const void *instance, int encapsulationId) try {
    return ServiceTypePlugin_instance_to_keyhash(
        endpointData, keyHash, static_cast<const ServiceType *>(instance), encapsulationId);
}
PERSISTENCE_C_BOUNDARY(0)

int serializeKeyEntry(void *endpointData, const void *sample, struct DDS_OctetSeq *stream,
                      int serializeEncapsulation, int encapsulationId, int serializeKey,
                      void *endpointPluginQos) try {
    return ServiceTypePlugin_serialize_key(endpointData, static_cast<const ServiceType *>(sample),
                                           stream, serializeEncapsulation, encapsulationId,
                                           serializeKey, endpointPluginQos);
}
PERSISTENCE_C_BOUNDARY(0)

int deserializeKeyEntry(void *endpointData, void **sample, int *dropSample, const DDS_Octet *stream,
                        DDS_Long streamLength, int deserializeEncapsulation, int deserializeKey,
                        void *endpointPluginQos) try {
    return ServiceTypePlugin_deserialize_key(
        endpointData, reinterpret_cast<ServiceType **>(sample), dropSample, stream, streamLength,
        deserializeEncapsulation, deserializeKey, endpointPluginQos);
}
PERSISTENCE_C_BOUNDARY(0)

int instanceToKeyEntry(void *endpointData, void *key, const void *instance) try {
    return ServiceTypePlugin_instance_to_key(endpointData, static_cast<ServiceType *>(key),
                                             static_cast<const ServiceType *>(instance));
}
PERSISTENCE_C_BOUNDARY(0)

int keyToInstanceEntry(void *endpointData, void *instance, const void *key) try {
    return ServiceTypePlugin_key_to_instance(endpointData, static_cast<ServiceType *>(instance),
                                             static_cast<const ServiceType *>(key));
}
PERSISTENCE_C_BOUNDARY(0)

/* The entries both tables share. */
PRESTypePlugin *newTable(signed char major, signed char minor) {
    PRESTypePlugin *plugin = nullptr;
    if ((plugin = qel::osapi::allocateObject<PRESTypePlugin>(PERSISTENCELog_path(SUBMODULE))) ==
        nullptr) {
        return nullptr;
    }
    // Clearing the table first leaves each entry not set below as null, which is how the unkeyed
    // table comes to have no key functions.
    std::memset(plugin, 0, sizeof(*plugin));
    plugin->typePluginVersion = {major, minor, 0, 0};
    plugin->copySampleFnc = copyEntry;
    plugin->serializeFnc = serializeEntry;
    plugin->deserializeFnc = deserializeEntry;
    plugin->getSerializedSampleMaxSizeFnc = ServiceTypePlugin_get_serialized_sample_max_size;
    plugin->getSerializedSampleMinSizeFnc = ServiceTypePlugin_get_serialized_sample_min_size;
    plugin->getSerializedSampleSizeFnc = sampleSizeEntry;
    // The default is a type without keys; ServiceKeyedTypePlugin_new replaces this entry and adds
    // the key functions.
    plugin->getKeyKindFnc = ServiceTypePlugin_get_no_key_kind;
    // The type code is read once, when the table is made. ServiceType_g_typeCode must therefore be
    // set before a table is created, or the table carries the null it starts with.
    plugin->typeCode = ServiceType_get_typecode();
    plugin->languageKind = PRES_TYPEPLUGIN_NON_DDS_TYPE;
    plugin->endpointTypeName = ServiceTypeTYPENAME;
    return plugin;
}

// Registers the type and takes over the table: the caller must not use or free `plugin`
// afterwards, whatever the result. A null table, which is what a failed allocation yields, ends as
// DDS_RETCODE_ERROR just like a null participant.
DDS_ReturnCode_t registerTable(DDS_DomainParticipant *participant, const char *typeName,
                               PRESTypePlugin *plugin) {
    if (participant == nullptr || plugin == nullptr) {
        ServiceTypePlugin_delete(plugin);
        return DDS_RETCODE_ERROR;
    }
    // The result is held in a variable so that the table can be released before returning, on
    // success and on failure alike.
    const DDS_ReturnCode_t rc =
        DDS_DomainParticipant_register_type(participant, typeName, plugin, nullptr);
    ServiceTypePlugin_delete(plugin);
    return rc;
}

} // namespace

extern "C" {

const DDS_TypeCode *ServiceType_g_typeCode = nullptr;
// Starts at 0 and is read anew on each size query, so a value stored after registration still
// takes effect, unlike a later change of the type code.
DDS_UnsignedLong ServiceTypePlugin_g_maxSerializedSize = 0;
const char *const ServiceTypeTYPENAME = "ServiceType";

const DDS_TypeCode *ServiceType_get_typecode(void) {
    return ServiceType_g_typeCode;
}

// The allocation flags are ignored here and in the variants below; they forward to the plain
// initialize, finalize, create and destroy functions, so the flags or parameters cannot change how
// much of a sample is set up or released.
int ServiceType_initialize_ex(struct ServiceType *sample, DDS_Boolean, DDS_Boolean) {
    return ServiceType_initialize(sample);
}

int ServiceType_initialize_w_params(struct ServiceType *sample,
                                    const struct DDS_TypeAllocationParams_t *) {
    return ServiceType_initialize(sample);
}

int ServiceType_finalize_ex(struct ServiceType *sample, DDS_Boolean) {
    return ServiceType_finalize(sample);
}

int ServiceType_finalize_w_params(struct ServiceType *sample,
                                  const struct DDS_TypeDeallocationParams_t *) {
    return ServiceType_finalize(sample);
}

struct ServiceType *ServiceTypePluginSupport_create_data_ex(DDS_Boolean) {
    return ServiceTypePluginSupport_create_data();
}

struct ServiceType *
ServiceTypePluginSupport_create_data_w_params(const struct DDS_TypeAllocationParams_t *params) {
    // The parameters are tested for null but not read: a null pointer gives no sample, and any
    // other gives the same sample as create_data.
    return params != nullptr ? ServiceTypePluginSupport_create_data() : nullptr;
}

void ServiceTypePluginSupport_destroy_data_ex(struct ServiceType *sample, DDS_Boolean) {
    ServiceTypePluginSupport_destroy_data(sample);
}

void ServiceTypePluginSupport_destroy_data_w_params(struct ServiceType *sample,
                                                    const struct DDS_TypeDeallocationParams_t *) {
    ServiceTypePluginSupport_destroy_data(sample);
}

struct ServiceType *ServiceTypePluginSupport_create_key(void) {
    // A key is a whole ServiceType, not a smaller type of its own, so it is made like a sample and
    // has to be released like one through delete_key.
    return ServiceTypePluginSupport_create_data();
}

void ServiceTypePluginSupport_delete_key(struct ServiceType *key) {
    ServiceTypePluginSupport_destroy_data(key);
}

// Prints a heading and, for a null sample, the word NULL one level deeper; the contents of a
// sample that exists are not printed.
void ServiceTypePluginSupport_print_data(const struct ServiceType *sample, const char *description,
                                         int indent_level) {
    if (description != nullptr) {
        // Each level is three columns wide, so level 2 puts the heading after 6 blanks and NULL
        // after 9. Negative levels are raised to 0 because printf takes a negative width as a
        // left-justify flag and would still pad.
        std::printf("%*s%s:\n", 3 * (indent_level > 0 ? indent_level : 0), "", description);
    }
    if (sample == nullptr) {
        std::printf("%*sNULL\n", 3 * (indent_level + 1 > 0 ? indent_level + 1 : 0), "");
    }
}

int ServiceTypePlugin_copy(void *, struct ServiceType *dst, const struct ServiceType *src) {
    return ServiceType_copy(dst, src);
}

unsigned int ServiceTypePlugin_get_serialized_sample_max_size(void *, int, int, unsigned int) try {
    // A relaxed load is enough to read the number whole while another thread stores it, but it
    // orders nothing else: data written before that store is not guaranteed to be visible here.
    // The encapsulation arguments add nothing to the result.
    return __atomic_load_n(&ServiceTypePlugin_g_maxSerializedSize, __ATOMIC_RELAXED);
}
PERSISTENCE_C_BOUNDARY(0)

unsigned int ServiceTypePlugin_get_serialized_sample_min_size(void *, int includeEncapsulation, int,
                                                              unsigned int currentAlignment) try {
    // One octet is the least a sample is counted for. With encapsulation this gives 5 from
    // alignment 0 and 7 from alignment 1.
    return 1u + (includeEncapsulation ? encapsulationSize(currentAlignment) : 0u);
}
PERSISTENCE_C_BOUNDARY(0)

unsigned int ServiceTypePlugin_get_serialized_sample_size(void *, int include_encapsulation,
                                                          int encapsulation_id,
                                                          unsigned int current_alignment,
                                                          const struct ServiceType *sample) {
    PERSISTENCELog_preconditionNull(SUBMODULE, sample, return 0);
    // The id matters only when a header is to be counted. An id outside the data encapsulations
    // gives the size 1, without looking at the data.
    if (include_encapsulation && !isDataEncapsulation(encapsulation_id)) {
        return 1;
    }
    unsigned int size = static_cast<unsigned int>(DDS_OctetSeq_get_length(&sample->data));
    // A sample that is not a batch has its header octets taken off here, so that they are not
    // counted twice when the header is added below. With 100 octets from alignment 0 that makes 96
    // + 4 = 100, while a batch of 100 keeps them all and comes to 104. Data shorter than the
    // header goes down to 0 instead of wrapping round.
    if (size != 0 && sample->batchSample == 0) {
        size -= size < kHeaderSize ? size : kHeaderSize;
    }
    return size + (include_encapsulation ? encapsulationSize(current_alignment) : 0u);
}

unsigned int ServiceTypePlugin_get_serialized_key_max_size(void *endpointData,
                                                           int includeEncapsulation, int,
                                                           unsigned int currentAlignment) try {
    // A key is counted like the smallest sample: 1 octet, or 5 with encapsulation from alignment
    // 0. The id passed on is not used by the callee.
    return ServiceTypePlugin_get_serialized_sample_min_size(endpointData, includeEncapsulation, 1,
                                                            currentAlignment);
}
PERSISTENCE_C_BOUNDARY(0)

PRESTypePluginKeyKind ServiceTypePlugin_get_user_key_kind(void) try {
    return PRES_TYPEPLUGIN_USER_KEY;
}
PERSISTENCE_C_BOUNDARY(PRES_TYPEPLUGIN_USER_KEY)

PRESTypePluginKeyKind ServiceTypePlugin_get_no_key_kind(void) try { return PRES_TYPEPLUGIN_NO_KEY; }
PERSISTENCE_C_BOUNDARY(PRES_TYPEPLUGIN_NO_KEY)

int ServiceTypePlugin_instance_to_keyhash(void *, DDS_InstanceHandleKeyHash_t *keyHash,
                                          const struct ServiceType *instance, int) {
    PERSISTENCELog_precondition(SUBMODULE, keyHash == nullptr || instance == nullptr, return 0);
    // The hash is not computed: it is the one already stored in the sample's key, which must be
    // filled in before this is called. The whole value array is copied, including octets beyond
    // `length`.
    std::memcpy(keyHash->value, instance->key.keyHash.value, sizeof(keyHash->value));
    keyHash->length = instance->key.keyHash.length;
    return 1;
}

int ServiceTypePlugin_serialized_sample_to_keyhash(void *, const DDS_Octet *, DDS_Long,
                                                   DDS_InstanceHandleKeyHash_t *, int, void *) try {
    // No hash is derived from serialized octets, and the result 0 says so with the output left
    // untouched. The table's other route, instanceToKeyHashFnc, works from a sample.
    return 0;
}
PERSISTENCE_C_BOUNDARY(0)

int ServiceTypePlugin_serialize_key(void *, const struct ServiceType *, struct DDS_OctetSeq *, int,
                                    int, int, void *) {
    // Reports success without writing to the stream. The three key functions after it do the same
    // with their outputs, so a caller must not read a result from them.
    return 1;
}

int ServiceTypePlugin_deserialize_key(void *, struct ServiceType **, int *, const DDS_Octet *,
                                      DDS_Long, int, int, void *) {
    return 1;
}

int ServiceTypePlugin_instance_to_key(void *, struct ServiceType *, const struct ServiceType *) {
    return 1;
}

int ServiceTypePlugin_key_to_instance(void *, struct ServiceType *, const struct ServiceType *) {
    return 1;
}

struct PRESTypePlugin *ServiceTypePlugin_new(void) {
    // Makes the unkeyed table with the version pair 1 and 1; the keyed one carries 2 and 0. The
    // caller owns the result, and a null means the allocation failed.
    return newTable(1, 1);
}

struct PRESTypePlugin *ServiceKeyedTypePlugin_new(void) {
    PRESTypePlugin *plugin = newTable(2, 0);
    if (plugin == nullptr) {
        return nullptr;
    }
    // The shared table names no key kind, so this must come after newTable, which would otherwise
    // set the entry back.
    plugin->getKeyKindFnc = ServiceTypePlugin_get_user_key_kind;
    plugin->getSerializedKeyMaxSizeFnc = ServiceTypePlugin_get_serialized_key_max_size;
    plugin->instanceToKeyHashFnc = instanceToKeyHashEntry;
    plugin->serializedSampleToKeyHashFnc = ServiceTypePlugin_serialized_sample_to_keyhash;
    plugin->serializeKeyFnc = serializeKeyEntry;
    plugin->deserializeKeyFnc = deserializeKeyEntry;
    plugin->instanceToKeyFnc = instanceToKeyEntry;
    plugin->keyToInstanceFnc = keyToInstanceEntry;
    return plugin;
}

void ServiceTypePlugin_delete(struct PRESTypePlugin *self) {
    qel::osapi::freeObject(self);
}

DDS_ReturnCode_t ServiceTypeTypeSupport_register_type(DDS_DomainParticipant *participant,
                                                      const char *type_name) {
    // A new table is built for each registration, even when the participant turns out to be null;
    // registerTable frees it in either case.
    return registerTable(participant, type_name, ServiceTypePlugin_new());
}

DDS_ReturnCode_t ServiceKeyedTypeTypeSupport_register_type(DDS_DomainParticipant *participant,
                                                           const char *type_name) {
    return registerTable(participant, type_name, ServiceKeyedTypePlugin_new());
}

} // extern "C"
