/*
 * Answers which kind of configuration object an XML element stands for, by comparing its tag name
 * with the tags of each kind. Each test function logs and returns false for a null element. Each
 * narrowing function passes its element and the matching test to narrowElement, which does the
 * shared work and gives the typed record. Tests and narrowing thus stay in step: a tag added to a
 * test is accepted by the narrowing function too. No state is kept here; everything comes from the
 * element.
 */
#include "router/config/CfgFileKinds.h"

#include "router/config/CfgFileHelpers.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using router::config::narrowElement;
using router::config::tagIs;
using router::config::tagOf;

extern "C" {

// The comparison is exact and case-sensitive, so routing_service_update or another longer tag does
// not match.
DDS_Boolean ROUTERCfgFileService_isXmlServiceObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), "routing_service") == 0;
}

// The test is passed as a function, so the tag rule is written once and the template argument
// alone selects the record type.
struct ROUTERCfgFileService *ROUTERCfgFileService_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileService>(element,
                                                      ROUTERCfgFileService_isXmlServiceObject);
}

// ROUTERCfgFileDomainRoute_getEnclosing looks for the same tag on its own, so the two must change
// together.
DDS_Boolean ROUTERCfgFileDomainRoute_isXmlDomainRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), "domain_route") == 0;
}

struct ROUTERCfgFileDomainRoute *ROUTERCfgFileDomainRoute_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileDomainRoute>(
        element, ROUTERCfgFileDomainRoute_isXmlDomainRouteObject);
}

// Climbs from the parent towards the root and stops at the first domain_route. The search starts
// above the element, so a domain_route passed in does not find itself: for a topic_route in a
// session in a domain_route the second step up gives the result, while for that domain_route
// directly below the root the result is null.
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileDomainRoute_getEnclosing(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    for (const QELXMLUTILSObject *ancestor = QELXMLUTILSObject_getParent(element);
         ancestor != nullptr; ancestor = QELXMLUTILSObject_getParent(ancestor)) {
        if (tagIs(ancestor, "domain_route")) {
            return ROUTERCfgFileDomainRoute_narrow(ancestor);
        }
    }
    return nullptr;
}

// Accepts both tags of the connection family, where the two tests below accept one each. A new
// connection tag has to be added here and in a test of its own.
DDS_Boolean
ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    const char *tag = QELXMLUTILSObject_getTagName(element);
    return std::strcmp(tag, "connection") == 0 || std::strcmp(tag, "participant") == 0;
}

// A participant element is refused here although the abstract test above accepts it, because it
// has a record type of its own.
DDS_Boolean ROUTERCfgFileConnection_isXmlConnectionObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), "connection") == 0;
}

struct ROUTERCfgFileConnection *ROUTERCfgFileConnection_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileConnection>(
        element, ROUTERCfgFileConnection_isXmlConnectionObject);
}

// The counterpart of the connection test: together the two cover exactly the tags of the abstract
// connection test.
DDS_Boolean ROUTERCfgFileParticipant_isXmlParticipantObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), "participant") == 0;
}

struct ROUTERCfgFileParticipant *ROUTERCfgFileParticipant_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileParticipant>(
        element, ROUTERCfgFileParticipant_isXmlParticipantObject);
}

// Sessions have a single tag, so there is no abstract test for them.
DDS_Boolean ROUTERCfgFileSession_isXmlSessionObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), "session") == 0;
}

struct ROUTERCfgFileSession *ROUTERCfgFileSession_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileSession>(element,
                                                      ROUTERCfgFileSession_isXmlSessionObject);
}

// The union of the two tests for topic routes and automatic routes below. A tag added to one of
// those must be added here as well, or the element would narrow to its own record but not to the
// abstract one.
DDS_Boolean ROUTERCfgFileAbstractRoute_isXmlAbstractRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "route") || tagIs(element, "topic_route") ||
           tagIs(element, "auto_route") || tagIs(element, "auto_topic_route");
}

// Every route record starts with its route record, so either kind narrows to it.
struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileAbstractRoute_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileAbstractRoute>(
        element, ROUTERCfgFileAbstractRoute_isXmlAbstractRouteObject);
}

// Both route and topic_route share one record type, so the record type alone does not tell them
// apart; the tag does.
DDS_Boolean ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "route") || tagIs(element, "topic_route");
}

struct ROUTERCfgFileTopicRoute *ROUTERCfgFileTopicRoute_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileTopicRoute>(
        element, ROUTERCfgFileTopicRoute_isXmlTopicRouteObject);
}

// As with the plain routes, auto_route and auto_topic_route share one record. The plain route tags
// fail here, so an element never passes both this test and the topic route test.
DDS_Boolean
ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "auto_topic_route") || tagIs(element, "auto_route");
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileAutoTopicRoute_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileAutoTopicRoute>(
        element, ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject);
}

// Exactly processor matches; processor_plugin belongs to the plug-in test.
DDS_Boolean ROUTERCfgFileProcessor_isXmlProcessorObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(tagOf(element), "processor") == 0;
}

struct ROUTERCfgFileProcessor *ROUTERCfgFileProcessor_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileProcessor>(
        element, ROUTERCfgFileProcessor_isXmlProcessorObject);
}

// Covers both directions and both the general and the dds_ spelling. A caller that needs the
// direction has to look at the tag again, since all four give the same record type.
DDS_Boolean ROUTERCfgFileStreamPort_isXmlStreamPortObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "input") || tagIs(element, "dds_input") || tagIs(element, "output") ||
           tagIs(element, "dds_output");
}

struct ROUTERCfgFileStreamPort *ROUTERCfgFileStreamPort_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileStreamPort>(
        element, ROUTERCfgFileStreamPort_isXmlStreamPortObject);
}

// Matches the tag as it stands in a configuration. The validation roots input_transformation and
// output_transformation are other names and do not match.
DDS_Boolean
ROUTERCfgFileTransformation_isXmlTransformationObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "transformation");
}

struct ROUTERCfgFileTransformation *
ROUTERCfgFileTransformation_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFileTransformation>(
        element, ROUTERCfgFileTransformation_isXmlTransformationObject);
}

// The four plug-in tags share one record type, so adapters, Java adapters, transformations and
// processors narrow alike.
DDS_Boolean ROUTERCfgFilePlugin_isXmlPluginObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    const char *tag = QELXMLUTILSObject_getTagName(element);
    return std::strcmp(tag, "adapter_plugin") == 0 ||
           std::strcmp(tag, "java_adapter_plugin") == 0 ||
           std::strcmp(tag, "transformation_plugin") == 0 ||
           std::strcmp(tag, "processor_plugin") == 0;
}

struct ROUTERCfgFilePlugin *ROUTERCfgFilePlugin_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFilePlugin>(element,
                                                     ROUTERCfgFilePlugin_isXmlPluginObject);
}

// Three library tags are accepted for the same record. The tag does not restrict here which
// plug-in kinds the library may contain.
DDS_Boolean ROUTERCfgFilePluginLibrary_isXmlPluginLibraryObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    const char *tag = QELXMLUTILSObject_getTagName(element);
    return std::strcmp(tag, "plugin_library") == 0 || std::strcmp(tag, "adapter_library") == 0 ||
           std::strcmp(tag, "transformation_library") == 0;
}

struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFilePluginLibrary_narrow(const QELXMLUTILSObject *element) {
    return narrowElement<struct ROUTERCfgFilePluginLibrary>(
        element, ROUTERCfgFilePluginLibrary_isXmlPluginLibraryObject);
}

} // extern "C"
