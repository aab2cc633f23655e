#include "router/ddsAdapter/DdsConnection.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Entity.h"
#include "dds/ServiceRequest.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "router/common/Concurrency.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/Utils.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"
#include "router/ddsAdapter/DdsDiscoveryReader.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsServiceRequestReader.h"
#include "router/ddsAdapter/DdsSession.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "xtypes/TypeObject.h"

#include <cstdio>
#include <cstring>
#include <vector>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

const char *kDelayBuiltinSampleProperty =
    "dds.participant.discovery_config.type_lookup_service.delay_builtin_sample_until_type_"
    "resolution";
const char *kAutoRegisterProperty = "dds.builtin_type.auto_register";

void setError(QEL_RoutingServiceEnvironment *env, const char *text) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
    QEL_RoutingServiceEnvironment_set_error(env, "%s", text);
}

ROUTERDdsConnection *selfOf(void *connectionData) {
    return static_cast<ROUTERDdsConnection *>(connectionData);
}

struct RouteOutput {
    const DDS_TypeCode *type;
    DDS_DataRepresentationId_t representation;
};

/* The DDS outputs of a route, on every connection of the adapter. */
std::vector<RouteOutput> routeOutputs(ROUTERDdsAdapter *adapter, ROUTERCfgFileTopicRoute *route) {
    std::vector<RouteOutput> outputs;
    if (route == nullptr) {
        return outputs;
    }
    ROUTERAreaGuard adapterArea(adapter->_concurrency, adapter->_ea, "Adapter EA.", SUBMODULE);
    if (!adapterArea.held()) {
        return outputs;
    }
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&adapter->_connectionList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        ROUTERDdsConnection *connection =
            reinterpret_cast<ROUTERDdsConnectionNode *>(node)->connection;
        std::lock_guard<std::mutex> lock(connection->_streamWriterListMutex);
        for (ROUTERDdsStreamWriter *writer : connection->_streamWriterList) {
            if (ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(writer->cfg) == route) {
                outputs.push_back(RouteOutput{ROUTERDdsStreamWriter_getTypeCode(writer),
                                              ROUTERDdsStreamWriter_getRepresentation(writer)});
            }
        }
    }
    return outputs;
}

/* Whether a pass-through reader stays compatible with a newly discovered publication type. */
bool isReaderCompatible(ROUTERDdsStreamReader *reader, const DDS_TypeCode *publicationType) {
    const DDS_TypeCode *readerType = ROUTERDdsStreamReader_getTypeCode(reader);
    const char *topicName = ROUTERDdsStreamReader_getTopicName(reader);
    ROUTERCfgFileStreamPort *port = &reader->cfg->_parent;
    const DDS_TypeConsistencyEnforcementQosPolicy &consistency = port->readerQos.type_consistency;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (consistency.kind == DDS_DISALLOW_TYPE_COERCION) {
        DDS_Boolean equivalent = DDS_TypeCode_equivalent(readerType, publicationType, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                "failed to check type equivalence for reader of topic ", topicName);
            return false;
        }
        return equivalent;
    }
    DDS_TypeObjectAssignabilityProperty property;
    std::memset(&property, 0, sizeof(property));
    property.ignoreMemberNames = consistency.ignore_member_names;
    property.ignoreSequenceBounds = consistency.ignore_sequence_bounds;
    property.ignoreStringBounds = consistency.ignore_string_bounds;
    property.preventTypeWidening = consistency.prevent_type_widening;
    property.useXcdr2 = DDS_DataRepresentationQosPolicy_contains(&port->readerQos.representation,
                                                                 DDS_XCDR2_DATA_REPRESENTATION);
    property.useTypeObjectV1Rules = DDS_BOOLEAN_TRUE;
    DDS_TypeObject *readerObject = DDS_TypeObject_create_from_typecode(readerType);
    DDS_TypeObject *publicationObject = DDS_TypeObject_create_from_typecode(publicationType);
    bool compatible = true;
    if (readerObject == nullptr || publicationObject == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            readerObject == nullptr
                                ? "type object from reader type code for reader of topic "
                                : "type object from publication type code for reader of topic ",
                            topicName);
        compatible = false;
    } else if (DDS_TypeObject_is_assignable_w_property(readerObject, publicationObject,
                                                       &property)) {
        /* The bytes go out unchanged on every output: each must accept them. */
        ROUTERCfgFileTopicRoute *route =
            ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(reader->cfg);
        for (const RouteOutput &output : routeOutputs(reader->connection->adapter, route)) {
            DDS_Boolean fits = DDS_BOOLEAN_FALSE;
            if (!ROUTERDdsAdapter_canFastForwardTypes(&fits, publicationType, output.type,
                                                      output.representation)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                    "failed to check type compatibility for reader of topic ",
                                    topicName);
            }
            if (!fits) {
                compatible = false;
                break;
            }
        }
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "types not assignable with current assignability settings; skipping "
                            "type compatibility checks for reader of topic ",
                            topicName);
    }
    DDS_TypeObject_delete(readerObject);
    DDS_TypeObject_delete(publicationObject);
    return compatible;
}

/* The decision when a reader is created: pass samples through serialized? */
bool decidePassThrough(ROUTERDdsConnection *self, ROUTERDdsStreamReader *reader,
                       const QEL_RoutingServiceStreamInfo *streamInfo) {
    ROUTERCfgFileTopicRoute *route =
        ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(reader->cfg);
    ROUTERCfgFileStreamPort *port = &reader->cfg->_parent;
    if (route == nullptr) {
        return false;
    }
    if (route->_parent._optimizeSimpleRoutingAssignmentMode == ROUTERValueAssignmentMode_FORCE) {
        return port->optimizeSimpleRouting;
    }
    if (!route->_parent.optimizeSimpleRouting || !port->optimizeSimpleRouting) {
        return false;
    }
    if (!streamInfo->type_info.can_be_optimized ||
        !ROUTERDdsAdapter_isSimpleRouteOptimizationAllowedForTopic(self->adapter,
                                                                   streamInfo->stream_name)) {
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_ss,
                        "pass-through mode disabled: incompatible topic=", streamInfo->stream_name);
        return false;
    }
    DDS_DataRepresentationId_t representation =
        DDS_DataRepresentationQosPolicy_contains(&port->readerQos.representation,
                                                 DDS_XCDR2_DATA_REPRESENTATION)
            ? DDS_XCDR2_DATA_REPRESENTATION
            : DDS_XCDR_DATA_REPRESENTATION;
    const char *topicName = ROUTERDdsStreamReader_getTopicName(reader);
    for (auto &entry : self->_discovery._dataWriterList) {
        ROUTERDiscoveredEntity *publication = entry.second.get();
        if (publication->topic->topicName != topicName) {
            continue;
        }
        if (publication->typeCode == nullptr) {
            ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_ss,
                            "pass-through mode disabled: publication type not available for "
                            "topic=",
                            streamInfo->stream_name);
            return false;
        }
        DDS_Boolean fits = DDS_BOOLEAN_FALSE;
        if (!ROUTERDdsAdapter_canFastForwardTypes(&fits, publication->typeCode,
                                                  ROUTERDdsStreamReader_getTypeCode(reader),
                                                  representation)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                "Error checking type fast-forward compatibility; disabling simple "
                                "route optimization for topic ",
                                topicName);
            return false;
        }
        if (!fits) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_ss,
                           "Disabling simple route optimization since its type does not fit the "
                           "counterpart type for stream ",
                           streamInfo->stream_name);
            return false;
        }
    }
    return true;
}

} // namespace

struct ROUTERCfgFileParticipant *
ROUTERDdsConnection_getConfigurationFromProperties(const struct QEL_RoutingServiceProperties *p) {
    if (p == nullptr || p->count != 1 ||
        std::strcmp(p->properties[0].name, ROUTER_BUILTIN_DDS_ADAPTER_PARTICIPANT_PROPERTY_NAME) !=
            0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "DDS connection properties");
        return nullptr;
    }
    auto *abstract = static_cast<ROUTERCfgFileAbstractConnection *>(p->properties[0].value);
    if (abstract == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "participant configuration not present in properties");
        return nullptr;
    }
    ROUTERLog_precondition(SUBMODULE, &abstract->properties != p, return nullptr);
    return ROUTERCfgFileParticipant_narrow(abstract->xmlObject);
}

struct ROUTERDdsConnection *ROUTERDdsConnection_new(
    struct ROUTERDdsAdapter *adapter, const char *, const char *routingServiceGroup,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERCfgFileParticipant *cfg = ROUTERDdsConnection_getConfigurationFromProperties(properties);
    if (cfg == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "retrieve participant configuration from properties");
        return nullptr;
    }
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERDdsConnection object",
                                 ROUTERDdsConnection_initialize, adapter, registeredTypes,
                                 registeredTypeCount, subDiscoveryListener, pubDiscoveryListener,
                                 cfg, routingServiceGroup, env);
}

void ROUTERDdsConnection_delete(struct ROUTERDdsConnection *self) {
    if (self == nullptr) {
        return;
    }
    ROUTERDdsConnection_finalize(self);
    qel::osapi::freeObject(self);
}

int ROUTERDdsConnection_configureParticipantQos(struct ROUTERDdsConnection *self,
                                                struct DDS_DomainParticipantQos *participantQos,
                                                struct ROUTERCfgFileParticipant *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participantQos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    if (DDS_DomainParticipantQos_copy(
            participantQos, ROUTERCfgFileParticipant_getParticipantQos(cfg)) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy participant QoS");
        return 0;
    }
    if (DDS_PropertyQosPolicyHelper_assert_property(
            &participantQos->property, ROUTER_SERVICE_GROUP_NAME_PROPERTY_NAME,
            self->_groupName != nullptr ? self->_groupName : "",
            DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "service group property");
        return 0;
    }
    if (DDS_PropertyQosPolicyHelper_assert_property(&participantQos->property,
                                                    kDelayBuiltinSampleProperty, "TRUE",
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                            "property: ", kDelayBuiltinSampleProperty);
        return 0;
    }
    if (DDS_PropertyQosPolicyHelper_assert_property(&participantQos->property,
                                                    kAutoRegisterProperty, "0",
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s,
                            "property for disabling built-in types auto registration");
        return 0;
    }
    if (!ROUTERUtils_setServiceVersion(participantQos)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set service version");
    }
    participantQos->service.kind =
        static_cast<DDS_ServiceQosPolicyKind>(self->adapter->_property.serviceKind);
    return 1;
}

namespace {

/* The connection's two stream areas and its filter propagation. */
int createAreas(ROUTERDdsConnection *self, ROUTERDdsAdapter *adapter) {
    ROUTERConcurrency *concurrency = adapter->_concurrency;
    self->_outputStreamEA = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_DDS_CONNECTION_OUTPUT_STREAM_EA_LEVEL, "RS_OUTPUT_EA");
    self->_inputStreamEA = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_DDS_CONNECTION_INPUT_STREAM_EA_LEVEL, "RS_INPUT_EA");
    if (self->_outputStreamEA == nullptr || self->_inputStreamEA == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "exclusive area");
        return 0;
    }
    if (!ROUTERDdsFilterPropagation_initialize(&self->_filterPropagation,
                                               &adapter->subscriptionFilterTracker, concurrency,
                                               ROUTERDdsConnection_getFilterPropagation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "filter propagation");
        return 0;
    }
    return 1;
}

/* The configuration, its name and the service group, kept for the connection's life: the
 * participant listener compares with the group. */
int keepConfiguration(ROUTERDdsConnection *self, ROUTERCfgFileParticipant *cfg,
                      const char *groupName) {
    std::snprintf(self->_toString, sizeof(self->_toString), "dds(%d)",
                  static_cast<int>(ROUTERCfgFileParticipant_getDomainId(cfg)));
    if (ROUTERCfgFileAbstractConnection_getParentXmlDomainRoute(&cfg->parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "Invalid parent of participant configuration:",
                            cfg->parent.name != nullptr ? cfg->parent.name : "");
        return 0;
    }
    self->cfg = cfg;
    const char *group = groupName != nullptr ? groupName : "";
    self->_groupName = DDS_String_dup(group);
    if (self->_groupName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(group)));
        return 0;
    }
    return 1;
}

/* The discovery state, knowing the types registered with the adapter. */
int initializeDiscovery(ROUTERDdsConnection *self, const ROUTERCfgFileParticipant *cfg,
                        const struct QEL_RoutingServiceTypeInfo **registeredTypes,
                        int registeredTypeCount) {
    ROUTERDdsDiscoveryProperty property = {cfg->enableStreamPartitions, cfg->sampleBufferMinSize,
                                           cfg->sampleBufferTrimToSize};
    if (!ROUTERDdsDiscovery_initialize(&self->_discovery, &property)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "discovery state");
        return 0;
    }
    for (int i = 0; registeredTypes != nullptr && i < registeredTypeCount; ++i) {
        const QEL_RoutingServiceTypeInfo *type = registeredTypes[i];
        if (type != nullptr && type->type_name != nullptr &&
            type->type_representation_kind ==
                QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE) {
            ROUTERDdsDiscovery_assertType(
                &self->_discovery, type->type_name,
                static_cast<const DDS_TypeCode *>(type->type_representation));
        }
    }
    return 1;
}

/* The DDS participant, with the QoS of the configuration and the service's marks. */
int createParticipant(ROUTERDdsConnection *self, ROUTERCfgFileParticipant *cfg) {
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    if (!ROUTERDdsConnection_configureParticipantQos(self, &qos, cfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "participant QoS from configuration");
    } else {
        self->ddsParticipant = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, ROUTERCfgFileParticipant_getDomainId(cfg), &qos, nullptr,
            DDS_STATUS_MASK_NONE);
        if (self->ddsParticipant == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds participant");
        }
    }
    DDS_DomainParticipantQos_finalize(&qos);
    return self->ddsParticipant != nullptr;
}

/* The built-in readers and, when the configuration processes discovery events, the discovery
 * readers of publications and subscriptions; none enabled yet. */
int createBuiltinReaders(ROUTERDdsConnection *self, const ROUTERCfgFileParticipant *cfg,
                         const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
                         const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener) {
    ROUTERDdsBuiltinProperty property = {cfg->enableBuiltinStreamReaders, self->_groupName,
                                         &self->_builtinMutex};
    if (!ROUTERDdsBuiltin_initialize(&self->_builtin, &property, self->ddsParticipant)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "built-in");
        return 0;
    }
    DDS_Subscriber *builtinSubscriber =
        DDS_DomainParticipant_get_builtin_subscriber(self->ddsParticipant);
    if (builtinSubscriber == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "get builtin subscriber");
        return 0;
    }
    if (!cfg->processDiscoveryEvents) {
        return 1;
    }
    self->inputStreamDiscoveryStreamReader =
        ROUTERDdsInputStreamDiscoveryReader_new(self, builtinSubscriber, pubDiscoveryListener);
    if (self->inputStreamDiscoveryStreamReader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create publication builtin reader");
        return 0;
    }
    self->outputStreamDiscoveryStreamReader =
        ROUTERDdsOutputStreamDiscoveryReader_new(self, builtinSubscriber, subDiscoveryListener);
    if (self->outputStreamDiscoveryStreamReader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create subscription builtin reader");
        return 0;
    }
    return 1;
}

/* Never sees what this participant itself publishes. */
int ignoreOwnParticipant(ROUTERDdsConnection *self) {
    DDS_InstanceHandle_t handle =
        DDS_Entity_get_instance_handle(DDS_DomainParticipant_as_entity(self->ddsParticipant));
    if (!handle.isValid) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "get participant handle");
        return 0;
    }
    if (DDS_DomainParticipant_ignore_participant(self->ddsParticipant, &handle) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "ignore participant");
        return 0;
    }
    return 1;
}

int enableBuiltinReaders(ROUTERDdsConnection *self) {
    if (!ROUTERDdsBuiltin_enable(&self->_builtin)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "built-in");
        return 0;
    }
    if (self->inputStreamDiscoveryStreamReader != nullptr &&
        !ROUTERDdsBuiltinDiscoveryReader_enable(self->inputStreamDiscoveryStreamReader)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE,
                            "input stream discovery StreamReader");
        return 0;
    }
    if (self->outputStreamDiscoveryStreamReader != nullptr &&
        !ROUTERDdsBuiltinDiscoveryReader_enable(self->outputStreamDiscoveryStreamReader)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE,
                            "output stream discovery StreamReader");
        return 0;
    }
    return 1;
}

/* The adapter's table of the connection; the discovery operations only where it processes
 * discovery events. */
void fillTable(ROUTERDdsConnection *self, const ROUTERCfgFileParticipant *cfg) {
    self->_parent.create_session = ROUTERDdsConnection_createSession;
    self->_parent.delete_session = ROUTERDdsConnection_deleteSession;
    self->_parent.create_stream_reader = ROUTERDdsConnection_createStreamReader;
    self->_parent.delete_stream_reader = ROUTERDdsConnection_deleteStreamReader;
    self->_parent.create_stream_writer = ROUTERDdsConnection_createStreamWriter;
    self->_parent.delete_stream_writer = ROUTERDdsConnection_deleteStreamWriter;
    if (cfg->processDiscoveryEvents) {
        self->_parent.get_input_stream_discovery_reader = ROUTERDdsConnection_getPubDiscoveryReader;
        self->_parent.get_output_stream_discovery_reader =
            ROUTERDdsConnection_getSubDiscoveryReader;
        self->_parent.copy_type_representation = ROUTERDdsConnection_copyTypeRepresentation;
        self->_parent.delete_type_representation = ROUTERDdsConnection_deleteTypeRepresentation;
    }
    self->_parent.lookup_builtin_stream_reader = ROUTERDdsConnection_lookUpBuiltinStreamReader;
    self->_parent.to_string = ROUTERDdsConnection_toString;
    self->_parent.update = ROUTERDdsConnection_update;
    self->_parent.connection_data = self;
}

} // namespace

int ROUTERDdsConnection_initialize(
    struct ROUTERDdsConnection *self, struct ROUTERDdsAdapter *adapter,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    struct ROUTERCfgFileParticipant *cfg, const char *groupName,
    struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, subDiscoveryListener, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, pubDiscoveryListener, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    self->_node.connection = self;
    REDAInlineListNode_init(&self->_node.node);
    self->adapter = adapter;
    if (!createAreas(self, adapter) || !keepConfiguration(self, cfg, groupName) ||
        !initializeDiscovery(self, cfg, registeredTypes, registeredTypeCount) ||
        !createParticipant(self, cfg) ||
        !createBuiltinReaders(self, cfg, subDiscoveryListener, pubDiscoveryListener) ||
        !ignoreOwnParticipant(self) || !enableBuiltinReaders(self)) {
        ROUTERDdsConnection_finalize(self);
        return 0;
    }
    fillTable(self, cfg);
    return 1;
}

void ROUTERDdsConnection_finalize(struct ROUTERDdsConnection *self) {
    if (self == nullptr) {
        return;
    }
    /* No discovery callback may run on a connection being taken apart. */
    ROUTERDdsBuiltinDiscoveryReader_disable(self->inputStreamDiscoveryStreamReader);
    ROUTERDdsBuiltinDiscoveryReader_disable(self->outputStreamDiscoveryStreamReader);
    ROUTERDdsBuiltin_finalize(&self->_builtin);
    if (self->ddsParticipant != nullptr) {
        if (DDS_DomainParticipant_delete_contained_entities(self->ddsParticipant) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                "dds participant contained entities");
            return;
        }
        if (DDS_DomainParticipantFactory_delete_participant(
                DDS_TheParticipantFactory, self->ddsParticipant) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds participant");
            return;
        }
        self->ddsParticipant = nullptr;
    }
    ROUTERDdsBuiltinDiscoveryReader_delete(self->inputStreamDiscoveryStreamReader);
    self->inputStreamDiscoveryStreamReader = nullptr;
    ROUTERDdsBuiltinDiscoveryReader_delete(self->outputStreamDiscoveryStreamReader);
    self->outputStreamDiscoveryStreamReader = nullptr;
    ROUTERDdsDiscovery_finalize(&self->_discovery);
    self->_outputStreamInfoList.clear();
    self->_inputStreamInfoList.clear();
    ROUTERConcurrency *concurrency =
        self->adapter != nullptr ? self->adapter->_concurrency : nullptr;
    ROUTERDdsFilterPropagation_finalize(&self->_filterPropagation);
    for (REDAExclusiveArea **ea : {&self->_outputStreamEA, &self->_inputStreamEA}) {
        if (*ea != nullptr) {
            ROUTERConcurrency_deleteExclusiveArea(concurrency, *ea);
            *ea = nullptr;
        }
    }
    DDS_String_free(self->_groupName);
    self->_groupName = nullptr;
}

struct ROUTERDdsDiscovery *ROUTERDdsConnection_getDiscovery(struct ROUTERDdsConnection *self) {
    return self != nullptr ? &self->_discovery : nullptr;
}

struct ROUTERConcurrency *ROUTERDdsConnection_getConcurrency(struct ROUTERDdsConnection *self) {
    return self != nullptr ? self->adapter->_concurrency : nullptr;
}

DDS_DomainParticipant *ROUTERDdsConnection_getDDSParticipant(void *connectionData) {
    return connectionData != nullptr ? selfOf(connectionData)->ddsParticipant : nullptr;
}

namespace {

/* Our connection behind an adapter connection, told by its table. */
ROUTERDdsConnection *ddsConnectionOf(const QEL_RoutingServiceConnectionExt *connection) {
    if (connection == nullptr ||
        connection->create_stream_reader != ROUTERDdsConnection_createStreamReader) {
        return nullptr;
    }
    return selfOf(connection->connection_data);
}

const int kParameterCountMax = 100;

} // namespace

struct ROUTERDdsFilterPropagation *
ROUTERDdsConnection_getFilterPropagation(const QEL_RoutingServiceConnectionExt *connection) {
    ROUTERDdsConnection *self = ddsConnectionOf(connection);
    return self != nullptr ? &self->_filterPropagation : nullptr;
}

struct ROUTERFilterBuilder *ROUTERDdsConnection_newFilterBuilder(struct ROUTERDdsConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    int length = 0;
    if (DDS_DomainParticipant_get_qos(self->ddsParticipant, &qos) == DDS_RETCODE_OK) {
        length = qos.resource_limits.contentfilter_property_max_length;
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "DomainParticipantQos");
    }
    DDS_DomainParticipantQos_finalize(&qos);
    return ROUTERSqlFilterBuilder_new(length, kParameterCountMax, length);
}

int ROUTERDdsConnection_copyParticipantKey(const QEL_RoutingServiceConnectionExt *connection,
                                           DDS_BuiltinTopicKey_t *key) {
    ROUTERDdsConnection *self = ddsConnectionOf(connection);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->ddsParticipant, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, key, return 0);
    DDS_InstanceHandle_t handle =
        DDS_Entity_get_instance_handle(DDS_DomainParticipant_as_entity(self->ddsParticipant));
    if (!handle.isValid) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "invalid handle");
        return 0;
    }
    DDS_GUID_t guid;
    DDS_GUID_from_instance_handle(&guid, &handle);
    ROUTERUtils_guidToBuiltinTopicKey(key, &guid);
    return 1;
}

/* ---- Registries ---------------------------------------------------------------------------- */

struct ROUTERDdsInputStreamInfo *
ROUTERDdsConnection_lookUpInputStreamInfo(struct ROUTERDdsConnection *self, const char *topicName) {
    auto found = self->_inputStreamInfoList.find(topicName);
    return found != self->_inputStreamInfoList.end() ? &found->second : nullptr;
}

struct ROUTERDdsOutputStreamInfo *
ROUTERDdsConnection_lookUpOutputStreamInfo(struct ROUTERDdsConnection *self,
                                           const char *topicName) {
    auto found = self->_outputStreamInfoList.find(topicName);
    return found != self->_outputStreamInfoList.end() ? &found->second : nullptr;
}

int ROUTERDdsConnection_addStreamReader(struct ROUTERDdsConnection *self, const char *topicName,
                                        struct ROUTERDdsStreamReader *streamReader) {
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_inputStreamEA, "Input stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    ROUTERDdsInputStreamInfo &info = self->_inputStreamInfoList[topicName];
    info.topicName = topicName;
    info.streamReaderList.push_back(streamReader);
    return area.leave() ? 1 : 0;
}

void ROUTERDdsConnection_removeStreamReader(struct ROUTERDdsConnection *self, const char *topicName,
                                            struct ROUTERDdsStreamReader *streamReader) {
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_inputStreamEA, "Input stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return;
    }
    ROUTERDdsInputStreamInfo *info = ROUTERDdsConnection_lookUpInputStreamInfo(self, topicName);
    if (info != nullptr) {
        info->streamReaderList.remove(streamReader);
    }
}

int ROUTERDdsConnection_addStreamWriter(struct ROUTERDdsConnection *self, const char *topicName,
                                        struct ROUTERDdsStreamWriter *streamWriter) {
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_outputStreamEA, "Output stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    ROUTERDdsOutputStreamInfo &info = self->_outputStreamInfoList[topicName];
    info.topicName = topicName;
    info.streamWriterList.push_back(streamWriter);
    return area.leave() ? 1 : 0;
}

int ROUTERDdsConnection_removeStreamWriter(struct ROUTERDdsConnection *self, const char *topicName,
                                           struct ROUTERDdsStreamWriter *streamWriter) {
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_outputStreamEA, "Output stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    ROUTERDdsOutputStreamInfo *info = ROUTERDdsConnection_lookUpOutputStreamInfo(self, topicName);
    if (info != nullptr) {
        info->streamWriterList.remove(streamWriter);
    }
    return area.leave() ? 1 : 0;
}

/* ---- Types and topics ---------------------------------------------------------------------- */

struct ROUTERTypeInfo *
ROUTERDdsConnection_registerType(struct ROUTERDdsConnection *self,
                                 const struct QEL_RoutingServiceStreamInfo *streamInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    const DDS_TypeCode *type =
        streamInfo->type_info.type_representation_kind ==
                QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE
            ? static_cast<const DDS_TypeCode *>(streamInfo->type_info.type_representation)
            : nullptr;
    ROUTERTypeInfo *typeInfo =
        ROUTERDdsDiscovery_assertType(&self->_discovery, streamInfo->type_info.type_name, type);
    if (typeInfo == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert type");
        return nullptr;
    }
    ROUTERLog_precondition(SUBMODULE, typeInfo->typeCode == nullptr, return nullptr);
    if (DDS_DomainParticipant_register_type_code(self->ddsParticipant,
                                                 streamInfo->type_info.type_name,
                                                 typeInfo->typeCode) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register type in participant");
        return nullptr;
    }
    return typeInfo;
}

DDS_Topic *ROUTERDdsConnection_assertTopic(struct ROUTERDdsConnection *self, const char *topicName,
                                           const struct ROUTERTypeInfo *typeInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return nullptr);
    DDS_TopicDescription *description =
        DDS_DomainParticipant_lookup_topicdescription(self->ddsParticipant, topicName);
    if (description != nullptr) {
        DDS_Topic *topic = DDS_Topic_narrow(description);
        if (topic == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "narrow topic description");
        }
        return topic;
    }
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(
        self->ddsParticipant, topicName, typeInfo->registeredTypeName.c_str(),
        DDS_TOPIC_QOS_DEFAULT, nullptr, DDS_STATUS_MASK_NONE);
    if (topic == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic");
    }
    return topic;
}

DDS_TopicDescription *ROUTERDdsConnection_assertTopicDescription(
    struct ROUTERDdsConnection *self, const char *topicName, const struct ROUTERTypeInfo *typeInfo,
    const struct ROUTERFilterDescriptor *filterDescriptor, const char *cftName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    DDS_Topic *topic = ROUTERDdsConnection_assertTopic(self, topicName, typeInfo);
    if (topic == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "topic");
        return nullptr;
    }
    if (filterDescriptor == nullptr || filterDescriptor->expressionParameters == nullptr) {
        return DDS_Topic_as_topicdescription(topic);
    }
    DDS_TopicDescription *old =
        DDS_DomainParticipant_lookup_topicdescription(self->ddsParticipant, cftName);
    if (old != nullptr) {
        DDS_ContentFilteredTopic *oldCft = DDS_ContentFilteredTopic_narrow(old);
        if (oldCft == nullptr || DDS_DomainParticipant_delete_contentfilteredtopic(
                                     self->ddsParticipant, oldCft) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "content filtered topic");
            return nullptr;
        }
    }
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic(
        self->ddsParticipant, cftName, topic, filterDescriptor->filterExpression,
        filterDescriptor->expressionParameters);
    if (cft == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "content filtered topic");
        return nullptr;
    }
    return DDS_ContentFilteredTopic_as_topicdescription(cft);
}

void ROUTERDdsConnection_checkPassthroughForPublicationType(struct ROUTERDdsConnection *self,
                                                            const char *topicName,
                                                            const DDS_TypeCode *publicationType) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, publicationType, return );
    if (topicName == nullptr) {
        return;
    }
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_inputStreamEA, "Input stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return;
    }
    ROUTERDdsInputStreamInfo *info = ROUTERDdsConnection_lookUpInputStreamInfo(self, topicName);
    if (info == nullptr) {
        return;
    }
    for (ROUTERDdsStreamReader *reader : info->streamReaderList) {
        ROUTERCfgFileTopicRoute *route =
            ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(reader->cfg);
        if (!reader->optimizeSimpleRouting ||
            (route != nullptr && route->_parent._optimizeSimpleRoutingAssignmentMode ==
                                     ROUTERValueAssignmentMode_FORCE)) {
            continue;
        }
        if (!isReaderCompatible(reader, publicationType)) {
            ROUTERDdsStreamReader_disableSimpleRouteOptimization(reader);
        }
    }
}

int ROUTERDdsConnection_anInputMatchesPublication(struct ROUTERDdsConnection *self,
                                                  const char *topicName,
                                                  const DDS_InstanceHandle_t *publication) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return 0);
    ROUTERAreaGuard area(self->adapter->_concurrency, self->_inputStreamEA, "Input stream EA.",
                         SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    const ROUTERDdsInputStreamInfo *inputs =
        ROUTERDdsConnection_lookUpInputStreamInfo(self, topicName);
    if (inputs == nullptr) {
        return 0;
    }
    for (ROUTERDdsStreamReader *input : inputs->streamReaderList) {
        if (ROUTERDdsStreamReader_matchesPublication(input, publication)) {
            return 1;
        }
    }
    return 0;
}

/* ---- Table entries ------------------------------------------------------------------------- */

QEL_RoutingServiceSessionExt *
ROUTERDdsConnection_createSession(void *connectionData,
                                  const struct QEL_RoutingServiceProperties *properties,
                                  struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERDdsSession *session = ROUTERDdsSession_new(selfOf(connectionData), properties);
    if (session == nullptr) {
        setError(env, "Session creation error");
        return nullptr;
    }
    return &session->_parent;
}

void ROUTERDdsConnection_deleteSession(void *connectionData, QEL_RoutingServiceSessionExt *session,
                                       struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, session, return );
    ROUTERDdsSession_delete(static_cast<ROUTERDdsSession *>(session->session_data));
}

QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_createStreamReader(void *connectionData, void *sessionData,
                                       const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                       const struct QEL_RoutingServiceProperties *properties,
                                       const QEL_RoutingServiceStreamReaderListenerExt *listener,
                                       struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERDdsConnection *self = selfOf(connectionData);
    if (ROUTERDdsBuiltin_isBuiltinTopic(streamInfo->stream_name)) {
        ROUTERDdsBuiltinStreamReader *builtinReader =
            ROUTERDdsBuiltin_createStreamReader(&self->_builtin, streamInfo->stream_name, listener);
        if (builtinReader == nullptr) {
            setError(env, "create built-in StreamReader error");
            return nullptr;
        }
        return &builtinReader->_parent;
    }
    ROUTERTypeInfo *typeInfo = ROUTERDdsConnection_registerType(self, streamInfo);
    if (typeInfo == nullptr) {
        setError(env, "Type registration error");
        return nullptr;
    }
    ROUTERDdsStreamReader *reader =
        ROUTERDdsStreamReader_new(self, static_cast<ROUTERDdsSession *>(sessionData), streamInfo,
                                  typeInfo, properties, listener, env);
    if (reader == nullptr) {
        setError(env, "Reader creation error");
        return nullptr;
    }
    if (!ROUTERDdsConnection_addStreamReader(self, ROUTERDdsStreamReader_getTopicName(reader),
                                             reader)) {
        setError(env, "add StreamReader");
        ROUTERDdsStreamReader_delete(reader);
        return nullptr;
    }
    if (decidePassThrough(self, reader, streamInfo)) {
        ROUTERDdsStreamReader_enableSimpleRouteOptimization(reader);
    }
    if (ROUTERDdsStreamReader_isFilterPropagationEnabled(reader->cfg) &&
        !ROUTERDdsStreamReader_enableFilterPropagation(reader)) {
        setError(env, "enable filter propagation error");
    }
    return &reader->_parent;
}

void ROUTERDdsConnection_deleteStreamReader(void *connectionData,
                                            QEL_RoutingServiceStreamReaderExt *streamReader,
                                            struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERDdsConnection *self = selfOf(connectionData);
    if (ROUTERDdsBuiltin_isBuiltinStreamReader(&self->_builtin, streamReader)) {
        ROUTERDdsBuiltin_deleteStreamReader(
            &self->_builtin,
            static_cast<ROUTERDdsBuiltinStreamReader *>(streamReader->stream_reader_data));
        return;
    }
    auto *reader = static_cast<ROUTERDdsStreamReader *>(streamReader->stream_reader_data);
    ROUTERDdsConnection_removeStreamReader(self, ROUTERDdsStreamReader_getTopicName(reader),
                                           reader);
    if (!ROUTERDdsStreamReader_disableFilterPropagation(reader)) {
        /* The engine frees the reader's input now, while the filter tracker may still name the
         * reader. */
        setError(env, "disable filter propagation error");
        ROUTERDdsStreamReader_deleteAfterSynchronization(reader);
        return;
    }
    if (!ROUTERDdsStreamReader_delete(reader)) {
        setError(env, "delete StreamReader");
    }
}

QEL_RoutingServiceStreamWriterExt *
ROUTERDdsConnection_createStreamWriter(void *connectionData, void *sessionData,
                                       const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                       const struct QEL_RoutingServiceProperties *properties,
                                       const QEL_RoutingServiceStreamWriterListenerExt *listener,
                                       struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERDdsConnection *self = selfOf(connectionData);
    ROUTERTypeInfo *typeInfo = ROUTERDdsConnection_registerType(self, streamInfo);
    if (typeInfo == nullptr) {
        setError(env, "Type registration error");
        return nullptr;
    }
    ROUTERDdsStreamWriter *writer =
        ROUTERDdsStreamWriter_new(self, static_cast<ROUTERDdsSession *>(sessionData), streamInfo,
                                  typeInfo, properties, listener, env);
    if (writer == nullptr) {
        setError(env, "Writer creation error");
        return nullptr;
    }
    return &writer->_parent;
}

void ROUTERDdsConnection_deleteStreamWriter(void *connectionData,
                                            QEL_RoutingServiceStreamWriterExt *streamWriter,
                                            struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamWriter, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    auto *writer = static_cast<ROUTERDdsStreamWriter *>(streamWriter->stream_writer_data);
    if (writer->_filterBuilder != nullptr) {
        if (!ROUTERDdsStreamWriter_disableFilterPropagation(writer)) {
            /* The engine frees the writer's port now, while the filter tracker may still name
             * the writer. */
            setError(env, "disable filter propagation error");
            ROUTERDdsStreamWriter_deleteAfterSynchronization(writer);
            return;
        }
        /* The route's inputs now get the union of the remaining outputs. */
        if (!ROUTERDdsStreamWriter_setStopBandFilter(writer)) {
            setError(env, "set stop-band filter error");
            return;
        }
        if (!ROUTERDdsStreamWriter_provideFilterToPeerInputs(writer)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "provide filter to StreamWriter's peer StreamReaders");
        }
    }
    if (!ROUTERDdsStreamWriter_delete(writer)) {
        setError(env, "delete StreamWriter");
    }
}

QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_getPubDiscoveryReader(void *connectionData,
                                          struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERDdsConnection *self = selfOf(connectionData);
    ROUTERLog_preconditionNull(SUBMODULE, self->inputStreamDiscoveryStreamReader, return nullptr);
    return &self->inputStreamDiscoveryStreamReader->_parent;
}

QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_getSubDiscoveryReader(void *connectionData,
                                          struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERDdsConnection *self = selfOf(connectionData);
    ROUTERLog_preconditionNull(SUBMODULE, self->outputStreamDiscoveryStreamReader, return nullptr);
    return &self->outputStreamDiscoveryStreamReader->_parent;
}

QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_lookUpBuiltinStreamReader(void *connectionData, const char *builtinTopicName,
                                              struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    if (builtinTopicName != nullptr &&
        std::strcmp(builtinTopicName, DDS_SERVICE_REQUEST_TOPIC_NAME) == 0) {
        return ROUTERDdsServiceRequestReader_get();
    }
    ROUTERDdsBuiltinStreamReader *reader =
        ROUTERDdsBuiltin_lookUpStreamReader(&selfOf(connectionData)->_builtin, builtinTopicName);
    if (reader != nullptr) {
        return &reader->_parent;
    }
    QEL_RoutingServiceEnvironment_set_error(env,
                                            "%s: StreamReader for built-in topic=%s not found\n",
                                            "ROUTERDdsConnection_lookUpBuiltinStreamReader",
                                            builtinTopicName != nullptr ? builtinTopicName : "");
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, env->error.message);
    return nullptr;
}

QEL_RoutingServiceTypeRepresentation
ROUTERDdsConnection_copyTypeRepresentation(void *connectionData, int,
                                           const QEL_RoutingServiceTypeRepresentation type,
                                           struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    /* Type codes live as long as the connection: they are shared, not copied. */
    return type;
}

void ROUTERDdsConnection_deleteTypeRepresentation(void *, int, QEL_RoutingServiceTypeRepresentation,
                                                  struct QEL_RoutingServiceEnvironment *) {}

const char *ROUTERDdsConnection_toString(void *connectionData,
                                         struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    return selfOf(connectionData)->_toString;
}

void ROUTERDdsConnection_update(void *entityData,
                                const struct QEL_RoutingServiceProperties *properties,
                                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, entityData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERDdsConnection *self = selfOf(entityData);
    ROUTERCfgFileParticipant *cfg = ROUTERDdsConnection_getConfigurationFromProperties(properties);
    if (cfg == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "retrieve participant configuration from properties");
        QEL_RoutingServiceEnvironment_set_error(
            env, "retrieve participant configuration from properties");
        return;
    }
    if (cfg->_isDefaultParticipantQos) {
        return;
    }
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    if (!ROUTERDdsConnection_configureParticipantQos(self, &qos, cfg)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "error configuring participant qos");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 1,
                                                         "error configuring participant qos");
    } else {
        DDS_ReturnCode_t rc = DDS_DomainParticipant_set_qos(self->ddsParticipant, &qos);
        if (rc != DDS_RETCODE_OK) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "error setting participant qos");
            QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                             "error setting participant qos");
        }
    }
    DDS_DomainParticipantQos_finalize(&qos);
}

void ROUTERDdsConnection_onSubscriptionChange(struct ROUTERDdsConnection *self,
                                              const char *topicName,
                                              const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return );
    ROUTERDdsOutputStreamInfo *info = ROUTERDdsConnection_lookUpOutputStreamInfo(self, topicName);
    if (info == nullptr) {
        return;
    }
    for (ROUTERDdsStreamWriter *writer : info->streamWriterList) {
        if (ROUTERDdsStreamWriter_matchesSubscription(writer, subscriptionHandle) &&
            !ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(
                &self->adapter->subscriptionFilterTracker, writer)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "generate subscription change event");
            return;
        }
    }
}
