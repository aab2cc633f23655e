/* What persistence services exchange to fill each other's gaps: the synchronisation sample (a
 * re-published sample with the identity Cyclone cannot carry on the wire) and the built-in
 * synchronisation filter class over its header. See platform/README.md. */
#ifndef dds_SyncFilter_h
#define dds_SyncFilter_h

#include "dds/Infrastructure.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The filter class of DDS_DomainParticipant_create_contentfilteredtopic_with_filter whose
 * expression is an encoded replication filter, for topics of the synchronisation sample type. */
#define DDS_SYNCFILTER_NAME "DDSSYNC"

/* The synchronisation sample type: the instance's key hash (the key), the original writer's
 * identity, the source and related source GUIDs, the kind (DDS_SYNC_SAMPLE_DATA, _DISPOSE,
 * _UNREGISTER) and the serialized sample (header included; the key only for the other kinds). */
#define DDS_SYNC_SAMPLE_TYPE_NAME "qel::SyncSample"
#define DDS_SYNC_SAMPLE_DATA 0
#define DDS_SYNC_SAMPLE_DISPOSE 1
#define DDS_SYNC_SAMPLE_UNREGISTER 2

struct DDS_SyncSampleHeader {
    DDS_Octet instance[16];
    DDS_SampleIdentity_t identity;
    DDS_GUID_t source_guid;
    DDS_GUID_t related_source_guid;
    DDS_Octet kind;
};

/* The type's type code (owned by the caller: DDS_TypeCodeFactory_delete_tc), NULL when out of
 * memory. */
DDS_TypeCode *DDS_SyncSample_create_typecode(void);
/* Size of the serialized synchronisation sample of `length` payload octets. */
DDS_UnsignedLong DDS_SyncSample_get_serialized_size(DDS_UnsignedLong length);
/* Serializes header and payload into `buffer` of DDS_SyncSample_get_serialized_size octets. */
void DDS_SyncSample_serialize(const struct DDS_SyncSampleHeader *header, const DDS_Octet *payload,
                              DDS_UnsignedLong length, DDS_Octet *buffer);
/* Reads a serialized synchronisation sample; *payload points into `buffer`. False when the
 * octets are not one. */
DDS_Boolean DDS_SyncSample_deserialize(const DDS_Octet *buffer, DDS_UnsignedLong size,
                                       struct DDS_SyncSampleHeader *header,
                                       const DDS_Octet **payload, DDS_UnsignedLong *length);

/* The replication filter: passes, for a source with a component, a sample that comes from the
 * component's selected remote provider (none when it is the source itself) or straight from the
 * source with a sequence number above the component's last published one, whichever service put
 * it into circulation (`self_guid` too: it lost what it misses); for any other source, one that
 * comes straight from it (no related source GUID) and that `self_guid` did not put into
 * circulation. `user_filter` is carried, not evaluated (the persistence reader's own filter
 * applies to what synchronisation brings). */
typedef struct DDS_Filter_Guid {
    DDS_Octet value[16];
} DDS_Filter_Guid;
typedef struct DDS_Filter_SeqNumber {
    DDS_Long high;
    DDS_UnsignedLong low;
} DDS_Filter_SeqNumber;
struct DDS_Filter_SourceComponent {
    DDS_Filter_Guid source_virtual_guid;
    DDS_Filter_Guid selected_remote_provider;
    DDS_Filter_SeqNumber last_published_virtual_sn;
};
struct DDS_Filter_SourceComponentSeq {
    struct DDS_Filter_SourceComponent *_buffer;
    DDS_Long _length;
};
struct DDS_Filter_ReplicationFilter {
    char *user_filter;
    DDS_Filter_Guid self_guid;
    struct DDS_Filter_SourceComponentSeq source_components;
};

void DDS_Filter_ReplicationFilter_initialize(struct DDS_Filter_ReplicationFilter *self);
void DDS_Filter_ReplicationFilter_finalize(struct DDS_Filter_ReplicationFilter *self);
/* Makes the sequence hold `length` zeroed elements (length and maximum are equal here). */
DDS_Boolean DDS_Filter_SourceComponentSeq_ensure_length(struct DDS_Filter_SourceComponentSeq *self,
                                                        DDS_Long length, DDS_Long maximum);
struct DDS_Filter_SourceComponent *
DDS_Filter_SourceComponentSeq_get_reference(struct DDS_Filter_SourceComponentSeq *self, DDS_Long i);
/* The record as Base64 text (DDS_String_free), NULL on failure. */
char *DDS_SyncFilter_encodeReplicationFilter(const struct DDS_Filter_ReplicationFilter *filter);
/* Fills an initialized record from the text; false (record emptied) when it is not one. */
DDS_Boolean DDS_SyncFilter_decodeReplicationFilter(const char *text,
                                                   struct DDS_Filter_ReplicationFilter *filter);
DDS_Boolean DDS_SyncFilter_pass(const struct DDS_Filter_ReplicationFilter *filter,
                                const struct DDS_SyncSampleHeader *header);

#ifdef __cplusplus
}
#endif

#endif /* dds_SyncFilter_h */
