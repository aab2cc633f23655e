#include "router/ddsAdapter/DdsBuiltin.h"

#include "dds/DomainParticipant.h"
#include "dds/Subscriber.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

void onParticipantDataAvailable(void *listenerData, DDS_DataReader *) {
    ROUTERDdsBuiltin_processNewParticipants(static_cast<ROUTERDdsBuiltin *>(listenerData));
}

bool isSameGroup(const ROUTERDdsBuiltin *self, const DDS_ParticipantBuiltinTopicData *data) {
    const DDS_Property_t *group = DDS_PropertyQosPolicyHelper_lookup_property(
        &data->property, ROUTER_SERVICE_GROUP_NAME_PROPERTY_NAME);
    return group != nullptr && group->value != nullptr &&
           std::strcmp(group->value, self->_property.serviceGroupName) == 0;
}

} // namespace

int ROUTERDdsBuiltin_initialize(struct ROUTERDdsBuiltin *self,
                                const struct ROUTERDdsBuiltinProperty *property,
                                DDS_DomainParticipant *participant) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    std::memset(self, 0, sizeof(*self));
    self->_property = *property;
    self->_participant = participant;
    self->_mutex = property->mutex;
    DDS_Subscriber *builtinSubscriber = DDS_DomainParticipant_get_builtin_subscriber(participant);
    if (builtinSubscriber != nullptr) {
        self->_participantReader =
            DDS_Subscriber_lookup_datareader(builtinSubscriber, DDS_PARTICIPANT_TOPIC_NAME);
    }
    if (self->_participantReader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "participant DataReader");
        ROUTERDdsBuiltin_finalize(self);
        return 0;
    }
    return 1;
}

int ROUTERDdsBuiltin_enable(struct ROUTERDdsBuiltin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    struct DDS_DataReaderListener listener;
    std::memset(&listener, 0, sizeof(listener));
    listener.listener_data = self;
    listener.on_data_available = onParticipantDataAvailable;
    if (DDS_DataReader_set_listener(self->_participantReader, &listener,
                                    DDS_DATA_AVAILABLE_STATUS) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "set participant DataReader listener");
        return 0;
    }
    /* Participants discovered before the listener was there. */
    ROUTERDdsBuiltin_processNewParticipants(self);
    return 1;
}

void ROUTERDdsBuiltin_finalize(struct ROUTERDdsBuiltin *self) {
    if (self == nullptr) {
        return;
    }
    if (self->_participantReader != nullptr) {
        DDS_DataReader_set_listener(self->_participantReader, nullptr, DDS_STATUS_MASK_NONE);
        /* A listener call already under way finishes before the reader is forgotten. */
        std::lock_guard<std::mutex> lock(*self->_mutex);
        self->_participantReader = nullptr;
    }
}

int ROUTERDdsBuiltin_isBuiltinTopic(const char *topicName) {
    return topicName != nullptr && (std::strcmp(topicName, DDS_PARTICIPANT_TOPIC_NAME) == 0 ||
                                    std::strcmp(topicName, DDS_PUBLICATION_TOPIC_NAME) == 0 ||
                                    std::strcmp(topicName, DDS_SUBSCRIPTION_TOPIC_NAME) == 0);
}

void ROUTERDdsBuiltin_processNewParticipants(struct ROUTERDdsBuiltin *self) {
    if (self == nullptr || self->_mutex == nullptr || self->_property.serviceGroupName == nullptr ||
        std::strcmp(self->_property.serviceGroupName, ROUTER_SERVICE_GROUP_NAME_IGNORE) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(*self->_mutex);
    if (self->_participantReader == nullptr) {
        return;
    }
    for (;;) {
        DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
            self->_participantReader, &isLoan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
            DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ALIVE_INSTANCE_STATE,
            DDS_BOOLEAN_FALSE);
        if (rc != DDS_RETCODE_OK) {
            if (rc != DDS_RETCODE_NO_DATA) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read participants");
            }
            return;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            auto *data = static_cast<const DDS_ParticipantBuiltinTopicData *>(samples[i]);
            if (!info->valid_data || !isSameGroup(self, data)) {
                continue;
            }
            DDS_GUID_t guid;
            DDS_InstanceHandle_t handle;
            DDS_BuiltinTopicKey_to_guid(&data->key, &guid);
            DDS_GUID_to_instance_handle(&guid, &handle);
            if (DDS_DomainParticipant_ignore_participant(self->_participant, &handle) !=
                DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "ignore service participant from the same group");
            }
        }
        DDS_DataReader_return_loan_untypedI(self->_participantReader, samples, count, &infos);
    }
}
