/*
 * Builds the DDS entities that carry monitoring samples and sends those samples in serialized
 * form. Registering a topic first makes sure that the participant and publisher exist, then adds a
 * topic and a DataWriter held in a handle, and publishing or disposing goes through that handle
 * alone. Teardown runs the other way: handles are unregistered while the publisher and participant
 * still exist, then the publisher is deleted and the participant reference is released if one was
 * taken. Functions that can fail log the cause and return 0 or null.
 */
#include "router/monitoring/StatusPublisher.h"

#include "dds/DataWriter.h"
#include "dds/Entity.h"
#include "dds/Publisher.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

/* The name a configuration gives when it leaves the naming to the service. */
const char *const kEntityNamePlaceholder = "[ENTITY]";

// Builds the text in a fixed buffer, so a long description is cut at 127 characters. For example,
// "enable participant" with code 1 gives "enable participant - Return code = 1".
void logWithRetcode(const char *what, DDS_ReturnCode_t retcode) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s - Return code = %d\n", what, static_cast<int>(retcode));
    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, text);
}

// Keeps a participant name that the configuration really chose; a null, empty or placeholder name
// is replaced by one derived from the service. A service called "Alpha" gets "Alpha.Monitoring".
// The buffer holds 255 characters, so a service name longer than 244 loses part of the suffix.
int setMonitoringParticipantName(DDS_DomainParticipantQos *qos, const char *serviceName) {
    const char *name = qos->participant_name.name;
    if (name != nullptr && name[0] != '\0' && std::strcmp(name, kEntityNamePlaceholder) != 0) {
        return 1;
    }
    char service[256];
    std::snprintf(service, sizeof(service), "%s.Monitoring", serviceName);
    return ROUTERUtils_setParticipantName(qos, service, "", "");
}

/* Serializes and writes, or disposes, one sample. */
int sendSample(QEL_RoutingServiceMonitoringTopicHandle *handle, const void *sample, bool dispose) {
    // The serializer runs twice: with no buffer it only reports the size needed, then it fills a
    // buffer of that size. If it reports 120, the buffer is resized to 120 bytes before the second
    // pass.
    DDS_UnsignedLong length = 0;
    DDS_ReturnCode_t retcode = handle->_typePlugin.serialize(nullptr, &length, sample);
    // The buffer belongs to this call, so threads sending at the same time do not share it.
    std::vector<char> buffer;
    if (retcode == DDS_RETCODE_OK) {
        buffer.resize(length);
        retcode = handle->_typePlugin.serialize(buffer.data(), &length, sample);
    }
    if (retcode == DDS_RETCODE_OK) {
        DDS_SerializedSample serialized = {};
        serialized.buffer = reinterpret_cast<const DDS_Octet *>(buffer.data());
        serialized.length = length;
        retcode = dispose
                      ? DDS_DataWriter_dispose_serialized(handle->dataWriter, &serialized, nullptr)
                      : DDS_DataWriter_write_serialized(handle->dataWriter, &serialized, nullptr);
    }
    // A failure of either serializer pass or of the DataWriter call ends up here, because each
    // step runs only while the code is still OK.
    if (retcode != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ANY_WITH_RETCODE_sd,
                            dispose ? "dispose monitoring data" : "write monitoring data",
                            static_cast<int>(retcode));
        return 0;
    }
    return 1;
}

// Deletes the DataWriter before the topic, because DDS refuses to delete a topic that a DataWriter
// still uses. The null checks let it clean up a handle whose registration stopped halfway. A
// failed deletion is logged and the teardown carries on.
void deleteTopicEntities(ROUTERStatusPublisher *self,
                         QEL_RoutingServiceMonitoringTopicHandle *handle) {
    if (handle->dataWriter != nullptr) {
        if (DDS_Publisher_delete_datawriter(self->publisher, handle->dataWriter) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                "Monitoring DataWriter");
        }
        handle->dataWriter = nullptr;
    }
    if (handle->topic != nullptr) {
        if (DDS_DomainParticipant_delete_topic(self->participant, handle->topic) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "Monitoring Topic");
        }
        handle->topic = nullptr;
    }
}

} // namespace

extern "C" {

int ROUTERStatusPublisher_initialize(ROUTERStatusPublisher *self,
                                     const ROUTERCfgFileMonitoring *cfg,
                                     ROUTERServiceParticipantFactory *participantFactory,
                                     const char *routingServiceName,
                                     DDS_ServiceQosPolicyKind serviceKind) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participantFactory, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, routingServiceName, return 0);

    // Zeroing leaves the participant and publisher null, which is how the other functions know
    // that nothing has been created yet; finalizing such an object succeeds without touching DDS.
    std::memset(self, 0, sizeof(*self));
    // The configuration, the factory and the service name are kept as pointers, not copied, so
    // they must outlive this object.
    self->_cfg = cfg;
    self->_serviceParticipantFactory = participantFactory;
    self->routingServiceName = routingServiceName;
    self->_serviceKind = serviceKind;
    return 1;
}

// Has no return value, so a failed teardown can only be logged here.
void ROUTERStatusPublisher_finalize(ROUTERStatusPublisher *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (!ROUTERStatusPublisher_destroyDDSEntities(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "destroy dds entities");
    }
}

ROUTERStatusPublisher *
ROUTERStatusPublisher_new(const ROUTERCfgFileMonitoring *cfg,
                          ROUTERServiceParticipantFactory *participantFactory,
                          const char *routingServiceName, DDS_ServiceQosPolicyKind serviceKind) {
    // The arguments after the initializer are passed on to it, so their order must match its
    // parameters after self.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERStatusPublisher",
                                 ROUTERStatusPublisher_initialize, cfg, participantFactory,
                                 routingServiceName, serviceKind);
}

void ROUTERStatusPublisher_delete(ROUTERStatusPublisher *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERStatusPublisher_finalize);
}

// Finds or creates the participant, enables it and creates the publisher in it. The participant
// comes from one of three places: one the factory already holds, one it can look up without
// holding it, or a new one built from the configuration. Only the first and the last take a
// reference that must be released later.
int ROUTERStatusPublisher_createDDSEntities(ROUTERStatusPublisher *self) {
    DDS_DomainParticipantQos participantQos;
    DDS_PublisherQos publisherQos;
    DDS_ReturnCode_t retcode = DDS_RETCODE_OK;
    const char *name = nullptr;
    int ok = 0;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Each registration calls this function, so a participant that is already held ends the call
    // here and later topics reuse it.
    if (self->participant != nullptr) {
        return 1;
    }
    name = self->_cfg->sharedParticipantRef;
    // Both QoS objects are initialized before the first jump to done, since the code there
    // finalizes them on success and failure alike.
    DDS_DomainParticipantQos_initialize(&participantQos);
    DDS_PublisherQos_initialize(&publisherQos);

    if (ROUTERServiceParticipantFactory_lookUpParticipantInfo(self->_serviceParticipantFactory,
                                                              name) != nullptr) {
        /* Shared with another user of the factory: take a reference of our own, so that the
         * participant lives as long as either needs it. Its QoS is left as it is. */
        self->participant = ROUTERServiceParticipantFactory_assertParticipant(
            self->_serviceParticipantFactory, name, self->_cfg->domainId, &participantQos);
        // The flag follows the result: if the factory returns null, no reference is recorded and
        // the creation path below is tried with the configured QoS.
        self->_participantAcquired = self->participant != nullptr;
    } else {
        self->participant = ROUTERServiceParticipantFactory_lookUpParticipant(
            self->_serviceParticipantFactory, name);
    }
    // Reached with null when neither lookup gave a participant. Only here does the configured
    // participant QoS apply; a participant that was found keeps its own.
    if (self->participant == nullptr) {
        retcode = DDS_DomainParticipantQos_copy(&participantQos, &self->_cfg->participantQos);
        if (retcode != DDS_RETCODE_OK) {
            logWithRetcode("copy participant qos", retcode);
            goto done;
        }
        if (!setMonitoringParticipantName(&participantQos, self->routingServiceName)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set participant name");
            goto done;
        }
        if (!ROUTERUtils_setServiceVersion(&participantQos)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set service version");
            goto done;
        }
        // Set after the copy, which would otherwise overwrite it, so the service kind given at
        // initialization wins over the configured one.
        participantQos.service.kind = self->_serviceKind;
        self->participant = ROUTERServiceParticipantFactory_assertParticipant(
            self->_serviceParticipantFactory, name, self->_cfg->domainId, &participantQos);
        if (self->participant == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                "participant into the routing service participant factory");
            goto done;
        }
        // Set only once the factory has returned a participant, so that the cleanup does not
        // release a reference that was never taken.
        self->_participantAcquired = 1;
    }
    retcode = DDS_PublisherQos_copy(&publisherQos, &self->_cfg->publisherQos);
    if (retcode != DDS_RETCODE_OK) {
        logWithRetcode("copy publisher qos", retcode);
        goto done;
    }
    // A participant may have been created disabled, and entities made from a disabled participant
    // start disabled too. Enabling one that is already enabled has no effect, so this also suits a
    // shared participant.
    retcode = DDS_Entity_enable(DDS_DomainParticipant_as_entity(self->participant));
    if (retcode != DDS_RETCODE_OK) {
        logWithRetcode("enable participant", retcode);
        goto done;
    }
    self->publisher = DDS_DomainParticipant_create_publisher(self->participant, &publisherQos,
                                                             nullptr, DDS_STATUS_MASK_NONE);
    if (self->publisher == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "publisher");
        goto done;
    }
    ok = 1;

done:
    DDS_DomainParticipantQos_finalize(&participantQos);
    DDS_PublisherQos_finalize(&publisherQos);
    // Undoes a partial creation: the reference is released if it was taken and the participant
    // pointer is cleared, so that the next registration starts again from the lookup.
    if (!ok) {
        ROUTERStatusPublisher_destroyDDSEntities(self);
    }
    return ok;
}

// Deletes the publisher first, because DDS does not delete a participant that still contains
// entities. Each pointer is cleared only after its step succeeds, so after a failure a second call
// resumes at the step that failed. With no participant there is nothing to do and the result is 1.
int ROUTERStatusPublisher_destroyDDSEntities(ROUTERStatusPublisher *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->participant == nullptr) {
        return 1;
    }
    /* The publisher is ours even when the participant stays with its other users. */
    if (self->publisher != nullptr) {
        if (DDS_DomainParticipant_delete_publisher(self->participant, self->publisher) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "publisher");
            return 0;
        }
        self->publisher = nullptr;
    }
    // Without a reference of our own the factory call is skipped, and the participant is merely
    // forgotten below.
    if (self->_participantAcquired &&
        !ROUTERServiceParticipantFactory_deleteParticipant(self->_serviceParticipantFactory,
                                                           self->_cfg->sharedParticipantRef)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "participant");
        return 0;
    }
    self->_participantAcquired = 0;
    self->participant = nullptr;
    return 1;
}

QEL_RoutingServiceMonitoringTopicHandle *
ROUTERStatusPublisher_registerMonitoringTopic(ROUTERStatusPublisher *self, const char *topicName,
                                              const char *typeName,
                                              const ROUTERMonitoringTypePlugin *typePlugin) {
    QEL_RoutingServiceMonitoringTopicHandle *handle = nullptr;
    DDS_DataWriterQos writerQos;
    DDS_ReturnCode_t retcode = DDS_RETCODE_OK;
    int ok = 0;

    // These checks and the next three failures return directly, because the DataWriter QoS is not
    // initialized yet and no handle exists to be cleaned up.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typePlugin, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typePlugin->getTypeCode, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typePlugin->serialize, return nullptr);

    if (!ROUTERStatusPublisher_createDDSEntities(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds entities");
        return nullptr;
    }
    // The type has to be registered under this name before the topic is created, since the topic
    // refers to its type by name only.
    retcode = DDS_DomainParticipant_register_type_code(self->participant, typeName,
                                                       typePlugin->getTypeCode());
    if (retcode != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register type");
        return nullptr;
    }
    // The failure path at the end reads both entity pointers of the handle, even if topic creation
    // failed, so the allocation has to deliver them null.
    if ((handle = qel::osapi::allocateObject<QEL_RoutingServiceMonitoringTopicHandle>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate monitoring handle");
        return nullptr;
    }
    // The structure is copied, so the caller's own may go away, but the functions it points to
    // must stay valid as long as the handle.
    handle->_typePlugin = *typePlugin;
    DDS_DataWriterQos_initialize(&writerQos);

    handle->topic =
        DDS_DomainParticipant_create_topic(self->participant, topicName, typeName,
                                           DDS_TOPIC_QOS_DEFAULT, nullptr, DDS_STATUS_MASK_NONE);
    if (handle->topic == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "monitoring Topic");
        goto done;
    }
    /* Late joiners get the last sample of every entity, unless configured otherwise. */
    retcode = DDS_Publisher_get_default_datawriter_qos(self->publisher, &writerQos);
    if (retcode == DDS_RETCODE_OK) {
        // The order sets the precedence: publisher defaults first, then this durability, then
        // whatever the configuration says for the topic.
        writerQos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        if (!ROUTERCfgFileMonitoring_getDataWriterQos(self->_cfg, &writerQos, topicName)) {
            // Gives the configuration failure a return code, so that the block below reports both
            // kinds of failure.
            retcode = DDS_RETCODE_ERROR;
        }
    }
    if (retcode != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ANY_WITH_RETCODE_sd, "get DataWriterQos",
                            static_cast<int>(retcode));
        goto done;
    }
    // Assigned after the configuration has been applied, so a configured service kind does not
    // survive.
    writerQos.service.kind = self->_serviceKind;
    handle->dataWriter = DDS_Publisher_create_datawriter(self->publisher, handle->topic, &writerQos,
                                                         nullptr, DDS_STATUS_MASK_NONE);
    if (handle->dataWriter == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "monitoring DataWriter");
        goto done;
    }
    ok = 1;

done:
    DDS_DataWriterQos_finalize(&writerQos);
    if (!ok) {
        // Deletes whatever was created before the failure, then frees the handle, so the caller
        // receives null and has nothing to unregister.
        deleteTopicEntities(self, handle);
        QELOsapiHeap_free(handle);
        handle = nullptr;
    }
    return handle;
}

// Accepts only a complete handle, which is the only kind registration returns. The handle is freed
// even if deleting an entity failed, so the caller must drop its pointer and make sure that no
// thread is still sending through it.
void ROUTERStatusPublisher_unregisterMonitoringTopic(
    ROUTERStatusPublisher *self, QEL_RoutingServiceMonitoringTopicHandle *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, handle, return );
    ROUTERLog_preconditionNull(SUBMODULE, handle->dataWriter, return );
    ROUTERLog_preconditionNull(SUBMODULE, handle->topic, return );
    deleteTopicEntities(self, handle);
    QELOsapiHeap_free(handle);
}

// The publisher object is only checked for null; the DataWriter and the serializer both come from
// the handle, so sending reads no state shared between topics.
int ROUTERStatusPublisher_publishMonitoringData(ROUTERStatusPublisher *self,
                                                QEL_RoutingServiceMonitoringTopicHandle *handle,
                                                const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, handle, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    return sendSample(handle, sample, false);
}

// The sample is serialized in full, just as for a write, so the caller must pass a complete sample
// and not only its key.
int ROUTERStatusPublisher_disposeMonitoringData(ROUTERStatusPublisher *self,
                                                QEL_RoutingServiceMonitoringTopicHandle *handle,
                                                const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, handle, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    return sendSample(handle, sample, true);
}

} /* extern "C" */
