/* Which service an administration request is for, told by the first element of its resource
 * identifier; the routing service and the recording services decide it the same way. */
#ifndef router_remoteConfig_AdminRequestTarget_h
#define router_remoteConfig_AdminRequestTarget_h

#ifdef __cplusplus
extern "C" {
#endif

/* The service that asks: the first elements it takes as its own, its kind of service first
 * ("routing_services", "domain_routes"), and its name (NULL: any name is its own). */
struct ROUTERAdminRequestService {
    const char *const *kinds;
    int kindCount;
    const char *serviceName;
};

typedef enum {
    ROUTER_ADMIN_REQUEST_OWN,           /* this service's */
    ROUTER_ADMIN_REQUEST_OTHER_NAME,    /* a service of the same kind with another name */
    ROUTER_ADMIN_REQUEST_OTHER_SERVICE, /* another kind of service */
    ROUTER_ADMIN_REQUEST_MISSPELT,      /* a near miss of one of this service's kinds */
    ROUTER_ADMIN_REQUEST_UNKNOWN        /* no service's */
} ROUTERAdminRequestTargetKind;

struct ROUTERAdminRequestTarget {
    ROUTERAdminRequestTargetKind kind;
    const char *closest; /* ROUTER_ADMIN_REQUEST_MISSPELT: the kind it was meant to be */
};

/* The target of a request whose first element has the kind and name given ("" for none). An
 * element without a name (an element of the service itself, "/state") is always the service's
 * own; a kind within two edits of one of its kinds is a near miss; another kind holding
 * "_services" names another kind of service. */
struct ROUTERAdminRequestTarget
ROUTERAdminRequestTarget_of(const struct ROUTERAdminRequestService *service, const char *kind,
                            const char *name);

#ifdef __cplusplus
}
#endif

#endif /* router_remoteConfig_AdminRequestTarget_h */
