/*
 * Holds the monitoring settings of a service: defaults are set first, then the monitoring element
 * overrides what it mentions, and entities later take over what they did not set themselves. The
 * record keeps a pointer to its XML element, because DataWriter QoS are read from it per topic on
 * demand. Participant and publisher QoS are read once, during parsing. A record must be
 * initialized before it is parsed or copied into, and the element must outlive the DataWriter QoS
 * reads.
 */
#include "router/config/CfgFileMonitoring.h"

#include "router/config/CfgFileAdministration.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The array size comes from ROUTER_XML_MONITORING_TAG_COUNT, so a new tag needs a new count: one
// too many does not compile, and one too few leaves a null entry at the end.
const char *const ROUTER_XML_MONITORING_TAGS[ROUTER_XML_MONITORING_TAG_COUNT] = {
    "enabled",
    "domain_id",
    "ignore_initialization_failure",
    "status_publication_period",
    "statistics_sampling_period",
    "domain_participant_qos",
    "participant_qos",
    "publisher_qos",
    "datawriter_qos"};

// Sets the values that hold when the configuration is silent: status every 5 seconds, sampling
// every second, initialization failures ignored, monitoring disabled and domain 0, the last two
// from the zeroing.
int ROUTERCfgFileMonitoring_initialize(struct ROUTERCfgFileMonitoring *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::memset(self, 0, sizeof *self);
    self->publishStatusPeriod = {5, 0};
    self->statsSamplingPeriod = {1, 0};
    self->ignoreInitializationFailure = DDS_BOOLEAN_TRUE;
    self->sharedParticipantRef = DDS_String_dup(ROUTER_MONITORING_SHARED_PARTICIPANT_NAME);
    if (self->sharedParticipantRef == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "set monitoring participant ref");
        goto done;
    }
    if (DDS_DomainParticipantQos_initialize(&self->participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "Default Participant QoS");
        goto done;
    }
    // Monitoring types are large; their type codes must fit in discovery.
    self->participantQos.resource_limits.type_code_max_serialized_length = 4096;
    if (DDS_PublisherQos_initialize(&self->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "Default Publisher QoS");
        goto done;
    }
    return 1;
done:
    // The record was zeroed before the first step, so finalize meets either a built member or
    // zeros, wherever the failure came.
    ROUTERCfgFileMonitoring_finalize(self);
    return 0;
}

// Each child is optional, and an absent one leaves the field as it was: a default, or the copied
// live value in an update. Failures of the simple values go to done, which reports child; the
// later steps return directly, because child no longer is the element that failed.
int ROUTERCfgFileMonitoring_parse(struct ROUTERCfgFileMonitoring *self,
                                  QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    self->xmlMonitoring = element;
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "enabled");
    if (child != nullptr) {
        // Records that the setting was stated, which the value alone cannot tell: false may be the
        // default or may have been written.
        self->_enabledPresent = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlBoolean_getValue(child, &self->enabled)) {
            goto done;
        }
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "domain_id");
    if (child != nullptr && !ROUTERXmlInt_getValue(child, &self->domainId)) {
        goto done;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "ignore_initialization_failure");
    if (child != nullptr && !ROUTERXmlBoolean_getValue(child, &self->ignoreInitializationFailure)) {
        goto done;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "status_publication_period");
    if (child != nullptr && !ROUTERXmlDuration_getValue(child, &self->publishStatusPeriod)) {
        goto done;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "statistics_sampling_period");
    if (child != nullptr && !ROUTERXmlDuration_getValue(child, &self->statsSamplingPeriod)) {
        goto done;
    }
    if (!parseHistoricalStatistics(&self->statistics, element)) {
        return 0;
    }
    {
        // In an update of the service the QoS start from the live values copied into this
        // record, so that the update keeps what it does not mention.
        const QELXMLUTILSObject *service = QELXMLUTILSObject_getParent(element);
        // The live QoS is attached to the QoS element as user data, where
        // ROUTERCfgFileParser_getEntityQos finds it and uses it as the base. This has to happen
        // before the two QoS reads below.
        if (service != nullptr && ROUTERXmlObject_getUpdateTarget(service) != nullptr) {
            QELXMLUTILSObject *qos =
                QELXMLUTILSObject_getFirstChildWithTag(element, "domain_participant_qos");
            if (qos == nullptr) {
                qos = QELXMLUTILSObject_getFirstChildWithTag(element, "participant_qos");
            }
            if (qos != nullptr && !attachUserData(qos, &self->participantQos)) {
                return 0;
            }
            qos = QELXMLUTILSObject_getFirstChildWithTag(element, "publisher_qos");
            if (qos != nullptr && !attachUserData(qos, &self->publisherQos)) {
                return 0;
            }
        }
    }
    if (!ROUTERCfgFileParser_getParticipantQos(&self->participantQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "monitoring participant QoS");
        return 0;
    }
    if (!ROUTERCfgFileParser_getPublisherQos(&self->publisherQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "monitoring publisher QoS");
        return 0;
    }
    {
        // The writers read their QoS per topic when monitoring starts, if it does; reading it
        // now makes a value no writer can have stop the load.
        struct DDS_DataWriterQos writerQos;
        DDS_DataWriterQos_initialize(&writerQos);
        // The null filter reads the QoS without a topic. The values are thrown away; only success
        // or failure counts, and the finalize comes before the test so that both paths release the
        // QoS.
        const int read = ROUTERCfgFileParser_getDataWriterQos(&writerQos, element, nullptr);
        DDS_DataWriterQos_finalize(&writerQos);
        if (!read) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "monitoring writer QoS");
            return 0;
        }
    }
    return 1;
done:
    logParseFailure(child);
    return 0;
}

// Takes over the settings but not the XML element pointer or the shared participant name, which
// stay those of the destination. The plain fields are copied first, so after a failed QoS copy the
// destination already holds them.
struct ROUTERCfgFileMonitoring *
ROUTERCfgFileMonitoring_copy(struct ROUTERCfgFileMonitoring *self,
                             const struct ROUTERCfgFileMonitoring *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    self->ignoreInitializationFailure = source->ignoreInitializationFailure;
    self->publishStatusPeriod = source->publishStatusPeriod;
    self->statsSamplingPeriod = source->statsSamplingPeriod;
    self->enabled = source->enabled;
    self->statistics = source->statistics;
    self->domainId = source->domainId;
    if (DDS_DomainParticipantQos_copy(&self->participantQos, &source->participantQos) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "monitoring participant QoS");
        return nullptr;
    }
    if (DDS_PublisherQos_copy(&self->publisherQos, &source->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "monitoring publisher QoS");
        return nullptr;
    }
    return self;
}

// The XML element is not released, since the record merely points into the document.
void ROUTERCfgFileMonitoring_finalize(struct ROUTERCfgFileMonitoring *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    DDS_DomainParticipantQos_finalize(&self->participantQos);
    DDS_PublisherQos_finalize(&self->publisherQos);
    DDS_String_free(self->sharedParticipantRef);
    self->sharedParticipantRef = nullptr;
}

// Each setting is inherited by itself: with a service period of 5 seconds, an entity that states
// only enabled keeps its enabled and gets the 5 seconds. Statistics are taken as one block, so an
// entity with its own block inherits none of its parts.
void ROUTERCfgFileMonitoring_configureEntityMonitoring(
    const struct ROUTERCfgFileMonitoring *self, struct ROUTERCfgFileEntityMonitoring *entity) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, entity, return );
    if (!entity->pubPeriodPresent) {
        entity->publishStatusPeriod = self->publishStatusPeriod;
    }
    if (!entity->statsSamplingPeriodPresent) {
        entity->statsSamplingPeriod = self->statsSamplingPeriod;
    }
    if (!entity->statistics.present) {
        entity->statistics = self->statistics;
    }
    if (!entity->enabledPresent) {
        entity->enabled = self->enabled;
    }
    // Copied without a presence test, so the service's value holds for each entity.
    entity->ignoreInitializationFailure = self->ignoreInitializationFailure;
}

int ROUTERCfgFileMonitoring_getDataWriterQos(const struct ROUTERCfgFileMonitoring *self,
                                             struct DDS_DataWriterQos *qos, const char *topicName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    if (self->xmlMonitoring == nullptr) {
        // No monitoring element means nothing to apply, which counts as success.
        return 1;
    }
    if (!ROUTERCfgFileParser_getDataWriterQos(qos, self->xmlMonitoring, topicName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "monitoring writer QoS");
        return 0;
    }
    return 1;
}

} // extern "C"
