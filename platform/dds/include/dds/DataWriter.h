/* DataWriters: write, dispose and unregister of dynamic data or serialized samples. */
#ifndef dds_DataWriter_h
#define dds_DataWriter_h

#include "dds/Entity.h"
#include "dds/Qos.h"
#include "dds/SampleInfo.h"
#include "dds/Status.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dynamic data of the topic's type. params NULL: DDS_WRITEPARAMS_DEFAULT. The instance handle
 * in params is ignored: the instance always comes from the sample's key. */
DDS_ReturnCode_t DDS_DataWriter_write_untypedI(DDS_DataWriter *self, const void *sample,
                                               const DDS_InstanceHandle_t *handle);
DDS_ReturnCode_t DDS_DataWriter_write_w_params_untyped_generalI(DDS_DataWriter *self,
                                                                const void *sample,
                                                                struct DDS_WriteParams_t *params);
DDS_ReturnCode_t DDS_DataWriter_dispose_w_params_untyped_generalI(DDS_DataWriter *self,
                                                                  const void *sample,
                                                                  struct DDS_WriteParams_t *params);
DDS_ReturnCode_t DDS_DataWriter_unregister_instance_w_params_untyped_generalI(
    DDS_DataWriter *self, const void *sample, struct DDS_WriteParams_t *params);

/* Serialized samples, sent as they are (never decoded). A sample loaned by a DataReader of
 * another domain is forwarded without a copy. Dispose and unregister accept a full sample or a
 * key-only one. */
DDS_ReturnCode_t DDS_DataWriter_write_serialized(DDS_DataWriter *self,
                                                 const struct DDS_SerializedSample *sample,
                                                 const struct DDS_WriteParams_t *params);
DDS_ReturnCode_t DDS_DataWriter_dispose_serialized(DDS_DataWriter *self,
                                                   const struct DDS_SerializedSample *sample,
                                                   const struct DDS_WriteParams_t *params);
DDS_ReturnCode_t DDS_DataWriter_unregister_serialized(DDS_DataWriter *self,
                                                      const struct DDS_SerializedSample *sample,
                                                      const struct DDS_WriteParams_t *params);
/* write_serialized of a sample loaned by a DataReader that no other thread uses while the call
 * runs: when its loan holds the only reference to it, the writer sends that very sample, made its
 * own (the loan still holds it, its bytes unchanged), instead of one sharing its bytes, so that
 * the thread that received the sample and the one forwarding it share no reference count. */
DDS_ReturnCode_t DDS_DataWriter_forward_serializedI(DDS_DataWriter *self,
                                                    const struct DDS_SerializedSample *sample,
                                                    const struct DDS_WriteParams_t *params);

/* A serialized sample of `length` octets (encapsulation header included) whose octets the
 * caller fills through *bytes: written with DDS_DataWriter_write_serialized, the writer sends from
 * them instead of copying them, and keeps them for as long as its history needs them. The sample
 * holds them until DDS_SerializedSample_releaseI. OUT_OF_RESOURCES when they cannot be had. */
DDS_ReturnCode_t DDS_SerializedSample_allocateI(struct DDS_SerializedSample *self,
                                                DDS_UnsignedLong length, DDS_Octet **bytes);
/* Lets go of the octets of DDS_SerializedSample_allocateI; the sample is then empty. */
void DDS_SerializedSample_releaseI(struct DDS_SerializedSample *self);

/* Sends what batching holds back, once an asynchronous writer's thread sent what was written so
 * far (TIMEOUT when its samples stopped going: readers holding the writer back). */
DDS_ReturnCode_t DDS_DataWriter_flush(DDS_DataWriter *self);
/* True when writing one sample now will not wait for readers (its unacknowledged data well below
 * the mark at which Cyclone holds it back, no retransmit under way, no reader in this process,
 * no other send under way); false when it might, or cannot be told. Only the writer's own writes
 * add to what may make it wait. An asynchronous writer's write waits only when its queue is full. */
DDS_Boolean DDS_DataWriter_writes_one_without_waitingI(DDS_DataWriter *self);
/* Calls `visit` with the original identity and the instance of each sample the writer's
 * TRANSIENT or PERSISTENT history holds that was written under another writer's identity
 * (restored ones included), oldest first; nothing for a writer without such a history. */
DDS_ReturnCode_t DDS_DataWriter_for_each_held_identityI(
    DDS_DataWriter *self,
    void (*visit)(void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *sn,
                  const DDS_InstanceHandle_t *instance),
    void *arg);
/* Calls `visit` with each run (`first` to `last`, both included) of the sequence numbers of
 * another writer `original` whose samples the writer's stored history committed under that
 * writer's identity, those of earlier runs it restored included, whether it still holds them or
 * not; nothing for a writer whose history keeps no reader state
 * (DDS_READER_STATE_FREQUENCY_PROPERTY_NAME). */
DDS_ReturnCode_t DDS_DataWriter_for_each_reader_stateI(
    DDS_DataWriter *self,
    void (*visit)(void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *first,
                  const DDS_SequenceNumber_t *last),
    void *arg);
/* TIMEOUT when not every matched reliable reader acknowledged everything in time. */
DDS_ReturnCode_t DDS_DataWriter_wait_for_acknowledgments(DDS_DataWriter *self,
                                                         const DDS_Duration_t *max_wait);
DDS_ReturnCode_t DDS_DataWriter_get_matched_subscriptions(DDS_DataWriter *self,
                                                          struct DDS_InstanceHandleSeq *handles);
/* Forgets the matched reader `subscription` (its GUID as instance handle), a reader of another
 * process that discovery still holds although it is gone: its participant deleted it while it had
 * lost this process, and does not say so again. No writer of this process in the reader's domain
 * sends to it or waits for its acknowledgments any longer; it comes back only if its participant
 * announces it again. PRECONDITION_NOT_MET when the writer is not matched with such a reader. */
DDS_ReturnCode_t DDS_DataWriter_forget_subscriptionI(DDS_DataWriter *self,
                                                     const DDS_InstanceHandle_t *subscription);
DDS_ReturnCode_t
DDS_DataWriter_get_publication_matched_status(DDS_DataWriter *self,
                                              struct DDS_PublicationMatchedStatus *s);
DDS_ReturnCode_t DDS_DataWriter_set_listener(DDS_DataWriter *self,
                                             const struct DDS_DataWriterListener *listener,
                                             DDS_StatusMask mask);
DDS_ReturnCode_t DDS_DataWriter_get_qos(DDS_DataWriter *self, struct DDS_DataWriterQos *qos);
/* Only the mutable policies may change (deadline, latency budget, lifespan, ownership strength,
 * user data, the writer data lifecycle, batching); others are IMMUTABLE_POLICY. */
DDS_ReturnCode_t DDS_DataWriter_set_qos(DDS_DataWriter *self, const struct DDS_DataWriterQos *qos);
/* Gives the writer any QoS, immutable policies included: its middleware writer is made again with
 * it and takes the old one's place for every later call; the old one first delivers what it
 * holds, then goes (its readers see its instances without writers until the new one writes
 * them). Its history is not carried over. */
DDS_ReturnCode_t DDS_DataWriter_recreate_with_qosI(DDS_DataWriter *self,
                                                   const struct DDS_DataWriterQos *qos);
/* The application writers (virtual writers) whose samples a writer re-publishes under their
 * identity, with the highest of their sequence numbers its history holds, restored samples
 * included. */
DDS_SEQUENCE_DECLARE(DDS_VirtualWriterInfoSeq, struct DDS_VirtualWriterInfo);
/* PRECONDITION_NOT_MET for a writer without a history of ours (TRANSIENT or PERSISTENT) or
 * whose QoS does not set "dds.data_writer.history.enable_virtual_writer_info_tracking" = "1". */
DDS_ReturnCode_t DDS_DataWriter_get_virtual_writer_infoI(DDS_DataWriter *self,
                                                         struct DDS_VirtualWriterInfoSeq *infos);

/* Hands each sample a TRANSIENT or PERSISTENT writer's history holds to `visit`, oldest first, as
 * a reader would see it: its serialized form and its information (instance, validity, instance
 * state of a dispose or unregister, source timestamp, the writer as its publication, and the
 * identity it was written under, with its source GUIDs, or the writer's own). The samples it held
 * when the call began, but for those it lets go meanwhile; those kept in storage only are read
 * back "dds.data_writer.history.odbc_plugin.builtin.read_batch" at a time, as for a late joiner,
 * and `visit` runs with no lock of the writer's held. PRECONDITION_NOT_MET for a writer without
 * such a history. */
DDS_ReturnCode_t DDS_DataWriter_for_each_held_sampleI(
    DDS_DataWriter *self,
    void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                  const struct DDS_SerializedSample *sample),
    void *arg);
/* The same, but a sample whose bytes the history keeps in storage only comes as its key
 * (key_only true): what tells its instance, read from no storage. */
DDS_ReturnCode_t
DDS_DataWriter_for_each_held_keyI(DDS_DataWriter *self,
                                  void (*visit)(void *arg, const struct DDS_SampleInfo *info,
                                                const struct DDS_SerializedSample *sample),
                                  void *arg);

/* A run of a virtual writer's sequence numbers, both ends included. */
struct DDS_VirtualWriterInterval {
    DDS_GUID_t virtual_writer;
    DDS_SequenceNumber_t first_sn;
    DDS_SequenceNumber_t last_sn;
};
DDS_SEQUENCE_DECLARE(DDS_VirtualWriterIntervalSeq, struct DDS_VirtualWriterInterval);
/* The acknowledgment state of the required group (durable subscription) `role_name` of a
 * TRANSIENT or PERSISTENT writer: the samples written under virtual writers' identities that its
 * readers acknowledged here, and those set below, by virtual writer and in ascending order, as
 * far as the history holds samples of those writers. NO_DATA when the writer has no required
 * group of that role name. */
DDS_ReturnCode_t
DDS_DataWriter_get_durable_subscription_infoI(DDS_DataWriter *self, const char *role_name,
                                              struct DDS_VirtualWriterIntervalSeq *acked);
/* Adds what the group acknowledged elsewhere: a held sample of one of those virtual writers and
 * sequence numbers no longer waits for the group (it goes once beyond the history's depth, or
 * once disposed and purged). NO_DATA when the writer has no required group of that role name. */
DDS_ReturnCode_t
DDS_DataWriter_set_durable_subscription_infoI(DDS_DataWriter *self, const char *role_name,
                                              const struct DDS_VirtualWriterIntervalSeq *acked);

/* Test support (fault injection): while `paused`, no writer of this process starts sending
 * identity records when a reader of them matches, as when the thread that starts them lags on a
 * loaded machine; the starts asked for meanwhile run once resumed. */
void DDS_DataWriter_pause_identity_record_startsI(DDS_Boolean paused);
DDS_Topic *DDS_DataWriter_get_topic(DDS_DataWriter *self);
DDS_Publisher *DDS_DataWriter_get_publisher(DDS_DataWriter *self);
/* True when the writer sends XCDR (version 1) rather than XCDR2. */
DDS_Boolean DDS_DataWriter_is_xcdr(DDS_DataWriter *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_DataWriter_h */
