/* The durable subscriptions one service participant knows: one record per name with its topic,
 * its quorum and what its readers acknowledged of each application writer (virtual writer),
 * active while applications declare it. When durable subscriptions are synchronised, the manager
 * also owns the state topic of the type "QEL::PersistenceService::DurableSubscription", on which
 * redundant services tell each other the acknowledgments, and a poll on the service's event
 * thread that asks its owner to refresh the active records from the persistence writers and
 * publishes those that changed. The discovery thread changes the records while persisted topics are made and the
 * event thread polls them: a mutex of the manager guards them, and walks go over a copy. */
#ifndef persistence_service_ServiceDurSubManager_h
#define persistence_service_ServiceDurSubManager_h

#include "dds/Condition.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_DURSUB_NAME_MAX 255
/* The state topic, of the type "QEL::PersistenceService::DurableSubscription": Cyclone refuses
 * "::" in a topic name. */
#define PERSISTENCE_DURSUB_STATE_TOPIC_NAME "QEL_PersistenceService_DurableSubscription"

struct PERSISTENCEServiceDurSubManager;
struct PERSISTENCEServiceEventThread;
struct QEL_PersistenceService_DurableSubscription;

struct PERSISTENCEServiceDurSub {
    /* MD5 digest of the name. */
    DDS_GUID_t guid;
    char name[PERSISTENCE_DURSUB_NAME_MAX + 1];
    char topicName[PERSISTENCE_DURSUB_NAME_MAX + 1];
    DDS_Long quorum;
    int active;
};

struct PERSISTENCEServiceDurSubManagerProperty {
    /* Non-zero: the acknowledgments are exchanged with redundant services. */
    int sync;
    /* How often the poll runs, in milliseconds; -1: once a second. */
    int syncPollPeriod;
};

/* The owner's refresh of one active record from its persistence writers (on the event thread);
 * 1 on success. */
typedef int (*PERSISTENCEServiceDurSubManager_RefreshFnc)(
    struct PERSISTENCEServiceDurSubManager *manager, const struct PERSISTENCEServiceDurSub *durSub,
    void *userData);

/* With `sync`, makes the state topic, its writer and reader on `participant` and starts the poll
 * on `eventThread`; `eventThread` and `participant` are needed only then. NULL on failure. */
struct PERSISTENCEServiceDurSubManager *PERSISTENCEServiceDurSubManager_new(
    const struct PERSISTENCEServiceDurSubManagerProperty *property,
    struct PERSISTENCEServiceEventThread *eventThread, DDS_DomainParticipant *participant,
    PERSISTENCEServiceDurSubManager_RefreshFnc refreshDurSubInfo, void *refreshDurSubInfoUserData);
/* Disables, deletes the state entities and frees. */
void PERSISTENCEServiceDurSubManager_delete(struct PERSISTENCEServiceDurSubManager *self);
/* Ends the poll, waiting for a poll that runs; the event thread must still run. */
void PERSISTENCEServiceDurSubManager_disable(struct PERSISTENCEServiceDurSubManager *self);
int PERSISTENCEServiceDurSubManager_isSynchronized(
    const struct PERSISTENCEServiceDurSubManager *self);

/* Finds or creates the record of `name` and merges the topic (NULL: unchanged), the quorum (0 or
 * less: unchanged) and the acknowledged intervals (NULL: none) into it; acknowledgments only
 * accumulate. `updated` (may be NULL) tells whether anything changed. A new record is inactive.
 * 0 for a name or topic longer than 255 characters or when out of memory. */
int PERSISTENCEServiceDurSubManager_assertDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, int *updated, const char *name,
    const char *topicName, DDS_Long quorum, const struct DDS_VirtualWriterIntervalSeq *acked);
/* A copy of the record of `name`; 0 when there is none. */
int PERSISTENCEServiceDurSubManager_findDurableSubscription(
    struct PERSISTENCEServiceDurSubManager *self, const char *name,
    struct PERSISTENCEServiceDurSub *durSub);
/* What the record of `name` holds acknowledged, by virtual writer and in ascending order; 0 when
 * there is no such record or out of memory. */
int PERSISTENCEServiceDurSubManager_getAcknowledgments(struct PERSISTENCEServiceDurSubManager *self,
                                                       const char *name,
                                                       struct DDS_VirtualWriterIntervalSeq *acked);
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
/* Calls `visit` with a copy of each active record of `topicName` (NULL: of every topic), in name
 * order, after the manager's mutex is released. */
void PERSISTENCEServiceDurSubManager_forEachActive(
    struct PERSISTENCEServiceDurSubManager *self, const char *topicName,
    void (*visit)(void *arg, const struct PERSISTENCEServiceDurSub *durSub), void *arg);

/* Writes the record of `name` on the state topic; 1 or 0. */
int PERSISTENCEServiceDurSubManager_publishDurSub(struct PERSISTENCEServiceDurSubManager *self,
                                                  const char *name);
/* The state reader and the read condition the discovery thread waits on; NULL without `sync`. */
DDS_DataReader *
PERSISTENCEServiceDurSubManager_getStateReader(struct PERSISTENCEServiceDurSubManager *self);
DDS_Condition *
PERSISTENCEServiceDurSubManager_getStateCondition(struct PERSISTENCEServiceDurSubManager *self);
/* The acknowledged intervals a received state sample lists; 0 when out of memory. */
int PERSISTENCEServiceDurSubManager_acknowledgmentsOf(
    const struct QEL_PersistenceService_DurableSubscription *state,
    struct DDS_VirtualWriterIntervalSeq *acked);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceDurSubManager_h */
