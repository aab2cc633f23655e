/* The configuration of one `persistence_group`: the topics it persists (name patterns), the
 * settings handed to its persisted topics, and the QoS of their publisher, subscriber, writers
 * and readers; also the rules that adapt those QoS for the service's own entities and form the
 * synchronisation partitions. */
#ifndef persistence_cfgManager_CfgFileTopicSet_h
#define persistence_cfgManager_CfgFileTopicSet_h

#include "dds/Qos.h"
#include "ddsxml/XmlParser.h"
#include "persistence/cfgManager/CfgFileGroupSettings.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileManager;

/* The partition prefix of synchronisation traffic. */
#define PERSISTENCE_SYNC_PARTITION_PREFIX "QELPSSync"
/* How many stored samples a late joiner gets per read when the group does not say. */
#define PERSISTENCE_LATE_JOINER_READ_BATCH_DEFAULT 20000

struct PERSISTENCECfgFileTopicSet {
    DDS_XMLObject *_xmlObject;
    int _init;
    char *filter;
    char *denyFilter;
    char *contentFilter;
    struct PERSISTENCECfgFileGroupSettings settings;
    struct DDS_PublisherQos cachedPublisherQos;
    int validCachedPublisherQos;
    struct DDS_SubscriberQos cachedSubscriberQos;
    int validCachedSubscriberQos;
    /* Its mutex guards the two caches; not owned. */
    struct PERSISTENCECfgFileManager *cfgFileManager;
};

/* Element constructor; `classData` is the configuration manager. */
void *PERSISTENCECfgFileTopicSet_new(void *classData, DDS_XMLObject *xmlObject,
                                     struct DDS_XMLContext *context);
int PERSISTENCECfgFileTopicSet_initialize(struct PERSISTENCECfgFileTopicSet *self,
                                          DDS_XMLObject *xmlObject,
                                          struct PERSISTENCECfgFileManager *manager,
                                          const char *filter);
void PERSISTENCECfgFileTopicSet_onEndElement(void *self, const char *tagName,
                                             const char *elementText,
                                             struct DDS_XMLContext *context);
void PERSISTENCECfgFileTopicSet_finalize(struct PERSISTENCECfgFileTopicSet *self);
void PERSISTENCECfgFileTopicSet_delete(struct PERSISTENCECfgFileTopicSet *self);

const char *PERSISTENCECfgFileTopicSet_getName(const struct PERSISTENCECfgFileTopicSet *self);
/* 1 when some pattern of `filter` and none of `denyFilter` matches the topic name. */
int PERSISTENCECfgFileTopicSet_contains(const struct PERSISTENCECfgFileTopicSet *self,
                                        const char *topicName);
/* QoS objects of the group's children, or NULL; the caller takes the resolved QoS from them. */
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getDataWriterQos(const struct PERSISTENCECfgFileTopicSet *self);
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getDataReaderQos(const struct PERSISTENCECfgFileTopicSet *self);
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getTopicQos(const struct PERSISTENCECfgFileTopicSet *self);
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getXmlPublisherQos(const struct PERSISTENCECfgFileTopicSet *self);
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getXmlSubscriberQos(const struct PERSISTENCECfgFileTopicSet *self);
/* The cached QoS when set, else the document's, else the built-in default; under the
 * configuration mutex. 1 or 0. */
int PERSISTENCECfgFileTopicSet_getPublisherQos(struct PERSISTENCECfgFileTopicSet *self,
                                               struct DDS_PublisherQos *publisherQos);
int PERSISTENCECfgFileTopicSet_getSubscriberQos(struct PERSISTENCECfgFileTopicSet *self,
                                                struct DDS_SubscriberQos *subscriberQos);
int PERSISTENCECfgFileTopicSet_assertCachedPublisherQos(
    struct PERSISTENCECfgFileTopicSet *self, const struct DDS_PublisherQos *publisherQos);
int PERSISTENCECfgFileTopicSet_assertCachedSubscriberQos(
    struct PERSISTENCECfgFileTopicSet *self, const struct DDS_SubscriberQos *subscriberQos);

/* The service's publisher: entities it creates are enabled by the service; with
 * synchronisation on it also publishes in the synchronisation partitions. `dst` may be `src`. */
int PERSISTENCECfgFileTopicSet_adaptPublisherQos(struct DDS_PublisherQos *dstPublisherQos,
                                                 const struct DDS_PublisherQos *srcPublisherQos,
                                                 int isSyncEnabled);
int PERSISTENCECfgFileTopicSet_adaptSubscriberQos(struct DDS_SubscriberQos *dstSubscriberQos,
                                                  const struct DDS_SubscriberQos *srcSubscriberQos);
/* The destination gets, after the source names when `includeSrcPartitions` is set, the
 * synchronisation partition of every source name that is no pattern ("QELPSSync" alone for an
 * empty source, after the default partition when the source names are included). The two may
 * be the same policy. 1 or 0 (the destination is then partly built). */
int PERSISTENCECfgFileTopicSet_updatePartitionsForSync(
    struct DDS_PartitionQosPolicy *dstPartitionQos,
    const struct DDS_PartitionQosPolicy *srcPartitionQos, int includeSrcPartitions);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileTopicSet_h */
