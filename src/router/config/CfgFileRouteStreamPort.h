/* Configuration of one input or output of a route: the common port record, the stream name, the
 * registered type name and the type resolved for it; and the built-in type names. */
#ifndef router_config_CfgFileRouteStreamPort_h
#define router_config_CfgFileRouteStreamPort_h

#include "router/config/CfgFileStreamPort.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileTopicRoute;

/* Initialize gives the record empty names, parse fills them, and setUp resolves the type from the
   registered name. Code that reads typeCode should therefore run after setUp, and finalize
   releases what the record owns. */
struct ROUTERCfgFileRouteStreamPort {
    struct ROUTERCfgFileStreamPort _parent;
    /* Owned by the record. Takes the stream name when the document gives no type name and none was
       set before. */
    char *registeredTypeName;
    /* Null when no connection, built-in type or type provider supplied one. */
    const DDS_TypeCode *typeCode; /* borrowed */
    /* Owned by the record. Comes from topic_name or stream_name, else from the name of the element
       or its parent. */
    char *streamName;
    void *object;
};

/* Registered names of the built-in types the platform has no type support for. */
#define ROUTER_BUILTIN_OCTETS_TYPE_NAME "DDS::Octets"
#define ROUTER_BUILTIN_KEYED_OCTETS_TYPE_NAME "DDS::KeyedOctets"
#define ROUTER_BUILTIN_STRING_TYPE_NAME "DDS::String"
#define ROUTER_BUILTIN_KEYED_STRING_TYPE_NAME "DDS::KeyedString"
/* Unlike the octets and string names above, this one has a type code built by the router itself. */
#define ROUTER_BUILTIN_SERVICE_REQUEST_TYPE_NAME "DDS::ServiceRequest"
/* The service request type (service id, instance id, request body). */
const DDS_TypeCode *ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode(void);

void *ROUTERCfgFileRouteStreamPort_new(struct ROUTERCfgFileParser *parser,
                                       QELXMLUTILSObject *element);
void ROUTERCfgFileRouteStreamPort_delete(void *object);
int ROUTERCfgFileRouteStreamPort_initialize(struct ROUTERCfgFileRouteStreamPort *self,
                                            struct ROUTERCfgFileParser *parser,
                                            QELXMLUTILSObject *element);
/* Can be run again on a filled record: names missing from the element keep their earlier values. */
int ROUTERCfgFileRouteStreamPort_parse(struct ROUTERCfgFileRouteStreamPort *self,
                                       const QELXMLUTILSObject *element);
int ROUTERCfgFileRouteStreamPort_setUp(struct ROUTERCfgFileParser *parser, void *object);
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileRouteStreamPort_copy(struct ROUTERCfgFileRouteStreamPort *self,
                                  const struct ROUTERCfgFileRouteStreamPort *source);
/* Merges the new XML into the live port's element but does not replace the live names or type
   code. */
int ROUTERCfgFileRouteStreamPort_update(DDS_Long *updated,
                                        struct ROUTERCfgFileRouteStreamPort *self,
                                        const struct ROUTERCfgFileRouteStreamPort *newCfg);
void ROUTERCfgFileRouteStreamPort_finalize(struct ROUTERCfgFileRouteStreamPort *self);

struct ROUTERCfgFileTopicRoute *ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(
    const struct ROUTERCfgFileRouteStreamPort *self);
const char *
ROUTERCfgFileRouteStreamPort_getStreamName(const struct ROUTERCfgFileRouteStreamPort *self);
const char *
ROUTERCfgFileRouteStreamPort_getRegisteredTypeName(const struct ROUTERCfgFileRouteStreamPort *self);
const DDS_TypeCode *
ROUTERCfgFileRouteStreamPort_getTypeCode(const struct ROUTERCfgFileRouteStreamPort *self);
DDS_Boolean
ROUTERCfgFileRouteStreamPort_hasTypeCode(const struct ROUTERCfgFileRouteStreamPort *self);
struct QEL_RoutingServiceStringSeq *
ROUTERCfgFileRouteStreamPort_getPartition(struct ROUTERCfgFileRouteStreamPort *self);
/* Returns false for a null name. */
DDS_Boolean ROUTERCfgFileRouteStreamPort_isBuiltinType(const char *typeName);
/* Returns DDS_g_tc_null for an unknown name, but can return a null pointer for a built-in name
   that has no type code. */
const DDS_TypeCode *ROUTERCfgFileRouteStreamPort_getBuiltinTypeTypeCode(
    const struct ROUTERCfgFileRouteStreamPort *self);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileRouteStreamPort_h */
