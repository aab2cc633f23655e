/* The session as the auto routes below it see it: what they name themselves under and the domain
 * route whose connections they look streams up on. */
#ifndef router_service_SessionAsParent_h
#define router_service_SessionAsParent_h

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERDomainRoute;
struct ROUTERSession;

const char *ROUTERSession_getResourceId(const struct ROUTERSession *self);
struct ROUTERDomainRoute *ROUTERSession_getDomainRoute(const struct ROUTERSession *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_SessionAsParent_h */
