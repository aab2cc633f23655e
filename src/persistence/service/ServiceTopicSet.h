/* One persistence group of one service participant while the service runs: the persisted topics
 * made for it, in order of topic name and DDS participant, the publisher and subscriber they share
 * on each DDS participant when the group has a single publisher or subscriber, the read thread that
 * then serves all their readers, and the queries the service answers by walking the topics. */
#ifndef persistence_service_ServiceTopicSet_h
#define persistence_service_ServiceTopicSet_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileTopicSet;
struct PERSISTENCEServiceTopic;
struct PERSISTENCEServiceTopicSet;
struct PERSISTENCEServiceReadThread;

/* NULL on failure. The configuration is borrowed. A group with a single subscriber starts its
 * read thread here. */
struct PERSISTENCEServiceTopicSet *
PERSISTENCEServiceTopicSet_new(struct PERSISTENCECfgFileTopicSet *cfgTopicSet, int syncEnabled);
/* Deletes the group's persisted topics (disabled first when still needed), its read thread and
 * its shared publishers and subscribers, and frees it. */
void PERSISTENCEServiceTopicSet_delete(struct PERSISTENCEServiceTopicSet *self);
/* Creates the publisher and subscriber the group's topics share on `ddsParticipant`, as its
 * configuration asks, unless they exist; 1 on success. */
int PERSISTENCEServiceTopicSet_assertPubSub(struct PERSISTENCEServiceTopicSet *self,
                                            DDS_DomainParticipant *ddsParticipant);
/* The shared entities for a new persisted topic on `ddsParticipant`, NULL where the topic is to
 * make its own. */
DDS_Publisher *
PERSISTENCEServiceTopicSet_getPublisher(const struct PERSISTENCEServiceTopicSet *self,
                                        const DDS_DomainParticipant *ddsParticipant);
DDS_Subscriber *
PERSISTENCEServiceTopicSet_getSubscriber(const struct PERSISTENCEServiceTopicSet *self,
                                         const DDS_DomainParticipant *ddsParticipant);
struct PERSISTENCEServiceReadThread *
PERSISTENCEServiceTopicSet_getReadThread(const struct PERSISTENCEServiceTopicSet *self);
struct PERSISTENCECfgFileTopicSet *
PERSISTENCEServiceTopicSet_getCfg(const struct PERSISTENCEServiceTopicSet *self);
/* Whether the group's filters accept the topic name. */
int PERSISTENCEServiceTopicSet_matchTopicName(const struct PERSISTENCEServiceTopicSet *self,
                                              const char *topicName);
/* 1 when the group holds a persisted topic of this name on this DDS participant. */
int PERSISTENCEServiceTopicSet_contain(const struct PERSISTENCEServiceTopicSet *self,
                                       const char *topicName,
                                       const DDS_DomainParticipant *ddsParticipant);
/* The first persisted topic of this name (in DDS participant order), or NULL. */
struct PERSISTENCEServiceTopic *
PERSISTENCEServiceTopicSet_findTopic(const struct PERSISTENCEServiceTopicSet *self,
                                     const char *topicName);
/* The persisted topic of the same name after `topic` (on the next DDS participant), or NULL. */
struct PERSISTENCEServiceTopic *
PERSISTENCEServiceTopicSet_nextTopic(const struct PERSISTENCEServiceTopicSet *self,
                                     const struct PERSISTENCEServiceTopic *topic);
/* The group owns the topic from then on; 0 (the topic still the caller's) on failure. */
int PERSISTENCEServiceTopicSet_addSrvTopic(struct PERSISTENCEServiceTopicSet *self,
                                           struct PERSISTENCEServiceTopic *srvTopic);
/* Stops the reception of every persisted topic, then the group's read thread; 0 at the first
 * that fails. */
int PERSISTENCEServiceTopicSet_disable(struct PERSISTENCEServiceTopicSet *self);
DDS_UnsignedLong
PERSISTENCEServiceTopicSet_getTopicCount(const struct PERSISTENCEServiceTopicSet *self);
/* Calls `visit` with each persisted topic of the group, under the configuration mutex (the
 * discovery thread adds topics under it); stops at the first that returns 0. 1 when every visit
 * returned 1. */
int PERSISTENCEServiceTopicSet_forEachTopic(struct PERSISTENCEServiceTopicSet *self,
                                            int (*visit)(void *arg,
                                                         struct PERSISTENCEServiceTopic *topic),
                                            void *arg);

/* The live QoS of the group's publishers (subscribers): those it shares, else its topics' own.
 * Get reads the first and sets *isValueFetched only when there is one; set applies the QoS,
 * adapted as at creation, to all of them and stops at the first refusal. 1 or 0 (logged). */
int PERSISTENCEServiceTopicSet_getPublisherQos(struct PERSISTENCEServiceTopicSet *self,
                                               struct DDS_PublisherQos *qos, int *isValueFetched);
int PERSISTENCEServiceTopicSet_getSubscriberQos(struct PERSISTENCEServiceTopicSet *self,
                                                struct DDS_SubscriberQos *qos, int *isValueFetched);
int PERSISTENCEServiceTopicSet_setPublisherQos(struct PERSISTENCEServiceTopicSet *self,
                                               const struct DDS_PublisherQos *qos);
int PERSISTENCEServiceTopicSet_setSubscriberQos(struct PERSISTENCEServiceTopicSet *self,
                                                const struct DDS_SubscriberQos *qos);

/* Counters: -1 when a topic cannot tell. */
DDS_Long
PERSISTENCEServiceTopicSet_getMatchedSubscriptionCount(struct PERSISTENCEServiceTopicSet *self);
DDS_Long
PERSISTENCEServiceTopicSet_getMatchedPublicationCount(struct PERSISTENCEServiceTopicSet *self);
DDS_LongLong
PERSISTENCEServiceTopicSet_getReceivedSampleCount(struct PERSISTENCEServiceTopicSet *self);
DDS_LongLong
PERSISTENCEServiceTopicSet_getReceivedInvalidSampleCount(struct PERSISTENCEServiceTopicSet *self);
/* The distinct publishers (subscribers) the group's persisted topics use. */
DDS_Long PERSISTENCEServiceTopicSet_getPublisherCount(struct PERSISTENCEServiceTopicSet *self);
DDS_Long PERSISTENCEServiceTopicSet_getSubscriberCount(struct PERSISTENCEServiceTopicSet *self);
/* Waits for every persisted topic's readers to acknowledge, in slices of one second; the code
 * of the last wait (OK without topics). */
DDS_ReturnCode_t
PERSISTENCEServiceTopicSet_waitForAcknowledgments(struct PERSISTENCEServiceTopicSet *self,
                                                  const DDS_Duration_t *maxWait);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceTopicSet_h */
