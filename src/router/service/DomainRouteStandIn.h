/* STAND-IN: a domain route that opens nothing and the service's discovery thread that runs
 * nothing, until domain routes, connections and sessions are built. A domain route only asks the
 * plug-in manager for the adapter of each of its participants and connections, as the real one
 * does, so that one naming an unknown or refused plug-in makes its creation fail. */
#ifndef router_service_DomainRouteStandIn_h
#define router_service_DomainRouteStandIn_h

#include "reda/InlineList.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileDomainRoute;
struct ROUTERService;

struct ROUTERDomainRoute {
    struct REDAInlineListNode _node; /* first: the service's list holds the domain route */
    struct ROUTERCfgFileDomainRoute *_domainRouteCfg;
    int started;
    int paused;
    struct ROUTERService *_service;
};

/* Sets the configuration's back pointer; delete clears it. */
struct ROUTERDomainRoute *ROUTERDomainRoute_new(struct ROUTERCfgFileDomainRoute *domainRouteCfg,
                                                struct ROUTERService *service);
int ROUTERDomainRoute_start(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_stop(struct ROUTERDomainRoute *self);
void ROUTERDomainRoute_delete(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_pause(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_resume(struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_needsJniSupport(struct ROUTERDomainRoute *self);

struct ROUTERServiceDiscoveryThread {
    int _initialized;
    int _started;
    int _jniSupport;
};

int ROUTERServiceDiscoveryThread_initialize(struct ROUTERServiceDiscoveryThread *self,
                                            void *context);
int ROUTERServiceDiscoveryThread_start(struct ROUTERServiceDiscoveryThread *self);
int ROUTERServiceDiscoveryThread_stop(struct ROUTERServiceDiscoveryThread *self);
int ROUTERServiceDiscoveryThread_attachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute);
int ROUTERServiceDiscoveryThread_detachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute);
void ROUTERServiceDiscoveryThread_setJniSupport(struct ROUTERServiceDiscoveryThread *self,
                                                int jniSupport);
void ROUTERServiceDiscoveryThread_finalize(struct ROUTERServiceDiscoveryThread *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_DomainRouteStandIn_h */
