/* The discovery thread: discovered TRANSIENT and PERSISTENT writers become persisted topics; one a
 * persisted topic cannot read is told of. */
#include "persistence/service/Service.h"
#include "persistence/service/ServiceTopic.h"

#include "PersistenceServiceDurableSubscription.h"
#include "dds/DataReader.h"
#include "dds/SampleInfo.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/service/ServiceDurSubManager.h"
#include "persistence/service/ServiceParticipant.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

constexpr const char *kVirtualSubscriptionTopicName = DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME;
constexpr const char *kDurableSubscriptionTopicName = PERSISTENCE_DURSUB_STATE_TOPIC_NAME;
constexpr const char *kSyncAnnouncementTopicName = "SyncAnnouncement";

bool running(const PERSISTENCEService *self) {
    return __atomic_load_n(&self->_status, __ATOMIC_ACQUIRE) == PERSISTENCE_SERVICE_STATUS_RUNNING;
}

/* Takes every unread sample of `reader` and hands each, with its information, to `visit`. */
template <typename Visit> void takeEach(DDS_DataReader *reader, const char *what, Visit visit) {
    DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    const DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
        reader, &isLoan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_NOT_READ_SAMPLE_STATE,
        DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
    if (rc == DDS_RETCODE_NO_DATA) {
        return;
    }
    if (rc != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_TAKE_FAILURE_sd, what,
                                 static_cast<int>(rc));
        return;
    }
    for (DDS_Long i = 0; i < count; ++i) {
        const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        if (info == nullptr || samples[i] == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "data from data sequence");
            continue;
        }
        visit(*info, samples[i]);
    }
    if (DDS_DataReader_return_loan_untypedI(reader, samples, count, &infos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "return loan");
    }
}

/* An endpoint the service must not serve is ignored by every DDS participant of the service
 * participant, so that no persisted topic reads it. */
template <typename Ignore>
void ignoreEndpoint(PERSISTENCEServiceParticipant *participant, const DDS_SampleInfo &info,
                    Ignore ignore, const char *what) {
    for (DDS_UnsignedLong i = 0; i < PERSISTENCEServiceParticipant_getParticipantCount(participant);
         ++i) {
        if (ignore(PERSISTENCEServiceParticipant_getParticipant(participant, i),
                   &info.instance_handle) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
        }
    }
}

/* With synchronisation, another service's persistence writer tells of a topic this service has
 * to persist too, also when no application writer of it is left (this service may have been away
 * while it wrote): the persisted topic, whose reader never reads that writer, is what the other
 * services fill it through. */
bool persistedByPeer(PERSISTENCEService *self, const DDS_PublicationBuiltinTopicData *pub) {
    return self->_cfgFileManager->serviceApp->sync &&
           pub->service.kind == DDS_PERSISTENCE_SERVICE_QOS &&
           !PERSISTENCEService_isPSBuiltinTopic(pub->topic_name);
}

void takePublications(PERSISTENCEService *self, PERSISTENCEServiceParticipant *participant) {
    takeEach(PERSISTENCEServiceParticipant_getPublicationReader(participant), "publication",
             [&](const DDS_SampleInfo &info, void *sample) {
                 const auto *pub = static_cast<const DDS_PublicationBuiltinTopicData *>(sample);
                 if (!info.valid_data || pub->topic_name == nullptr) {
                     return;
                 }
                 if (PERSISTENCEService_ignoreEntity(self, pub->topic_name, pub->service.kind,
                                                     pub->durability.kind)) {
                     ignoreEndpoint(participant, info, DDS_DomainParticipant_ignore_publication,
                                    "ignore publication");
                     if (!persistedByPeer(self, pub)) {
                         return;
                     }
                 }
                 if (PERSISTENCEService_isPSBuiltinTopic(pub->topic_name)) {
                     return;
                 }
                 if (!PERSISTENCEServiceParticipant_processRemotePublication(
                         participant, self->_databaseManager, pub, nullptr, nullptr, nullptr)) {
                     PERSISTENCELog_exception(
                         SUBMODULE, PERSISTENCE_SERVICE_LOG_PROCESS_PUBLICATION_s, pub->topic_name);
                     return;
                 }
                 PERSISTENCEServiceParticipant_reportUnreadWriter(participant, pub);
             });
}

void takeSubscriptions(PERSISTENCEService *self, PERSISTENCEServiceParticipant *participant) {
    takeEach(PERSISTENCEServiceParticipant_getSubscriptionReader(participant), "subscription",
             [&](const DDS_SampleInfo &info, void *sample) {
                 const auto *sub = static_cast<const DDS_SubscriptionBuiltinTopicData *>(sample);
                 if (info.valid_data && sub->topic_name != nullptr &&
                     PERSISTENCEService_ignoreEntity(self, sub->topic_name, sub->service.kind,
                                                     sub->durability.kind)) {
                     ignoreEndpoint(participant, info, DDS_DomainParticipant_ignore_subscription,
                                    "ignore subscription");
                 }
             });
}

/* One declaration (`info.valid_data`) or withdrawal of a durable subscription: written again for
 * the other services, recorded, and applied to the persisted topics. A sample that cannot be
 * handled (a name too long for a row, a failed update) comes from the network: it is logged and
 * skipped, and the thread goes on serving the others. */
void handleDurableSubscription(PERSISTENCEService *self, PERSISTENCEServiceParticipant *participant,
                               const DDS_SampleInfo &info, const DDS_DynamicData *sample,
                               const DDS_VirtualSubscriptionBuiltinTopicData &data) {
    const int declared = info.valid_data ? 1 : 0;
    /* Written again for the other services first: what fails below is this service's. A write
     * that fails is logged; the declaration still counts here. */
    PERSISTENCEServiceParticipant_writeDurableSubscription(participant, &info, sample);
    char oldName[PERSISTENCE_DATABASE_NAME_MAX + 1] = "";
    char oldTopic[PERSISTENCE_DATABASE_NAME_MAX + 1] = "";
    int replaceTopic = 0;
    if (!PERSISTENCEServiceParticipant_updateDurableSubscriptionList(
            participant, oldName, oldTopic, &replaceTopic, self->_databaseManager, &data,
            &info.instance_handle, &info.source_timestamp, &info.original_publication_virtual_guid,
            &info.original_publication_virtual_sequence_number, declared)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "process durable subscription");
        return;
    }
    if (declared) {
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_DURSUB_ADDED_ssds, __func__,
                             data.name, static_cast<int>(data.quorum), data.topic_name);
    } else {
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_DURSUB_REMOVED_ss, __func__,
                             oldName);
    }
    if (!PERSISTENCEServiceParticipant_processDurableSubscription(
            participant, self->_databaseManager, &data, oldName, oldTopic, replaceTopic,
            declared)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "process durable subscription for existing writers");
    }
}

/* Durable subscriptions declared or withdrawn by applications. A sample the participant
 * processed already, or one older than what it processed of that declaration, is skipped: the
 * declarations come again (to a restarted service, from other services). A withdrawal that came
 * while its declaration was still to be taken is no sample of its own, only the declaration's
 * instance state: it is handled after the declaration, under its own identity. */
void takeDurableSubscriptions(PERSISTENCEService *self,
                              PERSISTENCEServiceParticipant *participant) {
    DDS_DataReader *reader =
        PERSISTENCEServiceParticipant_getDurableSubscriptionReader(participant);
    takeEach(reader, "virtual subscription", [&](const DDS_SampleInfo &info, void *sample) {
        const bool disposed = info.instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
        if ((!info.valid_data && !disposed) ||
            PERSISTENCEServiceParticipant_isRedundantDurableSubscription(participant, &info)) {
            return;
        }
        const auto *declaration = static_cast<const DDS_DynamicData *>(sample);
        struct DDS_VirtualSubscriptionBuiltinTopicData data;
        DDS_VirtualSubscriptionBuiltinTopicData_initialize(&data);
        PERSISTENCEUnwind finalizeData(
            [&data] { DDS_VirtualSubscriptionBuiltinTopicData_finalize(&data); });
        if (info.valid_data && DDS_VirtualSubscriptionBuiltinTopicData_from_dynamic_data(
                                   &data, declaration) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "durable subscription data from data sequence");
            return;
        }
        handleDurableSubscription(self, participant, info, declaration, data);
        if (info.valid_data && disposed) {
            DDS_SampleInfo withdrawal = info;
            withdrawal.valid_data = DDS_BOOLEAN_FALSE;
            /* With the declaration's sequence number it would pass for its copy. */
            if (DDS_DataReader_take_instance_end_identityI(reader, &withdrawal) != DDS_RETCODE_OK) {
                withdrawal.original_publication_virtual_sequence_number =
                    DDS_SEQUENCE_NUMBER_UNKNOWN;
            }
            handleDurableSubscription(self, participant, withdrawal, declaration, data);
        }
    });
}

/* What other services published of the durable subscriptions' acknowledgments. */
void takeDurableSubscriptionStates(PERSISTENCEServiceParticipant *participant) {
    QEL_PersistenceService_DurableSubscription state;
    if (!QEL_PersistenceService_DurableSubscription_initialize(&state)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                 "durable subscription state");
        return;
    }
    takeEach(PERSISTENCEServiceParticipant_getDurableSubscriptionStateReader(participant),
             "durable subscription state", [&](const DDS_SampleInfo &info, void *sample) {
                 if (!info.valid_data) {
                     return;
                 }
                 if (QEL_PersistenceService_DurableSubscription_from_dynamic_data(
                         &state, static_cast<const DDS_DynamicData *>(sample)) != DDS_RETCODE_OK) {
                     PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                              "durable subscription state data from data sequence");
                     return;
                 }
                 if (!PERSISTENCEServiceParticipant_processDurableSubscriptionState(participant,
                                                                                    &state)) {
                     PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                              "process durable subscription state");
                 }
             });
    QEL_PersistenceService_DurableSubscription_finalize(&state);
}

} // namespace

extern "C" {

int PERSISTENCEService_isPSBuiltinTopic(const char *topicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 0);
    return std::strcmp(topicName, kVirtualSubscriptionTopicName) == 0 ||
           std::strcmp(topicName, kDurableSubscriptionTopicName) == 0 ||
           std::strcmp(topicName, kSyncAnnouncementTopicName) == 0 ||
           PERSISTENCEServiceTopic_isSyncStreamTopic(topicName);
}

int PERSISTENCEService_ignoreEntity(PERSISTENCEService *self, const char *topicName,
                                    DDS_ServiceQosPolicyKind serviceKind,
                                    DDS_DurabilityQosPolicyKind durabilityKind) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 1);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 1);
    if (std::strcmp(topicName, kVirtualSubscriptionTopicName) == 0 ||
        std::strcmp(topicName, kDurableSubscriptionTopicName) == 0) {
        return 0;
    }
    /* Another service's writers of a persisted topic are never read as applications: Cyclone
     * cannot give their samples the original writer's identity, so they would be persisted
     * again under a new one (and echo between the services for ever). With synchronisation,
     * services take from each other through the synchronisation streams. */
    if (serviceKind == DDS_PERSISTENCE_SERVICE_QOS) {
        return !self->_cfgFileManager->serviceApp->sync ||
               (!PERSISTENCEServiceTopic_isSyncStreamTopic(topicName) &&
                std::strcmp(topicName, kSyncAnnouncementTopicName) != 0);
    }
    return durabilityKind != DDS_TRANSIENT_DURABILITY_QOS &&
           durabilityKind != DDS_PERSISTENT_DURABILITY_QOS &&
           std::strcmp(topicName, kSyncAnnouncementTopicName) != 0;
}

void *PERSISTENCEService_run(void *threadParam) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, threadParam, return nullptr);
    auto *self = static_cast<PERSISTENCEService *>(threadParam);
    /* Ended while still running (by a wait error, or by a failure the boundary logs): the host is
     * to shut the process down. */
    PERSISTENCEUnwind tellHost([self] {
        if (running(self)) {
            PERSISTENCEMain_g_terminate = 1;
        }
    });
    PERSISTENCERecord<DDS_ConditionSeq, DDS_ConditionSeq_initialize, DDS_ConditionSeq_finalize>
        active;
    const DDS_Duration_t period = {1, 0};
    while (running(self)) {
        const DDS_ReturnCode_t rc =
            DDS_WaitSet_wait(self->_discoveryWaitSet, active.get(), &period);
        if (rc == DDS_RETCODE_TIMEOUT) {
            continue;
        }
        if (rc != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_DISCOVERY_WAIT_FAILURE_d,
                                     static_cast<int>(rc));
            break;
        }
        for (DDS_Long i = 0; i < DDS_ConditionSeq_get_length(active.get()); ++i) {
            DDS_Condition *condition = *DDS_ConditionSeq_get_reference(active.get(), i);
            for (int p = 0; p < self->_srvParticipantCount; ++p) {
                PERSISTENCEServiceParticipant *participant = self->_srvParticipantList[p];
                if (PERSISTENCEServiceParticipant_getPublicationCondition(participant) ==
                    condition) {
                    takePublications(self, participant);
                    break;
                }
                if (PERSISTENCEServiceParticipant_getSubscriptionCondition(participant) ==
                    condition) {
                    takeSubscriptions(self, participant);
                    break;
                }
                if (PERSISTENCEServiceParticipant_getDurableSubscriptionCondition(participant) ==
                    condition) {
                    takeDurableSubscriptions(self, participant);
                    break;
                }
                if (PERSISTENCEServiceParticipant_getDurableSubscriptionStateCondition(
                        participant) == condition) {
                    takeDurableSubscriptionStates(participant);
                    break;
                }
            }
        }
    }
    return nullptr;
}
PERSISTENCE_C_BOUNDARY(nullptr)

} // extern "C"
