/* The engine's side of one adapter connection: the adapter connection it opens while its domain
 * route runs, the two counting conditions through which the adapter announces streams, the
 * discovery readers, and the registry of what the adapter has announced (stream sources, stream
 * destinations and their types). Every call into the adapter's connection table goes through
 * here, under one error convention. */
#ifndef router_service_Connection_h
#define router_service_Connection_h

#include "dds/Condition.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/service/ConnectionAsParent.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAExclusiveArea;
struct ROUTERBuiltinStreamReader;
struct ROUTERCfgFileAbstractConnection;
struct ROUTERDomainRoute;
struct ROUTERServiceContext;

struct ROUTERConnection {
    struct REDAInlineListNode _node; /* first: the domain route's list holds the connection */
    struct ROUTERCfgFileAbstractConnection *cfgFileAbstractConnection;
    char *_resourceId;
    /* Ordered by stream name, then type name; type list by type name. Owned entries. */
    void *_streamDestinationList;
    void *_streamSourceList;
    void *_typeList;
    DDS_Long _xmlTypeCount;
    struct QEL_RoutingServiceTypeInfo **_xmlTypes;
    QEL_RoutingServiceAdapterPluginExt *adapter;
    const char *adapterName;
    int isJavaAdapter;
    QEL_RoutingServiceConnectionExt *connectionAdapter;
    QEL_RoutingServiceSessionExt connectionAsSessionAdapter;
    struct ROUTERBuiltinStreamReader *pubBuiltinReader;
    struct ROUTERBuiltinStreamReader *subBuiltinReader;
    DDS_CountingCondition *pubCondition;
    DDS_CountingCondition *subCondition;
    struct REDAExclusiveArea *_connectionEA;
    struct ROUTERServiceContext *_context;
    struct QEL_RoutingServiceEnvironment _env;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
};

struct ROUTERConnection *
ROUTERConnection_new(struct ROUTERDomainRoute *domainRoute,
                     struct ROUTERCfgFileAbstractConnection *xmlAbstractConnection,
                     QEL_RoutingServiceAdapterPluginExt *adapter, int isJavaAdapter);
void ROUTERConnection_delete(struct ROUTERConnection *self);
int ROUTERConnection_initialize(struct ROUTERConnection *self,
                                struct ROUTERDomainRoute *domainRoute,
                                struct ROUTERCfgFileAbstractConnection *xmlAbstractConnection,
                                QEL_RoutingServiceAdapterPluginExt *adapter, int isJavaAdapter);
/* 1 when everything was released; 0 (nothing released) when disable failed. */
int ROUTERConnection_finalize(struct ROUTERConnection *self);
int ROUTERConnection_enable(struct ROUTERConnection *self);
int ROUTERConnection_disable(struct ROUTERConnection *self);
int ROUTERConnection_insertXMLTypes(struct ROUTERConnection *self);
int ROUTERConnection_update(struct ROUTERCfgFileAbstractConnection *cfg,
                            struct ROUTERCfgFileAbstractConnection *newCfg);
int ROUTERConnection_updateI(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *cfg,
                             struct ROUTERCfgFileAbstractConnection *newCfg);
const char *ROUTERConnection_getName(const struct ROUTERConnection *self);
struct ROUTERConnection *ROUTERConnection_getNext(const struct ROUTERConnection *self);

QEL_RoutingServiceSessionExt *
ROUTERConnection_createSessionAdapter(struct ROUTERConnection *self,
                                      const struct QEL_RoutingServiceProperties *properties);
int ROUTERConnection_deleteSessionAdapter(struct ROUTERConnection *self,
                                          QEL_RoutingServiceSessionExt *sessionAdapter);
QEL_RoutingServiceStreamReaderExt *ROUTERConnection_createStreamReaderAdapter(
    struct ROUTERConnection *self, QEL_RoutingServiceSessionExt *sessionAdapter,
    const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener);
/* 1 when the adapter deleted the reader without an error. */
int ROUTERConnection_deleteStreamReaderAdapter(struct ROUTERConnection *self,
                                               QEL_RoutingServiceStreamReaderExt *reader);
QEL_RoutingServiceStreamWriterExt *ROUTERConnection_createStreamWriterAdapter(
    struct ROUTERConnection *self, QEL_RoutingServiceSessionExt *sessionAdapter,
    const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *listener);
/* 1 when the adapter deleted the writer without an error. */
int ROUTERConnection_deleteStreamWriterAdapter(struct ROUTERConnection *self,
                                               QEL_RoutingServiceStreamWriterExt *writer);
void ROUTERConnection_deleteTypeRepresentation(struct ROUTERConnection *self, DDS_Long kind,
                                               void *representation);
void *ROUTERConnection_copyTypeCode(const void *typeCode);
int ROUTERConnection_deleteTypeCode(void *typeCode);

/* Registry of discovered streams. */
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_assertDiscoveredStreamSource(struct ROUTERConnection *self, int *alreadyExists,
                                              const struct QEL_RoutingServiceStreamInfo *info);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_assertDiscoveredStreamDestination(struct ROUTERConnection *self,
                                                   int *alreadyExists,
                                                   const struct QEL_RoutingServiceStreamInfo *info);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_assertDiscoveredStream(struct ROUTERConnection *self, int *alreadyExists,
                                        const struct QEL_RoutingServiceStreamInfo *info,
                                        void *streamList);
/* The removed entry, disposed flag set; the caller deletes it. */
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_removeDiscoveredStreamSource(struct ROUTERConnection *self,
                                              const struct QEL_RoutingServiceStreamInfo *info);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_removeDiscoveredStreamDestination(struct ROUTERConnection *self,
                                                   const struct QEL_RoutingServiceStreamInfo *info);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_removeDiscoveredStream(void *streamList,
                                        const struct QEL_RoutingServiceStreamInfo *info);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_lookupStreamSource(struct ROUTERConnection *self, const char *streamName);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_lookupStreamDestination(struct ROUTERConnection *self, const char *streamName);
/* Registry walks in key order: the number of sources (or destinations) and one of them. */
int ROUTERConnection_getDiscoveredStreamCount(const struct ROUTERConnection *self,
                                              int isPublicationStream);
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_getDiscoveredStream(const struct ROUTERConnection *self, int isPublicationStream,
                                     int index);
void ROUTERConnection_deleteStreamInfo(struct ROUTERConnection *self,
                                       struct QEL_RoutingServiceStreamInfo *typeEntry);
int ROUTERConnection_compareStreams(const struct QEL_RoutingServiceStreamInfo *left,
                                    const struct QEL_RoutingServiceStreamInfo *right);
int ROUTERConnection_compareStreamInfoByTypeName(const struct QEL_RoutingServiceStreamInfo *left,
                                                 const struct QEL_RoutingServiceStreamInfo *right);
void ROUTERConnection_onPubDataAvailable(struct QEL_RoutingServiceStreamReaderExt *reader,
                                         void *listenerData);
void ROUTERConnection_onSubDataAvailable(struct QEL_RoutingServiceStreamReaderExt *reader,
                                         void *listenerData);

/* The three registry lists: made at initialize, emptied at disable, deleted at finalize. */
int ROUTERConnection_createRegistryI(struct ROUTERConnection *self);
void ROUTERConnection_clearRegistryI(struct ROUTERConnection *self);
void ROUTERConnection_deleteRegistryI(struct ROUTERConnection *self);

#ifdef __cplusplus
}

#include "router/common/Concurrency.h"

/* Holds the connection's area around calls into the adapter; a failure is logged
 * ("Connection EA."). */
ROUTERAreaGuard ROUTERConnection_area(struct ROUTERConnection *self);
#endif

#endif /* router_service_Connection_h */
