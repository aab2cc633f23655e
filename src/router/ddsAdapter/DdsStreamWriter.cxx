/*
 * Runs a route's output on a DDS DataWriter, behind a table of function pointers. Creation takes
 * the port configuration from the first property, builds the QoS, makes the DataWriter, fills the
 * table, enters the writer in its connection's list and enables filter propagation; updates build
 * the QoS along the same path. Writing turns each sample's info into write parameters, passes the
 * sample to an inner simple writer and flushes unless publishing is asynchronous. Deletion is
 * immediate or, while the filter tracker may still hold the writer, shared with it, and
 * _synchronization then decides which side frees the memory.
 */
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Topic.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/DdsEndpointQos.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsQosChange.h"
#include "router/ddsAdapter/DdsSession.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

const char *kOutOfOrderWriteProperty = "dds.data_writer.history.allow_out_of_order_write";
const char *kPropagateRelatedSourceGuidVariable = "QEL_RS_PROPAGATE_RELATED_SOURCE_GUID";

ROUTERDdsStreamWriter *selfOf(void *streamWriterData) {
    return static_cast<ROUTERDdsStreamWriter *>(streamWriterData);
}

// Both halves are needed: a real GUID with the unknown sequence number still counts as unknown,
// and so does the reverse.
bool isKnown(const DDS_GUID_t &guid, const DDS_SequenceNumber_t &sn) {
    return std::memcmp(&guid, &DDS_GUID_UNKNOWN, sizeof(guid)) != 0 &&
           !(sn.high == DDS_SEQUENCE_NUMBER_UNKNOWN.high &&
             sn.low == DDS_SEQUENCE_NUMBER_UNKNOWN.low);
}

// Returns the number of samples written. The info list may be null, and so may single entries in
// it. A count of 0 writes nothing and does not flush.
int write(void *streamWriterData, const QEL_RoutingServiceSample *sampleList,
          const QEL_RoutingServiceSampleInfo *infoList, int count,
          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sampleList, return 0);
    ROUTERLog_precondition(SUBMODULE, count < 0, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    ROUTERDdsStreamWriter *self = selfOf(streamWriterData);
    // Despite its name this is the invalid time marker, not a clock reading. It stays in the
    // parameters unless the original timestamp is to be published.
    const DDS_Time_t now = DDS_TIME_INVALID;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // Made anew for each sample, so that the handle, flags or identity of one cannot carry
        // over to the next.
        struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        params.replace_auto = DDS_BOOLEAN_TRUE;
        params.identity = DDS_AUTO_SAMPLE_IDENTITY;
        params.source_timestamp = now;
        /* A missing information is a plain write with default parameters, never the previous
         * sample's action. */
        const DDS_SampleInfo *info =
            infoList != nullptr ? static_cast<const DDS_SampleInfo *>(infoList[i]) : nullptr;
        if (info != nullptr) {
            params.handle = info->instance_handle;
            // Keeps bits 8 to 15 of the flags and clears the others: 0x0103 becomes 0x0100.
            params.flag = info->flag & 0xff00;
            if (self->publishWithOriginalInfo) {
                // Without a known original identity the automatic one stays, and the sample is
                // numbered as this DataWriter's own.
                if (isKnown(info->original_publication_virtual_guid,
                            info->original_publication_virtual_sequence_number)) {
                    DDS_SampleInfo_get_sample_identity(info, &params.identity);
                }
                // Set first, so that a sample without a known related sample is published as
                // having none.
                params.related_sample_identity = DDS_UNKNOWN_SAMPLE_IDENTITY;
                if (isKnown(info->related_original_publication_virtual_guid,
                            info->related_original_publication_virtual_sequence_number)) {
                    DDS_SampleInfo_get_related_sample_identity(info,
                                                               &params.related_sample_identity);
                }
            }
            if (self->publishWithOriginalTimestamp) {
                params.source_timestamp = info->source_timestamp;
            }
            if (self->propagateRelatedSourceId) {
                params.related_source_guid = info->related_source_guid;
            }
        }
        // A failed sample is not counted here. The failure helper decides whether the loop goes on
        // and may adjust the count, whose address it gets. If it stops at the third of five
        // samples and leaves the count alone, two are flushed and 2 is returned.
        if (ROUTERDdsSimpleStreamWriter_writeSample(&self->_simpleStreamWriter, sampleList[i],
                                                    ROUTERDdsSimpleStreamWriter_actionOf(info),
                                                    nullptr, &params, env)) {
            ++written;
        } else if (!ROUTERDdsSimpleStreamWriter_goesOnAfterFailure(i, &written, env)) {
            break;
        }
    }
    // A synchronous DataWriter has batching on, so without this flush the last samples could sit
    // in an open batch.
    if (written > 0 && !self->asynchronous) {
        DDS_DataWriter_flush(self->writer);
    }
    return written;
}

void writeWithParams(void *streamWriterData, const QEL_RoutingServiceSample sample,
                     const QEL_RoutingServiceWriteParams *params,
                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERDdsStreamWriter *self = selfOf(streamWriterData);
    self->_simpleStreamWriter._parent.write_w_params(&self->_simpleStreamWriter, sample, params,
                                                     env);
    // The call above returns nothing, so the flush does not depend on its success. Without it a
    // single sample could wait in the batch.
    if (!self->asynchronous) {
        DDS_DataWriter_flush(self->writer);
    }
}

void getGuid(void *streamWriterData, DDS_GUID_t *guid, struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERDdsStreamWriter *self = selfOf(streamWriterData);
    self->_simpleStreamWriter._parent.get_guid(&self->_simpleStreamWriter, guid, env);
}

// What the topic's subscriptions ask for, in the QoS of the output's DataWriter.
bool followSubscriptions(const ROUTERDdsStreamWriter *self, ROUTERCfgFileRouteStreamPort *cfg,
                         const ROUTERDiscoveredTopic &topic, const DDS_DataWriterQos &defaults,
                         DDS_DataWriterQos *qos) {
    // Brings together the configured policies, the defaults and what discovery found for the
    // topic. The only failure is a representation sequence that cannot be sized.
    const DDS_DataWriterQos *configured = ROUTERCfgFileStreamPort_getDataWriterQos(&cfg->_parent);
    // A copy, so that raising it to the live offer leaves the discovered topic unchanged.
    ROUTERDiscoveredQos summary = topic;
    ROUTERDdsQosRecord<DDS_DataWriterQos> live;
    if (self->writer != nullptr &&
        DDS_DataWriter_get_qos(self->writer, &live.value) == DDS_RETCODE_OK) {
        /* A running writer never offers less than it did: the subscribers it serves may still
         * rely on it (a subscriber that left does not take a late joiner's history away). */
        ROUTERDiscoveredQos_raiseToOffer(&summary, live.value);
    }
    ROUTERDiscoveredTopic_applyQos(&summary, *configured, defaults, qos);
    // A representation other than the default is the configuration's own choice and stays. The
    // rest chooses one only where the configuration left it alone.
    if (!DDS_DataRepresentationIdSeq_equals(&configured->representation.value,
                                            &defaults.representation.value)) {
        return true;
    }
    /* XCDR when the subscribers take it: every writer that can writes it (Cyclone's for the types
     * XCDR encodes, Fast DDS 2.x, this platform's for final types), so that their samples pass
     * through as they come instead of being encoded again. */
    bool xcdr2 = !topic.representation.empty();
    // XCDR2 needs a list that is not empty and does not contain XCDR: XCDR2 alone gives XCDR2,
    // both together give XCDR, and an empty list gives XCDR.
    for (DDS_DataRepresentationId_t id : topic.representation) {
        xcdr2 = xcdr2 && id != DDS_XCDR_DATA_REPRESENTATION;
    }
    // An empty sequence may have no buffer, so it is sized before element 0 is written. The writer
    // offers exactly one representation.
    if (!DDS_DataRepresentationIdSeq_ensure_length(&qos->representation.value, 1, 1)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "data representation QoS value");
        return false;
    }
    qos->representation.value._contiguous_buffer[0] =
        xcdr2 ? DDS_XCDR2_DATA_REPRESENTATION : DDS_XCDR_DATA_REPRESENTATION;
    return true;
}

// The QoS of the port's configuration: the live one at creation, a new one on update.
bool configureWriterQos(ROUTERDdsStreamWriter *self, ROUTERCfgFileRouteStreamPort *cfg,
                        DDS_DataWriterQos *qos, ROUTERCfgFileTopicRoute *route) {
    if (!ROUTERDdsEndpointQos_configure(
            self->connection, cfg, route, qos,
            [self, cfg](const ROUTERDiscoveredTopic &topic, const DDS_DataWriterQos &defaults,
                        DDS_DataWriterQos *followed) {
                return followSubscriptions(self, cfg, topic, defaults, followed);
            })) {
        return false;
    }
    // Comes after the configuration, so this value replaces one set there under the same name. The
    // last argument keeps the property out of discovery.
    if (DDS_PropertyQosPolicyHelper_assert_property(&qos->property, kOutOfOrderWriteProperty, "1",
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, kOutOfOrderWriteProperty);
        return false;
    }
    return true;
}

/* A subscriber this DataWriter does not match gets nothing from the route: said, with the policy
 * (a subscriber of another vendor may take only another data representation). */
void onOfferedIncompatibleQos(void *, DDS_DataWriter *writer,
                              const struct DDS_OfferedIncompatibleQosStatus *status) try {
    // A status without a new mismatch would only repeat the warning.
    if (status->total_count_change <= 0) {
        return;
    }
    // A long topic name is cut to fit, since snprintf writes at most 255 characters and the
    // terminator. The policy named is the last one that clashed; a subscriber may differ in others
    // too.
    char text[256];
    std::snprintf(text, sizeof(text),
                  "the output of topic %s cannot serve a subscriber: it asks for another %s, and "
                  "gets nothing from this route",
                  DDS_TopicDescription_get_name(
                      DDS_Topic_as_topicdescription(DDS_DataWriter_get_topic(writer))),
                  DDS_QosPolicyId_to_string(status->last_policy_id));
    ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, text);
}
// Completes the function's try block: the callback is entered from C code, through which no
// exception may pass.
ROUTER_C_BOUNDARY()

// The output's configuration, which the engine hands over as the first property.
ROUTERCfgFileRouteStreamPort *portConfiguration(const QEL_RoutingServiceProperties *properties) {
    // The count is tested first, so an empty list is not read. Only the first property is looked
    // at, and its value is a pointer to the configuration, not text.
    if (properties->count < 1 || std::strcmp(properties->properties[0].name,
                                             ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME) != 0) {
        return nullptr;
    }
    return static_cast<ROUTERCfgFileRouteStreamPort *>(properties->properties[0].value);
}

/* The QoS of a DataWriter for the configuration, as creation and every update build it. */
bool buildWriterQos(ROUTERDdsStreamWriter *self, ROUTERCfgFileRouteStreamPort *cfg,
                    DDS_DataWriterQos *qos, ROUTERCfgFileTopicRoute *route) {
    // Batching is settled after this call because it depends on the final publish mode and
    // overrides any batch setting from the configuration.
    if (!configureWriterQos(self, cfg, qos, route)) {
        return false;
    }
    /* The samples of one write call leave together: the DataWriter gathers them and is flushed
     * before the call returns, so nothing waits and small samples share packets. An asynchronous
     * DataWriter's own thread does so for what it was given meanwhile: the caller never waits
     * for a flush. */
    qos->batch.enable = qos->publish_mode.kind == DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS
                            ? DDS_BOOLEAN_FALSE
                            : DDS_BOOLEAN_TRUE;
    return true;
}

/* Gives the DataWriter the QoS the configuration now builds; when a policy it cannot change
 * changes and the output follows discovery, the DataWriter is made again with the new QoS. */
bool applyWriterQos(ROUTERDdsStreamWriter *self, ROUTERCfgFileRouteStreamPort *cfg,
                    ROUTERCfgFileTopicRoute *route, QEL_RoutingServiceEnvironment *env) {
    // The first callback builds the wanted QoS, the second remakes the DataWriter and the third
    // records the publish mode. The writer pointer is not reassigned, so the rest of the code
    // relies on it staying valid when the DataWriter is remade.
    return ROUTERDdsEndpointQos_apply<DDS_DataWriterQos>(
        self->writer, cfg,
        [&](DDS_DataWriterQos *wanted) { return buildWriterQos(self, cfg, wanted, route); },
        [&](const DDS_DataWriterQos *wanted) {
            return DDS_DataWriter_recreate_with_qosI(self->writer, wanted);
        },
        [&](const DDS_DataWriterQos &wanted) {
            // Has to follow the publish mode: if it stayed set for a DataWriter that is now
            // synchronous, write would skip the flush its batching needs.
            self->asynchronous = wanted.publish_mode.kind == DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
        },
        env);
}

// A new configuration of the output, or its own again when discovery changed what its automatic
// QoS follows: its QoS, and the route's choice of original information and timestamps. The route
// is detached meanwhile.
void update(void *streamWriterData, const struct QEL_RoutingServiceProperties *properties,
            struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERLog_preconditionNull(SUBMODULE, properties, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERDdsStreamWriter *self = selfOf(streamWriterData);
    ROUTERCfgFileRouteStreamPort *cfg = portConfiguration(properties);
    if (cfg == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "Not a dds output");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "Not a dds output");
        return;
    }
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return );
    // The QoS goes first: if it cannot be applied, the two publishing choices below keep their old
    // values.
    if (!applyWriterQos(self, cfg, route, env)) {
        return;
    }
    self->publishWithOriginalInfo = route->_parent.publishWithOriginalInfo ? 1 : 0;
    self->publishWithOriginalTimestamp = route->_parent.publishWithOriginalTimestamp ? 1 : 0;
}

// Failures are told apart by the writer pointer. Null means that nothing was registered and the
// object can simply be freed; non-null means that the DataWriter, the inner writer and the list
// entry all exist. Failures before the QoS is initialized return directly, later ones pass through
// the label that finalizes it.
int initialize(ROUTERDdsStreamWriter *self, ROUTERDdsConnection *connection,
               ROUTERDdsSession *session, ROUTERCfgFileRouteStreamPort *cfg,
               const QEL_RoutingServiceStreamInfo *streamInfo, const ROUTERTypeInfo *typeInfo,
               const QEL_RoutingServiceStreamWriterListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, connection->ddsParticipant, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, session->publisher, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo->stream_name, return 0);
    REDAInlineListNode_init(&self->_node);
    self->connection = connection;
    self->session = session;
    if (listener != nullptr) {
        // Copied by value, so the caller's structure need not outlive the call.
        self->listener = *listener;
    }
    self->cfg = cfg;
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    self->publishWithOriginalInfo = route->_parent.publishWithOriginalInfo ? 1 : 0;
    self->publishWithOriginalTimestamp = route->_parent.publishWithOriginalTimestamp ? 1 : 0;
    const char *propagate = std::getenv(kPropagateRelatedSourceGuidVariable);
    // Only the exact text 1 turns this on; 01, true or an unset variable leave it off. It is read
    // at creation, and an update does not look again.
    self->propagateRelatedSourceId = propagate != nullptr && std::strcmp(propagate, "1") == 0;

    DDS_Topic *topic =
        ROUTERDdsConnection_assertTopic(connection, streamInfo->stream_name, typeInfo);
    if (topic == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "topic");
        return 0;
    }
    struct DDS_DataWriterQos qos;
    DDS_DataWriterQos_initialize(&qos);
    /* Filter propagation follows the DataWriter's matches once the writer is complete. */
    DDS_StatusMask mask = DDS_STATUS_MASK_NONE;
    const struct DDS_DataWriterListener writerListener =
        ROUTERDdsStreamWriter_listener(self, &mask);
    int ok = 0;
    if (!buildWriterQos(self, cfg, &qos, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "writer QoS from configuration");
        goto done;
    }
    self->writer =
        DDS_Publisher_create_datawriter(session->publisher, topic, &qos, &writerListener, mask);
    if (self->writer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS data writer");
        goto done;
    }
    if (!ROUTERDdsSimpleStreamWriter_initializeWithParams(&self->_simpleStreamWriter, self->writer,
                                                          connection->cfg->sampleBufferMinSize)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "parent ROUTERDdsSimpleStreamWriter");
        // The pointer must be cleared along with the deletion: a non-null writer would make the
        // caller take down an inner writer and a list entry that do not exist.
        DDS_Publisher_delete_datawriter(session->publisher, self->writer);
        self->writer = nullptr;
        goto done;
    }
    self->asynchronous = qos.publish_mode.kind == DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
    self->_parent.write = write;
    self->_parent.write_w_params = writeWithParams;
    self->_parent.get_guid = getGuid;
    self->_parent.update = update;
    self->_parent.stream_writer_data = self;
    {
        // The inner block releases the mutex before filter propagation is enabled. It also lets
        // the earlier jumps pass the lock's declaration, which C++ forbids within one scope.
        std::lock_guard<std::mutex> lock(connection->_streamWriterListMutex);
        connection->_streamWriterList.push_back(self);
    }
    if (!ROUTERDdsStreamWriter_enableFilterPropagation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable filter propagation");
        goto done;
    }
    ok = 1;

done:
    DDS_DataWriterQos_finalize(&qos);
    return ok;
}

} // namespace

// Mask and callbacks belong together: DDS calls the listener only for statuses in the mask, so a
// callback added here needs its bit as well.
struct DDS_DataWriterListener ROUTERDdsStreamWriter_listener(struct ROUTERDdsStreamWriter *self,
                                                             DDS_StatusMask *mask) {
    struct DDS_DataWriterListener listener = DDS_DataWriterListener_INITIALIZER;
    listener.listener_data = self;
    listener.on_offered_incompatible_qos = onOfferedIncompatibleQos;
    *mask = DDS_OFFERED_INCOMPATIBLE_QOS_STATUS;
    return listener;
}

// Returns a complete writer or null. A failed initialization ends in one of three ways: without a
// DataWriter the memory is freed at once; if filter propagation could be left, the ordinary
// deletion runs; otherwise the deletion is shared with the tracker.
struct ROUTERDdsStreamWriter *
ROUTERDdsStreamWriter_new(struct ROUTERDdsConnection *connection, struct ROUTERDdsSession *session,
                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                          const struct ROUTERTypeInfo *typeInfo,
                          const struct QEL_RoutingServiceProperties *properties,
                          const QEL_RoutingServiceStreamWriterListenerExt *listener,
                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, session, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERCfgFileRouteStreamPort *cfg = portConfiguration(properties);
    if (cfg == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Not a dds output");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "Not a dds output");
        return nullptr;
    }
    /* Not newObject: a writer whose filter propagation the tracker still holds is deleted only
     * after the tracker lets it go, so a failed initialization does not always free it here. */
    auto *self = qel::osapi::allocateObject<ROUTERDdsStreamWriter>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        return nullptr;
    }
    if (!initialize(self, connection, session, cfg, streamInfo, typeInfo, listener)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERDdsStreamWriter object");
        if (self->writer != nullptr) {
            /* Only filter propagation can fail once the DataWriter exists. */
            if (ROUTERDdsStreamWriter_disableFilterPropagation(self)) {
                ROUTERDdsStreamWriter_delete(self);
            } else {
                ROUTERDdsStreamWriter_deleteAfterSynchronization(self);
            }
            return nullptr;
        }
        qel::osapi::freeObject(self);
        return nullptr;
    }
    return self;
}

namespace {

/* The listener goes before the DataWriter; a writer whose listener or DataWriter cannot go stays
 * allocated, so no callback ever reaches freed memory. */
int deleteDataWriter(ROUTERDdsStreamWriter *self, bool waitForAcknowledgments) {
    // Nothing left to delete is success. This test also has to precede the use of the
    // configuration, which deleteAfterSynchronization clears once the DataWriter is gone.
    if (self->writer == nullptr) {
        return 1;
    }
    ROUTERCfgFileStreamPort *port = &self->cfg->_parent;
    // Deleting the DataWriter gives up samples not yet acknowledged, so the configured wait comes
    // first. If it fails or times out, this is logged and the deletion goes on.
    if (waitForAcknowledgments && port->waitForAckEnabled &&
        DDS_DataWriter_wait_for_acknowledgments(self->writer, &port->waitForAcknowledgements) !=
            DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "wait for acknowledgments");
    }
    if (DDS_DataWriter_set_listener(self->writer, nullptr, DDS_STATUS_MASK_NONE) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove listener");
        return 0;
    }
    // On failure the pointer is kept, and both delete functions return 0 without freeing the
    // object.
    if (DDS_Publisher_delete_datawriter(self->session->publisher, self->writer) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "data writer");
        return 0;
    }
    self->writer = nullptr;
    return 1;
}

/* Everything but the filter propagation records, which the tracker may still read. */
void leaveConnection(ROUTERDdsStreamWriter *self) {
    {
        // The list belongs to the connection and is changed under its mutex. Both callers delete
        // the DataWriter first, so the inner writer is finalized after it.
        std::lock_guard<std::mutex> lock(self->connection->_streamWriterListMutex);
        self->connection->_streamWriterList.remove(self);
    }
    ROUTERDdsSimpleStreamWriter_finalize(&self->_simpleStreamWriter);
}

// Must run once for a writer, as its last step: self is dangling afterwards. On the shared path
// _synchronization ensures this.
void freeWriter(ROUTERDdsStreamWriter *self) {
    ROUTERDdsStreamWriter_finalizeFilterPropagation(self);
    qel::osapi::freeObject(self);
}

} // namespace

// For a writer the tracker no longer holds. If the DataWriter cannot be deleted, the object stays
// allocated and in its connection's list.
int ROUTERDdsStreamWriter_delete(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!deleteDataWriter(self, true)) {
        return 0;
    }
    leaveConnection(self);
    freeWriter(self);
    return 1;
}

// The DDS side is taken down here, while the memory is freed by whichever comes last, this call or
// the tracker's dispatch. After a return of 1 the caller must not touch self, which may already be
// gone.
int ROUTERDdsStreamWriter_deleteAfterSynchronization(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_filterTrackerEventInfo, return 0);
    // No synchronization has been asked for yet, so one is requested now; without it no dispatch
    // would come to release the writer. If the request fails, nothing has been taken down.
    if (self->_synchronization.load() == ROUTERFilterSynchronization_NONE &&
        !ROUTERDdsStreamWriter_synchronize(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "synchronize StreamWriter");
        return 0;
    }
    {
        /* A dispatch of the writer under way ends first; later ones find it gone. */
        std::lock_guard<std::mutex> lock(self->_filterTrackerEventInfo->dispatchMutex);
        // Does not wait for acknowledgments: the dispatch mutex is held, and a dispatch would be
        // stalled for as long.
        if (!deleteDataWriter(self, false)) {
            return 0;
        }
        leaveConnection(self);
        self->cfg = nullptr;
    }
    // If this comes first it returns true, and the later dispatch returns true and frees the
    // writer. If the dispatch came first it returned false and freed nothing, so this returns
    // false and the writer is freed here. The lock has to be released by then, as its mutex is
    // reached through self.
    if (!ROUTERFilterSynchronization_abandon(&self->_synchronization)) {
        freeWriter(self); /* dispatched meanwhile */
    }
    return 1;
}

// Frees only a writer abandoned before this dispatch; one still in use stays allocated. The caller
// must not rely on self afterwards.
void ROUTERDdsStreamWriter_onSynchronized(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (ROUTERFilterSynchronization_dispatch(&self->_synchronization)) {
        freeWriter(self);
    }
}

int ROUTERDdsStreamWriter_writesOneWithoutWaiting(void *streamWriterData) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return 0);
    DDS_DataWriter *writer = selfOf(streamWriterData)->writer;
    // A writer whose DataWriter is gone answers 0.
    return writer != nullptr && DDS_DataWriter_writes_one_without_waitingI(writer);
}

// The DataWriter stays owned by the stream writer, and the result is null once it has been
// deleted.
DDS_DataWriter *ROUTERDdsStreamWriter_getDDSWriter(void *streamWriterData) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return nullptr);
    return selfOf(streamWriterData)->writer;
}

const char *ROUTERDdsStreamWriter_getTopicName(struct ROUTERDdsStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->writer, return nullptr);
    // The text belongs to the topic: callers must not free it or keep it beyond the topic's life.
    return DDS_TopicDescription_get_name(
        DDS_Topic_as_topicdescription(DDS_DataWriter_get_topic(self->writer)));
}

const DDS_TypeCode *ROUTERDdsStreamWriter_getTypeCode(struct ROUTERDdsStreamWriter *self) {
    // A null writer is accepted here and gives null without a log entry, unlike in getTopicName.
    return self != nullptr ? self->_simpleStreamWriter.typeCode : nullptr;
}

DDS_DataRepresentationId_t
ROUTERDdsStreamWriter_getRepresentation(struct ROUTERDdsStreamWriter *self) {
    // Reports what the inner writer encodes to. A null writer answers XCDR, so the caller gets a
    // usable value either way.
    return self != nullptr ? self->_simpleStreamWriter.targetRepresentation
                           : DDS_XCDR_DATA_REPRESENTATION;
}
