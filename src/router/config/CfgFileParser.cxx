/*
 * Loads XML documents into one merged configuration tree and builds typed objects on its elements.
 * A load parses the text, merges it into the root, expands variables, checks names, converts the
 * QoS parts for the DDS XML parser and runs the handlers registered by tag; services wait until
 * one is selected by name. QoS values are read through temporary profiles in a second, DDS-owned
 * tree. Entities can later be added, updated beside their live element, deleted or saved. The
 * parser record owns both trees, and each element's objects must go before the element itself.
 */
#include "router/config/CfgFileParser.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileHelpers.h"

#include "ddsxml/DistLogXmlConfig.h"
#include "ddsxml/Messages.h"
#include "ddsxml/QosProvider.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "osapi/Utility.h"
#include "qel/routing/RoutingService.h"
#include "router/config/CfgFileParserPrivate.hpp"
#include "router/config/CfgFileResources.h"
#include "router/config/CfgFileUpdateTargets.h"
#include "router/config/CfgFileXml.h"
#include "router/config/ProductInfo.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"
#include "xml/Globals.h"
#include "xml/Messages.h"
#include "xml/Parser.h"
#include "xml/SaveContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#define SUBMODULE ROUTER_SUBMODULE_MASK_PARSER

extern "C" {

// These names are the keys under which ROUTERCfgFileParser_initializeGlobals registers the
// definition texts, so they are identifiers of in-memory resources.
const char *const ROUTER_QEL_TOPIC_TYPES_DEFINITIONS_XSD_FILE_NAME =
    "definitions/qel_dds_topic_types_definitions.xsd";
const char *const ROUTER_QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD_FILE_NAME =
    "definitions/qel_dds_qos_profiles_definitions.xsd";
const char *const ROUTER_QEL_DDS_PROFILES_DEFINITIONS_XSD_FILE_NAME =
    "definitions/qel_dds_profiles_definitions.xsd";
const char *const ROUTER_QEL_DIST_LOGGER_DEFINITIONS_XSD_FILE_NAME =
    "definitions/qel_dist_logger_definitions.xsd";
const char *const ROUTER_SERVICE_COMMON_DEFINITIONS_XSD_FILE_NAME =
    "definitions/qel_service_common_definitions.xsd";
const char *const ROUTER_XML_SUPPORT_DEFAULT_CONFIGURATION_FILE_NAME = "QEL_ROUTING_SERVICE.xml";
const char *const ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME = "USER_ROUTING_SERVICE.xml";
// The library that receives generated profiles. The generator, the lookups and the base_name of
// updates all use this name, and they must agree on it.
const char *const ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME = "#qel.routing_service.qos_library";

// Pairs a validation root tag with a schema type. The tags do not all occur in configurations: an
// input is checked as route_input or topic_route_input depending on its parent, which
// ROUTERCfgFileParser_findValidationRootTag decides. A tag which that function can return needs a
// row here. Some rows share a type, such as auto_route_input and auto_route_output.
const struct QELXMLUTILSValidationRoot
    ROUTER_XML_SUPPORT_VALIDATION_ROOTS[ROUTER_XML_SUPPORT_VALIDATION_ROOT_COUNT] = {
        {"qos_library", "qosLibrary"},
        {"types", "routerTypes"},
        {"routing_service", "routingService"},
        {"routing_service_update", "routingServiceUpdate"},
        {"domain_route", "domainRoute"},
        {"domain_route_update", "domainRouteUpdate"},
        {"participant", "domainRouteParticipant"},
        {"participant_update", "domainRouteParticipantUpdate"},
        {"connection", "domainRouteConnection"},
        {"connection_update", "domainRouteConnectionUpdate"},
        {"session", "routerSession"},
        {"session_update", "routerSessionUpdate"},
        {"auto_route", "autoRoute"},
        {"auto_route_update", "autoRouteUpdate"},
        {"auto_topic_route", "autoTopicRoute"},
        {"auto_topic_route_update", "autoTopicRouteUpdate"},
        {"route", "route"},
        {"route_update", "routeUpdate"},
        {"topic_route", "topicRoute"},
        {"topic_route_update", "topicRouteUpdate"},
        {"route_input", "routeInput"},
        {"route_input_update", "routeInputUpdate"},
        {"route_output", "routeOutput"},
        {"route_output_update", "routeOutputUpdate"},
        {"auto_route_input", "autoRouteStreamPort"},
        {"auto_route_input_update", "autoRouteStreamPortUpdate"},
        {"auto_route_output", "autoRouteStreamPort"},
        {"auto_route_output_update", "autoRouteStreamPortUpdate"},
        {"topic_route_input", "topicRouteInput"},
        {"topic_route_input_update", "topicRouteInputUpdate"},
        {"topic_route_output", "topicRouteOutput"},
        {"topic_route_output_update", "topicRouteOutputUpdate"},
        {"auto_topic_route_input", "autoTopicRouteInput"},
        {"auto_topic_route_input_update", "autoTopicRouteInputUpdate"},
        {"auto_topic_route_output", "autoTopicRouteOutput"},
        {"auto_topic_route_output_update", "autoTopicRouteOutputUpdate"},
        {"input_transformation", "inputTransformation"},
        {"input_transformation_update", "inputTransformationUpdate"},
        {"output_transformation", "outputTransformation"},
        {"output_transformation_update", "outputTransformationUpdate"},
};

} // extern "C"

using router::config::ParserPrivate;
using router::config::privateOf;

namespace {

// One provider for the whole process, shared by all parsers and read and written without a lock.
ROUTERXmlSupport_TypeProviderFnc g_typeProviderFnc = nullptr;

// Parameter names that ROUTERCfgFileParser_generateNativeExtensionObject hands to the stylesheet;
// they have to match the names the stylesheet declares.
const char *const kQosLibraryParam = "ROUTER_XMLSUPPORT_QOS_LIBRARY_NAME_PARAM";
const char *const kQosProfileParam = "ROUTER_XMLSUPPORT_QOS_PROFILE_NAME_PARAM";
const char *const kQosTopicFilterParam = "ROUTER_XMLSUPPORT_QOS_TOPIC_FILTER_NAME_PARAM";
// Names a user environment property holding the path of a stylesheet that
// ROUTERCfgFileParser_processDom applies to each document before anything else.
const char *const kPreprocessProperty = "qel.routing_service.preprocess.xslt.path";
const char *const kPropertyPrefix = "qel.routing_service.";

// Size in bytes of each path buffer in ROUTERCfgFileParser_loadStandardQosFiles, terminator
// included.
const int kQosPathMax = 4096;

const char *textOr(const char *text) {
    return text != nullptr ? text : "";
}

// Forgets every update copy within (or targeting an element within) a subtree about to go.
void forgetSubtree(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *subtree) {
    // The private data is missing when its allocation failed during initialization; then nothing
    // was recorded either.
    ParserPrivate *data = privateOf(self);
    if (data == nullptr) {
        return;
    }
    // Climbs the parent links until it meets the subtree's root, which itself counts as inside.
    // The links must still exist, so this has to run before the subtree is freed.
    auto inSubtree = [subtree](const QELXMLUTILSObject *element) {
        for (; element != nullptr; element = QELXMLUTILSObject_getParent(element)) {
            if (element == subtree) {
                return true;
            }
        }
        return false;
    };
    // An entry maps an update copy to its target and goes when either end is in the subtree: a
    // kept entry would hold a pointer to a freed element. The erase returns the next position, so
    // the iterator advances in the else branch only.
    for (auto it = data->updateTargets.begin(); it != data->updateTargets.end();) {
        if (inSubtree(it->first) || inSubtree(it->second)) {
            it = data->updateTargets.erase(it);
        } else {
            ++it;
        }
    }
    // A load in progress walks this list, and ROUTERCfgFileParser_processDom deletes what is in it
    // after a failure, so a deleted element must not stay listed.
    data->newChildren.erase(
        std::remove_if(data->newChildren.begin(), data->newChildren.end(), inSubtree),
        data->newChildren.end());
    // A stale address here could later match a new element at the same place and make it pass for
    // a default service.
    std::erase_if(data->defaultServices, inSubtree);
}

// Frees a root that may hold configuration objects.
void freeRoot(struct ROUTERCfgFileParser *self) {
    if (self->_xmlRoot == nullptr) {
        return;
    }
    // The objects go first, found through the tags and user data of the elements; then the records
    // that point into the tree; the tree itself is last.
    ROUTERCfgFileParser_finalizeExtensions(self, self->_xmlRoot);
    forgetSubtree(self, self->_xmlRoot);
    QELXMLUTILSParser_freeDom(self->_xmlRoot);
    self->_xmlRoot = nullptr;
}

// The QoS step of the root: only what the current load added is converted.
int generateRootQos(struct ROUTERCfgFileParser *self) {
    // Collects the new top-level variables, types and QoS libraries in a temporary document and
    // converts that. Converting the whole root instead would hand over once more what earlier
    // loads already gave to the DDS parser.
    ParserPrivate *data = privateOf(self);
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseString("<dds/>");
    if (document == nullptr) {
        return 0;
    }
    const char *version = QELXMLUTILSObject_getAttribute(self->_xmlRoot, "version");
    if (version != nullptr) {
        QELXMLUTILSObject_setAttribute(document, "version", version);
    }
    // The QoS parser names the file of what it refuses from the document's source: the file
    // the copied elements share, when they do.
    std::string source;
    bool oneSource = true;
    for (QELXMLUTILSObject *child : data->newChildren) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        if (std::strcmp(tag, "configuration_variables") != 0 && std::strcmp(tag, "types") != 0 &&
            std::strcmp(tag, "qos_library") != 0) {
            continue;
        }
        if (QELXMLUTILSObject_copyAsChild(document, child) == nullptr) {
            QELXMLUTILSParser_freeDom(document);
            return 0;
        }
        const char *path = QELXMLUTILSObject_getSourcePath(child);
        // Stays true while all copied elements name one file. For a.xml, a.xml it ends true with
        // source a.xml; for a.xml, b.xml the second step makes it false, and the conjunction keeps
        // it false afterwards.
        oneSource = oneSource && (source.empty() || source == path);
        source = path;
    }
    if (oneSource && !source.empty() &&
        !QELXMLUTILSObject_setSourcePath(document, source.c_str())) {
        QELXMLUTILSParser_freeDom(document);
        return 0;
    }
    // The temporary document carries the parser as its user data, as the real root does.
    if (!router::config::attachUserData(document, self)) {
        QELXMLUTILSParser_freeDom(document);
        return 0;
    }
    // The result is kept in the DDS tree, so the temporary document can go whether or not the
    // conversion worked.
    const int ok = ROUTERCfgFileParser_generateNativeExtensionObject(self, document, nullptr);
    QELXMLUTILSParser_freeDom(document);
    return ok;
}

// Work done for a dds root on each load: schema check, one-time version report, QoS conversion and
// the link back to the parser. The visitor pass has already expanded the variables, so the schema
// check sees their values.
int rootSteps(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *root) {
    // The root passed in is the merged one, so with validation on a second load checks the earlier
    // content again together with its own.
    if (self->property->enforce_xsd_validation &&
        ROUTERXmlObject_getUpdateTarget(root) == nullptr &&
        !QELXMLUTILSValidator_validate(self->_xmlInfrastructure._xsdValidator, root)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s,
                            QELXMLUTILSObject_getTagName(root));
        return 0;
    }
    struct QEL_RoutingServiceVersion version;
    ROUTERXmlUtils_getVersion(root, &version);
    // Reported for the first document alone; later loads of the same parser stay quiet about the
    // version.
    if (!self->_isVersionDetected) {
        char text[ROUTER_VERSION_TEXT_MAX];
        ROUTER_versionToString(&version, text);
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_ss, "configuration detected as version=", text);
        self->_isVersionDetected = 1;
    }
    if (!generateRootQos(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate QoS");
        return 0;
    }
    return router::config::attachUserData(root, self) ? 1 : 0;
}

// Membership is by element address. The set is filled by ROUTERCfgFileParser_processDom and
// cleaned by forgetSubtree, so it names live elements.
bool isDefaultService(const struct ROUTERCfgFileParser *self, const QELXMLUTILSObject *element) {
    return privateOf(self)->defaultServices.count(element) != 0;
}

// Null until a QoS root exists and a first profile has been generated; callers have to allow for
// that.
DDS_XMLObject *generatedLibrary(const struct ROUTERCfgFileParser *self) {
    if (self->_xmlDdsQosRoot == nullptr) {
        return nullptr;
    }
    return DDS_XMLObject_get_child(self->_xmlDdsQosRoot, ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME);
}

// Does nothing when the library or the profile is absent, so cleanup paths can call it without
// knowing how far the generation came.
void deleteGeneratedProfile(struct ROUTERCfgFileParser *self, const QELXMLUTILSObject *element) {
    DDS_XMLObject *library = generatedLibrary(self);
    if (library == nullptr) {
        return;
    }
    char name[256];
    // The profile is named by the element's address, printed the same way here, in the generator
    // and in the lookup; changing the format in one place breaks the match. Addresses can be
    // reused after an element is freed, so a leftover profile could be found for an unrelated
    // element.
    std::snprintf(name, sizeof name, "%p", static_cast<const void *>(element));
    if (DDS_XMLObject *profile = DDS_XMLObject_get_child(library, name)) {
        ROUTERXmlUtils_deleteDdsXmlObject(self->_xmlDdsParser, profile);
    }
}

// Getters and copies of each QoS kind, with the parser's function types.
void *participantGetter(DDS_XMLObject *object) {
    return DDS_XMLParticipantQos_get_dds_qos(object);
}
// The void pointers let one function, ROUTERCfgFileParser_getEntityQos, serve every QoS kind. The
// compiler cannot check the pairing, so a getter must be passed with the copy of the same kind and
// a destination of that type.
DDS_ReturnCode_t participantCopy(void *destination, const void *source) {
    return DDS_DomainParticipantQos_copy(static_cast<DDS_DomainParticipantQos *>(destination),
                                         static_cast<const DDS_DomainParticipantQos *>(source));
}
void *publisherGetter(DDS_XMLObject *object) {
    return DDS_XMLPublisherQos_get_dds_qos(object);
}
DDS_ReturnCode_t publisherCopy(void *destination, const void *source) {
    return DDS_PublisherQos_copy(static_cast<DDS_PublisherQos *>(destination),
                                 static_cast<const DDS_PublisherQos *>(source));
}
void *subscriberGetter(DDS_XMLObject *object) {
    return DDS_XMLSubscriberQos_get_dds_qos(object);
}
DDS_ReturnCode_t subscriberCopy(void *destination, const void *source) {
    return DDS_SubscriberQos_copy(static_cast<DDS_SubscriberQos *>(destination),
                                  static_cast<const DDS_SubscriberQos *>(source));
}
void *readerGetter(DDS_XMLObject *object) {
    return DDS_XMLDataReaderQos_get_dds_qos(object);
}
DDS_ReturnCode_t readerCopy(void *destination, const void *source) {
    return DDS_DataReaderQos_copy(static_cast<DDS_DataReaderQos *>(destination),
                                  static_cast<const DDS_DataReaderQos *>(source));
}
void *writerGetter(DDS_XMLObject *object) {
    return DDS_XMLDataWriterQos_get_dds_qos(object);
}
DDS_ReturnCode_t writerCopy(void *destination, const void *source) {
    return DDS_DataWriterQos_copy(static_cast<DDS_DataWriterQos *>(destination),
                                  static_cast<const DDS_DataWriterQos *>(source));
}

// A route's output unregisters its instances when it goes, and routes unregisters as they came:
// neither disposes on its own. Its DataWriter disposes on unregistering only where the
// configuration states it.
void *outputWriterGetter(DDS_XMLObject *object) {
    DDS_DataWriterQos *qos = DDS_XMLDataWriterQos_get_dds_qos(object);
    // Nothing to correct when the value is already false, or when there is no QoS at all; the
    // caller deals with a null.
    if (qos == nullptr || !qos->writer_data_lifecycle.autodispose_unregistered_instances) {
        return qos;
    }
    struct DDS_DataWriterQos stated;
    DDS_DataWriterQos_initialize(&stated);
    // Starting from false, the value turns true only if resolving the configuration over it sets
    // it. When the XML is silent, the true that came from the defaults becomes false; when the XML
    // states true, it stays true.
    stated.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    if (DDS_XMLDataWriterQos_resolve_over(object, &stated) == DDS_RETCODE_OK) {
        // Writes into the record of the generated profile, which ROUTERCfgFileParser_getEntityQos
        // copies from and then deletes, so the change reaches just that copy. If the resolving
        // fails, the value stays as read.
        qos->writer_data_lifecycle.autodispose_unregistered_instances =
            stated.writer_data_lifecycle.autodispose_unregistered_instances;
    }
    DDS_DataWriterQos_finalize(&stated);
    return qos;
}

} // namespace

extern "C" {

/* ---- Globals ------------------------------------------------------------------------------- */

int ROUTERCfgFileParser_initializeGlobals(void) {
    if (!QELXMLUTILSGlobals_initialize()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QELXMLUTILSGlobals");
        return 0;
    }
    // Each text is an array of string pieces with its count. The table keeps name, pieces and
    // count together, so another definition needs one more row and no more code.
    const struct {
        const char *name;
        const char *const *pieces;
        int count;
    } definitions[] = {
        {ROUTER_QEL_TOPIC_TYPES_DEFINITIONS_XSD_FILE_NAME, QEL_DDS_TOPIC_TYPES_DEFINITIONS_XSD,
         QEL_DDS_TOPIC_TYPES_DEFINITIONS_XSD_COUNT},
        {ROUTER_QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD_FILE_NAME,
         QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD, QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD_COUNT},
        {ROUTER_QEL_DDS_PROFILES_DEFINITIONS_XSD_FILE_NAME, QEL_DDS_PROFILES_DEFINITIONS_XSD,
         QEL_DDS_PROFILES_DEFINITIONS_XSD_COUNT},
        {ROUTER_QEL_DIST_LOGGER_DEFINITIONS_XSD_FILE_NAME, QEL_DIST_LOGGER_DEFINITIONS_XSD,
         QEL_DIST_LOGGER_DEFINITIONS_XSD_COUNT},
        {ROUTER_SERVICE_COMMON_DEFINITIONS_XSD_FILE_NAME, ROUTER_SERVICE_COMMON_XSD,
         ROUTER_SERVICE_COMMON_XSD_COUNT},
    };
    for (const auto &definition : definitions) {
        if (!QELXMLUTILSGlobals_registerStringResource(definition.name, definition.pieces,
                                                       definition.count)) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s,
                                definition.name);
            // Undoes the global initialization, so after a failure the caller must not call
            // ROUTERCfgFileParser_finalizeGlobals as well.
            QELXMLUTILSGlobals_finalize();
            return 0;
        }
    }
    return 1;
}

void ROUTERCfgFileParser_finalizeGlobals(void) {
    QELXMLUTILSGlobals_finalize();
}

// Replaces the earlier provider without keeping it; null removes it.
void ROUTERXmlSupport_setTypeProviderFnc(ROUTERXmlSupport_TypeProviderFnc provider) {
    g_typeProviderFnc = provider;
}

ROUTERXmlSupport_TypeProviderFnc ROUTERXmlSupport_getTypeProviderFnc(void) {
    return g_typeProviderFnc;
}

/* ---- Infrastructure and variable expander -------------------------------------------------- */

int ROUTERXMLSupportInfrastructure_initialize(struct ROUTERXMLSupportInfrastructure *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Null members tell finalize what was not built yet, which lets each failure below share one
    // exit.
    std::memset(self, 0, sizeof *self);
    self->_xsdValidator = QELXMLUTILSValidator_newFromStringArray(ROUTER_XSD, ROUTER_XSD_COUNT);
    if (self->_xsdValidator == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "xsd QELXMLUTILSValidator");
        goto done;
    }
    // The table above gives the validator the element tags it may start from, which validateEntity
    // relies on when it renames an element to such a tag.
    if (!QELXMLUTILSValidator_addValidationRootElements(self->_xsdValidator,
                                                        ROUTER_XML_SUPPORT_VALIDATION_ROOTS,
                                                        ROUTER_XML_SUPPORT_VALIDATION_ROOT_COUNT)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "validation roots");
        goto done;
    }
    // This stylesheet turns configuration elements into a document for the DDS XML parser;
    // ROUTERCfgFileParser_generateNativeExtensionObject runs it for each QoS read.
    self->_toQosLibraryTransformer =
        QELXMLUTILSTransformer_newFromStringArray(ROUTER_XSLT_TO_QOS, ROUTER_XSLT_TO_QOS_COUNT);
    if (self->_toQosLibraryTransformer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "to QosLibrary QELXMLUTILSTransfomer");
        goto done;
    }
    return 1;
done:
    ROUTERXMLSupportInfrastructure_finalize(self);
    return 0;
}

// Tests and clears each member, so it works on a partly built record and may run again after
// initialize has already cleaned up.
void ROUTERXMLSupportInfrastructure_finalize(struct ROUTERXMLSupportInfrastructure *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_xsdValidator != nullptr) {
        QELXMLUTILSValidator_delete(self->_xsdValidator);
        self->_xsdValidator = nullptr;
    }
    if (self->_toQosLibraryTransformer != nullptr) {
        QELXMLUTILSTransformer_delete(self->_toQosLibraryTransformer);
        self->_toQosLibraryTransformer = nullptr;
    }
}

// Adapter from the expander's untyped dictionary to the property lookup. The dictionary must be
// the user environment that ROUTERXmlVariableExpansor_initialize registered with it.
static const char *userEnvironmentLookUp(const void *dictionary, const char *name) {
    return QEL_RoutingServiceProperties_lookup_property(
        static_cast<const struct QEL_RoutingServiceProperties *>(dictionary), name);
}

// Sets up two sources of variable values: the caller's user environment and the
// configuration_variables found in XML, kept in a property set of its own. An existing root can
// seed the second. On failure the record is left as it is, and the parser's finalize releases it.
int ROUTERXmlVariableExpansor_initialize(struct ROUTERXmlVariableExpansor *self,
                                         const struct QEL_RoutingServiceProperties *userEnvironment,
                                         QELXMLUTILSObject *existingRoot) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::memset(self, 0, sizeof *self);
    if (!QEL_RoutingServiceProperties_initialize(&self->_xmlUserEnv)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "xml user environment");
        return 0;
    }
    // Without a user environment the lookup function is null too, so userEnvironmentLookUp never
    // gets a null dictionary. The environment is passed by pointer and has to live as long as the
    // expander.
    QELXMLUTILSVariableExpansor_initialize(&self->_expansor, userEnvironment,
                                           userEnvironment != nullptr ? userEnvironmentLookUp
                                                                      : nullptr,
                                           ROUTERXmlVariableExpansor_getVarValue);
    if (existingRoot != nullptr) {
        for (QELXMLUTILSObject *child =
                 QELXMLUTILSObject_getFirstChildWithTag(existingRoot, "configuration_variables");
             child != nullptr;
             child = QELXMLUTILSObject_getNextSiblingWithTag(child, "configuration_variables")) {
            if (!ROUTERXmlProperty_parse(child, &self->_xmlUserEnv)) {
                ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds,
                                    QELXMLUTILSObject_getLineNumber(child),
                                    QELXMLUTILSObject_getTagName(child));
                return 0;
            }
        }
    }
    // Lets a document walk use this record directly as a visitor, with the record itself as the
    // visitor's data.
    self->_visitor.visitorData = self;
    self->_visitor.visit = ROUTERXmlVariableExpansor_visit;
    return 1;
}

void ROUTERXmlVariableExpansor_finalize(struct ROUTERXmlVariableExpansor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    QELXMLUTILSVariableExpansor_finalize(&self->_expansor);
    QEL_RoutingServiceProperties_finalize(&self->_xmlUserEnv);
}

const char *ROUTERXmlVariableExpansor_getVarValue(struct QELXMLUTILSVariableExpansor *self,
                                                  const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    // The XML utilities' expander is the first field of ours.
    auto *expansor = reinterpret_cast<struct ROUTERXmlVariableExpansor *>(self);
    // Reads the values collected from XML so far. A definition met later in a walk is not yet
    // known here.
    return QEL_RoutingServiceProperties_lookup_property(&expansor->_xmlUserEnv, name);
}

// Handles one element: a top-level configuration_variables element first adds its definitions to
// the XML values, then the element itself is expanded. A use visited before its definition is
// therefore expanded without it.
int ROUTERXmlVariableExpansor_visit(void *data, QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    auto *self = static_cast<struct ROUTERXmlVariableExpansor *>(data);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    // Only a direct child of the root counts: its parent exists and has no parent of its own. The
    // same tag deeper in the tree is an ordinary element.
    const bool isVariables =
        parent != nullptr && QELXMLUTILSObject_getParent(parent) == nullptr &&
        std::strcmp(QELXMLUTILSObject_getTagName(element), "configuration_variables") == 0;
    // The order of the two operands matters: definitions are read before the expansion of the same
    // element, and a failed read skips the expansion.
    if ((isVariables && !ROUTERXmlProperty_parse(element, &self->_xmlUserEnv)) ||
        !QELXMLUTILSVariableExpansor_expand(&self->_expansor, element)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds,
                            QELXMLUTILSObject_getLineNumber(element),
                            QELXMLUTILSObject_getTagName(element));
        return 0;
    }
    return 1;
}

/* ---- Creation and deletion ----------------------------------------------------------------- */

struct ROUTERCfgFileParser *
ROUTERCfgFileParser_newWithParams(const struct QEL_RoutingServiceProperty *property,
                                  unsigned int serviceKind, const char *executablePath) {
    ROUTERLog_preconditionNull(SUBMODULE, property, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, executablePath, return nullptr);
    // The parser keeps the property and path pointers instead of copies, so both must stay valid
    // until the parser is deleted.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERCfgFileParser",
                                 ROUTERCfgFileParser_initialize, property, serviceKind,
                                 executablePath);
}

// Shortcut for a routing service that looks for its default files relative to the current
// directory.
struct ROUTERCfgFileParser *
ROUTERCfgFileParser_new(const struct QEL_RoutingServiceProperty *property) {
    return ROUTERCfgFileParser_newWithParams(property, QEL_ROUTING_SERVICE_KIND_ROUTING, ".");
}

// Builds the parser in dependency order and then loads the default files, so a success means that
// those were parsed too. On failure everything built so far is released here, and the caller gets
// 0.
int ROUTERCfgFileParser_initialize(struct ROUTERCfgFileParser *self,
                                   const struct QEL_RoutingServiceProperty *property,
                                   unsigned int serviceKind, const char *executablePath) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, executablePath, return 0);
    // Finalize decides by null pointers what there is to release, so the record has to be zeroed
    // before the first step that can fail.
    std::memset(self, 0, sizeof *self);
    // Done before any failure can occur, because finalize walks this list without a further test.
    REDAInlineList_init(&self->_registeredExtensions);
    self->property = property;
    self->executablePath = executablePath;
    self->_serviceKind = serviceKind;
    self->_isVersionDetected = 0;
    // Holds the update targets, the children of the current load and the default services.
    // Document processing uses it without a null test, so it has to exist before any load.
    self->_private = qel::osapi::allocateObject<ParserPrivate>(ROUTERLog_path(SUBMODULE));
    if (self->_private == nullptr) {
        goto done;
    }
    self->_xmlDdsParser = DDS_XMLParser_new();
    if (self->_xmlDdsParser == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS_XMLParser");
        goto done;
    }
    // ROUTERXmlDomLock takes and gives this mutex. The functions here do not lock it themselves.
    self->_xmlMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_xmlMutex == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "XML DOM Mutex");
        goto done;
    }
    // Errors of the distributed logger section are sent to ROUTERCfgFileParser_parserLogError, so
    // they appear in this module's log format.
    self->_distLogExtensionClass =
        QEL_DL_XMLConfig_createXMLExtensionClass(ROUTERCfgFileParser_parserLogError);
    if (self->_distLogExtensionClass == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATE_s,
                            "XML class extension <distributed_logger>");
        goto done;
    }
    if (DDS_XMLParser_register_extension_class(self->_xmlDdsParser, self->_distLogExtensionClass) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register XML extension class\n");
        // Destroyed and cleared here, because finalize destroys the class only after unregistering
        // it, and this one was never registered.
        QEL_DL_XMLConfig_destroyXMLExtensionClass(self->_distLogExtensionClass);
        self->_distLogExtensionClass = nullptr;
        goto done;
    }
    // Must come before the first load: a walk creates objects just for tags that are registered
    // when it runs.
    if (!ROUTERCfgFileParser_registerBuiltinExtensions(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "register built-in parser extesions");
        goto done;
    }
    if (!ROUTERXmlVariableExpansor_initialize(&self->_variableExpansor, &property->user_environment,
                                              nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "variable expansor visitor");
        goto done;
    }
    if (!ROUTERXMLSupportInfrastructure_initialize(&self->_xmlInfrastructure)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "XML support infrastructure");
        goto done;
    }
    // Loaded ahead of the files, so the DDS tree already holds the built-in profiles when the
    // documents below are converted into it.
    if (DDS_QosProvider_load_builtin_profilesI(self->_xmlDdsParser, &self->_xmlDdsQosRoot) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load builtin Qos Profiles");
        goto done;
    }
    // The flag skips both groups of files. With it clear, the QoS files are loaded for every
    // service kind and the service configuration files for the routing kind alone.
    if (!property->skip_default_files) {
        if (!ROUTERCfgFileParser_loadStandardQosFiles(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load standard QoS files");
            goto done;
        }
        if (serviceKind == QEL_ROUTING_SERVICE_KIND_ROUTING &&
            !ROUTERCfgFileParser_loadDefaultFiles(self, executablePath)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load default config files");
            goto done;
        }
    }
    return 1;
done:
    // The members are released by the same code as in a normal end, which copes with a partly
    // built parser.
    ROUTERCfgFileParser_finalize(self);
    return 0;
}

// Releases in the reverse of how things depend on one another: the trees first, then the handlers
// and the extension class, and then the parser they are registered with. Pointers are cleared
// along the way, as the record itself may outlive the call.
void ROUTERCfgFileParser_finalize(struct ROUTERCfgFileParser *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_xmlDdsParser != nullptr && self->_xmlDdsQosRoot != nullptr) {
        // Freeing the DDS tree needs the DDS parser, so it happens before that parser is deleted.
        DDS_XMLParser_free_dom(self->_xmlDdsParser, self->_xmlDdsQosRoot);
    }
    self->_xmlDdsQosRoot = nullptr;
    // Has to run before the extensions are unregistered: each object is deleted through the
    // handler found by its element's tag, and without the handler it would be left behind.
    freeRoot(self);
    // Takes the first entry until none is left. This ends because tag names are unique in the
    // list: the lookup by the entry's own tag finds that same entry and removes it.
    while (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_registeredExtensions)) {
        ROUTERCfgFileParser_unregisterExtension(
            self, reinterpret_cast<struct ROUTERXmlObjectExtension *>(node)->tagName);
    }
    if (self->_distLogExtensionClass != nullptr) {
        // The class is destroyed only when the DDS parser has let go of it; otherwise the parser
        // would be left with a pointer to a destroyed class.
        if (self->_xmlDdsParser != nullptr &&
            DDS_XMLParser_unregister_extension_class(
                self->_xmlDdsParser, self->_distLogExtensionClass) == DDS_RETCODE_OK) {
            QEL_DL_XMLConfig_destroyXMLExtensionClass(self->_distLogExtensionClass);
        }
        self->_distLogExtensionClass = nullptr;
    }
    if (self->_xmlDdsParser != nullptr) {
        DDS_XMLParser_delete(self->_xmlDdsParser);
        self->_xmlDdsParser = nullptr;
    }
    if (self->_xmlMutex != nullptr) {
        QELOsapiSemaphore_delete(self->_xmlMutex);
        self->_xmlMutex = nullptr;
    }
    ROUTERXmlVariableExpansor_finalize(&self->_variableExpansor);
    ROUTERXMLSupportInfrastructure_finalize(&self->_xmlInfrastructure);
    // Last, because freeRoot cleans up the records in the private data when it drops the tree.
    qel::osapi::freeObject(privateOf(self));
    self->_private = nullptr;
}

// Runs finalize on the record before its memory is released; together with ROUTERCfgFileParser_new
// this is the pair that owns a heap-allocated parser.
void ROUTERCfgFileParser_delete(struct ROUTERCfgFileParser *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERCfgFileParser_finalize);
}

// Callback for the distributed logger's XML code. The function name is not used, the line goes
// into the log message, and a null message is logged as an empty text.
void ROUTERCfgFileParser_parserLogError(const char *message, const char *function, int line) {
    (void)function;
    ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss, line,
                        "distributed_logger", textOr(message));
}

/* ---- Loading ------------------------------------------------------------------------------- */

} // extern "C"

namespace {

// Processes a parsed document and releases it, unless it became the root.
int processParsed(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *document) {
    // Settles who owns the document. A first document becomes the root and stays, while one that
    // was merged into an existing root, or replaced by its transformed form, is released here.
    const int ok = ROUTERCfgFileParser_processDom(self, document);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "process DOM");
    }
    // Compared after the processing, because that step is what may turn the document into the
    // root.
    if (document != self->_xmlRoot) {
        QELXMLUTILSParser_freeDom(document);
    } else if (!ok) {
        freeRoot(self); // a first document that fails leaves no root behind
    }
    return ok;
}

} // namespace

extern "C" {

// Parses the given group of URLs into one document and processes it as a single load. A failure
// takes out what the load added, and earlier loads remain.
int ROUTERCfgFileParser_loadUrlGroup(struct ROUTERCfgFileParser *self, const char *urlGroup) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, urlGroup, return 0);
    ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_URL_GROUP_s, urlGroup);
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseUrlGroupList(urlGroup);
    if (document == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse URL group");
        return 0;
    }
    return processParsed(self, document);
}

// Takes the document as an array of pieces that are parsed as one text, so an element may run
// across two pieces. A count of zero or less is refused.
int ROUTERCfgFileParser_loadString(struct ROUTERCfgFileParser *self, const char **strings,
                                   DDS_Long count) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, strings, return 0);
    ROUTERLog_precondition(SUBMODULE, count <= 0, return 0);
    ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "load configuration from string");
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseStringArray(strings, count);
    if (document == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML string");
        return 0;
    }
    return processParsed(self, document);
}

/* Strips what no document may carry: update targets are known to the parser only. */
static int stripUntrusted(void *, QELXMLUTILSObject *element) {
    // Run on each element of an incoming document before it reaches the tree. The result is that
    // of the attribute removal and goes back to the walk.
    return QELXMLUTILSObject_removeAttribute(element, ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME);
}

// Turns a parsed document into live configuration: optional transformation, root tag check, merge
// into the root, then the walks that expand and build. The caller keeps ownership of the document
// it passed, unless that became the root. Up to the merge a failure leaves the parser as it was;
// after it, the code at done takes the additions out again.
int ROUTERCfgFileParser_processDom(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *document) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, document, return 0);
    QELXMLUTILSObject *processed = document;
    int ok = 0;
    // The path is looked up again for each document, so the stylesheet applies to the default
    // files as well as to the user's.
    const char *xsltPath = QEL_RoutingServiceProperties_lookup_property_with_prefix(
        &self->property->user_environment, kPropertyPrefix, kPreprocessProperty);
    if (xsltPath != nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_ss,
                       "applying pre-preprocessing xslt from file=", xsltPath);
        QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromFile(xsltPath);
        if (transformer == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "load pre-processing xslt from file=", xsltPath);
            return 0;
        }
        // The transformation gives a tree of its own. From here on processed and document may
        // differ, and the exits have to free processed where it does not become the root.
        processed = QELXMLUTILSTransformer_transform(transformer, document);
        QELXMLUTILSTransformer_delete(transformer);
        if (processed == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "error applying pre-processing xslt from file", xsltPath);
            return 0;
        }
    }
    // Checked on the transformed tree, so a stylesheet may turn a document with another root into
    // a dds document.
    if (std::strcmp(QELXMLUTILSObject_getTagName(processed), "dds") != 0) {
        ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds,
                            QELXMLUTILSObject_getLineNumber(processed),
                            QELXMLUTILSObject_getTagName(processed));
        if (processed != document) {
            QELXMLUTILSParser_freeDom(processed);
        }
        return 0;
    }
    {
        struct QELXMLUTILSVisitor strip = {nullptr, stripUntrusted};
        QELXMLUTILSVisitor_visit(&strip, processed);
    }
    ParserPrivate *data = privateOf(self);
    // Starts the list for this load. It decides which children get their QoS converted and which
    // are taken out again after a failure.
    data->newChildren.clear();
    // The first document is adopted as the root, and all its children are new.
    if (self->_xmlRoot == nullptr) {
        self->_xmlRoot = processed;
        // The configuration objects find their parser through the root.
        if (!router::config::attachUserData(self->_xmlRoot, self)) {
            goto done;
        }
        for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(processed);
             child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
            data->newChildren.push_back(child);
        }
    } else {
        // Remembers the last child before the merge, so that the new ones can be told apart
        // afterwards. With A and B in the root and C and D merged in, last is B and the list
        // becomes C, D.
        QELXMLUTILSObject *last = nullptr;
        for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(self->_xmlRoot);
             child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
            last = child;
        }
        if (!QELXMLUTILSParser_mergeRoot(self->_xmlRoot, processed)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "merge root");
            goto done;
        }
        // An empty root had no last child, so then everything in it is new.
        for (QELXMLUTILSObject *child = last != nullptr
                                            ? QELXMLUTILSObject_getNextSibling(last)
                                            : QELXMLUTILSObject_getFirstChild(self->_xmlRoot);
             child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
            data->newChildren.push_back(child);
        }
    }
    // Marks the services of the default files, so that visitXmlObject can later drop them in
    // favour of a definition with the same name. The mark has to be set before the walk below,
    // which already consults it.
    if (data->loadingDefaultFiles) {
        for (QELXMLUTILSObject *child : data->newChildren) {
            if (std::strcmp(QELXMLUTILSObject_getTagName(child), "routing_service") == 0) {
                data->defaultServices.insert(child);
            }
        }
    }
    // Walks the whole merged root, not just the additions. Elements that already have an object
    // are recognized by their user data and are not built again.
    if (!ROUTERCfgFileParser_initializeExtensionsExt(self, self->_xmlRoot)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "parser extensions");
        goto done;
    }
    ok = 1;
done:
    // Applies when the document was merged into an older root. A first document that fails is
    // dropped as a whole instead, below or in processParsed.
    if (!ok && processed != self->_xmlRoot) {
        // Take out what this document added, so a failed load leaves no part of it behind.
        std::vector<QELXMLUTILSObject *> added = data->newChildren;
        // The loop runs over a copy, because ROUTERCfgFileParser_deleteEntity removes each element
        // from newChildren while it works.
        for (QELXMLUTILSObject *child : added) {
            ROUTERCfgFileParser_deleteEntity(self, child);
        }
    }
    // The pointers are of use during this load only, and elements may be deleted afterwards.
    data->newChildren.clear();
    if (!ok && processed != document && processed == self->_xmlRoot) {
        // A transformed first document is the root itself: one that fails leaves no root behind.
        freeRoot(self);
    } else if (processed != document && processed != self->_xmlRoot) {
        QELXMLUTILSParser_freeDom(processed);
    }
    return ok;
}

// Loads up to three sources in a fixed order: the profile file of the installation, the URL group
// from the environment, and the user's profile file in the working directory. A source that is not
// there is skipped, but one that is there and fails to load ends the call with 0.
int ROUTERCfgFileParser_loadStandardQosFiles(struct ROUTERCfgFileParser *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The buffers are on the heap, three times 4096 bytes, and are released on each return path.
    std::vector<char> value(kQosPathMax);
    std::vector<char> path(kQosPathMax);
    std::vector<char> normalized(kQosPathMax);
    if (QELOsapi_envVarOrFileGet(value.data(), kQosPathMax, "VOXAHOME", 0) != nullptr) {
        // A path that does not fit is an error and is not loaded in a shortened form.
        if (!QELOsapiUtility_snprintf(path.data(), kQosPathMax,
                                      "%s/resource/xml/VOXA_QOS_PROFILES.xml", value.data())) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "populating the path to VOXA_QOS_PROFILES.xml");
            return 0;
        }
        if (QELOsapiFile_exists(path.data())) {
            const char *load = path.data();
            // A path that cannot be normalized is logged and then loaded as it was built, so this
            // step never prevents the load.
            if (QELOsapiUtility_normalizePath(normalized.data(), kQosPathMax, path.data())) {
                load = normalized.data();
            } else {
                ROUTERLog_exception(SUBMODULE, QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s,
                                    path.data());
            }
            if (!ROUTERCfgFileParser_loadUrlGroup(self, load)) {
                ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, load);
                return 0;
            }
        }
    }
    // Taken as a URL group and passed on without a test for existence, so a file named there but
    // missing is left to the load to judge.
    if (QELOsapi_envVarOrFileGet(value.data(), kQosPathMax, "VOXA_QOS_PROFILES", 0) != nullptr) {
        if (!ROUTERCfgFileParser_loadUrlGroup(self, value.data())) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "load group url=", value.data());
            return 0;
        }
    }
    // Relative name, so it depends on the directory the process runs in.
    if (QELOsapiFile_exists("USER_QOS_PROFILES.xml")) {
        const char *load = "USER_QOS_PROFILES.xml";
        if (QELOsapiUtility_normalizePath(normalized.data(), kQosPathMax, load)) {
            load = normalized.data();
        } else {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, load);
        }
        if (!ROUTERCfgFileParser_loadUrlGroup(self, load)) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, load);
            return 0;
        }
    }
    return 1;
}

// Loads the default configuration found for the executable and then the user's file from the
// working directory. Neither has to exist: a missing one is logged as a warning, and the call
// still returns 1.
int ROUTERCfgFileParser_loadDefaultFiles(struct ROUTERCfgFileParser *self,
                                         const char *executablePath) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, executablePath, return 0);
    // The services these loads define give way to later definitions of the same name.
    struct DefaultFilesScope {
        ParserPrivate *data;
        // Clears the mark on each way out, including the failing ones. If it stayed set, services
        // of later loads would also be recorded as defaults and could be replaced silently.
        ~DefaultFilesScope() { data->loadingDefaultFiles = false; }
    } scope{privateOf(self)};
    scope.data->loadingDefaultFiles = true;
    char path[ROUTER_UTILS_DEFAULT_FILE_PATH_MAX];
    if (!ROUTERUtils_findDefaultFile(path, executablePath,
                                     ROUTER_XML_SUPPORT_DEFAULT_CONFIGURATION_FILE_NAME)) {
        return 0;
    }
    // An empty path reports that no file was found, which differs from the failed search above
    // that returns 0.
    if (path[0] != '\0') {
        if (!ROUTERCfgFileParser_loadUrlGroup(self, path)) {
            ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_PARSE_FILE_FAILURE_s, path);
            return 0;
        }
    } else {
        ROUTERLog_warn(SUBMODULE, QEL_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s,
                       ROUTER_XML_SUPPORT_DEFAULT_CONFIGURATION_FILE_NAME);
    }
    // Also loaded under the default mark, so a service in it replaces one of the same name from
    // the first file and can itself be replaced by a later load.
    if (QELOsapiFile_exists(ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME)) {
        if (!ROUTERCfgFileParser_loadUrlGroup(self,
                                              ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME)) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_FILE_s,
                                ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME);
            return 0;
        }
    } else {
        ROUTERLog_warn(SUBMODULE, QEL_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s,
                       ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME);
    }
    return 1;
}

/* ---- Registry ------------------------------------------------------------------------------ */

struct ROUTERXmlObjectExtension *
ROUTERCfgFileParser_registerExtension(struct ROUTERCfgFileParser *self, const char *tagName,
                                      ROUTERXmlObjectExtension_NewObjectFcn newObject,
                                      ROUTERXmlObjectExtension_SetUpObjectFcn setUpObject,
                                      ROUTERXmlObjectExtension_DeleteObjectFcn deleteObject) {
    // Adds a handler for a tag and returns the entry, which the parser owns. The set-up function
    // is the one argument that may be null, as not every object needs a step after its children.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, tagName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, newObject, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, deleteObject, return nullptr);
    // Unique tags matter beyond the lookup: finalize removes entries by tag and relies on finding
    // the very entry it started from.
    if (ROUTERCfgFileParser_lookUpExtension(self, tagName) != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "an extension already exists with name=", tagName);
        return nullptr;
    }
    auto *entry = qel::osapi::allocateObject<ROUTERXmlObjectExtension>(ROUTERLog_path(SUBMODULE));
    if (entry == nullptr) {
        return nullptr;
    }
    // The entry keeps its own copy, so the caller's string may go after the call.
    entry->tagName = DDS_String_dup(tagName);
    if (entry->tagName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(tagName)));
        QELOsapiHeap_free(entry);
        return nullptr;
    }
    entry->newObject = newObject;
    entry->setUpObject = setUpObject;
    entry->deleteObject = deleteObject;
    REDAInlineListNode_init(&entry->_node);
    // Linked in after every field is set. The node is the entry's first part, which is what allows
    // the lookup to cast a node back to its entry.
    REDAInlineList_addNodeToBackEA(&self->_registeredExtensions, &entry->_node);
    return entry;
}

// Removes the handler for future walks. Objects it created are not touched, and afterwards nothing
// here can delete them by tag, so the elements using the tag must be finalized first. An unknown
// tag is ignored.
void ROUTERCfgFileParser_unregisterExtension(struct ROUTERCfgFileParser *self,
                                             const char *tagName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, tagName, return );
    struct ROUTERXmlObjectExtension *entry = ROUTERCfgFileParser_lookUpExtension(self, tagName);
    if (entry == nullptr) {
        return;
    }
    // The tag copy is freed only now, after its last use: finalize passes the entry's own string
    // as tagName.
    REDAInlineList_removeNodeEA(&self->_registeredExtensions, &entry->_node);
    DDS_String_free(entry->tagName);
    QELOsapiHeap_free(entry);
}

// A linear search with an exact comparison. It runs for each element walked, and returns null for
// tags that are plain XML without an object.
struct ROUTERXmlObjectExtension *
ROUTERCfgFileParser_lookUpExtension(const struct ROUTERCfgFileParser *self, const char *tagName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, tagName, return nullptr);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_registeredExtensions);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        auto *entry = reinterpret_cast<struct ROUTERXmlObjectExtension *>(node);
        if (std::strcmp(entry->tagName, tagName) == 0) {
            return entry;
        }
    }
    return nullptr;
}

/* ---- Walks --------------------------------------------------------------------------------- */

int ROUTERCfgFileParser_visitXmlObject(void *data, QELXMLUTILSObject *element) {
    // Prepares one element before any object is built: it expands variables, lets later services
    // replace default ones, assigns names and refuses duplicates. The data pointer is the parser,
    // given by ROUTERCfgFileParser_initializeExtensionsExt.
    ROUTERLog_preconditionNull(SUBMODULE, data, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    auto *self = static_cast<struct ROUTERCfgFileParser *>(data);
    // The attribute is removed here too, since snippets for new entities and updates reach this
    // walk without passing through ROUTERCfgFileParser_processDom.
    QELXMLUTILSObject_removeAttribute(element, ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME);
    // Expansion comes first, so the name checks below compare expanded names.
    if (!ROUTERXmlVariableExpansor_visit(&self->_variableExpansor, element)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds,
                            QELXMLUTILSObject_getLineNumber(element),
                            QELXMLUTILSObject_getTagName(element));
        return 0;
    }
    const char *tag = QELXMLUTILSObject_getTagName(element);
    // Names are checked for elements that get an object; the rest of the XML needs no more than
    // the expansion.
    if (ROUTERCfgFileParser_lookUpExtension(self, tag) == nullptr) {
        return 1;
    }
    QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    // A root has no siblings to compare with.
    if (parent == nullptr) {
        return 1;
    }
    const QELXMLUTILSObject *target = ROUTERCfgFileParser_getUpdateTarget(self, element);
    // Services of the default files give way to later definitions of the same name (an update
    // copy is no definition).
    if (target == nullptr && std::strcmp(tag, "routing_service") == 0 &&
        QELXMLUTILSObject_getName(element) != nullptr) {
        const char *name = QELXMLUTILSObject_getName(element);
        QELXMLUTILSObject *sibling = QELXMLUTILSObject_getFirstChild(parent);
        while (sibling != nullptr && sibling != element) {
            // Fetched before the possible deletion, because a deleted sibling has no next link to
            // follow any more.
            QELXMLUTILSObject *next = QELXMLUTILSObject_getNextSibling(sibling);
            const char *siblingName = QELXMLUTILSObject_getName(sibling);
            // Tag, name and the default mark must all agree. A service of the same name from an
            // ordinary load is kept and makes the duplicate check below fail instead.
            if (std::strcmp(QELXMLUTILSObject_getTagName(sibling), "routing_service") == 0 &&
                siblingName != nullptr && std::strcmp(siblingName, name) == 0 &&
                isDefaultService(self, sibling)) {
                ROUTERCfgFileParser_deleteEntity(self, sibling);
            }
            sibling = next;
        }
    }
    ROUTERXmlUtils_setAutoName(element);
    // Read again after the automatic naming, since an element without a name may have received
    // one.
    const char *name = QELXMLUTILSObject_getName(element);
    // Comparing with earlier siblings is enough, as a pair is found when the later one is visited.
    // Tags are not compared: a session named main clashes with an earlier connection named main
    // when both share a parent. The line logged is that of the earlier element.
    for (QELXMLUTILSObject *sibling = QELXMLUTILSObject_getFirstChild(parent);
         sibling != nullptr && sibling != element;
         sibling = QELXMLUTILSObject_getNextSibling(sibling)) {
        const char *siblingName = QELXMLUTILSObject_getName(sibling);
        // An update copy keeps the name of the element it updates.
        if (sibling != target && name != nullptr && siblingName != nullptr &&
            std::strcmp(siblingName, name) == 0) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_ALREADY_EXISTS_ds,
                                QELXMLUTILSObject_getLineNumber(sibling), name);
            return 0;
        }
    }
    return 1;
}

// Two passes over the same subtree: first expansion and names, then the objects. The split matters
// because an object's creation may look at its children, which must be expanded by then.
int ROUTERCfgFileParser_initializeExtensionsExt(struct ROUTERCfgFileParser *self,
                                                QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    struct QELXMLUTILSVisitor visitor = {self, ROUTERCfgFileParser_visitXmlObject};
    if (!QELXMLUTILSVisitor_visit(&visitor, element)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds,
                            QELXMLUTILSObject_getLineNumber(element),
                            QELXMLUTILSObject_getTagName(element));
        return 0;
    }
    // Nothing has been built when the first pass fails, so a failure there leaves no objects of
    // this call to delete.
    return ROUTERCfgFileParser_initializeExtensionsI(self, element);
}

// Creates an element's object before those of its children and calls its set-up after them, so a
// child can find its parent's record and the set-up can rely on the children. On failure the
// objects built so far stay attached; the callers drop them with the element or through
// ROUTERCfgFileParser_finalizeExtensions.
int ROUTERCfgFileParser_initializeExtensionsI(struct ROUTERCfgFileParser *self,
                                              QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const char *tag = QELXMLUTILSObject_getTagName(element);
    const bool isRoot = std::strcmp(tag, "dds") == 0;
    struct ROUTERXmlObjectExtension *extension = nullptr;
    void *created = nullptr;
    if (!isRoot) {
        extension = ROUTERCfgFileParser_lookUpExtension(self, tag);
        if (extension != nullptr) {
            // Returns without looking at the children, which makes a repeated walk over the root,
            // or a second selection of the same service, cheap and without effect on live objects.
            if (QELXMLUTILSObject_getUserData(element) != nullptr) {
                return 1; // walked by an earlier load
            }
            created = extension->newObject(self, element);
            if (created == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "extension object");
                return 0;
            }
            if (!router::config::attachUserData(element, created)) {
                // The object is not attached to any element yet, so the finalizing walk could not
                // find it; it has to be deleted here.
                extension->deleteObject(created);
                return 0;
            }
        }
    } else if (!rootSteps(self, element)) {
        return 0;
    }
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        // Services are built on selection by ROUTERCfgFileParser_loadService. A file with several
        // services thus builds the chosen one alone, though the names and variables of the others
        // were handled in the first pass.
        if (isRoot && std::strcmp(QELXMLUTILSObject_getTagName(child), "routing_service") == 0) {
            continue;
        }
        if (!ROUTERCfgFileParser_initializeExtensionsI(self, child)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "initialize XML extensions for object = ",
                                textOr(QELXMLUTILSObject_getName(child)));
            return 0;
        }
    }
    // Runs for objects created in this call only, so an object is set up once even when its
    // element is walked again.
    if (created != nullptr && extension->setUpObject != nullptr &&
        !extension->setUpObject(self, created)) {
        ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_PARSE_FAILURE_dss,
                            QELXMLUTILSObject_getLineNumber(element), tag,
                            "set up extension object");
        return 0;
    }
    return 1;
}

// Deletes the objects of a subtree and keeps the elements. Children go first, the reverse of the
// creation, so a child's delete function can still reach its parent's record.
void ROUTERCfgFileParser_finalizeExtensions(struct ROUTERCfgFileParser *self,
                                            QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        ROUTERCfgFileParser_finalizeExtensions(self, child);
    }
    ROUTERCfgFileParser_deleteExtensionObject(self, element);
}

// Has the signature of a visitor callback, with the parser as data, and reports success even when
// there was nothing to delete.
int ROUTERCfgFileParser_deleteExtensionObject(void *data, QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    auto *self = static_cast<struct ROUTERCfgFileParser *>(data);
    const struct ROUTERXmlObjectExtension *extension =
        ROUTERCfgFileParser_lookUpExtension(self, QELXMLUTILSObject_getTagName(element));
    void *object = QELXMLUTILSObject_getUserData(element);
    // User data belongs to the element only where a handler is registered for its tag. The root's
    // user data is the parser, and a QoS element in an update points to a live QoS; neither is
    // deleted here. Clearing the pointer lets the element be walked and built anew.
    if (extension != nullptr && object != nullptr) {
        extension->deleteObject(object);
        QELXMLUTILSObject_clearUserData(element);
    }
    return 1;
}

// Maps several tags to one kind: participant and connection are both connections, and the dds_
// ports count like the plain ones. Tags that are not listed, such as processor, give the kind
// OTHER, and so does a null tag.
DDS_UnsignedLong ROUTERCfgFileParser_getEntityKindFromTag(const char *tag) {
    ROUTERLog_preconditionNull(SUBMODULE, tag, return ROUTER_CFG_ENTITY_KIND_OTHER);
    const struct {
        const char *tag;
        DDS_UnsignedLong kind;
    } kinds[] = {
        {"routing_service", ROUTER_CFG_ENTITY_KIND_SERVICE},
        {"domain_route", ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE},
        {"participant", ROUTER_CFG_ENTITY_KIND_CONNECTION},
        {"connection", ROUTER_CFG_ENTITY_KIND_CONNECTION},
        {"session", ROUTER_CFG_ENTITY_KIND_SESSION},
        {"auto_route", ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE},
        {"auto_topic_route", ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE},
        {"route", ROUTER_CFG_ENTITY_KIND_ROUTE},
        {"topic_route", ROUTER_CFG_ENTITY_KIND_ROUTE},
        {"input", ROUTER_CFG_ENTITY_KIND_INPUT},
        {"dds_input", ROUTER_CFG_ENTITY_KIND_INPUT},
        {"output", ROUTER_CFG_ENTITY_KIND_OUTPUT},
        {"dds_output", ROUTER_CFG_ENTITY_KIND_OUTPUT},
    };
    for (const auto &entry : kinds) {
        if (std::strcmp(entry.tag, tag) == 0) {
            return entry.kind;
        }
    }
    return ROUTER_CFG_ENTITY_KIND_OTHER;
}

// Judges by the tag alone. ROUTERCfgFileParser_findEntity adds the rule about where inputs and
// outputs stand.
DDS_UnsignedLong ROUTERCfgFileParser_getEntityKind(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return ROUTER_CFG_ENTITY_KIND_OTHER);
    return ROUTERCfgFileParser_getEntityKindFromTag(QELXMLUTILSObject_getTagName(element));
}

// Resolves a name path below a starting element and tells its kind. The kind is written only when
// something is found, so after a null result the caller's variable is unchanged.
QELXMLUTILSObject *ROUTERCfgFileParser_findEntity(QELXMLUTILSObject *start, DDS_UnsignedLong *kind,
                                                  const char *namePath) {
    ROUTERLog_preconditionNull(SUBMODULE, start, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, kind, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, namePath, return nullptr);
    // An empty path means the starting element itself.
    QELXMLUTILSObject *found =
        *namePath == '\0' ? start : QELXMLUTILSObject_lookUp(start, namePath);
    if (found == nullptr) {
        return nullptr;
    }
    DDS_UnsignedLong foundKind = ROUTERCfgFileParser_getEntityKind(found);
    // Ports count as entities in their own right under route and topic_route only. An input below
    // an auto_route is still returned, but with the kind OTHER.
    if (foundKind == ROUTER_CFG_ENTITY_KIND_INPUT || foundKind == ROUTER_CFG_ENTITY_KIND_OUTPUT) {
        const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(found);
        const char *parentTag = parent != nullptr ? QELXMLUTILSObject_getTagName(parent) : "";
        if (std::strcmp(parentTag, "route") != 0 && std::strcmp(parentTag, "topic_route") != 0) {
            foundKind = ROUTER_CFG_ENTITY_KIND_OTHER;
        }
    }
    *kind = foundKind;
    return found;
}

/* ---- QoS ----------------------------------------------------------------------------------- */

int ROUTERCfgFileParser_generateNativeExtensionObject(struct ROUTERCfgFileParser *self,
                                                      QELXMLUTILSObject *element,
                                                      const char *topicFilter) {
    // Transforms one element into a profile in the generated library and adds it to the DDS tree.
    // The profile lives there until deleteGeneratedProfile removes it, which callers that need it
    // briefly must do themselves.
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    char profileName[256];
    // The element's address serves as a name that is unique among live elements, including those
    // without a name of their own.
    std::snprintf(profileName, sizeof profileName, "%p", static_cast<void *>(element));
    const struct QELXMLUTILSTransformerParam params[] = {
        {kQosLibraryParam, ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME},
        {kQosProfileParam, profileName},
        {kQosTopicFilterParam, textOr(topicFilter)},
    };
    // The literal 3 is the number of parameters above and has to follow a change of that array.
    QELXMLUTILSObject *transformed = QELXMLUTILSTransformer_transformWithParams(
        self->_xmlInfrastructure._toQosLibraryTransformer, element, params, 3);
    if (transformed == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "transform to well-formed DDS QoS document");
        return 0;
    }
    // The transformed document is handed to the DDS XML parser as a tree: no text round trip.
    const DDS_ReturnCode_t result =
        DDS_XMLParser_parse_dom(self->_xmlDdsParser, &self->_xmlDdsQosRoot, transformed);
    QELXMLUTILSParser_freeDom(transformed);
    if (result != DDS_RETCODE_OK) {
        // A refused document may have left part of its profile in the tree, so it is removed
        // before the failure is reported.
        deleteGeneratedProfile(self, element);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse QoS configuration");
        return 0;
    }
    return 1;
}

// Converts the distributed_logger element, copies the options out of the DDS tree and removes the
// converted element again. The options are thus the caller's own copy and do not depend on the
// tree.
int ROUTERCfgFileParser_getDistLogOptions(struct QEL_DL_Options *options,
                                          QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, options, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // The parser is found through the element, so the element must belong to a tree whose root has
    // the parser attached.
    struct ROUTERCfgFileParser *self = ROUTERXmlObject_getXmlSupport(element);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERCfgFileParser_generateNativeExtensionObject(self, element, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML snippet string");
        return 0;
    }
    int ok = 0;
    DDS_XMLObject *library = generatedLibrary(self);
    ROUTERLog_preconditionNull(SUBMODULE, library, return 0);
    DDS_XMLObject *logger = DDS_XMLObject_get_first_child_with_tag(library, "distributed_logger");
    const struct QEL_DL_Options *read = QEL_DL_XMLConfig_getOptions(logger);
    if (logger == nullptr || read == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s,
                            "distributed_logger");
    } else if (!QEL_DL_Options_copy(options, read)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy DL options");
    } else {
        ok = 1;
    }
    // Removed after success and failure alike, because the search takes the first
    // distributed_logger in the library, and one left behind would be found in place of the next.
    if (logger != nullptr) {
        ROUTERXmlUtils_deleteDdsXmlObject(self->_xmlDdsParser, logger);
    }
    return ok;
}

// Finds the profile that was generated for exactly this element object, by its address. A copy of
// the element has another address and finds nothing. The result belongs to the DDS tree and ends
// with the profile.
DDS_XMLObject *ROUTERCfgFileParser_lookUpLibraryNativeObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    struct ROUTERCfgFileParser *self = ROUTERXmlObject_getXmlSupport(element);
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (self->_xmlDdsQosRoot == nullptr) {
        // Each missing stage is a warning and a null result, as the callers decide whether that is
        // an error.
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Invalid XML DDS QoS Root (Core Parser)");
        return nullptr;
    }
    DDS_XMLObject *library = generatedLibrary(self);
    if (library == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                       "find generated QoS Library for XML object");
        return nullptr;
    }
    char name[256];
    std::snprintf(name, sizeof name, "%p", static_cast<const void *>(element));
    DDS_XMLObject *profile = DDS_XMLObject_get_child(library, name);
    if (profile == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                       "find generated QoS profile for XML object; profile name = ", name);
    }
    return profile;
}

// Reads one QoS element through the DDS XML parser: it generates a profile, takes the child with
// the element's tag, copies its value and deletes the profile. The destination is written only in
// the last step, so earlier failures leave it unchanged.
int ROUTERCfgFileParser_getEntityQos(void *qos, QELXMLUTILSObject *qosElement,
                                     const char *topicFilter,
                                     ROUTERCfgFileParser_QosGetterFnc getter,
                                     ROUTERCfgFileParser_QosCopyFnc copy) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, qosElement, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, getter, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, copy, return 0);
    struct ROUTERCfgFileParser *self = ROUTERXmlObject_getXmlSupport(qosElement);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    const char *tag = QELXMLUTILSObject_getTagName(qosElement);
    QELXMLUTILSObject *updateDocument = nullptr;
    bool baseNameAdded = false;
    bool generated = false;
    int ok = 0;
    // User data on a QoS element marks an update and points to the live QoS, as
    // ROUTERCfgFileMonitoring_parse attaches it. In an ordinary load it is null, and this whole
    // block is skipped.
    void *liveQos = QELXMLUTILSObject_getUserData(qosElement);
    if (liveQos != nullptr) {
        // An update starts from the live QoS: a generated profile holding it becomes the base.
        char snippet[256];
        // For a datawriter_qos this builds an empty datawriter_qos element named qos_update, whose
        // generated profile gives a record of the right kind to overwrite.
        std::snprintf(snippet, sizeof snippet, "<%s name=\"qos_update\"/>", tag);
        updateDocument = QELXMLUTILSParser_parseString(snippet);
        if (updateDocument == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML snippet string");
            goto done;
        }
        // The parser has to be attached to the small document, because the lookup below finds the
        // parser through the element it is given.
        if (!router::config::attachUserData(updateDocument, self) ||
            !ROUTERCfgFileParser_generateNativeExtensionObject(self, updateDocument, topicFilter)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML snippet string");
            goto done;
        }
        DDS_XMLObject *profile = ROUTERCfgFileParser_lookUpLibraryNativeObject(updateDocument);
        DDS_XMLObject *child =
            profile != nullptr ? DDS_XMLObject_get_first_child_with_tag(profile, tag) : nullptr;
        void *record = child != nullptr ? getter(child) : nullptr;
        // The direction is the reverse of the final copy: here the live value is written into the
        // generated record, so the profile now stands for the live state.
        if (record == nullptr || copy(record, liveQos) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "copy update target QoS from XML");
            goto done;
        }
        // The update then inherits from that profile, for example with the base name
        // "#qel.routing_service.qos_library::0x5581a0", so values it does not mention resolve to
        // the live ones.
        if (!QELXMLUTILSObject_setAttribute(qosElement, "base_name",
                                            (std::string(ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME) +
                                             "::" + DDS_XMLObject_get_name(profile))
                                                .c_str())) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set base name attribute");
            goto done;
        }
        baseNameAdded = true;
    }
    if (!ROUTERCfgFileParser_generateNativeExtensionObject(self, qosElement, topicFilter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML snippet string");
        goto done;
    }
    // Set after the success only; a failed generation has already removed its own profile.
    generated = true;
    {
        DDS_XMLObject *profile = ROUTERCfgFileParser_lookUpLibraryNativeObject(qosElement);
        DDS_XMLObject *child =
            profile != nullptr ? DDS_XMLObject_get_first_child_with_tag(profile, tag) : nullptr;
        // A profile without a child of the expected tag means that the conversion did not carry
        // the element over, which is reported as not found.
        if (child == nullptr) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s, tag);
            goto done;
        }
        void *record = getter(child);
        // The record points into the generated profile, so the value is copied before the cleanup
        // deletes that profile.
        if (record == nullptr || copy(qos, record) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy QoS from XML");
            goto done;
        }
    }
    ok = 1;
done:
    // Takes back everything temporary on success and failure: the derived profile first, then the
    // base it refers to, then the added attribute.
    if (generated) {
        deleteGeneratedProfile(self, qosElement);
    }
    if (updateDocument != nullptr) {
        // Harmless when the profile was never generated, since a missing one is ignored.
        deleteGeneratedProfile(self, updateDocument);
        QELXMLUTILSParser_freeDom(updateDocument);
    }
    if (baseNameAdded) {
        // The attribute names a profile that no longer exists, and a later save would write it
        // into the configuration.
        QELXMLUTILSObject_removeAttribute(qosElement, "base_name");
    }
    return ok;
}

// Shared by the typed readers below. It takes the first direct child with either tag in document
// order and ignores further ones.
static int readQos(void *qos, const QELXMLUTILSObject *element, const char *tag,
                   const char *alternativeTag, const char *topicFilter,
                   ROUTERCfgFileParser_QosGetterFnc getter, ROUTERCfgFileParser_QosCopyFnc copy) {
    QELXMLUTILSObject *child = nullptr;
    for (QELXMLUTILSObject *candidate = QELXMLUTILSObject_getFirstChild(element);
         candidate != nullptr; candidate = QELXMLUTILSObject_getNextSibling(candidate)) {
        const char *candidateTag = QELXMLUTILSObject_getTagName(candidate);
        if (std::strcmp(candidateTag, tag) == 0 ||
            (alternativeTag != nullptr && std::strcmp(candidateTag, alternativeTag) == 0)) {
            child = candidate;
            break;
        }
    }
    if (child == nullptr) {
        // An element without this QoS is no error, and the caller's value stays. Callers therefore
        // fill in their defaults before they read.
        return 1;
    }
    return ROUTERCfgFileParser_getEntityQos(qos, child, topicFilter, getter, copy);
}

// The one reader with two accepted tags; whichever comes first in the element is read.
int ROUTERCfgFileParser_getParticipantQos(struct DDS_DomainParticipantQos *qos,
                                          const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    return readQos(qos, element, "domain_participant_qos", "participant_qos", nullptr,
                   participantGetter, participantCopy);
}

int ROUTERCfgFileParser_getSubscriberQos(struct DDS_SubscriberQos *qos,
                                         const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    return readQos(qos, element, "subscriber_qos", nullptr, nullptr, subscriberGetter,
                   subscriberCopy);
}

int ROUTERCfgFileParser_getPublisherQos(struct DDS_PublisherQos *qos,
                                        const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    return readQos(qos, element, "publisher_qos", nullptr, nullptr, publisherGetter, publisherCopy);
}

// The topic filter goes to the stylesheet as a parameter; null is passed as an empty text.
int ROUTERCfgFileParser_getDataReaderQos(struct DDS_DataReaderQos *qos,
                                         const QELXMLUTILSObject *element,
                                         const char *topicFilter) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    return readQos(qos, element, "datareader_qos", nullptr, topicFilter, readerGetter, readerCopy);
}

// Reads the DataWriter QoS as the XML parser resolves it, defaults included. Outputs of routes use
// ROUTERCfgFileParser_getOutputDataWriterQos instead, which treats autodispose differently.
int ROUTERCfgFileParser_getDataWriterQos(struct DDS_DataWriterQos *qos,
                                         const QELXMLUTILSObject *element,
                                         const char *topicFilter) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    return readQos(qos, element, "datawriter_qos", nullptr, topicFilter, writerGetter, writerCopy);
}

// Differs from the plain DataWriter reader in a single setting, autodispose of unregistered
// instances, which is true here only if the configuration states it.
int ROUTERCfgFileParser_getOutputDataWriterQos(struct DDS_DataWriterQos *qos,
                                               const QELXMLUTILSObject *element,
                                               const char *topicFilter) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // Covers the case without a datawriter_qos child, where readQos leaves the value untouched.
    // With such a child, outputWriterGetter applies the same rule to the value read.
    qos->writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    return readQos(qos, element, "datawriter_qos", nullptr, topicFilter, outputWriterGetter,
                   writerCopy);
}

// Searches the types known to the DDS tree, which the root's QoS step filled from the loaded
// documents. Null means no tree, no types section, an unknown name, or a name that is not a type
// definition.
const DDS_TypeCode *ROUTERCfgFileParser_lookUpTypeCode(struct ROUTERCfgFileParser *self,
                                                       const char *typeName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeName, return nullptr);
    if (self->_xmlDdsQosRoot == nullptr) {
        return nullptr;
    }
    DDS_XMLObject *types = DDS_XMLObject_get_first_child_with_tag(self->_xmlDdsQosRoot, "types");
    if (types == nullptr) {
        return nullptr;
    }
    DDS_XMLObject *type = DDS_XMLObject_lookup(types, typeName);
    // The lookup may also find something that is no type, such as an enclosing scope, so the kind
    // is checked before the type code is asked for.
    if (type == nullptr || !DDS_XMLObject_is_type_definition(type)) {
        return nullptr;
    }
    return DDS_XMLTypeCode_get_dds_typecode(type, nullptr);
}

// The parser keeps ownership; the pointer is valid until the parser is finalized.
QELXMLUTILSValidator *ROUTERCfgFileParser_getDefaultValidator(struct ROUTERCfgFileParser *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_xmlInfrastructure._xsdValidator;
}

// Gives the same validator as ROUTERCfgFileParser_getDefaultValidator, null parser included.
QELXMLUTILSValidator *ROUTERCfgFileParser_getValidator(struct ROUTERCfgFileParser *self) {
    return ROUTERCfgFileParser_getDefaultValidator(self);
}

/* ---- DOM mutex ----------------------------------------------------------------------------- */

bool ROUTERXmlDomLock::take() const {
    // Without a parser there is nothing to lock and the answer is false, so a caller has to check
    // the result before it goes on.
    return parser != nullptr && qel::osapi::SemaphoreLock{parser->_xmlMutex}.take();
}

bool ROUTERXmlDomLock::give() const {
    // Uses the parser without a test, so it is to be called only after a take that returned true.
    return qel::osapi::SemaphoreLock{parser->_xmlMutex}.give();
}

/* ---- Services and entities ----------------------------------------------------------------- */

void *ROUTERCfgFileParser_loadService(struct ROUTERCfgFileParser *self, const char *serviceName) {
    // Selects a service by name and builds its objects, which ordinary loads leave out. Returns
    // the service's record, which stays attached to the element. A second call for the same name
    // returns the same record, because the building stops at an element that already has one.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    // A name that is not there is told in one line with the names that are; the failures of
    // the creation that asked for it would only bury that line.
    QELXMLUTILSObject *service =
        self->_xmlRoot != nullptr ? QELXMLUTILSObject_lookUp(self->_xmlRoot, serviceName) : nullptr;
    // Covers both an unknown name and a parser without any document.
    if (service == nullptr) {
        const std::string text =
            std::string("no routing_service \"") + serviceName +
            "\" in the configuration; the configurations are: " +
            ROUTERUtils_describeConfigurations(self->_xmlRoot, "routing_service");
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text.c_str());
        QELLog_quietFailures();
        return nullptr;
    }
    // The lookup goes by name and may hit another kind of top-level element, such as a QoS library
    // with that name.
    if (std::strcmp(QELXMLUTILSObject_getTagName(service), "routing_service") != 0) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_WITH_TAG_NOT_PRESENT_ss,
                            serviceName, QELXMLUTILSObject_getTagName(service));
        return nullptr;
    }
    if (!ROUTERCfgFileParser_initializeExtensionsExt(self, service)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                            "initialize parser extensions, service name = ", serviceName);
        // What the walk built is dropped, or the next selection would take the half-built
        // service for a loaded one.
        ROUTERCfgFileParser_finalizeExtensions(self, service);
        return nullptr;
    }
    // The user data is the object that the handler for routing_service created in the walk above.
    return QELXMLUTILSObject_getUserData(service);
}

// Chooses the schema entry for an entity, since a tag alone does not always settle its type. The
// result is a constant string, or null for tags that cannot be validated by themselves.
const char *ROUTERCfgFileParser_findValidationRootTag(const char *entityTag, const char *parentTag,
                                                      int update) {
    ROUTERLog_preconditionNull(SUBMODULE, entityTag, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, parentTag, return nullptr);
    // For these tags the parent does not matter; the second column is the form with the _update
    // ending.
    static const char *const plain[][2] = {
        {"routing_service", "routing_service_update"},
        {"domain_route", "domain_route_update"},
        {"participant", "participant_update"},
        {"connection", "connection_update"},
        {"session", "session_update"},
        {"auto_route", "auto_route_update"},
        {"auto_topic_route", "auto_topic_route_update"},
        {"route", "route_update"},
        {"topic_route", "topic_route_update"},
    };
    for (const auto &pair : plain) {
        if (std::strcmp(entityTag, pair[0]) == 0) {
            return pair[update ? 1 : 0];
        }
    }
    const bool input =
        std::strcmp(entityTag, "input") == 0 || std::strcmp(entityTag, "dds_input") == 0;
    const bool output =
        std::strcmp(entityTag, "output") == 0 || std::strcmp(entityTag, "dds_output") == 0;
    // Ports are the only other entities; anything else, such as processor, has no validation root
    // here.
    if (!input && !output) {
        return nullptr;
    }
    // Matches auto_route and auto_topic_route by their common beginning of four letters.
    const bool autoParent = std::strncmp(parentTag, "auto", 4) == 0;
    // Either side can make it a topic port: an input in a topic_route, or a dds_input in a plain
    // route, which is thus checked as topic_route_input.
    const bool topic =
        std::strstr(parentTag, "topic") != nullptr || std::strstr(entityTag, "dds") != nullptr;
    static const char *const ports[2][2][2][2] = {
        // [input?][auto?][topic?][update?]
        {{{"route_output", "route_output_update"},
          {"topic_route_output", "topic_route_output_update"}},
         {{"auto_route_output", "auto_route_output_update"},
          {"auto_topic_route_output", "auto_topic_route_output_update"}}},
        {{{"route_input", "route_input_update"}, {"topic_route_input", "topic_route_input_update"}},
         {{"auto_route_input", "auto_route_input_update"},
          {"auto_topic_route_input", "auto_topic_route_input_update"}}},
    };
    // For dds_input in an auto_route without update the indexes are 1, 1, 1, 0, which gives
    // auto_topic_route_input. For output in a route with update they are 0, 0, 0, 1, which gives
    // route_output_update.
    return ports[input ? 1 : 0][autoParent ? 1 : 0][topic ? 1 : 0][update ? 1 : 0];
}

// Without a parent the parent tag is taken as empty, so a lone input is treated as route_input.
const char *ROUTERCfgFileParser_findValidationRootTagForEntity(const QELXMLUTILSObject *element,
                                                               int update) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    return ROUTERCfgFileParser_findValidationRootTag(
        QELXMLUTILSObject_getTagName(element),
        parent != nullptr ? QELXMLUTILSObject_getTagName(parent) : "", update);
}

// Removes an element with its objects and all records that point into it. The order is fixed: the
// objects need the elements, and forgetting needs the parent links, so the tree is freed last.
void ROUTERCfgFileParser_deleteEntity(struct ROUTERCfgFileParser *self,
                                      QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    ROUTERCfgFileParser_finalizeExtensions(self, element);
    forgetSubtree(self, element);
    // Deleting the root itself leaves the parser without a document, and the next load starts a
    // new one.
    if (element == self->_xmlRoot) {
        self->_xmlRoot = nullptr;
    }
    QELXMLUTILSParser_freeDom(element);
}

} // extern "C"

namespace {

// Validates one element against the schema type of its validation root: the element is renamed
// to the root's tag for the check and renamed back.
int validateEntity(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *element, int update) {
    // The root tag depends on the parent, so the element must already stand in its place in the
    // tree when it is checked.
    const char *rootTag = ROUTERCfgFileParser_findValidationRootTagForEntity(element, update);
    if (rootTag == nullptr) {
        if (update) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss,
                                QELXMLUTILSObject_getLineNumber(element),
                                QELXMLUTILSObject_getTagName(element), "unknown entity");
        } else {
            ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds,
                                QELXMLUTILSObject_getLineNumber(element),
                                QELXMLUTILSObject_getTagName(element));
        }
        return 0;
    }
    char tag[256];
    // A copy is needed, because the element's own tag string is replaced by the renaming.
    std::snprintf(tag, sizeof tag, "%s", QELXMLUTILSObject_getTagName(element));
    int ok = QELXMLUTILSObject_setTagName(element, rootTag) &&
             QELXMLUTILSValidator_validate(self->_xmlInfrastructure._xsdValidator, element);
    // Runs whatever the check said, since lookups and handlers go by the tag. If the old tag
    // cannot be put back, the entity counts as invalid.
    if (!QELXMLUTILSObject_setTagName(element, tag)) {
        ok = 0;
    }
    if (!ok) {
        // An update is reported under its validation root and a full definition under its own tag.
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s,
                            update ? rootTag : tag);
    }
    return ok;
}

// Snippets come from administration requests, where entity definitions have no use.
QELXMLUTILSObject *parseSnippet(const char *snippet) {
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseStringWithoutDtd(snippet);
    if (document == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse XML snippet string");
    }
    return document;
}

// Children of the saved element that the mode leaves out.
bool leftOutBySaveMode(const QELXMLUTILSObject *child, ROUTERCfgFileParserSaveMode mode) {
    // Only children of the element being saved are asked about; what lies deeper is written by
    // ROUTERXmlObject_save without this filter.
    const char *tag = QELXMLUTILSObject_getTagName(child);
    const bool service = std::strcmp(tag, "routing_service") == 0;
    switch (mode) {
    // Leaves out a service whose name is exactly default. Other children, such as QoS libraries,
    // are written.
    case ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE: {
        const char *name = QELXMLUTILSObject_getName(child);
        return service && name != nullptr && std::strcmp(name, "default") == 0;
    }
    // A service without user data was never selected by ROUTERCfgFileParser_loadService, so it
    // counts as not loaded.
    case ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE:
        return service && QELXMLUTILSObject_getUserData(child) == nullptr;
    case ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE:
        return false;
    // A child whose tag has a handler is a resource of its own and is left out, so the element is
    // saved with its plain settings alone. When no parser is found for the child, it is written.
    case ROUTER_XML_SUPPORT_EXCLUDE_CHILDREN_RESOURCES: {
        const struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(child);
        return parser != nullptr && ROUTERCfgFileParser_lookUpExtension(parser, tag) != nullptr;
    }
    }
    return false;
}

} // namespace

extern "C" {

// Adds a new entity from a snippet below a live parent and builds its objects. Returns the
// element, which the tree owns, or null with the tree as it was before.
QELXMLUTILSObject *ROUTERCfgFileParser_loadEntity(struct ROUTERCfgFileParser *self,
                                                  QELXMLUTILSObject *parent, const char *snippet) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, parent, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, snippet, return nullptr);
    QELXMLUTILSObject *document = parseSnippet(snippet);
    if (document == nullptr) {
        return nullptr;
    }
    // The snippet is copied into the tree before it is validated, as both the choice of the schema
    // type and the check for duplicate names look at the parent. The parsed document is no longer
    // needed after the copy.
    QELXMLUTILSObject *element = QELXMLUTILSObject_copyAsChild(parent, document);
    QELXMLUTILSParser_freeDom(document);
    if (element == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "parsed entity");
        return nullptr;
    }
    // Validation happens before the walk, so an invalid snippet never reaches the handlers.
    if (self->property->enforce_xsd_validation && !validateEntity(self, element, 0)) {
        goto done;
    }
    if (!ROUTERCfgFileParser_initializeExtensionsExt(self, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "initialize extensions");
        goto done;
    }
    return element;
done:
    // What was added goes with its objects: the live configuration is as it was.
    ROUTERCfgFileParser_deleteEntity(self, element);
    return nullptr;
}

// Builds an update as a second element beside its target and leaves the live one unchanged. The
// snippet is either the bare element or a whole configuration document that contains it. On
// success the copy stays in the tree under the target's name, linked to the target by the parser's
// record; on failure it is removed.
QELXMLUTILSObject *ROUTERCfgFileParser_parseUpdate(struct ROUTERCfgFileParser *self,
                                                   QELXMLUTILSObject *target, const char *snippet) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, target, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, snippet, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->_xmlRoot, return nullptr);
    QELXMLUTILSObject *copy = nullptr;
    QELXMLUTILSObject *update = nullptr;
    const char *name = QELXMLUTILSObject_getName(target);
    bool fromDocument = false;
    bool ok = false;
    QELXMLUTILSObject *document = parseSnippet(snippet);
    if (document == nullptr) {
        return nullptr;
    }
    update = document;
    // The same tag as the live root means a whole document. The element to apply is then found by
    // the target's full name.
    if (std::strcmp(QELXMLUTILSObject_getTagName(document),
                    QELXMLUTILSObject_getTagName(self->_xmlRoot)) == 0) {
        const char *qualifiedName = QELXMLUTILSObject_getFullyQualifiedName(target);
        update =
            qualifiedName != nullptr ? QELXMLUTILSObject_lookUp(document, qualifiedName) : nullptr;
        if (update == nullptr) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s,
                                qualifiedName != nullptr ? qualifiedName : "");
            goto done;
        }
        fromDocument = true;
    }
    // An update must be of the target's kind: a session snippet for a topic_route is refused
    // before anything enters the tree.
    if (std::strcmp(QELXMLUTILSObject_getTagName(update), QELXMLUTILSObject_getTagName(target)) !=
        0) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss,
                            QELXMLUTILSObject_getLineNumber(update),
                            QELXMLUTILSObject_getTagName(update),
                            "target update element has different tag");
        goto done;
    }
    // Placed under the target's parent, so that validation and the walk see the same surroundings
    // as for the live element.
    copy = QELXMLUTILSObject_copyAsChild(QELXMLUTILSObject_getParent(target), update);
    if (copy == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "parsed entity");
        goto done;
    }
    // In a whole document the name only found the element; an update carries no name.
    if (fromDocument) {
        QELXMLUTILSObject_removeAttribute(copy, "name");
    }
    // Checked against the update form of the type, before the name is set below, since that form
    // has no name.
    if (self->property->enforce_xsd_validation && !validateEntity(self, copy, 1)) {
        goto done;
    }
    // The copy stands beside the live element under its name; which element it updates is kept
    // by the parser, never read from an attribute that a snippet could carry.
    if ((name != nullptr && !QELXMLUTILSObject_setName(copy, name)) ||
        !ROUTERCfgFileParser_setUpdateTarget(self, copy, target)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set up update target");
        goto done;
    }
    // The walk asks for the update target and then accepts the equal name of the live element, so
    // the link has to be recorded before it starts.
    if (!ROUTERCfgFileParser_initializeExtensionsExt(self, copy)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "initialize extensions");
        goto done;
    }
    ok = true;
done:
    if (!ok && copy != nullptr) {
        // Also drops the objects that the walk already built and the link to the target.
        ROUTERCfgFileParser_deleteEntity(self, copy);
        copy = nullptr;
    }
    // The copy in the tree is independent of the snippet's document, so this is freed on both
    // paths; update may point into it and is not used afterwards.
    QELXMLUTILSParser_freeDom(document);
    return copy;
}

// Writes the XML declaration and then the tree. Write errors do not come back from here; they are
// kept in the context, which the caller has to check.
void ROUTERCfgFileParser_saveDocument(const QELXMLUTILSObject *root,
                                      struct QELXMLSaveContext *context,
                                      ROUTERCfgFileParserSaveMode mode) {
    ROUTERLog_preconditionNull(SUBMODULE, root, return );
    ROUTERLog_preconditionNull(SUBMODULE, context, return );
    QELXMLSaveContext_write(context, "<?xml version=\"1.0\"?>\n");
    ROUTERCfgFileParser_saveObject(root, context, mode);
}

// Writes one element with its children, leaving out those that the mode excludes. An element that
// ROUTERXmlUtils_canSave refuses produces no output at all.
void ROUTERCfgFileParser_saveObject(const QELXMLUTILSObject *element,
                                    struct QELXMLSaveContext *context,
                                    ROUTERCfgFileParserSaveMode mode) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    ROUTERLog_preconditionNull(SUBMODULE, context, return );
    if (!ROUTERXmlUtils_canSave(element)) {
        return;
    }
    ROUTERXmlObject_saveElementTag(element, context,
                                   ROUTER_XML_SAVE_OPEN | ROUTER_XML_SAVE_CHILDREN);
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        // The mode acts on this level only, as the children are written by ROUTERXmlObject_save,
        // which does not receive it.
        if (!leftOutBySaveMode(child, mode)) {
            ROUTERXmlObject_save(child, context);
        }
    }
    ROUTERXmlObject_saveElementTag(element, context,
                                   ROUTER_XML_SAVE_CLOSE | ROUTER_XML_SAVE_INDENT_CLOSE);
}

// Returns 1 only when the complete text has been flushed, synced, closed and renamed into place.
// In each other case the file at the path keeps its former content.
int ROUTERCfgFileParser_saveDocumentToFile(const QELXMLUTILSObject *root, const char *path,
                                           ROUTERCfgFileParserSaveMode mode) {
    ROUTERLog_preconditionNull(SUBMODULE, root, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, path, return 0);
    // Written beside the file and renamed over it: a failure never leaves a half-written
    // configuration where the last good one was.
    std::string temporary = std::string(path) + ".XXXXXX";
    int ok = 0;
    FILE *file = nullptr;
    // Replaces the six X with a unique ending, for example router.xml.k3Pz9a, and creates the
    // file. The name stays in the same directory, so the later rename does not cross file systems.
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, temporary.c_str());
        return 0;
    }
    file = fdopen(descriptor, "w");
    if (file == nullptr) {
        // The stream would have taken over the descriptor; as there is none, it has to be closed
        // by hand.
        close(descriptor);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, temporary.c_str());
        goto done;
    }
    {
        struct QELXMLSaveContext context;
        QELXMLSaveContext_initializeFile(&context, file);
        ROUTERCfgFileParser_saveDocument(root, &context, mode);
        // Flushing moves the text from the stream to the system and fsync moves it to the disk.
        // Both come before the rename, or a crash could leave the new name on incomplete content.
        const bool written = !context.error && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        QELXMLSaveContext_finalize(&context);
        // Closed even after a failed write, so the file is not leaked, and the result counts
        // because closing can report a late write error.
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (!written || !closed) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "write configuration to ",
                                temporary.c_str());
            goto done;
        }
    }
    // The rename swaps the whole file in one step, so a reader sees either the old configuration
    // or the new one.
    if (std::rename(temporary.c_str(), path) != 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "replace configuration file ", path);
        goto done;
    }
    ok = 1;
done:
    if (!ok) {
        // Removes the temporary file after a failure. After a successful rename that name no
        // longer exists, which is why success skips it.
        std::remove(temporary.c_str());
    }
    return ok;
}

// Lists the top-level services on standard output for a user who has to choose a name. It reads
// the tree only, so services that were never selected are listed too.
void ROUTERCfgFileParser_printAvailableConfig(const struct ROUTERCfgFileParser *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    std::printf("Available configurations:\n");
    int listed = 0;
    // The tag comes from the product information, so the list follows the kind of service the
    // program offers.
    const char *tag = ROUTERProductInfo_get()->topLevelTag;
    if (self->_xmlRoot != nullptr) {
        for (const QELXMLUTILSObject *child =
                 QELXMLUTILSObject_getFirstChildWithTag(self->_xmlRoot, tag);
             child != nullptr; child = QELXMLUTILSObject_getNextSiblingWithTag(child, tag)) {
            const char *name = textOr(QELXMLUTILSObject_getName(child));
            const char *source = QELXMLUTILSObject_getSourcePath(child);
            const char *documentation = QELXMLUTILSObject_getDocumentation(child);
            // With documentation the entry takes two lines, the text on the second one after a
            // tab; an empty documentation counts as none.
            if (documentation != nullptr && *documentation != '\0') {
                std::printf("- %s:(%s)\n\t%s\n", name, source, documentation);
            } else {
                std::printf("- %s (%s)\n", name, source);
            }
            ++listed;
        }
    }
    // Reached without a document as well as with one that contains no service.
    if (listed == 0) {
        std::printf("No configurations found\n");
    }
    // Flushed so that the list appears at once, even when the output goes to a pipe or file.
    std::fflush(stdout);
}

} // extern "C"
