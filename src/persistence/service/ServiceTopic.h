/* The persisted topic: a DataReader that takes an application writer's samples in the
 * pass-through type and a DataWriter that re-publishes them for readers that join late. */
#ifndef persistence_service_ServiceTopic_h
#define persistence_service_ServiceTopic_h

#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Qos.h"
#include "dds/Subscriber.h"
#include "persistence/service/ServiceType.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEDatabaseManager;
struct PERSISTENCECfgFileDatabaseCx;
struct PERSISTENCEServiceTopicSyncListener;

struct PERSISTENCEServiceTopic {
    int _init;
    /* The DDS topic's name; borrowed. */
    const char *topicName;
    struct ServiceTypeDeserializeOption _dOption;
    struct ServiceTypeSerializeOption _sOption;
    DDS_GUID_t dwVirtualGuid;
    DDS_GUID_t drVirtualGuid;
    /* Borrowed; NULL when the service keeps no database. */
    struct PERSISTENCEDatabaseManager *dbManager;
    int propagateDispose;
    int propagateUnregister;
    int readerCheckpointFrequency;
    /* -1 automatic, else 0 or 1. */
    int writerInMemoryState;
    int poolSampleBufferMaxSize;
    int persistentSampleBufferMaxSize;
    int writerCheckpointPeriod;
    int writerCheckpointVolume;
    int writerAckPeriod;
    int allowDurableSubscriptions;
    int lateJoinerReadBatch;
    /* Borrowed; NULL when synchronisation is off. */
    struct PERSISTENCEServiceTopicSyncListener *syncListener;
    DDS_UnsignedLong syncRemoteProviderSelectionPeriod;
    /* 1 when the persistence DataReader got PERSISTENT durability. */
    int persistentTopic;
};

/* The complete QoS of the persistence DataWriter: the group's XML QoS (or the publisher's
 * default), the settings the service owns, the discovered writer's durability service when
 * `useDurabilityService`, memory or database history and the fixed persistence settings.
 * 1 on success, 0 on failure (the QoS is left partly filled for the caller to finalize). */
int PERSISTENCEServiceTopic_initializeDwQos(
    struct PERSISTENCEServiceTopic *self, struct DDS_DataWriterQos *dataWriterQos,
    DDS_DomainParticipant *ddsParticipant, DDS_Publisher *ddsPublisher,
    const struct DDS_DataWriterQos *baseQos, const DDS_GUID_t *dwVirtualGuid,
    const char *dwVirtualGuidStr, struct PERSISTENCEDatabaseManager *dbManager,
    const struct PERSISTENCECfgFileDatabaseCx *cfgDatabaseCx,
    DDS_DurabilityQosPolicyKind localDwDurability,
    const struct DDS_DurabilityServiceQosPolicy *durServiceQos, int useDurabilityService);

/* The complete QoS of the persistence DataReader, likewise; a representation list that holds
 * both XCDR and XCDR2 is refused. */
int PERSISTENCEServiceTopic_initializeDrQos(
    struct PERSISTENCEServiceTopic *self, struct DDS_DataReaderQos *dataReaderQos,
    DDS_DomainParticipant *ddsParticipant, DDS_Subscriber *ddsSubscriber,
    const struct DDS_DataReaderQos *baseQos, const DDS_GUID_t *drVirtualGuid,
    const char *dwVirtualGuidStr, const struct PERSISTENCECfgFileDatabaseCx *cfgDatabaseCx,
    const struct DDS_DurabilityServiceQosPolicy *durServiceQos, int useDurabilityService);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceTopic_h */
