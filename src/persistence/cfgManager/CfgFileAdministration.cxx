/*
 * Holds the administration settings of a persistence service, either filled while its XML element
 * is parsed or made without a document. In the parsed case
 * PERSISTENCECfgFileAdministration_new_dom() ties the object to its element, the end-element
 * callback stores the domain id, and the QoS getters later look up children of that element on
 * each call. Nothing of the QoS is cached here, so the XML tree must outlive the use of the
 * getters. The `_init` mark guards against initializing or finalizing twice.
 */
#include "persistence/cfgManager/CfgFileAdministration.h"

#include "ddsxml/QosProvider.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/PersistenceLog.h"

#include <climits>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Common lookup behind the QoS getters. With two tags, a single search accepts either one, so the
// position in the document decides; preferredQosChild() instead searches twice so that the tag
// decides.
DDS_XMLObject *qosChild(const PERSISTENCECfgFileAdministration *self, const char *tag,
                        const char *otherTag) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, tag, otherTag);
}

// The preferred tag first, else the older one, whatever their order in the document.
DDS_XMLObject *preferredQosChild(const PERSISTENCECfgFileAdministration *self,
                                 const char *preferred, const char *older) {
    // With `reader_qos` written before `datareader_qos`, this first search still finds the latter;
    // the older tag is used only when the preferred one is absent.
    DDS_XMLObject *child = qosChild(self, preferred, nullptr);
    return child != nullptr ? child : qosChild(self, older, nullptr);
}

/* Made from the configuration document, or (`xmlObject` NULL) for a service started without
 * one. */
PERSISTENCECfgFileAdministration *newAdministration(DDS_XMLObject *xmlObject) {
    // The initializer and its argument are handed over together, so both ways of making the object
    // share the same defaults.
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PERSISTENCECfgFileAdministration object",
        qel::osapi::OutOfMemory::namedWithSize(PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz,
                                               "PERSISTENCECfgFileAdministration object"),
        PERSISTENCECfgFileAdministration_initialize, xmlObject);
}

} // namespace

extern "C" {

int PERSISTENCECfgFileAdministration_initialize(struct PERSISTENCECfgFileAdministration *self,
                                                DDS_XMLObject *xmlObject) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // An object already initialized keeps its settings and the call counts as a success. The mark
    // is read before anything is written, so the memory must hold a defined `_init` beforehand.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    self->_xmlObject = xmlObject;
    self->_inDom = xmlObject != nullptr ? 1 : 0;
    // Must follow the memset: 0 is a valid domain id, so "not set" needs a negative value, which
    // the end of the `administration` element tests for.
    self->domainId = -1;
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

void *PERSISTENCECfgFileAdministration_new_dom(void *classData, DDS_XMLObject *xmlObject,
                                               struct DDS_XMLContext *context) {
    (void)classData;
    (void)context;
    // An element is required here; objects without one are made by
    // PERSISTENCECfgFileAdministration_new().
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    return newAdministration(xmlObject);
}

struct PERSISTENCECfgFileAdministration *PERSISTENCECfgFileAdministration_new(void) {
    return newAdministration(nullptr);
}

// Called as elements close. Children close before their parent, so when `administration` itself
// ends, a `domain_id` inside it has already been handled and a negative id means there was none.
// Other tags are ignored here.
void PERSISTENCECfgFileAdministration_onEndElement(void *xmlObject, const char *tagName,
                                                   const char *elementText,
                                                   struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, elementText, return );
    auto *self = static_cast<PERSISTENCECfgFileAdministration *>(xmlObject);
    if (std::strcmp(tagName, "domain_id") == 0) {
        // A separate context keeps the conversion's error apart from the parser's, which is then
        // told through PERSISTENCECfgFileXml_parseError() with a message naming the domain id.
        struct DDS_XMLContext conversion = DDS_XML_CONTEXT_INITIALIZER;
        const DDS_UnsignedLong domainId =
            DDS_XMLHelper_str_to_unsigned_int(elementText, &conversion);
        // A domain id beyond the signed range would be stored negative, as if none were given.
        if (conversion.error || domainId > static_cast<DDS_UnsignedLong>(INT_MAX)) {
            PERSISTENCECfgFileXml_parseError(context, "invalid domain ID");
            return;
        }
        self->domainId = static_cast<DDS_DomainId_t>(domainId);
    } else if (std::strcmp(tagName, "administration") == 0 && self->domainId < 0) {
        PERSISTENCECfgFileXml_parseError(context, "domain ID must be specified for administration");
    }
}

DDS_XMLObject *
PERSISTENCECfgFileAdministration_getQos(const struct PERSISTENCECfgFileAdministration *self,
                                        const char *qosTag) {
    PERSISTENCELog_preconditionNull(SUBMODULE, qosTag, return nullptr);
    return qosChild(self, qosTag, nullptr);
}

// The two participant tags rank equally, so the first in the document is used, unlike the reader
// and writer tags below.
const struct DDS_DomainParticipantQos *PERSISTENCECfgFileAdministration_getDdsParticipantQos(
    const struct PERSISTENCECfgFileAdministration *self) {
    DDS_XMLObject *qos = qosChild(self, "domain_participant_qos", "participant_qos");
    return qos != nullptr ? DDS_XMLParticipantQos_get_dds_qos(qos) : nullptr;
}

const struct DDS_PublisherQos *PERSISTENCECfgFileAdministration_getDdsPublisherQos(
    const struct PERSISTENCECfgFileAdministration *self) {
    DDS_XMLObject *qos = qosChild(self, "publisher_qos", nullptr);
    return qos != nullptr ? DDS_XMLPublisherQos_get_dds_qos(qos) : nullptr;
}

const struct DDS_SubscriberQos *PERSISTENCECfgFileAdministration_getDdsSubscriberQos(
    const struct PERSISTENCECfgFileAdministration *self) {
    DDS_XMLObject *qos = qosChild(self, "subscriber_qos", nullptr);
    return qos != nullptr ? DDS_XMLSubscriberQos_get_dds_qos(qos) : nullptr;
}

// The result points to what the XML object returns for its QoS, not to a copy made here.
const struct DDS_DataReaderQos *PERSISTENCECfgFileAdministration_getDdsDataReaderQos(
    const struct PERSISTENCECfgFileAdministration *self) {
    DDS_XMLObject *qos = preferredQosChild(self, "datareader_qos", "reader_qos");
    return qos != nullptr ? DDS_XMLDataReaderQos_get_dds_qos(qos) : nullptr;
}

const struct DDS_DataWriterQos *PERSISTENCECfgFileAdministration_getDdsDataWriterQos(
    const struct PERSISTENCECfgFileAdministration *self) {
    DDS_XMLObject *qos = preferredQosChild(self, "datawriter_qos", "writer_qos");
    return qos != nullptr ? DDS_XMLDataWriterQos_get_dds_qos(qos) : nullptr;
}

// Only drops the reference to the XML object, which is not freed here. The changed mark makes a
// second call return early and lets the object be initialized again.
void PERSISTENCECfgFileAdministration_finalize(struct PERSISTENCECfgFileAdministration *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    self->_xmlObject = nullptr;
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

void PERSISTENCECfgFileAdministration_delete(struct PERSISTENCECfgFileAdministration *dp) {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), dp,
                             PERSISTENCECfgFileAdministration_finalize);
}

} // extern "C"
