/* The service as the domain routes below it see it: what they name themselves under and the
 * context they share. */
#ifndef router_service_ServiceAsParent_h
#define router_service_ServiceAsParent_h

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERService;
struct ROUTERServiceContext;

const char *ROUTERService_getResourceId(const struct ROUTERService *self);
struct ROUTERServiceContext *ROUTERService_getContext(struct ROUTERService *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_ServiceAsParent_h */
