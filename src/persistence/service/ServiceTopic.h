/* The persisted topic: a DataReader that takes an application writer's samples in the
 * pass-through type and a DataWriter that re-publishes them for readers that join late. */
#ifndef persistence_service_ServiceTopic_h
#define persistence_service_ServiceTopic_h

#include "dds/Builtin.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Qos.h"
#include "dds/SampleInfo.h"
#include "dds/Subscriber.h"
#include "osapi/Time.h"
#include "persistence/cfgManager/CfgFileGroupSettings.h"
#include "persistence/service/ServiceType.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEDatabaseManager;
struct PERSISTENCECfgFileDatabaseCx;
struct PERSISTENCECfgFileTopicSet;
struct PERSISTENCEServiceTopicSyncListener;
struct PERSISTENCEServiceTopicLog;
struct PERSISTENCEServiceTopicSync;
struct PERSISTENCESyncFilterChangeInfoList;
struct QELOsapiThread;
struct QELOsapiSemaphore;
struct PERSISTENCEServiceReadThread;

struct PERSISTENCEServiceTopicStats {
    /* Samples taken from the persistence DataReader that could not be re-published (not
     * deserialized, or the write failed): gone for late joiners. */
    long long lostSampleCount;
    /* With synchronisation: samples taken from the persistence DataReader and reported to the
     * synchronisation manager as received. */
    long long receivedSampleCount;
    /* Samples that arrived at the topic's readers (the synchronisation readers a filter change
     * replaced included). */
    long long protocolReceivedSampleCount;
    /* Times the synchronisation reader was made again for a new filter. */
    unsigned int numSyncContentFilterChanges;
};

/* What a persisted topic got through synchronisation from one redundant service (a remote
 * provider, named by its persistence writer's virtual GUID): the samples that arrived from its
 * synchronisation stream, those it did not re-publish (the synchronisation filter dropped them,
 * or the topic had them already) and those that filled the topic's gaps (re-published). */
struct PERSISTENCEServiceTopicPeerStats {
    DDS_GUID_t providerVirtualGuid;
    long long receivedSampleCount;
    long long rejectedSampleCount;
    long long filledSampleCount;
};

struct PERSISTENCEServiceTopic {
    int _init;
    /* The DDS topic's name; borrowed. */
    const char *topicName;
    struct ServiceTypeDeserializeOption _dOption;
    struct ServiceTypeSerializeOption _sOption;
    DDS_GUID_t dwVirtualGuid;
    DDS_GUID_t drVirtualGuid;
    /* 1 when the persistence DataWriter keeps every sample: one older than a sample of its
     * instance already written (filled in from another service) is then kept as well, where a
     * keep-last history would take it for the instance's latest. */
    int writerKeepsAll;
    /* 1 when the reader, as it was made, dropped exactly what an earlier run kept of each
     * application writer (not everything up to the highest sample kept): the samples missing
     * below a restored source's last are then taken again from the peers. */
    int readerSkipsExactly;
    /* Borrowed; NULL when the service keeps no database. */
    struct PERSISTENCEDatabaseManager *dbManager;
    /* The group's settings as the topic was made with them; the topic's QoS may change the
     * propagation of disposes and unregisters. */
    struct PERSISTENCECfgFileGroupSettings settings;
    /* Borrowed; NULL when synchronisation is off. */
    struct PERSISTENCEServiceTopicSyncListener *syncListener;
    DDS_UnsignedLong syncRemoteProviderSelectionPeriod;
    /* 1: the synchronisation reader filters with the built-in synchronisation filter class;
     * 0: with an SQL expression over the synchronisation meta-fields. */
    int useBuiltinSyncFilter;
    /* A test aid: with synchronisation, how long the topic waits before each take, so that
     * samples can be made to wait unread (zero: no wait). */
    struct QELNtpTime testReadDelay;
    /* 1 when the persistence DataReader got PERSISTENT durability. */
    int persistentTopic;
    /* Borrowed. */
    DDS_DomainParticipant *_ddsParticipant;
    /* The topic's own, or its group's when the group shares them (then not deleted here). */
    DDS_Publisher *_ddsPublisher;
    DDS_Subscriber *_ddsSubscriber;
    int _ownPublisher;
    int _ownSubscriber;
    DDS_DataWriter *ddsDataWriter;
    DDS_DataReader *ddsDataReader;
    DDS_ReadCondition *_readCondition;
    /* The thread that takes the reader's samples: the topic's own, or its group's. */
    struct PERSISTENCEServiceReadThread *_readThread;
    int _ownReadThread;
    /* 1 while `_readThread` serves `_readCondition`. */
    int _readAttached;
    /* In a group that reads through listeners (no wait set): held while the reader's listener
     * handles data; `_listening` is 1 until disable, after which the listener does nothing. */
    struct QELOsapiSemaphore *_listenerMutex;
    int _listening;
    /* With storage and the group's sample log: received samples go into the log, and the
     * publication thread writes them from there. */
    struct PERSISTENCEServiceTopicLog *logging;
    struct QELOsapiThread *_writeThread;
    int _terminateWriteThread;
    /* Set once the topic stops (atomic accesses): a re-publication that waits for readers'
     * acknowledgments is then no longer tried again. */
    int _stopping;
    /* Whether re-publications waited in vain for readers' acknowledgments: never (0), the last
     * one did (1), an earlier one did (2). Only the thread that re-publishes uses it. */
    int _writeBlocked;
    /* The first samples the log holds that the writer restored already (an earlier run was
     * killed before it recorded their publication): the publication thread skips them. */
    long long _logWrittenAlready;
    /* Whether the last sample the reception took could not go into the log, and whether the
     * publication thread's last read of the log failed: a full disk fails every one, and one line
     * says so until one succeeds (the lost samples are counted all the same). */
    int _logAddFailing;
    int _logReadFailing;
    /* Whether the persistence DataWriter's history refused a sample for its resource limits
     * already: said at the first one, the others counted only. */
    int _historyFull;
    /* Whether the last write failed for that refusal (only the re-publishing thread uses it). */
    int _lastWriteRefused;
    /* The group's content filter: the content-filtered topic the persistence DataReader reads,
     * or, when that cannot be made, the filter (over its own copy of the publication's type)
     * applied to each valid sample taken; NULL without one. A sample it rejects is not
     * persisted, whether from an application or (injected into the reader) another service. */
    DDS_ContentFilteredTopic *_cft;
    struct DDS_SqlFilter *_contentFilter;
    DDS_TypeCode *_contentFilterType;
    /* The reception sample and the re-publication buffer, reused for every sample. */
    struct ServiceType *_sample;
    /* While the take thread re-publishes `_sample` itself (no sample log): the taken serialized
     * sample it was read from, so that the re-publication references the received bytes instead
     * of copying them. Only that thread reads it. */
    const struct DDS_SerializedSample *_received;
    struct DDS_OctetSeq _outStream;
    long long receivedSampleCount;
    long long receivedInvalidSampleCount;
    struct PERSISTENCEServiceTopicStats stats;
    /* The synchronisation side (ServiceTopicSync.cxx); NULL without synchronisation. Set once
     * at creation by PERSISTENCEServiceTopicSync_enable, read by the topic's threads (atomic
     * accesses). */
    struct PERSISTENCEServiceTopicSync *_sync;
};

/* What a persisted topic is made from. */
struct PERSISTENCEServiceTopicProperty {
    /* Borrowed, as every member. */
    DDS_DomainParticipant *ddsParticipant;
    /* The topic persisted, its type registered under the publication's type name. */
    DDS_Topic *ddsTopic;
    /* The group's shared publisher, subscriber and read thread, or NULL: the topic then creates
     * its own (with the group's QoS). */
    DDS_Publisher *ddsPublisher;
    DDS_Subscriber *ddsSubscriber;
    struct PERSISTENCEServiceReadThread *readThread;
    /* The discovered publication. */
    const struct DDS_PublicationBuiltinTopicData *pubData;
    /* The names of the topic's storage; either may be NULL. */
    const DDS_GUID_t *dwVirtualGuid;
    const DDS_GUID_t *drVirtualGuid;
    /* NULL when the service keeps no database. */
    struct PERSISTENCEDatabaseManager *dbManager;
    /* 1 when an earlier run recorded the topic (its GUIDs come from its row): its stored history
     * must be there to restore. */
    int recordedBefore;
    /* The group; the topic copies its settings. */
    struct PERSISTENCECfgFileTopicSet *cfgTopicSet;
    /* NULL when synchronisation is off. */
    struct PERSISTENCEServiceTopicSyncListener *syncListener;
    /* The synchronisation reader filters with the built-in synchronisation filter, else with
     * SQL. */
    int enableSyncBuiltinFilter;
    /* Required by the DataWriter when not NULL nor empty (else its group's QoS says). */
    const struct DDS_EndpointGroupSeq *durableSubscriptions;
};

/* Creates the persisted topic of `property->ddsTopic` for the discovered publication, in the
 * group `property->cfgTopicSet`; the samples the publication's writers send are re-published
 * from then on. NULL on failure, with nothing the topic created left behind.
 * With a synchronisation listener the topic synchronises with redundant services from its first
 * sample on; a topic whose synchronisation cannot be set up still persists what it receives. The
 * DataWriter is made requiring the durable subscriptions before the DataReader receives
 * anything. */
struct PERSISTENCEServiceTopic *
PERSISTENCEServiceTopic_new(const struct PERSISTENCEServiceTopicProperty *property);
/* Stops the publication thread and the reception of samples (the topic's own read thread ends,
 * a shared one no longer serves it, a listener no longer handles data); 1 on success. */
int PERSISTENCEServiceTopic_disable(struct PERSISTENCEServiceTopic *self);
/* Disables when still needed, deletes the entities the topic created and frees it. */
void PERSISTENCEServiceTopic_delete(struct PERSISTENCEServiceTopic *self);
/* Deletes a topic whose creation failed after it was made (it was not added where it belongs):
 * one the synchronisation state knows already is stopped and left to the synchronisation
 * manager, whose thread may still call it back. */
void PERSISTENCEServiceTopic_deleteFailed(struct PERSISTENCEServiceTopic *self);
/* Tells the topic's threads to end, without waiting for them: a re-publication that waits for
 * readers' acknowledgments gives up. A group flags all its topics before it disables any. */
void PERSISTENCEServiceTopic_flagTerminationToThreads(struct PERSISTENCEServiceTopic *self);
/* Re-publishes one taken sample; `keyOnly` when the sample holds only its key (a dispose or an
 * unregister). A write that a reliable reader's missing acknowledgments hold past the writer's
 * max_blocking_time is tried again until it goes or the topic stops. Without a sample log, a
 * sample that is not re-published is counted as lost (with a log it stays there for the
 * publication thread or the next run). The persistence DataWriter batches: the reception and
 * publication threads flush it after each batch of samples. */
int PERSISTENCEServiceTopic_writeSample(struct PERSISTENCEServiceTopic *self,
                                        const struct DDS_SampleInfo *sampleInfo,
                                        const struct ServiceType *sample, int keyOnly);
/* The persistence DataWriter, for the host and tools; NULL for a NULL topic. */
DDS_DataWriter *PERSISTENCEServiceTopic_getDataWriter(struct PERSISTENCEServiceTopic *self);
/* The persistence DataWriter's listener: logs a reader whose QoS it cannot offer, with the
 * policy. */
void PERSISTENCEServiceTopic_onOfferedIncompatibleQos(
    void *listenerData, DDS_DataWriter *writer,
    const struct DDS_OfferedIncompatibleQosStatus *status);
/* A content-filtered topic of `related` made by the topic's participant, named "CFT_<topic>_<n>"
 * with n (hexadecimal) counting every one the process makes, of the SQL `expression`, or of the
 * filter class `filterName` (NULL: SQL); its making is logged at the information verbosity. NULL
 * when it cannot be made, which the caller says. */
DDS_ContentFilteredTopic *PERSISTENCEServiceTopic_createCft(struct PERSISTENCEServiceTopic *self,
                                                            DDS_Topic *related,
                                                            const char *expression,
                                                            const char *filterName);
/* The persistence DataReader's listener in a group read without wait set: logs samples the
 * reader lost and a writer whose QoS it cannot request, with the policy. */
void PERSISTENCEServiceTopic_onSampleLost(void *listenerData, DDS_DataReader *reader,
                                          const struct DDS_SampleLostStatus *status);
void PERSISTENCEServiceTopic_onRequestedIncompatibleQos(
    void *listenerData, DDS_DataReader *reader,
    const struct DDS_RequestedIncompatibleQosStatus *status);
/* The persistence DataWriter's listener: the last sample of a source left its history, which the
 * synchronisation manager is told. */
void PERSISTENCEServiceTopic_onEmptyVirtualWriter(void *listenerData, DDS_DataWriter *writer,
                                                  const struct DDS_VirtualWriterInfo *info);
int PERSISTENCEServiceTopic_getStats(struct PERSISTENCEServiceTopic *self,
                                     struct PERSISTENCEServiceTopicStats *stats);
/* Hands the statistics of each redundant service the topic synchronises with to `visit`; 1, or
 * 0 when they cannot be read. Nothing without synchronisation. */
int PERSISTENCEServiceTopic_forEachSyncPeer(
    struct PERSISTENCEServiceTopic *self,
    void (*visit)(void *arg, const struct PERSISTENCEServiceTopicPeerStats *peer), void *arg);

/* Re-creates the synchronisation reader for the new selection when it changes the filter (or
 * when forced); 1 when applied, PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET while the topic has no
 * synchronisation side. */
int PERSISTENCEServiceTopic_handleSyncContentFilterChange(
    struct PERSISTENCEServiceTopic *self,
    struct PERSISTENCESyncFilterChangeInfoList *filterChangeInfoList, int forceFilterChange);
/* With an SQL synchronisation filter: how often its expression names a source's samples that
 * came straight from the source ("@rsg.v = &hex(0)"); 0 otherwise. */
DDS_UnsignedLong
PERSISTENCEServiceTopic_getSyncFilterSourceComponentCount(struct PERSISTENCEServiceTopic *self);
/* 1 for the name of a topic's synchronisation stream, which only services use. */
int PERSISTENCEServiceTopic_isSyncStreamTopic(const char *topicName);

/* Where the QoS of a persistence DataWriter or DataReader comes from, beside its base QoS and
 * the topic's own participant, publisher or subscriber, storage and settings. */
struct PERSISTENCEServiceTopicQosValues {
    /* The endpoint's virtual GUID, or NULL. */
    const DDS_GUID_t *virtualGuid;
    /* The text of the writer's virtual GUID, which names the topic's storage. */
    const char *dwVirtualGuidStr;
    /* The storage's connection, or NULL. */
    const struct PERSISTENCECfgFileDatabaseCx *cfgDatabaseCx;
    /* 1 when an earlier run recorded the topic, and so stored its history. */
    int recordedBefore;
    /* The publication's durability service, applied when `useDurabilityService`; may be NULL. */
    const struct DDS_DurabilityServiceQosPolicy *durServiceQos;
    int useDurabilityService;
};

/* The complete QoS of the persistence DataWriter: `baseQos` (the group's XML QoS, or NULL for
 * the default of the topic's publisher), the settings the service owns, the discovered writer's
 * durability service when asked for, memory or database history, the local durability
 * `localDwDurability` and the fixed persistence settings. 1 on success, 0 on failure (the QoS is
 * left partly filled for the caller to finalize). */
int PERSISTENCEServiceTopic_initializeDwQos(struct PERSISTENCEServiceTopic *self,
                                            struct DDS_DataWriterQos *dataWriterQos,
                                            const struct DDS_DataWriterQos *baseQos,
                                            DDS_DurabilityQosPolicyKind localDwDurability,
                                            const struct PERSISTENCEServiceTopicQosValues *values);

/* Whether the persistence DataWriter can keep this history as a DDS writer would: refused (0,
 * with an error naming `what` and the values) are a KEEP_LAST depth below 1 or unlimited, a
 * resource limit below 1, and limits no DDS writer takes together (max_samples_per_instance above
 * max_samples, a KEEP_LAST depth above max_samples_per_instance). */
int PERSISTENCEServiceTopic_checkWriterHistory(const struct DDS_HistoryQosPolicy *history,
                                               const struct DDS_ResourceLimitsQosPolicy *limits,
                                               const char *what);

/* The complete QoS of the persistence DataReader, likewise (from the default of the topic's
 * subscriber when `baseQos` is NULL); a representation list that holds both XCDR and XCDR2 is
 * refused. */
int PERSISTENCEServiceTopic_initializeDrQos(struct PERSISTENCEServiceTopic *self,
                                            struct DDS_DataReaderQos *dataReaderQos,
                                            const struct DDS_DataReaderQos *baseQos,
                                            const struct PERSISTENCEServiceTopicQosValues *values);

/* The history of a writer the service keeps beside its persisted topics (the virtual-subscription
 * writer): PERSISTENT in "<prefix>WH<guidText>.db" of the storage when the service has one and the
 * participant's QoS names no memory history plug-in, PERSISTENT with its own settings when it
 * names the ODBC one, else TRANSIENT. 1 on success. */
int PERSISTENCEServiceTopic_configureServiceWriterHistory(
    struct DDS_DataWriterQos *qos, DDS_DomainParticipant *participant,
    const struct PERSISTENCEDatabaseManager *dbManager, const char *guidText);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceTopic_h */
