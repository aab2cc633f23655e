/* The memory of one service's data synchronisation: local providers and what they published per
 * source, what remote providers announced, which remote providers are matched with which local
 * readers, the links between them and the remote provider selected per (provider, source). Seven
 * tables of the in-memory table database share one exclusive area (`tableEA`); each provider row
 * has its persistence DataWriter's area, which also guards its two dirty lists. */
#ifndef persistence_sync_SyncState_h
#define persistence_sync_SyncState_h

#include "dds/Infrastructure.h"
#include "dds/Status.h"
#include "osapi/Hash.h"
#include "reda/Database.h"
#include "reda/Skiplist.h"

#include "PersistenceServiceSync.h"
#include "persistence/sync/SyncMissingNumbers.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEServiceTopic;
struct PERSISTENCESyncReaderState;
struct PERSISTENCESyncFilterChangeInfoList;
struct QELOsapiSemaphore;
struct REDAWorker;
struct REDAWorkerFactory;
struct REDAExclusiveArea;

#define PERSISTENCE_SYNC_MAX_DISTANCE 2147483647

struct PERSISTENCESyncStateProperty {
    int expectedProviderPathLength;
    unsigned int minimumDistanceThreshold;
    int isPersistenceEnabled;
    unsigned int stableProviderPeriodCount;
    unsigned int maxRemoteProviderChangePeriodCount;
};

struct PERSISTENCESyncStateListener {
    void *listenerData;
    /* 1 when the persisted topic applied the change; a change that failed stays pending. */
    int (*onFilterChange)(void *listenerData, struct PERSISTENCESyncFilterChangeInfoList *list,
                          int force);
    /* 1 when the announcement went out on a participant of the topic's domain; 0 leaves it to
     * the next pass (the service attaches a participant after it made its restored topics). */
    int (*sendAnnouncement)(void *listenerData, const DDS_GUID_t *source,
                            const DDS_GUID_t *provider, DDS_Long distance,
                            const DDS_SequenceNumber_t *lastPublishedSn,
                            const struct DDS_GUIDSeq *path,
                            const struct PERSISTENCEServiceTopic *serviceTopic);
    int (*sendDisposeAnnouncement)(void *listenerData, const DDS_GUID_t *source,
                                   const DDS_GUID_t *provider,
                                   const struct PERSISTENCEServiceTopic *serviceTopic);
    void (*forceFilterChangeForProvider)(void *listenerData, const DDS_GUID_t *provider);
};

/* ---- keys and areas of the seven tables ---- */

#define PERSISTENCE_SYNC_PROVIDER_TABLE "0_syncProviderTable"
#define PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE "1_syncProviderSourceTable"
#define PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE "2_syncRemoteProviderSourceTable"
#define PERSISTENCE_SYNC_READER_TABLE "3_syncReaderTable"
#define PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE                                     \
    "4_syncRemoteProviderSourceProviderTable"
#define PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE                                     \
    "5_syncSourceProviderRemoteProviderTable"
#define PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE "6_syncRemoteProviderReaderTable"
#define PERSISTENCE_SYNC_TABLE_COUNT 7

struct PERSISTENCESyncProviderKey {
    DDS_GUID_t providerVirtualGuid;
};

struct PERSISTENCESyncProviderRW {
    struct REDASkiplist *dirtyProviderSourceRecords;
    struct REDASkiplistDescription dirtyProviderSourceSkiplistDescription;
    struct REDASkiplist *dirtySources;
    struct REDASkiplistDescription dirtySourceSkiplistDescription;
    struct REDAExclusiveArea *providerEa;
    struct PERSISTENCEServiceTopic *serviceTopic;
    struct QELOsapiHash remoteProviderSignature;
    struct QELOsapiHash lastSignatureApplied;
    unsigned int signatureSelectionPeriodCount;
    unsigned int elapsedSelectionPeriodsSinceLastChange;
};

struct PERSISTENCESyncProviderSourceKey {
    DDS_GUID_t providerVirtualGuid;
    DDS_GUID_t sourceVirtualGuid;
};

struct PERSISTENCESyncProviderSourceAnnouncementInfo {
    int isValid;
    int isDisposed;
    DDS_SequenceNumber_t lastPublishedVirtualSN;
    DDS_Long distance;
    struct DDS_GUIDSeq pathRemoteProviderGuids;
};

struct PERSISTENCESyncProviderSourceRW {
    DDS_SequenceNumber_t lastPublishedVirtualSN;
    DDS_GUID_t selectedRemoteProviderVirtualGuid;
    struct REDAWeakReference selectedRemoteProviderWR;
    struct PERSISTENCESyncProviderSourceAnnouncementInfo prevAnnouncementInfo;
    /* Open once a sample came past the next one the provider waited for (a service that started
     * or came back while the source wrote): the samples after `missingAfterVirtualSN` and before
     * `missingBeforeVirtualSN` may still be had, but only from other providers, since the source
     * gives no history to a reader that matched it late. */
    DDS_SequenceNumber_t missingAfterVirtualSN;
    DDS_SequenceNumber_t missingBeforeVirtualSN;
    /* The numbers of the open range still missing, owned by the row; NULL while no range is open.
     * A number leaves when its sample is written, or when a keep-last history leaves it out
     * behind a later sample of its instance; the range closes when the last one leaves. A gap
     * past the open range widens it and adds the gap's numbers. */
    struct PERSISTENCESyncMissingNumbers *missingNumbers;
};

/* Whether the provider misses a range of the source. */
int PERSISTENCESyncProviderSource_missesRange(const struct PERSISTENCESyncProviderSourceRW *rw);
/* Lets the range the row misses go, with its numbers. */
void PERSISTENCESyncProviderSourceRW_closeMissingRange(struct PERSISTENCESyncProviderSourceRW *rw);

/* The sequence number of the source up to which the provider holds what it can: the start of
 * the range it misses, when it misses one, else the last it published. */
const DDS_SequenceNumber_t *
PERSISTENCESyncProviderSource_heldThrough(const struct PERSISTENCESyncProviderSourceRW *rw);

struct PERSISTENCESyncRemoteProviderSourceKey {
    DDS_GUID_t remoteProviderVirtualGuid;
    DDS_GUID_t sourceVirtualGuid;
};

struct PERSISTENCESyncRemoteProviderSourceRW {
    DDS_SequenceNumber_t prevLastPublishedVirtualSN;
    DDS_SequenceNumber_t lastPublishedVirtualSN;
    DDS_Long distance;
    struct DDS_GUIDSeq pathRemoteProviderGuids;
};

struct PERSISTENCESyncReaderKey {
    DDS_GUID_t readerVirtualGuid;
};

struct PERSISTENCESyncReaderRO {
    DDS_GUID_t providerVirtualGuid;
    struct REDAExclusiveArea *readerEa;
    struct PERSISTENCEServiceTopic *serviceTopic;
    struct PERSISTENCESyncReaderState *readerState;
};

struct PERSISTENCESyncRemoteProviderSourceProviderKey {
    DDS_GUID_t remoteProviderVirtualGuid;
    DDS_GUID_t sourceVirtualGuid;
    DDS_GUID_t providerVirtualGuid;
};

struct PERSISTENCESyncRemoteProviderSourceProviderRO {
    struct REDAWeakReference sourceProviderRemoteProviderRecordWR;
};

struct PERSISTENCESyncSourceProviderRemoteProviderKey {
    DDS_GUID_t sourceVirtualGuid;
    DDS_GUID_t providerVirtualGuid;
    DDS_GUID_t remoteProviderVirtualGuid;
};

struct PERSISTENCESyncSourceProviderRemoteProviderRO {
    struct REDAWeakReference providerSourceRecordWR;
};

struct PERSISTENCESyncRemoteProviderReaderKey {
    DDS_GUID_t remoteProviderVirtualGuid;
    DDS_GUID_t readerVirtualGuid;
};

struct PERSISTENCESyncRemoteProviderReaderRO {
    DDS_GUID_t providerVirtualGuid;
};

struct PERSISTENCESyncRemoteProviderReaderRW {
    DDS_GUID_t remoteProviderPhysicalGuid;
    struct DDS_GUIDSeq bannedRemoteProviderPhysicalGuidSeq;
};

/* ---- dirty lists and the handle map ---- */

typedef enum {
    PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND = 0,
    PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND = 1
} PERSISTENCESyncStateDirtyListKind;

struct PERSISTENCESyncDirtyProviderSourceData {
    DDS_GUID_t sourceVirtualGuid;
    struct REDAWeakReference providerSourceRecordWR;
    unsigned long long refCount;
};

struct PERSISTENCESyncDirtySourceData {
    DDS_GUID_t sourceVirtualGuid;
    unsigned long long refCount;
};

struct PERSISTENCESyncHandleToAnnouncementData {
    DDS_InstanceHandle_t handle;
    struct PERSISTENCESyncRemoteProviderSourceKey key;
};

struct PERSISTENCESyncState {
    struct PERSISTENCESyncStateProperty property;
    struct REDAWorkerFactory *workerFactory;
    struct REDADatabase *database;
    struct REDAExclusiveArea *dbAdminEA;
    struct REDAExclusiveArea *tableEA;
    /* Guards the stored paths' buffers and the handle map. */
    struct QELOsapiSemaphore *stateMutex;
    struct REDAWeakReference tableWR[PERSISTENCE_SYNC_TABLE_COUNT];
    /* Indexed by the table's number, the first character of its name. */
    struct REDACursorPerWorker *cursorPerWorkerArray[PERSISTENCE_SYNC_TABLE_COUNT];
    struct REDASkiplist *handleToAnnouncementKeyList;
    struct REDASkiplistDescription handleToAnnouncementKeyListDesc;
    struct PERSISTENCESyncStateListener syncStateListener;
};

/* The sequence number of an announcement that states none. */
extern const DDS_SequenceNumber_t PERSISTENCESyncState_g_unknownSN;

/* ---- creation, deletion, stored paths, dirty lists (state tables) ---- */

struct PERSISTENCESyncState *PERSISTENCESyncState_new(
    struct REDAWorkerFactory *workerFactory, const struct PERSISTENCESyncStateProperty *property,
    const struct PERSISTENCESyncStateListener *listener, struct REDAWorker *worker);
void PERSISTENCESyncState_delete(struct PERSISTENCESyncState *me, struct REDAWorker *worker);
/* Stores `src` or `srcIdl` (never both; neither empties `dst`) into a stored path. */
int PERSISTENCESyncState_copyGuidSeq(struct PERSISTENCESyncState *me, struct DDS_GUIDSeq *dst,
                                     const struct DDS_GUIDSeq *src,
                                     const struct QEL_PersistenceService_Sync_GUIDSeq *srcIdl,
                                     struct REDAWorker *worker);
int PERSISTENCESyncState_copyGuidSeqNoAlloc(
    struct DDS_GUIDSeq *dst, const struct QEL_PersistenceService_Sync_GUIDSeq *srcIdl,
    const struct DDS_GUIDSeq *src, struct REDAWorker *worker);
/* Takes one mark off `key` in a dirty list of the provider row; `prevNode` receives where a
 * walk over the list goes on from. */
int PERSISTENCESyncState_deleteNodeFromDirtyList(struct PERSISTENCESyncProviderRW *providerRW,
                                                 struct REDASkiplistNode **prevNode,
                                                 PERSISTENCESyncStateDirtyListKind dirtyListKind,
                                                 int lockList, const DDS_GUID_t *key,
                                                 struct REDAWorker *worker);
struct REDACursorPerWorker *PERSISTENCESyncState_getCursorPerWorker(struct PERSISTENCESyncState *me,
                                                                    const char *tableName);
struct REDASkiplist *
PERSISTENCESyncState_newSkipList(struct REDASkiplistDescription *skiplistDescription,
                                 REDAOrderedDataType_compareFunction compareFn);
void PERSISTENCESyncState_deleteSkiplist(struct REDASkiplist *skiplist,
                                         struct REDASkiplistDescription *skiplistDescription);
void PERSISTENCESyncProviderRW_finalize(struct PERSISTENCESyncProviderRW *providerRW);
int QEL_PersistenceService_Sync_SequenceNumber_equals(
    const QEL_PersistenceService_Sync_SequenceNumber *sn1,
    const QEL_PersistenceService_Sync_SequenceNumber *sn2);

int PERSISTENCESyncProviderKey_compare(const void *left, const void *right);
int PERSISTENCESyncProviderSourceKey_compare(const void *left, const void *right);
int PERSISTENCESyncRemoteProviderSourceKey_compare(const void *left, const void *right);
int PERSISTENCESyncReaderKey_compare(const void *left, const void *right);
int PERSISTENCESyncReaderRO_compare(const void *left, const void *right);
int PERSISTENCESyncRemoteProviderSourceProviderKey_compare(const void *left, const void *right);
int PERSISTENCESyncRemoteProviderSourceProviderRO_compare(const void *left, const void *right);
int PERSISTENCESyncSourceProviderRemoteProviderKey_compare(const void *left, const void *right);
int PERSISTENCESyncSourceProviderRemoteProviderRO_compare(const void *left, const void *right);
int PERSISTENCESyncRemoteProviderReaderKey_compare(const void *left, const void *right);
int PERSISTENCESyncRemoteProviderReaderRO_compare(const void *left, const void *right);
int PERSISTENCESyncHandleToAnnouncementData_compare(const void *left, const void *right);
int DDS_GUID_skipListCompare(const void *left, const void *right);

/* ---- local providers and sources ---- */

/* `providerSourceInfo`: the sources the provider's writer restored samples of, up to their last;
 * `heldThrough` (NULL: their last) the sequence number of each through which the writer holds
 * every sample from the first. Below the last, the rest is a range the provider misses (a run that
 * stopped while it filled a range from its peers, or matched the source late and stored nothing
 * before it), which it takes from its peers as one that matched the source late. */
int PERSISTENCESyncState_onServiceTopicCreation(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *readerVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, struct REDAExclusiveArea *providerEa,
    struct REDAExclusiveArea *readerEa, struct PERSISTENCEServiceTopic *serviceTopic,
    const struct DDS_VirtualWriterInfo *providerSourceInfo, const DDS_SequenceNumber_t *heldThrough,
    int providerSourceCount, struct REDAWorker *worker);
/* `keepsAll`: the provider's writer keeps every sample, so that one of a range it missed is
 * written even after later ones of its instance; else only what is newer than its instance's
 * latest. */
int PERSISTENCESyncState_onBeforeSampleWritten(
    struct PERSISTENCESyncState *me, int *duplicateSample, const DDS_GUID_t *readerVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_SequenceNumber_t *sequenceNumber, const DDS_InstanceHandle_t *instanceHandle,
    int keepsAll, struct REDAWorker *worker);
int PERSISTENCESyncState_onAfterSampleWritten(struct PERSISTENCESyncState *me,
                                              const DDS_GUID_t *readerVirtualGuid,
                                              const DDS_GUID_t *providerVirtualGuid,
                                              const DDS_GUID_t *sourceVirtualGuid,
                                              const DDS_SequenceNumber_t *sequenceNumber,
                                              const DDS_InstanceHandle_t *instanceHandle,
                                              struct REDAWorker *worker);
int PERSISTENCESyncState_onEmptyVirtualWriter(struct PERSISTENCESyncState *me,
                                              const DDS_GUID_t *providerVirtualGuid,
                                              const struct DDS_VirtualWriterInfo *sourceInfo,
                                              struct REDAWorker *worker);
int PERSISTENCESyncState_assertProviderSource(
    struct PERSISTENCESyncState *me, struct REDAWeakReference *providerSourceWR,
    struct REDAExclusiveArea **providerEa, const DDS_GUID_t *providerVirtualGuid,
    const DDS_GUID_t *sourceVirtualGuid, int updateProviderSource, int emptySource,
    const DDS_SequenceNumber_t *sequenceNumber, int forceDirtySourceUpdate,
    struct REDAWorker *worker);
int PERSISTENCESyncState_markProviderSourceRecordAsDirty(
    struct PERSISTENCESyncState *me, const struct REDAWeakReference *providerSourceWR,
    const struct PERSISTENCESyncProviderSourceKey *providerSourceKey,
    struct PERSISTENCESyncProviderRW *providerRW, PERSISTENCESyncStateDirtyListKind dirtyListKind,
    struct REDAWorker *worker);

/* ---- remote announcements and links ---- */

int PERSISTENCESyncState_onAliveDataAnnouncement(
    struct PERSISTENCESyncState *me, const QEL_PersistenceService_Sync_Announcement *announcement,
    const DDS_InstanceHandle_t *announcementHandle, struct REDAExclusiveArea *drEa,
    struct REDAWorker *worker);
int PERSISTENCESyncState_onNotAliveDataAnnouncement(struct PERSISTENCESyncState *me,
                                                    const DDS_InstanceHandle_t *announcementHandle,
                                                    DDS_InstanceStateKind instanceState,
                                                    struct REDAWorker *worker);
int PERSISTENCESyncState_onAfterSampleReceivedFromSource(struct PERSISTENCESyncState *me,
                                                         const DDS_GUID_t *sourceVirtualGuid,
                                                         const DDS_SequenceNumber_t *sequenceNumber,
                                                         struct REDAExclusiveArea *drEa,
                                                         struct REDAWorker *worker);
int PERSISTENCESyncState_assertHandleToRemoteProviderSourceKey(
    struct PERSISTENCESyncState *me, const DDS_InstanceHandle_t *handle,
    const struct PERSISTENCESyncRemoteProviderSourceKey *key, struct REDAWorker *worker);
int PERSISTENCESyncState_removeHandleToAnnouncement(
    struct PERSISTENCESyncState *me, struct PERSISTENCESyncHandleToAnnouncementData *data);
int PERSISTENCESyncState_associateRemoteProviderSourceToProvider(
    struct PERSISTENCESyncState *me, struct REDACursor *remoteProviderSourceProviderCursor,
    struct REDACursor *sourceProviderRemoteProviderCursor,
    const DDS_GUID_t *remoteProviderVirtualGuid, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_GUID_t *providerVirtualGuid, struct REDAWorker *worker);
int PERSISTENCESyncState_removeAllRemoteProvideSourceProviderLinks(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *remoteProviderVirtualGuid,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *providerVirtualGuid,
    int forceFilterChange, struct REDAWorker *worker);

/* ---- selection ---- */

int PERSISTENCESyncState_findGuidInGuidSeq(const struct DDS_GUIDSeq *guidSeq,
                                           const DDS_GUID_t *guid, int *found);
int PERSISTENCESyncState_gotoNextSourceProviderRemoteProviderByGuid(
    struct REDACursor *sourceProviderRemoteProviderCursor, int startIteration,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *providerVirtualGuid);
/* What a provider source knows of the remote provider it selected (`key` NULL: none; `rw`, the
 * local provider's place in its path and the path's length are then unset) and its own last
 * published virtual sequence number. */
struct PERSISTENCESyncSelectedRemoteProvider {
    const struct PERSISTENCESyncRemoteProviderSourceKey *key;
    struct PERSISTENCESyncRemoteProviderSourceRW rw;
    int isProviderInPath;
    DDS_Long pathLength;
    /* What the local provider holds of the source (PERSISTENCESyncProviderSource_heldThrough). */
    DDS_SequenceNumber_t lastPublishedVirtualSN;
    /* The local provider misses a range of the source, which the source cannot give. */
    int hasMissingRange;
};
int PERSISTENCESyncState_getSelectedRemoteProviderInfo(
    struct PERSISTENCESyncSelectedRemoteProvider *selected, const DDS_GUID_t *providerVirtualGuid,
    struct REDACursor *providerSourceCursor, const struct REDAWeakReference *providerSourceCursorWR,
    struct REDACursor *remoteProviderSourceCursor, struct REDAWorker *worker);
int PERSISTENCESyncState_evaluateRemoteProvidersForSource(
    struct PERSISTENCESyncState *me, int *remoteProviderChanged,
    DDS_GUID_t *remoteProviderVirtualGuid, struct REDACursor *sourceProviderRemoteProviderCursor,
    struct REDACursor *remoteProviderSourceCursor,
    const struct PERSISTENCESyncSelectedRemoteProvider *selected,
    const DDS_GUID_t *sourceVirtualGuid, const DDS_GUID_t *localProviderGuid,
    struct REDAWorker *worker);

/* The comparison at the heart of the selection, on the values of one candidate. */
struct PERSISTENCESyncCandidate {
    DDS_SequenceNumber_t sequenceNumber;
    DDS_Long distance;
    DDS_Long pathLength;
};
typedef enum {
    PERSISTENCE_SYNC_NO_CURRENT_SELECTION,
    PERSISTENCE_SYNC_CURRENT_SELECTION_STALLED,
    PERSISTENCE_SYNC_CURRENT_SELECTION_ADVANCING
} PERSISTENCESyncSelectionSituation;
/* 1 when `candidate` replaces `best`. Distances and path lengths are taken within
 * [0, 2147483647] and compared without overflow. */
int PERSISTENCESyncState_isBetterCandidate(PERSISTENCESyncSelectionSituation situation,
                                           const struct PERSISTENCESyncCandidate *best,
                                           const struct PERSISTENCESyncCandidate *candidate,
                                           unsigned int threshold);

/* ---- subscriptions of remote providers ---- */

int PERSISTENCESyncState_onSubscriptionMatched(struct PERSISTENCESyncState *me,
                                               const DDS_GUID_t *remoteProviderPhysicalGuid,
                                               const DDS_GUID_t *remoteProviderVirtualGuid,
                                               const DDS_GUID_t *readerVirtualGuid,
                                               int sourceProvider, struct REDAWorker *worker);
int PERSISTENCESyncState_onSubscriptionUnmatched(struct PERSISTENCESyncState *me,
                                                 const DDS_GUID_t *remoteProviderPhysicalGuid,
                                                 const DDS_GUID_t *remoteProviderVirtualGuid,
                                                 const DDS_GUID_t *readerVirtualGuid,
                                                 int sourceProvider, struct REDAWorker *worker);
int PERSISTENCESyncState_onSubscriptionUnmatchedI(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *remoteProviderPhysicalGuid,
    const DDS_GUID_t *remoteProviderVirtualGuid, const DDS_GUID_t *readerVirtualGuid,
    int sourceProvider, int keepRemoteProviderReaderRecord, struct REDAWorker *worker);
int PERSISTENCESyncState_isGuidBanned(const struct PERSISTENCESyncRemoteProviderReaderRW *rw,
                                      const DDS_GUID_t *physicalGuid);
int PERSISTENCESyncState_addGuidBanned(struct PERSISTENCESyncRemoteProviderReaderRW *rw,
                                       const DDS_GUID_t *physicalGuid);
struct PERSISTENCEServiceTopic *PERSISTENCESyncState_getServiceTopicForRemoteProvider(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *providerVirtualGuid,
    const DDS_GUID_t *remoteProviderVirtualGuid, struct REDAWorker *worker);

/* ---- filter changes ---- */

int PERSISTENCESyncState_updateRemoteProviderSignatures(struct PERSISTENCESyncState *me,
                                                        const DDS_GUID_t *providerVirtualGuid,
                                                        struct REDAWorker *worker);
int PERSISTENCESyncState_updateServiceTopicFilters(struct PERSISTENCESyncState *me,
                                                   const DDS_GUID_t *providerVirtualGuid, int force,
                                                   struct REDAWorker *worker);
int PERSISTENCESyncState_getFilterChangeInfoForProvider(
    struct PERSISTENCESyncState *me, const DDS_GUID_t *providerVirtualGuid,
    struct PERSISTENCESyncFilterChangeInfoList *list, struct REDAWorker *worker);
int PERSISTENCESyncState_forceFilterChange(struct PERSISTENCESyncState *me,
                                           const DDS_GUID_t *providerVirtualGuid,
                                           struct REDAWorker *worker);

/* ---- the periodic pass ---- */

int PERSISTENCESyncState_onSelectionEvaluationTimer(struct PERSISTENCESyncState *me,
                                                    struct REDAWorker *worker);
int PERSISTENCESyncState_evaluateDirtyProviders(struct PERSISTENCESyncState *me,
                                                struct REDAWorker *worker);
int PERSISTENCESyncState_sendAnnouncementsForDirtyProviderSources(struct PERSISTENCESyncState *me,
                                                                  struct REDAWorker *worker);
int PERSISTENCESyncState_purgeProviderSourceRecords(struct PERSISTENCESyncState *me,
                                                    struct REDAWorker *worker);

/* ---- generic record access ---- */

int PERSISTENCESyncState_getRecordByKey(struct REDACursor *cursor, const void **recordRO,
                                        void **recordRW, const char *tableName,
                                        const void *recordKey, struct REDAWorker *worker);
int PERSISTENCESyncState_getRecord(struct REDACursor *cursor, const void **recordKey,
                                   void **recordRW, const struct REDAWeakReference *recordWR,
                                   struct REDAWorker *worker);
int PERSISTENCESyncState_copyRecordByKey(struct PERSISTENCESyncState *me, int *recordExists,
                                         void *rw, size_t rwSize, void *ro, size_t roSize,
                                         const char *tableName, const void *key,
                                         struct REDAWorker *worker);
int PERSISTENCESyncState_copyRemoteProviderSourceRW(
    struct PERSISTENCESyncState *me, struct PERSISTENCESyncRemoteProviderSourceRW *rw,
    const QEL_PersistenceService_Sync_Announcement *announcement, struct REDAWorker *worker);
int PERSISTENCESyncState_getRecordWR(struct PERSISTENCESyncState *me,
                                     struct REDAWeakReference *recordWR, const char *tableName,
                                     const void *key, struct REDAWorker *worker);
int PERSISTENCESyncState_getTableRecordCount(struct PERSISTENCESyncState *me, const char *tableName,
                                             struct REDAWorker *worker);
int PERSISTENCESyncState_startCursor(struct PERSISTENCESyncState *me, struct REDACursor **cursor,
                                     const char *tableName, struct REDAWorker *worker);
int PERSISTENCESyncState_nextRecord(struct REDACursor *cursor, const void **recordKey,
                                    const void **recordRO, void **recordRW,
                                    struct REDAWorker *worker);
void PERSISTENCESyncState_finishRecord(struct REDACursor *cursor);
void PERSISTENCESyncState_finishCursor(struct REDACursor *cursor);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncState_h */
