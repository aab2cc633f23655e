/*
 * Holds the remote administration settings of a routing service, from built-in defaults through
 * the XML that overrides them to their release. A record must pass initialize before parse or
 * copy, since both replace strings and QoS values already in it, and finalize releases what they
 * left there. Parse and copy stop at the first step that fails, with 0 and NULL as their results.
 * Neither rolls back, so a failed call leaves a mix of old and new values that should be finalized
 * rather than used.
 */
#include "router/config/CfgFileAdministration.h"

#include "log/DistLogOptions.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The header's extern declaration gives this const array external linkage, which C++ would
// otherwise deny it. Raising the count there without adding a tag here leaves a NULL entry at the
// end.
const char *const ROUTER_XML_ADMINISTRATION_TAGS[ROUTER_XML_ADMINISTRATION_TAG_COUNT] = {
    "domain_id",       "distributed_logger", "domain_participant_qos",
    "participant_qos", "publisher_qos",      "subscriber_qos",
    "datareader_qos",  "datawriter_qos",     "memory_management",
    "save_path",       "save_on_update",     "reuse_monitoring_participant"};

} // extern "C"

namespace {

const DDS_Long kMinSampleBufferSize = 4096;

// The text of the first child with that tag into *text; true when there is none.
bool parseText(char **text, const QELXMLUTILSObject *element, const char *tag) {
    // An absent tag is no error: *text keeps its default or the value of an earlier parse. If the
    // tag is there, a NULL from the replace is a failure.
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child == nullptr) {
        return true;
    }
    if (DDS_String_replace(text, QELXMLUTILSObject_getText(child)) == nullptr) {
        logParseFailure(child);
        return false;
    }
    return true;
}

// A NULL source is valid and stands for a setting never given. A NULL result therefore counts as
// failure only when there was text to copy.
bool copyText(char **destination, const char *source, const char *what) {
    if (DDS_String_replace(destination, source) == nullptr && source != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, what);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int ROUTERCfgFileAdministration_initialize(struct ROUTERCfgFileAdministration *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Clearing comes before anything that can fail, because the error paths call finalize, which
    // frees the text pointers whatever they hold. It also makes disabled and domain 0 the
    // defaults.
    std::memset(self, 0, sizeof *self);
    self->sampleBufferMinSize = 32768;
    if (DDS_DomainParticipantQos_initialize(&self->participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "Default Participant QoS");
        ROUTERCfgFileAdministration_finalize(self);
        return 0;
    }
    if (DDS_SubscriberQos_initialize(&self->subscriberQos) != DDS_RETCODE_OK ||
        DDS_PublisherQos_initialize(&self->publisherQos) != DDS_RETCODE_OK ||
        DDS_DataReaderQos_initialize(&self->dataReaderQos) != DDS_RETCODE_OK ||
        DDS_DataWriterQos_initialize(&self->dataWriterQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "default QoS");
        ROUTERCfgFileAdministration_finalize(self);
        return 0;
    }
    // Commands and replies are few and must not be lost.
    self->dataReaderQos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    // Keep-all history never drops a sample for a newer one, so this limit is what bounds the
    // reader's queue.
    self->dataReaderQos.resource_limits.max_samples = 32;
    struct DDS_DataWriterQos *writer = &self->dataWriterQos;
    writer->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    writer->resource_limits.max_samples = 32;
    // When 32 unacknowledged replies fill the queue, a write blocks until a slot frees and gives
    // up after 60 seconds, instead of pushing out an older reply.
    writer->reliability.max_blocking_time.sec = 60;
    writer->reliability.max_blocking_time.nanosec = 0;
    struct DDS_RtpsReliableWriterProtocol_t *reliable = &writer->protocol.rtps_reliable_writer;
    // The pairs are seconds and nanoseconds, so 100000000 is 0.1 s. With all three periods equal,
    // the pace is the same for a filling queue or a late joiner.
    reliable->heartbeat_period = {0, 100000000};
    reliable->fast_heartbeat_period = {0, 100000000};
    reliable->late_joiner_heartbeat_period = {0, 100000000};
    // A reader that leaves heartbeats unanswered is not given up as inactive, however many go by.
    reliable->max_heartbeat_retries = DDS_LENGTH_UNLIMITED;
    // Heartbeats also travel with the data: 32 samples divided by 4 gives one for every 8 replies.
    reliable->heartbeats_per_max_samples = 4;
    // Zero for both bounds removes the random wait before a NACK is answered, so a lost reply is
    // resent at once.
    reliable->min_nack_response_delay = {0, 0};
    reliable->max_nack_response_delay = {0, 0};
    reliable->min_send_window_size = 32;
    reliable->max_send_window_size = 32;
    return 1;
}

int ROUTERCfgFileAdministration_parse(struct ROUTERCfgFileAdministration *self,
                                      const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // The attribute is optional. Storing it first lets the monitoring fallback further down see
    // that a name is already chosen.
    const char *sharedRef = QELXMLUTILSObject_getAttribute(element, "shared_participant_ref");
    if (sharedRef != nullptr &&
        DDS_String_replace(&self->sharedParticipantRef, sharedRef) == nullptr) {
        logParseFailure(element, "failed to set shared participant name");
        return 0;
    }
    if (!parseChildBoolean(&self->enabled, element, "enabled") ||
        !parseChildInt(&self->domainId, element, "domain_id") ||
        !parseText(&self->savePath, element, "save_path") ||
        !parseChildBoolean(&self->autosaveOnUpdate, element, "save_on_update")) {
        return 0;
    }
    const QELXMLUTILSObject *memory =
        QELXMLUTILSObject_getFirstChildWithTag(element, "memory_management");
    if (memory != nullptr) {
        const QELXMLUTILSObject *size =
            QELXMLUTILSObject_getFirstChildWithTag(memory, "sample_buffer_min_size");
        if (size != nullptr) {
            if (!ROUTERXmlInt_getValue(size, &self->sampleBufferMinSize)) {
                logParseFailure(size);
                return 0;
            }
            // DDS_LENGTH_UNLIMITED is -1, so it must be tested before the lower bound, or it would
            // be raised to 4096. Thus -1 becomes 0x7FFFFFFF, the largest signed 32-bit value, 1000
            // becomes 4096 with a warning that gives the XML line, and 65536 stays.
            if (self->sampleBufferMinSize == DDS_LENGTH_UNLIMITED) {
                self->sampleBufferMinSize = 0x7FFFFFFF;
            } else if (self->sampleBufferMinSize < kMinSampleBufferSize) {
                ROUTERLog_warn(SUBMODULE, ROUTER_LOG_XML_MIN_ALLOWED_INT_WARNING_sd,
                               QELXMLUTILSObject_getLineNumber(size), kMinSampleBufferSize);
                self->sampleBufferMinSize = kMinSampleBufferSize;
            }
        }
        if (!parseChildBoolean(&self->sampleBufferTrimToSize, memory,
                               "sample_buffer_trim_to_size")) {
            return 0;
        }
    }
    if (!parseChildBoolean(&self->reuseMonitoringParticipant, element,
                           "reuse_monitoring_participant")) {
        return 0;
    }
    // The monitoring participant is reused by sharing it under its known name. An explicit
    // shared_participant_ref wins: with both given, the reference stays as written.
    if (self->reuseMonitoringParticipant && self->sharedParticipantRef == nullptr) {
        self->sharedParticipantRef = DDS_String_dup(ROUTER_MONITORING_SHARED_PARTICIPANT_NAME);
        if (self->sharedParticipantRef == nullptr) {
            logParseFailure(element, "failed to assign monitoring participant name as shared "
                                     "participant name");
            return 0;
        }
    }
    if (!parseText(&self->requestTopicName, element, "request_topic") ||
        !parseText(&self->replyTopicName, element, "reply_topic") ||
        !parseText(&self->requestTypeName, element, "request_type_name") ||
        !parseText(&self->replyTypeName, element, "reply_type_name")) {
        return 0;
    }
    // Each QoS child describes its QoS as a whole: the defaults above do not carry into it.
    if (!ROUTERCfgFileParser_getParticipantQos(&self->participantQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "administration participant QoS");
        return 0;
    }
    if (!ROUTERCfgFileParser_getSubscriberQos(&self->subscriberQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "administration subscriber QoS");
        return 0;
    }
    if (!ROUTERCfgFileParser_getPublisherQos(&self->publisherQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "administration publisher QoS");
        return 0;
    }
    // The reader QoS is looked up for the fixed request topic name, not for the text read from
    // request_topic; the writer below does likewise with the reply topic.
    if (!ROUTERCfgFileParser_getDataReaderQos(&self->dataReaderQos, element,
                                              ROUTER_ADMINISTRATION_REQUEST_TOPIC_NAME)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "administration reader QoS");
        return 0;
    }
    if (!ROUTERCfgFileParser_getDataWriterQos(&self->dataWriterQos, element,
                                              ROUTER_ADMINISTRATION_REPLY_TOPIC_NAME)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "administration writer QoS");
        return 0;
    }
    QELXMLUTILSObject *logger =
        QELXMLUTILSObject_getFirstChildWithTag(element, "distributed_logger");
    if (logger != nullptr) {
        // An options object from an earlier parse is filled again rather than replaced. It stays
        // in the record even when reading the options fails, and finalize deletes it.
        if (self->distLogOptions == nullptr) {
            self->distLogOptions = QEL_DL_Options_createDefault();
            if (self->distLogOptions == nullptr) {
                logParseFailure(logger, "create DL options object");
                return 0;
            }
        }
        if (!ROUTERCfgFileParser_getDistLogOptions(self->distLogOptions, logger)) {
            logParseFailure(logger);
            return 0;
        }
    }
    return 1;
}

// The destination must be initialized, because its strings and QoS are replaced in place. Texts
// are duplicated, so source and copy can be finalized independently. After a NULL result the
// destination still belongs to the caller.
struct ROUTERCfgFileAdministration *
ROUTERCfgFileAdministration_copy(struct ROUTERCfgFileAdministration *self,
                                 const struct ROUTERCfgFileAdministration *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    self->enabled = source->enabled;
    self->autosaveOnUpdate = source->autosaveOnUpdate;
    self->domainId = source->domainId;
    self->sampleBufferMinSize = source->sampleBufferMinSize;
    self->sampleBufferTrimToSize = source->sampleBufferTrimToSize;
    if (!copyText(&self->savePath, source->savePath, "savePath") ||
        !copyText(&self->requestTopicName, source->requestTopicName, "requestTopicName") ||
        !copyText(&self->replyTopicName, source->replyTopicName, "replyTopicName") ||
        !copyText(&self->requestTypeName, source->requestTypeName, "requestTypeName") ||
        !copyText(&self->replyTypeName, source->replyTypeName, "replyTypeName") ||
        !copyText(&self->sharedParticipantRef, source->sharedParticipantRef,
                  "sharedParticipantRef")) {
        return nullptr;
    }
    // QoS structures own memory such as sequences, so each needs its copy function; plain
    // assignment would leave two records freeing the same buffers.
    if (DDS_DomainParticipantQos_copy(&self->participantQos, &source->participantQos) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Participant QoS");
        return nullptr;
    }
    if (DDS_SubscriberQos_copy(&self->subscriberQos, &source->subscriberQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Subscriber QoS");
        return nullptr;
    }
    if (DDS_PublisherQos_copy(&self->publisherQos, &source->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Publisher QoS");
        return nullptr;
    }
    if (DDS_DataReaderQos_copy(&self->dataReaderQos, &source->dataReaderQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataReader QoS");
        return nullptr;
    }
    if (DDS_DataWriterQos_copy(&self->dataWriterQos, &source->dataWriterQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataWriter QoS");
        return nullptr;
    }
    return self;
}

// Frees what the record owns but not the record itself, whose storage is the caller's. Initialize
// also calls it when one of its steps fails.
void ROUTERCfgFileAdministration_finalize(struct ROUTERCfgFileAdministration *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The array holds the addresses of the fields so that the loop can reset each pointer after
    // freeing it. A new text field must be added here and in copy.
    char **texts[] = {&self->savePath,        &self->requestTopicName, &self->replyTopicName,
                      &self->requestTypeName, &self->replyTypeName,    &self->sharedParticipantRef};
    for (char **text : texts) {
        DDS_String_free(*text);
        *text = nullptr;
    }
    DDS_DomainParticipantQos_finalize(&self->participantQos);
    DDS_SubscriberQos_finalize(&self->subscriberQos);
    DDS_PublisherQos_finalize(&self->publisherQos);
    DDS_DataReaderQos_finalize(&self->dataReaderQos);
    DDS_DataWriterQos_finalize(&self->dataWriterQos);
    QEL_DL_Options_delete(self->distLogOptions);
    self->distLogOptions = nullptr;
}

} // extern "C"
