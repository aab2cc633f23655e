/*
 * Loads the service configuration into one merged XML tree and derives other documents from it.
 * Each input, whether a file list or an array of strings, is parsed, has its variables expanded,
 * is checked against the schema if validation is on, and is then merged into xml_root_. The
 * constructor picks the schema and stylesheet by application role, and the transform methods later
 * run that stylesheet over the merged tree, so loading has to come first. Failures are reported as
 * ServiceException, while absent default files only cause a warning.
 */
#include "recorder/config/XmlSupport.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/util/Path.hpp"
#include "ddsxml/Messages.h"
#include "ddsxml/QosProvider.h"
#include "log/Messages.h"
#include "osapi/Heap.h"
#include "osapi/Messages.h"
#include "osapi/Utility.h"
#include "qel/routing/RoutingService.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/config/XmlResources.h"
#include "recorder/config/XmlTransformationParams.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "router/config/Utils.h"
#include "xml/Globals.h"
#include "xml/Messages.h"
#include "xml/Parser.h"
#include "xml/SaveContext.h"

namespace qel::recording::config {

namespace {

// The names under which initialize_globals() registers the common schema and stylesheet, which are
// held in memory as string arrays.
const char *const COMMON_DEFINITIONS_NAME = "definitions/qel_recorder_common_definitions.xsd";
const char *const COMMON_STYLESHEET_NAME = "xslt/qel_recorder_common.xsl";

void warn(const QELLogMessage &message, const char *argument) {
    RECORDERLog_logFrom("XmlSupport", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_WARN, message,
                        argument);
}

// The user environment as the engine's property list, for $(VAR) expansion.
NativeProperties environment_properties(const ServiceProperty::UserEnvironment &environment) {
    try {
        // A standard exception from the conversion is replaced by a ServiceException, so callers
        // of the loading methods see the same type as for other failures. The original text is not
        // carried over.
        return NativeProperties(environment);
    } catch (const std::exception &) {
        throw apputils::ServiceException("process_loaded_xml_files", &QEL_LOG_ANY_FAILURE_s,
                                         "parse user environment");
    }
}

// Expands the $(VAR) references of a new document; the configuration variables of the
// documents merged so far are found through `merged_root`.
bool expand_xml_variables(QELXMLUTILSObject *document, QELXMLUTILSObject *merged_root,
                          const QEL_RoutingServiceProperties *environment) {
    // The tree merged so far is attached as user data only for the length of the expansion. It is
    // null while the first document is being processed.
    if (!QELXMLUTILSObject_setUserData(document, merged_root)) {
        return false;
    }
    // The outcome is kept in a local so that the user data is cleared after a failed expansion
    // too, and the document does not keep a pointer to the merged tree.
    const bool expanded = QEL_RoutingService_expand_xml_variables(document, environment);
    QELXMLUTILSObject_clearUserData(document);
    return expanded;
}

// A view of the string arrays for one role. It owns nothing, and each count is the number of
// strings in the array beside it.
struct RoleDocuments {
    const char *const *schema;
    int schema_count;
    const char *const *stylesheet;
    int stylesheet_count;
};

// Selects the schema and stylesheet as a pair, so that input is validated against the format its
// stylesheet reads. The XML converter needs a second choice, between the legacy recorder and
// legacy replay formats.
RoleDocuments role_documents(const ServiceProperty &property) {
    switch (property.application_role()) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        return {RECORDER_XSD, RECORDER_XSD_COUNT, RECORDER_TO_ROUTER_XSLT,
                RECORDER_TO_ROUTER_XSLT_COUNT};
    case ApplicationRoleKind::REPLAY_APPLICATION:
        return {REPLAY_XSD, REPLAY_XSD_COUNT, REPLAY_TO_ROUTER_XSLT, REPLAY_TO_ROUTER_XSLT_COUNT};
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        return {CONVERTER_XSD, CONVERTER_XSD_COUNT, CONVERTER_TO_ROUTER_XSLT,
                CONVERTER_TO_ROUTER_XSLT_COUNT};
    case ApplicationRoleKind::XML_CONVERTER_APPLICATION:
        if (property.xml_converter_role() == XmlConverterRoleKind::RECORD_CONVERT) {
            return {LEGACY_RECORDER_XSD, LEGACY_RECORDER_XSD_COUNT, LEGACY_RECORDER_UPGRADE_XSLT,
                    LEGACY_RECORDER_UPGRADE_XSLT_COUNT};
        }
        if (property.xml_converter_role() == XmlConverterRoleKind::REPLAY_CONVERT) {
            return {LEGACY_REPLAY_XSD, LEGACY_REPLAY_XSD_COUNT, LEGACY_REPLAY_UPGRADE_XSLT,
                    LEGACY_REPLAY_UPGRADE_XSLT_COUNT};
        }
        // An XML converter with neither of the two conversion roles ends at the throw below, as an
        // unknown application role does.
        break;
    default:
        break;
    }
    throw apputils::ServiceException("XmlSupport", &QEL_LOG_INIT_FAILURE_s, "xml support");
}

} // namespace

// The default names are looked up through the executable's directory, the user names as plain
// relative paths. load_default_files() picks one pair by role.
const std::string XmlSupport::default_recording_configuration_file_name =
    "QEL_RECORDING_SERVICE.xml";
const std::string XmlSupport::user_recording_configuration_file_name = "USER_RECORDING_SERVICE.xml";
const std::string XmlSupport::default_replay_configuration_file_name = "QEL_REPLAY_SERVICE.xml";
const std::string XmlSupport::user_replay_configuration_file_name = "USER_REPLAY_SERVICE.xml";
const std::string XmlSupport::default_converter_configuration_file_name = "QEL_CONVERTER.xml";
const std::string XmlSupport::user_converter_configuration_file_name = "USER_CONVERTER.xml";

// Brings up the routing service globals first and then registers the common documents. A failed
// registration takes the globals down again before throwing, so finalize_globals() is to be called
// only after a successful return.
void XmlSupport::initialize_globals() {
    if (!QEL_RoutingService_initialize_globalsI()) {
        throw apputils::ServiceException("initialize_globals", &QEL_LOG_INIT_FAILURE_s,
                                         "routing service globals");
    }
    if (!QELXMLUTILSGlobals_registerStringResource(COMMON_DEFINITIONS_NAME, RECORDER_COMMON_XSD,
                                                   RECORDER_COMMON_XSD_COUNT) ||
        !QELXMLUTILSGlobals_registerStringResource(COMMON_STYLESHEET_NAME, RECORDER_COMMON_XSLT,
                                                   RECORDER_COMMON_XSLT_COUNT)) {
        QEL_RoutingService_finalize_globalsI();
        throw apputils::ServiceException(
            "initialize_globals", &QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s, "common XSD");
    }
}

void XmlSupport::finalize_globals() {
    QEL_RoutingService_finalize_globalsI();
}

// Builds the transformer and the validator once, for reuse on each document. The destructor body
// does not run if this constructor throws, so cleanup then rests on the members alone.
XmlSupport::XmlSupport(const ServiceProperty &property)
    : config_role_(property.application_role()),
      validate_on_parse_(property.enforce_xsd_validation()),
      user_env_(property.user_environment()) {
    const RoleDocuments documents = role_documents(property);
    QELXMLUTILSTransformer *transformer =
        QELXMLUTILSTransformer_newFromStringArray(documents.stylesheet, documents.stylesheet_count);
    if (transformer == nullptr) {
        throw apputils::ServiceException("XmlSupport", &QEL_LOG_CREATION_FAILURE_s,
                                         "XSLT transformation");
    }
    // Handed to its owner before the validator is created: if that step throws, the member's
    // destructor still deletes the transformer.
    transformer_.reset(transformer, QELXMLUTILSTransformer_delete);
    QELXMLUTILSValidator *validator =
        QELXMLUTILSValidator_newFromStringArray(documents.schema, documents.schema_count);
    if (validator == nullptr) {
        throw apputils::ServiceException("XmlSupport", &QEL_LOG_CREATION_FAILURE_s,
                                         "XSD validator");
    }
    recorder_xsd_validator_.reset(validator, QELXMLUTILSValidator_delete);
}

// Frees the merged tree only. The trees returned by the transform methods have their own owners
// and deleters.
XmlSupport::~XmlSupport() {
    QELXMLUTILSParser_freeDom(xml_root_);
}

// The order is shipped defaults, user file, then the configured file, so variables set in an
// earlier document can be found while a later one is expanded. With the defaults ignored and no
// configured file, nothing is loaded and a later transformation throws.
void XmlSupport::parse_and_process_config_files(const ServiceProperty &property) {
    if (!property.ignore_default_files()) {
        load_default_files();
    }
    if (!property.cfg_file().empty()) {
        parse_file(property.cfg_file());
    }
}

// Either file may be missing, which gives a warning, but a file that exists and fails to parse,
// validate or merge stops the loading with an exception.
void XmlSupport::load_default_files() {
    const std::string *default_name = nullptr;
    const std::string *user_name = nullptr;
    switch (config_role_) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        default_name = &default_recording_configuration_file_name;
        user_name = &user_recording_configuration_file_name;
        break;
    case ApplicationRoleKind::REPLAY_APPLICATION:
        default_name = &default_replay_configuration_file_name;
        user_name = &user_replay_configuration_file_name;
        break;
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        default_name = &default_converter_configuration_file_name;
        user_name = &user_converter_configuration_file_name;
        break;
    default:
        // Other roles, such as the XML converter, have no default files; their input has to be
        // given explicitly.
        return;
    }
    char self_directory[4097];
    if (!QELOsapiUtility_getSelfDirectoryPath(self_directory, sizeof self_directory)) {
        throw apputils::ServiceException("load_default_files", &QEL_LOG_GET_FAILURE_s,
                                         "executable directory");
    }
    char shipped[ROUTER_UTILS_DEFAULT_FILE_PATH_MAX];
    // A false return means the search itself failed. A search that finds no file succeeds and
    // leaves the path empty, which is why the first character is tested afterwards.
    if (!ROUTERUtils_findDefaultFile(shipped, self_directory, default_name->c_str())) {
        throw apputils::ServiceException("load_default_files", &QEL_LOG_GET_FAILURE_s,
                                         "default file path");
    }
    if (shipped[0] != '\0') {
        parse_file(shipped);
    } else {
        warn(QEL_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s, default_name->c_str());
    }
    // The name has no directory part, so the file is looked for in the working directory of the
    // process, not beside the executable.
    if (QELOsapiFile_exists(user_name->c_str())) {
        parse_file(*user_name);
    } else {
        warn(QEL_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s, user_name->c_str());
    }
}

void XmlSupport::parse_file(const std::string &file_name) {
    // A ';'-separated list has no single normal form: it is named as given.
    const std::string name = file_name.find(';') == std::string::npos
                                 ? apputils::util::normalize_path(file_name)
                                 : file_name;
    // Made before the document, which nothing holds until merge takes it.
    const std::string source_name = "merge file=" + name;
    warn(QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, name.c_str());
    // The parser gets the argument as it was given; the normalized name serves only the log and
    // the error messages. For example, "a.xml;b.xml" is passed whole and comes back as one
    // document.
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseUrlGroupList(file_name.c_str());
    if (document == nullptr) {
        throw apputils::ServiceException("parse_file", &QELXML_LOG_PARSER_PARSE_FILE_FAILURE_s,
                                         name.c_str());
    }
    merge(document, source_name);
}

void XmlSupport::parse_string_array(const char *const *strings, int count) {
    const std::string source_name = "merge file=string://";
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseStringArray(strings, count);
    if (document == nullptr) {
        throw apputils::ServiceException("parse_string_array",
                                         &QELXML_LOG_PARSER_PARSE_FILE_FAILURE_s, "string://");
    }
    merge(document, source_name);
}

// Takes ownership of the document on every path: it becomes the root, or it is freed here. Callers
// must not use or free it afterwards, even when this throws.
void XmlSupport::merge(QELXMLUTILSObject *document, const std::string &source_name) {
    try {
        // Done before the merge, so a document that fails expansion or validation leaves the
        // merged tree as it was.
        process_loaded_xml_files(document);
    } catch (...) {
        QELXMLUTILSParser_freeDom(document);
        throw;
    }
    if (xml_root_ == nullptr) {
        // The first document is adopted as the root without a merge. With three inputs, the first
        // becomes xml_root_ and the other two are merged into it and then freed.
        xml_root_ = document;
        return;
    }
    // The result is stored rather than tested at once, so that the document is freed whether or
    // not the merge succeeded.
    const int merged = QELXMLUTILSParser_mergeRoot(xml_root_, document);
    QELXMLUTILSParser_freeDom(document);
    if (!merged) {
        throw apputils::ServiceException("parse_file", &QEL_LOG_ANY_FAILURE_s, source_name.c_str());
    }
}

// Expansion has to come before validation, so that the schema sees final values: with D set to 5,
// an element holding $(D) is checked as 5, not as the reference text. On failure this only throws;
// merge() frees the document.
void XmlSupport::process_loaded_xml_files(QELXMLUTILSObject *document) {
    const NativeProperties environment = environment_properties(user_env_);
    if (!expand_xml_variables(document, xml_root_, environment.get())) {
        throw apputils::ServiceException("process_loaded_xml_files", &QEL_LOG_ANY_FAILURE_s,
                                         "parse user environment");
    }
    if (validate_on_parse_ &&
        !QELXMLUTILSValidator_validate(recorder_xsd_validator_.get(), document)) {
        // The error names the source path of the first child, and falls back to the document
        // itself when it has no child.
        const QELXMLUTILSObject *first = QELXMLUTILSObject_getFirstChild(document);
        throw apputils::ServiceException(
            "process_loaded_xml_files", &QELXMLUTILS_LOG_VALIDATOR_VALIDATE_FILE_FAILURE_s,
            QELXMLUTILSObject_getSourcePath(first != nullptr ? first : document));
    }
}

// Checks a single element on request, whatever validate_on_parse_ says; that flag governs only the
// check made while loading.
void XmlSupport::validate(const QELXMLUTILSObject *element) {
    if (!QELXMLUTILSValidator_validate(recorder_xsd_validator_.get(), element)) {
        throw apputils::ServiceException("validate",
                                         &QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s,
                                         QELXMLUTILSObject_getTagName(element));
    }
}

// Checks the service element and then each `qos_library` directly under the merged root, stopping
// at the first failure. With no such library, the service alone decides the result.
void XmlSupport::check_qos(const QELXMLUTILSObject *service) const {
    bool sound = DDS_XMLQos_check_elements(service) != 0;
    for (const QELXMLUTILSObject *library =
             QELXMLUTILSObject_getFirstChildWithTag(xml_root_, "qos_library");
         sound && library != nullptr;
         library = QELXMLUTILSObject_getNextSiblingWithTag(library, "qos_library")) {
        sound = DDS_XMLQos_check_elements(library) != 0;
    }
    if (!sound) {
        throw apputils::ServiceException("check_qos", &QEL_LOG_ANY_FAILURE_s,
                                         "QoS of the configuration");
    }
}

// Runs the role's stylesheet over the merged tree. `from`, `to` and `context` serve only the error
// message and do not affect the transformation.
std::shared_ptr<QELXMLUTILSObject> XmlSupport::transform(const QELXMLUTILSTransformerParam *params,
                                                         int count, const char *from,
                                                         const char *to, const char *context) {
    // A missing root is treated as a failed transformation, so calling this before anything was
    // loaded throws instead of passing null to the transformer.
    QELXMLUTILSObject *result =
        xml_root_ == nullptr ? nullptr
                             : QELXMLUTILSTransformer_transformWithParams(transformer_.get(),
                                                                          xml_root_, params, count);
    if (result == nullptr) {
        throw apputils::ServiceException(context, &QELXMLUTILS_LOG_TRANSFORMER_TRANSFORM_FAILURE_ss,
                                         from, to);
    }
    // The tree is freed with the parser's own function when the last holder lets go. If creating
    // the shared pointer fails, that function is still called on the tree.
    return std::shared_ptr<QELXMLUTILSObject>(result, QELXMLUTILSParser_freeDom);
}

// Chooses the parameters by the same role that selected the stylesheet in the constructor, so the
// two belong together. A role without a router form, such as the XML converter, ends in an
// exception.
std::shared_ptr<QELXMLUTILSObject> XmlSupport::transform_to_router_xml() {
    const auto apply = [this](const XmlTransformationParams::Params &params, const char *from,
                              const char *context) {
        // The parameters are passed on as a bare pointer and count. They stay alive long enough
        // because a temporary bound to `params` lasts until the whole call has finished.
        return transform(params.data(), static_cast<int>(params.size()), from, "Router", context);
    };
    switch (config_role_) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        return apply(XmlTransformationParams::transformation_parameters_record(), "Recorder",
                     "transform_record_to_router_xml");
    case ApplicationRoleKind::REPLAY_APPLICATION:
        return apply(XmlTransformationParams::transformation_parameters_replay(), "Replay",
                     "transform_replay_to_router_xml");
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        return apply(XmlTransformationParams::transformation_parameters_converter(), "Converter",
                     "transform_converter_to_router_xml");
    default:
        throw apputils::ServiceException("transform_to_router_xml", &QEL_LOG_INIT_FAILURE_s,
                                         "xml support");
    }
}

// Passes no parameters and does not check the role. The result is an upgraded legacy configuration
// only if the object was built for the XML converter, since the constructor fixed the stylesheet.
std::shared_ptr<QELXMLUTILSObject> XmlSupport::transform_to_recorder_xml() {
    return transform(nullptr, 0, "XML Converter", "Router", "transform_to_recorder_xml");
}

std::shared_ptr<char> XmlSupport::convert_xml_to_string(const QELXMLUTILSObject *element) {
    char *text = QELXMLUTILSObject_toString(element);
    if (text == nullptr) {
        throw apputils::ServiceException("convert_xml_to_string", &QEL_LOG_ANY_FAILURE_s,
                                         "XML to string");
    }
    // The text has to be released with DDS_String_free; without this deleter the shared pointer
    // would use `delete` on it.
    return std::shared_ptr<char>(text, DDS_String_free);
}

} // namespace qel::recording::config
