/* The service's one discovery thread: an asynchronous wait set whose thread waits on the
 * discovery conditions of every started domain route and hands a triggered one to its domain
 * route. Detaching a domain route is also how the service keeps discovery away from it while it
 * changes the domain route's entities; announcements made meanwhile stay counted. */
#ifndef router_service_ServiceDiscoveryThread_h
#define router_service_ServiceDiscoveryThread_h

#include "dds/AsyncWaitSet.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERDomainRoute;
struct ROUTERServiceContext;

#define ROUTER_SERVICE_DISCOVERY_THREAD_NAME "qRsDisc#"

struct ROUTERServiceDiscoveryThread {
    DDS_AsyncWaitSet *_aws;
    struct DDS_AsyncWaitSetListener _asAwsListener;
    int _needsJniSupport;
    int _isAttachedToJava;
    struct ROUTERServiceContext *_context;
};

int ROUTERServiceDiscoveryThread_initialize(struct ROUTERServiceDiscoveryThread *self,
                                            struct ROUTERServiceContext *context);
/* 1 when the wait set is gone (or never existed); 0 when it is still running, as when called from
 * its own thread. */
int ROUTERServiceDiscoveryThread_finalize(struct ROUTERServiceDiscoveryThread *self);
void ROUTERServiceDiscoveryThread_setJniSupport(struct ROUTERServiceDiscoveryThread *self,
                                                int needsJniSupport);
int ROUTERServiceDiscoveryThread_start(struct ROUTERServiceDiscoveryThread *self);
int ROUTERServiceDiscoveryThread_stop(struct ROUTERServiceDiscoveryThread *self);
int ROUTERServiceDiscoveryThread_isStarted(struct ROUTERServiceDiscoveryThread *self);
int ROUTERServiceDiscoveryThread_attachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute);
int ROUTERServiceDiscoveryThread_detachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute);
void ROUTERServiceDiscoveryThread_onThreadSpawned(void *listenerData,
                                                  DDS_UnsignedLongLong threadId);
void ROUTERServiceDiscoveryThread_onThreadDeleted(void *listenerData,
                                                  DDS_UnsignedLongLong threadId);

#ifdef __cplusplus
}
#endif

#endif /* router_service_ServiceDiscoveryThread_h */
