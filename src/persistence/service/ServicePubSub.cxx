/* The publisher and subscriber of a persistence group. */
#include "persistence/service/ServicePubSub.h"

#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

extern "C" {

// The configured QoS is read, adapted and then used for creation, and a failure at any step gives
// NULL. The caller owns the result: a persisted topic that made its own publisher deletes it
// through the same participant, after its DataWriter.
DDS_Publisher *PERSISTENCEServicePubSub_createPublisher(DDS_DomainParticipant *participant,
                                                        PERSISTENCECfgFileTopicSet *cfg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfg, return nullptr);
    PERSISTENCEQosRecord<DDS_PublisherQos> qos;
    if (!PERSISTENCECfgFileTopicSet_getPublisherQos(cfg, qos.get())) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "PublisherQos");
        return nullptr;
    }
    // Input and output are the same record, so the adapted values replace the configured ones and
    // reach the creation below.
    if (!PERSISTENCECfgFileTopicSet_adaptPublisherQos(qos.get(), qos.get(), 0)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update publisher QoS");
        return nullptr;
    }
    // No listener and an empty mask: the topic's DataWriter carries its own listener.
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(participant, qos.get(), nullptr, 0);
    // Only logged here, since the NULL falls through to the return.
    if (publisher == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds publisher");
    }
    return publisher;
}

// Same steps as for the publisher. Readers must start disabled because a persisted topic enables
// its DataReader only after attaching it to a read thread or listener; enabled earlier, it could
// receive samples before their handler exists.
DDS_Subscriber *PERSISTENCEServicePubSub_createSubscriber(DDS_DomainParticipant *participant,
                                                          PERSISTENCECfgFileTopicSet *cfg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfg, return nullptr);
    PERSISTENCEQosRecord<DDS_SubscriberQos> qos;
    if (!PERSISTENCECfgFileTopicSet_getSubscriberQos(cfg, qos.get())) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "SubscriberQos");
        return nullptr;
    }
    if (!PERSISTENCECfgFileTopicSet_adaptSubscriberQos(qos.get(), qos.get())) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update subscriber QoS");
        return nullptr;
    }
    // Status callbacks are likewise left to the DataReader's listener or read condition.
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(participant, qos.get(), nullptr, 0);
    if (subscriber == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds subscriber");
    }
    return subscriber;
}

} // extern "C"
