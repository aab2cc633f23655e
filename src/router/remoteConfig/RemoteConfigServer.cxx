/*
 * Serves remote administration over DDS request-reply: command requests arrive at a reader, and a
 * host's interceptor gets each one together with the replier to answer through. The middleware's
 * delivery thread moves arrived requests into a queue, whose guard condition wakes a wait set
 * thread that pops one request per dispatch and passes it on. A start builds participant,
 * publisher, subscriber, QoS, thread and command handler in that order; a stop takes them down and
 * also cleans up after a failed start. The interceptor has to be set before the start, because
 * without one no handler, and so no replier, is made.
 */
#include "router/remoteConfig/RemoteConfigServer.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <cstdio>
#include <string>

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Entity.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "osapi/Heap.h"
#include "qel/routing/RemoteConfigClient.h"
#include "router/common/Concurrency.h"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileAdministration.h"
#include "router/config/Utils.h"
#include "router/remoteConfig/AdminRequestQueue.h"
#include "router/remoteConfig/RemoteConfigLog.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_ADMINISTRATION;
constexpr const char *FAST_POOL_PROPERTY =
    "dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size";

// The listener data here is the context, not the handler as in the two reader callbacks below; the
// cast has to agree with what createReplier registers. The body is a function try block because
// the caller is the middleware's C code.
void onOfferedIncompatibleQos(void *listenerData, DDS_DataWriter *,
                              const struct DDS_OfferedIncompatibleQosStatus *status) try {
    const auto *context = static_cast<const ROUTERRemoteConfigDdsContext *>(listenerData);
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_ADMIN_WRITER_INCOMPATIBLE_QOS_ssds, __func__,
                    context->replyTopicName, static_cast<int>(status->last_policy_id),
                    DDS_QosPolicyId_to_string(status->last_policy_id));
}
ROUTER_C_BOUNDARY()

void onRequestedIncompatibleQos(void *listenerData, DDS_DataReader *,
                                const struct DDS_RequestedIncompatibleQosStatus *status) try {
    const auto *handler = static_cast<const ROUTERCommandHandler *>(listenerData);
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_ADMIN_READER_INCOMPATIBLE_QOS_ssds, __func__,
                    handler->_ddsContext->requesTopicName, static_cast<int>(status->last_policy_id),
                    DDS_QosPolicyId_to_string(status->last_policy_id));
}
ROUTER_C_BOUNDARY()

// On the middleware's delivery thread: the requests go to the queue at once, whatever the
// administration thread is waiting for.
void onRequestDataAvailable(void *listenerData, DDS_DataReader *) try {
    // The queue exists by now, because createReplier makes it before it installs this listener.
    auto *handler = static_cast<ROUTERCommandHandler *>(listenerData);
    ROUTERAdminRequestQueue_takeArrived(handler->_requests);
}
ROUTER_C_BOUNDARY()

// The request topic is made here; the replier finds it by name.
int createRequestTopic(ROUTERCommandHandler *self) {
    ROUTERRemoteConfigDdsContext *context = self->_ddsContext;
    // The type code is that of the generated request type. A failure later in createReplier does
    // not remove the topic there; finalizeHandler does, by name.
    if (DDS_RequestReply_create_request_topic(context->_participant, context->requesTopicName,
                                              QEL_Service_Admin_CommandRequest_get_typecode()) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request topic");
        return 0;
    }
    return 1;
}

// The topics of a shared participant stay with it unless they are deleted here.
void deleteTopics(ROUTERRemoteConfigDdsContext *context) {
    // Runs when a handler is finalized and once more when a stop gives back a shared participant.
    // On the second run the names are normally no longer found, and nothing is deleted.
    DDS_DomainParticipant *participant = context->_participant;
    if (participant == nullptr) {
        return;
    }
    for (const char *name : {context->requesTopicName, context->replyTopicName}) {
        // The names are set by nameTopics, late in a start, so the stop after an earlier failure
        // can get here without them.
        if (name == nullptr) {
            continue;
        }
        if (DDS_Topic *topic = DDS_DomainParticipant_find_topic(participant, name, nullptr)) {
            DDS_DomainParticipant_delete_topic(participant, topic);
        }
    }
}

// Builds the request topic, the replier on top of it, the reply writer's listener, the request
// queue and last the reader's listener. A failure returns 0 and leaves what was made in the
// handler, for initializeHandler to undo through finalizeHandler.
int createReplier(ROUTERCommandHandler *self) {
    ROUTERRemoteConfigDdsContext *context = self->_ddsContext;
    if (!createRequestTopic(self)) {
        return 0;
    }
    // Fields not set below stay null or zero.
    struct DDS_RequestReplyParams params = {};
    params.participant = context->_participant;
    params.request_topic_name = context->requesTopicName;
    params.reply_topic_name = context->replyTopicName;
    params.publisher = context->_publisher;
    params.subscriber = context->_subscriber;
    // Both QoS belong to the context and must have been configured before the handler is made,
    // which the order of steps in ROUTERRemoteConfigServer_start ensures.
    params.datawriter_qos = &context->_writerQos;
    params.datareader_qos = &context->_readerQos;
    self->_replier._replier = ROUTERAdminReplier_new(&params);
    if (self->_replier._replier == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "QEL_RoutingServiceAdminReplier");
        return 0;
    }
    DDS_DataWriter *writer = DDS_Replier_get_reply_datawriter(self->_replier._replier);
    DDS_DataReader *reader = DDS_Replier_get_request_datareader(self->_replier._replier);
    struct DDS_DataWriterListener writerListener = {};
    // The context is a part of the server and so outlives the writer, which a stop removes before
    // the server is freed.
    writerListener.listener_data = context;
    writerListener.on_offered_incompatible_qos = onOfferedIncompatibleQos;
    DDS_ReturnCode_t rc =
        DDS_DataWriter_set_listener(writer, &writerListener, DDS_OFFERED_INCOMPATIBLE_QOS_STATUS);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set reply writer listener");
        return 0;
    }
    if (DDS_Entity_enable(DDS_DataWriter_as_entity(writer)) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "reply DataWriter");
        return 0;
    }
    // The queue has to exist before the reader's listener is set, since onRequestDataAvailable
    // uses it without a check.
    self->_requests =
        ROUTERAdminRequestQueue_new(self->_replier._replier, self->_server->routerName);
    if (self->_requests == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request queue");
        return 0;
    }
    struct DDS_DataReaderListener readerListener = {};
    // The reader's callbacks get the whole handler: one needs its queue, the other reaches the
    // topic name through its context.
    readerListener.listener_data = self;
    readerListener.on_requested_incompatible_qos = onRequestedIncompatibleQos;
    readerListener.on_data_available = onRequestDataAvailable;
    rc = DDS_DataReader_set_listener(
        reader, &readerListener, DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS | DDS_DATA_AVAILABLE_STATUS);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ANY_WITH_RETCODE_sd,
                            "set request reader listener", static_cast<int>(rc));
        return 0;
    }
    // Enabled last, when the queue, the listener and the reply writer are ready for a first
    // request.
    rc = DDS_Entity_enable(DDS_DataReader_as_entity(reader));
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ANY_WITH_RETCODE_sd, "enable request reader",
                            static_cast<int>(rc));
        return 0;
    }
    return 1;
}

// Runs on the "qRsAdmin" thread: the requests go to the interceptor in the order they arrived.
// One request per dispatch: the condition stays triggered while more wait, and a stop waits for
// one command at most, however long the burst.
void onRequestAvailable(void *handlerData, DDS_Condition *) try {
    auto *self = static_cast<ROUTERCommandHandler *>(handlerData);
    // A null result means that there is nothing to dispatch, which is no error.
    ROUTERAdminQueuedRequest *queued = ROUTERAdminRequestQueue_pop(self->_requests);
    if (queued == nullptr) {
        return;
    }
    // The reply is related to the identity the request carried.
    queued->info.original_publication_virtual_guid = queued->identity.writer_guid;
    // The guid and the sequence number together identify the request, so both are overwritten
    // before the interceptor sees the sample info.
    queued->info.original_publication_virtual_sequence_number = queued->identity.sequence_number;
    ROUTERRemoteConfigServer_processRequest(self->_server, &queued->request, &queued->info,
                                            &self->_replier);
    // The interceptor was handed pointers into this entry, so it is released after the call
    // returns. An interceptor that wants the request for longer has to copy it.
    ROUTERAdminQueuedRequest_release(queued);
}
ROUTER_C_BOUNDARY()

// One reply writer serves every requester: kept whole for each, a requester that does not take
// its replies would hold the writer and every other requester behind it. So the writer keeps the
// last replies (as many as it would have kept in all) and blocks no longer than a stop may wait.
void boundReplyWriter(struct DDS_DataWriterQos *qos) {
    // A configured keep-last history is left as it is. Keep-all with max_samples 64 becomes
    // keep-last with depth 64; with DDS_LENGTH_UNLIMITED, which is -1, the test for a positive
    // number fails and the default depth is used.
    if (qos->history.kind == DDS_KEEP_ALL_HISTORY_QOS) {
        qos->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
        qos->history.depth = qos->resource_limits.max_samples > 0
                                 ? qos->resource_limits.max_samples
                                 : ROUTER_REMOTE_CONFIG_REPLY_DEPTH_DEFAULT;
    }
    const DDS_Duration_t limit = ROUTER_REMOTE_CONFIG_REPLY_BLOCKING_MAX;
    DDS_Duration_t *blocking = &qos->reliability.max_blocking_time;
    // Seconds decide first, and nanoseconds count just when the seconds are equal. A shorter
    // configured time is kept, while an infinite one, which has the largest value for seconds, is
    // cut to the limit.
    if (blocking->sec > limit.sec ||
        (blocking->sec == limit.sec && blocking->nanosec > limit.nanosec)) {
        *blocking = limit;
    }
}

// The collection a service's resources are under, by the kind of service the engine runs as;
// NULL for a kind that is administered by no such path.
const char *serviceCollection(DDS_Long serviceKind) {
    switch (serviceKind) {
    case QEL_ROUTING_SERVICE_KIND_ROUTING:
        return "routing_services";
    case QEL_ROUTING_SERVICE_KIND_RECORDING:
        return "recording_services";
    case QEL_ROUTING_SERVICE_KIND_REPLAY:
        return "replay_services";
    // Other kinds still run: announceService then leaves out the resource path and announces the
    // name alone.
    default:
        return nullptr;
    }
}

// The request reader tells administration tools which service it serves, so that a tool can say
// at once that a request is for no service there instead of waiting for a reply none will send.
int announceService(struct DDS_DataReaderQos *qos, const char *serviceName, DDS_Long serviceKind,
                    const char *resourceName) {
    const char *collection = serviceCollection(serviceKind);
    // For the routing kind and a resource named "r1" this gives "/routing_services/r1". Without a
    // collection or a name it stays empty, and the second property below is not set.
    const std::string resource = collection != nullptr && resourceName != nullptr
                                     ? std::string("/") + collection + "/" + resourceName
                                     : "";
    // DDS_BOOLEAN_TRUE has the property sent along with discovery, which is how a tool in another
    // process gets to read it.
    if (DDS_PropertyQosPolicyHelper_assert_property(
            &qos->property, QEL_SERVICE_ADMIN_APPLICATION_NAME_PROPERTY, serviceName,
            DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK ||
        (!resource.empty() && DDS_PropertyQosPolicyHelper_assert_property(
                                  &qos->property, QEL_SERVICE_ADMIN_RESOURCE_PROPERTY,
                                  resource.c_str(), DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, "service name property");
        return 0;
    }
    return 1;
}

// Takes the return code of a copy the caller has already made, and turns it into the 1 or 0 that
// the steps of a start are chained with. The parameter what just names the entity in the log.
int copyQos(DDS_ReturnCode_t rc, const char *what) {
    if (rc != DDS_RETCODE_OK) {
        char text[96];
        // snprintf cuts a longer text to 95 characters and the terminator, so the buffer cannot
        // overflow.
        std::snprintf(text, sizeof(text), "copy %s qos - Return code = %d\n", what,
                      static_cast<int>(rc));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, text);
        return 0;
    }
    return 1;
}

// Initializes a new server and creates its wait set, which does not run until a start. The
// configuration, the name and the participant factory are kept as pointers, so they have to
// outlive the server.
int initializeServer(ROUTERRemoteConfigServer *self, const char *serviceName, DDS_Long serviceKind,
                     const ROUTERCfgFileAdministration *cfg,
                     ROUTERServiceParticipantFactory *participantFactory,
                     const DDS_AsyncWaitSetListener *listener) {
    self->_cfg = cfg;
    self->_serviceParticipantFactory = participantFactory;
    self->routerName = serviceName;
    self->_serviceKind = serviceKind;
    struct DDS_AsyncWaitSetProperty_t property;
    DDS_AsyncWaitSetProperty_t_initialize(&property);
    DDS_String_replace(&property.thread_name_prefix, "qRsAdmin");
    property.level = ROUTERConcurrency_ADMINISTRATION_WSR_EA_LEVEL;
    // If no prefix could be set, no wait set is made, and the null check below reports this like a
    // failed creation. The property is finalized in both cases before that check.
    self->_aws = property.thread_name_prefix != nullptr ? DDS_AsyncWaitSet_new(&property, listener)
                                                        : nullptr;
    DDS_AsyncWaitSetProperty_t_finalize(&property);
    if (self->_aws == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS_AsyncWaitSet");
        return 0;
    }
    return 1;
}

// The QoS the context keeps for its entities, finalized by a stop.
void initializeContextQos(ROUTERRemoteConfigServer *self) {
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    DDS_TopicQos_initialize(&context->_topicQos);
    DDS_DataWriterQos_initialize(&context->_writerQos);
    DDS_DataReaderQos_initialize(&context->_readerQos);
    // Tells a stop that there is QoS to finalize. The stop clears it again, so a repeated stop
    // does not finalize twice.
    self->_qosInitialized = 1;
}

// The participant administration runs on: the shared one the configuration names, else one of
// its own.
int createParticipant(ROUTERRemoteConfigServer *self, struct DDS_DomainParticipantQos *qos) {
    const ROUTERCfgFileAdministration *cfg = self->_cfg;
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    // With a shared participant _ownParticipant stays 0, and a stop hands the participant back to
    // the factory instead of deleting it. The caller's qos serves this branch alone; the other one
    // builds its QoS in ROUTERRemoteConfigServer_createRemoteAdminParticipant.
    if (cfg->sharedParticipantRef != nullptr) {
        if (!ROUTERRemoteConfigServer_configureRemoteAdminParticipantQos(
                qos, &cfg->participantQos, self->routerName, self->_serviceKind)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "configure admin participant QoS");
            return 0;
        }
        // The reference is the key to the participant: a stop passes the same one to
        // ROUTERServiceParticipantFactory_deleteParticipant.
        context->_participant = ROUTERServiceParticipantFactory_assertParticipant(
            self->_serviceParticipantFactory, cfg->sharedParticipantRef, cfg->domainId, qos);
        if (context->_participant == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert shared participant");
            return 0;
        }
        return 1;
    }
    context->_participant = ROUTERRemoteConfigServer_createRemoteAdminParticipant(
        cfg->domainId, &cfg->participantQos, self->routerName, self->_serviceKind);
    if (context->_participant == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "participant");
        return 0;
    }
    // Set once the participant exists; it makes a stop delete the participant together with all it
    // contains.
    self->_ownParticipant = 1;
    return 1;
}

// Leaves the publisher in the context even when the subscriber fails; the stop that follows a
// failed start deletes it.
int createPublisherAndSubscriber(ROUTERRemoteConfigServer *self) {
    const ROUTERCfgFileAdministration *cfg = self->_cfg;
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    // _topicQos holds the middleware's default topic QoS since its initialization.
    if (DDS_DomainParticipant_set_default_topic_qos(context->_participant, &context->_topicQos) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set default Topic QoS");
        return 0;
    }
    struct DDS_PublisherQos publisherQos;
    DDS_PublisherQos_initialize(&publisherQos);
    // A failed copy skips the creation and leaves _publisher null. Failure is therefore judged by
    // that pointer, after the local QoS has been finalized on both paths.
    if (copyQos(DDS_PublisherQos_copy(&publisherQos, &cfg->publisherQos), "publisher")) {
        context->_publisher = DDS_DomainParticipant_create_publisher(context->_participant,
                                                                     &publisherQos, nullptr, 0);
        if (context->_publisher == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "publisher");
        }
    }
    DDS_PublisherQos_finalize(&publisherQos);
    if (context->_publisher == nullptr) {
        return 0;
    }
    context->_subscriber = DDS_DomainParticipant_create_subscriber(context->_participant,
                                                                   &cfg->subscriberQos, nullptr, 0);
    if (context->_subscriber == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "subscriber");
        return 0;
    }
    return 1;
}

// Starts from the configured writer QoS and then overrides parts of it. The copy has to come
// first, since it would overwrite the settings made below.
int configureReplyWriterQos(ROUTERRemoteConfigServer *self) {
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    if (!copyQos(DDS_DataWriterQos_copy(&context->_writerQos, &self->_cfg->dataWriterQos),
                 "dataWriter")) {
        return 0;
    }
    // Replies are reliable whatever the configuration says.
    context->_writerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    context->_writerQos.service.kind = static_cast<DDS_ServiceQosPolicyKind>(self->_serviceKind);
    // Comes after the copy because it works on the configured history, limits and blocking time.
    boundReplyWriter(&context->_writerQos);
    return 1;
}

// The request reader's QoS: reliable, its sample buffer as configured, and the service it serves
// announced.
int configureRequestReaderQos(ROUTERRemoteConfigServer *self, const char *resourceName) {
    const ROUTERCfgFileAdministration *cfg = self->_cfg;
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    if (!copyQos(DDS_DataReaderQos_copy(&context->_readerQos, &cfg->dataReaderQos), "dataReader")) {
        return 0;
    }
    context->_readerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    char bufferSize[32];
    // Either value for "unlimited" is written as the symbolic name. A size such as 4096 becomes
    // "4096", and samples that arrive in fragments are then allocated dynamically. The buffer has
    // room for both forms: the name takes 20 characters, a 32-bit number at most 11.
    if (cfg->sampleBufferMinSize == -1 ||
        cfg->sampleBufferMinSize == ROUTER_REMOTE_CONFIG_UNLIMITED_BUFFER_SIZE) {
        std::snprintf(bufferSize, sizeof(bufferSize), "DDS_LENGTH_UNLIMITED");
    } else {
        std::snprintf(bufferSize, sizeof(bufferSize), "%d",
                      static_cast<int>(cfg->sampleBufferMinSize));
        context->_readerQos.reader_resource_limits.dynamically_allocate_fragmented_samples =
            DDS_BOOLEAN_TRUE;
    }
    // This property tunes the local reader's memory, so with DDS_BOOLEAN_FALSE it is not sent to
    // other participants.
    if (DDS_PropertyQosPolicyHelper_assert_property(&context->_readerQos.property,
                                                    FAST_POOL_PROPERTY, bufferSize,
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                            "Memory manager fast pool property");
        return 0;
    }
    context->_readerQos.service.kind = static_cast<DDS_ServiceQosPolicyKind>(self->_serviceKind);
    return announceService(&context->_readerQos, self->routerName, self->_serviceKind,
                           resourceName);
}

// The topic and type names of the configuration, the well-known ones where it names none.
void nameTopics(ROUTERRemoteConfigServer *self) {
    const ROUTERCfgFileAdministration *cfg = self->_cfg;
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    context->requesTopicName = cfg->requestTopicName != nullptr
                                   ? cfg->requestTopicName
                                   : ROUTER_ADMINISTRATION_REQUEST_TOPIC_NAME;
    context->replyTopicName = cfg->replyTopicName != nullptr
                                  ? cfg->replyTopicName
                                  : ROUTER_ADMINISTRATION_REPLY_TOPIC_NAME;
    context->requesTypeName = cfg->requestTypeName != nullptr
                                  ? cfg->requestTypeName
                                  : QEL_Service_Admin_CommandRequestTypeSupport_get_type_name();
    context->replyTypeName = cfg->replyTypeName != nullptr
                                 ? cfg->replyTypeName
                                 : QEL_Service_Admin_CommandReplyTypeSupport_get_type_name();
}

// The topic names, the dispatcher thread and, when a host intercepts the commands, the handler
// whose requests it dispatches.
int startCommandHandling(ROUTERRemoteConfigServer *self) {
    nameTopics(self);
    // The thread runs before any condition is attached. If a later step fails, the stop called by
    // ROUTERRemoteConfigServer_start ends it.
    if (DDS_AsyncWaitSet_start(self->_aws) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "start administration dispatcher thread");
        return 0;
    }
    // Without an interceptor the start still succeeds: the participant and the thread exist, but
    // requests are not served, and ROUTERRemoteConfigServer_getReplier returns null.
    if (self->_configInterceptor.on_command_request == nullptr) {
        return 1;
    }
    // Stored in the server before the condition is attached, so that a stop finds and deletes the
    // handler if attaching fails.
    self->_commandHandler = ROUTERCommandHandler_new(&self->_ddsContext, self);
    if (self->_commandHandler == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERCommandHandler");
        return 0;
    }
    // The condition already has its callback, set by initializeHandler, so a request that is
    // queued at once can be dispatched. The IGNORE token means that the call does not wait for the
    // attachment to complete.
    if (DDS_AsyncWaitSet_attach_condition(
            self->_aws,
            DDS_GuardCondition_as_condition(
                ROUTERAdminRequestQueue_getCondition(self->_commandHandler->_requests)),
            DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "attach command handler to AWS");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// The listener may be null and is passed on unchecked, while the name, the configuration and the
// factory are required. The result goes back through ROUTERRemoteConfigServer_delete.
struct ROUTERRemoteConfigServer *
ROUTERRemoteConfigServer_new(const char *serviceName, DDS_Long serviceKind,
                             const struct ROUTERCfgFileAdministration *cfg,
                             struct ROUTERServiceParticipantFactory *participantFactory,
                             const struct DDS_AsyncWaitSetListener *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, participantFactory, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERRemoteConfigServer object",
                                 initializeServer, serviceName, serviceKind, cfg,
                                 participantFactory, listener);
}

void ROUTERRemoteConfigServer_delete(struct ROUTERRemoteConfigServer *self) {
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad parameter self");
        return;
    }
    // Deleting stops first, so a caller need not have stopped the server.
    if (!ROUTERRemoteConfigServer_stop(self)) {
        // The wait set may still dispatch: it and the server are kept.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "ROUTERRemoteConfigServer_stop");
        return;
    }
    // The wait set comes from the server's creation and not from a start, which is why a stop
    // leaves it in place and it goes here.
    DDS_AsyncWaitSet_delete(self->_aws);
    qel::osapi::freeObject(self);
}

// Copies the structure, so the caller's own may go away afterwards, but what interceptor_data
// points to has to stay valid while commands are handled. A start decides by the copied callback
// whether to make a handler, so setting one after the start does not bring up a replier.
int ROUTERRemoteConfigServer_setRequestInterceptor(
    struct ROUTERRemoteConfigServer *self,
    const struct QEL_RoutingServiceConfigInterceptor *interceptor) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, interceptor, return 0);
    self->_configInterceptor = *interceptor;
    return 1;
}

// Runs the steps in order and ends at the first that fails. The resource name may be null, in
// which case no resource path is announced.
int ROUTERRemoteConfigServer_start(struct ROUTERRemoteConfigServer *self,
                                   const char *resourceName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    struct DDS_DomainParticipantQos participantQos;
    if (DDS_DomainParticipantQos_initialize(&participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Participant QoS");
        return 0;
    }
    // Comes before the chain because its steps use this QoS: the participant's topic default is
    // set from it, and the writer and reader QoS are copied into it.
    initializeContextQos(self);
    const int ok = createParticipant(self, &participantQos) && createPublisherAndSubscriber(self) &&
                   configureReplyWriterQos(self) && configureRequestReaderQos(self, resourceName) &&
                   startCommandHandling(self);
    DDS_DomainParticipantQos_finalize(&participantQos);
    // The steps leave partial state behind, and the stop removes it. The start returns 0 even if
    // that stop succeeds; a failed stop is logged as well.
    if (!ok && !ROUTERRemoteConfigServer_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "ROUTERRemoteConfigServer_stop");
    }
    return ok;
}

// Takes the server down from the thread to the participant and returns 0 at the first failure.
// Each part is cleared once it is gone, so a later call skips what is done and goes on with the
// rest, and the server can be started again after a full stop.
int ROUTERRemoteConfigServer_stop(struct ROUTERRemoteConfigServer *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERRemoteConfigDdsContext *context = &self->_ddsContext;
    // First of all the thread ends, so that no command is being dispatched while the entities it
    // uses are deleted.
    if (DDS_AsyncWaitSet_stop(self->_aws) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "DDS_AsyncWaitSet_stop");
        return 0;
    }
    if (self->_commandHandler != nullptr) {
        DDS_Condition *condition = DDS_GuardCondition_as_condition(
            ROUTERAdminRequestQueue_getCondition(self->_commandHandler->_requests));
        // Waits until the detachment is complete, because deleting the handler next destroys the
        // queue that owns the condition.
        const DDS_ReturnCode_t rc = DDS_AsyncWaitSet_detach_condition(
            self->_aws, condition, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
        // A handler whose condition never got attached is not attached now either.
        if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_PRECONDITION_NOT_MET) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach command handler");
            return 0;
        }
        ROUTERCommandHandler_delete(self->_commandHandler);
        self->_commandHandler = nullptr;
    }
    if (context->_publisher != nullptr) {
        // DDS refuses to delete a publisher that still has writers. The replier normally went with
        // the handler; this removes what is left if its deletion failed, which finalizeHandler
        // just logs.
        if (DDS_Publisher_delete_contained_entities(context->_publisher) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "publisher's contained entities");
            return 0;
        }
        if (DDS_DomainParticipant_delete_publisher(context->_participant, context->_publisher) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "CommandResponse publisher");
            return 0;
        }
        context->_publisher = nullptr;
    }
    if (context->_subscriber != nullptr) {
        // The same holds for a subscriber and its readers.
        if (DDS_Subscriber_delete_contained_entities(context->_subscriber) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "subscriber's contained entities");
            return 0;
        }
        if (DDS_DomainParticipant_delete_subscriber(context->_participant, context->_subscriber) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "CommandRequest subscriber");
            return 0;
        }
        context->_subscriber = nullptr;
    }
    if (context->_participant != nullptr) {
        // A participant of its own is emptied first, topics included, since DDS does not delete
        // one that still contains entities.
        if (self->_ownParticipant) {
            if (DDS_DomainParticipant_delete_contained_entities(context->_participant) !=
                DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                    "participant contained entities");
                return 0;
            }
            if (DDS_DomainParticipantFactory_delete_participant(
                    DDS_DomainParticipantFactory_get_instance(), context->_participant) !=
                DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "participant");
                return 0;
            }
        } else {
            // Other users may have entities in a shared participant, so just the two
            // administration topics are removed, and the factory is told by reference that this
            // user is done.
            deleteTopics(context);
            if (!ROUTERServiceParticipantFactory_deleteParticipant(
                    self->_serviceParticipantFactory, self->_cfg->sharedParticipantRef)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "participant");
                return 0;
            }
        }
        context->_participant = nullptr;
        self->_ownParticipant = 0;
    }
    // Comes last because the entities above were created from this QoS. The flag makes it a no-op
    // on a server that was not started.
    if (self->_qosInitialized) {
        DDS_DataReaderQos_finalize(&context->_readerQos);
        DDS_DataWriterQos_finalize(&context->_writerQos);
        DDS_TopicQos_finalize(&context->_topicQos);
        self->_qosInitialized = 0;
    }
    return 1;
}

// Ends the dispatching and nothing else: the handler, the replier and the DDS entities stay, so
// ROUTERRemoteConfigServer_getReplier still returns the replier. Requests can still arrive in the
// queue, but they are no longer passed to the interceptor. A stop is still needed to remove the
// rest.
int ROUTERRemoteConfigServer_endCommands(struct ROUTERRemoteConfigServer *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return DDS_AsyncWaitSet_stop(self->_aws) == DDS_RETCODE_OK;
}

// Reports on the dispatcher thread alone. After ROUTERRemoteConfigServer_endCommands it gives 0
// although the entities still exist.
int ROUTERRemoteConfigServer_isStarted(struct ROUTERRemoteConfigServer *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return DDS_AsyncWaitSet_is_started(self->_aws) ? 1 : 0;
}

// The result points into the command handler and is valid until a stop deletes that. It is null
// before a start and on a server without an interceptor.
struct QEL_RoutingServiceAdminReplier *
ROUTERRemoteConfigServer_getReplier(struct ROUTERRemoteConfigServer *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_commandHandler != nullptr ? &self->_commandHandler->_replier : nullptr;
}

int ROUTERRemoteConfigServer_hasMatchingClient(struct ROUTERRemoteConfigServer *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // A server without a handler has no endpoints to match, so the answer is 0 and not an error.
    return self->_commandHandler != nullptr &&
           ROUTERCommandHandler_hasMatchingClient(self->_commandHandler);
}

// Passes the request to the interceptor on the caller's thread, which is the dispatcher's when
// onRequestAvailable calls. The callback has to be set; for that caller it is, as the handler
// exists only when there is one. The interceptor sends any reply itself, since nothing is returned
// here.
void ROUTERRemoteConfigServer_processRequest(struct ROUTERRemoteConfigServer *self,
                                             const QEL_Service_Admin_CommandRequest *request,
                                             const struct DDS_SampleInfo *info,
                                             struct QEL_RoutingServiceAdminReplier *replier) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, request, return );
    ROUTERLog_preconditionNull(SUBMODULE, info, return );
    self->_configInterceptor.on_command_request(self->_configInterceptor.interceptor_data, request,
                                                info, replier);
}

// Creates a participant that the caller owns and has to delete. A null qos is allowed and stands
// for the factory's default.
DDS_DomainParticipant *ROUTERRemoteConfigServer_createRemoteAdminParticipant(
    DDS_Long domainId, const struct DDS_DomainParticipantQos *qos, const char *serviceName,
    DDS_Long serviceKind) {
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    struct DDS_DomainParticipantQos participantQos;
    if (DDS_DomainParticipantQos_initialize(&participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "participant QoS");
        return nullptr;
    }
    DDS_DomainParticipant *participant = nullptr;
    // Both failures leave participant null and run on to the finalization below, so the local QoS
    // is released on each path after its initialization.
    if (!ROUTERRemoteConfigServer_configureRemoteAdminParticipantQos(&participantQos, qos,
                                                                     serviceName, serviceKind)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "configure participant QoS");
    } else {
        participant = DDS_DomainParticipantFactory_create_participant(
            DDS_DomainParticipantFactory_get_instance(), domainId, &participantQos, nullptr, 0);
        if (participant == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "participant");
        }
    }
    // A failure here is just logged: the participant, if created, is still returned and usable.
    if (DDS_DomainParticipantQos_finalize(&participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE, "participant QoS");
    }
    return participant;
}

// The out structure has to be initialized already, because the copy replaces its contents. Shared
// and own participants both pass through here, so they get the same name, version and service kind
// settings.
int ROUTERRemoteConfigServer_configureRemoteAdminParticipantQos(
    struct DDS_DomainParticipantQos *out, const struct DDS_DomainParticipantQos *in,
    const char *serviceName, DDS_Long serviceKind) {
    ROUTERLog_preconditionNull(SUBMODULE, out, return 0);
    const DDS_ReturnCode_t rc = in != nullptr
                                    ? DDS_DomainParticipantQos_copy(out, in)
                                    : DDS_DomainParticipantFactory_get_default_participant_qos(
                                          DDS_DomainParticipantFactory_get_instance(), out);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "participant QoS");
        return 0;
    }
    return ROUTERRemoteConfigServer_setUpParticipanQos(out, serviceName, serviceKind);
}

// Changes the given QoS in place. On failure the changes made so far remain, so the caller should
// discard it.
int ROUTERRemoteConfigServer_setUpParticipanQos(struct DDS_DomainParticipantQos *qos,
                                                const char *serviceName, DDS_Long serviceKind) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return 0);
    // A name from the configuration wins; a null or empty one is replaced by a name built from the
    // service name.
    if ((qos->participant_name.name == nullptr || *qos->participant_name.name == '\0') &&
        !ROUTERUtils_setParticipantName(qos, serviceName, "Administration", "")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set participant name");
        return 0;
    }
    if (!ROUTERUtils_setServiceVersion(qos)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set service version");
        return 0;
    }
    // Unlike the name, the kind replaces whatever was configured.
    qos->service.kind = static_cast<DDS_ServiceQosPolicyKind>(serviceKind);
    return 1;
}

} // extern "C"

namespace {

// Copes with a half-built handler, as it also runs when initializeHandler fails. The queue is
// closed first but deleted after the replier, because until then the reader's listener can still
// refer to it. The topics go last, since DDS does not delete a topic that a reader or writer uses.
void finalizeHandler(ROUTERCommandHandler *self) {
    // The delivery thread stops using the replier before it goes.
    if (self->_requests != nullptr) {
        ROUTERAdminRequestQueue_close(self->_requests);
    }
    if (self->_replier._replier != nullptr &&
        DDS_Replier_delete(self->_replier._replier) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "DDS entities");
    }
    if (self->_requests != nullptr) {
        ROUTERAdminRequestQueue_delete(self->_requests);
    }
    deleteTopics(self->_ddsContext);
}

// Connects the queue's condition to onRequestAvailable once createReplier has made both replier
// and queue. It does not attach the condition to the wait set; startCommandHandling does that when
// the handler is complete.
int initializeHandler(ROUTERCommandHandler *self, ROUTERRemoteConfigDdsContext *context,
                      ROUTERRemoteConfigServer *server) {
    self->_server = server;
    self->_ddsContext = context;
    // The callback structure is a member and not a local, because the condition is given its
    // address and triggers after this function has returned.
    self->_conditionHandler.handler_data = self;
    self->_conditionHandler.on_condition_triggered = onRequestAvailable;
    // The order matters: the condition belongs to the queue, which exists only if createReplier
    // succeeded.
    if (!createReplier(self) ||
        DDS_Condition_set_handler(
            DDS_GuardCondition_as_condition(ROUTERAdminRequestQueue_getCondition(self->_requests)),
            &self->_conditionHandler) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS entities");
        finalizeHandler(self);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// The handler keeps pointers to both arguments and owns neither. The context must already hold the
// participant, the topic names and the configured QoS.
struct ROUTERCommandHandler *ROUTERCommandHandler_new(struct ROUTERRemoteConfigDdsContext *context,
                                                      struct ROUTERRemoteConfigServer *server) {
    ROUTERLog_preconditionNull(SUBMODULE, context, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, server, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERCommandHandler",
                                 initializeHandler, context, server);
}

// The condition has to be detached from the wait set before this call, as a stop does, since the
// queue that owns it is destroyed here.
void ROUTERCommandHandler_delete(struct ROUTERCommandHandler *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, finalizeHandler);
}

int ROUTERCommandHandler_hasMatchingClient(struct ROUTERCommandHandler *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERCommandHandler_hasMatchingClientI(&self->_replier);
}

// Asks for a match on both sides, because discovery finds a client's request writer and its reply
// reader separately. With one matched request writer and no reply reader the result is 0: a reply
// would reach nobody. The counts are not tied to one client, so two clients matched on one side
// each also give 1.
int ROUTERCommandHandler_hasMatchingClientI(struct QEL_RoutingServiceAdminReplier *replier) {
    ROUTERLog_preconditionNull(SUBMODULE, replier, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, replier->_replier, return 0);
    struct DDS_SubscriptionMatchedStatus subscription = {};
    struct DDS_PublicationMatchedStatus publication = {};
    // A status that cannot be read counts as no client.
    if (DDS_DataReader_get_subscription_matched_status(
            DDS_Replier_get_request_datareader(replier->_replier), &subscription) !=
            DDS_RETCODE_OK ||
        DDS_DataWriter_get_publication_matched_status(
            DDS_Replier_get_reply_datawriter(replier->_replier), &publication) != DDS_RETCODE_OK) {
        return 0;
    }
    return subscription.current_count > 0 && publication.current_count > 0;
}

} // extern "C"
