/* The configuration of one `participant` of the selected service: its domain, its durable
 * subscriptions, its persistence groups and its DomainParticipant QoS (the document's, or one
 * set at run time). */
#ifndef persistence_cfgManager_CfgFileParticipant_h
#define persistence_cfgManager_CfgFileParticipant_h

#include "dds/Infrastructure.h"
#include "dds/Qos.h"
#include "ddsxml/XmlParser.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileManager;
struct PERSISTENCECfgFileTopicSet;

/* One configured durable subscription; name and topic name stay NULL when not given. */
struct PERSISTENCECfgDurableSubscription {
    struct PERSISTENCECfgDurableSubscription *next;
    char *name;
    char *topicName;
    int quorumCount;
};

struct PERSISTENCECfgFileParticipant {
    DDS_XMLObject *_xmlObject;
    int _init;
    /* The attribute, replaced by a `domain_id` child; -1 when neither is given. */
    DDS_DomainId_t domainId;
    /* In document order; owned. */
    struct PERSISTENCECfgDurableSubscription *durableSubscriptions;
    struct PERSISTENCECfgDurableSubscription *_currentDurableSubscription;
    int _inDurableSubscriptions;
    struct DDS_DomainParticipantQos cachedInputParticipantQos;
    int validCachedInputParticipantQos;
    /* Its mutex guards the cache; not owned. */
    struct PERSISTENCECfgFileManager *cfgFileManager;
};

/* Element constructor; `classData` is the configuration manager. */
void *PERSISTENCECfgFileParticipant_new(void *classData, DDS_XMLObject *xmlObject,
                                        struct DDS_XMLContext *context);
int PERSISTENCECfgFileParticipant_initialize(struct PERSISTENCECfgFileParticipant *self,
                                             DDS_XMLObject *xmlObject,
                                             struct PERSISTENCECfgFileManager *manager,
                                             DDS_DomainId_t domainId);
void PERSISTENCECfgFileParticipant_onStartElement(void *self, const char *tagName,
                                                  const QELXMLUTILSObject *element,
                                                  struct DDS_XMLContext *context);
void PERSISTENCECfgFileParticipant_onEndElement(void *self, const char *tagName,
                                                const char *elementText,
                                                struct DDS_XMLContext *context);
void PERSISTENCECfgFileParticipant_finalize(struct PERSISTENCECfgFileParticipant *self);
void PERSISTENCECfgFileParticipant_delete(struct PERSISTENCECfgFileParticipant *self);

const char *PERSISTENCECfgFileParticipant_getName(const struct PERSISTENCECfgFileParticipant *self);
struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getFirstTopicSet(const struct PERSISTENCECfgFileParticipant *self);
struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getNextTopicSet(const struct PERSISTENCECfgFileTopicSet *topicSet);
/* The first group of that name, in document order. */
struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getTopicSetByName(const struct PERSISTENCECfgFileParticipant *self,
                                                const char *topicSetName);
/* The first `domain_participant_qos` or `participant_qos` child, or NULL. */
DDS_XMLObject *
PERSISTENCECfgFileParticipant_getXmlQos(const struct PERSISTENCECfgFileParticipant *self);
/* The cached QoS when set, else the document's, else the factory's default; under the
 * configuration mutex. 1 or 0. */
int PERSISTENCECfgFileParticipant_getQos(struct PERSISTENCECfgFileParticipant *self,
                                         struct DDS_DomainParticipantQos *participantQos);
int PERSISTENCECfgFileParticipant_assertCachedQos(
    struct PERSISTENCECfgFileParticipant *self,
    const struct DDS_DomainParticipantQos *domainParticipantQos);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileParticipant_h */
