/* The one object through which a persistence service takes part in data synchronisation: it owns
 * the synchronisation state, the announcement endpoints of every participant, an event thread
 * (periodic selection pass and deferred events) and an announcement thread, and the hooks that
 * persisted topics call. In legacy mode it holds nothing and every operation succeeds. */
#ifndef persistence_sync_SyncManager_h
#define persistence_sync_SyncManager_h

#include "dds/DomainParticipant.h"
#include "dds/SampleInfo.h"
#include "dds/WaitSet.h"
#include "event/Generator.h"
#include "osapi/Time.h"
#include "persistence/sync/SyncState.h"
#include "reda/InlineList.h"
#include "reda/Skiplist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEServiceEventThread;
struct PERSISTENCEServiceTopic;
struct QELOsapiSemaphore;
struct QELOsapiThread;
struct REDAWorkerPerThread;
struct PERSISTENCESyncManagerTopicAreas;

struct PERSISTENCESyncManagerProperty {
    int useLegacySync;
    QELNtpTime onSelectionEvaluationPeriod;
    struct PERSISTENCESyncStateProperty syncStateProperty;
};

/* The hooks a persisted topic calls; the first argument is `listenerData`. */
struct PERSISTENCEServiceTopicSyncListener {
    void *listenerData;
    void (*onServiceTopicCreation)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                   const DDS_GUID_t *readerVirtualGuid);
    /* 0: the sample is not to be written (a duplicate). */
    int (*onBeforeSampleWritten)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                 const struct DDS_SampleInfo *info);
    void (*onAfterSampleWritten)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                 const struct DDS_SampleInfo *info);
    void (*onEmptyVirtualWriter)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                 const struct DDS_VirtualWriterInfo *info);
    /* A publication matched (1) or unmatched (0) by the topic's reader, with the virtual GUID
     * and service kind its publication data gave. */
    int (*postSubscriptionMatchEvent)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                      const DDS_InstanceHandle_t *publicationHandle,
                                      const DDS_GUID_t *publicationVirtualGuid,
                                      int isSourceProvider, int matched);
    void (*onSampleReceivedFromSource)(void *listenerData, struct PERSISTENCEServiceTopic *topic,
                                       const struct DDS_SampleInfo *info);
    /* A stopped topic whose creation failed after the state learnt of it: the state keeps calling
     * it back (selection passes, queued matches), so it is deleted only once the manager's threads
     * are gone. 0 when it could not be taken (it is then never freed). */
    int (*retireServiceTopic)(void *listenerData, struct PERSISTENCEServiceTopic *topic);
};

/* What re-creates a persisted topic's synchronisation reader for a new selection; 1 when the
 * change was applied, 0 when it failed, PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET when the topic has
 * no synchronisation side to apply it to (it is being made, or going): either way the change stays
 * due and the next pass tries again. */
#define PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET 2
typedef int (*PERSISTENCESyncManager_FilterChangeHandler)(
    struct PERSISTENCEServiceTopic *topic, struct PERSISTENCESyncFilterChangeInfoList *list,
    int force);
/* What deletes a retired topic. */
typedef void (*PERSISTENCESyncManager_TopicDeleter)(struct PERSISTENCEServiceTopic *topic);

struct PERSISTENCESyncManager {
    struct PERSISTENCESyncManagerProperty property;
    struct PERSISTENCEServiceEventThread *eventThread;
    struct QELEventGeneratorListener subMatchedEventListener;
    struct REDASkiplist *pubHandleToVirtualGuidList;
    struct REDASkiplistDescription pubHandleToVirtualGuidListDesc;
    struct QELEventGeneratorListener onSelectionEvaluationEventListener;
    struct QELEventGeneratorListener onForceFilterChangeForProviderListener;
    DDS_WaitSet *announcementWaitSet;
    struct QELOsapiThread *announcementThreadId;
    int runAnnouncementThread;
    DDS_GuardCondition *announcementThreadExitCond;
    /* Guarded by managerMutex: appended on the service thread, walked on the event thread. */
    struct REDAInlineList participantAttachmentList;
    struct PERSISTENCEServiceTopicSyncListener *topicSyncListener;
    struct PERSISTENCESyncState *syncState;
    /* Guards eventThread, the publication map and the attachment list. */
    struct QELOsapiSemaphore *managerMutex;
    /* Each thread's worker, for the hooks and the announcement thread. */
    struct REDAWorkerPerThread *workerPerThread;
    /* The exclusive areas the state locks for each topic's writer and reader, and for each
     * announcement reader. */
    struct PERSISTENCESyncManagerTopicAreas *areas;
    PERSISTENCESyncManager_FilterChangeHandler filterChangeHandler;
    PERSISTENCESyncManager_TopicDeleter topicDeleter;
    /* 1 after a failed stop: a thread may still use the manager, which is then never freed. */
    int leaked;
};

struct PERSISTENCESyncManager *
PERSISTENCESyncManager_new(const struct PERSISTENCESyncManagerProperty *property);
void PERSISTENCESyncManager_delete(struct PERSISTENCESyncManager *self);
int PERSISTENCESyncManager_stop(struct PERSISTENCESyncManager *self);
int PERSISTENCESyncManager_isUsingLegacySync(const struct PERSISTENCESyncManager *self);
struct PERSISTENCEServiceTopicSyncListener *
PERSISTENCESyncManager_getTopicSyncListener(struct PERSISTENCESyncManager *self);
int PERSISTENCESyncManager_attachToParticipant(struct PERSISTENCESyncManager *self,
                                               DDS_DomainParticipant *participant);
int PERSISTENCESyncManager_detachFromAllParticipants(struct PERSISTENCESyncManager *self);
/* Installs what applies filter changes to persisted topics (none: changes stay pending). */
void PERSISTENCESyncManager_setFilterChangeHandler(
    struct PERSISTENCESyncManager *self, PERSISTENCESyncManager_FilterChangeHandler handler);
/* Installs what deletes the retired topics when the manager goes (none: they are never freed). */
void PERSISTENCESyncManager_setTopicDeleter(struct PERSISTENCESyncManager *self,
                                            PERSISTENCESyncManager_TopicDeleter deleter);

/* The state listener's senders (1 when the announcement was written on a participant of the
 * topic's domain) and the announcement processing (public for the announcement thread and
 * tests). */
int PERSISTENCESyncManager_onSendAnnouncement(void *manager, const DDS_GUID_t *source,
                                              const DDS_GUID_t *provider, DDS_Long distance,
                                              const DDS_SequenceNumber_t *lastPublishedSn,
                                              const struct DDS_GUIDSeq *path,
                                              const struct PERSISTENCEServiceTopic *serviceTopic);
int PERSISTENCESyncManager_onSendDisposeAnnouncement(
    void *manager, const DDS_GUID_t *source, const DDS_GUID_t *provider,
    const struct PERSISTENCEServiceTopic *serviceTopic);
int PERSISTENCESyncManager_processSyncAnnouncements(struct PERSISTENCESyncManager *self,
                                                    DDS_DataReader *reader,
                                                    struct REDAExclusiveArea *readerEa);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncManager_h */
