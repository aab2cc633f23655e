/* What the administration server and client share: the two topics, their match counts, the
 * deletion of the participant that holds them and, in C++, the QoS records held while they are
 * made and the samples taken on a loan. */
#ifndef persistence_remoteConfig_RemoteConfigSupport_h
#define persistence_remoteConfig_RemoteConfigSupport_h

#include "dds/DataReader.h"
#include "dds/DataWriter.h"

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

private:
    DDS_DataReader *reader_;
    bool taken_ = false;
    void **samples_ = nullptr;
    DDS_Long count_ = 0;
    DDS_SampleInfoSeq infos_;
};

#endif

#endif /* persistence_remoteConfig_RemoteConfigSupport_h */
