/*
 * Manages the DDS publisher and subscriber behind a routing session. The session configuration
 * arrives as a pointer inside the adapter properties; creation copies its QoS, widens partitions
 * if asked and makes both entities on the connection's participant. Updates apply the configured
 * QoS to the live entities through the same property. Teardown empties and deletes each entity,
 * and also cleans up after a creation that failed halfway. The participant belongs to the
 * connection and must outlive the session.
 */
#include "router/ddsAdapter/DdsSession.h"

#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileSession.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/DdsLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

// The property value is not text but a pointer to the configuration object, so the cast is right
// only if whoever sets this property stores that type. The object stays owned by the caller. Null
// means that these are not the properties of a DDS session.
ROUTERCfgFileSession *sessionConfiguration(const QEL_RoutingServiceProperties *properties) {
    // The count is tested first, so that the first element is read only when it exists.
    if (properties == nullptr || properties->count != 1 ||
        std::strcmp(properties->properties[0].name,
                    ROUTER_BUILTIN_DDS_ADAPTER_SESSION_PROPERTY_NAME) != 0 ||
        properties->properties[0].value == nullptr) {
        return nullptr;
    }
    return static_cast<ROUTERCfgFileSession *>(properties->properties[0].value);
}

/* With auto-configuration, a partition left at an empty default becomes "*" and "": the
 * entity then meets peers of any partition and of the default one. */
bool widenPartition(struct DDS_PartitionQosPolicy *partition,
                    const struct DDS_PartitionQosPolicy *defaultPartition) {
    // Both conditions must hold to widen: an empty list with an empty default becomes "*" and "",
    // while an empty list with default "A" stays empty, and so does "A" with default "A" stay "A".
    // Leaving the partition alone counts as success; only a failed copy returns false.
    if (!DDS_StringSeq_equals(&partition->name, &defaultPartition->name) ||
        DDS_StringSeq_get_length(&partition->name) != 0) {
        return true;
    }
    const char *names[] = {"*", ""};
    return DDS_StringSeq_from_array(&partition->name, names, 2);
}

} // namespace

extern "C" {

struct ROUTERDdsSession *
ROUTERDdsSession_new(struct ROUTERDdsConnection *connection,
                     const struct QEL_RoutingServiceProperties *properties) {
    // Checked before anything is allocated, so a wrong property leaves nothing to undo.
    ROUTERCfgFileSession *cfg = sessionConfiguration(properties);
    if (cfg == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Not a dds session");
        return nullptr;
    }
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERDdsSession object",
                                 ROUTERDdsSession_initialize, connection, cfg);
}

// Returns 1 with both entities made, or 0 with whatever was made torn down again. From the first
// QoS copy on, each failure goes through the one exit at the end.
int ROUTERDdsSession_initialize(struct ROUTERDdsSession *self,
                                struct ROUTERDdsConnection *connection,
                                struct ROUTERCfgFileSession *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return 0);
    // Must come after the check of the connection itself, which it dereferences. These early
    // returns are allowed because nothing has been set up yet.
    ROUTERLog_preconditionNull(SUBMODULE, connection->ddsParticipant, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    // Nulls the publisher and subscriber, which is how finalize knows what was created when a
    // later step fails.
    std::memset(self, 0, sizeof(*self));
    self->connection = connection;
    self->participant = connection->ddsParticipant;
    int ok = 0;
    struct DDS_PublisherQos publisherQos, defaultPublisherQos;
    struct DDS_SubscriberQos subscriberQos, defaultSubscriberQos;
    // All four are initialized before the first jump to the exit, because the exit finalizes all
    // four whichever step failed.
    DDS_PublisherQos_initialize(&publisherQos);
    DDS_PublisherQos_initialize(&defaultPublisherQos);
    DDS_SubscriberQos_initialize(&subscriberQos);
    DDS_SubscriberQos_initialize(&defaultSubscriberQos);
    if (DDS_PublisherQos_copy(&publisherQos, ROUTERCfgFileSession_getPublisherQos(cfg)) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "publisher QoS from XML");
        goto done;
    }
    if (DDS_SubscriberQos_copy(&subscriberQos, ROUTERCfgFileSession_getSubscriberQos(cfg)) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "subscriber QoS from XML");
        goto done;
    }
    // The defaults are needed only for comparison: they show whether a partition was left as it
    // was or set on purpose.
    if (DDS_DomainParticipant_get_default_publisher_qos(self->participant, &defaultPublisherQos) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Default Publisher QoS");
        goto done;
    }
    if (DDS_DomainParticipant_get_default_subscriber_qos(self->participant,
                                                         &defaultSubscriberQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Default Subscriber QoS");
        goto done;
    }
    // Widening works on the local copy, so the configuration object keeps its own partition. It
    // has to precede creation, which reads this copy.
    if (cfg->autoConfigurePublisherQos &&
        !widenPartition(&publisherQos.partition, &defaultPublisherQos.partition)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "publisher partition QoS from array");
        goto done;
    }
    if (cfg->autoConfigureSubscriberQos &&
        !widenPartition(&subscriberQos.partition, &defaultSubscriberQos.partition)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "subscriber partition QoS from array");
        goto done;
    }
    self->publisher = DDS_DomainParticipant_create_publisher(self->participant, &publisherQos,
                                                             nullptr, DDS_STATUS_MASK_NONE);
    if (self->publisher == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds publisher");
        goto done;
    }
    // If this fails, the publisher already exists; the exit deletes it through finalize.
    self->subscriber = DDS_DomainParticipant_create_subscriber(self->participant, &subscriberQos,
                                                               nullptr, DDS_STATUS_MASK_NONE);
    if (self->subscriber == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds subscriber");
        goto done;
    }
    self->_parent.update = ROUTERDdsSession_update;
    // The session itself is the data handed back to the update callback and to the getters below,
    // which cast it to this type.
    self->_parent.session_data = self;
    ok = 1;

// Reached on success as well: the entities have been created by then and the local QoS copies are
// no longer needed.
done:
    DDS_PublisherQos_finalize(&publisherQos);
    DDS_PublisherQos_finalize(&defaultPublisherQos);
    DDS_SubscriberQos_finalize(&subscriberQos);
    DDS_SubscriberQos_finalize(&defaultSubscriberQos);
    if (!ok) {
        ROUTERDdsSession_finalize(self);
    }
    return ok;
}

int ROUTERDdsSession_finalize(struct ROUTERDdsSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    /* Both are attempted: a publisher that cannot go must not keep the subscriber alive. */
    int ok = 1;
    // The writers go first, since DDS refuses to delete a publisher that still contains any. If
    // they cannot be deleted, the publisher itself is not tried.
    if (self->publisher != nullptr) {
        if (DDS_Publisher_delete_contained_entities(self->publisher) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "dds publisher contained entities");
            ok = 0;
        } else if (DDS_DomainParticipant_delete_publisher(self->participant, self->publisher) !=
                   DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds publisher");
            ok = 0;
        } else {
            // Cleared only after a successful deletion, so that a repeated call skips what is gone
            // and tries again what is left.
            self->publisher = nullptr;
        }
    }
    // Runs whatever became of the publisher, in the same order: contained readers first, then the
    // subscriber.
    if (self->subscriber != nullptr) {
        if (DDS_Subscriber_delete_contained_entities(self->subscriber) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "dds subscriber contained entities");
            ok = 0;
        } else if (DDS_DomainParticipant_delete_subscriber(self->participant, self->subscriber) !=
                   DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds subscriber");
            ok = 0;
        } else {
            self->subscriber = nullptr;
        }
    }
    // Zero when either entity is still there; its pointer then remains set.
    return ok;
}

void ROUTERDdsSession_delete(struct ROUTERDdsSession *self) {
    qel::osapi::deleteObjectIfFinalized(ROUTERLog_path(SUBMODULE), self, ROUTERDdsSession_finalize);
}

// Has no return value, so failures are reported through the environment as well as the log. The
// publisher is handled before the subscriber.
void ROUTERDdsSession_update(void *entityData,
                             const struct QEL_RoutingServiceProperties *properties,
                             struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, entityData, return );
    ROUTERLog_preconditionNull(SUBMODULE, properties, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    auto *self = static_cast<ROUTERDdsSession *>(entityData);
    ROUTERCfgFileSession *cfg = sessionConfiguration(properties);
    if (cfg == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "Not a dds session");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "Not a dds session");
        return;
    }
    // A default QoS is not applied again, so the live publisher keeps what it was created with,
    // including a partition widened then.
    if (!cfg->_isDefaultPublisherQos) {
        DDS_ReturnCode_t rc =
            DDS_Publisher_set_qos(self->publisher, ROUTERCfgFileSession_getPublisherQos(cfg));
        if (rc != DDS_RETCODE_OK) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "error updating publisher QoS");
            // Passes the DDS return code on with the text. DDS lets the partition of a live
            // publisher change but not its presentation, so a valid configuration can still be
            // refused. The return that follows leaves the subscriber as it was.
            QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                             "error updating publisher QoS");
            return;
        }
    }
    // Same rule as for the publisher; by now the publisher's new QoS, if any, is in effect and
    // stays so even if this step fails.
    if (!cfg->_isDefaultSubscriberQos) {
        DDS_ReturnCode_t rc =
            DDS_Subscriber_set_qos(self->subscriber, ROUTERCfgFileSession_getSubscriberQos(cfg));
        if (rc != DDS_RETCODE_OK) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "error updating subscriber QoS");
            QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                             "error updating subscriber QoS");
        }
    }
}

// Takes the untyped session data, so it must be given a session made here. The publisher stays
// owned by the session: callers must not delete it, nor use it once the session is finalized.
DDS_Publisher *ROUTERDdsSession_getDDSPublisher(void *sessionData) {
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return nullptr);
    return static_cast<ROUTERDdsSession *>(sessionData)->publisher;
}

// The same ownership holds for the subscriber.
DDS_Subscriber *ROUTERDdsSession_getDDSSubscriber(void *sessionData) {
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return nullptr);
    return static_cast<ROUTERDdsSession *>(sessionData)->subscriber;
}

} // extern "C"
