/* The announcement topic, reader and writer of one DDS participant of a service that
 * synchronises: what redundant services tell each other about how far they got per source. */
#ifndef persistence_sync_SyncParticipantAttachment_h
#define persistence_sync_SyncParticipantAttachment_h

#include "dds/DomainParticipant.h"
#include "dds/WaitSet.h"
#include "reda/InlineList.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_SYNC_ANNOUNCEMENT_TOPIC_NAME "SyncAnnouncement"

struct PERSISTENCESyncParticipantAttachment {
    struct REDAInlineListNode node;
    DDS_DataReader *syncAnnouncementReader;
    /* Triggered while the reader holds announcements; attached to the manager's WaitSet. */
    DDS_ReadCondition *readCond;
    /* Borrowed from the service. */
    DDS_DomainParticipant *participant;
    DDS_Topic *announcementTopic;
    DDS_DataWriter *syncAnnouncementWriter;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
    /* The WaitSet the reader's status condition is attached to; borrowed. */
    DDS_WaitSet *waitSet;
    /* The sample through which announcements are written and read. */
    DDS_DynamicData *data;
};

struct PERSISTENCESyncParticipantAttachment *
PERSISTENCESyncParticipantAttachment_new(DDS_DomainParticipant *participant, DDS_WaitSet *waitSet);
int PERSISTENCESyncParticipantAttachment_initialize(
    struct PERSISTENCESyncParticipantAttachment *self, DDS_DomainParticipant *participant,
    DDS_WaitSet *waitSet);
int PERSISTENCESyncParticipantAttachment_finalize(
    struct PERSISTENCESyncParticipantAttachment *self);
void PERSISTENCESyncParticipantAttachment_delete(struct PERSISTENCESyncParticipantAttachment *self);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncParticipantAttachment_h */
