/* The durable subscriptions one service participant knows: one record per name with its topic
 * and quorum, active while applications declare it. The discovery thread changes the records
 * while persisted topics are made and the event thread may walk them: a mutex of the manager
 * guards them, and walks go over a copy. */
#ifndef persistence_service_ServiceDurSubManager_h
#define persistence_service_ServiceDurSubManager_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_DURSUB_NAME_MAX 255

struct PERSISTENCEServiceDurSubManager;

struct PERSISTENCEServiceDurSub {
    /* MD5 digest of the name. */
    DDS_GUID_t guid;
    char name[PERSISTENCE_DURSUB_NAME_MAX + 1];
    char topicName[PERSISTENCE_DURSUB_NAME_MAX + 1];
    DDS_Long quorum;
    int active;
};

struct PERSISTENCEServiceDurSubManager *PERSISTENCEServiceDurSubManager_new(void);
void PERSISTENCEServiceDurSubManager_delete(struct PERSISTENCEServiceDurSubManager *self);

/* Finds or creates the record of `name` and merges the topic (NULL: unchanged) and the quorum
 * (0 or less: unchanged) into it; `updated` (may be NULL) tells whether anything changed. A new
 * record is inactive. 0 for a name or topic longer than 255 characters or when out of memory. */
int PERSISTENCEServiceDurSubManager_assertDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, int *updated, const char *name,
    const char *topicName, DDS_Long quorum);
/* A copy of the record of `name`; 0 when there is none. */
int PERSISTENCEServiceDurSubManager_findDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, const char *name,
    struct PERSISTENCEServiceDurSub *durSub);
/* A copy of the active record of this GUID; 0 when there is none. */
int PERSISTENCEServiceDurSubManager_findActiveByGuid(struct PERSISTENCEServiceDurSubManager *self,
                                                     const DDS_GUID_t *guid,
                                                     struct PERSISTENCEServiceDurSub *durSub);
/* Activates the record of `name`; an unknown name changes nothing. */
int PERSISTENCEServiceDurSubManager_activateDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, const char *name);
/* Inactivates the active record of this GUID; an unknown GUID changes nothing. */
int PERSISTENCEServiceDurSubManager_inactivateDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, const DDS_GUID_t *guid);
/* Calls `visit` with a copy of each active record of `topicName`, in name order, after the
 * manager's mutex is released. */
void PERSISTENCEServiceDurSubManager_forEachActive(
    struct PERSISTENCEServiceDurSubManager *self, const char *topicName,
    void (*visit)(void *arg, const struct PERSISTENCEServiceDurSub *durSub), void *arg);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceDurSubManager_h */
