/* The publisher and subscriber of a persistence group. */
#include "persistence/service/ServicePubSub.h"

#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

extern "C" {

DDS_Publisher *PERSISTENCEServicePubSub_createPublisher(DDS_DomainParticipant *participant,
                                                        PERSISTENCECfgFileTopicSet *cfg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfg, return nullptr);
    struct DDS_PublisherQos qos;
    DDS_PublisherQos_initialize(&qos);
    DDS_Publisher *publisher = nullptr;
    if (!PERSISTENCECfgFileTopicSet_getPublisherQos(cfg, &qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "PublisherQos");
    } else if (!PERSISTENCECfgFileTopicSet_adaptPublisherQos(&qos, &qos, 0)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update publisher QoS");
    } else {
        publisher = DDS_DomainParticipant_create_publisher(participant, &qos, nullptr, 0);
        if (publisher == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds publisher");
        }
    }
    DDS_PublisherQos_finalize(&qos);
    return publisher;
}

DDS_Subscriber *PERSISTENCEServicePubSub_createSubscriber(DDS_DomainParticipant *participant,
                                                          PERSISTENCECfgFileTopicSet *cfg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfg, return nullptr);
    struct DDS_SubscriberQos qos;
    DDS_SubscriberQos_initialize(&qos);
    DDS_Subscriber *subscriber = nullptr;
    if (!PERSISTENCECfgFileTopicSet_getSubscriberQos(cfg, &qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "SubscriberQos");
    } else if (!PERSISTENCECfgFileTopicSet_adaptSubscriberQos(&qos, &qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update subscriber QoS");
    } else {
        subscriber = DDS_DomainParticipant_create_subscriber(participant, &qos, nullptr, 0);
        if (subscriber == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds subscriber");
        }
    }
    DDS_SubscriberQos_finalize(&qos);
    return subscriber;
}

} // extern "C"
