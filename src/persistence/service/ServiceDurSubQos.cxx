/* The QoS of a service participant's endpoints of durable-subscription declarations: the reader
 * of what applications declare and, with durable subscriptions synchronised, the writer that
 * passes the declarations on to the other services. */
#include "persistence/service/ServiceParticipant.h"

#include "dds/DomainParticipant.h"
#include "ddsxml/XmlParser.h"
#include "odbc/RtpsGuid.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/service/ServiceTopic.h"
#include "xtypes/Md5.hpp"

#include <cstring>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

/* The MD5 of the participant's fully qualified name followed by `suffix`: the same at every
 * start, so the endpoint keeps its identity (and its history file) across restarts. False,
 * logged, for a name no stored row can hold. */
bool endpointGuid(struct PERSISTENCEServiceParticipant *self, const char *suffix,
                  DDS_GUID_t *guid) {
    const struct PERSISTENCECfgFileParticipant *cfg = PERSISTENCEServiceParticipant_getCfg(self);
    const char *name = cfg != nullptr && cfg->_xmlObject != nullptr
                           ? DDS_XMLObject_get_fully_qualified_name(cfg->_xmlObject)
                           : nullptr;
    if (name == nullptr || std::strlen(name) > PERSISTENCE_DATABASE_NAME_MAX) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "get fully qualified name");
        return false;
    }
    const std::string text = std::string(name) + suffix;
    const auto digest =
        qel::xtypes::md5(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    std::memcpy(guid->value, digest.data(), sizeof(guid->value));
    return true;
}

} // namespace

extern "C" {

int PERSISTENCEServiceParticipant_configureDurableSubscriptionWriterQos(
    struct PERSISTENCEServiceParticipant *self, const struct PERSISTENCEDatabaseManager *dbManager,
    struct DDS_DataWriterQos *writerQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, writerQos, return 0);
    DDS_DomainParticipant *participant = PERSISTENCEServiceParticipant_getFirstParticipant(self);
    if (participant == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "Participants");
        return 0;
    }
    struct DDS_DataWriterQos *qos = writerQos;
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->resource_limits.max_samples_per_instance = 1;
    qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    qos->protocol.serialize_key_with_dispose = DDS_BOOLEAN_TRUE;
    qos->destination_order.kind = DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    qos->writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    /* Its own reader of the declarations does not read it back (see the reader's QoS). */
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    if (!endpointGuid(self, "DurSubWriter", &qos->protocol.virtual_guid)) {
        return 0;
    }
    MIGRtpsGuid rtpsGuid;
    PERSISTENCE_guidToRtpsGuid(&qos->protocol.virtual_guid, &rtpsGuid);
    char guidText[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtpsGuid, guidText);
    if (!PERSISTENCEServiceTopic_configureServiceWriterHistory(qos, participant, dbManager,
                                                               guidText)) {
        return 0;
    }
    /* The other services learn the declaring application's identity of each declaration from
     * these records, and drop the copies of what they read from it already. */
    if (DDS_PropertyQosPolicyHelper_assert_property(&qos->property,
                                                    DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1",
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "property");
        return 0;
    }
    return 1;
}

int PERSISTENCEServiceParticipant_configureDurableSubscriptionReaderQos(
    struct PERSISTENCEServiceParticipant *self, struct DDS_DataReaderQos *readerQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, readerQos, return 0);
    if (PERSISTENCEServiceParticipant_getFirstParticipant(self) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "List of participants");
        return 0;
    }
    struct DDS_DataReaderQos *qos = readerQos;
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->resource_limits.max_samples_per_instance = 1;
    qos->protocol.propagate_dispose_of_unregistered_instances = DDS_BOOLEAN_TRUE;
    qos->destination_order.kind = DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    /* A service's reader: it never gets what the participant's own writer of the declarations
     * writes again. */
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    if (!endpointGuid(self, "DurSubReader", &qos->protocol.virtual_guid)) {
        return 0;
    }
    /* No reader-state file: what the reader processed of each declaration is in the stored
     * declarations themselves (see ServiceDurSubReaderState.h). */
    if (DDS_PropertyQosPolicyHelper_add_property(&qos->property,
                                                 "dds.data_reader.state.filter_redundant_samples",
                                                 "1", DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "property");
        return 0;
    }
    return 1;
}

} // extern "C"
