/* Which configuration object an element holds: the tag test and the narrowing of each
 * configuration class, so that parents and children can tell one another apart without knowing
 * one another's records. */
#ifndef router_config_CfgFileKinds_h
#define router_config_CfgFileKinds_h

#include "dds/Infrastructure.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These types stay incomplete in this header, which is enough because the functions below return
   only pointers to them. Code that reads the fields of a record must include the header that
   defines it. */
struct ROUTERCfgFileAbstractRoute;
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileConnection;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileParticipant;
struct ROUTERCfgFilePlugin;
struct ROUTERCfgFilePluginLibrary;
struct ROUTERCfgFileProcessor;
struct ROUTERCfgFileService;
struct ROUTERCfgFileSession;
struct ROUTERCfgFileStreamPort;
struct ROUTERCfgFileTopicRoute;
struct ROUTERCfgFileTransformation;

/* Like the other tests here, it logs a null element and answers false. */
DDS_Boolean ROUTERCfgFileService_isXmlServiceObject(const QELXMLUTILSObject *element);
/* Passes ROUTERCfgFileService_isXmlServiceObject to the shared narrowing, so only a
   routing_service element qualifies. */
struct ROUTERCfgFileService *ROUTERCfgFileService_narrow(const QELXMLUTILSObject *element);
DDS_Boolean ROUTERCfgFileDomainRoute_isXmlDomainRouteObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileDomainRoute *ROUTERCfgFileDomainRoute_narrow(const QELXMLUTILSObject *element);
/* The record of the domain route the element is in (its nearest domain_route ancestor). */
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileDomainRoute_getEnclosing(const QELXMLUTILSObject *element);
/* True for connection and participant. There is no narrowing function for this pair, so a caller
   picks one of the two narrower kinds next. */
DDS_Boolean
ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject(const QELXMLUTILSObject *element);
/* True for connection alone; a participant element answers false. */
DDS_Boolean ROUTERCfgFileConnection_isXmlConnectionObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileConnection *ROUTERCfgFileConnection_narrow(const QELXMLUTILSObject *element);
/* True for participant alone, the other half of the abstract connection test. */
DDS_Boolean ROUTERCfgFileParticipant_isXmlParticipantObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileParticipant *ROUTERCfgFileParticipant_narrow(const QELXMLUTILSObject *element);
/* True for the session tag alone. */
DDS_Boolean ROUTERCfgFileSession_isXmlSessionObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileSession *ROUTERCfgFileSession_narrow(const QELXMLUTILSObject *element);
/* True for route, topic_route, auto_route and auto_topic_route, that is, whenever one of the two
   narrower route tests is true. */
DDS_Boolean ROUTERCfgFileAbstractRoute_isXmlAbstractRouteObject(const QELXMLUTILSObject *element);
/* The record of a route of either kind, as the route record it starts with. */
struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileAbstractRoute_narrow(const QELXMLUTILSObject *element);
/* True for route and topic_route, which share a record type. */
DDS_Boolean ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileTopicRoute *ROUTERCfgFileTopicRoute_narrow(const QELXMLUTILSObject *element);
/* True for auto_route and auto_topic_route; disjoint from the topic route test. */
DDS_Boolean ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileAutoTopicRoute_narrow(const QELXMLUTILSObject *element);
/* True for processor, not for processor_plugin. */
DDS_Boolean ROUTERCfgFileProcessor_isXmlProcessorObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileProcessor *ROUTERCfgFileProcessor_narrow(const QELXMLUTILSObject *element);
/* True for input, dds_input, output and dds_output; the answer does not tell the direction. */
DDS_Boolean ROUTERCfgFileStreamPort_isXmlStreamPortObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileStreamPort *ROUTERCfgFileStreamPort_narrow(const QELXMLUTILSObject *element);
/* True for the transformation tag alone. */
DDS_Boolean ROUTERCfgFileTransformation_isXmlTransformationObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFileTransformation *
ROUTERCfgFileTransformation_narrow(const QELXMLUTILSObject *element);
/* True for adapter, Java adapter, transformation and processor plug-in tags. */
DDS_Boolean ROUTERCfgFilePlugin_isXmlPluginObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFilePlugin *ROUTERCfgFilePlugin_narrow(const QELXMLUTILSObject *element);
/* True for plugin_library, adapter_library and transformation_library. */
DDS_Boolean ROUTERCfgFilePluginLibrary_isXmlPluginLibraryObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFilePluginLibrary_narrow(const QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileKinds_h */
