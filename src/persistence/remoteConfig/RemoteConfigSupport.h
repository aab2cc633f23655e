/* What the administration server and client share: the two topics, their match counts, the
 * deletion of the participant that holds them and, in C++, the samples taken on a loan, the
 * endpoints' default history, and the making and forgetting of the entities both hold. */
#ifndef persistence_remoteConfig_RemoteConfigSupport_h
#define persistence_remoteConfig_RemoteConfigSupport_h

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the request and response types and creates their topics with the default topic
 * QoS. 1, or 0 with the failed step logged ("register type", "topic command", "topic
 * response"). */
int PERSISTENCERemoteConfig_createTopics(DDS_DomainParticipant *participant,
                                         DDS_Topic **topicCommand, DDS_Topic **topicResponse);
/* The current count of the writer's publication-matched (reader's subscription-matched) status;
 * -1 when there is no endpoint or the status cannot be read. */
int PERSISTENCERemoteConfig_getWriterMatchCount(DDS_DataWriter *writer);
int PERSISTENCERemoteConfig_getReaderMatchCount(DDS_DataReader *reader);
/* Deletes the participant with everything it contains. 1, or 0 with the failed step logged;
 * the caller forgets the participant and its entities either way. */
int PERSISTENCERemoteConfig_deleteParticipant(DDS_DomainParticipant *participant);
/* Logs that `entity` could not be created. */
void PERSISTENCERemoteConfig_logCreationFailure(const char *entity);

#ifdef __cplusplus
}

/* Every sample a reader holds, taken on a loan that is returned when the holder leaves its
 * scope. A failed take or return is logged ("take", "return loan"); no data is no failure. */
class PERSISTENCERemoteConfigTaken {
public:
    explicit PERSISTENCERemoteConfigTaken(DDS_DataReader *reader);
    ~PERSISTENCERemoteConfigTaken();
    PERSISTENCERemoteConfigTaken(const PERSISTENCERemoteConfigTaken &) = delete;
    PERSISTENCERemoteConfigTaken &operator=(const PERSISTENCERemoteConfigTaken &) = delete;
    DDS_Long count() const { return count_; }
    /* The sample at `index`, or NULL when it carries no data. */
    const DDS_DynamicData *data(DDS_Long index) const;
    /* The GUID of the writer that sent the sample at `index`. */
    DDS_GUID_t writer(DDS_Long index) const;

private:
    DDS_DataReader *reader_;
    bool taken_ = false;
    void **samples_ = nullptr;
    DDS_Long count_ = 0;
    DDS_SampleInfoSeq infos_;
};

/* The endpoints' history when the configuration gives no QoS: keep all, up to this many samples
 * (and, for the writer, a send window of as many). */
constexpr DDS_Long PERSISTENCE_REMOTE_CONFIG_MAX_SAMPLES = 32;
void PERSISTENCERemoteConfig_keepAllSamples(DDS_DataReaderQos *qos);
void PERSISTENCERemoteConfig_keepAllSamples(DDS_DataWriterQos *qos);

/* The publisher, the subscriber and the two topics of a client or a server (`Endpoints` holds
 * them beside its participant); false with the entity that could not be made logged. */
template <typename Endpoints>
bool PERSISTENCERemoteConfig_createContainers(Endpoints *self, const DDS_PublisherQos *publisherQos,
                                              const DDS_SubscriberQos *subscriberQos) {
    self->publisher = DDS_DomainParticipant_create_publisher(self->participant, publisherQos,
                                                             nullptr, DDS_STATUS_MASK_NONE);
    if (self->publisher == nullptr) {
        PERSISTENCERemoteConfig_logCreationFailure("publisher");
        return false;
    }
    self->subscriber = DDS_DomainParticipant_create_subscriber(self->participant, subscriberQos,
                                                               nullptr, DDS_STATUS_MASK_NONE);
    if (self->subscriber == nullptr) {
        PERSISTENCERemoteConfig_logCreationFailure("subscriber");
        return false;
    }
    return PERSISTENCERemoteConfig_createTopics(self->participant, &self->topicCommand,
                                                &self->topicResponse) != 0;
}

/* Deletes the participant of a client or a server with everything in it, and forgets them all
 * even when the deletion fails. 1 (also with no participant), or 0 with the failure logged. */
template <typename Endpoints> int PERSISTENCERemoteConfig_deleteEntities(Endpoints *self) {
    if (self->participant == nullptr) {
        return 1;
    }
    const int ok = PERSISTENCERemoteConfig_deleteParticipant(self->participant);
    self->participant = nullptr;
    self->publisher = nullptr;
    self->subscriber = nullptr;
    self->topicCommand = nullptr;
    self->topicResponse = nullptr;
    self->writer = nullptr;
    self->reader = nullptr;
    return ok;
}

#endif

#endif /* persistence_remoteConfig_RemoteConfigSupport_h */
