/* A DDS session: the publisher and subscriber the outputs and inputs of one engine session
 * create their writers and readers in. */
#ifndef router_ddsAdapter_DdsSession_h
#define router_ddsAdapter_DdsSession_h

#include "dds/Infrastructure.h"
#include "qel/routing/AdapterPlugin.h"

#define ROUTER_BUILTIN_DDS_ADAPTER_SESSION_PROPERTY_NAME "qeldds.session_cfg"

struct ROUTERDdsConnection;
struct ROUTERCfgFileSession;

struct ROUTERDdsSession {
    QEL_RoutingServiceSessionExt _parent; /* first: the table's address is the session's */
    struct ROUTERDdsConnection *connection;
    DDS_DomainParticipant *participant;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
};

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERDdsSession *
ROUTERDdsSession_new(struct ROUTERDdsConnection *connection,
                     const struct QEL_RoutingServiceProperties *properties);
int ROUTERDdsSession_initialize(struct ROUTERDdsSession *self,
                                struct ROUTERDdsConnection *connection,
                                struct ROUTERCfgFileSession *cfg);
/* Attempts to delete both the publisher and the subscriber; 0 when either failed. */
int ROUTERDdsSession_finalize(struct ROUTERDdsSession *self);
void ROUTERDdsSession_delete(struct ROUTERDdsSession *self);
void ROUTERDdsSession_update(void *entityData,
                             const struct QEL_RoutingServiceProperties *properties,
                             struct QEL_RoutingServiceEnvironment *env);
DDS_Publisher *ROUTERDdsSession_getDDSPublisher(void *sessionData);
DDS_Subscriber *ROUTERDdsSession_getDDSSubscriber(void *sessionData);

#ifdef __cplusplus
}
#endif

#endif /* router_ddsAdapter_DdsSession_h */
