/* One configured `participant` of the running service: its DDS participants (a further one for
 * every type that conflicts with a type in use under the same topic name), the built-in
 * publication reader the discovery thread serves, its persistence groups, and the persisted
 * topics it makes from discovered publications and restores from the group-information table. */
#ifndef persistence_service_ServiceParticipant_h
#define persistence_service_ServiceParticipant_h

#include "dds/Builtin.h"
#include "dds/Condition.h"
#include "dds/Infrastructure.h"
#include "dds/WaitSet.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_DataReaderQos;
struct DDS_DataWriterQos;
struct PERSISTENCECfgFileApplication;
struct PERSISTENCECfgFileParticipant;
struct PERSISTENCEDatabaseManager;
struct PERSISTENCEServiceParticipant;
struct PERSISTENCEServiceTopicSet;
struct PERSISTENCEServiceTopicSyncListener;
struct PERSISTENCEServiceEventThread;
struct PERSISTENCEServiceDurSubManager;
struct PERSISTENCEServiceDurSub;
struct QEL_PersistenceService_DurableSubscription;

/* Creates the first DDS participant, its built-in readers of publications and subscriptions,
 * the durable-subscription manager and the reader (and, with durable subscriptions
 * synchronised, the writer) of their declarations. Every persisted topic it will make gets the
 * synchronisation hooks `syncListener` (NULL: none), its synchronisation reader filtering with
 * the built-in synchronisation filter when `enableSyncBuiltinFilter`. With durable subscriptions
 * synchronised, their poll runs on `eventThread`. NULL on failure, with nothing left. It serves
 * nothing until enabled. */
struct PERSISTENCEServiceParticipant *PERSISTENCEServiceParticipant_new(
    DDS_WaitSet *discoveryWaitSet, struct PERSISTENCEDatabaseManager *dbManager,
    struct PERSISTENCECfgFileApplication *cfgApp,
    struct PERSISTENCECfgFileParticipant *cfgParticipant, DDS_DomainId_t defaultDomainId,
    const char *applicationName, struct PERSISTENCEServiceTopicSyncListener *syncListener,
    int enableSyncBuiltinFilter, struct PERSISTENCEServiceEventThread *eventThread);
/* Once, after new: makes one group per configured `persistence_group` and, with a database
 * manager, the persisted topics and durable subscriptions recorded for them, then attaches the
 * built-in readers' and the declarations' conditions to the discovery wait set. The hooks know
 * a restored topic from its creation and may call it from their own threads: on failure (0)
 * the participant keeps what it made, to be deleted once those threads are gone. */
int PERSISTENCEServiceParticipant_enable(struct PERSISTENCEServiceParticipant *self,
                                         struct PERSISTENCEDatabaseManager *dbManager);
/* Detaches from the wait set what enable attached and deletes the groups, their topics and the
 * DDS participants. With synchronisation hooks, only once their threads are gone: they may call
 * its topics. */
void PERSISTENCEServiceParticipant_delete(struct PERSISTENCEServiceParticipant *self);
/* Stops the reception of every group's persisted topics; 0 at the first group that fails. */
int PERSISTENCEServiceParticipant_disableTopicSets(struct PERSISTENCEServiceParticipant *self);

/* Makes the persisted topics of a publication in every group that accepts its topic name, or
 * only in the group of fully qualified name `topicSetName` (restore) with the given virtual
 * GUIDs (either may be NULL). A publication whose topic some DDS participant already carries
 * with the same type changes nothing. 1 on success. */
int PERSISTENCEServiceParticipant_processRemotePublication(
    struct PERSISTENCEServiceParticipant *self, struct PERSISTENCEDatabaseManager *dbManager,
    const struct DDS_PublicationBuiltinTopicData *pubData, const char *topicSetName,
    const DDS_GUID_t *dwVirtualGuid, const DDS_GUID_t *drVirtualGuid);
/* Tells, once per topic, that a TRANSIENT application writer of a persisted topic is not read by
 * a group whose readers are PERSISTENT: DDS does not match them, so the writer's data is not
 * persisted there while its application may wait for it to be. */
void PERSISTENCEServiceParticipant_reportUnreadWriter(
    struct PERSISTENCEServiceParticipant *self,
    const struct DDS_PublicationBuiltinTopicData *pubData);
/* 1 for a publication whose writer GUID says its topic is keyed. */
int PERSISTENCEServiceParticipant_isKeyedPub(const DDS_BuiltinTopicKey_t *pubKey);

/* Records a durable-subscription declaration (`registerDurableSubscription` 1) or its disposal
 * (0) of the sample `durSubData` (instance handle: the MD5 of its name) in the manager and, with
 * a database manager, in the stored rows. `oldDurSubName` and `oldTopicName` (buffers of 231
 * bytes) receive what it was declared as before, and `replaceTopic` 1 when it moved to another
 * topic. 1 on success. */
int PERSISTENCEServiceParticipant_updateDurableSubscriptionList(
    struct PERSISTENCEServiceParticipant *self, char *oldDurSubName, char *oldTopicName,
    int *replaceTopic, struct PERSISTENCEDatabaseManager *dbManager,
    const struct DDS_VirtualSubscriptionBuiltinTopicData *durSubData,
    const DDS_InstanceHandle_t *instanceHandle, const DDS_Time_t *sourceTimestamp,
    const DDS_GUID_t *writerGuid, const DDS_SequenceNumber_t *sequenceNumber,
    int registerDurableSubscription);
/* 1 when the declaration sample of `info` (its instance, source timestamp and original writer
 * identity) is one the participant processed already, or older than the last it processed of
 * that declaration (with storage, also in an earlier run): processed again, a declaration sent
 * again after its dispose would declare it anew. */
int PERSISTENCEServiceParticipant_isRedundantDurableSubscription(
    struct PERSISTENCEServiceParticipant *self, const struct DDS_SampleInfo *info);
/* Gives the persistence DataWriters of the durable subscription's topic (of `oldTopicName` for a
 * disposal) its endpoint group with its quorum, or takes it away; with `replaceTopic` it also
 * leaves the DataWriters of `oldTopicName`. 1 on success. */
int PERSISTENCEServiceParticipant_processDurableSubscription(
    struct PERSISTENCEServiceParticipant *self, struct PERSISTENCEDatabaseManager *dbManager,
    const struct DDS_VirtualSubscriptionBuiltinTopicData *durSubData, const char *oldDurSubName,
    const char *oldTopicName, int replaceTopic, int registerDurableSubscription);
/* The QoS of the virtual-subscription writer (with durable subscriptions synchronised) and of the
 * reader of the declarations, set over the given one: reliable, one sample per instance, ordered
 * by source timestamp, TRANSIENT_LOCAL, and the virtual GUID of the MD5 of the participant's
 * fully qualified name followed by "DurSubWriter" or "DurSubReader". The writer keeps its
 * declarations as PERSISTENCEServiceTopic_configureServiceWriterHistory says (`dbManager` may be
 * NULL), never disposes what it unregisters and sends the key with a dispose; the reader takes a
 * dispose of an instance its writer unregistered and filters redundant samples. 1 on success;
 * 0, logged, with the QoS set as far as it got. */
int PERSISTENCEServiceParticipant_configureDurableSubscriptionWriterQos(
    struct PERSISTENCEServiceParticipant *self, const struct PERSISTENCEDatabaseManager *dbManager,
    struct DDS_DataWriterQos *writerQos);
int PERSISTENCEServiceParticipant_configureDurableSubscriptionReaderQos(
    struct PERSISTENCEServiceParticipant *self, struct DDS_DataReaderQos *readerQos);
/* The built-in subscription reader and its condition: subscriptions the service must not serve
 * are ignored. */
DDS_Condition *
PERSISTENCEServiceParticipant_getSubscriptionCondition(struct PERSISTENCEServiceParticipant *self);
DDS_DataReader *
PERSISTENCEServiceParticipant_getSubscriptionReader(struct PERSISTENCEServiceParticipant *self);
/* The DDS participant that discovers and ignores for the service participant. */
DDS_DomainParticipant *
PERSISTENCEServiceParticipant_getFirstParticipant(struct PERSISTENCEServiceParticipant *self);
DDS_Condition *
PERSISTENCEServiceParticipant_getDurableSubscriptionCondition(struct PERSISTENCEServiceParticipant *self);
DDS_DataReader *
PERSISTENCEServiceParticipant_getDurableSubscriptionReader(struct PERSISTENCEServiceParticipant *self);

/* With durable subscriptions synchronised: writes a declaration the participant read (or, for a
 * disposal of one still active, disposes it) through its virtual-subscription writer, under the
 * identity and source timestamp of `info`, so that the other services learn it; without
 * synchronisation it does nothing. 1 on success. */
int PERSISTENCEServiceParticipant_writeDurableSubscription(
    struct PERSISTENCEServiceParticipant *self, const struct DDS_SampleInfo *info,
    const DDS_DynamicData *declaration);
/* Merges a durable-subscription state another service published into the manager and hands the
 * record's acknowledgments to the persistence DataWriters of its topic. 1 on success. */
int PERSISTENCEServiceParticipant_processDurableSubscriptionState(
    struct PERSISTENCEServiceParticipant *self,
    const struct QEL_PersistenceService_DurableSubscription *durSubState);
/* The manager's poll (on the event thread): merges what the persistence DataWriters of the
 * durable subscription's topic say its readers acknowledged into the record, and publishes the
 * record when that changed it. `userData` is the service participant. 1 on success. */
int PERSISTENCEServiceParticipant_refreshDurSubInfo(
    struct PERSISTENCEServiceDurSubManager *durSubManager,
    const struct PERSISTENCEServiceDurSub *durSub, void *userData);
/* The durable-subscription state reader and its condition; NULL when durable subscriptions are
 * not synchronised. */
DDS_Condition *PERSISTENCEServiceParticipant_getDurableSubscriptionStateCondition(
    struct PERSISTENCEServiceParticipant *self);
DDS_DataReader *PERSISTENCEServiceParticipant_getDurableSubscriptionStateReader(
    struct PERSISTENCEServiceParticipant *self);
/* Calls `visit` with each persisted topic of every group, as
 * PERSISTENCEServiceTopicSet_forEachTopic does. */
int PERSISTENCEServiceParticipant_forEachTopic(struct PERSISTENCEServiceParticipant *self,
                                               int (*visit)(void *arg,
                                                            struct PERSISTENCEServiceTopic *topic),
                                               void *arg);
/* Ends the durable-subscription poll, while the service's event thread still runs. */
void PERSISTENCEServiceParticipant_disable(struct PERSISTENCEServiceParticipant *self);

/* What the discovery thread serves: the condition of the built-in publication reader, and the
 * reader. */
DDS_Condition *
PERSISTENCEServiceParticipant_getPublicationCondition(struct PERSISTENCEServiceParticipant *self);
DDS_DataReader *
PERSISTENCEServiceParticipant_getPublicationReader(struct PERSISTENCEServiceParticipant *self);
struct PERSISTENCECfgFileParticipant *
PERSISTENCEServiceParticipant_getCfg(const struct PERSISTENCEServiceParticipant *self);

/* The DDS participants, first created first. */
/* The QoS of the first DDS participant; 1 or 0 (logged). */
int PERSISTENCEServiceParticipant_getQos(struct PERSISTENCEServiceParticipant *self,
                                         struct DDS_DomainParticipantQos *participantQos);
/* Gives every DDS participant `participantQos` with the service's own values (each keeps its
 * ports and ids), which are written into it; stops at the first refusal. 1 or 0 (logged). */
int PERSISTENCEServiceParticipant_setQos(struct PERSISTENCEServiceParticipant *self,
                                         struct DDS_DomainParticipantQos *participantQos);

DDS_UnsignedLong
PERSISTENCEServiceParticipant_getParticipantCount(const struct PERSISTENCEServiceParticipant *self);
DDS_DomainParticipant *
PERSISTENCEServiceParticipant_getParticipant(const struct PERSISTENCEServiceParticipant *self,
                                             DDS_UnsignedLong index);
/* The first group whose `name` attribute is `name`, or NULL. */
struct PERSISTENCEServiceTopicSet *
PERSISTENCEServiceParticipant_getTopicSetByName(const struct PERSISTENCEServiceParticipant *self,
                                                const char *name);

/* Sums over the groups: 32-bit ones saturate at the maximum, all are -1 when a group cannot
 * tell. */
DDS_Long
PERSISTENCEServiceParticipant_getMatchedSubscriptionCount(struct PERSISTENCEServiceParticipant *self);
DDS_Long
PERSISTENCEServiceParticipant_getMatchedPublicationCount(struct PERSISTENCEServiceParticipant *self);
DDS_LongLong
PERSISTENCEServiceParticipant_getReceivedSampleCount(struct PERSISTENCEServiceParticipant *self);
DDS_LongLong PERSISTENCEServiceParticipant_getReceivedInvalidSampleCount(
    struct PERSISTENCEServiceParticipant *self);
DDS_Long PERSISTENCEServiceParticipant_getPublisherCount(struct PERSISTENCEServiceParticipant *self);
DDS_Long
PERSISTENCEServiceParticipant_getSubscriberCount(struct PERSISTENCEServiceParticipant *self);
/* Each group in turn; the first code other than OK, ERROR without groups. */
DDS_ReturnCode_t
PERSISTENCEServiceParticipant_waitForAcknowledgments(struct PERSISTENCEServiceParticipant *self,
                                                     const DDS_Duration_t *maxWait);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceParticipant_h */
