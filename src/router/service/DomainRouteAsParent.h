/* The domain route as the connections, sessions and routes below it see it: what they name
 * themselves under, the context they share, whether it runs, and its connections. */
#ifndef router_service_DomainRouteAsParent_h
#define router_service_DomainRouteAsParent_h

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERConnection;
struct ROUTERDomainRoute;
struct ROUTERServiceContext;

const char *ROUTERDomainRoute_getResourceId(const struct ROUTERDomainRoute *self);
struct ROUTERServiceContext *ROUTERDomainRoute_getContext(const struct ROUTERDomainRoute *self);
int ROUTERDomainRoute_isStarted(const struct ROUTERDomainRoute *self);
struct ROUTERConnection *ROUTERDomainRoute_getFirstConnection(struct ROUTERDomainRoute *self);
struct ROUTERConnection *ROUTERDomainRoute_findConnection(struct ROUTERDomainRoute *self,
                                                          const char *name);

#ifdef __cplusplus
}
#endif

#endif /* router_service_DomainRouteAsParent_h */
