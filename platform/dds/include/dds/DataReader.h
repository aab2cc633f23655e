/* DataReaders: read and take with loans, of dynamic data or serialized samples. */
#ifndef dds_DataReader_h
#define dds_DataReader_h

#include "dds/Condition.h"
#include "dds/Entity.h"
#include "dds/Qos.h"
#include "dds/SampleInfo.h"
#include "dds/Status.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loans of dynamic data samples. *received_data becomes an array of *data_count sample pointers
 * (DDS_DynamicData *) and info_seq (empty on entry) a loan of as many infos; both go back with
 * DDS_DataReader_return_loan_untypedI. Invalid samples (valid_data false) hold only their key.
 * max_samples DDS_LENGTH_UNLIMITED: all. NO_DATA when nothing matched. *is_loan is always true. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take);
/* Only the instance of handle; BAD_PARAMETER for a handle the reader does not know. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take);
/* The samples of the next instance (in key-hash order) after previous_handle (NIL: the first)
 * that has matching samples. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take);
/* With a read or query condition of this reader: its masks (and query) select the samples. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_ReadCondition *condition,
    DDS_Boolean take);
DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_ReadCondition *condition, DDS_Boolean take);
DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_ReadCondition *condition, DDS_Boolean take);
DDS_ReturnCode_t DDS_DataReader_return_loan_untypedI(DDS_DataReader *self, void **received_data,
                                                     DDS_Long data_count,
                                                     struct DDS_SampleInfoSeq *info_seq);

/* Loans of serialized samples: *samples becomes an array of *count samples. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take);
/* Only the instance of handle; BAD_PARAMETER for a handle the reader does not know. */
DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take);
DDS_ReturnCode_t DDS_DataReader_return_loan_serialized(DDS_DataReader *self,
                                                       struct DDS_SerializedSample *samples,
                                                       struct DDS_SampleInfoSeq *info_seq);

/* The key members of the instance into key_holder (DDS_DynamicData * of the reader's type);
 * works for disposed and unregistered instances while the reader keeps them. */
DDS_ReturnCode_t DDS_DataReader_get_key_value_untypedI(DDS_DataReader *self, void *key_holder,
                                                       const DDS_InstanceHandle_t *handle);
/* The handle of the instance of the sample's key; DDS_HANDLE_NIL when unknown. */
DDS_InstanceHandle_t DDS_DataReader_lookup_instance_untypedI(DDS_DataReader *self,
                                                             const void *key_holder);
/* Whether handle could name an instance of this reader (a valid key-hash handle). */
DDS_Boolean DDS_DataReader_is_instance_handle_compatibleI(DDS_DataReader *self,
                                                          const DDS_InstanceHandle_t *handle);

/* What a reader received at the protocol level, from every writer since it was made, or from
 * one matched writer: the samples that arrived, those its content filter dropped, and those a
 * take dropped as copies of samples taken before (redundancy filtering). */
struct DDS_DataReaderProtocolStatus {
    DDS_LongLong received_sample_count;
    DDS_LongLong filtered_sample_count;
    DDS_LongLong duplicate_sample_count;
};
DDS_ReturnCode_t
DDS_DataReader_get_datareader_protocol_status(DDS_DataReader *self,
                                              struct DDS_DataReaderProtocolStatus *status);
/* BAD_PARAMETER for a publication the reader received nothing from (the last 64 it lost stay). */
DDS_ReturnCode_t DDS_DataReader_get_matched_publication_datareader_protocol_status(
    DDS_DataReader *self, struct DDS_DataReaderProtocolStatus *status,
    const DDS_InstanceHandle_t *publication_handle);
DDS_ReturnCode_t DDS_DataReader_get_matched_publications(DDS_DataReader *self,
                                                         struct DDS_InstanceHandleSeq *handles);
DDS_ReturnCode_t
DDS_DataReader_get_subscription_matched_status(DDS_DataReader *self,
                                               struct DDS_SubscriptionMatchedStatus *s);
DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *self,
                                             const struct DDS_DataReaderListener *listener,
                                             DDS_StatusMask mask);
DDS_ReturnCode_t DDS_DataReader_get_qos(DDS_DataReader *self, struct DDS_DataReaderQos *qos);
/* Only the mutable policies may change (deadline, latency budget, user data, time-based
 * filter, reader data lifecycle); others are IMMUTABLE_POLICY. */
DDS_ReturnCode_t DDS_DataReader_set_qos(DDS_DataReader *self, const struct DDS_DataReaderQos *qos);
DDS_TopicDescription *DDS_DataReader_get_topicdescription(DDS_DataReader *self);
DDS_Subscriber *DDS_DataReader_get_subscriber(DDS_DataReader *self);

/* Conditions of the reader, deleted with it or with delete_readcondition. */
DDS_ReadCondition *DDS_DataReader_create_readcondition(DDS_DataReader *self,
                                                       DDS_SampleStateMask sample_states,
                                                       DDS_ViewStateMask view_states,
                                                       DDS_InstanceStateMask instance_states);
/* The query is an SQL expression over the reader type's members with %n parameters. */
DDS_QueryCondition *DDS_DataReader_create_querycondition(
    DDS_DataReader *self, DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, const char *query_expression,
    const struct DDS_StringSeq *query_parameters);
DDS_ReturnCode_t DDS_DataReader_delete_readcondition(DDS_DataReader *self,
                                                     DDS_ReadCondition *condition);

/* Remote-writer queues: samples that reach the reader by another road than from a matched writer
 * (e.g. from another service) enter its history as if the writer `writer_guid` had sent them,
 * and are read and taken like received samples, raising data available. The write parameters
 * give the sample's source timestamp (invalid: now), its original writer's identity
 * (`identity`, shown as the original publication virtual GUID and sequence number), its
 * `source_guid` and `related_source_guid`. A reader with a queue drops, on take, every sample
 * whose original writer GUID and sequence number an earlier take has already handed out
 * (redundancy filtering), whichever road each came by. A sample added with its original
 * writer's identity makes the reader take its instance as registered by that writer, as
 * DDS_DataReader_adopt_held_instancesI does: when the reader loses that writer, whose
 * autodispose_unregistered_instances is on, the instance is disposed unless something of it
 * arrived since; when the reader lost it so already, a dispose in its name follows the sample at
 * once. Adding to a queue that was not asserted is PRECONDITION_NOT_MET; a full reader
 * history refuses the sample (OUT_OF_RESOURCES). The queue's QoS is accepted and not used. */
DDS_ReturnCode_t DDS_DataReader_assert_remote_writer_queue(DDS_DataReader *self,
                                                           const DDS_GUID_t *writer_guid,
                                                           const struct DDS_DataWriterQos *qos);
DDS_ReturnCode_t DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params);
/* The sample may be the full sample or its key only. */
DDS_ReturnCode_t DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params);
DDS_ReturnCode_t DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params);

/* The identity of a dispose or unregister that came while its instance still had unread
 * samples, so that it is no sample of its own: `info` is the information of the valid sample
 * taken last for the instance (its instance state not alive); its identity fields become those
 * of the dispose or unregister, which is handed out once. DDS_RETCODE_NO_DATA when the reader
 * kept none. */
DDS_ReturnCode_t DDS_DataReader_take_instance_end_identityI(DDS_DataReader *self,
                                                            struct DDS_SampleInfo *info);

/* From now on the reader refuses what arrives, as a full history does: a reliable writer keeps
 * it and sends it again, so nothing is acknowledged that the reader did not keep. What the reader
 * holds stays to be taken, and the reader is deleted as usual (it loses what comes meanwhile).
 * For a reader whose owner takes what it holds for the last time. */
DDS_ReturnCode_t DDS_DataReader_refuse_arrivalsI(DDS_DataReader *self);

/* The reader takes every sample of the writer `original` up to the sequence number `sn` as
 * handed out already, so that it drops a copy that comes (see the redundancy filtering in
 * platform/README.md): a persistence service drops what an application writer sends it again
 * after a crash, which its own writer restored or its sample log holds (a new reader of an
 * application's TRANSIENT or PERSISTENT writer gets what the writer still holds). */
DDS_ReturnCode_t DDS_DataReader_skip_up_toI(DDS_DataReader *self, const DDS_GUID_t *original,
                                            const DDS_SequenceNumber_t *sn);
/* The same for the samples of the writer `original` for the one instance `instance`: a
 * persistence service whose keep-last history holds a sample of that writer and instance drops
 * the older ones the writer sends it again, which would become the instance's value, and still
 * takes what it never stored of the writer's other instances. */
DDS_ReturnCode_t DDS_DataReader_skip_instance_up_toI(DDS_DataReader *self,
                                                     const DDS_GUID_t *original,
                                                     const DDS_InstanceHandle_t *instance,
                                                     const DDS_SequenceNumber_t *sn);
/* The same for the one sample `sn` of the writer `original`: a persistence service whose stored
 * history has a gap (a range it was filling from its peers) still takes what fills the gap. */
DDS_ReturnCode_t DDS_DataReader_skip_sampleI(DDS_DataReader *self, const DDS_GUID_t *original,
                                             const DDS_SequenceNumber_t *sn);

/* The reader takes the instances whose last sample the TRANSIENT or PERSISTENT `writer` holds is
 * valid and written under another writer's identity as registered by that original writer, as a
 * reader that had received the sample from it would: when the reader loses that writer, whose
 * autodispose_unregistered_instances is on, they are disposed (a sample without data from that
 * writer, before the loss); otherwise they are left as they are. An instance of which anything
 * arrives first is the reader's own again. For a persistence service whose writer restored from
 * storage what its new reader never received, called as the reader is made. Nothing for a writer
 * without such a history. */
DDS_ReturnCode_t DDS_DataReader_adopt_held_instancesI(DDS_DataReader *self, DDS_DataWriter *writer);
/* The same for the instance of one sample (serialized, with its information as a take shows it)
 * that the reader did not receive from its original writer: it adopts the instance when the
 * sample is valid, alive and written under the identity of another writer than its publication's,
 * and forgets what it adopted of it otherwise. DDS_RETCODE_ALREADY_DELETED when the reader lost
 * that writer, whose autodispose_unregistered_instances was on, already (it remembers the last
 * 1,024 such writers): the instance is not adopted, and what was adopted of it is forgotten, for
 * the caller to dispose it in that writer's name, as the loss disposed what the reader held of it.
 * The check and the adoption are one step with the reader's losses, so that a loss is either
 * seen or ends the adopted instance. The samples added to a remote-writer queue are so adopted;
 * a persistence service calls it for what its sample log kept of an earlier run, which its writer
 * publishes after the reader was made. */
DDS_ReturnCode_t DDS_DataReader_adopt_instanceI(DDS_DataReader *self,
                                                const struct DDS_SampleInfo *info,
                                                const struct DDS_SerializedSample *sample);

/* Test support (fault injection): the reader asks `drop` about each sample as it arrives, with
 * the sample information a take would show; a sample it accepts is lost, as if the network had
 * lost it (the reader's instances do not change either). NULL removes the hook. */
typedef DDS_Boolean (*DDS_DataReaderDropHookI)(void *arg, const struct DDS_SampleInfo *info,
                                               const struct DDS_SerializedSample *sample);
DDS_ReturnCode_t DDS_DataReader_set_drop_hookI(DDS_DataReader *self, DDS_DataReaderDropHookI drop,
                                               void *arg);
/* The same for every reader of the participant that reads the topic `topic_name` (also through a
 * content-filtered topic) and has no hook of its own, including readers made later: for readers
 * that a test cannot reach, e.g. those of a service. */
DDS_ReturnCode_t DDS_DomainParticipant_set_drop_hookI(DDS_DomainParticipant *self,
                                                      const char *topic_name,
                                                      DDS_DataReaderDropHookI drop, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* dds_DataReader_h */
