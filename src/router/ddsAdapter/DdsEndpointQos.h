/* The QoS set-up a route's DataReaders and DataWriters share: the configured QoS with the service
 * kind and the route's name, the policies the discovered endpoints on the other side ask for when
 * the port follows discovery, and a running entity given the QoS an update builds. What differs
 * between the two kinds of endpoint is ROUTERDdsEndpointKind<Qos>. */
#ifndef router_ddsAdapter_DdsEndpointQos_h
#define router_ddsAdapter_DdsEndpointQos_h

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/DdsDiscovery.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsQosChange.h"

#include <cstdio>

template <typename Qos> struct ROUTERDdsEndpointKind;

template <> struct ROUTERDdsEndpointKind<DDS_DataReaderQos> {
    using Entity = DDS_DataReader;
    static constexpr unsigned int LOG_SUBMODULE = ROUTER_SUBMODULE_MASK_DDS_DISCOVERY;
    static constexpr const char *KIND = "reader";
    static constexpr const char *ENTITY = "DataReader";
    static constexpr const char *SPACED_ENTITY = "Data Reader";
    static constexpr const char *PORT = "input";
    /* A reader follows the publications of its topic. */
    static constexpr const char *FOLLOWED = "publications";
    static const ROUTERDiscoveredTopicList &followed(const ROUTERDdsConnection *connection) {
        return connection->_discovery._pubTopicList;
    }
    static const DDS_DataReaderQos *configured(ROUTERCfgFileStreamPort *port) {
        return ROUTERCfgFileStreamPort_getDataReaderQos(port);
    }
    static DDS_EntityNameQosPolicy *name(DDS_DataReaderQos *qos) { return &qos->subscription_name; }
    static void initialize(DDS_DataReaderQos *qos) { DDS_DataReaderQos_initialize(qos); }
    static void finalize(DDS_DataReaderQos *qos) { DDS_DataReaderQos_finalize(qos); }
    static DDS_ReturnCode_t copy(DDS_DataReaderQos *to, const DDS_DataReaderQos *from) {
        return DDS_DataReaderQos_copy(to, from);
    }
    static bool equals(const DDS_DataReaderQos *left, const DDS_DataReaderQos *right) {
        return DDS_DataReaderQos_equals(left, right);
    }
    static DDS_ReturnCode_t defaults(DDS_DomainParticipant *participant, DDS_DataReaderQos *qos) {
        return DDS_DomainParticipant_get_default_datareader_qos(participant, qos);
    }
    static DDS_ReturnCode_t get(DDS_DataReader *reader, DDS_DataReaderQos *qos) {
        return DDS_DataReader_get_qos(reader, qos);
    }
    static DDS_ReturnCode_t set(DDS_DataReader *reader, const DDS_DataReaderQos *qos) {
        return DDS_DataReader_set_qos(reader, qos);
    }
    static const char *immutablePolicy(const DDS_DataReaderQos *current,
                                       const DDS_DataReaderQos *wanted) {
        return ROUTERDdsQosChange_immutableReaderPolicy(current, wanted);
    }
    /* A reader's QoS is compared as the configuration builds it. */
    static DDS_ReturnCode_t completeWanted(const DDS_DataReaderQos &, DDS_DataReaderQos *,
                                           const char **) {
        return DDS_RETCODE_OK;
    }
};

template <> struct ROUTERDdsEndpointKind<DDS_DataWriterQos> {
    using Entity = DDS_DataWriter;
    static constexpr unsigned int LOG_SUBMODULE = ROUTER_SUBMODULE_MASK_DDS_ADAPTER;
    static constexpr const char *KIND = "writer";
    static constexpr const char *ENTITY = "DataWriter";
    static constexpr const char *SPACED_ENTITY = "Data Writer";
    static constexpr const char *PORT = "output";
    /* A writer follows the subscriptions of its topic. */
    static constexpr const char *FOLLOWED = "subscriptions";
    static const ROUTERDiscoveredTopicList &followed(const ROUTERDdsConnection *connection) {
        return connection->_discovery._subTopicList;
    }
    static const DDS_DataWriterQos *configured(ROUTERCfgFileStreamPort *port) {
        return ROUTERCfgFileStreamPort_getDataWriterQos(port);
    }
    static DDS_EntityNameQosPolicy *name(DDS_DataWriterQos *qos) { return &qos->publication_name; }
    static void initialize(DDS_DataWriterQos *qos) { DDS_DataWriterQos_initialize(qos); }
    static void finalize(DDS_DataWriterQos *qos) { DDS_DataWriterQos_finalize(qos); }
    static DDS_ReturnCode_t copy(DDS_DataWriterQos *to, const DDS_DataWriterQos *from) {
        return DDS_DataWriterQos_copy(to, from);
    }
    static bool equals(const DDS_DataWriterQos *left, const DDS_DataWriterQos *right) {
        return DDS_DataWriterQos_equals(left, right);
    }
    static DDS_ReturnCode_t defaults(DDS_DomainParticipant *participant, DDS_DataWriterQos *qos) {
        return DDS_DomainParticipant_get_default_datawriter_qos(participant, qos);
    }
    static DDS_ReturnCode_t get(DDS_DataWriter *writer, DDS_DataWriterQos *qos) {
        return DDS_DataWriter_get_qos(writer, qos);
    }
    static DDS_ReturnCode_t set(DDS_DataWriter *writer, const DDS_DataWriterQos *qos) {
        return DDS_DataWriter_set_qos(writer, qos);
    }
    static const char *immutablePolicy(const DDS_DataWriterQos *current,
                                       const DDS_DataWriterQos *wanted) {
        return ROUTERDdsQosChange_immutableWriterPolicy(current, wanted);
    }
    /* None asked for: the DataWriter writes the one it chose from its type. */
    static DDS_ReturnCode_t completeWanted(const DDS_DataWriterQos &current,
                                           DDS_DataWriterQos *wanted, const char **failure) {
        if (wanted->representation.value._length == 0 &&
            DDS_DataRepresentationIdSeq_copy(&wanted->representation.value,
                                             &current.representation.value) == nullptr) {
            *failure = "error copying the data representation";
            return DDS_RETCODE_OUT_OF_RESOURCES;
        }
        return DDS_RETCODE_OK;
    }
};

/* A QoS record initialized for a scope and finalized on every way out. */
template <typename Qos> class ROUTERDdsQosRecord {
public:
    ROUTERDdsQosRecord() { ROUTERDdsEndpointKind<Qos>::initialize(&value); }
    ~ROUTERDdsQosRecord() { ROUTERDdsEndpointKind<Qos>::finalize(&value); }
    ROUTERDdsQosRecord(const ROUTERDdsQosRecord &) = delete;
    ROUTERDdsQosRecord &operator=(const ROUTERDdsQosRecord &) = delete;
    Qos value;
};

/* The QoS of an endpoint of the route for the port's configuration, as creation and every update
 * build it. When the port follows discovery and the other side's topic is known, `follow(topic,
 * defaults, qos)` applies what that side asks for (the policies the configuration left at the
 * participant's `defaults`); it returns false on a failure it logged. */
template <typename Qos, typename Follow>
bool ROUTERDdsEndpointQos_configure(ROUTERDdsConnection *connection,
                                    ROUTERCfgFileRouteStreamPort *cfg,
                                    const ROUTERCfgFileTopicRoute *route, Qos *qos, Follow follow) {
    using Kind = ROUTERDdsEndpointKind<Qos>;
    ROUTERCfgFileStreamPort *port = &cfg->_parent;
    if (Kind::copy(qos, Kind::configured(port)) != DDS_RETCODE_OK) {
        char step[32];
        std::snprintf(step, sizeof(step), "copy %s qos", Kind::KIND);
        ROUTERLog_exception(Kind::LOG_SUBMODULE, QEL_LOG_ANY_FAILURE_s, step);
        return false;
    }
    qos->service.kind =
        static_cast<DDS_ServiceQosPolicyKind>(connection->adapter->_property.serviceKind);
    if (!ROUTERDdsAdapter_setupEntityNameQosPolicy(
            Kind::name(qos), route->_parent.fullName != nullptr ? route->_parent.fullName : "")) {
        ROUTERLog_exception(Kind::LOG_SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set default entity name");
        return false;
    }
    if (!port->autoConfigureQos) {
        return true;
    }
    const ROUTERDiscoveredTopic *topic = nullptr;
    if (!ROUTERDdsDiscovery_lookUpTopicForAutoQos(port, &Kind::followed(connection),
                                                  cfg->streamName, Kind::FOLLOWED, &topic)) {
        return false;
    }
    if (topic == nullptr) {
        return true;
    }
    ROUTERDdsQosRecord<Qos> defaults;
    Kind::defaults(connection->ddsParticipant, &defaults.value);
    return follow(*topic, defaults.value, qos);
}

/* Gives a running endpoint the QoS the configuration now builds (`build(wanted)`, false on a
 * failure it logged): the policies a running entity can change are changed; another one is
 * refused naming it, unless the port follows discovery: `remake(wanted)` then makes the entity
 * again with the new QoS. `applied(wanted)` sees the QoS the entity took. A failure is logged and
 * set in env. */
template <typename Qos, typename Build, typename Remake, typename Applied>
bool ROUTERDdsEndpointQos_apply(typename ROUTERDdsEndpointKind<Qos>::Entity *entity,
                                const ROUTERCfgFileRouteStreamPort *cfg, Build build, Remake remake,
                                Applied applied, QEL_RoutingServiceEnvironment *env) {
    using Kind = ROUTERDdsEndpointKind<Qos>;
    char text[160];
    const char *failure = nullptr;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    ROUTERDdsQosRecord<Qos> wanted, current;
    if (!build(&wanted.value)) {
        std::snprintf(text, sizeof(text), "error configuring %s QoS", Kind::KIND);
        rc = DDS_RETCODE_ERROR;
    } else if ((rc = Kind::get(entity, &current.value)) != DDS_RETCODE_OK) {
        std::snprintf(text, sizeof(text), "error getting %s QoS", Kind::SPACED_ENTITY);
    } else if ((rc = Kind::completeWanted(current.value, &wanted.value, &failure)) !=
               DDS_RETCODE_OK) {
        std::snprintf(text, sizeof(text), "%s", failure);
    } else if (!Kind::equals(&current.value, &wanted.value)) {
        const char *policy = Kind::immutablePolicy(&current.value, &wanted.value);
        if (policy == nullptr) {
            rc = Kind::set(entity, &wanted.value);
            std::snprintf(text, sizeof(text), "error updating %s QoS", Kind::SPACED_ENTITY);
        } else if (cfg->_parent.autoConfigureQos) {
            char made[64];
            std::snprintf(made, sizeof(made), "%s made again for a new ", Kind::ENTITY);
            ROUTERLog_local(Kind::LOG_SUBMODULE, QEL_LOG_ANY_ss, made, policy);
            rc = remake(&wanted.value);
            std::snprintf(text, sizeof(text), "error making the %s again for a new %s",
                          Kind::SPACED_ENTITY, policy);
        } else {
            rc = DDS_RETCODE_IMMUTABLE_POLICY;
            std::snprintf(text, sizeof(text), "the %s policy of a running %s's %s cannot change",
                          policy, Kind::PORT, Kind::ENTITY);
        }
    }
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_warn(Kind::LOG_SUBMODULE, QEL_LOG_ANY_s, text);
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc, "%s", text);
        return false;
    }
    applied(wanted.value);
    return true;
}

#endif /* router_ddsAdapter_DdsEndpointQos_h */
