/* The configuration object of a session element: its thread pool, periodic action, QoS, the
 * properties of its adapter sessions, and one adapter record per participant or connection of
 * its domain route. */
#ifndef router_config_CfgFileSession_h
#define router_config_CfgFileSession_h

#include "dds/AsyncWaitSet.h"
#include "dds/Qos.h"
#include "qel/routing/Infrastructure.h"
#include "reda/InlineList.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;
struct ROUTERCfgFileService;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileAbstractConnection;
struct ROUTERCfgFileTopicRoute;
struct ROUTERCfgFileAutoTopicRoute;

/* The reserved property that hands this record to the DDS adapter's session. */
#define ROUTER_CFG_FILE_SESSION_PROPERTY_NAME "qeldds.session_cfg"

#define ROUTER_XML_SESSION_TAG_COUNT 8
extern const char *const ROUTER_XML_SESSION_TAGS[ROUTER_XML_SESSION_TAG_COUNT];

/* Which of the session's property lists the adapter session of one connection gets. */
struct ROUTERCfgFileSessionAdapterInfo {
    struct REDAInlineListNode _node;
    const char *connectionName;
    struct QEL_RoutingServiceProperties *properties;
};

struct ROUTERCfgFileSession {
    QELXMLUTILSObject *xmlObject;
    const char *name;
    DDS_Boolean enabled;
    struct ROUTERCfgFileEntityMonitoring entityMonitoring;
    struct QEL_RoutingServiceProperties dds_properties;
    struct QEL_RoutingServiceProperties adapter_properties;
    struct DDS_SubscriberQos subscriberQos;
    DDS_Boolean _isDefaultSubscriberQos;
    struct DDS_PublisherQos publisherQos;
    DDS_Boolean _isDefaultPublisherQos;
    struct DDS_AsyncWaitSetProperty_t asyncWaitSetProperty;
    DDS_Boolean periodicActionEnabled;
    DDS_Duration_t periodicActionPeriod;
    DDS_Boolean autoConfigurePublisherQos;
    DDS_Boolean autoConfigureSubscriberQos;
    struct REDAInlineList _sessionAdapterInfoList;
    void *object;
};

void *ROUTERCfgFileSession_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileSession_initialize(struct ROUTERCfgFileSession *self,
                                    struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileSession_parse(struct ROUTERCfgFileSession *self, const QELXMLUTILSObject *element);
int ROUTERCfgFileSession_setUp(struct ROUTERCfgFileParser *parser, void *object);
/* The destination, or NULL when any part fails to copy. */
struct ROUTERCfgFileSession *ROUTERCfgFileSession_copy(struct ROUTERCfgFileSession *self,
                                                       const struct ROUTERCfgFileSession *source);
/* Takes the new object's values into the live one; on failure the live object is unchanged. */
int ROUTERCfgFileSession_update(struct ROUTERCfgFileSession *self,
                                const struct ROUTERCfgFileSession *newCfg, DDS_Long *updated);
void ROUTERCfgFileSession_finalize(struct ROUTERCfgFileSession *self);
void ROUTERCfgFileSession_delete(void *object);

struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileSession_getParentXmlDomainRoute(const struct ROUTERCfgFileSession *self);
struct ROUTERCfgFileService *
ROUTERCfgFileSession_getParentXmlService(const struct ROUTERCfgFileSession *self);
struct DDS_PublisherQos *ROUTERCfgFileSession_getPublisherQos(struct ROUTERCfgFileSession *self);
struct DDS_SubscriberQos *ROUTERCfgFileSession_getSubscriberQos(struct ROUTERCfgFileSession *self);

/* Routes (route, topic_route) and auto routes (auto_route, auto_topic_route) in document order;
 * a matching child without an object yet ends the iteration. */
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileSession_getFirstTopicRoute(const struct ROUTERCfgFileSession *self);
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileSession_getNextTopicRoute(const struct ROUTERCfgFileSession *self,
                                       const struct ROUTERCfgFileTopicRoute *current);
struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileSession_getFirstAutoTopicRoute(const struct ROUTERCfgFileSession *self);
struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileSession_getNextAutoTopicRoute(const struct ROUTERCfgFileSession *self,
                                           const struct ROUTERCfgFileAutoTopicRoute *current);
DDS_Long ROUTERCfgFileSession_getCfgFileTopicRouteCount(const struct ROUTERCfgFileSession *self);
/* Routes of `owner` without a periodic action of their own run the session's (`self`). */
void ROUTERCfgFileSession_lendPeriodicAction(const struct ROUTERCfgFileSession *self,
                                             const struct ROUTERCfgFileSession *owner);

struct ROUTERCfgFileSessionAdapterInfo *ROUTERCfgFileSession_findSessionAdapterInfo(
    const struct ROUTERCfgFileSession *self,
    const struct ROUTERCfgFileAbstractConnection *connection);
struct ROUTERCfgFileSessionAdapterInfo *ROUTERCfgFileSession_addSessionAdapterInfo(
    struct ROUTERCfgFileSession *self, const struct ROUTERCfgFileAbstractConnection *connection);

struct ROUTERCfgFileSessionAdapterInfo *
ROUTERCfgFileSessionAdapterInfo_new(const char *connectionName,
                                    struct QEL_RoutingServiceProperties *properties);
int ROUTERCfgFileSessionAdapterInfo_initialize(struct ROUTERCfgFileSessionAdapterInfo *self,
                                               const char *connectionName,
                                               struct QEL_RoutingServiceProperties *properties);
void ROUTERCfgFileSessionAdapterInfo_finalize(struct ROUTERCfgFileSessionAdapterInfo *self);
void ROUTERCfgFileSessionAdapterInfo_delete(struct ROUTERCfgFileSessionAdapterInfo *self);

struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getFirstSession(const struct ROUTERCfgFileDomainRoute *self);
struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getNextSession(const struct ROUTERCfgFileDomainRoute *self,
                                        const struct ROUTERCfgFileSession *current);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileSession_h */
