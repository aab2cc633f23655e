/*
 * Supplies the DDS plumbing that both ends of the administration protocol need: topic creation,
 * match counts, teardown, history settings and a scoped take of samples. An endpoint's set-up runs
 * through topic creation, which registers each type before the topic that names it, and its
 * teardown through the participant, which removes whatever set-up had made. Received samples stay
 * in the reader's memory, so data pointers from a take last only as long as the object that took
 * them. The functions keep no state between calls.
 */
#include "persistence/remoteConfig/RemoteConfigSupport.h"

#include "PersistenceServiceAdministration.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

PERSISTENCERemoteConfigTaken::PERSISTENCERemoteConfigTaken(DDS_DataReader *reader)
    : reader_(reader) {
    DDS_SampleInfoSeq_initialize(&infos_);
    DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
    const DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
        reader_, &isLoan, &samples_, &count_, &infos_, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
        DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
    // Records whether there is a loan to give back. Without one the count is forced to 0, so a
    // loop up to count() never reaches samples_.
    taken_ = rc == DDS_RETCODE_OK;
    if (!taken_) {
        count_ = 0;
        if (rc != DDS_RETCODE_NO_DATA) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "take");
        }
    }
}

PERSISTENCERemoteConfigTaken::~PERSISTENCERemoteConfigTaken() {
    // The loan goes back with the same arrays and count that the take filled in, so the reader
    // must still exist here.
    if (taken_ &&
        DDS_DataReader_return_loan_untypedI(reader_, samples_, count_, &infos_) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "return loan");
    }
    // Runs with or without a loan, since the constructor always initializes the sequence, and only
    // after the return, which still needs it.
    DDS_SampleInfoSeq_finalize(&infos_);
}

// The index is not checked and must lie in 0 to count() - 1. Samples that only report an instance
// change, such as a dispose, have valid_data false, hence the null result callers must test for.
const DDS_DynamicData *PERSISTENCERemoteConfigTaken::data(DDS_Long index) const {
    return DDS_SampleInfoSeq_get_reference(&infos_, index)->valid_data
               ? static_cast<const DDS_DynamicData *>(samples_[index])
               : nullptr;
}

DDS_GUID_t PERSISTENCERemoteConfigTaken::writer(DDS_Long index) const {
    DDS_GUID_t guid;
    DDS_GUID_from_instance_handle(
        &guid, &DDS_SampleInfoSeq_get_reference(&infos_, index)->publication_handle);
    return guid;
}

extern "C" {

// A failure leaves earlier work in place: if the second topic fails, *topicCommand stays set and
// is removed with the participant's contained entities.
int PERSISTENCERemoteConfig_createTopics(DDS_DomainParticipant *participant,
                                         DDS_Topic **topicCommand, DDS_Topic **topicResponse) {
    const char *requestType =
        QEL_PersistenceService_Administration_CommandRequestTypeSupport_get_type_name();
    const char *responseType =
        QEL_PersistenceService_Administration_CommandResponseTypeSupport_get_type_name();
    if (QEL_PersistenceService_Administration_CommandRequestTypeSupport_register_type(
            participant, requestType) != DDS_RETCODE_OK ||
        QEL_PersistenceService_Administration_CommandResponseTypeSupport_register_type(
            participant, responseType) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "register type");
        return 0;
    }
    *topicCommand = DDS_DomainParticipant_create_topic(
        participant, QEL_PersistenceService_Administration_COMMAND_REQUEST_TOPIC_NAME, requestType,
        DDS_TOPIC_QOS_DEFAULT, nullptr, DDS_STATUS_MASK_NONE);
    if (*topicCommand == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic command");
        return 0;
    }
    *topicResponse = DDS_DomainParticipant_create_topic(
        participant, QEL_PersistenceService_Administration_COMMAND_RESPONSE_TOPIC_NAME,
        responseType, DDS_TOPIC_QOS_DEFAULT, nullptr, DDS_STATUS_MASK_NONE);
    if (*topicResponse == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic response");
        return 0;
    }
    return 1;
}

int PERSISTENCERemoteConfig_getWriterMatchCount(DDS_DataWriter *writer) {
    DDS_PublicationMatchedStatus status = {};
    if (writer == nullptr ||
        DDS_DataWriter_get_publication_matched_status(writer, &status) != DDS_RETCODE_OK) {
        return -1;
    }
    // current_count drops again when a peer leaves; 0 means no match, as distinct from the -1
    // above.
    return status.current_count;
}

int PERSISTENCERemoteConfig_getReaderMatchCount(DDS_DataReader *reader) {
    DDS_SubscriptionMatchedStatus status = {};
    if (reader == nullptr ||
        DDS_DataReader_get_subscription_matched_status(reader, &status) != DDS_RETCODE_OK) {
        return -1;
    }
    return status.current_count;
}

int PERSISTENCERemoteConfig_deleteParticipant(DDS_DomainParticipant *participant) {
    int ok = 1;
    // Contained entities go first because the factory refuses to delete a participant that still
    // has some. A failure here is remembered in ok, but the participant's deletion is still tried.
    if (DDS_DomainParticipant_delete_contained_entities(participant) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                 "participant contained entities");
        ok = 0;
    }
    if (DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(),
                                                        participant) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "participant");
        ok = 0;
    }
    return ok;
}

void PERSISTENCERemoteConfig_logCreationFailure(const char *entity) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, entity);
}

} // extern "C"

// Overloaded by QoS type, so it stands outside the extern "C" block. Only these fields change; the
// caller fills in the rest beforehand.
void PERSISTENCERemoteConfig_keepAllSamples(DDS_DataReaderQos *qos) {
    qos->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    qos->resource_limits.max_samples = PERSISTENCE_REMOTE_CONFIG_MAX_SAMPLES;
}

void PERSISTENCERemoteConfig_keepAllSamples(DDS_DataWriterQos *qos) {
    qos->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    qos->resource_limits.max_samples = PERSISTENCE_REMOTE_CONFIG_MAX_SAMPLES;
    // Equal minimum and maximum fix the send window at 32 samples, matching the history limit.
    qos->protocol.rtps_reliable_writer.min_send_window_size = PERSISTENCE_REMOTE_CONFIG_MAX_SAMPLES;
    qos->protocol.rtps_reliable_writer.max_send_window_size = PERSISTENCE_REMOTE_CONFIG_MAX_SAMPLES;
}
