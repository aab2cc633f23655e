/* A DDS connection: one participant of a domain route, what discovery told it, and the
 * sessions, stream readers and stream writers the engine creates through it. */
#ifndef router_ddsAdapter_DdsConnection_h
#define router_ddsAdapter_DdsConnection_h

#include "dds/Infrastructure.h"
#include "qel/routing/AdapterPlugin.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/FilterBuilder.h"
#include "router/ddsAdapter/FilterPropagation.h"

#include <atomic>

/* The macro's value, not its name, is what a property in the set must match, so whoever puts the
   property in and whoever looks it up have to use this same text. */
#define ROUTER_BUILTIN_DDS_ADAPTER_PARTICIPANT_PROPERTY_NAME "qeldds.domain_route.participant"

/* Incomplete types are enough here because the declarations below only pass pointers to them. Code
   that reads a field or needs a size must include the header that defines the struct. */
struct ROUTERDdsAdapter;
struct ROUTERDdsConnection;
struct ROUTERDdsStreamReader;
struct ROUTERDdsStreamWriter;
struct ROUTERCfgFileParticipant;

/* registeredTypes is an array of pointers whose length is given only by registeredTypeCount. The
   two discovery listeners have the same type, subscription first and publication second, so
   swapping them compiles without a warning; the same holds for the service name and group. This
   call takes the raw properties, where ROUTERDdsConnection_initialize wants the participant
   configuration itself. */
struct ROUTERDdsConnection *ROUTERDdsConnection_new(
    struct ROUTERDdsAdapter *adapter, const char *routingServiceName,
    const char *routingServiceGroup, const struct QEL_RoutingServiceTypeInfo **registeredTypes,
    int registeredTypeCount, const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);
/* Returns nothing and takes no environment, so a caller has no way to learn from this call that
   part of the teardown failed. */
void ROUTERDdsConnection_delete(struct ROUTERDdsConnection *self);
/* Works on a connection object that already exists and, unlike ROUTERDdsConnection_new, reports
   its outcome as an int. The listener order is again subscription, then publication. */
int ROUTERDdsConnection_initialize(
    struct ROUTERDdsConnection *self, struct ROUTERDdsAdapter *adapter,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    struct ROUTERCfgFileParticipant *cfgFileParticipant, const char *groupName,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsConnection_finalize(struct ROUTERDdsConnection *self);
/* With no environment parameter, the returned pointer is the caller's only sign of whether a
   configuration was found. */
struct ROUTERCfgFileParticipant *
ROUTERDdsConnection_getConfigurationFromProperties(const struct QEL_RoutingServiceProperties *p);
/* Works on the QoS structure the caller passes in. Values set there reach a participant only once
   the structure is used to create it or is applied to it, and DDS fixes some policies when the
   participant is enabled, so this belongs before creation. */
int ROUTERDdsConnection_configureParticipantQos(
    struct ROUTERDdsConnection *self, struct DDS_DomainParticipantQos *participantQos,
    struct ROUTERCfgFileParticipant *cfgFileParticipant);

struct ROUTERDdsDiscovery *ROUTERDdsConnection_getDiscovery(struct ROUTERDdsConnection *self);
struct ROUTERConcurrency *ROUTERDdsConnection_getConcurrency(struct ROUTERDdsConnection *self);
/* Takes the untyped connection data, so the compiler cannot catch a wrong pointer such as the
   adapter's connection wrapper, which the two functions below take instead. */
DDS_DomainParticipant *ROUTERDdsConnection_getDDSParticipant(void *connectionData);
/* The key of the participant behind an adapter connection; 0 when it is not a DDS connection
 * or has no participant. */
int ROUTERDdsConnection_copyParticipantKey(const QEL_RoutingServiceConnectionExt *connection,
                                           DDS_BuiltinTopicKey_t *key);
/* The filter propagation behind an adapter connection; NULL when it is not a DDS connection. */
struct ROUTERDdsFilterPropagation *
ROUTERDdsConnection_getFilterPropagation(const QEL_RoutingServiceConnectionExt *connection);
/* A builder for filters as long as the participant's content filters may be; NULL on failure. */
struct ROUTERFilterBuilder *ROUTERDdsConnection_newFilterBuilder(struct ROUTERDdsConnection *self);

/* Registries; the caller holds the matching area for look-ups and asserts. */
struct ROUTERDdsInputStreamInfo *
ROUTERDdsConnection_lookUpInputStreamInfo(struct ROUTERDdsConnection *self, const char *topicName);
struct ROUTERDdsOutputStreamInfo *
ROUTERDdsConnection_lookUpOutputStreamInfo(struct ROUTERDdsConnection *self, const char *topicName);
/* The topic name and the reader pointer are both needed again at removal: a reader added under
   "Square" is to be removed under "Square". */
int ROUTERDdsConnection_addStreamReader(struct ROUTERDdsConnection *self, const char *topicName,
                                        struct ROUTERDdsStreamReader *streamReader);
void ROUTERDdsConnection_removeStreamReader(struct ROUTERDdsConnection *self, const char *topicName,
                                            struct ROUTERDdsStreamReader *streamReader);
int ROUTERDdsConnection_addStreamWriter(struct ROUTERDdsConnection *self, const char *topicName,
                                        struct ROUTERDdsStreamWriter *streamWriter);
/* Unlike the removal of a stream reader, this one returns a result the caller can check. */
int ROUTERDdsConnection_removeStreamWriter(struct ROUTERDdsConnection *self, const char *topicName,
                                           struct ROUTERDdsStreamWriter *streamWriter);

/* Types and topics. */
struct ROUTERTypeInfo *
ROUTERDdsConnection_registerType(struct ROUTERDdsConnection *self,
                                 const struct QEL_RoutingServiceStreamInfo *streamInfo);

#ifdef __cplusplus
extern "C" {
#endif

/* From here on the functions have C linkage, so their names cannot be overloaded. They share one
   shape, untyped data first and the environment last. The C++ header <atomic> has to stay outside
   this block, since templates cannot have C linkage. */
QEL_RoutingServiceSessionExt *
ROUTERDdsConnection_createSession(void *connectionData,
                                  const struct QEL_RoutingServiceProperties *properties,
                                  struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsConnection_deleteSession(void *connectionData, QEL_RoutingServiceSessionExt *session,
                                       struct QEL_RoutingServiceEnvironment *env);
/* sessionData is the session's own data, not the QEL_RoutingServiceSessionExt that createSession
   returns; either converts silently to void *. */
QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_createStreamReader(void *connectionData, void *sessionData,
                                       const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                       const struct QEL_RoutingServiceProperties *properties,
                                       const QEL_RoutingServiceStreamReaderListenerExt *listener,
                                       struct QEL_RoutingServiceEnvironment *env);
/* No session is passed, so whatever the teardown needs must be reachable from the connection or
   the reader. */
void ROUTERDdsConnection_deleteStreamReader(void *connectionData,
                                            QEL_RoutingServiceStreamReaderExt *streamReader,
                                            struct QEL_RoutingServiceEnvironment *env);
/* Differs from createStreamReader in its parameters only by the listener type, which is the
   writer's. */
QEL_RoutingServiceStreamWriterExt *
ROUTERDdsConnection_createStreamWriter(void *connectionData, void *sessionData,
                                       const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                       const struct QEL_RoutingServiceProperties *properties,
                                       const QEL_RoutingServiceStreamWriterListenerExt *listener,
                                       struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsConnection_deleteStreamWriter(void *connectionData,
                                            QEL_RoutingServiceStreamWriterExt *streamWriter,
                                            struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_getPubDiscoveryReader(void *connectionData,
                                          struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_getSubDiscoveryReader(void *connectionData,
                                          struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceStreamReaderExt *
ROUTERDdsConnection_lookUpBuiltinStreamReader(void *connectionData, const char *builtinTopicName,
                                              struct QEL_RoutingServiceEnvironment *env);
/* typeFormatKind travels beside the type on both copy and delete, so keep it with the copy. The
   const on type covers only the parameter itself and promises nothing about data it may refer to. */
QEL_RoutingServiceTypeRepresentation
ROUTERDdsConnection_copyTypeRepresentation(void *connectionData, int typeFormatKind,
                                           const QEL_RoutingServiceTypeRepresentation type,
                                           struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsConnection_deleteTypeRepresentation(void *connectionData, int typeFormatKind,
                                                  QEL_RoutingServiceTypeRepresentation type,
                                                  struct QEL_RoutingServiceEnvironment *env);
/* The result is const and no matching release function is declared here, so callers should only
   read it. */
const char *ROUTERDdsConnection_toString(void *connectionData,
                                         struct QEL_RoutingServiceEnvironment *env);
/* With a void return, the environment is the only parameter meant to carry an error back. */
void ROUTERDdsConnection_update(void *entityData,
                                const struct QEL_RoutingServiceProperties *properties,
                                struct QEL_RoutingServiceEnvironment *env);

#ifdef __cplusplus
}
#endif

#endif /* router_ddsAdapter_DdsConnection_h */
