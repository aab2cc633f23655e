/* What routes and auto routes have in common: the base record of route configurations, its
 * settings, parsing, copy, merge of updates, common set-up and navigation. */
#ifndef router_config_CfgFileAbstractRoute_h
#define router_config_CfgFileAbstractRoute_h

#include "dds/Infrastructure.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Used through pointers alone in this header, so declarations are enough and including it does not
   pull in the other configuration headers. */
struct ROUTERCfgFileParser;
struct ROUTERCfgFileProcessor;
struct ROUTERCfgFileTransformation;
struct ROUTERCfgFileStreamPort;
struct ROUTERCfgFileSession;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileService;

/* PROPAGATION is 0, so a zeroed record already holds the default mode. INVALID is the answer to an
   unknown text and makes parsing fail. */
typedef enum {
    ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION = 0,
    ROUTER_STREAM_QUERY_PROXY_MODE_DISPATCH = 1,
    ROUTER_STREAM_QUERY_PROXY_MODE_INVALID = 2
} ROUTERStreamQueryProxyModeKind;

/* AUTO is what initialize sets and what a plain boolean leaves in place; FORCE comes from the text
   "2" or "FORCE_ENABLED". */
typedef enum {
    ROUTERValueAssignmentMode_AUTO = 0,
    ROUTERValueAssignmentMode_FORCE = 1
} ROUTERValueAssignmentMode;

struct ROUTERCfgFileStreamQueryProxy {
    DDS_Boolean isEnabled;
    /* True if `enabled` was written out. Without it, the mere presence of the proxy element turns
       isEnabled on. */
    DDS_Boolean _isEnabledPresent;
    ROUTERStreamQueryProxyModeKind mode;
};

/* The two limits may not both be unlimited; parsing rejects that pair. */
struct ROUTERCfgFileFilterPropagation {
    DDS_Boolean enabled;
    DDS_Boolean _isEnabledPresent;
    /* At least 1, or DDS_LENGTH_UNLIMITED; 1 by default. */
    DDS_Long maxEventCount;
    /* Not zero; infinite by default. */
    DDS_Duration_t maxEventDelay;
};

struct ROUTERTopicRouteProcessingOrderProperty {
    /* From the slot element, 0 if absent. */
    DDS_Long slot;
    /* The route count the session reported when this record was initialized. */
    DDS_Long configurationIndex;
};

/* Filled in steps that build on one another: initialize, parse, then setUp, and finalize at the
   end. Fields with a leading underscore mostly note where a value came from, so that a default can
   be told from an explicit choice. */
struct ROUTERCfgFileAbstractRoute {
    /* The route's element in the DOM, which finalize does not free. The getters for ports,
       processor and parents start from it, so it must outlive their use. */
    QELXMLUTILSObject *xmlObject;
    /* Read from the element at initialization and, like fullName, not released by finalize. */
    const char *name;
    const char *fullName;
    DDS_Boolean enabled;
    /* True if the element's tag contains "topic"; filter propagation requires it. */
    DDS_Boolean _isTopicKind;
    struct ROUTERCfgFileEntityMonitoring entityMonitoring;
    DDS_Boolean routeTypes;
    struct ROUTERCfgFileStreamQueryProxy streamQueryProxy;
    struct ROUTERCfgFileFilterPropagation filterPropagation;
    DDS_Boolean optimizeSimpleRouting;
    /* Tells a forced optimization from an ordinary true; optimizeSimpleRouting is on in both
       cases. */
    ROUTERValueAssignmentMode _optimizeSimpleRoutingAssignmentMode;
    DDS_Boolean _isOptimizeSimpleRoutingPresent;
    DDS_Boolean publishWithOriginalInfo;
    DDS_Boolean propagateDispose;
    /* True while no propagate_dispose element has been seen. setUp then leaves the ports' own
       values alone; the flag for unregister works the same way. */
    DDS_Boolean _isDefaultPropagateDispose;
    DDS_Boolean propagateUnregister;
    DDS_Boolean _isDefaultPropagateUnregister;
    DDS_Boolean publishWithOriginalTimestamp;
    DDS_Boolean _isPublishWithOriginalTimestampPresent;
    /* Set by setUp if the route or one of its ports has a transformation, which rules out filter
       propagation. */
    DDS_Boolean _containsTransformations;
    struct ROUTERTopicRouteProcessingOrderProperty processingOrder;
    struct ROUTERCfgFileProcessor *_xmlDefaultProcessor; /* owned */
    /* Taken from the session if its periodic action is enabled, unless the route gives its own
       period. */
    DDS_Duration_t periodicActionPeriod;
    DDS_Boolean periodicActionEnabled;
    DDS_Boolean dataAvailableEventEnabled;
    /* NULL after initialize and not carried over by copy. */
    void *object;
};

/* The route settings in schema order; an update re-sorts a route element's children by it. */
#define ROUTER_XML_ROUTE_TAG_COUNT 11
extern const char *const ROUTER_XML_ROUTE_TAGS[ROUTER_XML_ROUTE_TAG_COUNT];

ROUTERStreamQueryProxyModeKind ROUTERStreamQueryProxyModeKind_getFromString(const char *text);

/* `parser` may be NULL, in which case an update element's own support object is used. Returns
   nonzero on success, as do parse and setUp. */
int ROUTERCfgFileAbstractRoute_initialize(struct ROUTERCfgFileAbstractRoute *self,
                                          struct ROUTERCfgFileParser *parser,
                                          QELXMLUTILSObject *element);
int ROUTERCfgFileAbstractRoute_parse(struct ROUTERCfgFileAbstractRoute *self,
                                     const QELXMLUTILSObject *element);
struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileAbstractRoute_copy(struct ROUTERCfgFileAbstractRoute *self,
                                const struct ROUTERCfgFileAbstractRoute *source);
/* Sets `updated` to 1 on a change and otherwise leaves it as it was. */
void ROUTERCfgFileAbstractRoute_update(DDS_Long *updated, struct ROUTERCfgFileAbstractRoute *self,
                                       const struct ROUTERCfgFileAbstractRoute *newCfg);
/* `context` is the route whose parents lead to the service; it must not be NULL. */
int ROUTERCfgFileAbstractRoute_setUp(struct ROUTERCfgFileAbstractRoute *self,
                                     struct ROUTERCfgFileAbstractRoute *context);
void ROUTERCfgFileAbstractRoute_finalize(struct ROUTERCfgFileAbstractRoute *self);

/* Meaningful after setUp has looked for transformations. */
DDS_Boolean ROUTERCfgFileAbstractRoute_canSupportFilterPropagation(
    const struct ROUTERCfgFileAbstractRoute *self);
/* Gives an update copy without an input (output) an element standing for the target's port. */
int ROUTERCfgFileAbstractRoute_addUpdateStreamPort(
    struct ROUTERCfgFileAbstractRoute *self, const struct ROUTERCfgFileStreamPort *targetPort);

struct ROUTERCfgFileSession *
ROUTERCfgFileAbstractRoute_getParentXmlSession(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileAbstractRoute_getParentXmlDomainRoute(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileService *
ROUTERCfgFileAbstractRoute_getParentXmlService(const struct ROUTERCfgFileAbstractRoute *self);
/* Returns the record's default processor first, then the one in the DOM, or NULL. */
struct ROUTERCfgFileProcessor *
ROUTERCfgFileAbstractRoute_getXmlProcessor(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileTransformation *
ROUTERCfgFileAbstractRoute_getXmlTransformation(const struct ROUTERCfgFileAbstractRoute *self);

/* Each first and next pair forms a loop that ends at NULL. The ports returned belong to the DOM,
   not to the caller. */
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstStreamPort(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                             const struct ROUTERCfgFileStreamPort *port);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextInputStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                                  const struct ROUTERCfgFileStreamPort *port);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                                   const struct ROUTERCfgFileStreamPort *port);
/* Counted anew on each call. */
DDS_Long ROUTERCfgFileAbstractRoute_getInputCount(const struct ROUTERCfgFileAbstractRoute *self);
DDS_Long ROUTERCfgFileAbstractRoute_getOutputCount(const struct ROUTERCfgFileAbstractRoute *self);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_lookUpStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                            const char *name);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileAbstractRoute_h */
