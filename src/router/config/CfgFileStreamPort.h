/* What every input and output configures: direction, DDS-or-not kind, connection, creation mode,
 * propagation of instance states, adapter properties, QoS, content filter, partition and the
 * wait for acknowledgements. The route and auto-route ports embed it first. */
#ifndef router_config_CfgFileStreamPort_h
#define router_config_CfgFileStreamPort_h

#include "dds/Qos.h"
#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These types appear here only behind pointers, so a forward declaration is enough; code that
   reads their members has to include the defining headers. */
struct ROUTERCfgFileParser;
struct ROUTERCfgFileSession;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileAbstractConnection;
struct ROUTERCfgFileTransformation;

/* IMMEDIATE is 0, so zeroed memory reads as that mode. ANOTHER_TAG shares the type with the five
   creation modes, so a switch over it has to cover six values. */
typedef enum {
    ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE = 0,
    ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH = 1,
    ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH = 2,
    ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_OR_ROUTE_MATCH = 3,
    ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH = 4,
    ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG = 5
} ROUTERCfgFileStreamPortCreationModeKind;

#define ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME "qeldds.port"
#define ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_NAME "qel.publish_with_original_timestamp"
/* The value is text, so a DDS_Boolean has to become one of these two strings before it can be
   stored as the property. */
#define ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_YES "yes"
#define ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_NO "no"
#define ROUTER_FAST_POOL_BUFFER_MAX_SIZE_PROPERTY_NAME                                             \
    "dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size"

/* The connection a port without connection attribute uses: "1" at first, then "2" after an
 * input that named "1", and "1" after one that named anything else. Process-wide. */
extern char ROUTERCfgFileStreamPort_g_connectionNameDefault[2];

/* The count is part of the array's type, so sizeof works in files that see only the declaration.
   Change it together with the table: with 18 declared, a 19th initialiser does not compile, and a
   missing one leaves a null pointer at the end. */
#define ROUTER_XML_STREAM_PORT_TAG_COUNT 18
extern const char *const ROUTER_XML_STREAM_PORT_TAGS[ROUTER_XML_STREAM_PORT_TAG_COUNT];

struct ROUTERCfgFileStreamPortContentFilter {
    char *expression;
    struct DDS_StringSeq parameterSeq;
    /* Separate from the length that parameterSeq keeps itself, so changing the sequence does not
       change this count. */
    DDS_Long _parsedParameterCount;
};

/* Code that holds only a void pointer casts it to this type, as the port factory does. That works
   only while the embedding port keeps this struct at offset zero. */
struct ROUTERCfgFileStreamPort {
    QELXMLUTILSObject *xmlObject;
    struct ROUTERCfgFileParser *_cfgFileParser;
    /* Two independent flags: the type does not rule out both or neither being set, so test the one
       you mean instead of negating the other. */
    DDS_Long isInput;
    DDS_Long isOutput;
    /* The connection is held as a name, not as a pointer to its configuration object. */
    char *xmlConnectionName;
    struct ROUTERCfgFileEntityMonitoring entityMonitoring;
    ROUTERCfgFileStreamPortCreationModeKind creationMode;
    DDS_Boolean propagateDispose;
    DDS_Boolean propagateUnregister;
    struct QEL_RoutingServiceProperties properties;
    DDS_Long isDdsPort;
    /* Reader and writer QoS are both embedded by value, so a port carries the two structures
       whatever its direction or kind, and each has its own default flag. */
    struct DDS_DataReaderQos readerQos;
    DDS_Boolean _isDefaultReaderQos;
    struct ROUTERCfgFileStreamPortContentFilter contentFilter;
    struct DDS_DataWriterQos writerQos;
    DDS_Boolean _isDefaultWriterQos;
    /* The partitions of the session's subscriber (inputs) or publisher (outputs) QoS at set-up.
     * The port owns this copy (strings from the C library allocator): a session update replaces
     * the session's list. */
    struct QEL_RoutingServiceStringSeq partition;
    DDS_Boolean optimizeSimpleRouting;
    /* The duration alone does not say whether to wait; waitForAckEnabled carries that, so a zero
       duration stays distinct from a disabled wait. */
    DDS_Duration_t waitForAcknowledgements;
    DDS_Boolean waitForAckEnabled;
    DDS_Boolean autoConfigureQos;
};

ROUTERCfgFileStreamPortCreationModeKind
ROUTERCfgFileStreamPortCreationMode_getFromString(const char *text);
const char *
ROUTERCfgFileStreamPortCreationMode_toString(ROUTERCfgFileStreamPortCreationModeKind mode);

DDS_Long ROUTERCfgFileStreamPort_isInput(const struct ROUTERCfgFileStreamPort *self);
DDS_Long ROUTERCfgFileStreamPort_isOutput(const struct ROUTERCfgFileStreamPort *self);
DDS_Long ROUTERCfgFileStreamPort_isDds(const struct ROUTERCfgFileStreamPort *self);
const char *ROUTERCfgFileStreamPort_getConnectionName(const struct ROUTERCfgFileStreamPort *self);
ROUTERCfgFileStreamPortCreationModeKind
ROUTERCfgFileStreamPort_getCreationMode(const struct ROUTERCfgFileStreamPort *self);
struct DDS_DataReaderQos *
ROUTERCfgFileStreamPort_getDataReaderQos(struct ROUTERCfgFileStreamPort *self);
struct DDS_DataWriterQos *
ROUTERCfgFileStreamPort_getDataWriterQos(struct ROUTERCfgFileStreamPort *self);
/* Hands out an XML object, whereas ROUTERCfgFileStreamPort_getDataReaderQos gives a modifiable QoS
   structure. */
QELXMLUTILSObject *
ROUTERCfgFileStreamPort_getXmlDataReaderQos(const struct ROUTERCfgFileStreamPort *self);
QELXMLUTILSObject *
ROUTERCfgFileStreamPort_getXmlDataWriterQos(const struct ROUTERCfgFileStreamPort *self);
struct ROUTERCfgFileTransformation *
ROUTERCfgFileStreamPort_getXmlTransformation(const struct ROUTERCfgFileStreamPort *self);
struct ROUTERCfgFileSession *
ROUTERCfgFileStreamPort_getParentXmlSession(const struct ROUTERCfgFileStreamPort *self);
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileStreamPort_getParentXmlDomainRoute(const struct ROUTERCfgFileStreamPort *self);
DDS_Boolean ROUTERCfgFileStreamPort_isConsistentWithConnection(
    const struct ROUTERCfgFileStreamPort *self,
    const struct ROUTERCfgFileAbstractConnection *connection);
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileStreamPort_getReferencedConnection(const struct ROUTERCfgFileStreamPort *self);
int ROUTERCfgFileStreamPort_getAndConfigureQos(struct ROUTERCfgFileStreamPort *self,
                                               const char *streamName);
int ROUTERCfgFileStreamPort_setPublishWithOriginalTimestampValue(
    struct ROUTERCfgFileStreamPort *self, DDS_Boolean value);
int ROUTERCfgFileStreamPort_configureMemoryManagement(struct ROUTERCfgFileStreamPort *self,
                                                      DDS_Long sampleBufferMinSize);

/* Works on storage the caller supplies, because the struct lives inside a larger port. */
int ROUTERCfgFileStreamPort_initialize(struct ROUTERCfgFileStreamPort *self,
                                       struct ROUTERCfgFileParser *parser,
                                       QELXMLUTILSObject *element);
int ROUTERCfgFileStreamPort_parse(struct ROUTERCfgFileStreamPort *self,
                                  const QELXMLUTILSObject *element);
int ROUTERCfgFileStreamPort_setUp(struct ROUTERCfgFileStreamPort *self,
                                  struct ROUTERCfgFileStreamPort *liveCfg);
/* Use this instead of struct assignment, which would leave both ports pointing at the same
   connection name, filter expression and partition strings. */
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileStreamPort_copy(struct ROUTERCfgFileStreamPort *self,
                             const struct ROUTERCfgFileStreamPort *source);
/* 1 when the update may be applied: same port class and direction; nothing changes. */
int ROUTERCfgFileStreamPort_checkUpdate(const struct ROUTERCfgFileStreamPort *self,
                                        const struct ROUTERCfgFileStreamPort *newCfg);
/* The return value and the updated output are separate results. Call
   ROUTERCfgFileStreamPort_checkUpdate first, since it can refuse a new configuration while the
   port is still unchanged. */
int ROUTERCfgFileStreamPort_update(DDS_Long *updated, struct ROUTERCfgFileStreamPort *self,
                                   const struct ROUTERCfgFileStreamPort *newCfg);
void ROUTERCfgFileStreamPort_finalize(struct ROUTERCfgFileStreamPort *self);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileStreamPort_h */
