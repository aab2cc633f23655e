/* Sample information, write parameters and serialized samples. */
#ifndef dds_SampleInfo_h
#define dds_SampleInfo_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the layer cannot learn from the wire library keeps its "unknown" value: sequence numbers
 * DDS_SEQUENCE_NUMBER_UNKNOWN, GUIDs DDS_GUID_UNKNOWN. The instance handle carries the instance's
 * 16-byte key hash, the publication handle the GUID of the writer. */
struct DDS_SampleInfo {
    DDS_SampleStateKind sample_state;
    DDS_ViewStateKind view_state;
    DDS_InstanceStateKind instance_state;
    DDS_Time_t source_timestamp;
    DDS_InstanceHandle_t instance_handle;
    DDS_InstanceHandle_t publication_handle;
    DDS_Long disposed_generation_count;
    DDS_Long no_writers_generation_count;
    DDS_Long sample_rank;
    DDS_Long generation_rank;
    DDS_Long absolute_generation_rank;
    DDS_Boolean valid_data;
    /* When this layer handed the sample out (the wire library does not keep the arrival time). */
    DDS_Time_t reception_timestamp;
    DDS_SequenceNumber_t publication_sequence_number;
    DDS_SequenceNumber_t reception_sequence_number;
    DDS_GUID_t original_publication_virtual_guid;
    DDS_SequenceNumber_t original_publication_virtual_sequence_number;
    DDS_GUID_t related_original_publication_virtual_guid;
    DDS_SequenceNumber_t related_original_publication_virtual_sequence_number;
    DDS_Long flag;
    DDS_GUID_t source_guid;
    DDS_GUID_t related_source_guid;
    DDS_GUID_t related_subscription_guid;
    DDS_GUID_t topic_query_guid;
    /* Encapsulation identifier of the serialized sample (e.g. 0x0001 CDR_LE). */
    DDS_UnsignedShort encapsulation_id;
    /* The writer's virtual identity: its GUID here, and the unknown sequence number. */
    DDS_GUID_t publication_virtual_guid;
    DDS_SequenceNumber_t publication_virtual_sequence_number;
};

/* Fills every field with its "unknown" value. */
void DDS_SampleInfo_initialize(struct DDS_SampleInfo *self);
void DDS_SampleInfo_get_sample_identity(const struct DDS_SampleInfo *self,
                                        DDS_SampleIdentity_t *identity);
void DDS_SampleInfo_get_related_sample_identity(const struct DDS_SampleInfo *self,
                                                DDS_SampleIdentity_t *identity);

/* A sequence of sample infos: an owned contiguous buffer, or a loan from a DataReader whose
 * elements are reached through the discontiguous buffer (an array of pointers). */
struct DDS_SampleInfoSeq {
    struct DDS_SampleInfo *_contiguous_buffer;
    struct DDS_SampleInfo **_discontiguous_buffer;
    DDS_Long _maximum;
    DDS_Long _length;
    DDS_Boolean _owned;
    void *_read_token;
};
#define DDS_SEQUENCE_INFO_INITIALIZER                                                              \
    { NULL, NULL, 0, 0, DDS_BOOLEAN_TRUE, NULL }
DDS_Boolean DDS_SampleInfoSeq_initialize(struct DDS_SampleInfoSeq *self);
DDS_Boolean DDS_SampleInfoSeq_finalize(struct DDS_SampleInfoSeq *self);
DDS_Long DDS_SampleInfoSeq_get_length(const struct DDS_SampleInfoSeq *self);
struct DDS_SampleInfo *DDS_SampleInfoSeq_get_reference(const struct DDS_SampleInfoSeq *self,
                                                       DDS_Long index);
struct DDS_SampleInfo **
DDS_SampleInfoSeq_get_discontiguous_buffer(const struct DDS_SampleInfoSeq *self);
DDS_Boolean DDS_SampleInfoSeq_loan_discontiguous(struct DDS_SampleInfoSeq *self,
                                                 struct DDS_SampleInfo **buffer, DDS_Long length,
                                                 DDS_Long maximum);
DDS_Boolean DDS_SampleInfoSeq_unloan(struct DDS_SampleInfoSeq *self);
DDS_Boolean DDS_SampleInfoSeq_has_ownership(const struct DDS_SampleInfoSeq *self);
void DDS_SampleInfoSeq_set_read_tokenI(struct DDS_SampleInfoSeq *self, void *token);
void *DDS_SampleInfoSeq_get_read_tokenI(const struct DDS_SampleInfoSeq *self);

/* Parameters of a write, dispose or unregister. Only source_timestamp and handle take effect:
 * the wire library assigns writer GUIDs and sequence numbers itself, so identity and the
 * related identities are accepted and ignored (see platform/README.md). */
/* struct DDS_WriteParams_t: qel/dds/DdsTypes.h. */
extern const struct DDS_WriteParams_t DDS_WRITEPARAMS_DEFAULT;
void DDS_WriteParams_t_initialize(struct DDS_WriteParams_t *self);
/* Source timestamp, identities and flags of a received sample, for forwarding it. */
void DDS_WriteParams_from_sample_info(struct DDS_WriteParams_t *self,
                                      const struct DDS_SampleInfo *info);

/* A sample in its serialized form: the 4-byte encapsulation header and the payload. Loaned
 * samples (from a DataReader) also carry the middleware's reference in _impl; samples built by
 * the caller leave it NULL. key_only: the buffer holds only the key members (a dispose or
 * unregister without data). */
struct DDS_SerializedSample {
    const DDS_Octet *buffer;
    DDS_UnsignedLong length;
    DDS_Boolean key_only;
    void *_impl;
};

#ifdef __cplusplus
}
#endif

#endif /* dds_SampleInfo_h */
