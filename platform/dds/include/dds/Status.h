/* Communication status records and the listeners that receive them. */
#ifndef dds_Status_h
#define dds_Status_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_InconsistentTopicStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
};
struct DDS_OfferedDeadlineMissedStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_InstanceHandle_t last_instance_handle;
};
struct DDS_RequestedDeadlineMissedStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_InstanceHandle_t last_instance_handle;
};
struct DDS_OfferedIncompatibleQosStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_QosPolicyId_t last_policy_id;
};
struct DDS_RequestedIncompatibleQosStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_QosPolicyId_t last_policy_id;
};
struct DDS_SampleLostStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_Long last_reason;
};
typedef DDS_Long DDS_SampleRejectedStatusKind;
#define DDS_NOT_REJECTED 0
#define DDS_REJECTED_BY_INSTANCES_LIMIT 1
#define DDS_REJECTED_BY_SAMPLES_LIMIT 2
#define DDS_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT 3
struct DDS_SampleRejectedStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_SampleRejectedStatusKind last_reason;
    DDS_InstanceHandle_t last_instance_handle;
};
struct DDS_LivelinessLostStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
};
struct DDS_LivelinessChangedStatus {
    DDS_Long alive_count;
    DDS_Long not_alive_count;
    DDS_Long alive_count_change;
    DDS_Long not_alive_count_change;
    DDS_InstanceHandle_t last_publication_handle;
};
struct DDS_PublicationMatchedStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_Long current_count;
    DDS_Long current_count_change;
    DDS_InstanceHandle_t last_subscription_handle;
};
/* An application writer (virtual writer) whose samples a writer re-publishes under its identity,
 * and the highest of its sequence numbers the writer's history held. */
struct DDS_VirtualWriterInfo {
    DDS_GUID_t guid;
    DDS_SequenceNumber_t last_sequence_number;
};
struct DDS_SubscriptionMatchedStatus {
    DDS_Long total_count;
    DDS_Long total_count_change;
    DDS_Long current_count;
    DDS_Long current_count_change;
    DDS_InstanceHandle_t last_publication_handle;
};

/* Listeners: listener_data is passed back as the first argument; NULL callbacks are skipped.
 * Callbacks run on the middleware's threads; they must not delete the entity they are called
 * for. */
struct DDS_DataWriterListener {
    void *listener_data;
    void (*on_offered_deadline_missed)(void *listener_data, DDS_DataWriter *writer,
                                       const struct DDS_OfferedDeadlineMissedStatus *status);
    void (*on_offered_incompatible_qos)(void *listener_data, DDS_DataWriter *writer,
                                        const struct DDS_OfferedIncompatibleQosStatus *status);
    void (*on_liveliness_lost)(void *listener_data, DDS_DataWriter *writer,
                               const struct DDS_LivelinessLostStatus *status);
    void (*on_publication_matched)(void *listener_data, DDS_DataWriter *writer,
                                   const struct DDS_PublicationMatchedStatus *status);
    /* The history's last sample of a virtual writer left it (only with the writer property
     * "dds.data_writer.history.enable_virtual_writer_info_tracking" = "1"). Called by the
     * writer's next write or flush after it left, outside the writer's locks. */
    void (*on_empty_virtual_writer)(void *listener_data, DDS_DataWriter *writer,
                                    const struct DDS_VirtualWriterInfo *info);
};

struct DDS_DataReaderListener {
    void *listener_data;
    void (*on_requested_deadline_missed)(void *listener_data, DDS_DataReader *reader,
                                         const struct DDS_RequestedDeadlineMissedStatus *status);
    void (*on_requested_incompatible_qos)(void *listener_data, DDS_DataReader *reader,
                                          const struct DDS_RequestedIncompatibleQosStatus *status);
    void (*on_sample_rejected)(void *listener_data, DDS_DataReader *reader,
                               const struct DDS_SampleRejectedStatus *status);
    void (*on_liveliness_changed)(void *listener_data, DDS_DataReader *reader,
                                  const struct DDS_LivelinessChangedStatus *status);
    void (*on_data_available)(void *listener_data, DDS_DataReader *reader);
    void (*on_subscription_matched)(void *listener_data, DDS_DataReader *reader,
                                    const struct DDS_SubscriptionMatchedStatus *status);
    void (*on_sample_lost)(void *listener_data, DDS_DataReader *reader,
                           const struct DDS_SampleLostStatus *status);
};

/* Participant, publisher and subscriber listeners are accepted and kept; their callbacks are not
 * called (the layer delivers statuses to the readers' and writers' own listeners). */
struct DDS_DomainParticipantListener {
    struct DDS_DataWriterListener as_publisherlistener;
    struct DDS_DataReaderListener as_subscriberlistener;
};
struct DDS_PublisherListener {
    struct DDS_DataWriterListener as_datawriterlistener;
};
struct DDS_SubscriberListener {
    struct DDS_DataReaderListener as_datareaderlistener;
};

#define DDS_DataWriterListener_INITIALIZER                                                         \
    { NULL, NULL, NULL, NULL, NULL, NULL }
#define DDS_DataReaderListener_INITIALIZER                                                         \
    { NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL }

#ifdef __cplusplus
}
#endif

#endif /* dds_Status_h */
